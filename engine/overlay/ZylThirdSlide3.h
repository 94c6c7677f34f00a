// TThirdSlide: the overlay draw item above a show's slides, the root item's
// last child. It draws the show's logo, the navigation bar with its
// automatic hiding, the dialog slides opened by actions and, under the bar,
// the root's border fill; it routes the viewer's mouse events to the
// dialogs and the bar before the slides see them. CreateShowOverlay builds
// it from the project's [Main] options: the show engine for the preview,
// the encoder's video transform for every rendering (without navigation).
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/calc/kxFloatTypes.h"
#include "engine/overlay/MouseMoveDetection.h"
#include "engine/overlay/ZylNavigationPanel3.h"
#include "gpu/proxy/DrawTree.h"
#include "slides/objects/ZylActionTypes.h"

namespace tamrel {

class TColorGradeWrapper;
class TColorProfile;
class TFileAccessor;
class TImage;
class TIniFile;
class TRootItem;
class TSysBitmap;
class TZylDialog;
class TZylObject;

// Placement in percent: an anchor point of the rectangle and the item's own
// point, each −100 (left, top) .. 100 (right, bottom), 0 the centre.
struct TAnchorPoints {
  TFloatPoint Anchor{0, 0};
  TFloatPoint Own{0, 0};
};

// Position codes 0..7 run clockwise from the top left; 8 and any other
// value centre. An offset of o percent moves the item inwards by o / 200 of
// the rectangle's size.
TAnchorPoints AnchorForPosition(int32_t code, float offset);
// The item of the size placed so that its own point lands on the anchor
// point of the rectangle (halves to even).
TRect PlaceInRect(const TRect& rect, TPoint size, TFloatPoint anchor, TFloatPoint own);
// The logo's rectangle: size percent of the show's height, the picture's
// aspect kept.
TRect LogoPlacement(const TRect& showRect, TPoint imageSize, float sizePercent, const TAnchorPoints& points);
// The code of a logo position ("opt_logo_pos").
int32_t LogoPositionCode(int32_t logoPos);
// The code of a navigation bar position ("opt_cp"), centre for unknown texts.
int32_t NavPositionCode(const UString& text);
// The size a logo is halved to (rounding up) while it is at least twice the
// target in both directions; stops when halving no longer shrinks it.
TPoint HalvedLogoSize(TPoint size, double targetWidth, double targetHeight);

// One picture the overlay draws: the image over a rectangle of the show.
struct TOverlayImage {
  TRef<TImage> Image;  // nil for a cleared record
  TImageDrawParams Params;
  float X = 0, Y = 0;
  TFloatPoint Pivot{0, 0};
  // Rectangle size / image size.
  float SX = 1, SY = 1;
};

class TThirdSlide : public TDrawItem {
 public:
  // Index of a bar record that does not exist.
  static constexpr int32_t kNoImage = 999;
  static constexpr uint32_t kDialogFadeMs = 200;

  TThirdSlide();
  void Cleanup() override;

  bool IsChanged() override { return Changed || Dirty || Changed2; }
  void Draw(TCustom3DDrawer* drawer) override;
  // Once per engine frame: the dialog fade, the bar's tick and its
  // automatic hiding.
  void Update(double time);

  // --- Image records ---
  int32_t AddImageRecord(TImage* image, TPoint topLeft, TPoint bottomRight, const TImageDrawParams& params);
  // Rebuilds the record in place; an index outside the records is ignored.
  void UpdateImageRecord(int32_t index, TImage* image, TPoint topLeft, TPoint bottomRight,
                         const TImageDrawParams& params);
  // Drops the record's image; an index outside the records is ignored.
  void ClearImageRecord(int32_t index);
  // The panel's placing methods: index −1 adds a record (written back),
  // another rebuilds that record keeping its parameters (and opacity).
  void PlaceNavBarImage(TImage* image, TPoint topLeft, TPoint bottomRight, int32_t& index);
  void PlaceNavCloseImage(TImage* image, TPoint topLeft, TPoint bottomRight, int32_t& index);

  // The logo file through the accessor, halved towards its target size and
  // colour-managed; false (no record) when it cannot be opened or the size
  // is 0 or less.
  bool AddLogo(const UString& fileName, const TAnchorPoints& points, float sizePercent, float opacity);
  // Lays the bar out again for a new view; only with a panel.
  void RelayoutNav(TPoint viewSize, bool fullScreen, uint8_t aspectFlag);

