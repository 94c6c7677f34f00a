/*
 * Finds, maps and resolves the media files that a slide's object blocks refer to, and swaps the
 * file of a slide's main object. TObjectFilesScanner wraps a TZylFileScanner whose per-file
 * callback, FoundFile, acts on two flags that CollectFiles and ResolveFiles set for one scan: it
 * lists names, resolves them with ResolveObjectFile, or renames them through a path map. The
 * main-object replacements share one routine. That routine stores the mode and new file in
 * members, lets ForEachMainObject call back, then copies the result out and clears the state.
 * Initialization installs the collecting scan as the global list-files hook, and finalization puts
 * the earlier hook back.
 */
#include "project/walkers/ZylObjectUtilsLite.h"

#include "core/files/kpFileUtils.h"
#include "core/text/kxCaseFolding.h"
#include "core/text/kxStrings.h"
#include "formats/cache/CacheConvertor.h"
#include "formats/objtext/kxIni.h"
#include "formats/services/ProgData.h"
#include "formats/services/ProjectServices.h"
#include "project/layout/kxZylProjectLayout.h"
#include "project/walkers/kxZylSlideViewIni.h"
#include "project/walkers/kxZylUtils.h"

namespace tamrel {

// The folder of this document is the last place ResolveObjectFile tries for a missing file's name.
// An empty value skips that step, and finalization clears it.
UString RepairDocumentPath;

namespace {

// ReplaceMode values: whether the replacement reports a found object (0, 3)
// and whether it keeps the object's GUID (all but 2).
constexpr uint8_t kReplaceReport = 0;
constexpr uint8_t kReplaceGetGUID = 1;
constexpr uint8_t kReplaceNoGUID = 2;
constexpr uint8_t kReplaceReportMode3 = 3;

// A leading '%' marks a macro path, which FoundFile never maps or resolves.
bool IsMacroPath(const UString& path) { return !path.empty() && path.front() == u'%'; }

// The extension from the last '.' after the last '/', a '|' part included,
// compared without regard to case.
bool HasFullExtension(const UString& path, const char16_t* extension) {
  const std::size_t slash = path.rfind(u'/');
  const std::size_t dot = path.rfind(u'.');
  if (dot == UString::npos || (slash != UString::npos && dot < slash)) return false;
  // Because the '|' part stays attached, "a/b.png|3" has the extension ".png|3" and does not match
  // ".png".
  return SameTextIgnoreCase(std::u16string_view(path).substr(dot), extension);
}

// Runs as ListFilesHook. It collects with no clip store, no path map and no reference file, so
// FoundFile neither maps nor resolves. Empty and '%' names, which FoundFile still lists, are
// dropped here.
std::vector<UString> ListObjectFiles(const TIniList* block) {
  std::vector<UString> files;
  if (!block) return files;
  // Only collects: the scan writes nothing back.
  TObjectFilesScanner scanner(nullptr, nullptr, UString());
  const TRef<TStringList> list = scanner.CollectFiles(const_cast<TIniList*>(block));
  for (int32_t i = 0; i < list->ItemCount(); ++i) {
    UString name = list->TextAt(i);
    // Names of generated media are no files.
    if (!name.empty() && !IsMacroPath(name)) files.push_back(std::move(name));
  }
  return files;
}

// The hook in place before InitializeZylObjectUtilsLite, put back by FinalizeZylObjectUtilsLite.
TListFilesHook gPreviousListFiles;

}  // namespace

TObjectFilesScanner::TObjectFilesScanner(const TIniList* clipStore, const TIniList* pathMap,
                                         const UString& referenceFile)
    : fScanner(MakeRef<TZylFileScanner>()), fClipStore(clipStore), fPathMap(pathMap), fReferenceFile(referenceFile) {
  fScanner->OnFindFile = TOnFindFile::Bind<&TObjectFilesScanner::FoundFile>(this);
}

// Clears the callback so that a scanner still referenced elsewhere no longer calls into this
// object.
TObjectFilesScanner::~TObjectFilesScanner() { fScanner->OnFindFile = {}; }

TRef<TStringList> TObjectFilesScanner::CollectFiles(TIniList* list) {
  // Each collection starts a fresh list and hands it over by move. The flags select collecting
  // without resolving for this one scan.
  fFiles = MakeRef<TStringList>();
  fCollectPaths = true;
  fResolvePaths = false;
  fScanner->Scan(list, fClipStore, CheckLoadFromDisk);
  fCollectPaths = false;
  return std::move(fFiles);
}

void TObjectFilesScanner::ResolveFiles(TIniList* list) {
  fResolvePaths = true;
  // fCollectPaths stays false here, so paths are only rewritten and nothing is listed.
  fScanner->Scan(list, fClipStore, false);
  fResolvePaths = false;
}

void TObjectFilesScanner::FoundFile(TZylFileScanner* /*sender*/, TIniObject* currentSection, UString& filePath,
                                    bool& replace, bool replaceOnly, bool /*mainClip*/) {
  // Calls marked replaceOnly are left to the scanner: neither replace nor filePath is touched.
  if (replaceOnly) return;
  if (filePath.empty() || IsMacroPath(filePath)) {
    replace = false;
  } else if (fResolvePaths) {
    // Without force, a path that exists is kept. replace is set only when the resolved path
    // differs by more than case; otherwise it keeps the value the scanner passed in.
    const UString resolved = ResolveObjectFile(filePath, fReferenceFile, false);
    if (!SameTextIgnoreCase(resolved, filePath)) {
      filePath = resolved;
      replace = true;
    }
  } else if (fPathMap) {
    // The map's keys are found paths. A hit renames the path to its value and sets replace, and a
    // miss clears replace.
    const TIniItem* mapped = IniFindItem(fPathMap, filePath);
    replace = mapped != nullptr;
    if (mapped) filePath = IniGetString(mapped);
  }
  // The path is listed after any mapping, and empty or '%' paths are listed as they are.
  if (!fCollectPaths) return;
  // An animated GIF on an image object (AnimEnable exactly "1") is listed as its frames atlas, the
  // same name with kFramesAtlasExtension.
  if (ExpandGifAtlas && currentSection->Value().CompareTextIgnoreCase(kImageClass) == 0 &&
      HasExtension(filePath, u".gif") && IniGetString(IniFindItem(currentSection, u"AnimEnable")) == u"1")
    fFiles->AppendString(ReplaceExtension(filePath, kFramesAtlasExtension));
  else
    fFiles->AppendString(filePath);
}

void TObjectFilesScanner::ReplaceMainObject(TIniObject* object) {
  AssignFileToObject(object, fClipStore, fNewFile, UString(), nullptr, true);
  // This is set on every call, so with several main objects the last call decides. Modes 0 and 3
  // report true as soon as the callback runs. The GUID is read after the new file is assigned.
  fMainFound = fReplaceMode == kReplaceReport || fReplaceMode == kReplaceReportMode3;
  if (fReplaceMode != kReplaceNoGUID) fMainGUID = IniGetString(IniFindItem(object, u"GUID"));
}

// Mode and file live in members only while ForEachMainObject calls ReplaceMainObject. Afterwards
// they are reset, so guid comes back empty when no main object was met.
bool TObjectFilesScanner::RunMainReplacement(TIniList* slide, const UString& newFile, uint8_t mode, UString& guid) {
  fReplaceMode = mode;
  fNewFile = newFile;
  fMainGUID.clear();
  fMainFound = false;
  // A negative index stands for the smallest one.
  ForEachMainObject(slide, TMainObjReplaceCallBack::Bind<&TObjectFilesScanner::ReplaceMainObject>(this), -1);
  const bool found = fMainFound;
  guid = fMainGUID;
  fReplaceMode = 0;
  fNewFile.clear();
  fMainGUID.clear();
  fMainFound = false;
  return found;
}

bool TObjectFilesScanner::ReplaceMainFile(TIniList* slide, const UString& newFile, UString& guid) {
  return RunMainReplacement(slide, newFile, kReplaceReport, guid);
}

bool TObjectFilesScanner::ReplaceMainFileMode3(TIniList* slide, const UString& newFile, UString& guid) {
  return RunMainReplacement(slide, newFile, kReplaceReportMode3, guid);
}

bool TObjectFilesScanner::ReplaceMainFileEither(TIniList* slide, const UString& newFile, UString& guid) {
  // The mode-3 pass runs only when the first pass met no main object, since both modes report any
  // call of ReplaceMainObject.
  return ReplaceMainFile(slide, newFile, guid) || ReplaceMainFileMode3(slide, newFile, guid);
}

void TObjectFilesScanner::ReplaceMainFileGetGUID(TIniList* slide, const UString& newFile, UString& guid) {
  RunMainReplacement(slide, newFile, kReplaceGetGUID, guid);
}

void TObjectFilesScanner::ReplaceMainFileNoGUID(TIniList* slide, const UString& newFile) {
  UString ignored;
  RunMainReplacement(slide, newFile, kReplaceNoGUID, ignored);
}

UString NormalizeSlashes(const UString& path) {
  UString result = path;
  for (char16_t& c : result)
    if (c == u'\\') c = u'/';
  return result;
}

UString NormalizeObjectPath(const UString& path) {
  UString result = NormalizeSlashes(path);
  // Only the first ":/" counts: "C:\x\y.png" becomes "/C/x/y.png". A path without it gets only the
  // slash change.
  const std::size_t drive = result.find(u":/");
  if (drive == UString::npos) return result;
  return u'/' + result.substr(0, drive) + result.substr(drive + 1);
}

// Everything before the first '|'; a path without one comes back whole.
UString StripResourceSuffix(const UString& path) { return path.substr(0, path.find(u'|')); }

UString ConvertedImageName(const UString& path) {
  // The tag and extension are appended to the full path, extension included, so the converted file
  // sits beside its source.
  return path + TCacheConvertor::kNameTag + TCacheConvertor::kExtension;
}

bool IsConvertibleImage(const UString& path, bool includeBmp) {
  // A '|' path names a frame inside an atlas. The whole suffix from the last '.' must be the atlas
  // extension, and the file before the '|' must exist after macro expansion.
  if (path.find(u'|') != UString::npos)
    return HasFullExtension(path, kFramesAtlasExtension) && PathIsFile(ExpandPathMacros(StripResourceSuffix(path)));
  // Otherwise the path needs .png, or .bmp when includeBmp, and the file itself must exist after
  // macro expansion.
  return (HasFullExtension(path, u".png") || (includeBmp && HasFullExtension(path, u".bmp"))) &&
         PathIsFile(ExpandPathMacros(path));
}

bool IsConvertibleImageOrBmp(const UString& path) { return IsConvertibleImage(path, true); }

// Candidates are tried in order: the normalized path if it exists and force is off, then the same
// name in the reference file's folder, then the path moved from the data folder to the reference
// folder, then the name in RepairDocumentPath's folder. When none exists, the normalized path is
// answered.
UString ResolveObjectFile(const UString& path, const UString& referenceFile, bool force) {
  const UString normalized = NormalizeObjectPath(path);
  if (!force && PathIsFile(normalized)) return normalized;
  UString result = normalized;
  const UString name = ExtractNamePart(normalized);
  // Without a reference file there is no folder to look in (and no
  // relative path is tried against the working folder).
  const UString referenceFolder = ExtractFolderPart(referenceFile, true);
  const auto besideReference = [&](const UString& fileName) {
    return referenceFolder.empty() || fileName.empty() ? UString() : referenceFolder + fileName;
  };
  if (const UString beside = besideReference(name); !beside.empty() && PathIsFile(beside)) {
    result = beside;
  } else if (!normalized.empty()) {
    // A file below the program's project folder moved along with the
    // project to below the reference file's folder.
    const UString projectFolder = WithoutTrailingSlash(ProgInfo()->GetDataFolder());
    UString moved;
    // The '/' right after the prefix keeps "/data/Proj2/a.png" from matching the data folder
    // "/data/Proj". With that folder and the reference "/new/doc.x", "/data/proj/img/a.png" gives
    // "/new/img/a.png".
    if (!projectFolder.empty() && !referenceFolder.empty() && normalized.size() > projectFolder.size() &&
        SameTextIgnoreCase(std::u16string_view(normalized).substr(0, projectFolder.size()), projectFolder) &&
        normalized[projectFolder.size()] == u'/')
      moved = referenceFolder + normalized.substr(projectFolder.size() + 1);
    if (!moved.empty() && PathIsFile(moved)) {
      result = moved;
    } else if (!RepairDocumentPath.empty() && !name.empty()) {
      const UString repaired = ExtractFolderPart(RepairDocumentPath, true) + name;
      if (PathIsFile(repaired)) result = repaired;
    }
  }
  // A converted copy is tried only when the chosen path is missing but the source image at the
  // normalized path exists. It is looked for beside the source first, then by name in the
  // reference folder.
  if (!result.empty() && !PathIsFile(result) && IsConvertibleImage(normalized, true)) {
    const UString converted = ConvertedImageName(normalized);
    if (PathIsFile(converted))
      result = converted;
    else if (const UString beside = besideReference(ExtractNamePart(converted)); !beside.empty() && PathIsFile(beside))
      result = beside;
  }
  return result;
}

void InitializeZylObjectUtilsLite() {
  // Saves the hook it replaces so that finalization can restore it.
  gPreviousListFiles = ListFilesHook;
  ListFilesHook = TListFilesHook::Of<&ListObjectFiles>();
}

void FinalizeZylObjectUtilsLite() {
  ListFilesHook = gPreviousListFiles;
  RepairDocumentPath.clear();
}

}  // namespace tamrel
