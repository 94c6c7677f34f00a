/*
 * Builds thumbnails on a background worker thread for icons, folders, pictures, videos and sounds.
 * TImageTaskPoolEx keeps the caller's tasks by key. FeedWorker passes them in batches of
 * comma-separated task texts to TThreadImageLoader::AddRequests. The worker thread takes one
 * request at a time, has ProcessRequest choose an icon, a folder collage or a decoded picture, and
 * queues the result. Only one notification is posted until TakeResults collects the results, which
 * HandleResults does before it caches icon images, calls back and feeds the worker again. The
 * folder art is decoded on first use, and only between InitializeKxThreadImageLoader3 and
 * FinalizeKxThreadImageLoader3.
 */
#include "imaging/thumbs/kxThreadImageLoader3.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <utility>

#include "core/base/BuildOnce.h"
#include "core/containers/kxLists.h"
#include "core/files/kpFileUtils.h"
#include "core/files/kpFileUtilsEx.h"
#include "core/files/kxFileExtensions.h"
#include "core/files/kxFileMasks.h"
#include "core/files/kxFileUtils.h"
#include "imaging/affine/kxAffineRenderer.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/color/kxColorProfile.h"
#include "imaging/embedded/EmbeddedPictures.h"
#include "imaging/icons/kxIconUtils.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/ops/SysBilinearUtils.h"
#include "imaging/thumbs/kxFileTypes.h"

namespace tamrel {

namespace {

// The tilts of the first and second folder picture.
constexpr double kFirstPictureAngle = -0.17453292519943295;   // -10 degrees
constexpr double kSecondPictureAngle = -0.3490658503988659;   // -20 degrees
// Scales only the horizontal part of the second picture's x axis, so it is drawn narrower than the
// first.
constexpr float kSecondPictureNarrowing = 0.75f;
// Icon tasks end a batch; file tasks fill it up to this.
constexpr int32_t kMaxBatch = 10;

// The folder pictures are decoded on first use, not at start-up: most
// processes (every test process among them) never show a folder.
TImage* gFolderPlaceholder = nullptr;
TImage* gFolderBack = nullptr;
TImage* gFolderFront = nullptr;
// False before initialisation and after finalisation; BuiltFolderPicture then answers nil without
// decoding. The acquire load pairs with the release stores of the start-up functions.
std::atomic<bool> gFolderPicturesActive{false};
// Ensure is given the decoder on each access, and Reset is given the release routine at
// finalisation.
TBuildOnce gFolderPicturesBuild;

// Declared ahead because its definition uses LoadDimmedPicture, which is defined further down.
void DecodeFolderPictures();

// The picture once built; nil between the unit's finalisation and its
// initialisation.
TImage* BuiltFolderPicture(TImage* const& picture) {
  if (!gFolderPicturesActive.load(std::memory_order_acquire)) return nullptr;
  gFolderPicturesBuild.Ensure(DecodeFolderPictures);
  // The global is taken by reference and read only now, so the pointer set by the decoder inside
  // Ensure is what is returned; a copy taken by value would still be nil on first use.
  return picture;
}

// Rounds under the current mode, half to even by default (2.5 gives 2). The value is not clamped.
int32_t Nearest(double value) { return static_cast<int32_t>(std::nearbyint(value)); }

TPoint ImageSize(TImage* image) { return image->Params().Size; }

// The level bitmap of the image's store as a system bitmap in the format;
// the store keeps it.
TSysBitmap* LevelAsSysBitmap(TImage* image, int32_t level, TPixelFormat* format) {
  TBitmapStore* store = image->Store();
  if (!store) return nullptr;
  // The cast relies on the store answering a bitmap of the class it was asked for.
  return static_cast<TSysBitmap*>(store->GetBitmap(level, format, BitmapClassOf<TSysBitmap>()));
}

void ApplyTransform(TImage* image, TBitmap* bitmap) {
  TColorProfile* profile = image->Store() ? image->Store()->ColorProfile() : nullptr;
  // When no transform is created, the bitmap keeps its colours unchanged.
  if (TRef<TColorTransform> transform = CreateColorTransform(profile, GetOutputColorProfile()))
    transform->Apply(bitmap);
}

// Measures how much of a 100 x 100 box the picture would fill, not its pixel count. For example,
// 400 x 100 fits as 100 x 25, giving 2500, while 200 x 200 fits as 100 x 100, giving 10000.
int64_t FittedArea(TImage* image) {
  const TPoint size = ImageSize(image);
  const TPoint fitted = FitSize(size.X, size.Y, 100, 100);
  return int64_t{fitted.X} * fitted.Y;
}

// Only the exact text "1" counts as set; "01" or "true" count as unset.
bool ParseFlag(const UString& text) { return text == u"1"; }

// Decimal digits with an optional leading minus, but no plus or blanks. The limit of 11 characters
// keeps the int64 sum from overflowing, and the range check then rejects text such as
// "2147483648". On failure the value is left untouched.
bool ParseInteger(const UString& text, int32_t& value) {
  if (text.empty() || text.size() > 11) return false;
  int64_t result = 0;
  std::size_t i = 0;
  const bool negative = text[0] == u'-';
  if (negative) i = 1;
  // A lone "-" has no digits and is rejected.
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
    result = result * 10 + (text[i] - u'0');
  }
  if (negative) result = -result;
  if (result < INT32_MIN || result > INT32_MAX) return false;
  value = static_cast<int32_t>(result);
  return true;
}

// Never answers an empty vector: n commas give n + 1 fields. Empty text gives one empty field, and
// "a,,b" gives "a", "" and "b".
std::vector<UString> SplitAtCommas(const UString& text) {
  std::vector<UString> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(u',', start);
    fields.push_back(text.substr(start, comma == UString::npos ? UString::npos : comma - start));
    if (comma == UString::npos) return fields;
    start = comma + 1;
  }
}

