/*
 * Keeps a register that maps each source file a project uses to one cache path in the project's
 * resources folder. Around it are walks that hand every file reference of an effect or project to
 * a handler, which lists, copies, rewrites, gathers or cleans the files named. The register holds
 * two hash lists over the same entries: the by-source list owns them, and the by-cache-name list
 * only points at them. The register is saved as an ini document of "cache" blocks. GetCacheName
 * must register a source before a walk copies to its cache path. Every copy goes through
 * RemoveStoreEntry and then CopyThroughStore, which writes into a store or straight to disk.
 */
#include "effects/resources/zylEffResourceUtils.h"

#include "core/files/kpFileUtils.h"
#include "core/files/kpFileUtilsEx.h"
#include "core/files/kxFileCopyUtils.h"
#include "core/files/kxFileUtils.h"
#include "core/files/kxPathHelpers.h"
#include "core/text/kxCaseFolding.h"
#include "formats/objtext/kxIni.h"
#include "formats/services/ProjectServices.h"
#include "project/files/kxVirtFileResSys.h"
#include "project/layout/kxZylProjectLayout.h"

namespace tamrel {
namespace {

constexpr char16_t kStoreMacro[] = u"%store%";
constexpr char16_t kEffectsMacro[] = u"%effects%";
constexpr char16_t kStylesMacro[] = u"%styles%";
constexpr char16_t kTransitionsFolder[] = u"Transitions";
constexpr char16_t kSlideStylesFolder[] = u"Slide Styles";
constexpr char16_t kCacheClass[] = u"cache";
constexpr char16_t kCacheItemPrefix[] = u"item";
constexpr char16_t kFolderKey[] = u"folder";
constexpr char16_t kFileNameKey[] = u"filename";
constexpr char16_t kCacheNameKey[] = u"cachename";
constexpr char16_t kBackgroundStyleKey[] = u"bstyle";
constexpr char16_t kBackgroundFileKey[] = u"bfn";
// The "bstyle" value that marks an object as having its own background file under "bfn".
constexpr int32_t kOwnBackground = 2;

// One '/' appended unless the text is empty or already ends with one.
UString Slash(const UString& path) {
  // An empty text stays empty, so joining an empty folder adds no separator. For example "a/b"
  // becomes "a/b/", while "a/b/" and "" come back unchanged.
  if (path.empty() || path.back() == u'/') return path;
  return path + u'/';
}

// Takes a copy so the caller's text stays as written. Keys and comparisons then always see '/'
// separators.
UString Slashed(UString path) {
  BackslashesToSlashes(path);
  return path;
}

// The first '/'-separated part, without the rest.
UString FirstPart(const UString& path) { return path.substr(0, path.find(u'/')); }

// A null item gives null. Only the first entry filed under a key is ever looked at.
TResourceCacheData* FirstEntry(TKeyItem* item) {
  return item ? static_cast<TResourceCacheData*>(item->FirstItem()) : nullptr;
}

// A missing "bstyle" reads as 0, so only an explicit 2 counts.
bool HasOwnBackground(const TIniList* list) {
  return IniGetInteger(IniFindItem(list, kBackgroundStyleKey), 0) == kOwnBackground;
}

// A destination below no store is a plain file; macro and store paths are
// store items.
bool IsPlainDestination(const UString& path) { return !path.empty() && path.front() == u'/' && !StoreHolding(path); }

// A plain destination is deleted only when it is a file on disk. Otherwise the macro form is
// turned into a store path and removed from the store that holds the destination.
void RemoveStoreEntry(const UString& path) {
  if (IsPlainDestination(path)) {
    if (PathIsFile(path)) DeletePath(path);
    return;
  }
  DeleteVirtualFileIn(MacroPathToStorePath(Slashed(path)), StoreHolding(path));
}

// A link when the source lies in the destination's store, else a copy that
// makes the folders; outside every store a plain copy of the real file.
void CopyThroughStore(const UString& source, const UString& destination) {
  if (!IsPlainDestination(destination)) {
    AddFileToVirtFileSystem(source, destination, StoreHolding(destination));
    return;
  }
  // The source may be a store or macro path with no file behind it on disk. Its real file is
  // resolved first, so the copier gets a disk path.
  const UString real = PathIsFile(source) ? source : ResolveVirtualPath(source);
  CreateFolderPath(ExtractFolderPart(destination, false));
  CopyFileWithCopier(real, destination, false, false, true);
}

// The size of the real file behind a path; -1 when it cannot be read.
int64_t ResolvedFileSize(const UString& path) {
  TFileParams params;
  const UString real = PathIsFile(path) ? path : ResolveVirtualPath(path);
  // A folder or a file that cannot be read gives -1. Callers treat -1 as a size mismatch.
  if (!GetFileInfo(real, params) || params.Folder) return -1;
  return params.Size;
}

// True for a store item, or for a macro path whose expansion is a file on disk.
bool ResolvedExists(const UString& path) { return VirtualFileExists(path) || PathIsFile(ExpandPathMacros(path)); }

// Scans the variant slides of an effect with the scanner.
void ScanVariants(TEffectProp* effect, TZylFileScanner* scanner, bool create) {
  // With create false, a missing variant slide comes back null and is skipped. No clip store is
  // passed, so only the slide's own references are scanned.
  const int32_t count = effect->GetVariantCount();
  for (int32_t i = 0; i < count; ++i)
    if (TIniList* slide = effect->GetVariantSlide(i, create)) scanner->Scan(slide, nullptr, false);
}

// The keys are copied into a separate list first. The visitor therefore walks that snapshot, not
// the hash list it may change.
void ForEachKey(THashList* list, const auto& visit) {
  TRef<TList> items = MakeRef<TList>();
  list->CollectItems(items.Get());
  for (int32_t i = 0; i < items->Count(); ++i) visit(static_cast<TKeyItem*>(items->ItemAt(i)));
}

}  // namespace

// Compares characters without regard to case and without checking for a separator boundary.
// Callers pass prefixes that end in '/', such as "/res/", which matches "/RES/x.png".
bool StartsWithPath(const UString& path, const UString& prefix) {
  return !prefix.empty() && path.size() >= prefix.size() &&
         SameTextIgnoreCase(std::u16string_view(path).substr(0, prefix.size()), prefix);
}

TVirtFileSystem* StoreHolding(const UString& path) {
  // Only absolute '/' paths can lie in a store, so macro paths such as "%store%/x" give nil.
  if (path.empty() || path.front() != u'/') return nullptr;
  // Stores are tried in index order until StoreAt answers nil. The first store that contains the
  // path wins.
  for (int32_t i = 0; TVirtFileSystem* store = StoreAt(i); ++i)
    if (store->Contains(path)) return store;
  return nullptr;
}

// Each call makes a new scanner, so handlers never share scanner state.
TRef<TZylFileScanner> ScannerFor(const TOnFindFile& onFindFile) {
  TRef<TZylFileScanner> scanner = MakeRef<TZylFileScanner>();
  scanner->OnFindFile = onFindFile;
  return scanner;
}

// --- TZYLResourceManager ---

TZYLResourceManager::TZYLResourceManager(TResourcesFolderSource folderSource)
    : fFolderSource(folderSource ? folderSource
                                 : TResourcesFolderSource::Bind<&TZYLResourceManager::DefaultFolderSource>(this)) {}

void TZYLResourceManager::Cleanup() {
  // Clear runs while the lists still exist, which releases the references held by the by-source
  // list. Only then are the lists dropped.
  Clear();
  fBySource.Reset();
  fByCacheName.Reset();
  TRefObject::Cleanup();
}

// The folder text is either set directly or read from a cache document.
UString TZYLResourceManager::DefaultFolderSource() { return fFolderText; }

UString TZYLResourceManager::GetResourcesFolder() { return fFolderSource(); }

void TZYLResourceManager::EnsureLists() {
  // Both lists are made lazily, on the first entry or the first read.
  if (!fBySource) fBySource = MakeRef<THashFileList>(kResourceListBuckets);
  if (!fByCacheName) fByCacheName = MakeRef<THashFileList>(kResourceListBuckets);
}

// The by-source list holds the entry's reference; the by-cache-name list
// only points at it.
void TZYLResourceManager::Register(const TRef<TResourceCacheData>& entry, const UString& cacheKey) {
  // A second entry for a source that is already registered is appended under the same key. Lookups
  // then still see only the first entry.
  TKeyItem* source = fBySource->FindOrAdd(entry->Source);
  // The by-source list takes its own reference, so the entry outlives the caller's TRef. The name
  // list only gets the pointer.
  TRefObject::AddReference(entry.Get());
  source->Append(entry.Get());
  fByCacheName->FindOrAdd(cacheKey)->Append(entry.Get());
}

// Returns the entry only if it belongs to the source. For example, "x.png" may lead to the entry
// of "/a/x.png"; when asked for "/b/x.png", that entry's source and cache path differ, so the
// answer is null.
TResourceCacheData* TZYLResourceManager::EntryOfCacheKey(const UString& key, const UString& source) {
  TKeyItem* item = nullptr;
  if (!fByCacheName->Find(key, item)) return nullptr;
  TResourceCacheData* entry = FirstEntry(item);
  if (!entry) return nullptr;
  if (PathsEqual(entry->Source, source) || PathsEqual(entry->CachePath, source)) return entry;
  return nullptr;
}

UString TZYLResourceManager::CachePrefix(const UString& subFolder) {
  // A sub-folder that holds macros is the prefix by itself. For example, "%store%/pics" becomes
  // "%store%/pics/". Otherwise it goes below the resources folder: folder "/p/s.resources" with
  // "img" gives "/p/s.resources/img/", and an empty sub-folder gives "/p/s.resources/".
  if (ExpandPathMacros(subFolder) != subFolder) return Slash(subFolder);
  return Slash(Slash(GetResourcesFolder()) + subFolder);
}

// Registers read from a file key their entries by whole cache path.
bool TZYLResourceManager::CacheNameTaken(const UString& prefix, const UString& fileName) {
  // Checks both the bare file name and the whole cache path. Names from GetCacheName are keyed by
  // file name, while entries read from a document are keyed by whole cache path.
  return fByCacheName->Contains(fileName) || fByCacheName->Contains(prefix + fileName);
}

UString TZYLResourceManager::FreeFileName(const UString& prefix, const UString& fileName) {
  if (!CacheNameTaken(prefix, fileName)) return fileName;
  // Example: "pic.png" gives dot 4, base "pic" and extension ".png", then candidates "pic_1.png",
  // "pic_2.png" and so on. A name with no extension, such as "pic", gives dot 4, base "pic", an
  // empty extension and then "pic_1".
  const int32_t dot = FindExtensionDot(fileName);  // 1-based, length + 1 without one
  const UString base = fileName.substr(0, dot - 1);
  const UString extension = fileName.substr(std::min<size_t>(dot - 1, fileName.size()));
  // The loop ends only when it finds a name that is not taken.
  for (int32_t n = 1;; ++n) {
    UString candidate = base + u'_' + IntegerToText(n) + extension;
    if (!CacheNameTaken(prefix, candidate)) return candidate;
  }
}

UString TZYLResourceManager::GetCacheName(const UString& source, const UString& subFolder, bool& isNew) {
  EnsureLists();
  const UString name = LastPathComponent(source);
  const UString prefix = CachePrefix(subFolder);
  isNew = false;
  UString filePart = name;
  // First tries the source's file name as a key. Then it tries the source as a whole key, which
  // finds a document entry whose cache path equals the path asked for.
  TResourceCacheData* entry = EntryOfCacheKey(name, source);
  if (!entry) entry = EntryOfCacheKey(source, source);
  if (!entry) {
    TKeyItem* item = nullptr;
    // The source is registered under a different name, such as base_N, so its cache file name is
    // kept.
    if (fBySource->Find(source, item) && FirstEntry(item)) {
      entry = FirstEntry(item);
      filePart = LastPathComponent(entry->CachePath);
    } else {
      // Unknown source: it gets a free name under this prefix and is registered under that name.
      filePart = FreeFileName(prefix, name);
      TRef<TResourceCacheData> made = MakeRef<TResourceCacheData>(source, subFolder);
      Register(made, filePart);
      entry = made.Get();
      isNew = true;
    }
  }
  // The cache path is rebuilt from the current prefix on every call. A changed resources folder or
  // sub-folder therefore moves the path. The entry's SubFolder is not updated.
  entry->CachePath = prefix + filePart;
  return entry->CachePath;
}

UString TZYLResourceManager::GetCacheNameOnly(const UString& source, const UString& subFolder) {
  bool isNew;
  // The isNew result is dropped.
  return GetCacheName(source, subFolder, isNew);
}

bool TZYLResourceManager::AddCacheEntry(const UString& source, const UString& cacheName, const UString& subFolder) {
  EnsureLists();
  const UString name = LastPathComponent(cacheName);
  // Refuses when the source, or the file name as a key, is already taken.
  if (fBySource->Contains(source) || fByCacheName->Contains(name)) return false;
  TRef<TResourceCacheData> entry = MakeRef<TResourceCacheData>(source, subFolder);
  // Unlike CachePrefix, this always goes below the resources folder, even when the sub-folder
  // holds macros.
  entry->CachePath = Slash(Slash(GetResourcesFolder()) + subFolder) + name;
  Register(entry, name);
  return true;
}

UString TZYLResourceManager::SourceOfCacheFile(const UString& cachePath) {
  // Before any entry exists there is nothing to find.
  if (!fByCacheName) return {};
  TKeyItem* item = nullptr;
  // Entries read from a file are keyed by their whole cache path.
  if (!fByCacheName->Find(LastPathComponent(cachePath), item)) fByCacheName->Find(cachePath, item);
  // When both lookups fail, item stays null and the answer is empty.
  TResourceCacheData* entry = FirstEntry(item);
  return entry ? entry->Source : UString();
}

bool TZYLResourceManager::RemoveCacheEntry(const UString& source) {
  TKeyItem* item = nullptr;
  if (!fBySource || !fBySource->Find(source, item)) return false;
  // The name list points at the entries without holding them: every name
  // of theirs goes first. A name is not always found from the cache path
  // (register files key whole paths, which a rebase changes), so all are
  // looked at.
  ForEachKey(fByCacheName.Get(), [&](TKeyItem* named) {
    // Clears this source's entries out of every name key, not just the one its cache path would
    // give.
    for (int32_t i = 0; i < item->Count(); ++i) named->RemovePointer(item->ItemAt(i));
    // A name key left with no entries is removed.
    if (named->Count() == 0) named->Destroy();
  });
  // The source key goes last, passed true as Clear passes for this owning list. This drops the
  // references Register took.
  fBySource->RemoveItem(item->Key(), true);
  return true;
}

void TZYLResourceManager::Clear() {
  // True for the list that holds the references; false for the one that only points at the
  // entries.
  if (fBySource) fBySource->Clear(true);
  if (fByCacheName) fByCacheName->Clear(false);
}

// Counts source keys, so several entries under one source count as one.
int32_t TZYLResourceManager::EntryCount() {
  if (!fBySource) return 0;
  int32_t count = 0;
  ForEachKey(fBySource.Get(), [&](TKeyItem*) { ++count; });
  return count;
}

void TZYLResourceManager::RebaseCachePaths(const UString& oldFolder, const UString& newFolder) {
  if (!fBySource) return;
  // Both folders get a trailing '/', so "/p/a" does not match "/p/ab/x.png". Example:
  // "/p/a/img/x.png" moved from "/p/a" to "/q/b" becomes "/q/b/img/x.png". An empty old folder
  // matches nothing.
  const UString from = Slash(oldFolder);
  const UString to = Slash(newFolder);
  ForEachKey(fBySource.Get(), [&](TKeyItem* item) {
    for (int32_t i = 0; i < item->Count(); ++i) {
      auto* entry = static_cast<TResourceCacheData*>(item->ItemAt(i));
      if (entry && StartsWithPath(entry->CachePath, from)) entry->CachePath = to + entry->CachePath.substr(from.size());
    }
  });
}

bool TZYLResourceManager::IsInsideResourcesFolder(const UString& path) {
  // An empty resources folder means no path is inside it.
  const UString folder = Slash(GetResourcesFolder());
  if (folder.empty()) return false;
  // Climbs one folder part at a time and compares each part with the folder. It stops once a part
  // is no longer longer than the folder.
  UString part = ExtractFolderPart(path, true);
  while (!part.empty()) {
    if (PathsEqual(part, folder)) return true;
    if (part.size() <= folder.size()) return false;
    part = ExtractFolderPart(part, true);
  }
  return false;
}

int32_t TZYLResourceManager::ReadCacheDocument(TIniFile* document) {
  EnsureLists();
  // Reading replaces the register rather than merging into it.
  Clear();
  // The document's "folder" key becomes the folder text, with the current resources folder as the
  // default. Under the default folder source, this text is what GetResourcesFolder answers.
  fFolderText = IniReadString(document, kFolderKey, GetResourcesFolder());
  int32_t count = 0;
  for (TIniObject* object = IniFirstObject(document); object; object = IniNextObject(object)) {
    // Only objects of class "cache" count, compared without regard to case. Other objects are
    // ignored.
    if (!SameTextIgnoreCase(IniGetString(object), kCacheClass)) continue;
    const UString source = IniReadString(object, kFileNameKey, UString());
    if (source.empty() || fBySource->Contains(source)) continue;  // a damaged register: the first entry wins
    // Read entries have no sub-folder. They are keyed by their whole cache path, which is why
    // lookups elsewhere also try whole paths.
    TRef<TResourceCacheData> entry = MakeRef<TResourceCacheData>(source, UString());
    entry->CachePath = IniReadString(object, kCacheNameKey, UString());
    Register(entry, entry->CachePath);
    ++count;
  }
  return count;
}

int32_t TZYLResourceManager::LoadCacheFile(const UString& path) {
  TRef<TIniFile> document = MakeRef<TIniFile>();
  // A missing file is not loaded. The empty document still clears the register and gives 0.
  if (PathIsFile(path)) IniLoadFromFile(document.Get(), path);  // a failed load leaves it empty
  return ReadCacheDocument(document.Get());
}

void TZYLResourceManager::AddCacheItem(TIniFile* document, const UString& source, const UString& cachePath) {
  // The block is named after the number of child objects already present. For example, a document
  // with three children gets "item3".
  const int32_t n = document->ChildObjects() ? document->ChildObjects()->Count() : 0;
  TRef<TIniObject> block =
      TRef<TIniObject>::Adopt(new TIniObject(document, kCacheItemPrefix + IntegerToText(n), kCacheClass));
  IniWriteString(block.Get(), kFileNameKey, source);
  IniWriteString(block.Get(), kCacheNameKey, cachePath);
}

void TZYLResourceManager::WriteCacheDocument(TIniFile* document) {
  // With no register yet, nothing is written, not even the folder key.
  if (!fBySource) return;
  IniWriteString(document, kFolderKey, GetResourcesFolder());
  ForEachKey(fBySource.Get(), [&](TKeyItem* item) {
    // One block per source, from its first entry only.
    if (TResourceCacheData* entry = FirstEntry(item)) AddCacheItem(document, entry->Source, entry->CachePath);
  });
}

bool TZYLResourceManager::SaveCacheFile(const UString& path) {
  if (!fBySource) return false;
  // The cache file's own path is registered, with an empty sub-folder, before the document is
  // built.
  GetCacheNameOnly(path, UString());
  TRef<TIniFile> document = MakeRef<TIniFile>();
  WriteCacheDocument(document.Get());
  return IniSaveToFile(document.Get(), path);
}

bool CopyResourcesFolder(const UString& oldProject, const UString& newProject) {
  // Empty paths or the same project do nothing and still answer true.
  if (oldProject.empty() || newProject.empty() || PathsEqual(oldProject, newProject)) return true;
  // Each folder is its project's path with the extension replaced by ".resources".
  const UString oldFolder = ReplaceExtension(oldProject, kResourcesExtension);
  const UString newFolder = ReplaceExtension(newProject, kResourcesExtension);
  bool copied = true;  // nothing to copy counts as done
  // A folder that already exists for the new project is never overwritten.
  if (!PathIsFolder(newFolder) && PathIsFolder(oldFolder))
    copied = CopyFolderTree(oldFolder, newFolder, true, true, true);
  // The old folder may hold the only copies: it goes only once they are safe.
  if (copied && !PathIsFile(oldProject) && PathIsFolder(oldFolder)) RemovePathRecursive(oldFolder);
  // The copy's result only decides whether the old folder is removed; the answer stays true.
  return true;
}

// --- TResSaver ---

void TResSaver::Cleanup() {
  // Drops the lookup list and the shared register.
  fSeen.Reset();
  fManager.Reset();
  TRefObject::Cleanup();
}

bool TResSaver::Collect(TIniFile* output, TZYLEffectManager* effects, TIniFile* project,
                        const std::vector<UString>& extraNames) {
  fOutput = output;
  // A new seen-list for each run, so one run's files do not hide the next run's.
  fSeen = MakeRef<THashFileList>(kResourceListBuckets);
  const TOnFindFile onFindFile = TOnFindFile::Bind<&TResSaver::FoundFile>(this);
  TRef<TZylFileScanner> scanner = ScannerFor(onFindFile);
  // Effects pass: files without a register entry are still listed, with an empty cache path.
  fSlidesPass = false;
  if (effects) {
    const int32_t count = effects->GetCount();
    for (int32_t i = 0; i < count; ++i) {
      TEffectProp* effect = effects->GetEffect(i);
      if (!effect) continue;
      ProcessEffectBackground(effect, onFindFile);
      ScanVariants(effect, scanner.Get(), false);
    }
  }
  // Slides pass: from here on only registered files are listed. That includes the extra names,
  // which are reported after this point.
  fSlidesPass = true;
  if (project) {
    const TIniList* clipStore = IniFindSection(project, kTracksSection);
    // Slide sections are numbered from 1. The walk stops at the first number that has no section.
    for (int32_t n = 1; TIniList* slide = IniFindSectionNumbered(project, kSlideSectionPrefix, n); ++n) {
      if (HasOwnBackground(slide)) {
        const UString background = IniReadString(slide, kBackgroundFileKey, UString());
        // A slide's own background is listed only when its expanded path is a file on disk.
        if (!background.empty() && PathIsFile(ExpandPathMacros(background))) Report(background);
      }
      // The tracks section is passed as the clip store, so the scanner can follow the slide's clip
      // references.
      scanner->Scan(slide, clipStore, false);
    }
  }
  for (const UString& name : extraNames) Report(name);
  scanner.Reset();
  fSeen.Reset();
  // Reset once done. Report may run only inside Collect, while fOutput and fSeen are set.
  fOutput = nullptr;
  return true;
}

// Never sets replace, so listing leaves every reference as it was.
void TResSaver::FoundFile(TZylFileScanner*, TIniObject*, UString& path, bool&, bool, bool) { Report(path); }

// The register's entry for a reference, by cache name first. A file name
// is shared by sources of the same name only as base_N: the entry found by
// it must belong to the reference.
TResourceCacheData* TResSaver::EntryFor(const UString& path, const UString& expanded) {
  // A missing manager, or a register with no entries yet, gives no entry.
  if (!fManager || !fManager->BySource()) return nullptr;
  const auto belongs = [&](TResourceCacheData* entry) {
    return entry && (PathsEqual(entry->Source, path) || PathsEqual(entry->Source, expanded) ||
                     PathsEqual(entry->CachePath, path) || PathsEqual(entry->CachePath, expanded));
  };
  TKeyItem* item = nullptr;
  // A name or whole-path key may lead to another source's entry, so belongs() must confirm it.
  if (fManager->ByCacheName()->Find(LastPathComponent(path), item) && belongs(FirstEntry(item))) return FirstEntry(item);
  if (fManager->ByCacheName()->Find(expanded, item) && belongs(FirstEntry(item))) return FirstEntry(item);
  // A by-source key is the source itself, so its first entry needs no check.
  if (fManager->BySource()->Find(expanded, item) || fManager->BySource()->Find(path, item)) return FirstEntry(item);
  return nullptr;
}

void TResSaver::Report(const UString& path) {
  const UString expanded = ExpandPathMacros(path);
  // Deduplicates by the expanded form, so "%store%/a.png" and its absolute expansion count once.
  if (fSeen->Contains(expanded)) return;
  TResourceCacheData* entry = EntryFor(path, expanded);
  UString source = expanded;
  UString cachePath;
  if (entry) {
    // With an entry, the block names the registered source and cache path rather than the
    // reference as written.
    source = entry->Source;
    cachePath = entry->CachePath;
  } else if (fSlidesPass) {
    // Unregistered files are skipped, not marked as seen. A later effect reference could not list
    // them in any case, because the slides pass runs last.
    return;
  }
  TZYLResourceManager::AddCacheItem(fOutput, source, cachePath);
  fSeen->FindOrAdd(expanded);  // a macro source is seen in its expanded form too
  if (!source.empty()) fSeen->FindOrAdd(source);
  // Marks the source and cache path too. For example, a reference to "/p/s.resources/a.png" whose
  // entry source is "/s/a.png" also blocks a later "/s/a.png".
  if (!cachePath.empty()) fSeen->FindOrAdd(cachePath);
}

// --- Effect scans ---

void ProcessEffectBackground(TEffectProp* effect, const TOnFindFile& onFindFile) {
  // Does nothing without a callback, an effect, or a "bstyle" of 2.
  if (!onFindFile || !effect || !HasOwnBackground(effect->Object())) return;
  UString path = effect->GetValue(kBackgroundFileKey);
  if (path.empty()) return;
  // The callback sees the expanded path. If it sets changed, the path it leaves is written back,
  // and that path may differ from the original macro form.
  path = ExpandPathMacros(path);
  if (!PathIsFile(path)) return;
  bool changed = false;
  onFindFile(nullptr, nullptr, path, changed, false, false);
  if (changed) effect->SetValue(kBackgroundFileKey, path);
}

void TResScannerHelper::FoundFile(TZylFileScanner*, TIniObject*, UString& path, bool& replace, bool, bool) {
  bool isNew = false;
  UString target;
  if (fManager) {
    // With a register, the cache path comes from it and a new entry counts as new.
    target = fManager->GetCacheName(path, fSubFolder, isNew);
  } else {
    // Without a register the target is the sub-folder joined to the path. It must already exist,
    // because nothing can be copied there.
    target = fSubFolder + path;
    if (!PathIsFile(ExpandPathMacros(target))) return;
  }
  const UString real = ResolveVirtualPath(path);
  // The source counts as the target when it is the target or the target's resolved file. No copy
  // or rewrite happens then.
  const bool sameFile = PathsEqual(real, target) || PathsEqual(real, ResolveVirtualPath(target));
  const bool realExists = PathIsFile(real);
  if ((fFlags & kResCountNew) && isNew) ++fCounter;
  if ((fFlags & kResCopyFiles) && !sameFile && realExists) {
    const bool targetExists = ResolvedExists(target);
    const int64_t targetSize = targetExists ? ResolvedFileSize(target) : -1;
    const int64_t sourceSize = ResolvedFileSize(real);
    // A target whose size matches the source counts as already copied. A missing target, or one
    // whose size cannot be read, is replaced.
    if (!targetExists || targetSize < 0 || sourceSize < 0 || targetSize != sourceSize) {
      RemoveStoreEntry(target);
      CopyThroughStore(real, target);
    }
  }
  // References that still start with "%store%" after resolving keep their form.
  if ((fFlags & kResRewritePaths) && !sameFile && !StartsWithPath(real, kStoreMacro)) {
    // A reference never points at a copy that could not be written.
    if ((fFlags & kResCopyFiles) && realExists && !ResolvedExists(target)) return;
    // The scanner receives the cache path through path, and replace asks it to store that path.
    path = target;
    replace = true;
  }
}

int32_t EmbedEffectResources(TZYLResourceManager* manager, TEffectProp* effect, int32_t flags,
                             const UString& subFolder) {
  // A null effect counts 0, and nothing is scanned.
  if (!effect) return 0;
  TRef<TResScannerHelper> helper = MakeRef<TResScannerHelper>(manager, flags, subFolder);
  const TOnFindFile onFindFile = TOnFindFile::Bind<&TResScannerHelper::FoundFile>(helper.Get());
  TRef<TZylFileScanner> scanner = ScannerFor(onFindFile);
  ProcessEffectBackground(effect, onFindFile);
  // Variant slides are created when missing, so each variant's references are handled.
  ScanVariants(effect, scanner.Get(), true);
  return helper->Counter();
}

int32_t EmbedEffectResourcesInto(TEffectProp* effect, int32_t flags, const UString& folder) {
  // A temporary register whose folder text is the folder, with cache paths directly below it. It
  // starts empty, so each distinct file first seen counts as new.
  TRef<TZYLResourceManager> manager = MakeRef<TZYLResourceManager>();
  manager->SetFolderText(folder);
  return EmbedEffectResources(manager.Get(), effect, flags, UString());
}

namespace {

// Rewrites references below an absolute folder into a macro prefix.
class TResHelper_AbsPathToEnv : public TRefObject {
public:
  TResHelper_AbsPathToEnv(const UString& folder, const UString& macroPrefix)
      : fFolder(Slash(folder)), fPrefix(Slash(macroPrefix)) {}

