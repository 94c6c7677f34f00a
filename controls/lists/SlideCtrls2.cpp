/*
 * Implements slide items, their theme geometry and the process-wide shadow store. Laying out an
 * item asks the shadow cache for a shadow of the fitted picture size. The cache builds a
 * nine-patch picture from one embedded template, through a text-keyed image cache.
 * InitializeSlideCtrls2 makes the shared state: the factory, both caches and the build counter.
 * Before it runs, or after FinalizeSlideCtrls2, items get no shadows. Thumbnails reach an item
 * only through its request and cancel hooks and SetThumbnail.
 */
#include "controls/lists/SlideCtrls2.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "controls/lists/kxListView3.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/cache/kxImageCache.h"
#include "imaging/embedded/EmbeddedPictures.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "text/elements/kxTextElement.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/ninepatch/kxNinePatchUtils.h"

namespace tamrel {

// Empty before start-up and after finalisation; items made then fall back to DefaultSlideTheme.
TSlideThemeFactory SlideThemeFactory;

namespace {

// The shadow reaches this far beyond the picture's left and top edges, and
// the far one beyond its right and bottom.
constexpr int32_t kShadowNear = 8;
// With 8 before and 12 after, each shadow picture is 20 pixels wider and taller than the picture
// it lies under.
constexpr int32_t kShadowFar = 12;
// The border of the template in its own pixels, passed as all four nine-patch insets.
constexpr int32_t kShadowInset = 30;
// Between the picture area and the caption, 96-DPI units.
constexpr int32_t kCaptionGap = 8;
// Only the proportions matter: FitSize scales this to the picture area while no thumbnail is held.
constexpr TPoint kPlaceholderShape{3, 2};
constexpr TColor kOutOfViewColor = 0xFFFFFFFFu;

// Tried makes loading happen once, even when it fails; Loaded records whether it worked.
struct TShadowTemplate {
  TNinePatch Patch;
  bool Tried = false;
  bool Loaded = false;
};

// Process-wide state of the unit, made at start-up.
TShadowCache* gShadowCache = nullptr;
// Keyed by SizeKey text, so equal shadow sizes share one built picture, including sizes the shadow
// cache does not table.
TImageCache* gShadowImages = nullptr;
TShadowTemplate gTemplate;
int32_t gShadowImagesMade = 0;

// Uses the current rounding mode, round-half-to-even by default, so 2.5 gives 2. Truncated cuts
// toward zero, so 7.9 gives 7.
int32_t Nearest(double value) { return static_cast<int32_t>(std::nearbyint(value)); }
int32_t Truncated(double value) { return static_cast<int32_t>(value); }

// A failed load is remembered and not retried until finalisation resets gTemplate.
TNinePatch* ShadowTemplate() {
  if (!gTemplate.Tried) {
    gTemplate.Tried = true;
    gTemplate.Loaded = NinePatchAssignPicture(gTemplate.Patch, EmbeddedPicture(TEmbeddedPicture::SlideShadowTemplate),
                                              u"slideshadow.png", kShadowInset, kShadowInset, kShadowInset,
                                              kShadowInset);
  }
  return gTemplate.Loaded ? &gTemplate.Patch : nullptr;
}

// For example, (120, 95) gives "120,95".
TByteString SizeKey(TPoint size) {
  const std::string text = std::to_string(size.X) + "," + std::to_string(size.Y);
  return TByteString::FromText(UString(text.begin(), text.end()));
}

// The picture of a shadow image size, from the image cache or built.
TRef<TImage> ShadowImage(TPoint size) {
  const TByteString key = SizeKey(size);
  if (gShadowImages)
    if (TRef<TImage> cached = GetCachedImage(gShadowImages, key)) return cached;
  TNinePatch* patch = ShadowTemplate();
  // Nil when the template could not be loaded; nothing is built or counted then.
  if (!patch) return nullptr;
  TRef<TImage> image = MakeNinePatchImage(size.X, size.Y, {patch, 1}, 1, u"slideshadow");
  if (!image) return nullptr;
  ++gShadowImagesMade;
  if (gShadowImages) SetCachedImage(gShadowImages, key, image.Get());
  return image;
}

// Only acts while the child still belongs to parent. The holder that RemoveChildAt returns is
// reset at once, so nothing keeps the child.
void ReleaseChildControl(TFrameControl* parent, TFrameControl* child) {
  if (child && child->Parent() == parent) parent->RemoveChildAt(child->IndexInParent()).Reset();
}

bool SamePoint(TPoint a, TPoint b) noexcept { return a.X == b.X && a.Y == b.Y; }

}  // namespace

namespace SlideCtrls2 {

// Example: a 300 x 200 image in a 150 x 150 box has ratios 0.5 and 0.75, so it becomes 150 x 100.
TPoint FitSize(int32_t imageWidth, int32_t imageHeight, int32_t boxWidth, int32_t boxHeight) {
  if (imageWidth <= 0 || imageHeight <= 0 || boxWidth <= 0 || boxHeight <= 0) return kZeroPoint;
  const double widthRatio = static_cast<double>(boxWidth) / imageWidth;
  const double heightRatio = static_cast<double>(boxHeight) / imageHeight;
  // The larger height ratio means width is the limit. The min keeps rounding from passing the box.
  if (heightRatio > widthRatio) return {boxWidth, std::min(boxHeight, Nearest(imageHeight * widthRatio))};
  return {std::min(boxWidth, Nearest(imageWidth * heightRatio)), boxHeight};
}

}  // namespace SlideCtrls2

// --- The theme ---

TSlideTheme::TSlideTheme(TDrawFrame* frame) : TFrameControl(frame) {}

void TSlideTheme::SetMargins(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  Left = left;
  Top = top;
  Right = right;
  Bottom = bottom;
}

// ScaleX of the frame's styles; the vertical scale is not consulted here.
double TSlideTheme::ScaleFactor() {
  TControlStyles* styles = GetStyles();
  return styles ? styles->ScaleX : 1.0;
}

// Example: a 200-pixel item at scale 1.5 with side margins of 6 loses 9 + 9, giving a width of
// 182.
TPoint TSlideTheme::CaptionSize(TPoint itemSize) {
  if (!ShowCaption) return kZeroPoint;
  const double s = ScaleFactor();
  kxTextElement::TFontSize metrics{};
  TDrawFrame::GetFontMetrics(Frame(), metrics, Font);
  return {itemSize.X - Truncated(Left * s) - Truncated(Right * s), metrics.Height};
}

// Example: a height of 150, a bottom margin of 8 at scale 1.5 (12) and a line height of 16 put the
// caption at y = 122.
TRect TSlideTheme::GetCaptionRect(TPoint itemSize) {
  const double s = ScaleFactor();
  const TPoint size = CaptionSize(itemSize);
  const int32_t x = Truncated(Left * s);
  const int32_t y = itemSize.Y - Truncated(Bottom * s) - size.Y;
  return RectFromBounds(x, y, size.X, size.Y);
}

// Small items can give a zero or negative width or height; FitSize then returns (0, 0) and Paint
// draws nothing.
TRect TSlideTheme::GetPictureArea(TPoint itemSize) {
  const int32_t left = ScaleX(Left);
  const int32_t top = ScaleY(Top);
  const int32_t width = itemSize.X - left - ScaleX(Right);
  int32_t height = itemSize.Y - top - ScaleY(Bottom);
  if (ShowCaption) height -= CaptionSize(itemSize).Y + ScaleY(kCaptionGap);
  return RectFromBounds(left, top, width, height);
}

// Example: picture 160 x 120, scale 1, margins 6, 8, 6, 8 and line height 16 give 172 x 160.
// CaptionSize only needs the width, which is already final.
TPoint TSlideTheme::ItemSizeForPicture(TPoint pictureSize) {
  const double s = ScaleFactor();
  TPoint size{pictureSize.X + Truncated(Left * s) + Truncated(Right * s),
              pictureSize.Y + Truncated(Top * s) + Truncated(Bottom * s)};
  if (ShowCaption) size.Y += Truncated(kCaptionGap * s) + CaptionSize(size).Y;
  return size;
}

TRef<TSlideTheme> DefaultSlideTheme(TControlStyles* styles, TDrawFrame* frame) {
  // Adopt takes the birth reference. Without styles the theme keeps its default font.
  auto theme = TRef<TSlideTheme>::Adopt(new TSlideTheme(frame));
  if (styles) theme->Font = styles->TextFont;
  theme->SetMargins(6, 8, 6, 8);
  return theme;
}

// --- The shadow cache ---

void TShadowCache::Cleanup() {
  // Entries are cleared before the base clean-up, so their pictures are released while the object
  // is still whole.
  Clear();
  TRefObject::Cleanup();
}

bool TShadowCache::GetShadow(TPoint size, TSlideShadow& shadow) {
  if (size.X <= 0 || size.Y <= 0) return false;
  const bool tabled = size.X < kTableLimit && size.Y < kTableLimit;
  // X in the high 32 bits, Y in the low; (100, 75) gives 0x000000640000004B.
  const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(size.X)) << 32) | static_cast<uint32_t>(size.Y);
  if (tabled) {
    auto found = fEntries.find(key);
    if (found != fEntries.end()) {
      // A hit hands out a Clone of the stored picture, not the stored one itself.
      shadow.Image = found->second.Image->Clone();
      shadow.Offset = found->second.Offset;
      return true;
    }
  }
  // A 100 x 75 picture needs a 120 x 95 shadow, drawn from (-8, -8) so it passes the far edges by
  // 12.
  TRef<TImage> image = ShadowImage({size.X + kShadowNear + kShadowFar, size.Y + kShadowNear + kShadowFar});
  if (!image) return false;
  shadow.Offset = {-kShadowNear, -kShadowNear};
  shadow.Image = image;
  if (tabled) fEntries[key] = TSlideShadow{std::move(image), shadow.Offset};
  return true;
}