UString ReplaceAll(UString text, const UString& what, const UString& by) {
  // The search resumes after the inserted text, so a replacement that contains the searched text
  // is not replaced again.
  for (std::size_t at = text.find(what); at != UString::npos; at = text.find(what, at + by.size()))
    text.replace(at, what.size(), by);
  return text;
}

}  // namespace

// --- Thumbnail images ---

TPoint FitSize(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight) {
  // A picture without size is a point; dividing by it would give infinities.
  width = std::max(width, 1);
  // Both clamps are needed, because width 0 would make f infinite.
  height = std::max(height, 1);
  // e is the scale that fills the box's height and f the one that fills its width. The smaller
  // scale decides, so the result fits both sides. For example, 300 x 600 in a 120 x 120 box gives
  // e = 0.2 and f = 0.4, so the result is 60 x 120.
  const double e = static_cast<double>(boxHeight) / height;
  const double f = static_cast<double>(boxWidth) / width;
  // The min keeps rounding from going past the box.
  TPoint result = e > f ? TPoint{boxWidth, std::min(Nearest(height * f), boxHeight)}
                        : TPoint{std::min(Nearest(width * e), boxWidth), boxHeight};
  // A box of zero or below still yields at least 1 x 1.
  if (result.X <= 0) result.X = 1;
  if (result.Y <= 0) result.Y = 1;
  return result;
}

TRef<TImage> MakeThumbnail(TImage* image, TPoint box) {
  // A thumbnail needs a store and a pixel format; without either the answer is nil.
  if (!image || !image->Store() || !image->Params().PixelFormat) return nullptr;
  try {
    const TPoint size = ImageSize(image);
    const TPoint fit = FitSize(size.X, size.Y, box.X, box.Y);
    const int32_t level = MipLevelForSize(size, fit.X, fit.Y);
    TPixelFormat* own = image->Params().PixelFormat;
    // The output has an alpha channel only when the source has one.
    TPixelFormat* output = own->HasAlpha() ? FormatA8r8g8b8 : FormatR8G8B8;
    TBitmap* levelBitmap = image->Store()->GetBitmap(level, own, nullptr);
    if (!levelBitmap) return nullptr;
    TRef<TDirectBitmap> result;
    // When the level bitmap matches one side of the box exactly and fits the other, it is copied
    // at its own size, which can differ from fit.
    const bool fitsWidth = levelBitmap->Width() == box.X && levelBitmap->Height() <= box.Y;
    const bool fitsHeight = levelBitmap->Height() == box.Y && levelBitmap->Width() <= box.X;
    if (fitsWidth || fitsHeight) {
      // Already the size the box asks for: a copy keeps every pixel sharp.
      result = MakeRef<TDirectBitmap>(levelBitmap->Width(), levelBitmap->Height(), output);
      result->CopyFromBitmap(levelBitmap);
    } else {
      result = MakeRef<TDirectBitmap>(fit.X, fit.Y, output);
      // The level bitmap is stretched directly only when it is already a system bitmap in the
      // output format. Otherwise the store is asked for the level converted.
      TBitmap* source = levelBitmap->PixelFormat() == output && levelBitmap->BitmapClass()->InheritsFrom(
                                                                       BitmapClassOf<TSysBitmap>())
                            ? levelBitmap
                            : LevelAsSysBitmap(image, level, output);
      if (!source || !StretchBitmap(result.Get(), source)) return nullptr;
    }
    // The colour transform runs on the finished thumbnail, not on the source level.
    ApplyTransform(image, result.Get());
    return ImageFromBitmap(result.Detach(), true, image->Params().Name);
  } catch (const std::exception&) {
    return nullptr;
  }
}

