/*
 * Keeps one process-wide icon service and forwards the free functions to it. The service is made
 * on first use as a TDefIconUtils unless finalisation has begun. Each free function takes its own
 * reference under gServiceLock, so a concurrent SetIconUtils cannot release the service in the
 * middle of a call. TDefIconUtils opens the icon container once, then for each load copies the
 * icon group and its chosen icon resource into a memory source under the lock, and decodes that
 * copy outside it. LoadIconByName sizes requests from the display DPI and, when exact, stretches
 * an "A8R8G8B8" copy to the asked size; the "folder" icon comes back darkened with red and blue
 * exchanged.
 */
#include "imaging/icons/kxIconUtils.h"

#include <mutex>
#include <utility>

#include "core/files/kpFileUtils.h"
#include "core/files/kxFileUtils.h"
#include "core/screen/kxScreen.h"
#include "core/streams/kpFileStream.h"
#include "formats/packages/kxMemResSource.h"
#include "formats/packages/kxResUtils.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/ops/SysBilinearUtils.h"

namespace tamrel {

namespace {

// Guards the service variable, the container path and the container
// reader, whose one stream position every load moves.
std::recursive_mutex gServiceLock;
// Holds one reference of its own, which SetIconUtils or FinalizeKxIconUtils drops.
TIconUtils* gService = nullptr;
// Set by FinalizeKxIconUtils so IconUtils builds no new service; InitializeKxIconUtils clears it
// again.
bool gFinalizing = false;
UString gContainerPath = u"..\\Common\\Resources\\icons.kxres";

// Where the developer tree keeps the container, relative paths taken
// against it with '\' separators.
constexpr const char16_t* kDeveloperFolder = u"%DOVURU%\\ZylX\\Main\\";

// The root's reference passes to the result only when the root really is a TImage; any other root
// yields nil.
TRef<TImage> AsImage(TRef<TImageRoot> root) {
  if (!dynamic_cast<TImage*>(root.Get())) return nullptr;
  return TRef<TImage>::Adopt(static_cast<TImage*>(root.Detach()));
}

// A new "A8R8G8B8" copy of the image's full-size picture; nil when it has none.
TRef<TDirectBitmap> CopyAsA8R8G8B8(TImage* image) {
  // Level 0 of the image's store, in whatever format the store has it.
  TBitmap* source = image ? image->GetBitmap() : nullptr;
  if (!source) return nullptr;
  TRef<TDirectBitmap> copy = MakeRef<TDirectBitmap>(source->Width(), source->Height(), FormatA8R8G8B8);
  copy->CopyFromBitmap(source);
  return copy;
}

// Any exception from resolving or opening the file counts as a failed open, so the caller can go
// on to its second location.
bool OpenContainerAt(TKxResSource* reader, const UString& path) {
  try {
    TRef<TStream> stream = OpenFileForReading(ResolveConfigPath(path));
    return reader->Open(std::move(stream));
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// --- TIconUtils ---

void TIconUtils::GetStandardIconName(int32_t, UString& name) { name.clear(); }

void TIconUtils::GetIconNameForPath(const UString&, UString& name) { GetDefaultIconName(name); }

bool TIconUtils::GetIconNameForItem(const UString& path, UString& name) {
  UString displayName;
  return GetIconAndDisplayName(path, name, displayName);
}

bool TIconUtils::GetIconAndDisplayName(const UString&, UString& name, UString& displayName) {
  name.clear();
  displayName.clear();
  return false;
}

void TIconUtils::GetDefaultIconName(UString& name) { name.clear(); }

TRef<TImage> TIconUtils::LoadIcon(const UString&, int32_t, int32_t) { return nullptr; }

// --- TDefIconUtils ---

TDefIconUtils::TDefIconUtils() = default;
TDefIconUtils::~TDefIconUtils() = default;

void TDefIconUtils::GetStandardIconName(int32_t kind, UString& name) {
  switch (kind) {
    case si_Error: name = u"dlg_error"; break;
    case si_Warning: name = u"dlg_warning"; break;
    case si_Question: name = u"dlg_question"; break;
    case si_Information: name = u"dlg_information"; break;
    case si_File: name = u"file"; break;
    case si_Folder: name = u"folder"; break;
    default: name.clear(); break;
  }
}

void TDefIconUtils::GetIconNameForPath(const UString& path, UString& name) {
  name = PathIsFolder(path) ? u"folder" : u"file";
}

bool TDefIconUtils::GetIconNameForItem(const UString& path, UString& name) {
  UString displayName;
  return GetIconAndDisplayName(path, name, displayName);
}

bool TDefIconUtils::GetIconAndDisplayName(const UString& path, UString& name, UString& displayName) {
  // An empty path counts as a folder here, while GetIconNameForPath asks PathIsFolder alone.
  name = path.empty() || PathIsFolder(path) ? u"folder" : u"file";
  displayName.clear();
  return true;
}

void TDefIconUtils::GetDefaultIconName(UString& name) { name = u"file"; }

bool TDefIconUtils::EnsureContainer() {
  if (!fOpenTried) {
    // Set before the first attempt, so a container that fails to open is never tried again, and
    // later loads return nil at once.
    fOpenTried = true;
    fReader = MakeRef<TKxResSource>();
    const UString path = gContainerPath;
    // The configured path is tried first; only if that fails is the same path expanded below
    // kDeveloperFolder with '\' separators.
    if (!OpenContainerAt(fReader.Get(), path))
      OpenContainerAt(fReader.Get(), ExpandRelativePath(kDeveloperFolder, path, u'\\'));
  }
  // fReader exists after the first call, so the answer rests on whether either open succeeded.
  return fReader && fReader->IsOpen();
}

TRef<TImage> TDefIconUtils::LoadIcon(const UString& name, int32_t width, int32_t height) {
  if (name.empty()) return nullptr;
  // The group and its chosen icon are copied out under the lock; the copy
  // is decoded after it, so loads on other threads only wait for the reads.
  TRef<TMemResSource> copy = MakeRef<TMemResSource>();
  int32_t index = -1;
  {
    std::lock_guard lock(gServiceLock);
    if (!EnsureContainer()) return nullptr;
    // This group reads through the shared reader, whose stream position every read moves; that is
    // why these reads stay under the lock.
    TRef<TResIconGroup> group = MakeRef<TResIconGroup>(TRef<TResSource>::Share(fReader.Get()));
    if (!group->Load(name)) return nullptr;
    // SelectIndex picks the entry that suits the asked size; a negative index means the group
    // offers none.
    index = group->SelectIndex(width, height);
    if (index < 0) return nullptr;
    // The icon resource is keyed by the decimal text of the chosen entry's ID.
    const UString iconName = IntegerToText(group->Entry(index).ID);
    // Only the raw bytes of the group and of the one chosen icon are copied, which is enough for
    // the second group to resolve that entry without the container.
    copy->Add(TResType::IconGroup(), name, fReader->ReadResource(TResType::IconGroup(), name));
    copy->Add(TResType::Icon(), iconName, fReader->ReadResource(TResType::Icon(), iconName));
  }
  // Built over the memory copy, this group holds the same group data, so the index chosen above
  // still names the same entry.
  TRef<TResIconGroup> group = MakeRef<TResIconGroup>(TRef<TResSource>(copy));
  if (!group->Load(name)) return nullptr;
  TRef<TImage> image = AsImage(group->MakeImage(index));
  if (image && name == u"folder") DimIconImage(image);
  return image;
}

void TDefIconUtils::Cleanup() {
  {
    std::lock_guard lock(gServiceLock);
    // The reader is dropped under the lock because a load on another thread may be using it.
    fReader.Reset();
  }
  TIconUtils::Cleanup();
}

// --- The service ---

TIconUtils* IconUtils() {
  std::lock_guard lock(gServiceLock);
  // gFinalizing keeps a call that comes after FinalizeKxIconUtils from creating a service that
  // nothing would release.
  if (!gService && !gFinalizing) gService = new TDefIconUtils();
  return gService;
}

TRef<TIconUtils> IconUtilsRef() {
  std::lock_guard lock(gServiceLock);
  // The reference is taken while the lock is still held, so the service cannot be released between
  // the lookup and the share.
  return TRef<TIconUtils>::Share(IconUtils());
}

void SetIconUtils(TRef<TIconUtils> service) {
  TIconUtils* previous;
  {
    std::lock_guard lock(gServiceLock);
    previous = gService;
    // The global takes over the caller's reference; the previous service's reference is dropped
    // only after the lock is released.
    gService = service.Detach();
  }
  if (previous) TRefObject::DropReference(previous);
}

UString IconContainerPath() {
  std::lock_guard lock(gServiceLock);
  return gContainerPath;
}

void SetIconContainerPath(const UString& path) {
  std::lock_guard lock(gServiceLock);
  gContainerPath = path;
}

UString StandardIconName(int32_t kind) {
  UString name;
  if (TRef<TIconUtils> service = IconUtilsRef()) service->GetStandardIconName(kind, name);
  return name;
}

UString IconNameForPath(const UString& path) {
  UString name;
  // This goes through GetIconNameForItem, while IconNameForFileSystemPath below goes through
  // GetIconNameForPath.
  if (TRef<TIconUtils> service = IconUtilsRef()) service->GetIconNameForItem(path, name);
  return name;
}

UString IconNameForFileSystemPath(const UString& path) {
  UString name;
  if (TRef<TIconUtils> service = IconUtilsRef()) service->GetIconNameForPath(path, name);
  return name;
}

bool IconAndDisplayName(const UString& path, UString& name, UString& displayName) {
  // The outputs are cleared first, so a missing service still leaves both empty.
  name.clear();
  displayName.clear();
  TRef<TIconUtils> service = IconUtilsRef();
  return service && service->GetIconAndDisplayName(path, name, displayName);
}

UString DefaultIconName() {
  UString name;
  if (TRef<TIconUtils> service = IconUtilsRef()) service->GetDefaultIconName(name);
  return name;
}

// --- Loading ---

TRef<TImage> LoadIconByName(const UString& name, bool exact, int32_t width, int32_t height) {
  if (name.empty()) return nullptr;
  // For example, a 144-DPI display gives 32 * 144 / 96 = 48 pixels; the integer division
  // truncates.
  if (width <= 0) width = kDefaultIconSize * DisplayDpi().X / 96;
  if (height <= 0) height = width;
  TRef<TIconUtils> service = IconUtilsRef();
  TRef<TImage> image = service ? service->LoadIcon(name, width, height) : nullptr;
  // Without exact, the icon comes back at whatever size the group's chosen entry has.
  if (!image || !exact) return image;
  if (image->Params().Size.X == width && image->Params().Size.Y == height) return image;
  // The copy is taken before the image is released, and it holds pixels of its own.
  TRef<TDirectBitmap> copy = CopyAsA8R8G8B8(image.Get());
  image.Reset();
  if (!copy || width <= 0 || height <= 0) return nullptr;
  // The target has the copy's pixel format and exactly the asked size; a failed stretch yields
  // nil.
  TRef<TBitmap> stretched = MakeRef<TDirectBitmap>(width, height, copy->PixelFormat());
  if (!StretchBitmap(stretched.Get(), copy.Get())) return nullptr;
  // ImageFromBitmap takes over the detached reference.
  return ImageFromBitmap(stretched.Detach(), true, UString());
}

TRef<TImage> LoadIconForPath(const UString& path, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return nullptr;
  TRef<TImage> image = LoadIconByName(IconNameForFileSystemPath(path), true, width, height);
  // When the path's named icon is missing from the container, the default icon is used instead,
  // also stretched to the exact size.
  if (!image) image = LoadIconByName(DefaultIconName(), true, width, height);
  return image;
}

TRef<TImage> LoadIconForItem(const UString& path, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return nullptr;
  return LoadIconByName(IconNameForPath(path), true, width, height);
}

TIconRecord LoadIconRecord(const UString& name, int32_t width, int32_t height) {
  TIconRecord record;
  record.Image = LoadIconByName(name, false, width, height);
  if (!record.Image) return record;
  // For example, a width of 0 with a 48-pixel image records 48, while a width of 24 is kept as
  // given.
  record.Width = width > 0 ? width : record.Image->Params().Size.X;
  record.Height = height > 0 ? height : record.Image->Params().Size.Y;
  return record;
}

float IconRecordScale(const TIconRecord& record) {
  if (record.Width <= 0 || !record.Image || record.Image->Params().Size.X <= 0) return 1.0f;
  // For example, a record width of 24 over an image width of 48 gives 0.5.
  return static_cast<float>(record.Width) / static_cast<float>(record.Image->Params().Size.X);
}

bool GetItemDisplayName(const UString& path, UString& name) {
  UString iconName;
  // given needs both a true answer and a non-empty name; a true answer with an empty name still
  // falls back to the path's last component.
  const bool given = IconAndDisplayName(path, iconName, name) && !name.empty();
  if (name.empty()) name = ExtractNamePart(path);
  return given;
}

void DimIconImage(TRef<TImage>& image) {
  if (!image) return;
  TRef<TDirectBitmap> copy = CopyAsA8R8G8B8(image.Get());
  image.Reset();
  if (!copy) return;
  for (int32_t y = 0; y < copy->Height(); ++y) {
    TFColorA* row = copy->Row32(y);
    for (int32_t x = 0; x < copy->Width(); ++x) {
      TFColorA& p = row[x];
      // Red and blue trade places in every pixel, transparent ones included.
      std::swap(p.B, p.R);
      if (p.A != 0) {
        // Each channel is scaled by 200/256 and truncated: 255 becomes 51000 >> 8 = 199, and 128
        // becomes 100.
        p.B = static_cast<uint8_t>(p.B * 200 >> 8);
        p.G = static_cast<uint8_t>(p.G * 200 >> 8);
        p.R = static_cast<uint8_t>(p.R * 200 >> 8);
      }
    }
  }
  // The new image takes over the copy's reference.
  image = ImageFromBitmap(copy.Detach(), true, UString());
}

void InitializeKxIconUtils() {
  std::lock_guard lock(gServiceLock);
  gFinalizing = false;
}

void FinalizeKxIconUtils() {
  TIconUtils* service;
  {
    std::lock_guard lock(gServiceLock);
    gFinalizing = true;
    // The global is emptied under the lock and its reference is dropped afterwards, so a
    // concurrent IconUtils sees nil rather than an object being torn down.
    service = std::exchange(gService, nullptr);
  }
  if (service) TRefObject::DropReference(service);
}

}  // namespace tamrel