  // --- Dialogs ---
  TZylDialog* TopDialog() const;
  // The first dialog of that name (index −1 and nil for none).
  TZylDialog* FindDialog(const UString& name, int32_t& index) const;
  // Appends the dialog and fades it in; a dialog of that name already open
  // fades out instead. Dropped while a fade-out runs.
  void OpenDialog(TRef<TZylDialog> dialog);
  // Fades out the dialog (−1 or out of range: the last) unless a fade-out runs.
  void CloseDialog(int32_t index);
  // Takes the dialog (−1: the top one) out at once.
  void RemoveDialog(int32_t index);
  // Every visible dialog but the topmost visible one goes at once; the
  // first visible one left fades out.
  void CloseAllDialogs();
  bool AnyDialogVisible() const;
  // The top dialog's object at the view point and its action text.
  UString ActionAtPoint(int32_t x, int32_t y, TZylObject*& object);
  // Kind 0 move, 1 down, 2 up; button 1 is the main one. Answers whether
  // the overlay handled it (an object of a dialog was hit, the panel is
  // under the mouse or the panel set an action).
  bool MouseEvent(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t kind, TZylActionInfo& action,
                  TZylObject*& object);
  // 0 without a panel; 2 while the mouse is over it; else 1 while the mouse
  // moved within the detector's interval.
  int32_t NavHoverState();

  // One tick source for the overlay, its detector and the fades.
  void SetTicks(TTickSource ticks);

  const std::vector<TOverlayImage>& Images() const noexcept { return fImages; }
  const std::vector<TRef<TZylDialog>>& Dialogs() const noexcept { return fDialogs; }

  bool Changed2 = false;
  bool NavAtWindowBottom = false;
  TRect ShowRect{0, 0, 1920, 1080};
  TPoint ViewSize{0, 0};
  TRef<TRootItem> Root;
  TRef<TIniFile> Project;
  TPoint DrawSize{0, 0};
  TRef<TNavPanel> NavPanel;
  TRect NavBarPos{0, 0, 0, 0};
  double ShowLength = 0, Volume = 0;
  TRef<TMouseMoveDetector> MouseDetector;
  TNavEngineMethods Engine;
  bool AutoHideNav = false;
  int32_t NavFadeOut = 1000, NavFadeIn = 500;
  float NavOpacity = 100;
  int32_t NavImage1 = kNoImage, NavImage2 = kNoImage;
  int32_t LogoImage = -1;
  TRef<TFileAccessor> Accessor;
  TRef<TImage> Logo;
  TRef<TSysBitmap> LogoColorTable;
  TRef<TColorGradeWrapper> ColorGrade;
  // The profile colours are managed into; nil for the output profile.
  TRef<TColorProfile> ColorTarget;
  uint8_t AspectFlag = 0;
  // Leave the bar (the engine's pictures without it) or the logo undrawn.
  bool HideNav = false;
  bool HideLogo = false;

  // Dialog fade.
  bool Closing = false;
  bool RestartFade = false;
  uint32_t FadeStart = 0, FadeEnd = 0;
  int32_t Current = 0;
  float DialogOpacity = 0;
  // Navigation fade: the bar is (going) hidden.
  bool NavHidden = false;
  uint32_t NavFadeStart = 0, NavFadeEnd = 0;

 private:
  uint32_t Now() const { return ReadTick(fTicks); }
  void UpdateDialogFade();
  void UpdateNavFade();
  // The root's border fill around the show fitted into ViewSize.
  void FillBorderAroundShow(TCustom3DDrawer* drawer);
  void DrawRecord(TCustom3DDrawer* drawer, TOverlayImage& record, int32_t index);
  void PlaceNavImage(TImage* image, TPoint topLeft, TPoint bottomRight, int32_t& index, int32_t& slot);
  // The point of the view mapped into the dialog's slide.
  TFloatPoint ToDialogPoint(TZylDialog* dialog, int32_t x, int32_t y) const;

  std::vector<TOverlayImage> fImages;
  std::vector<TRef<TZylDialog>> fDialogs;
  TTickSource fTicks;
};

// Reads the overlay options from the project's [Main] section and builds
// the overlay. The encoder passes noNavigation, no engine methods and zero
// lengths; colorTarget nil manages colours into the output profile.
TRef<TThirdSlide> CreateShowOverlay(TFileAccessor* accessor, TIniFile* project, TPoint viewSize,
                                    const TNavEngineMethods& engine, bool noNavigation, double showLength,
                                    double volume, bool noOverlayExtras, TRootItem* root,
                                    TColorProfile* colorTarget);

}  // namespace tamrel
