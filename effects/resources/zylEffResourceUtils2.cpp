/*
 * Walks the file references in an effect's variant slides with a file scanner and acts on each
 * found path through a bound callback. TEffResourceManager::Scan sets the per-run mode and folder,
 * feeds every variant slide to FoundFile and empties its sets afterwards. FoundFile counts
 * distinct paths, reserves a unique target name for each, and copies files or rewrites references.
 * TResEffectHelper keeps a manager, a target folder and the store found from them; its handlers
 * share fSeenFiles, which the unused-file sweep also fills before deleting store items it did not
 * record. Packages are unzipped into a temporary folder, and their slide source is opened with its
 * references made absolute.
 */
#include "effects/resources/zylEffResourceUtils2.h"

#include <algorithm>

#include "core/containers/kxLists.h"
#include "core/files/kpFileUtils.h"
#include "core/files/kpFileUtilsEx.h"
#include "core/files/kxFileCopyUtils.h"
#include "core/files/kxFileUtils.h"
#include "core/files/kxPathHelpers.h"
#include "core/files/kxTempFolders.h"
#include "core/streams/kpFileStream.h"
#include "core/text/kxCaseFolding.h"
#include "effects/convert/ZylProjectConverter1.h"
#include "effects/resources/zylEffResourceUtils.h"
#include "formats/objtext/kxIni.h"
#include "formats/services/ProgData.h"
#include "formats/services/ProjectServices.h"
#include "formats/zip/kxFileUnzipper.h"
#include "project/files/kxVirtFileResSys.h"
#include "project/source/OpenZylProject.h"
#include "project/walkers/kxTemplateIniUtils.h"
#include "project/walkers/kxZylUtils.h"

