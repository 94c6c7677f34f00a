// Slide items: the thumbnail controls shown in the cells of list views. An
// item shows a picture area (the thumbnail fitted into it, or a grey 3:2
// placeholder box while none is loaded) over a soft drop shadow, and a
// one-line caption under it. The item never loads pictures: it asks its
// owner through OnRequestThumbnail for a picture of its picture-area size
// and the owner hands the image back through SetThumbnail.
//
// Geometry (margins, caption font, caption on or off) comes from a
// TSlideTheme, a never-painted control on a child frame of the item so that
// it scales with the window; the theme factory in SlideThemeFactory makes
// it. Shadows are nine-patch pictures of one template, shared per picture
// size through the process-wide shadow cache, so a list of equal items
// builds one shadow picture.
//
// Items out of their list view's sight paint a white rectangle and make no
// caption control; they lay out when the view's scrolling brings them in.
// Main thread only.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "core/base/Hooks.h"
#include "core/base/kpTypes.h"
#include "ui/controls/kxFrameControls.h"
#include "ui/drawing/kxDrawSurface.h"

namespace tamrel {

class TControlStyles;
class TFrameCaption;
class TFrameListView;
class TImage;

namespace SlideCtrls2 {
// The image size scaled to fit the box keeping its proportions, ties to
// even; (0, 0) when the image or the box has no area, so nothing divides by
// zero and nothing is drawn.
TPoint FitSize(int32_t imageWidth, int32_t imageHeight, int32_t boxWidth, int32_t boxHeight);
inline TPoint FitSize(TPoint image, TPoint box) { return FitSize(image.X, image.Y, box.X, box.Y); }
}  // namespace SlideCtrls2

// The geometry of slide items; margins are 96-DPI pixels.
class TSlideTheme : public TFrameControl {
public:
  explicit TSlideTheme(TDrawFrame* frame);
  bool ContainsPoint(int32_t, int32_t) override { return false; }
  void GetFontParams(TFontParams& font) override { font = Font; }

  void SetMargins(int32_t left, int32_t top, int32_t right, int32_t bottom);
  void SetFontParams(const TFontParams& font) { Font = font; }
  // (0, 0) with the caption hidden; else the width between the scaled side
  // margins and the font's line height.
  TPoint CaptionSize(TPoint itemSize);
  // Above the scaled bottom margin (scaled horizontally, as the look has it).
  TRect GetCaptionRect(TPoint itemSize);
  // Inside the margins, above the caption and its 8-unit gap when shown.
  TRect GetPictureArea(TPoint itemSize);
  // The item size whose picture area is pictureSize.
  TPoint ItemSizeForPicture(TPoint pictureSize);
  // The window's horizontal scale factor; 1 without styles.
  double ScaleFactor();

  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  TFontParams Font{};
  bool ShowCaption = true;
};

// (control styles, new child frame) -> the theme, with its birth reference.
using TSlideThemeFactory = TMethod<TRef<TSlideTheme>(TControlStyles* styles, TDrawFrame* frame)>;
// The factory of items made without one; DefaultSlideTheme after start-up.
extern TSlideThemeFactory SlideThemeFactory;
// A theme with the styles' text font and margins 6, 8, 6, 8.
TRef<TSlideTheme> DefaultSlideTheme(TControlStyles* styles, TDrawFrame* frame);

// A shadow picture and where it goes relative to the picture's top-left.
struct TSlideShadow {
  TRef<TImage> Image;
  TPoint Offset = kZeroPoint;
};

class TFrameSlideItem;
// (item, key, wanted size): asks for or withdraws a thumbnail.
using TThumbnailRequestProc = TMethod<void(TFrameSlideItem* item, const UString& key, TPoint size)>;
using TSlideItemQuery = TMethod<bool(TFrameSlideItem* item)>;

class TFrameSlideItem : public TFrameControl {
public:
  // ownerView may be nil (a free item); a nil themeFactory takes
  // SlideThemeFactory.
  TFrameSlideItem(TFrameListView* ownerView, TDrawFrame* frame, TSlideThemeFactory themeFactory = {});
  // Withdraws a pending request (OnCancelThumbnail with size (0, 0)) first.
  void Cleanup() override;
  // Lays out again when the owner view scrolls its container.
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Moved() override;
  void Paint(TDrawSurface* surface) override;
  void Resized() override;
  void GetFontParams(TFontParams& font) override;
  // On the fitted picture (the whole item without a thumbnail) or on the
  // caption's text.
  bool ContainsPoint(int32_t x, int32_t y) override;

