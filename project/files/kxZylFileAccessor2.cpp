/*
 * Resolves folder macros in paths through a process-wide table, opens resource streams through
 * file sources, and shares decoded pictures through a cache keyed by upper-cased name. GetImage
 * finds or creates the handle for the name and the accessor's source serial under the cache lock,
 * then loads it once under the handle's own lock: from image-name callbacks, else from the
 * source's stream, else as a placeholder. TZylImage objects hold handle references, and every drop
 * of a handle reference made by this unit goes through DropHandle. Initialize builds the default
 * macros, the cache, the expansion hook and the default accessor; Finalize undoes them in reverse
 * order.
 */
#include "project/files/kxZylFileAccessor2.h"

#include "core/base/RangeClip.h"
#include "core/containers/kxHashLists.h"
#include "core/files/kpFileUtils.h"
#include "core/files/kxFileUtils.h"
#include "core/screen/kxScreen.h"
#include "core/streams/kpFileStream.h"
#include "core/streams/kxStreamUtils.h"
#include "core/text/kxCaseFolding.h"
#include "core/text/macStringUtils.h"
#include "formats/services/ProjectServices.h"
#include "imaging/images/kxImage.h"
#include "imaging/loaders/kpLoadCallBack.h"
#include "project/files/kxVirtFileResSys.h"

