// A project's private resource copies and the walks over the file
// references of effects and projects.
//
// A project keeps copies of the files its effects and slides use in its
// resources folder (the project file's path with the extension ".resources").
// TZYLResourceManager is the register of those copies: each source file has
// one cache path, kept in "resource.cache" inside the folder. The scans walk
// an effect's or a project's references through the project file scanner
// and copy, rewrite, gather or clean the files they name.
//
// References may start with the store macros "%store%", "%effects%" (the
// store's "Transitions" folder) and "%styles%" (its "Slide Styles" folder).
// Copies go through the resource store when the destination lies in one,
// else straight to the disk. Failed copies and deletions are not reported:
// a walk goes on with the next reference.
//
// Everything here runs on the thread that owns the project; nothing locks.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "effects/manager/kxZylEffManager.h"
#include "project/walkers/kxZylUtils.h"

namespace tamrel {

class TIniFile;
class TIniList;
class TVirtFileSystem;

inline constexpr char16_t kResourcesExtension[] = u".resources";
inline constexpr char16_t kResourceCacheFileName[] = u"resource.cache";
inline constexpr int32_t kResourceListBuckets = 251;

// Bits of the scans' flags.
inline constexpr int32_t kResCountNew = 1;       // count entries the register gained
inline constexpr int32_t kResCopyFiles = 2;      // copy each file to its cache path
inline constexpr int32_t kResRewritePaths = 4;   // point each reference at its cache path

// The path begins with the prefix, compared as paths (case folded).
bool StartsWithPath(const UString& path, const UString& prefix);
// The registered store whose tree holds the absolute path, or nil.
TVirtFileSystem* StoreHolding(const UString& path);
// A file scanner that calls the handler.
TRef<TZylFileScanner> ScannerFor(const TOnFindFile& onFindFile);

// --- The register ---

// One copied file: where it came from, the sub-folder it was asked for (may
// hold path macros) and where the copy lies.
class TResourceCacheData : public TRefObject {
public:
  TResourceCacheData(const UString& source, const UString& subFolder) : Source(source), SubFolder(subFolder) {}

  UString Source;
  UString SubFolder;
  UString CachePath;
};

// Answers the resources folder of the project.
using TResourcesFolderSource = TMethod<UString()>;

class TZYLResourceManager : public TRefObject {
public:
  // Without a source the folder text is the resources folder.
  explicit TZYLResourceManager(TResourcesFolderSource folderSource = {});

  void Cleanup() override;

  UString GetResourcesFolder();
  const UString& FolderText() const noexcept { return fFolderText; }
  void SetFolderText(const UString& folder) { fFolderText = folder; }

  // The cache path of the source: the sub-folder when it holds path macros,
  // else the resources folder and the sub-folder, then the source's file
  // name. A second source with a taken file name gets base_N.ext, the first
  // N from 1 that no entry uses; the same source, and a path that is an
  // entry's own cache path, keep their entry. isNew tells that the entry was
  // made now.
  UString GetCacheName(const UString& source, const UString& subFolder, bool& isNew);
  UString GetCacheNameOnly(const UString& source, const UString& subFolder);
  // Registers the source under the cache name's file name in the resources
  // folder's sub-folder; false when either is registered already.
  bool AddCacheEntry(const UString& source, const UString& cacheName, const UString& subFolder);
  // The source whose cache name is the path's file name, or empty.
  UString SourceOfCacheFile(const UString& cachePath);
  bool RemoveCacheEntry(const UString& source);
  void Clear();
  int32_t EntryCount();
  // Cache paths below the old folder move below the new one; macro paths
  // stay.
  void RebaseCachePaths(const UString& oldFolder, const UString& newFolder);
  bool IsInsideResourcesFolder(const UString& path);

  // The register replaced by a "resource.cache" document; the number of
  // entries read. A missing or unreadable file gives an empty register.
  int32_t LoadCacheFile(const UString& path);
  int32_t ReadCacheDocument(TIniFile* document);
  // Registers the file itself, then writes the register there.
  bool SaveCacheFile(const UString& path);
  void WriteCacheDocument(TIniFile* document);
  // Appends one "item<n>" block of class "cache".
  static void AddCacheItem(TIniFile* document, const UString& source, const UString& cachePath);

  // Nil until the first entry or read.
  THashFileList* BySource() const noexcept { return fBySource.Get(); }
  THashFileList* ByCacheName() const noexcept { return fByCacheName.Get(); }

private:
  void EnsureLists();
  void Register(const TRef<TResourceCacheData>& entry, const UString& cacheKey);
  // The entry a file name or path leads to, when it is the source's own.
  TResourceCacheData* EntryOfCacheKey(const UString& key, const UString& source);
  UString CachePrefix(const UString& subFolder);
  bool CacheNameTaken(const UString& prefix, const UString& fileName);
  UString FreeFileName(const UString& prefix, const UString& fileName);
  UString DefaultFolderSource();

