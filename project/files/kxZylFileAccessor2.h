// How a show reaches its files by name. A name may hold folder macros of
// the process's path-macro table, begin with a resource-store macro
// ("%store%", "%styles%", "%effects%"), end in a '|' suffix that selects a
// part of the resource, or be a virtual picture name that a registered
// callback understands. The accessor opens streams through its file source
// and shares decoded pictures: one image handle per (name, file source),
// loaded once, with a drawn placeholder when the picture cannot be had.
//
// Threads: the loaders use accessors at once. One lock guards the macro
// table and every expansion (the resource store resolves inside it); the
// image cache lock guards lookups, handle creation, serials, the live count
// and every drop of a handle reference; each handle's lock guards its
// loading, so a new picture is decoded once while other askers wait; each
// file source's lock guards its OpenFile. The cache lock is never held
// while a handle's lock is taken.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "imaging/images/kxImage.h"
#include "text/images/kxFileAccessor.h"

namespace tamrel {

class TBitmapStore;
class TKeyItem;
class TStream;

// --- The path-macro table ---

struct TPathModifierItem {
  UString Name;    // case-folded, with its two '%'
  UString Folder;  // absolute, '/' separators, no trailing '/'
  bool IsDefault = false;  // used for the macro even when the file is not there
};

struct TPathModifiersList {
  std::vector<TPathModifierItem> Items;
  int32_t Count() const noexcept { return static_cast<int32_t>(Items.size()); }
};

// The expansion of a path through a table. A store macro rewrites the whole
// path into a resource-store path and resolves it (the '|' suffix kept); a
// table macro takes the first entry's folder that holds the file, else the
// last default one's, else stays. The process's table is reached through
// ExpandPathMacros (formats/services/ProjectServices), which this unit's
// initialisation binds to it.
UString ExpandMacroTable(const TPathModifiersList& table, const UString& path);
// Replaces the process's table.
void SetMacroTable(const TPathModifiersList& table);
// The process's entries, normalised again, in place of the table's.
void GetMacroTable(TPathModifiersList& table);
void ClearMacroTable(TPathModifiersList& table);
// InsertMacro at the end; the index, or -1.
int32_t AddMacro(TPathModifiersList& table, const UString& name, const UString& folder, bool isDefault);
// At index 0..Count: the name case-folded; the folder without one trailing
// '/', its folder macros expanded, '\' as '/', and relative ones taken
// against the application folder. False for an index out of range.
bool InsertMacro(TPathModifiersList& table, int32_t index, const UString& name, const UString& folder,
                 bool isDefault);
// The last default entry of the process's table named exactly so; -1.
int32_t FindDefaultMacro(const UString& name);
// The text before the first '|' (all of it when there is none) and the rest
// from the '|' on.
void SplitAtPipe(const UString& text, UString& before, UString& suffix);

// --- File sources ---

// The provider of resource streams. Accessors over one source share its
// image handles and its image-name callbacks.
class TFileSource : public TRefObject {
public:
  TFileSource();

  // A stream over the named resource, or nil; called under the source's lock.
  virtual TRef<TStream> OpenFile(const UString& name) = 0;
  // OpenFile under the lock, wrapped in a window that reads in blocks of at
  // most 32768 bytes and asks the preload callback after each.
  TRef<TStream> OpenStream(const UString& name);
  // Registers an image-name callback; dropping the handle unregisters it.
  TRef<TImageNameRegistration> AddImageCallback(TImageNameCallback callback);

  // Tells sources apart in the image cache.
  uint32_t Serial() const noexcept { return fSerial; }

  // The image-load hook: chooses the filter of every picture decoded from
  // this source's streams (DefaultLoadFilter when unset). Set before the
  // source is shared with other threads.
  TLoadFilter ImageLoadHook;
  const std::shared_ptr<TImageNameCallbacks>& Callbacks() const noexcept { return fCallbacks; }

private:
  std::mutex fLock;
  uint32_t fSerial;
  std::shared_ptr<TImageNameCallbacks> fCallbacks;
};

// Real files: a '|' suffix is cut off, the rest expanded and opened
// read-only when it names a file.
class TRealFileSource : public TFileSource {
public:
  TRef<TStream> OpenFile(const UString& name) override;
};

// --- Accessors ---

// May replace a stream the source opened.
using TStreamHook = TMethod<void(const UString& name, TRef<TStream>& stream)>;
// Opens what the source could not.
using TFallbackOpen = TMethod<TRef<TStream>(const UString& name)>;

class TZylFileAccessor : public TFileAccessor {
public:
  // Holds a reference on the source.
  explicit TZylFileAccessor(TFileSource* source);
  void Cleanup() override;

  // The shared picture of the name: from the source's callbacks, else
  // decoded from its stream, else the placeholder (MakeMediaErrorPicture at
  // the main display's scale); nil only when not even the placeholder can
  // be made.
  TRef<TImage> GetImage(const UString& name) override;
  // The source's stream (which the hook may replace), else the fallback's.
  TRef<TStream> OpenStream(const UString& name) override;
  UString BaseFolder() const override;
  void SetBaseFolder(const UString& folder);
  // A new accessor over the same source with the same base folder; the
  // hooks are not copied.
  virtual TRef<TZylFileAccessor> Clone();

  TFileSource* Source() const noexcept { return fSource.Get(); }

  // Set before the accessor is shared with other threads.
  TStreamHook StreamHook;
  TFallbackOpen FallbackOpen;

private:
  TRef<TFileSource> fSource;
  mutable std::mutex fFolderLock;
  UString fBaseFolder;
};

// The process's accessor over real files, made at start-up.
TZylFileAccessor* DefaultAccessor();
// A new accessor over a new real-file source (its only holder), with the
// default accessor's base folder and its source's image-load hook.
TRef<TZylFileAccessor> NewDefaultAccessor();

// --- Shared pictures ---

// The decoded store of one name for one file source.
class TImageHandle : public TRefObject {
public:
  TImageHandle(TKeyItem* keyItem, uint32_t sourceSerial);
  // Runs under the image cache lock.
  void Cleanup() override;

  TBitmapStore* Store() const noexcept { return fStore.Get(); }
  uint32_t SourceSerial() const noexcept { return fSourceSerial; }

private:
  friend class TZylFileAccessor;
  std::mutex fLock;
  TKeyItem* fKeyItem;
  TRef<TBitmapStore> fStore;
  bool fLoaded = false;
  uint32_t fSourceSerial;
};

namespace kxZylFileAccessor2 {

// A picture of the image cache: a TImage over its handle's store that holds
// the handle.
class TZylImage : public TImage {
public:
  // Takes a reference on the handle (under the cache lock).
  explicit TZylImage(TImageHandle* handle);
  void Cleanup() override;
  TRef<TImage> Clone() override;

  TImageHandle* Handle() const noexcept { return fHandle; }

private:
  TImageHandle* fHandle;
};

}  // namespace kxZylFileAccessor2

// Handles alive now (tests and the shut-down read it).
int32_t LiveImageHandles();

// The lock, the four default macros, the image cache, the default accessor;
// binds ExpandPathMacros to the table.
void InitializeZylFileAccessor2();
// The cache goes only when no handle is alive any more.
void FinalizeZylFileAccessor2();

}  // namespace tamrel