namespace tamrel {


namespace {

constexpr int32_t kImageCacheBuckets = 9997;
// Passed to SetReader in TFileSource::OpenStream, so the preload callback runs after each block of
// at most this many bytes.
constexpr int32_t kSourceReadBlock = 32768;

// --- Process state ---

// Guards the table and every expansion; re-entrant so that nothing reached
// from an expansion can deadlock on it.
std::recursive_mutex& MacroLock() {
  // A function-local static is constructed on first use, and that construction is thread-safe, so
  // callers need no set-up order.
  static std::recursive_mutex lock;
  return lock;
}

TPathModifiersList& ProcessTable() {
  // Every access in this unit goes through MacroLock: expansion, SetMacroTable, GetMacroTable and
  // FindDefaultMacro.
  static TPathModifiersList table;
  return table;
}

// The image cache: keys are names upper-cased in the system locale; each
// key item lists its handles (not holding them), one per file source.
struct TImageCache {
  std::mutex Lock;
  // Created lazily by CacheNames, reset by Finalize only when LiveHandles is zero.
  TRef<THashList> Names;
  // Incremented when GetImage creates a handle, decremented in TImageHandle::Cleanup.
  int32_t LiveHandles = 0;
  // Pre-incremented by each TFileSource constructor, so the first source gets serial 1.
  uint32_t NextSerial = 0;
};

TImageCache& ImageCache() {
  static TImageCache cache;
  return cache;
}

THashList* CacheNames(TImageCache& cache) {
  // Callers must hold cache.Lock; after Finalize has reset the list, the next call builds a fresh
  // one.
  if (!cache.Names) cache.Names = MakeRef<THashList>(kImageCacheBuckets);
  return cache.Names.Get();
}

TRef<TZylFileAccessor>& DefaultAccessorSlot() {
  static TRef<TZylFileAccessor> accessor;
  return accessor;
}

// The hook that was installed before Initialize bound ExpandPathMacros here; Finalize puts it
// back.
TExpandPathMacrosHook gPreviousExpandHook;

UString ExpandWithProcessTable(const UString& path) {
  std::lock_guard lock(MacroLock());
  return ExpandMacroTable(ProcessTable(), path);
}

// Every drop of a handle reference by this unit runs under the cache lock,
// so that a lookup never meets a handle whose last reference is going.
void DropHandle(TImageHandle* handle) {
  std::lock_guard lock(ImageCache().Lock);
  // If this is the last reference, TImageHandle::Cleanup runs here while the lock is held, as
  // Cleanup requires.
  TRefObject::DropReference(handle);
}

// Decoders report progress through the process's preload callback and are
// never asked to stop by a picture's store.
bool ForwardLoadProgress(float /*fraction*/) {
  PreloadCallBack(nullptr);
  return true;
}

// A read that fails gives 0 bytes: a vanished or damaged file then ends the
// decoder's input instead of raising through it.
class TFileStreamEx : public TFileStream {
public:
  using TFileStream::TFileStream;
  int32_t ReadData(std::span<uint8_t> buffer, int32_t offset, int32_t count) override {
    try {
      return TFileStream::ReadData(buffer, offset, count);
    } catch (const EFileError&) {
      return 0;
    }
  }
};

// Reader callback of the stream window made in TFileSource::OpenStream.
void NotifyPreload(TStream* /*sender*/) { PreloadCallBack(nullptr); }

// A store macro rewrites the whole path from the text after it.
const char16_t* StoreMacroFolder(std::u16string_view foldedMacro) {
  // The argument is already case-folded; any other macro gives nullptr, and "%store%" maps to an
  // empty prefix, so the text after it is used as it stands.
  if (foldedMacro == u"%store%") return u"";
  if (foldedMacro == u"%styles%") return u"Slide Styles/";
  if (foldedMacro == u"%effects%") return u"Transitions/";
  return nullptr;
}

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

}  // namespace

// --- The macro table ---

void SplitAtPipe(const UString& text, UString& before, UString& suffix) {
  // Example: "a.png|2" gives "a.png" and "|2"; "a.png" gives "a.png" and an empty suffix, because
  // substr(0, npos) takes the whole text.
  const std::size_t pipe = text.find(u'|');
  before = text.substr(0, pipe);
  suffix = pipe == UString::npos ? UString() : text.substr(pipe);
}

UString ExpandMacroTable(const TPathModifiersList& table, const UString& path) {
  UString result = path;
  std::size_t scan = 0;
  for (;;) {
    // Each pass takes the next "%...%" pair at or after scan; a '%' without a partner ends
    // expansion, and the path is returned as it is.
    const std::size_t open = result.find(u'%', scan);
    if (open == UString::npos) return result;
    const std::size_t close = result.find(u'%', open + 1);
    if (close == UString::npos) return result;
    // The macro keeps both '%' and is folded, so that it compares equal to names that InsertMacro
    // folded.
    const UString macro = FoldCase(std::u16string_view(result).substr(open, close - open + 1), 1, kWholeRange);

    // Anything before the macro is dropped. For example, "x/%Styles%/Theme/a.png|1" resolves
    // "Slide Styles/Theme/a.png" and then appends "|1".
    if (const char16_t* storeFolder = StoreMacroFolder(macro)) {
      // Only a separator after the macro is dropped: "%styles%Theme/a.png"
      // keeps its "T".
      std::size_t restStart = close + 1;
      if (restStart < result.size() && IsSeparator(result[restStart])) ++restStart;
      UString before, suffix;
      SplitAtPipe(storeFolder + result.substr(restStart), before, suffix);
      return ResolveVirtualPath(before) + suffix;
    }

    const UString head = result.substr(0, open);
    const UString tail = result.substr(close + 1);
    const UString* chosen = nullptr;
    // The existence test cuts the '|' suffix off the candidate; entries are tried in table order,
    // and the first one whose file exists stops the search.
    for (const TPathModifierItem& entry : table.Items) {
      if (entry.Name != macro) continue;
      UString candidate = head + entry.Folder + tail;
      UString file, suffix;
      SplitAtPipe(candidate, file, suffix);
      if (PathIsFile(file)) {
        chosen = &entry.Folder;
        break;
      }
      if (entry.IsDefault) chosen = &entry.Folder;  // the last default wins
    }
    if (chosen) {
      result = head + *chosen + tail;
      // Resumes after the inserted folder, so macros inside a substituted folder are not expanded
      // again: "%a%/x" with folder "/f" gives "/f/x" and scan 2.
      scan = open + chosen->size();
    } else {
      // An unmatched macro stays in place, and its closing '%' is not reused: in "%a%b%c%", when
      // "%a%" has no entry, the next macro tried is "%c%", not "%b%".
      scan = close + 1;
    }
  }
}

void ClearMacroTable(TPathModifiersList& table) {
  table.Items.clear();
  // Releases the capacity; InsertMacro reserves 8 again on the next first insert.
  table.Items.shrink_to_fit();
}

bool InsertMacro(TPathModifiersList& table, int32_t index, const UString& name, const UString& folder,
                 bool isDefault) {
  // An index equal to Count appends.
  if (index < 0 || index > table.Count()) return false;
  UString normal = folder;
  if (!normal.empty() && normal.back() == u'/') normal.pop_back();
  ExpandFolderMacros(normal, false);
  BackslashesToSlashes(normal);
  if (!IsAbsolutePath(normal)) normal = ExpandAppRelativePath(normal, u'/');
  if (table.Items.capacity() == 0) table.Items.reserve(8);
  // Only the name is folded here; lookups in ExpandMacroTable compare against this folded form.
  table.Items.insert(table.Items.begin() + index, TPathModifierItem{FoldCase(name, 1, kWholeRange), normal, isDefault});
  return true;
}

int32_t AddMacro(TPathModifiersList& table, const UString& name, const UString& folder, bool isDefault) {
  const int32_t index = table.Count();
  // The index equals Count, so it is always in range; the result is the old Count.
  return InsertMacro(table, index, name, folder, isDefault) ? index : -1;
}

void SetMacroTable(const TPathModifiersList& table) {
  std::lock_guard lock(MacroLock());
  // Copies the entries as they are, with no renormalisation.
  ProcessTable() = table;
}

void GetMacroTable(TPathModifiersList& table) {
  ClearMacroTable(table);
  std::lock_guard lock(MacroLock());
  // Re-adding through AddMacro normalises each folder again on the way out.
  for (const TPathModifierItem& entry : ProcessTable().Items) AddMacro(table, entry.Name, entry.Folder, entry.IsDefault);
}

int32_t FindDefaultMacro(const UString& name) {
  std::lock_guard lock(MacroLock());
  const auto& items = ProcessTable().Items;
  // Names are compared exactly, so callers must pass the folded form. After Initialize, "%styles%"
  // gives 1, while "%Styles%" gives -1.
  for (int32_t i = static_cast<int32_t>(items.size()) - 1; i >= 0; --i)
    if (items[static_cast<std::size_t>(i)].IsDefault && items[static_cast<std::size_t>(i)].Name == name) return i;
  return -1;
}

// --- File sources ---

TFileSource::TFileSource() : fCallbacks(std::make_shared<TImageNameCallbacks>()) {
  TImageCache& cache = ImageCache();
  std::lock_guard lock(cache.Lock);
  fSerial = ++cache.NextSerial;
}

TRef<TStream> TFileSource::OpenStream(const UString& name) {
  TRef<TStream> file;
  {
    std::lock_guard lock(fLock);
    // Only OpenFile runs under the source's lock; the window is built outside it.
    file = OpenFile(name);
  }
  if (!file) return nullptr;
  try {
    const int64_t size = file->GetSize();
    // The window takes a reference of its own: ours goes with this scope.
    auto window = MakeRef<TPartialStream>(file.Get(), 0, size, true);
    window->SetReader(TBlockCallback::Of<&NotifyPreload>(), kSourceReadBlock);
    return window;
  } catch (const std::exception&) {
    return nullptr;  // the file shrank under us
  }
}

TRef<TImageNameRegistration> TFileSource::AddImageCallback(TImageNameCallback callback) {
  return fCallbacks->Register(callback);
}

TRef<TStream> TRealFileSource::OpenFile(const UString& name) {
  UString path, suffix;
  SplitAtPipe(name, path, suffix);
  // Recurses on the part before the '|', which has no pipe, so the second call goes on to open the
  // file.
  if (!suffix.empty()) return OpenFile(path);
  try {
    // Goes through the expansion hook, so it takes MacroLock while the source's lock is held.
    const UString file = ExpandPathMacros(name);
    // An empty expansion, or a path that is not a file (a folder, for instance), gives nil.
    if (file.empty() || !PathIsFile(file)) return nullptr;
    // Opened read-only, sharing nothing away from other openers, and without creating a missing
    // file.
    return MakeRef<TFileStreamEx>(file, am_Read, dm_DenyNone, om_OpenExisting);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// --- TZylFileAccessor ---

TZylFileAccessor::TZylFileAccessor(TFileSource* source)
    : TFileAccessor(source->Callbacks()), fSource(TRef<TFileSource>::Share(source)) {}

void TZylFileAccessor::Cleanup() {
  // The source is released before the base class cleans up.
  fSource.Reset();
  TFileAccessor::Cleanup();
}

UString TZylFileAccessor::BaseFolder() const {
  // Accessors are used from several loader threads, so the folder is read and written under its
  // own lock.
  std::lock_guard lock(fFolderLock);
  return fBaseFolder;
}

void TZylFileAccessor::SetBaseFolder(const UString& folder) {
  std::lock_guard lock(fFolderLock);
  fBaseFolder = folder;
}

TRef<TZylFileAccessor> TZylFileAccessor::Clone() {
  auto clone = MakeRef<TZylFileAccessor>(fSource.Get());
  clone->SetBaseFolder(BaseFolder());
  return clone;
}

TRef<TStream> TZylFileAccessor::OpenStream(const UString& name) {
  TRef<TStream> stream = fSource->OpenStream(name);
  // The hook sees only streams the source opened; if it clears the stream, the fallback below
  // still runs, because the test comes after the hook.
  if (stream && StreamHook) StreamHook(name, stream);
  if (!stream && FallbackOpen) stream = FallbackOpen(name);
  return stream;
}

TRef<TImage> TZylFileAccessor::GetImage(const UString& name) {
  TImageCache& cache = ImageCache();
  // Upper-casing the key makes names that differ only in case share one handle per source.
  const UString key = LocaleUpperCase(name);
  TImageHandle* handle = nullptr;
  {
    std::lock_guard lock(cache.Lock);
    // An unknown name gets an empty key item, which stays in the list after its handles go.
    TKeyItem* item = CacheNames(cache)->FindOrAdd(key);
    for (int32_t i = 0; i < item->Count() && !handle; ++i) {
      auto* candidate = static_cast<TImageHandle*>(item->ItemAt(i));
      if (candidate->SourceSerial() == fSource->Serial()) {
        handle = candidate;
        // The reference is taken under the cache lock, so a concurrent last drop cannot clean the
        // handle up between the lookup and this line.
        TRefObject::AddReference(handle);
      }
    }
    if (!handle) {
      handle = new TImageHandle(item, fSource->Serial());
      // The key item lists the handle but does not hold it; Cleanup removes it again.
      item->Append(handle);
      ++cache.LiveHandles;
    }
  }

  TRef<TImage> result;
  try {
    {
      std::lock_guard lock(handle->fLock);
      // The first caller decodes; later callers block on fLock and then find fLoaded set.
      if (!handle->fLoaded) {
        TRef<TBitmapStore> store;
        // Callbacks come first, so a virtual picture name they understand never reaches the
        // source.
        if (TRef<TImage> made = ImageFromCallbacks(name)) store = TRef<TBitmapStore>::Share(made->Store());
        bool opened = false;
        if (!store) {
          if (TRef<TStream> stream = fSource->OpenStream(name)) {
            opened = true;
            const TLoadFilter& filter = fSource->ImageLoadHook ? fSource->ImageLoadHook : DefaultLoadFilter;
            // Detach hands the stream reference to the loader.
            store = LoadBitmapStore(stream.Detach(), name, true, filter);
          }
        }
        // Opened tells the placeholder whether the resource was found but could not be decoded, or
        // not found at all.
        if (!store)
          if (TRef<TImage> placeholder = MakeMediaErrorPicture(name, opened, false, ScreenInstance()->BackingScale()))
            store = TRef<TBitmapStore>::Share(placeholder->Store());
        // Set on every store, including placeholders and stores taken from callback images.
        if (store) store->OnProgress = TOnBitmapProgress::Of<&ForwardLoadProgress>();
        handle->fStore = std::move(store);
        handle->fLoaded = true;  // never retried, also after a failure
      }
    }
    // The image takes its own handle reference, so the handle outlives this call while the image
    // lives; a null store gives a nil result.
    if (handle->Store()) result = MakeRef<kxZylFileAccessor2::TZylImage>(handle);
  } catch (...) {
    // An exception before fLoaded is set leaves the handle unloaded, so a later GetImage tries
    // again.
    DropHandle(handle);
    throw;
  }
  // Drops the reference that the lookup or the creation left with this call.
  DropHandle(handle);
  return result;
}

// Nil before Initialize and after Finalize.
TZylFileAccessor* DefaultAccessor() { return DefaultAccessorSlot().Get(); }

TRef<TZylFileAccessor> NewDefaultAccessor() {
  // A new source gets a new serial, so its pictures are cached apart from the default accessor's.
  TRef<TFileSource> source = MakeRef<TRealFileSource>();
  auto accessor = MakeRef<TZylFileAccessor>(source.Get());
  // Without a default accessor, the base folder stays empty and the hook stays unset.
  if (TZylFileAccessor* shared = DefaultAccessor()) {
    accessor->SetBaseFolder(shared->BaseFolder());
    source->ImageLoadHook = shared->Source()->ImageLoadHook;
  }
  return accessor;
}

// --- Handles and images ---

TImageHandle::TImageHandle(TKeyItem* keyItem, uint32_t sourceSerial)
    : fKeyItem(keyItem), fSourceSerial(sourceSerial) {}

void TImageHandle::Cleanup() {
  // The key item itself stays in the name list even when it becomes empty.
  fKeyItem->RemovePointer(this);
  --ImageCache().LiveHandles;
  fStore.Reset();
  TRefObject::Cleanup();
}

namespace kxZylFileAccessor2 {

kxZylFileAccessor2::TZylImage::TZylImage(TImageHandle* handle) : TImage(handle->Store()), fHandle(handle) {
  std::lock_guard lock(ImageCache().Lock);
  // Taken under the cache lock, following the same rule as GetImage's lookup.
  TRefObject::AddReference(fHandle);
}

void kxZylFileAccessor2::TZylImage::Cleanup() {
  DropHandle(fHandle);
  fHandle = nullptr;
  TImage::Cleanup();
}

// The clone shares the handle and adds one more reference to it.
TRef<TImage> kxZylFileAccessor2::TZylImage::Clone() { return MakeRef<kxZylFileAccessor2::TZylImage>(fHandle); }

}  // namespace kxZylFileAccessor2

int32_t LiveImageHandles() {
  std::lock_guard lock(ImageCache().Lock);
  return ImageCache().LiveHandles;
}

// --- Start-up ---

void InitializeZylFileAccessor2() {
  TPathModifiersList table;
  AddMacro(table, u"%styles%", u"All\\Themes", false);
  AddMacro(table, u"%styles%", u"%LOCALAPPDATA%\\Tamrel\\Styles", true);
  AddMacro(table, u"%effects%", u"All\\Effects", false);
  AddMacro(table, u"%effects%", u"%LOCALAPPDATA%\\Tamrel\\Effects", true);
  SetMacroTable(table);
  {
    TImageCache& cache = ImageCache();
    std::lock_guard lock(cache.Lock);
    // Builds the name list up front rather than on the first GetImage.
    CacheNames(cache);
  }
  // InstallHook returns the hook it replaces, which is saved so Finalize can restore it.
  gPreviousExpandHook = InstallHook(ExpandPathMacrosHook, TExpandPathMacrosHook::Of<&ExpandWithProcessTable>());
  TRef<TFileSource> source = MakeRef<TRealFileSource>();
  DefaultAccessorSlot() = MakeRef<TZylFileAccessor>(source.Get());
}

void FinalizeZylFileAccessor2() {
  // Dropping the default accessor releases its reference on its source.
  DefaultAccessorSlot().Reset();
  InstallHook(ExpandPathMacrosHook, gPreviousExpandHook);
  {
    TImageCache& cache = ImageCache();
    std::lock_guard lock(cache.Lock);
    // Pictures still held somewhere keep the cache their handles sit in.
    if (cache.LiveHandles == 0) cache.Names.Reset();
  }
  TPathModifiersList empty;
  // The table is emptied last, after the hook is unbound.
  SetMacroTable(empty);
}

}  // namespace tamrel