  TRef<THashFileList> fBySource;
  TRef<THashFileList> fByCacheName;
  TResourcesFolderSource fFolderSource;
  UString fFolderText;
};

// Carries the resources folder along when a project is saved under a new
// path: the old project's folder is copied to the new one's when that does
// not exist yet, and deleted when the old project file is gone and nothing
// had to be copied or the copy succeeded. Always true.
bool CopyResourcesFolder(const UString& oldProject, const UString& newProject);

// Lists the files of a project's effects and slides as cache blocks of a
// document: with their register entry where the manager has one, else
// (effects only) with an empty cache path.
class TResSaver : public TRefObject {
public:
  explicit TResSaver(TZYLResourceManager* manager) : fManager(TRef<TZYLResourceManager>::Share(manager)) {}

  // Always true: files that cannot be listed are skipped.
  bool Collect(TIniFile* output, TZYLEffectManager* effects, TIniFile* project, const std::vector<UString>& extraNames);

  void Cleanup() override;

private:
  void FoundFile(TZylFileScanner* sender, TIniObject* object, UString& path, bool& replace, bool replaceOnly,
                 bool mainClip);
  void Report(const UString& path);
  TResourceCacheData* EntryFor(const UString& path, const UString& expanded);

  TRef<TZYLResourceManager> fManager;
  TRef<THashFileList> fSeen;
  TIniFile* fOutput = nullptr;
  bool fSlidesPass = false;
};

// --- Effect scans ---

// Copies the files an effect's background and variant slides name into the
// register's cache paths and rewrites the references, as the flags say.
class TResScannerHelper : public TRefObject {
public:
  TResScannerHelper(TZYLResourceManager* manager, int32_t flags, const UString& subFolder)
      : fManager(TRef<TZYLResourceManager>::Share(manager)), fSubFolder(subFolder), fFlags(flags) {}

  void FoundFile(TZylFileScanner* sender, TIniObject* object, UString& path, bool& replace, bool replaceOnly,
                 bool mainClip);
  // The entries made while counting (flag kResCountNew).
  int32_t Counter() const noexcept { return fCounter; }

private:
  TRef<TZYLResourceManager> fManager;
  UString fSubFolder;
  int32_t fFlags;
  int32_t fCounter = 0;
};

// The effect's own background ("bfn" when its "bstyle" is 2) when the file
// exists: handed to the callback, and stored back when the callback changed
// it.
void ProcessEffectBackground(TEffectProp* effect, const TOnFindFile& onFindFile);
// The background, then every variant slide (made when missing). The number
// of new entries counted.
int32_t EmbedEffectResources(TZYLResourceManager* manager, TEffectProp* effect, int32_t flags,
                             const UString& subFolder);
// The same through a register of its own over the folder.
int32_t EmbedEffectResourcesInto(TEffectProp* effect, int32_t flags, const UString& folder);
// References below the absolute folder become the macro prefix and the rest.
void MakeEffectPathsRelative(TEffectProp* effect, const UString& folder, const UString& macroPrefix);
// Variant references to missing files move into the folder (by file name);
// a background below the folder becomes relative to it.
void RelinkMissingEffectFiles(TEffectProp* effect, const UString& folder);
// The picture of the tree's root and of every "Image" object below it is
// registered and copied into the sub-folder (by its store folder), as the
// flags say. The number of new entries counted.
int32_t RelocateImageFiles(TIniList* tree, int32_t flags, TZYLResourceManager* manager, const UString& subFolder);

// --- Project scans ---

// Gathers references into a list: those with path macros as they stand,
// absolute ones when they lie in one of the allowed folders.
class TFileHashBuilder : public TRefObject {
public:
  // The store is opened over the store folder when it exists, below the
  // registered store rooted at the first allowed folder.
  TFileHashBuilder(THashFileList* target, const UString& destinationRoot, const UString& storeFolder,
                   const std::vector<UString>& folders);

  void FoundFile(TZylFileScanner* sender, TIniObject* object, UString& path, bool& replace, bool replaceOnly,
                 bool mainClip);
  void Collect(const UString& path);
  // The allowed folder (with a trailing '/') the path lies in, or empty.
  UString AllowedFolderOf(const UString& path) const;

  TVirtFileSystem* Store() const noexcept { return fStore.Get(); }
  const UString& DestinationRoot() const noexcept { return fDestinationRoot; }

  void Cleanup() override;

private:
  TRef<THashFileList> fTarget;
  UString fDestinationRoot;
  std::vector<UString> fFolders;
  TRef<TVirtFileSystem> fStore;
};

// The allowed folders of a comma list, with '/' separators.
std::vector<UString> SplitFolderList(const UString& folders);
// Always true: references are gathered as far as they can be.
bool CollectProjectResources(TIniFile* document, THashFileList* list, const UString& folders);
// Copies every listed file below the destination root: macro paths to their
// store places ("Transitions", "Slide Styles" or the root), files of an
// allowed folder to their place relative to that folder. Failed copies are
// not reported, so there is no answer to give.
void CopyCollectedResources(THashFileList* list, const UString& destinationRoot, const UString& storeFolder,
                            const UString& folders);
void SaveProjectResources(const UString& destinationRoot, TIniFile* document, const UString& folders,
                          const UString& storeFolder);
// Deletes every file of the folder that the list does not name (link files
// and effect slide sources stay), "resource.cache", and the folders left
// empty. Always true: files that cannot be deleted stay.
bool CleanResourcesFolder(const UString& folder, THashFileList* kept);
void CleanProjectResources(const UString& resourcesFolder, TIniFile* document, const UString& folders);

}  // namespace tamrel