TRef<TImage> MakeFramedThumbnail(TImage* image, TPoint box) {
  if (!image) return nullptr;
  // The level bitmap is used at its own size; DrawImageTransformed scales it later.
  const int32_t level = MipLevelForSize(ImageSize(image), box.X, box.Y);
  TSysBitmap* levelBitmap = LevelAsSysBitmap(image, level, FormatA8r8g8b8);
  if (!levelBitmap) return nullptr;
  const int32_t w = levelBitmap->Width();
  const int32_t h = levelBitmap->Height();
  // The transparent rim keeps the sheared edges smooth when they are drawn.
  TRef<TDirectBitmap> canvas = MakeRef<TDirectBitmap>(w + 4, h + 4, FormatA8r8g8b8);
  // The picture lands at 1,1, leaving 1 pixel of rim at left and top and 3 at right and bottom.
  // For example, 64 x 48 becomes a 68 x 52 canvas.
  canvas->CopyRect({1, 1, w + 1, h + 1}, levelBitmap, {0, 0});
  ApplyTransform(image, canvas.Get());
  return ImageFromBitmap(canvas.Detach(), true, UString());
}

bool DrawImageTransformed(TSysBitmap* target, TImage* image, const TRect& rect, TFlatVector axisX, TFlatVector axisY) {
  // Every path returns true, so the result does not tell whether anything was drawn.
  if (!target || !image) return true;
  const int32_t rectWidth = rect.Right - rect.Left;
  const int32_t rectHeight = rect.Bottom - rect.Top;
  const TPoint size = ImageSize(image);
  const TPoint fit = FitSize(size.X, size.Y, rectWidth, rectHeight);
  const int32_t level = MipLevelForSize(size, fit.X, fit.Y);
  TSysBitmap* source = LevelAsSysBitmap(image, level, FormatA8r8g8b8);
  if (!source) return true;
  const int32_t w = source->Width();
  const int32_t h = source->Height();
  // Maps source pixels to the fitted size. For example, a rect of 80 x 80 and an image of 200 x
  // 100 fit as 80 x 40. A level of 100 x 50 then gives a scale of 0.8.
  const double scale = std::min(static_cast<double>(fit.Y) / h, static_cast<double>(fit.X) / w);
  axisX = {static_cast<float>(axisX.X * scale), static_cast<float>(axisX.Y * scale)};
  axisY = {static_cast<float>(axisY.X * scale), static_cast<float>(axisY.Y * scale)};
  // Centres the fitted area in the rect; in that example the origin is (0, 20).
  const TFloatPoint origin{static_cast<float>((rectWidth - fit.X) * 0.5 + rect.Left),
                           static_cast<float>((rectHeight - fit.Y) * 0.5 + rect.Top)};
  TAffineRenderer renderer;
  // When the renderer cannot be set up, nothing is drawn.
  if (AffineRendererInit(renderer, w, h, origin, axisX, axisY))
    AffineDraw32(renderer, target, source, target->Bounds(), 255);
  return true;
}

TFlatVector AxisForAngle(double angle) {
  // The y part is negated, so -10 degrees gives roughly (0.985, 0.174).
  return {static_cast<float>(std::cos(angle)), static_cast<float>(-std::sin(angle))};
}

// Images sort before other objects, and larger fitted areas come first. Distinct images of equal
// area answer -1, never 0.
int32_t CompareByFittedArea(TRefObject* a, TRefObject* b) {
  if (a == b) return 0;
  auto* imageA = dynamic_cast<TImage*>(a);
  auto* imageB = dynamic_cast<TImage*>(b);
  if (!imageB) return -1;
  if (!imageA) return 1;
  return FittedArea(imageA) < FittedArea(imageB) ? 1 : -1;
}

int32_t LoadFolderPictures(const UString& folder, int32_t n, std::vector<TRef<TImage>>& list) {
  // With n of zero or below, the folder is not listed.
  if (n <= 0) return 0;
  TRef<TList> entries = MakeRef<TList>();
  TRef<TCompoundFileMask> mask = MakeRef<TCompoundFileMask>();
  int32_t appended = 0;
  try {
    mask->Compile(FolderPictureMask);
    ListFolder(folder, entries.Get());
    UString prefix = folder;
    // The trailing slash lets each entry name be appended straight onto the prefix.
    SetTrailingSlash(prefix, true);
    for (int32_t i = 0; i < entries->Count() && appended < n; ++i) {
      auto* info = static_cast<TFileInfo*>(entries->ItemAt(i));
      // Subfolders and names the mask rejects are skipped. A file that fails to load is skipped
      // too and does not count toward n.
      if (!info || info->Params.Folder || !mask->Matches(info->Params.Name)) continue;
      if (TRef<TImage> image = LoadThumbnailSource(prefix + info->Params.Name)) {
        list.push_back(std::move(image));
        ++appended;
      }
    }
  } catch (...) {
    // The entries are released on both paths, and the exception is passed on.
    entries->ReleaseAll();
    throw;
  }
  entries->ReleaseAll();
  return appended;
}

TPoint FolderPictureBox(TPoint canvas) {
  // Truncates toward zero: a 100 x 75 canvas gives 80 x 60.
  return {static_cast<int32_t>(0.8 * canvas.X), static_cast<int32_t>(0.8 * canvas.Y)};
}