TShadowCache* ShadowCache() { return gShadowCache; }

// Items keep the shadows they already hold; only later lookups build again.
void ClearShadowCache() {
  if (gShadowCache) gShadowCache->Clear();
  if (gShadowImages) gShadowImages->Clear();
}

int32_t ShadowImagesMade() { return gShadowImagesMade; }

// --- The item ---

TFrameSlideItem::TFrameSlideItem(TFrameListView* ownerView, TDrawFrame* frame, TSlideThemeFactory themeFactory)
    : TFrameControl(frame), fOwnerView(ownerView) {
  // The argument wins, then the global factory; the default covers an empty global before
  // start-up.
  fThemeFactory = themeFactory    ? themeFactory
                  : SlideThemeFactory ? SlideThemeFactory
                                      : TSlideThemeFactory::Of<&DefaultSlideTheme>();
  // The theme's own child frame lets its scaled metrics follow the window.
  fTheme = fThemeFactory(GetStyles(), NewChildFrame());
  InitDrawTransform(fTransform);
  FollowOwnerView(true);
}

// Owner clean-up tells the item to forget the view. Container moves (scrolling) let an item coming
// into sight lay out.
void TFrameSlideItem::FollowOwnerView(bool follow) {
  if (!fOwnerView) return;
  TFrameControl* container = fOwnerView->Container();
  if (follow) {
    GetEvents(fOwnerView)->Subscribe(kCtlCleanup, this);
    if (container) GetEvents(container)->Subscribe(kCtlMoved, this);
  } else {
    GetEvents(fOwnerView)->Unsubscribe(kCtlCleanup, this);
    if (container) GetEvents(container)->Unsubscribe(kCtlMoved, this);
  }
}