  virtual void SetKey(const UString& key);
  virtual UString GetKey() { return fKey; }
  // A new item with the same owner view and theme factory on frame, a copy
  // of this one; the birth reference is the caller's.
  virtual TRef<TFrameSlideItem> Clone(TDrawFrame* frame);
  // Cancels, then asks for a thumbnail of the picture-area size; false when
  // the thumbnail held is already the whole picture and fits (unless forced).
  virtual bool RequestThumbnail(bool force);

  void SetCaption(const UString& text);
  const UString& GetCaption() const noexcept { return fCaption; }
  void SetFontParams(const TFontParams& font);
  // Takes image (leaving the caller's holder empty) unless, without force,
  // wantedSize is smaller than the picture area in either dimension; a
  // refused image stays with the caller.
  bool SetThumbnail(TRef<TImage>& image, TPoint wantedSize, TPoint sourceSize, bool force);
  TImage* Thumbnail() const noexcept { return fThumbnail.Get(); }
  TPoint SourceSize() const noexcept { return fSourceSize; }

  TRect GetPictureArea();
  TRect GetCaptionRect();
  // The fitted picture (or placeholder), centred and bottom-aligned.
  TRect GetPictureRect();
  // The thumbnail shown is as good as the area can show.
  bool HasFinalThumbnail();
  // The area has grown past the thumbnail but not to twice its size.
  bool NeedsLargerThumbnail();
  bool IsInView();
  // Caption control, caption placement and shadow; only while in view.
  void UpdateLayout();
  // The shared shadow for a picture size; none for an empty size or a
  // thumbnail with alpha.
  bool GetShadow(TPoint size, TSlideShadow& shadow);
  // Name, caption, font, key, a clone of the thumbnail, size and the two
  // request methods; then a forced request.
  void Assign(TFrameSlideItem* other);
  // The thumbnail in a new 32-bit bitmap named by the key; nil without one.
  TRef<TImage> MakeDragImage();
  // Ignores nil; follows the view's scrolling and its clean-up.
  void SetOwnerView(TFrameListView* view);

  TSlideTheme* Theme() const noexcept { return fTheme.Get(); }
  TFrameCaption* CaptionControl() const noexcept { return fCaptionControl; }
  TFrameListView* OwnerView() const noexcept { return fOwnerView; }
  const TSlideThemeFactory& ThemeFactory() const noexcept { return fThemeFactory; }
  const TSlideShadow& Shadow() const noexcept { return fShadow; }
  TPoint ShadowSize() const noexcept { return fShadowSize; }

  TThumbnailRequestProc OnRequestThumbnail;
  TThumbnailRequestProc OnCancelThumbnail;
  TSlideItemQuery OnIsInView;

private:
  TPoint ItemSize() const noexcept { return {Width(), Height()}; }
  // The thumbnail's size, or the 3 x 2 placeholder's.
  TPoint PictureSourceSize() const noexcept;
  void DropCaptionControl();
  void DropShadow();
  void PlaceCaption();
  void FollowOwnerView(bool follow);

  TRef<TSlideTheme> fTheme;
  TSlideThemeFactory fThemeFactory;
  UString fCaption;
  TRef<TImage> fThumbnail;
  TPoint fSourceSize = kZeroPoint;
  TSlideShadow fShadow;
  TPoint fShadowSize = kZeroPoint;
  UString fKey;
  TFrameCaption* fCaptionControl = nullptr;  // the child list holds it
  TFrameListView* fOwnerView = nullptr;
  TDrawTransform fTransform;
};

// Shadows by picture size below 1024 x 1024, each holding one reference of
// its picture; one instance per process (ShadowCache) between the unit's
// start-up and its end.
class TShadowCache : public TRefObject {
public:
  static constexpr int32_t kTableLimit = 1024;
  // Releases every cached picture.
  void Cleanup() override;
  // The shadow of a picture size; false for a non-positive size or when
  // the template cannot be decoded.
  bool GetShadow(TPoint size, TSlideShadow& shadow);
  void Clear() { fEntries.clear(); }

  int32_t Count() const noexcept { return static_cast<int32_t>(fEntries.size()); }

private:
  std::unordered_map<uint64_t, TSlideShadow> fEntries;
};

TShadowCache* ShadowCache();
// Forgets every shared shadow (the table and the picture names); items keep
// the shadows they hold.
void ClearShadowCache();
// Shadow pictures built since start-up (tests and diagnostics).
int32_t ShadowImagesMade();

void InitializeSlideCtrls2();
void FinalizeSlideCtrls2();

}  // namespace tamrel