TRef<TImage> MakeFolderThumbnail(const UString& folder, TPoint box) {
  TImage* back = FolderBackImage();
  TImage* front = FolderFrontImage();
  // Nil while the folder art is unavailable, before initialisation or after finalisation.
  if (!back || !front) return nullptr;
  std::vector<TRef<TImage>> pictures;
  try {
    // Up to three pictures are loaded, but only the first two are drawn.
    LoadFolderPictures(folder, 3, pictures);
    // Larger pictures first; equal ones keep the folder's order.
    std::stable_sort(pictures.begin(), pictures.end(), [](const TRef<TImage>& a, const TRef<TImage>& b) {
      return FittedArea(a.Get()) > FittedArea(b.Get());
    });
  } catch (const std::exception&) {
    // A folder that cannot be read gets the empty folder art; other exception types reach
    // ProcessRequest.
    pictures.clear();
  }

  // The canvas is the back art fitted into the box; everything else is drawn inside it.
  const TPoint canvasSize = FitSize(ImageSize(back).X, ImageSize(back).Y, box.X, box.Y);
  TRef<TImage> backThumbnail = MakeThumbnail(back, canvasSize);
  if (!backThumbnail || !backThumbnail->GetBitmap()) return nullptr;
  TRef<TDirectBitmap> canvas = MakeRef<TDirectBitmap>(canvasSize.X, canvasSize.Y, FormatA8r8g8b8);
  canvas->CopyFromBitmap(backThumbnail->GetBitmap());
  backThumbnail.Reset();
  TRef<TSysDirectWrapper> target = MakeRef<TSysDirectWrapper>(canvas.Get(), false);

  // The drawing order sets the layering: back art, the largest picture, the second one, then the
  // front art over them all.
  if (!pictures.empty()) {
    const TPoint pictureBox = FolderPictureBox(canvasSize);
    const TRect rect{0, 0, pictureBox.X, pictureBox.Y};
    // Only the x axis tilts: the pictures lean like cards in a folder.
    if (TRef<TImage> framed = MakeFramedThumbnail(pictures[0].Get(), pictureBox))
      DrawImageTransformed(target.Get(), framed.Get(), rect, AxisForAngle(kFirstPictureAngle), {0, 1});
    if (pictures.size() > 1) {
      TFlatVector axis = AxisForAngle(kSecondPictureAngle);
      axis.X *= kSecondPictureNarrowing;
      if (TRef<TImage> framed = MakeFramedThumbnail(pictures[1].Get(), pictureBox))
        DrawImageTransformed(target.Get(), framed.Get(), rect, axis, {0, 1});
    }
  }

  // The front art is fitted into the canvas and drawn untilted at the top-left corner.
  const TPoint frontSize = FitSize(ImageSize(front).X, ImageSize(front).Y, canvasSize.X, canvasSize.Y);
  if (TRef<TImage> frontThumbnail = MakeThumbnail(front, frontSize)) {
    const TPoint drawn = ImageSize(frontThumbnail.Get());
    DrawImageTransformed(target.Get(), frontThumbnail.Get(), {0, 0, drawn.X, drawn.Y}, {1, 0}, {0, 1});
  }
  // The wrapper is released before the canvas is detached into the image.
  target.Reset();
  return ImageFromBitmap(canvas.Detach(), true, UString());
}

TRef<TImage> MakeSolidImage(TPoint size, TColor color) {
  // Negative sizes become 0. The image is the plain fill the worker uses when a request fails.
  TRef<TDirectBitmap> bitmap = MakeRef<TDirectBitmap>(std::max(size.X, 0), std::max(size.Y, 0), FormatA8R8G8B8);
  bitmap->FillRect(bitmap->Bounds(), color);
  return ImageFromBitmap(bitmap.Detach(), true, UString());
}

TRef<TImage> LoadThumbnailSource(const UString& path) { return LoadImageFromFile(path); }

TRef<TImage> LoadDimmedPicture(TEmbeddedPicture picture) {
  const TByteString bytes = EmbeddedPicture(picture);
  // The ".png" extension tells the loader how to decode the bytes.
  TRef<TImage> image = LoadImageFromData(std::string_view(reinterpret_cast<const char*>(bytes.Data()),
                                                          static_cast<std::size_t>(bytes.ByteCount())),
                                         u".png");
  DimIconImage(image);
  return image;
}

namespace {
void DecodeFolderPictures() {
  // Detach leaves each global holding one reference, which ReleaseFolderPictures drops.
  gFolderPlaceholder = LoadDimmedPicture(TEmbeddedPicture::FolderPicture).Detach();
  gFolderBack = LoadDimmedPicture(TEmbeddedPicture::FolderBackPicture).Detach();
  gFolderFront = LoadDimmedPicture(TEmbeddedPicture::FolderFrontPicture).Detach();
}

void ReleaseFolderPictures() {
  ReleaseAndClear(gFolderPlaceholder);
  ReleaseAndClear(gFolderBack);
  ReleaseAndClear(gFolderFront);
}
}  // namespace