void TFrameSlideItem::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // The pointer is cleared so no later call reaches a view that is being cleaned up.
  if (fOwnerView && sender == fOwnerView && eventId == kCtlCleanup) {
    FollowOwnerView(false);
    fOwnerView = nullptr;
    return;
  }
  if (fOwnerView && sender && sender == fOwnerView->Container() && eventId == kCtlMoved) {
    UpdateLayout();
    return;
  }
  TFrameControl::HandleEvent(sender, eventId, data);
}

void TFrameSlideItem::Cleanup() {
  if (OnCancelThumbnail) OnCancelThumbnail(this, fKey, kZeroPoint);
  FollowOwnerView(false);
  fOwnerView = nullptr;
  OnCancelThumbnail = {};
  OnRequestThumbnail = {};
  fTheme.Reset();
  fThumbnail.Reset();
  DropShadow();
  DropCaptionControl();
  fThemeFactory = {};
  ReleaseDrawTransform(fTransform);
  TFrameControl::Cleanup();
}

void TFrameSlideItem::GetFontParams(TFontParams& font) {
  if (fTheme)
    font = fTheme->Font;
  else
    TFrameControl::GetFontParams(font);
}

TPoint TFrameSlideItem::PictureSourceSize() const noexcept {
  return fThumbnail ? fThumbnail->Params().Size : kPlaceholderShape;
}