  void FoundFile(TZylFileScanner*, TIniObject*, UString& path, bool& replace, bool, bool) {
    // Example: folder "/lib/img" and prefix "%store%" turn "/lib/img/a/b.png" into
    // "%store%/a/b.png". Matching ignores case.
    if (!StartsWithPath(path, fFolder)) return;
    path = fPrefix + path.substr(fFolder.size());
    replace = true;
  }

  // Variant references to missing files: into the folder by file name.
  void RelinkMissing(TZylFileScanner*, TIniObject*, UString& path, bool& replace, bool, bool) {
    // Files that exist, through ResourceFileExists, keep their references.
    if (ResourceFileExists(path)) return;
    if (!fFolder.empty()) replace = true;
    // Example: "/old/x.png" with folder "/new" becomes "/new/x.png". With an empty folder the path
    // is still cut to "x.png", but replace stays false.
    path = fFolder + LastPathComponent(path);
  }

private:
  UString fFolder;
  UString fPrefix;
};

}  // namespace

void MakeEffectPathsRelative(TEffectProp* effect, const UString& folder, const UString& macroPrefix) {
  // An empty folder would match nothing, so the effect is left alone.
  if (!effect || folder.empty()) return;
  TRef<TResHelper_AbsPathToEnv> helper = MakeRef<TResHelper_AbsPathToEnv>(folder, macroPrefix);
  const TOnFindFile onFindFile = TOnFindFile::Bind<&TResHelper_AbsPathToEnv::FoundFile>(helper.Get());
  ProcessEffectBackground(effect, onFindFile);
  // Variant slides are created when missing, as in EmbedEffectResources.
  ScanVariants(effect, ScannerFor(onFindFile).Get(), true);
}

void RelinkMissingEffectFiles(TEffectProp* effect, const UString& folder) {
  if (!effect) return;
  TRef<TResHelper_AbsPathToEnv> helper = MakeRef<TResHelper_AbsPathToEnv>(folder, UString());
  // The background goes through FoundFile with an empty prefix, so "/new/a/x.png" under "/new"
  // becomes "a/x.png". Variants go through RelinkMissing and are not created when missing.
  if (!folder.empty()) ProcessEffectBackground(effect, TOnFindFile::Bind<&TResHelper_AbsPathToEnv::FoundFile>(helper.Get()));
  ScanVariants(effect, ScannerFor(TOnFindFile::Bind<&TResHelper_AbsPathToEnv::RelinkMissing>(helper.Get())).Get(),
               false);
}

namespace {

// Keys tried for an image object's file after its own background.
constexpr char16_t kImageNameKey[] = u"ImageName";
constexpr char16_t kFileNameKeyOfObject[] = u"FileName";

// The store folder of a picture below the sub-folder, from its path's parts.
UString RelocationFolder(const UString& path, const UString& subFolder) {
  std::vector<UString> parts;
  for (size_t start = 0;;) {
    const size_t cut = path.find(u'/', start);
    parts.push_back(path.substr(start, cut == UString::npos ? UString::npos : cut - start));
    if (cut == UString::npos) break;
    start = cut + 1;
  }
  // A path with no '/' stays in the sub-folder as given.
  if (parts.size() < 2) return subFolder;
  UString folder;
  // "%store%" paths keep their folders below the sub-folder. "%styles%" paths go below its "Slide
  // Styles" folder. Any other first part, such as "%effects%" or an absolute path, gives the
  // sub-folder unchanged.
  if (SameTextIgnoreCase(parts.front(), kStoreMacro))
    folder = Slash(subFolder);
  else if (SameTextIgnoreCase(parts.front(), kStylesMacro))
    folder = Slash(Slash(subFolder) + kSlideStylesFolder);
  else
    return subFolder;
  // Only the middle parts are added, never the macro or the file name. Example:
  // "%styles%/Blue/pics/a.png" with sub-folder "img" gives "img/Slide Styles/Blue/pics/".
  for (size_t i = 1; i + 1 < parts.size(); ++i) folder = Slash(folder + parts[i]);
  return folder;
}

void RelocateObjectImage(TIniList* object, int32_t flags, TZYLResourceManager* manager, const UString& subFolder,
                         int32_t& counter) {
  // The key is the own background "bfn" when "bstyle" is 2, else "ImageName", else "FileName".
  TIniItem* key = HasOwnBackground(object) ? IniFindItem(object, kBackgroundFileKey) : nullptr;
  if (!key) key = IniFindItem(object, kImageNameKey);
  if (!key) key = IniFindItem(object, kFileNameKeyOfObject);
  if (!key) return;
  const UString path = Slashed(IniGetString(key));
  const UString expanded = ExpandPathMacros(path);
  // Only macro references whose expansion is a file on disk are moved; absolute paths are left
  // alone.
  if (expanded == path || !PathIsFile(expanded)) return;
  bool isNew = false;
  const UString target = manager->GetCacheName(expanded, RelocationFolder(path, subFolder), isNew);
  if ((flags & kResCountNew) && isNew) ++counter;
  const UString realTarget = ExpandPathMacros(target);
  // Unlike TResScannerHelper, sizes are not compared: an existing target file is never copied
  // over.
  if ((flags & kResCopyFiles) && !PathIsFile(realTarget)) {
    CreateFolderPath(ExtractFolderPart(realTarget, false));
    RemoveStoreEntry(target);
    CopyThroughStore(expanded, target);
  }
  // A reference never points at a copy that could not be written.
  if ((flags & kResRewritePaths) && (!(flags & kResCopyFiles) || PathIsFile(ExpandPathMacros(target))))
    IniSetString(key, target);
}

void RelocateTree(TIniList* list, int32_t flags, TZYLResourceManager* manager, const UString& subFolder,
                  int32_t& counter) {
  // Image objects are found at any depth, with the class compared without regard to case. Every
  // object is descended into, images included.
  for (TIniObject* object = IniFirstObject(list); object; object = IniNextObject(object)) {
    if (SameTextIgnoreCase(IniGetString(object), kImageClass))
      RelocateObjectImage(object, flags, manager, subFolder, counter);
    RelocateTree(object, flags, manager, subFolder, counter);
  }
}

}  // namespace

int32_t RelocateImageFiles(TIniList* tree, int32_t flags, TZYLResourceManager* manager, const UString& subFolder) {
  // Without a tree or a register, nothing happens and the count is 0.
  if (!tree || !manager) return 0;
  int32_t counter = 0;
  // The root is handled whatever its class, before the objects below it.
  RelocateObjectImage(tree, flags, manager, subFolder, counter);
  RelocateTree(tree, flags, manager, subFolder, counter);
  return counter;
}

// --- Project scans ---

std::vector<UString> SplitFolderList(const UString& folders) {
  std::vector<UString> result;
  // Backslashes become '/' before splitting.
  const UString text = Slashed(folders);
  // Empty pieces are skipped and spaces are kept. For example "a,,b," gives ["a", "b"], and ""
  // gives none.
  for (size_t start = 0; start <= text.size();) {
    size_t cut = text.find(u',', start);
    if (cut == UString::npos) cut = text.size();
    if (cut > start) result.push_back(text.substr(start, cut - start));
    start = cut + 1;
  }
  return result;
}

TFileHashBuilder::TFileHashBuilder(THashFileList* target, const UString& destinationRoot, const UString& storeFolder,
                                   const std::vector<UString>& folders)
    : fTarget(TRef<THashFileList>::Share(target)), fDestinationRoot(destinationRoot), fFolders(folders) {
  // A store folder that does not exist leaves the builder with no store.
  if (!storeFolder.empty() && PathIsFolder(storeFolder)) {
    fStore = MakeRef<TVirtFileSystem>(storeFolder);
    // The new store sits below the registered store rooted at the first allowed folder.
    if (!fFolders.empty()) fStore->SetParent(FindStoreOfRoot(fFolders.front()));
  }
}

void TFileHashBuilder::Cleanup() {
  fStore.Reset();
  fTarget.Reset();
  TRefObject::Cleanup();
}

UString TFileHashBuilder::AllowedFolderOf(const UString& path) const {
  // Folders are tried in list order, and the first that holds the path wins. For example ["/lib"]
  // with "/lib/a.png" gives "/lib/".
  for (const UString& folder : fFolders)
    if (StartsWithPath(path, Slash(folder))) return Slash(folder);
  return {};
}

void TFileHashBuilder::Collect(const UString& path) {
  const UString slashed = Slashed(path);
  const UString expanded = ExpandPathMacros(slashed);
  // Keys keep their slashed form as written, unexpanded. This puts macro references and absolute
  // files of allowed folders into one list.
  if (expanded != path || !AllowedFolderOf(expanded).empty()) fTarget->FindOrAdd(slashed);
}

// Gathering never asks the scanner to replace the reference.
void TFileHashBuilder::FoundFile(TZylFileScanner*, TIniObject*, UString& path, bool&, bool, bool) { Collect(path); }

bool CollectProjectResources(TIniFile* document, THashFileList* list, const UString& folders) {
  // Missing inputs gather nothing, and the answer is still true.
  if (!document || !list) return true;
  TRef<TFileHashBuilder> builder = MakeRef<TFileHashBuilder>(list, UString(), UString(), SplitFolderList(folders));
  TRef<TZylFileScanner> scanner = ScannerFor(TOnFindFile::Bind<&TFileHashBuilder::FoundFile>(builder.Get()));
  const TIniList* clipStore = IniFindSection(document, kTracksSection);
  TSectionList* sections = document->Sections();
  const int32_t count = IniSectionListCount(sections);
  // Every section is scanned, not just the numbered slides, with the tracks section as the clip
  // store.
  for (int32_t i = 0; i < count; ++i) {
    TIniSection* section = IniSectionListItem(sections, i);
    if (HasOwnBackground(section)) {
      const UString background = Slashed(IniReadString(section, kBackgroundFileKey, UString()));
      // A section's own background is gathered only when its file exists.
      if (!background.empty() && PathIsFile(ExpandPathMacros(background))) builder->Collect(background);
    }
    scanner->Scan(section, clipStore, false);
  }
  return true;
}

namespace {

// The text after a leading macro, without its separator.
UString AfterMacro(const UString& path, size_t macroLength) {
  // Example: "%store%/a/b.png" with length 7 skips the '/' at 7 and gives "a/b.png". The bare
  // macro gives "".
  size_t start = macroLength;
  if (start < path.size() && (path[start] == u'/' || path[start] == u'\\')) ++start;
  return path.substr(std::min(start, path.size()));
}

// Where a gathered key goes below the destination root; empty: nowhere.
UString RelativeDestination(const UString& key, const TFileHashBuilder& builder) {
  // A key with no '/' is its own first part.
  const UString first = FirstPart(key);
  // Examples: "%styles%/Blue/x.png" gives "Slide Styles/Blue/x.png", "%effects%/Fade/y.png" gives
  // "Transitions/Fade/y.png", and "%store%/z.png" gives "z.png".
  if (SameTextIgnoreCase(first, kStylesMacro)) return Slash(kSlideStylesFolder) + AfterMacro(key, first.size());
  if (SameTextIgnoreCase(first, kEffectsMacro)) return Slash(kTransitionsFolder) + AfterMacro(key, first.size());
  if (SameTextIgnoreCase(first, kStoreMacro)) return AfterMacro(key, first.size());
  // Gathered because it lies in an allowed folder: its place below that folder.
  const UString folder = builder.AllowedFolderOf(key);
  // Example: allowed folder "/lib/" and key "/lib/a/b.png" give "a/b.png". A key in no allowed
  // folder gives empty and is not copied.
  return folder.empty() ? UString() : key.substr(folder.size());
}

UString SourceOfKey(const UString& key, TVirtFileSystem* store) {
  // A file on disk is used as it is. Otherwise the builder's store is tried, and then general
  // virtual resolution.
  if (PathIsFile(key)) return key;
  if (store) {
    const UString inStore = store->ResolvePath(MacroPathToStorePath(key));
    if (PathIsFile(inStore)) return inStore;
  }
  return ResolveVirtualPath(key);
}

}  // namespace

void CopyCollectedResources(THashFileList* list, const UString& destinationRoot, const UString& storeFolder,
                            const UString& folders) {
  // Nothing is copied without a list or a destination root.
  if (!list || destinationRoot.empty()) return;
  TRef<TFileHashBuilder> builder =
      MakeRef<TFileHashBuilder>(list, destinationRoot, storeFolder, SplitFolderList(folders));
  ForEachKey(list, [&](TKeyItem* item) {
    const UString key = Slashed(item->Key());
    const UString relative = RelativeDestination(key, *builder);
    if (relative.empty()) return;
    const UString source = SourceOfKey(key, builder->Store());
    // Keys with no real file behind them are skipped.
    if (!PathIsFile(source)) return;
    // Example: root "/out" and key "%store%/z.png" give "/out/z.png".
    const UString destination = Slash(destinationRoot) + relative;
    CreateFolderPath(ExtractFolderPart(destination, false));
    // Any existing destination is removed before the copy is written.
    RemoveStoreEntry(destination);
    CopyThroughStore(source, destination);
  });
}

void SaveProjectResources(const UString& destinationRoot, TIniFile* document, const UString& folders,
                          const UString& storeFolder) {
  // A fresh list for each save, so only this document's references are copied.
  TRef<THashFileList> list = MakeRef<THashFileList>(kResourceListBuckets);
  CollectProjectResources(document, list.Get(), folders);
  CopyCollectedResources(list.Get(), destinationRoot, storeFolder, folders);
}

namespace {

bool IsKeptFile(const UString& name, const UString& within, THashFileList* kept) {
  // Link files stand for store items and effect slide sources belong to
  // their effects: neither is a project's copy.
  if (HasExtension(name, kLinkFileExtension) || HasExtension(name, u".effsrc")) return true;
  if (!kept) return false;
  // "within" is the path below the resources folder with a trailing '/', and "" at the top. A
  // top-level "a.png" is therefore looked up as "%store%/a.png". Only keys in macro form can
  // match.
  if (kept->Contains(Slash(kStoreMacro) + within + name)) return true;
  const UString first = FirstPart(within);
  const UString rest = within.size() > first.size() ? within.substr(first.size() + 1) : UString();
  // Example: "a.png" in "Transitions/Fade/" is also kept when the list names
  // "%effects%/Fade/a.png". The "Slide Styles" check below does the same for "%styles%".
  if (SameTextIgnoreCase(first, kTransitionsFolder) && kept->Contains(Slash(kEffectsMacro) + rest + name)) return true;
  if (SameTextIgnoreCase(first, kSlideStylesFolder) && kept->Contains(Slash(kStylesMacro) + rest + name)) return true;
  return false;
}

void CleanFolder(const UString& folder, const UString& within, THashFileList* kept) {
  TRef<TList> entries = MakeRef<TList>();
  ListFolder(folder, entries.Get());
  for (int32_t i = 0; i < entries->Count(); ++i) {
    auto* info = static_cast<TFileInfo*>(entries->ItemAt(i));
    const UString path = Slash(folder) + info->Params.Name;
    if (info->Params.Folder)
      CleanFolder(path, within + info->Params.Name + u'/', kept);
    else if (!IsKeptFile(info->Params.Name, within, kept))
      DeletePath(path);
  }
  // The listed entries are released once the walk is done.
  entries->ReleaseAll();
  // Emptied sub-folders go. The top folder is left to CleanResourcesFolder.
  if (!within.empty()) DeleteEmptyFolder(folder);
}

}  // namespace

bool CleanResourcesFolder(const UString& folder, THashFileList* kept) {
  // A missing folder has nothing to clean and still answers true.
  if (folder.empty() || !PathIsFolder(folder)) return true;
  CleanFolder(WithoutTrailingSlash(folder), UString(), kept);
  const UString cacheFile = Slash(folder) + kResourceCacheFileName;
  // Removes "resource.cache" if the walk kept it because the list names it.
  if (PathIsFile(cacheFile)) DeletePath(cacheFile);
  // The folder itself goes only when nothing is left in it.
  DeleteEmptyFolder(folder);
  return true;
}

void CleanProjectResources(const UString& resourcesFolder, TIniFile* document, const UString& folders) {
  TRef<THashFileList> list = MakeRef<THashFileList>(kResourceListBuckets);
  // The keep list is gathered from the document with the same allowed folders that a save would
  // copy from.
  CollectProjectResources(document, list.Get(), folders);
  CleanResourcesFolder(resourcesFolder, list.Get());
}

}  // namespace tamrel