namespace tamrel {
namespace {

constexpr char16_t kPackageSourceExtension[] = u"zylf";
// Passed as the size argument to each THashFileList and THashList created below.
constexpr int32_t kSeenFileBuckets = 251;

// The folder that holds the folder, with its '/'.
UString FolderAbove(const UString& folder) { return ExtractFolderPart(WithoutTrailingSlash(folder), true); }

// Only the last component of path survives, so equal file names from different folders map to one
// target. Example: effect "Wipe" and path "C:/a/b.png" give kStoreMacro + "/" + kTransitionsFolder
// + "/Wipe/b.png".
UString EffectStorePath(const UString& effectName, const UString& path) {
  return UString(kStoreMacro) + u'/' + kTransitionsFolder + u'/' + effectName + u'/' + LastPathComponent(path);
}

}  // namespace

UString SlideSourceLayoutText() {
  constexpr int32_t layout = TZylConverter1::kCurrentLayout;
  // The minor part is always padded to two digits: a layout of 1100 gives "11.00" and 1105 gives
  // "11.05".
  return IntegerToText(layout / 100) + u'.' + IntegerToTextPadded(layout % 100, 2, u'0');
}

TRef<TIniFile> OpenSlideSource(const UString& fileName, bool acceptNewer) {
  bool newer = false;
  bool converted = false;
  TRef<TIniFile> document;
  try {
    document = OpenProjectFile(fileName, Slash(ProgInfo()->GetButtonsFolder()), SlideSourceLayoutText(), true, newer,
                               converted, false);
  } catch (const TCommonException&) {
    return nullptr;
  }
  // A document from a newer program was opened, but it is dropped unless the caller accepts it.
  if (newer && !acceptNewer) return nullptr;
  return document;
}

// --- TEffResourceManager ---

int32_t TEffResourceManager::CopyEffectResources(TEffectProp* effect, const UString& folder) {
  return Scan(effect, TMode::Copy, folder, false);
}

bool TEffResourceManager::HasEffectResources(TEffectProp* effect) {
  // Count mode touches no files; the result is true when at least one distinct path was found.
  return Scan(effect, TMode::Count, UString(), false) > 0;
}

int32_t TEffResourceManager::RelocateEffectResources(TEffectProp* effect, const UString& folder, bool always) {
  return Scan(effect, TMode::Relocate, folder, always);
}

// Per-run state is set before scanning because FoundFile reads fMode, fTargetFolder and fAlways.
// fUsedNames is emptied only by reset, on both normal and exceptional exit, so each run starts
// with no taken names.
int32_t TEffResourceManager::Scan(TEffectProp* effect, TMode mode, const UString& folder, bool always) {
  fCount = 0;
  fSeen.clear();
  fMode = mode;
  fTargetFolder = folder;
  fAlways = always;
  auto reset = [this] {
    fSeen.clear();
    fUsedNames.clear();
    fTargetFolder.clear();
  };
  try {
    if (effect) {
      TRef<TZylFileScanner> scanner = ScannerFor(TOnFindFile::Bind<&TEffResourceManager::FoundFile>(this));
      const int32_t variants = effect->GetVariantCount();
      // Variants for which GetVariantSlide returns null are skipped.
      for (int32_t i = 0; i < variants; ++i)
        if (TIniList* slide = effect->GetVariantSlide(i, true)) scanner->Scan(slide, nullptr, false);
    }
  } catch (...) {
    // State is emptied before rethrowing, so a copy error such as EFileWriteError reaches the
    // caller and the next run still starts clean.
    reset();
    throw;
  }
  reset();
  // fCount is not reset here, so Count() keeps reporting the last run's result.
  return fCount;
}

// Splits at the last dot, so "a.tar.gz" has base "a.tar" and extension ".gz". Example: with
// "b.png" and "b_1.png" taken, "x/b.png" gets the target folder + "b_2.png".
UString TEffResourceManager::ReserveName(const UString& path) {
  const UString fileName = LastPathComponent(path);
  const size_t dot = fileName.rfind(u'.');
  const UString base = dot == UString::npos ? fileName : fileName.substr(0, dot);
  const UString extension = dot == UString::npos ? UString() : fileName.substr(dot);
  UString name = fileName;
  for (int32_t n = 1; fUsedNames.contains(name); ++n) name = base + u'_' + IntegerToText(n) + extension;
  fUsedNames.insert(name);
  return Slash(fTargetFolder) + name;
}

void TEffResourceManager::FoundFile(TZylFileScanner*, TIniObject*, UString& path, bool& replace, bool, bool) {
  // fSeen is keyed by the path exactly as found, so each distinct spelling is counted and named
  // once; the mapped name starts empty.
  auto [entry, added] = fSeen.try_emplace(path);
  if (added) ++fCount;
  switch (fMode) {
    case TMode::Count:
      // Counting still reserves names, which fills fUsedNames but leaves the mapped name empty.
      if (added) ReserveName(path);
      break;
    case TMode::Copy:
      // A path that was already handled is not copied again.
      if (!added) break;
      entry->second = ReserveName(path);
      // The target folder is created on the first new file only.
      if (!PathIsFolder(fTargetFolder)) CreateFolderPath(fTargetFolder);
      // A missing source file is still counted and given a name, but nothing is copied and no
      // error is raised.
      if (PathIsFile(path)) {
        // A target inside a store gets a link where the store can make one.
        if (TVirtFileSystem* store = StoreHolding(entry->second);
            store ? !AddFileToVirtFileSystem(path, entry->second, store)
                  : CopyFileWithCopier(path, entry->second, false, false, true) != fcr_Ok)
          throw EFileWriteError("Error Write File: " + ToFileSystemName(entry->second));
      }
      break;
    case TMode::Relocate:
      if (added) entry->second = ReserveName(path);
      // Every new path gets a reserved name even when it is not rewritten. This keeps the
      // numbering equal to Copy mode for the same effect. Without always, only references whose
      // file is missing are redirected.
      if (fAlways || !PathIsFile(path)) {
        path = entry->second;
        replace = true;
      }
      break;
  }
}

// --- TResEffectHelper ---

void TResEffectHelper::Cleanup() {
  // References are released before the base cleanup runs.
  fManager.Reset();
  fStore.Reset();
  fSeenFiles.Reset();
  TRefObject::Cleanup();
}

void TResEffectHelper::SetManager(TZYLEffectManager* manager) {
  fManager = TRef<TZYLEffectManager>::Share(manager);
  // A null manager is stored without refreshing the store, so an earlier store stays set.
  if (manager) UpdateStore();
}

void TResEffectHelper::SetTargetFolder(const UString& folder) {
  // The comparison uses the stored slashed form, so the same folder passed without its trailing
  // slash still triggers UpdateStore.
  if (folder == fTargetFolder) return;
  fTargetFolder = Slash(folder);
  UpdateStore();
}

void TResEffectHelper::SetStore(TVirtFileSystem* store) { fStore = TRef<TVirtFileSystem>::Share(store); }

void TResEffectHelper::UpdateStore() {
  fStore.Reset();
  // The target folder counts only when it exists on disk.
  if (!fTargetFolder.empty() && PathIsFolder(fTargetFolder)) SetStore(FindStoreOfRoot(fTargetFolder));
  if (!fStore && fManager) SetStore(FindStoreOfRoot(FolderAbove(fManager->GetResourceFolder())));
}

void TResEffectHelper::ScanVariantCopies(TEffectProp* effect, const TOnFindFile& handler) {
  // fEffect is updated even for null, so the handlers always refer to the effect of the current
  // call.
  fEffect = effect;
  if (!effect) return;
  TRef<TZylFileScanner> scanner = ScannerFor(handler);
  const int32_t variants = effect->GetVariantCount();
  for (int32_t i = 0; i < variants; ++i)
    if (TRef<TIniSection> copy = effect->MakeVariantSection(i)) scanner->Scan(copy.Get(), nullptr, false);
}

bool TResEffectHelper::SeenBefore(const UString& path) {
  if (!fSeenFiles) fSeenFiles = MakeRef<THashFileList>(kSeenFileBuckets);
  bool added = false;
  fSeenFiles->FindOrAddEx(path, added);
  // True when the path was already in the list from any earlier call; the list lives until Cleanup
  // or DeleteUnusedEffectFiles replaces it.
  return !added;
}

bool TResEffectHelper::RelocateEffectFiles(TEffectProp* effect, const UString& folder) {
  // A manager is adopted from the effect only when none is set yet.
  if (effect && !fManager) SetManager(effect->Manager());
  SetTargetFolder(folder);
  ScanVariantCopies(effect, TOnFindFile::Bind<&TResEffectHelper::Relocate>(this));
  return true;
}

void TResEffectHelper::Relocate(TZylFileScanner*, TIniObject*, UString& path, bool& replace, bool, bool) {
  // Example: "pic.png" is bare, while "/pic.png", "a/pic.png" and "a\pic.png" are not; an empty
  // path is never bare.
  const bool bareName = !path.empty() && path.front() != u'/' && path.find(u'/') == UString::npos &&
                        path.find(u'\\') == UString::npos;
  if (bareName) {
    const UString folder = PathIsFolder(fTargetFolder) ? fTargetFolder
                           : fManager                  ? Slash(fManager->GetResourceFolder())
                                                       : UString();
    // With no existing target folder and no manager, folder is empty, so the path stays the same
    // text but is still marked replaced.
    path = folder + path;
    replace = true;
    return;
  }
  // Paths with a folder part are redirected only when a store exists and the macro-expanded path
  // is not an existing file.
  if (fStore && !PathIsFile(ExpandPathMacros(path))) {
    path = fStore->ResolvePath(MacroPathToStorePath(path));
    replace = true;
  }
}

bool TResEffectHelper::CopyEffectFilesToStore(TEffectProp* effect) {
  if (effect && !fManager) SetManager(effect->Manager());
  ScanVariantCopies(effect, TOnFindFile::Bind<&TResEffectHelper::CopyToStore>(this));
  return true;
}

void TResEffectHelper::CopyToStore(TZylFileScanner*, TIniObject*, UString& path, bool&, bool, bool) {
  // Paths seen by any earlier call on this helper are skipped, so a second effect sharing a file
  // does not copy it again.
  if (SeenBefore(path) || !fStore) return;
  const UString target = EffectStorePath(fEffect->GetRefName(), path);
  const UString targetItem = MacroPathToStorePath(target);
  // Nothing is done when the source already is the target, either literally or once resolved
  // through the store.
  if (PathsEqual(target, path) || PathsEqual(fStore->ResolvePath(targetItem), path)) return;
  const UString sourceItem = MacroPathToStorePath(path);
  TRef<TStream> source;
  try {
    // A copy already inside the store is preferred over a file on disk.
    if (fStore->Exists(sourceItem, true))
      source = fStore->OpenStream(sourceItem);
    else if (PathIsFile(path))
      source = TFileStream::CreateOpen(path, am_Read, dm_DenyWrite, om_OpenExisting);
    if (!source) return;
    // An existing target item is deleted first, so the new content replaces it.
    if (fStore->Exists(targetItem, false)) fStore->DeleteItem(targetItem);
    TRef<TVirtualStream> destination = fStore->OpenItem(targetItem, true);
    if (!destination) return;
    destination->CopyFrom(source.Get(), source->GetSize());
  } catch (const TCommonException&) {
    // A file that cannot be read or written stays out of the store.
  }
}

bool TResEffectHelper::StoreEffectReferences(TEffectProp* effect) {
  if (effect && !fManager) SetManager(effect->Manager());
  fEffect = effect;
  if (!effect) return true;
  // Unlike the other handlers, this one scans the effect's own variant slides, so the rewrites
  // change the effect itself.
  TRef<TZylFileScanner> scanner = ScannerFor(TOnFindFile::Bind<&TResEffectHelper::StoreReference>(this));
  const int32_t variants = effect->GetVariantCount();
  for (int32_t i = 0; i < variants; ++i)
    if (TIniList* slide = effect->GetVariantSlide(i, true)) scanner->Scan(slide, nullptr, false);
  return true;
}

void TResEffectHelper::StoreReference(TZylFileScanner*, TIniObject*, UString& path, bool& replace, bool, bool) {
  const UString target = EffectStorePath(fEffect->GetRefName(), path);
  const UString resourceFolder = fManager ? Slash(fManager->GetResourceFolder()) : UString();
  // A reference is moved to its store path when it lies under the resource folder, or when the
  // store already holds that target.
  if (StartsWithPath(path, resourceFolder) ||
      (fStore && fStore->Exists(MacroPathToStorePath(target), true))) {
    path = target;
    replace = true;
  }
}

// --- Unused store files ---

UString TResEffectHelper::StorePathOf(const UString& path) const {
  UString slashed = path;
  BackslashesToSlashes(slashed);
  // Example: with target "R/res/" and path "R\res\Wipe\a.png", the result is kTransitionsFolder +
  // "/Wipe/a.png"; other paths go through the macro mapping.
  if (StartsWithPath(slashed, fTargetFolder))
    return UString(kTransitionsFolder) + u'/' + slashed.substr(fTargetFolder.size());
  return MacroPathToStorePath(slashed);
}

void TResEffectHelper::RecordStorePath(const UString& path) {
  if (!fSeenFiles) fSeenFiles = MakeRef<THashFileList>(kSeenFileBuckets);
  fSeenFiles->FindOrAdd(StorePathOf(path));
}

void TResEffectHelper::RecordUsed(TZylFileScanner*, TIniObject*, UString& path, bool&, bool, bool) {
  RecordStorePath(path);
}

void TResEffectHelper::DeleteUnusedEffectFiles(TZYLEffectManager* manager) {
  if (!manager) return;
  fManager = TRef<TZYLEffectManager>::Share(manager);
  fTargetFolder = Slash(manager->GetResourceFolder());
  // Any list from earlier copy calls is dropped, so only uses recorded by this sweep protect
  // files.
  fSeenFiles.Reset();
  if (fTargetFolder.empty()) return;
  fSeenFiles = MakeRef<THashFileList>(kSeenFileBuckets);
  // The user effects file is always kept.
  fSeenFiles->FindOrAdd(UString(kTransitionsFolder) + u'/' + kUserEffectsFileName);
  TRef<THashList> seenNames = MakeRef<THashList>(kSeenFileBuckets);
  const TOnFindFile record = TOnFindFile::Bind<&TResEffectHelper::RecordUsed>(this);
  // Each effect reference name is handled once, even when it appears both in the manager and in
  // slides. Its source file is recorded as used before its variant files are.
  auto collect = [&](TEffectProp* effect) {
    if (!effect) return;
    const UString name = effect->GetRefName();
    if (seenNames->Contains(name)) return;
    fSeenFiles->FindOrAdd(UString(kTransitionsFolder) + u'/' + name + u'/' + name + kEffectSourceExtension);
    ScanVariantCopies(effect, record);
    seenNames->FindOrAdd(name);
  };
  const int32_t count = manager->GetCount();
  for (int32_t i = 0; i < count; ++i) collect(manager->GetEffect(i));
  // Effects placed on slides of each list count as used too.
  TEffectManagerData* data = manager->Data();
  for (int32_t list = 0; list < data->GetListCount(); ++list)
    for (int32_t slide = 0; slide < manager->GetSlideCount(list); ++slide) collect(manager->GetSlideEffect(list, slide));

  // The sweep starts below the store root at the resource folder's own name, so the names it
  // compares are relative to the store root.
  SetStore(FindStoreOfRoot(FolderAbove(fTargetFolder)));
  if (fStore) DeleteUnlisted(Slash(LastPathComponent(WithoutTrailingSlash(fTargetFolder))));
}

void TResEffectHelper::DeleteUnlisted(const UString& subFolder) {
  ForEachFolderEntry(fStore->Root() + subFolder, [&](const UString& name, bool isFolder) {
    if (isFolder) {
      DeleteUnlisted(subFolder + name + u'/');
      return;
    }
    if (HasExtension(name, kLinkFileExtension) || HasExtension(name, kEffectSourceExtension)) return;
    // A file is deleted unless its store-relative name, such as subFolder + name, was recorded.
    if (!fSeenFiles->Contains(subFolder + name)) fStore->DeleteItem(subFolder + name);
  });
}

// --- Packages ---

int32_t TResEffectHelper::FindFilesByExtension(const UString& folder, std::vector<UString>& list,
                                               const UString& extension) {
  // Files in one folder are listed before those of its subfolders, which are searched after the
  // listing ends. The extension is compared without its dot, so "pack.ZYLF" matches "zylf".
  int32_t added = 0;
  const UString base = Slash(folder);
  std::vector<UString> subFolders;
  ForEachFolderEntry(base, [&](const UString& name, bool isFolder) {
    if (isFolder) {
      subFolders.push_back(base + name);
    } else if (const UString found = ExtractExtension(name);
               !found.empty() && SameTextIgnoreCase(std::u16string_view(found).substr(1), extension)) {
      list.push_back(base + name);
      ++added;
    }
  });
  for (const UString& sub : subFolders) added += FindFilesByExtension(sub, list, extension);
  return added;
}

TRef<TIniFile> TResEffectHelper::OpenEffectPackage(const UString& fileName) {
  UString source;
  if (HasExtension(fileName, u".zip") || HasExtension(fileName, u".zyleff")) {
    try {
      const UString folder = NewTempFolder(true, false);
      MakeRef<TFileUnzipper>()->UnzipAll(fileName, folder);
      std::vector<UString> found;
      // The first match is used, so a source in the top folder wins over those in subfolders.
      if (FindFilesByExtension(folder, found, kPackageSourceExtension) > 0) source = found.front();
    } catch (...) {
      return nullptr;  // unreadable, damaged, or an entry that would leave the folder
    }
  } else if (HasExtension(fileName, u".zylf")) {
    source = fileName;
  }
  if (source.empty() || !PathIsFile(source)) return nullptr;
  // False for acceptNewer, so a package from a newer program yields nil.
  TRef<TIniFile> document = OpenSlideSource(source, false);
  if (!document) return nullptr;
  // For archives the base is the temporary folder, so references resolve to the unzipped files.
  const UString base = ExtractFolderPart(source, true);
  TSectionList* sections = document->Sections();
  for (int32_t i = 0; i < IniSectionListCount(sections); ++i)
    kxTemplateIniUtils::TZYLFilePathParser::MakeAbsolute(IniSectionListItem(sections, i), base);
  return document;
}

}  // namespace tamrel