// The field is nil before the release, so it never points at a removed control.
void TFrameSlideItem::DropCaptionControl() { ReleaseChildControl(this, std::exchange(fCaptionControl, nullptr)); }

// An empty shadow makes the next UpdateLayout fetch one again.
void TFrameSlideItem::DropShadow() {
  fShadow = TSlideShadow{};
  fShadowSize = kZeroPoint;
}

void TFrameSlideItem::SetCaption(const UString& text) {
  if (text == fCaption) return;
  fCaption = text;
  // The caption control takes its text only when made, so it is dropped and UpdateLayout makes a
  // new one with this text.
  DropCaptionControl();
  RequestRedraw();
  if (IsInView()) UpdateLayout();
}

void TFrameSlideItem::SetFontParams(const TFontParams& font) {
  if (fTheme) fTheme->SetFontParams(font);
  DropCaptionControl();
  RequestRedraw();
  if (IsInView()) UpdateLayout();
}

void TFrameSlideItem::SetKey(const UString& key) {
  fKey = key;
  // A zero source size keeps HasFinalThumbnail false until a new thumbnail arrives.
  fSourceSize = kZeroPoint;
}

bool TFrameSlideItem::SetThumbnail(TRef<TImage>& image, TPoint wantedSize, TPoint sourceSize, bool force) {
  if (!force) {
    const TRect area = GetPictureArea();
    // Example: area 200 x 150 and wanted 180 x 150 is refused, and the caller keeps the image.
    if (wantedSize.X < RectWidth(area) || wantedSize.Y < RectHeight(area)) return false;
  }
  fSourceSize = sourceSize;
  fThumbnail = std::move(image);
  // The new picture may differ in size or alpha, and both decide the shadow.
  DropShadow();
  UpdateLayout();
  RequestRedraw();
  return true;
}

// Example: area 200 x 150 and thumbnail and source 120 x 90 return false. A 400 x 300 source asks
// again. Any earlier request is cancelled first.
bool TFrameSlideItem::RequestThumbnail(bool force) {
  const TRect area = GetPictureArea();
  const TPoint a{RectWidth(area), RectHeight(area)};
  if (!force && fThumbnail) {
    const TPoint t = fThumbnail->Params().Size;
    const bool fits = t.X <= a.X && t.Y <= a.Y;
    const bool wholePicture =
        fSourceSize.X > 0 && fSourceSize.Y > 0 && fSourceSize.X <= t.X && fSourceSize.Y <= t.Y;
    if (fits && wholePicture) return false;
  }
  if (OnCancelThumbnail) OnCancelThumbnail(this, fKey, a);
  if (OnRequestThumbnail) OnRequestThumbnail(this, fKey, a);
  return true;
}