// Each getter answers nil outside the window between initialisation and finalisation.
TImage* FolderPlaceholderImage() { return BuiltFolderPicture(gFolderPlaceholder); }
TImage* FolderBackImage() { return BuiltFolderPicture(gFolderBack); }
TImage* FolderFrontImage() { return BuiltFolderPicture(gFolderFront); }

// --- Task texts ---

UString EscapeTaskText(const UString& text) {
  // '#' must be escaped first; otherwise the "#2C" produced for a comma would become "#232C". For
  // example, "a,b#c" becomes "a#2Cb#23c".
  return ReplaceAll(ReplaceAll(text, u"#", u"#23"), u",", u"#2C");
}

UString UnescapeTaskText(const UString& text) {
  // The reverse order is needed: "#232C" (an escaped "#2C") must first survive the "#2C" pass and
  // only then become "#2C".
  return ReplaceAll(ReplaceAll(text, u"#2C", u","), u"#23", u"#");
}

UString MakeTaskText(const UString& key, const UString& name, TPoint size, bool isFile, bool priority) {
  // Field order is key, name, width, height, file flag and an optional priority flag, as
  // AddRequests reads it. For example, key "k" and name "a,b" at 64 x 48 as a file give
  // "k,a#2Cb,64,48,1".
  UString text = EscapeTaskText(key) + u"," + EscapeTaskText(name) + u"," + IntegerToText(size.X) + u"," +
                 IntegerToText(size.Y) + (isFile ? u",1" : u",0");
  if (priority) text += u",1";
  return text;
}

// --- TThreadImageData ---

void TThreadImageData::Cleanup() {
  Image.Reset();
  TRefObject::Cleanup();
}

// --- TThreadImageLoader ---

TThreadImageLoader::TThreadImageLoader(int32_t messageCode, TPostHandler handler)
    : fMessageCode(messageCode), fPostBox(Postman ? Postman->CreatePostBox(handler) : nullptr) {
  StartThread(TWorkProc::Bind<&TThreadImageLoader::ThumbnailWorker>(this));
}

TThreadImageLoader::~TThreadImageLoader() = default;

bool TThreadImageLoader::AddRequests(std::span<const UString> texts) {
  // Texts with fewer than five fields, unreadable sizes or sizes of zero or below are skipped. The
  // result is true when at least one request was queued or updated.
  TMonitorGuard guard(*this);
  bool queued = false;
  for (const UString& text : texts) {
    const std::vector<UString> fields = SplitAtCommas(text);
    if (fields.size() < 5) continue;
    TPoint size{};
    if (!ParseInteger(fields[2], size.X) || !ParseInteger(fields[3], size.Y)) continue;
    if (size.X <= 0 || size.Y <= 0) continue;
    const bool priority = fields.size() > 5 && ParseFlag(fields[5]);
    // A key that is already queued is updated in place rather than queued twice.
    TThreadImageData* request = GetOrAddRequest(UnescapeTaskText(fields[0]), priority);
    request->Name = UnescapeTaskText(fields[1]);
    request->IsFile = ParseFlag(fields[4]);
    request->Size = size;
    queued = true;
  }
  return queued;
}

bool TThreadImageLoader::AddRequest(const UString& key, const UString& name, TPoint size, bool isFile,
                                    bool priority) {
  return AddRequestText(MakeTaskText(key, name, size, isFile, priority));
}

bool TThreadImageLoader::AddRequestText(const UString& text) { return AddRequests(std::span(&text, 1)); }

TThreadImageData* TThreadImageLoader::GetOrAddRequest(const UString& key, bool priority) {
  // The caller holds the monitor. The map holds raw pointers, while the queue owns the references.
  const auto known = fRequestMap.find(key);
  if (known != fRequestMap.end()) {
    TThreadImageData* request = known->second;
    if (priority) {
      const auto at = std::find_if(fQueue.begin(), fQueue.end(), [&](const auto& r) { return r.Get() == request; });
      // Rotation moves the request to the front and keeps the others in order. A request the
      // worker has already taken is no longer queued and stays where it is.
      if (at != fQueue.end()) std::rotate(fQueue.begin(), at, at + 1);
    }
    return request;
  }
  TRef<TThreadImageData> request = MakeRef<TThreadImageData>(key);
  TThreadImageData* raw = request.Get();
  fRequestMap[key] = raw;
  // Priority requests go to the front, so the last one added runs first.
  if (priority)
    fQueue.insert(fQueue.begin(), std::move(request));
  else
    fQueue.push_back(std::move(request));
  return raw;
}

