/*
 * Builds the frame controls' small icons by rasterising path data or filling bitmaps, and keeps
 * some of them in file-level caches: fixed slots for the chevrons, triangles and ring, and maps
 * keyed by text for drop-down arrows and gears. Every path icon goes through PathImage, which
 * refuses sizes below 1, and every bitmap icon through WrapIconBitmap. Cached getters build an
 * image on the first request and then hand back the cached one through Handed.
 * FinalizeCommFrameIcons drops all cached references, and the next request builds afresh. It also
 * holds simple image-list containers.
 */
#include "ui/styles/kxCommFrameIcons.h"

#include <cmath>
#include <string>
#include <unordered_map>

#include "formats/objtext/kxIni.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "text/paths/kxRasterizerTypes.h"
#include "text/raster/kxRasterizerUtils.h"
#include "ui/styles/kxControlStyles.h"
#include "ui/styles/kxVectorIcons.h"

namespace tamrel {

namespace {

const char16_t kCollapsedChevron[] = u"m 1,1 2,-1 10,10 -10,10 -2,-1 -1,-2 7,-7 -7,-7";
const char16_t kExpandedChevron[] = u"m 1,1 2,-1 7,7 7,-7 2,1 1,2 -10,10 -10,-10";
const char16_t kDropDownArrow[] = u"m 1,1 1,-1 -2,0";
const char16_t kLeftTriangle[] = u"m 0,0 1,-1 0,2";
const char16_t kRightTriangle[] = u"m 0,0 -1,-1 0,2";
// Our own gear: an eight-toothed wheel, its hole and a small downward arrow
// to its right, three closed subpaths of relative cubic segments (read
// without chaining, as SVG path data is).
const char16_t kGearArrow[] =
    u"M 8.9,5 c 0.359,0.157 0.719,0.314 1.078,0.471 -0.066,0.333 -0.133,0.666 -0.199,1 -0.392,0.007 "
    u"-0.784,0.015 -1.176,0.022 -0.282,0.422 -0.564,0.844 -0.845,1.265 0.143,0.365 0.286,0.73 0.429,1.095 "
    u"-0.282,0.189 -0.565,0.378 -0.847,0.566 -0.282,-0.272 -0.565,-0.544 -0.847,-0.816 -0.497,0.099 "
    u"-0.995,0.198 -1.492,0.297 -0.157,0.359 -0.314,0.719 -0.471,1.078 -0.333,-0.066 -0.666,-0.133 "
    u"-1,-0.199 -0.007,-0.392 -0.015,-0.784 -0.022,-1.176 -0.422,-0.282 -0.844,-0.564 -1.265,-0.845 "
    u"-0.365,0.143 -0.73,0.286 -1.095,0.429 -0.189,-0.282 -0.378,-0.565 -0.566,-0.847 0.272,-0.282 "
    u"0.544,-0.565 0.816,-0.847 -0.099,-0.497 -0.198,-0.995 -0.297,-1.492 -0.359,-0.157 -0.719,-0.314 "
    u"-1.078,-0.471 0.066,-0.333 0.133,-0.666 0.199,-1 0.392,-0.007 0.784,-0.015 1.176,-0.022 0.282,-0.422 "
    u"0.564,-0.844 0.845,-1.265 -0.143,-0.365 -0.286,-0.73 -0.429,-1.095 0.282,-0.189 0.565,-0.378 "
    u"0.847,-0.566 0.282,0.272 0.565,0.544 0.847,0.816 0.497,-0.099 0.995,-0.198 1.492,-0.297 0.157,-0.359 "
    u"0.314,-0.719 0.471,-1.078 0.333,0.066 0.666,0.133 1,0.199 0.007,0.392 0.015,0.784 0.022,1.176 "
    u"0.422,0.282 0.844,0.564 1.265,0.845 0.365,-0.143 0.73,-0.286 1.095,-0.429 0.189,0.282 0.378,0.565 "
    u"0.566,0.847 -0.272,0.282 -0.544,0.565 -0.816,0.847 0.099,0.497 0.198,0.995 0.297,1.492 z M 6.7,5 c "
    u"0,-0.939 -0.761,-1.7 -1.7,-1.7 c -0.939,0 -1.7,0.761 -1.7,1.7 c 0,0.939 0.761,1.7 1.7,1.7 c 0.939,0 "
    u"1.7,-0.761 1.7,-1.7 z M 12,4 c 1.333,0 2.667,0 4,0 -0.667,1 -1.333,2 -2,3 -0.667,-1 -1.333,-2 -2,-3 "
    u"z";

// Opaque, alpha in the top byte, as in the header's #1CC4F6.
constexpr TColor kHighlightColor = 0xFF1CC4F6;

// Indexed [expanded][highlighted]; each slot holds the unit's one reference.
TImage* gChevrons[2][2] = {};
TImage* gTriangles[2] = {};
TImage* gRingDot = nullptr;
std::unordered_map<UString, TRef<TImage>> gDropDownArrows;
std::unordered_map<UString, TRef<TImage>> gGearArrows;

// round(value), ties to even, as a pixel count.
int32_t Round(double value) noexcept {
  const double rounded = std::nearbyint(value);
  // Clamps to plus or minus 2^30 so the cast cannot overflow; NaN fails the first test and yields
  // the lower bound.
  if (!(rounded > -1073741824.0)) return -1073741824;
  return rounded > 1073741824.0 ? 1073741824 : static_cast<int32_t>(rounded);
}

// Moves the reference across without an add and release pair.
TRef<TImage> AsImage(TRef<TImageRoot> root) { return TRef<TImage>::Adopt(static_cast<TImage*>(root.Detach())); }

TRef<TImage> PathImage(const char16_t* path, int32_t width, int32_t height, TColor color, int32_t chainRelative) {
  if (width < 1 || height < 1) return nullptr;
  return AsImage(PathDataToImage(path, width, height, color, chainRelative));
}

TRef<TImage> WrapIconBitmap(TRef<TDirectBitmap> bitmap) {
  if (!bitmap) return nullptr;
  return ImageFromBitmap(bitmap.Detach(), true, UString());
}

// Chevron sizes: n = round(5s) x 2 - 1 along the point, m = round(13n / 20)
// across.
void ChevronSize(float scale, int32_t& n, int32_t& m) noexcept {
  // Scale 1: n = 5 x 2 - 1 = 9 and m = round(5.85) = 6. Scale 1.5: 7.5 ties to 8, so n = 15 and m
  // = round(9.75) = 10.
  n = Round(5.0f * scale) * 2 - 1;
  m = Round(13.0 * n / 20.0);
}

TImage* Handed(TImage* image, bool addRef) {
  // With addRef the caller owns a reference; without it the image is only valid while the cache
  // keeps it.
  if (addRef) TRefObject::AddReference(image);
  return image;
}

}  // namespace

TImage* ChevronArrowImage(TStylesStore* store, bool expanded, bool highlighted, bool addRef, float scale) {
  TImage*& cached = gChevrons[expanded ? 1 : 0][highlighted ? 1 : 0];
  if (!cached) {
    int32_t n, m;
    ChevronSize(scale, n, m);
    const TColor color = highlighted ? kHighlightColor : MakeColor(0, 0, 0, expanded ? 192 : 96);
    // Expanded is n wide and m high, collapsed is m wide and n high; at scale 1 that is 9 x 6 and
    // 6 x 9.
    TRef<TImage> image = expanded ? PathImage(kExpandedChevron, n, m, color, 1)
                                  : PathImage(kCollapsedChevron, m, n, color, 1);
    // Only unhighlighted chevrons are recoloured, because the highlight colour is fixed.
    if (image && !highlighted && store) image = store->RecolorImage(std::move(image));
    // A nil image leaves the slot empty, so a tiny scale (0.05 gives n = -1) retries on every call
    // and returns nil.
    cached = image.Detach();
  }
  return Handed(cached, addRef);
}

TRef<TImage> RightChevronImage(TColor color, float scale) {
  int32_t n, m;
  ChevronSize(scale, n, m);
  return PathImage(kCollapsedChevron, m, n, color, 1);
}

UString DropDownArrowKey(TColor color, float scale) {
  return u"DropDownArrow:" + FloatToTextTrimmed(scale, 5) + u":#" + NumberToHex(color, 8);
}

TRef<TImage> DropDownArrowImage(TColor color, float scale) {
  // operator[] inserts an empty entry for a new key; if the build fails, that entry stays empty
  // and the next call tries again.
  TRef<TImage>& cached = gDropDownArrows[DropDownArrowKey(color, scale)];
  if (!cached) {
    // Always odd: scale 1 gives d = 7 and a height of round(4) = 4, a 7 x 4 image.
    const int32_t d = Round(3.0f * scale) * 2 + 1;
    cached = PathImage(kDropDownArrow, d, Round(4.0 * d / 7.0), color, 1);
  }
  return cached;
}

TImage* TriangleImage(TDirection direction, bool addRef, float scale) {
  // Any direction other than dirLeft uses the right slot.
  TImage*& cached = gTriangles[direction == dirLeft ? 0 : 1];
  if (!cached) {
    // Scale 1 gives 5 wide and 9 high.
    const int32_t c = Round(5.0f * scale);
    cached = PathImage(direction == dirLeft ? kLeftTriangle : kRightTriangle, c, 2 * c - 1, MakeColor(0, 0, 0, 192), 1)
                 .Detach();
  }
  return Handed(cached, addRef);
}

TImage* GearArrowImage(TColor color, bool addRef, float scale) {
  const std::string decimal = std::to_string(color);
  // Scale 1 leaves the prefix empty, so black at alpha 255 (4278190080) keys as ":4278190080".
  UString key = scale == 1.0f ? UString() : FloatToTextTrimmed(scale, 16);
  key += u":";
  key.append(decimal.begin(), decimal.end());
  TRef<TImage>& cached = gGearArrows[key];
  // Built 16 x 10 at scale 1, with chaining off (0) to match how kGearArrow is written.
  if (!cached) cached = PathImage(kGearArrow, Round(16.0f * scale), Round(10.0f * scale), color, 0);
  return Handed(cached.Get(), addRef);
}

TRef<TImage> BarImage(TColor color, float scale) {
  // Scale 1: 20 wide and round(1.5) = 2 (ties to even) + 2 = 4 high, so the filled inner part is
  // 18 x 2.
  const int32_t width = Round(20.0f * scale), height = Round(1.5f * scale) + 2;
  if (width < 1 || height < 1) return nullptr;
  auto bitmap = MakeRef<TDirectBitmap>(width, height, FormatA8R8G8B8);
  bitmap->FillRect(TRect{1, 1, width - 1, height - 1}, color);
  return WrapIconBitmap(std::move(bitmap));
}

TImage* RingDotImage(TColor color, float scale) {
  if (!gRingDot) {
    // Scale 1 gives a 40-pixel square with centre 20 and a band of 1.5.
    const int32_t size = Round(40.0f * scale);
    // Nothing is cached here, so a later call with a larger scale can still build the image.
    if (size < 1) return nullptr;
    const float center = static_cast<float>(size) * 0.5f, band = 1.5f * scale;
    // Three nested circles under the even-odd rule: the ring and the dot.
    TPath path;
    AddEllipsePath(path, center, center, center, center);
    AddEllipsePath(path, center, center, center - band, center - band);
    AddEllipsePath(path, center, center, band, band);
    auto helper = MakeRef<TRasterHelper>();
    helper->SetColor(color);
    helper->NewClearBitmap(size, size);
    helper->FillPath(path, true);
    gRingDot = WrapIconBitmap(helper->ExtractBitmap()).Detach();
  }
  return gRingDot;
}

TRef<TImage> RoundRectImage(int32_t width, int32_t height, TColor color, float radius) {
  if (width < 1 || height < 1) return nullptr;
  TPath path;
  AddRoundRectPathCubic(path, 0, 0, static_cast<float>(width), static_cast<float>(height), radius);
  auto helper = MakeRef<TRasterHelper>();
  helper->SetColor(color);
  helper->NewClearBitmap(width, height);
  helper->FillPath(path, false);
  return WrapIconBitmap(helper->ExtractBitmap());
}

// --- TImageList, TImageCollection --------------------------------------------------------

TImage* TImageList::Item(int32_t index) const noexcept {
  // Out-of-range indexes give nil and never touch the vector.
  if (index < 0 || index >= Count()) return nullptr;
  return fItems[static_cast<std::size_t>(index)].Get();
}

void TImageList::Put(int32_t index, TRef<TImage> image) {
  if (index < 0 || index >= Count()) return;
  fItems[static_cast<std::size_t>(index)] = std::move(image);
}

void TImageList::ReleaseFrom(int32_t index) {
  // A negative index releases everything; an index at or past Count changes nothing.
  if (index < 0) index = 0;
  if (index < Count()) fItems.resize(static_cast<std::size_t>(index));
}

// A negative count empties the list.
void TImageList::SetCount(int32_t count) { fItems.resize(static_cast<std::size_t>(count < 0 ? 0 : count)); }

int32_t TImageList::AddSlot(int32_t startCapacity) {
  // Reserves only while the vector has never allocated; later growth is left to the vector.
  if (fItems.capacity() == 0 && startCapacity > 0) fItems.reserve(static_cast<std::size_t>(startCapacity));
  fItems.emplace_back();
  return Count() - 1;
}

int32_t TImageCollection::Find(int32_t key) const noexcept {
  // Linear search, which returns the first entry with the key.
  for (int32_t i = 0; i < Count(); ++i)
    if (fEntries[static_cast<std::size_t>(i)].Key == key) return i;
  return -1;
}

int32_t TImageCollection::FindOrAdd(int32_t key) {
  const int32_t found = Find(key);
  // An existing key is returned as it is, so keys never repeat.
  if (found >= 0) return found;
  if (fEntries.capacity() == 0) fEntries.reserve(4);
  fEntries.emplace_back();
  fEntries.back().Key = key;
  return Count() - 1;
}

void FinalizeCommFrameIcons() {
  for (auto& pair : gChevrons)
    for (TImage*& image : pair) FreeRefAndClear(image);
  for (TImage*& image : gTriangles) FreeRefAndClear(image);
  FreeRefAndClear(gRingDot);
  // Clearing the maps releases their references.
  gDropDownArrows.clear();
  gGearArrows.clear();
}

TRef<TImage> NewArrowIconImage(TColor color, double scale) {
  // Rounds without the clamp of Round. Scale 1: height 9 and width round(5.85) = 6.
  const auto height = static_cast<int32_t>(2 * std::nearbyint(5 * scale) - 1);
  const auto width = static_cast<int32_t>(std::nearbyint(height * 13.0 / 20.0));
  // A scale near 0 gives a height of -1 and so nil.
  if (height <= 0 || width <= 0) return nullptr;
  auto block = MakeRef<TIniObject>(nullptr, u"Arrow", u"vi");
  // The box takes the rounded width's aspect, so the picture gets exactly
  // width x height; the path keeps its 13 x 20 units.
  IniWriteString(block.Get(), u"size", FloatToTextTrimmed(width * 20.0 / height, 6) + u",20");
  auto layer = TRef<TIniObject>::Adopt(new TIniObject(block.Get(), u"layer1", u"vl"));
  // The same path data as kCollapsedChevron.
  IniWriteString(layer.Get(), u"path", u"m 1,1 2,-1 10,10 -10,10 -2,-1 -1,-2 7,-7 -7,-7");
  auto icon = MakeRef<TVectorIcon>();
  // A block that fails to load gives nil rather than an empty image.
  if (!icon->Load(block.Get())) return nullptr;
  return icon->Render(width, height, color, 0);
}

}  // namespace tamrel