TRect TFrameSlideItem::GetPictureArea() { return fTheme ? fTheme->GetPictureArea(ItemSize()) : kZeroRect; }

TRect TFrameSlideItem::GetCaptionRect() { return fTheme ? fTheme->GetCaptionRect(ItemSize()) : kZeroRect; }

// Example: area 188 x 120 at (6, 8) fits the 3:2 placeholder to 180 x 120 at (10, 8).
TRect TFrameSlideItem::GetPictureRect() {
  const TRect area = GetPictureArea();
  const int32_t aw = RectWidth(area);
  const int32_t ah = RectHeight(area);
  const TPoint f = SlideCtrls2::FitSize(PictureSourceSize(), {aw, ah});
  return RectFromBounds(area.Left + (aw - f.X) / 2, area.Top + ah - f.Y, f.X, f.Y);
}

// True when the thumbnail fills the area in one dimension, or when thumbnail and source are equal
// and both smaller than the area. A zero source counts as unknown.
bool TFrameSlideItem::HasFinalThumbnail() {
  if (!fThumbnail || (fSourceSize.X == 0 && fSourceSize.Y == 0)) return false;
  const TRect area = GetPictureArea();
  const TPoint a{RectWidth(area), RectHeight(area)};
  const TPoint t = fThumbnail->Params().Size;
  if (t.X == a.X || t.Y == a.Y) return true;
  const TPoint s = fSourceSize;
  return t.X < a.X && t.Y < a.Y && s.X < a.X && s.Y < a.Y && SamePoint(t, s);
}

bool TFrameSlideItem::NeedsLargerThumbnail() {
  // While a caption waits for its control, the item has not been laid out in view, so no judgement
  // is made.
  if (!fThumbnail || (!fCaption.empty() && !fCaptionControl)) return false;
  const TRect area = GetPictureArea();
  const int32_t aw = RectWidth(area);
  const int32_t ah = RectHeight(area);
  const TPoint t = fThumbnail->Params().Size;
  // Example: a 100 x 75 thumbnail in a 150 x 110 area gives true; a width of 200 gives false.
  return aw > t.X && aw < 2 * t.X && ah > t.Y && ah < 2 * t.Y;
}

bool TFrameSlideItem::IsInView() {
  if (OnIsInView) return OnIsInView(this);
  // A free item, without an owner view, counts as in view.
  return !fOwnerView || fOwnerView->ShowsControl(this);
}

// Needs fCaptionControl; only UpdateLayout calls it, after making one. The control is centred in
// the caption rectangle, pinned to its top when taller.
void TFrameSlideItem::PlaceCaption() {
  const TRect r = GetCaptionRect();
  fCaptionControl->SetVisible(fTheme && fTheme->ShowCaption);
  fCaptionControl->SetSize(RectWidth(r), fCaptionControl->GetHeight());
  fCaptionControl->SetPosition(r.Left, r.Top + std::max(0, RectHeight(r) - fCaptionControl->Height()) / 2);
}

void TFrameSlideItem::UpdateLayout() {
  if (!fTheme || !IsInView()) return;
  if (!fCaptionControl) {
    fCaptionControl = new TFrameCaption(NewChildFrame());
    // The child list holds the caption.
    TRefObject::DropReference(fCaptionControl);
    fCaptionControl->SetFont(fTheme->Font, 0);
    fCaptionControl->SetShowEllipsis(true);
    fCaptionControl->SetText(fCaption);
  }
  PlaceCaption();

  const TRect area = GetPictureArea();
  const TPoint s = SlideCtrls2::FitSize(PictureSourceSize(), {RectWidth(area), RectHeight(area)});
  // The shadow follows the fitted size; fShadowSize is set only after a successful fetch, so a
  // failed one is retried on the next layout.
  if (!SamePoint(s, fShadowSize)) DropShadow();
  if (!fShadow.Image && GetShadow(s, fShadow)) fShadowSize = s;
}