bool TThreadImageLoader::CancelRequest(const UString& key) {
  // Declared before the guard so that it is destroyed after the guard and the request is freed
  // outside the lock.
  TRef<TThreadImageData> cancelled;
  TMonitorGuard guard(*this);
  const auto known = fRequestMap.find(key);
  // A request the worker has already taken is gone from the map, so it cannot be cancelled and its
  // result still arrives.
  if (known == fRequestMap.end()) return false;
  TThreadImageData* request = known->second;
  fRequestMap.erase(known);
  const auto at = std::find_if(fQueue.begin(), fQueue.end(), [&](const auto& r) { return r.Get() == request; });
  if (at != fQueue.end()) {
    cancelled = std::move(*at);
    fQueue.erase(at);
  }
  return true;
}

bool TThreadImageLoader::IsIdle() {
  TMonitorGuard guard(*this);
  // A request being processed, or results not yet taken, do not make the loader busy.
  return fQueue.empty();
}

int32_t TThreadImageLoader::QueueCount() {
  TMonitorGuard guard(*this);
  return static_cast<int32_t>(fQueue.size());
}

void TThreadImageLoader::TakeResults(TThumbnailResults& target) {
  TMonitorGuard guard(*this);
  // Appends to the target. Clearing the flag lets the next AddResult post again.
  for (TRef<TThreadImageData>& result : fResults) target.push_back(std::move(result));
  fResults.clear();
  fNotificationPending = false;
}

void TThreadImageLoader::Clear() {
  // The requests are released after the lock is left: their images may be
  // large and nothing else needs to wait for that.
  std::vector<TRef<TThreadImageData>> released;
  {
    TMonitorGuard guard(*this);
    // The swapped requests are destroyed when the function returns, after the lock is left.
    // Results already made are kept.
    released.swap(fQueue);
    fRequestMap.clear();
  }
}

void TThreadImageLoader::Terminate() {
  if (fPostBox) fPostBox->Close();
  TActiveMonitor::Terminate();
}

void TThreadImageLoader::Cleanup() {
  if (fPostBox) fPostBox->Close();
  {
    TMonitorGuard guard(*this);
    fQueue.clear();
    fRequestMap.clear();
    fResults.clear();
  }
  fPostBox.Reset();
  TActiveMonitor::Cleanup();
}

TRef<TThreadImageData> TThreadImageLoader::TakeNext() {
  // The caller holds the monitor. The map entry is removed only while it still points at this
  // request.
  if (fQueue.empty()) return nullptr;
  TRef<TThreadImageData> request = std::move(fQueue.front());
  fQueue.erase(fQueue.begin());
  const auto known = fRequestMap.find(request->Key);
  if (known != fRequestMap.end() && known->second == request.Get()) fRequestMap.erase(known);
  return request;
}

void TThreadImageLoader::AddResult(TRef<TThreadImageData> request) {
  TMonitorGuard guard(*this);
  // One post covers every result added before the next TakeResults. Without a post box the results
  // still gather.
  if (!fNotificationPending && fPostBox) {
    fNotificationPending = true;
    fPostBox->Post(static_cast<uint32_t>(fMessageCode), nullptr);
  }
  fResults.push_back(std::move(request));
}

void TThreadImageLoader::ThumbnailWorker() {
  while (!TerminateRequested()) {
    TRef<TThreadImageData> request;
    {
      TMonitorGuard guard(*this);
      while (!TerminateRequested() && !(request = TakeNext())) Wait();
    }
    if (TerminateRequested() || !request) return;
    ProcessRequest(this, request.Get());
    // A result finished after termination was asked for is dropped.
    if (TerminateRequested()) return;
    // A failed request gets a solid failure image, so every taken request that finishes before
    // termination is answered.
    if (!request->Image) request->Image = MakeSolidImage(request->Size, kThumbnailFailureColor);
    AddResult(std::move(request));
  }
}

void TThreadImageLoader::ProcessRequest(TThreadImageLoader*, TThreadImageData* request) {
  // Every road is guarded: one bad file or a failing icon service must not
  // end the only worker of a list, whose other thumbnails would then never
  // come.
  try {
    const TPoint size = request->Size;
    // Icons are square, with the side of the box's shorter side.
    const int32_t side = std::min(size.X, size.Y);
    const UString& name = request->Name;
    // The branch order matters: any non-file becomes a named icon, a root or folder becomes a
    // collage, and a file with a known extension is decoded. Everything else gets the shell icon
    // for its path.
    if (!request->IsFile) {
      request->Image = LoadIconByName(name, true, side, side);
    } else if (IsRootPath(name) || PathIsFolder(name)) {
      request->Image = MakeFolderThumbnail(name, size);
    } else if (IsThumbnailFile(name)) {
      TRef<TImage> picture;
      try {
        picture = LoadThumbnailSource(name);
      } catch (const std::exception&) {
        picture.Reset();
      }
      if (picture) {
        request->PictureSize = ImageSize(picture.Get());
        request->Image = MakeThumbnail(picture.Get(), size);
      } else {
        request->Image = LoadIconForPath(name, side, side);
      }
    } else {
      request->Image = LoadIconForPath(name, side, side);
    }
  } catch (...) {
    // Any exception leaves the image nil, which the worker replaces with the failure image.
    request->Image.Reset();
  }
}