bool TFrameSlideItem::GetShadow(TPoint size, TSlideShadow& shadow) {
  if (size.X <= 0 || size.Y <= 0) return false;
  // Pictures with alpha draw their own edges and get no shadow.
  if (fThumbnail && fThumbnail->Params().PixelFormat && fThumbnail->Params().PixelFormat->HasAlpha()) return false;
  return gShadowCache && gShadowCache->GetShadow(size, shadow);
}

void TFrameSlideItem::Paint(TDrawSurface* surface) {
  if (!surface) return;
  if (!IsInView()) {
    surface->FillRect({0, 0}, {Width(), Height()}, kOutOfViewColor);
    return;
  }
  const TRect area = GetPictureArea();
  const int32_t aw = RectWidth(area);
  const int32_t ah = RectHeight(area);
  // An empty area draws nothing, neither shadow nor placeholder.
  if (aw <= 0 || ah <= 0) return;
  const bool captionShown = fTheme && fTheme->ShowCaption;
  const TPoint f = SlideCtrls2::FitSize(PictureSourceSize(), {aw, ah});
  const TPoint areaTopLeft{area.Left, area.Top};
  const TPoint areaBottomRight{area.Right, area.Bottom};

  // Without a caption and without a thumbnail, no shadow is drawn.
  if (fShadow.Image && (captionShown || fThumbnail)) {
    // With a caption the picture sits on the caption; otherwise it is centred vertically.
    const int32_t dy = captionShown ? ah - f.Y : (ah - f.Y) / 2;
    surface->DrawImage(fShadow.Image.Get(), {0, 0}, {Width(), Height()},
                       area.Left + (aw - f.X) / 2 + fShadow.Offset.X, area.Top + dy + fShadow.Offset.Y);
  }

  if (!fThumbnail) {
    // The placeholder is always bottom-aligned, matching GetPictureRect.
    const TPoint topLeft{area.Left + (aw - f.X) / 2, area.Top + ah - f.Y};
    TControlStyles* styles = GetStyles();
    surface->FillRect(topLeft, {topLeft.X + f.X, topLeft.Y + f.Y}, styles ? styles->DkShadow3D : 0xFF404040u);
    return;
  }
  const TPoint t = fThumbnail->Params().Size;
  if (t.X <= 0 || t.Y <= 0) return;
  // Scaled only when the thumbnail matches the area in neither dimension. Example: 100 x 75 in 200
  // x 120 gives s = 1.6, so 160 x 120 drawn 20 pixels in.
  if (t.X != aw && t.Y != ah) {
    const double s = std::min(static_cast<double>(aw) / t.X, static_cast<double>(ah) / t.Y);
    const double spareY = ah - t.Y * s;
    SetDrawTransformMatrix(fTransform, {static_cast<float>(s), 0}, {0, static_cast<float>(s)});
    fTransform.Offset = {static_cast<float>((aw - t.X * s) * 0.5 + area.Left),
                         static_cast<float>((captionShown ? spareY : spareY * 0.5) + area.Top)};
    surface->DrawImageEx(fThumbnail.Get(), areaTopLeft, areaBottomRight, fTransform);
    return;
  }
  // A thumbnail matching the area in one dimension is drawn 1:1, centred and clipped to the area.
  const int32_t y = area.Top + (captionShown ? ah - t.Y : (ah - t.Y) / 2);
  surface->DrawImage(fThumbnail.Get(), areaTopLeft, areaBottomRight, area.Left + (aw - t.X) / 2, y);
}

bool TFrameSlideItem::ContainsPoint(int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x >= Width() || y >= Height()) return false;
  const TPoint p{x, y};
  const TRect hit = fThumbnail ? GetPictureRect() : MakeRect(0, 0, Width(), Height());
  if (PointInRect(hit, p)) return true;
  if (!fCaptionControl) return false;
  const TRect area = GetPictureArea();
  const TRect caption = GetCaptionRect();
  // Caption hits count only between the top of the picture area and the bottom of the caption.
  if (y < area.Top || y > caption.Bottom) return false;
  const TPoint at = fCaptionControl->GetPosition();
  // The caption is made hit-testable for this one query and probed at its vertical middle, so only
  // x decides; the flag is then restored.
  const bool transparent = std::exchange(fCaptionControl->MouseTransparent, false);
  const bool onText = fCaptionControl->ContainsPoint(x - at.X, fCaptionControl->Height() / 2);
  fCaptionControl->MouseTransparent = transparent;
  return onText;
}

void TFrameSlideItem::Moved() {
  TFrameControl::Moved();
  UpdateLayout();
}

void TFrameSlideItem::Resized() {
  TFrameControl::Resized();
  // The new size may need a larger thumbnail; the request is not forced, so a fitting full-size
  // one is kept.
  RequestThumbnail(false);
  UpdateLayout();
}

void TFrameSlideItem::Assign(TFrameSlideItem* other) {
  if (!other || other == this) return;
  SetNameText(other->Name());
  SetCaption(other->GetCaption());
  if (other->Theme()) SetFontParams(other->Theme()->Font);
  SetKey(other->GetKey());
  if (other->Thumbnail()) {
    TRef<TImage> copy = other->Thumbnail()->Clone();
    // Forced with a wanted size of zero, so the area check cannot refuse the clone.
    SetThumbnail(copy, kZeroPoint, other->SourceSize(), true);
  }
  SetSize(other->Width(), other->Height());
  // The hooks are copied before the forced request, so the request reaches the other item's
  // handlers.
  OnRequestThumbnail = other->OnRequestThumbnail;
  OnCancelThumbnail = other->OnCancelThumbnail;
  RequestThumbnail(true);
}

TRef<TFrameSlideItem> TFrameSlideItem::Clone(TDrawFrame* frame) {
  auto item = TRef<TFrameSlideItem>::Adopt(new TFrameSlideItem(fOwnerView, frame, fThemeFactory));
  item->Assign(this);
  return item;
}

TRef<TImage> TFrameSlideItem::MakeDragImage() {
  if (!fThumbnail) return nullptr;
  TBitmap* source = fThumbnail->GetBitmap();
  if (!source) return nullptr;
  // The copy goes into a new A8R8G8B8 direct bitmap; nil comes back when the thumbnail has no
  // bitmap.
  auto bitmap = MakeRef<TDirectBitmap>(source->Width(), source->Height(), FormatA8R8G8B8);
  bitmap->CopyFromBitmap(source);
  return ImageFromBitmap(bitmap.Detach(), true, fKey);
}

void TFrameSlideItem::SetOwnerView(TFrameListView* view) {
  // Moving the subscriptions keeps clean-up and scroll events coming from the current view only.
  if (!view || view == fOwnerView) return;
  FollowOwnerView(false);
  fOwnerView = view;
  FollowOwnerView(true);
}

// --- Start-up ---

void InitializeSlideCtrls2() {
  SlideThemeFactory = TSlideThemeFactory::Of<&DefaultSlideTheme>();
  // Both caches come into being here; until then GetShadow finds no cache and returns false.
  gShadowCache = new TShadowCache();
  gShadowImages = new TImageCache();
  gShadowImagesMade = 0;
}

void FinalizeSlideCtrls2() {
  ReleaseAndClear(gShadowCache);
  ReleaseAndClear(gShadowImages);
  NinePatchClear(gTemplate.Patch);
  // The template is reset so that the next start-up loads it again.
  gTemplate = TShadowTemplate{};
  SlideThemeFactory = {};
}

}  // namespace tamrel