bool TThreadImageLoader::IsThumbnailFile(const UString& fileName) {
  // The lists are read on every call, so a changed list applies to later requests.
  return IndexOfFileExtension(fileName, ImageFileExtensions()) >= 0 ||
         IndexOfFileExtension(fileName, VideoFileTypes) >= 0 ||
         IndexOfFileExtension(fileName, AudioFileExtensions()) >= 0;
}

// --- TThreadTaskData ---

UString TThreadTaskData::GetName() const {
  // The text holds name, width, height and flag, with no key. Splitting always yields at least one
  // field, so fields[0] exists.
  const std::vector<UString> fields = SplitAtCommas(fParams);
  return UnescapeTaskText(fields[0]);
}

TPoint TThreadTaskData::GetSize() const {
  const std::vector<UString> fields = SplitAtCommas(fParams);
  TPoint size{};
  // Fields that are missing or unreadable leave 0.
  if (fields.size() > 2) {
    ParseInteger(fields[1], size.X);
    ParseInteger(fields[2], size.Y);
  }
  return size;
}

bool TThreadTaskData::IsFile() const {
  const std::vector<UString> fields = SplitAtCommas(fParams);
  return fields.size() > 3 && ParseFlag(fields[3]);
}

// --- TImageTaskPool ---

void TImageTaskPool::Cleanup() {
  fTaskMap.clear();
  fQueue.clear();
  TRefObject::Cleanup();
}

void TImageTaskPool::SetSuspended(int32_t value) { fSuspended = value; }

bool TImageTaskPool::AddTask(const UString& key, const UString& name, TPoint size, bool isFile, bool priority) {
  TThreadTaskData* task;
  const auto known = fTaskMap.find(key);
  // An existing key is never queued twice; its text is replaced, and it moves to the front when it
  // has priority.
  if (known != fTaskMap.end()) {
    task = known->second.Get();
    if (priority) PrioritiseTask(key);
  } else {
    TRef<TThreadTaskData> created = MakeRef<TThreadTaskData>(key);
    task = created.Get();
    fTaskMap.emplace(key, created);
    if (priority)
      fQueue.insert(fQueue.begin(), std::move(created));
    else
      fQueue.push_back(std::move(created));
  }
  task->SetTask(EscapeTaskText(name) + u"," + IntegerToText(size.X) + u"," + IntegerToText(size.Y) +
                (isFile ? u",1" : u",0"));
  return true;
}

void TImageTaskPool::DropTask(TThreadTaskData* task) {
  // The extra reference keeps the task alive while the queue and the map, which may hold its last
  // references, let it go. RemoveTask passes exactly such a map-held task.
  TRef<TThreadTaskData> keep = TRef<TThreadTaskData>::Share(task);
  fQueue.erase(std::remove_if(fQueue.begin(), fQueue.end(), [&](const auto& t) { return t.Get() == task; }),
               fQueue.end());
  const auto known = fTaskMap.find(task->GetKey());
  if (known != fTaskMap.end() && known->second.Get() == task) fTaskMap.erase(known);
}

bool TImageTaskPool::RemoveTask(const UString& key) {
  const auto known = fTaskMap.find(key);
  if (known == fTaskMap.end()) return false;
  DropTask(known->second.Get());
  return true;
}

bool TImageTaskPool::PrioritiseTask(const UString& key) {
  const auto known = fTaskMap.find(key);
  if (known == fTaskMap.end()) return false;
  const auto at = std::find_if(fQueue.begin(), fQueue.end(), [&](const auto& t) { return t == known->second; });
  // Rotation moves the task to the front and keeps the others in order.
  if (at != fQueue.end()) std::rotate(fQueue.begin(), at, at + 1);
  return true;
}

void TImageTaskPool::Clear() {
  fTaskMap.clear();
  fQueue.clear();
}

void TImageTaskPool::Process(TThreadImageLoader* worker) {
  // A batch whose every task the worker refuses (sizes of 0 or below) gives
  // no results and so no later feeding: take the next batch at once.
  while (worker && !fQueue.empty() && worker->IsIdle()) {
    // The room is capped at 10 and at the pool's size. For example, 25 file tasks go out in
    // batches of 10.
    const int32_t room = std::min<int32_t>(kMaxBatch - worker->QueueCount(), static_cast<int32_t>(fQueue.size()));
    if (room <= 0) return;
    std::vector<UString> batch;
    for (int32_t i = 0; i < room && !fQueue.empty(); ++i) {
      TRef<TThreadTaskData> task = fQueue.front();
      batch.push_back(task->GetText());
      const bool icon = !task->IsFile();
      // A task leaves the pool when it is batched, so the tasks of a refused batch are gone.
      DropTask(task.Get());
      // Later tasks of the same icon are answered from the cache once
      // this one's result is in.
      if (icon) break;
    }
    // The loop stops after the first batch the worker accepts.
    if (worker->AddRequests(batch)) return;
  }
}

// The base pool keeps no images.
TImage* TImageTaskPool::GetImage(const UString&, TPoint) { return nullptr; }

bool TImageTaskPool::IsImageOrVideoFile(const UString& fileName) {
  return IndexOfFileExtension(fileName, ImageFileExtensions()) >= 0 ||
         IndexOfFileExtension(fileName, VideoFileTypes) >= 0;
}

// --- TImageTaskPoolEx ---

TImageTaskPoolEx::TImageTaskPoolEx(TThumbnailResultProc callback) : fCallback(callback) {
  // Message code 0; HandleResults receives the worker's notifications.
  fWorker = MakeRef<TThreadImageLoader>(0, TPostHandler::Bind<&TImageTaskPoolEx::HandleResults>(this));
  SetSuspended(0);
}

void TImageTaskPoolEx::Cleanup() {
  // The thread is stopped and joined before the cache and the queue go away.
  if (fWorker) {
    fWorker->Terminate();
    fWorker->WaitForThread();
    fWorker.Reset();
  }
  fImageCache.clear();
  TImageTaskPool::Cleanup();
}

void TImageTaskPoolEx::FeedWorker() {
  // Any nonzero suspension value holds the tasks back.
  if (fWorker && fSuspended == 0 && fWorker->IsIdle()) Process(fWorker.Get());
}

void TImageTaskPoolEx::SetSuspended(int32_t value) {
  TImageTaskPool::SetSuspended(value);
  FeedWorker();
}

bool TImageTaskPoolEx::AddTask(const UString& key, const UString& name, TPoint size, bool isFile, bool priority) {
  TImageTaskPool::AddTask(key, name, size, isFile, priority);
  FeedWorker();
  return true;
}

void TImageTaskPoolEx::Clear() {
  if (fWorker) fWorker->Clear();
  TImageTaskPool::Clear();
}

void TImageTaskPoolEx::Process(TThreadImageLoader* worker) {
  // Icon tasks already in the cache are answered here without the worker. The loop walks a copy
  // because DropTask changes fQueue.
  if (fQueue.empty()) return;
  TThumbnailResults answered;
  const std::vector<TRef<TThreadTaskData>> queued = fQueue;
  for (const TRef<TThreadTaskData>& task : queued) {
    if (task->IsFile()) continue;
    const UString name = task->GetName();
    const TPoint size = task->GetSize();
    TImage* cached = FindCached(name, size);
    if (!cached) continue;
    // A cached task is dropped even when there is no callback to tell.
    DropTask(task.Get());
    if (!fCallback) continue;
    TRef<TThreadImageData> result = MakeRef<TThreadImageData>(task->GetKey());
    result->Name = name;
    result->Size = size;
    // The caller gets a clone; the cache keeps its own image.
    result->Image = cached->Clone();
    answered.push_back(std::move(result));
  }
  if (!answered.empty()) fCallback(0, answered);
  // Only tasks the cache could not answer go to the worker.
  if (!fQueue.empty()) TImageTaskPool::Process(worker);
}

TImage* TImageTaskPoolEx::GetImage(const UString& name, TPoint size) { return FindCached(name, size); }

TImage* TImageTaskPoolEx::FindCached(const UString& name, TPoint size) {
  const auto known = fImageCache.find(name);
  if (known == fImageCache.end()) return nullptr;
  for (const TRef<TImage>& image : known->second)
    if (ImageSize(image.Get()).X == size.X || ImageSize(image.Get()).Y == size.Y) return image.Get();
  return nullptr;
}

void TImageTaskPoolEx::HandleResults(int32_t code, TRefObject*) {
  if (!fWorker) return;
  TThumbnailResults results;
  fWorker->TakeResults(results);
  for (const TRef<TThreadImageData>& result : results) {
    // Only icon results are cached, and at most one per matching size. File results go to the
    // callback uncached.
    if (result->IsFile || !result->Image || FindCached(result->Name, result->Size)) continue;
    fImageCache[result->Name].push_back(result->Image->Clone());
  }
  if (fCallback) fCallback(code, results);
  // The results are released before the worker is fed again.
  results.clear();
  FeedWorker();
}

TRef<TImageTaskPoolEx> NewThumbnailPool(TThumbnailResultProc callback) {
  return MakeRef<TImageTaskPoolEx>(callback);
}

// --- Start-up ---

void InitializeKxThreadImageLoader3() { gFolderPicturesActive.store(true, std::memory_order_release); }

void FinalizeKxThreadImageLoader3() {
  // The flag goes off first, so new callers get nil; Reset then releases the pictures.
  gFolderPicturesActive.store(false, std::memory_order_release);
  gFolderPicturesBuild.Reset(ReleaseFolderPictures);
}

}  // namespace tamrel
