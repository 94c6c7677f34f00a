/*
 * Implements the overlay that the header declares. Free helpers turn position codes and percent
 * offsets into anchor points and pixel rectangles, and the logo code uses them to place its
 * picture. The item keeps an indexed list of image records: the logo record plus the two bar
 * records that the panel's place events write through PlaceNavImage. Draw paints the dialogs first
 * and then walks the records, inserting the root's border fill just before the first bar record.
 * Update runs the dialog fade and the panel tick, and with auto-hide it runs the bar fade, which
 * writes its opacity into the bar records. MouseEvent sends each event to the dialogs from the top
 * down, then to the detector, then to the panel, and a panel code replaces any dialog action.
 */
#include "engine/overlay/ZylThirdSlide3.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "core/text/kxCaseFolding.h"
#include "engine/draw/kx3DDrawer.h"
#include "engine/draw/kxRootItem.h"
#include "engine/overlay/CustomNavBar.h"
#include "engine/producer/kxSlideProducer.h"
#include "formats/objtext/kxIni.h"
#include "gpu/proxy/ShowServices.h"
#include "gpu/screen/Screen3D.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/color/kxColorProfile.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/ops/SysBilinearUtils.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "slides/generators/ColorGradeTexture.h"
#include "slides/generators/ObjectFilters.h"
#include "slides/objects/ZylPointerRouting.h"
#include "slides/objects/kxZylObjects4.h"
#include "text/images/kxFileAccessor.h"

namespace tamrel {

namespace {

// std::nearbyint under the default rounding mode sends halves to the even neighbour, so 2.5 gives
// 2 and 3.5 gives 4.
int32_t Nearest(double x) { return static_cast<int32_t>(std::nearbyint(x)); }

// Progress of a fade from start to end in percent; 100 once it is over.
double FadeProgress(uint32_t now, uint32_t start, uint32_t end) {
  // The tick differences are taken unsigned and then read as signed, so a counter that wraps still
  // gives small signed gaps. With start 1000, end 1200 and now 1100, elapsed is 100 and span is
  // 200, so the result is 50.
  const auto elapsed = static_cast<int32_t>(now - start);
  const auto span = static_cast<int32_t>(end - start);
  // Being at or past the end, or a span of zero (start equal to end), gives 100 and so also avoids
  // dividing by zero. A now before start gives a negative elapsed, which the clamp turns into 0.
  if (static_cast<int32_t>(now - end) >= 0 || span <= 0) return 100;
  return std::clamp(static_cast<double>(elapsed) / span * 100, 0.0, 100.0);
}

// The scale is the rectangle's size over the image's size: a 200 pixel wide image over a 100 pixel
// wide rectangle gives SX 0.5. A zero dimension keeps the default of 1. A null image still gives a
// record, which Draw skips.
TOverlayImage MakeRecord(TImage* image, TPoint topLeft, TPoint bottomRight, const TImageDrawParams& params) {
  TOverlayImage record;
  record.Image = TRef<TImage>::Share(image);
  record.Params = params;
  record.X = static_cast<float>(topLeft.X);
  record.Y = static_cast<float>(topLeft.Y);
  if (image) {
    const TPoint size = image->Params().Size;
    if (size.X > 0) record.SX = static_cast<float>(bottomRight.X - topLeft.X) / static_cast<float>(size.X);
    if (size.Y > 0) record.SY = static_cast<float>(bottomRight.Y - topLeft.Y) / static_cast<float>(size.Y);
  }
  return record;
}

TImageDrawParams ParamsWithOpacity(float opacity) {
  TImageDrawParams params;
  params.Opacity = opacity;
  return params;
}

// The screen's draw state comes back also when drawing throws.
class TStateGuard {
 public:
  // Saves the state on construction and restores it on destruction, so the screen must outlive the
  // guard. Copying is deleted so that the state is restored only once.
  explicit TStateGuard(T3DScreen* screen) : fScreen(screen), fSaved(screen->GetDrawState()) {}
  ~TStateGuard() { fScreen->SetDrawState(fSaved); }
  TStateGuard(const TStateGuard&) = delete;
  TStateGuard& operator=(const TStateGuard&) = delete;
  const TDrawState& Saved() const noexcept { return fSaved; }

 private:
  T3DScreen* fScreen;
  TDrawState fSaved;
};

}  // namespace

// --- Placement ---

TAnchorPoints AnchorForPosition(int32_t code, float offset) {
  // The own point stays on the chosen edge while the anchor moves inwards. With code 0 and offset
  // 10, the anchor is (−90, −90): PlaceInRect maps −90 to 5 % of the size, so the item's top left
  // corner sits 5 % in from the rectangle's top left corner.
  const float a = offset - 100, b = 100 - offset;
  switch (code) {
    case 0: return {{a, a}, {-100, -100}};
    case 1: return {{0, a}, {0, -100}};
    case 2: return {{b, a}, {100, -100}};
    case 3: return {{b, 0}, {100, 0}};
    case 4: return {{b, b}, {100, 100}};
    case 5: return {{0, b}, {0, 100}};
    case 6: return {{a, b}, {-100, 100}};
    case 7: return {{a, 0}, {-100, 0}};
    default: return {{0, 0}, {0, 0}};
  }
}

// The anchor fraction is (anchor / 100 + 1) / 2 of the rectangle, and the own point's fraction of
// the size is subtracted from it. For a rectangle 1920 wide, anchor X 0 and own X 0 with size 200:
// 960 − 100 gives x 860, and the right edge is 1060.
TRect PlaceInRect(const TRect& rect, TPoint size, TFloatPoint anchor, TFloatPoint own) {
  const int32_t x = rect.Left + Nearest((rect.Right - rect.Left) * (anchor.X / 100.0 + 1) * 0.5) -
                    Nearest((own.X + 100.0) * size.X / 200);
  const int32_t y = rect.Top + Nearest((rect.Bottom - rect.Top) * (anchor.Y / 100.0 + 1) * 0.5) -
                    Nearest((own.Y + 100.0) * size.Y / 200);
  return {x, y, x + size.X, y + size.Y};
}

TRect LogoPlacement(const TRect& showRect, TPoint imageSize, float sizePercent, const TAnchorPoints& points) {
  // With a show 1080 high and 10 %, the height is 108; a 400 × 200 picture then gets a width of
  // 216. A picture with a height of zero gets a width of zero.
  const int32_t height = Nearest(RectHeight(showRect) * static_cast<double>(sizePercent) / 100);
  const int32_t width = imageSize.Y > 0 ? Nearest(static_cast<double>(imageSize.X) * height / imageSize.Y) : 0;
  return PlaceInRect(showRect, {width, height}, points.Anchor, points.Own);
}

int32_t LogoPositionCode(int32_t logoPos) {
  // The option's index is looked up in the table; any index outside 0..8 gives 8, which
  // AnchorForPosition centres.
  static constexpr std::array<int32_t, 9> kCodes{7, 1, 3, 5, 8, 0, 2, 4, 6};
  return logoPos >= 0 && logoPos < static_cast<int32_t>(kCodes.size()) ? kCodes[static_cast<std::size_t>(logoPos)]
                                                                       : 8;
}

int32_t NavPositionCode(const UString& text) {
  // The index of each name is the code AnchorForPosition expects, from 0 for the top left
  // clockwise to 7, with 8 for the centre. Names are compared ignoring letter case.
  static constexpr std::array<std::u16string_view, 9> kNames{u"Left-Top",     u"Top",    u"Right-Top",
                                                             u"Right",        u"Right-Bottom", u"Bottom",
                                                             u"Left-Bottom",  u"Left",   u"Center"};
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (SameTextIgnoreCase(text, kNames[i])) return static_cast<int32_t>(i);
  return 8;
}

TPoint HalvedLogoSize(TPoint size, double targetWidth, double targetHeight) {
  // Example: 1000 × 500 with a target of 200 × 100 halves to 500 × 250 and then to 250 × 125,
  // where 250 < 400 stops the loop. Odd sides round up, so 5 becomes 3.
  while (size.X >= 2 * targetWidth && size.Y >= 2 * targetHeight) {
    const TPoint half{(size.X + 1) / 2, (size.Y + 1) / 2};
    // A 1 x 1 picture halves to itself: a target of 0 must not loop forever.
    if (half.X == size.X && half.Y == size.Y) break;
    size = half;
  }
  return size;
}

// --- The item ---

TThirdSlide::TThirdSlide() : MouseDetector(MakeRef<TMouseMoveDetector>()) { Changed = true; }

// Releases the dialogs, the panel, the records and every reference the item holds, then runs the
// base class's cleanup.
void TThirdSlide::Cleanup() {
  fDialogs.clear();
  NavPanel.Reset();
  fImages.clear();
  Logo.Reset();
  LogoColorTable.Reset();
  ColorGrade.Reset();
  MouseDetector.Reset();
  ColorTarget.Reset();
  Root.Reset();
  Project.Reset();
  Accessor.Reset();
  TDrawItem::Cleanup();
}

void TThirdSlide::SetTicks(TTickSource ticks) {
  // The detector gets the same tick source, so its idle test and the fades compare ticks from one
  // clock.
  fTicks = ticks;
  if (MouseDetector) MouseDetector->Ticks = ticks;
}

// --- Image records ---

int32_t TThirdSlide::AddImageRecord(TImage* image, TPoint topLeft, TPoint bottomRight,
                                    const TImageDrawParams& params) {
  // The returned index is the record's position in the vector. Records are only ever appended,
  // except for the whole list being cleared in Cleanup, so an index handed out stays valid.
  fImages.push_back(MakeRecord(image, topLeft, bottomRight, params));
  return static_cast<int32_t>(fImages.size()) - 1;
}

void TThirdSlide::UpdateImageRecord(int32_t index, TImage* image, TPoint topLeft, TPoint bottomRight,
                                    const TImageDrawParams& params) {
  if (index < 0 || index >= static_cast<int32_t>(fImages.size())) return;
  fImages[static_cast<std::size_t>(index)] = MakeRecord(image, topLeft, bottomRight, params);
}

void TThirdSlide::ClearImageRecord(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(fImages.size())) return;
  // The slot stays in place with a nil image, so the indices held by the logo and the bar do not
  // shift; Draw skips such a record.
  fImages[static_cast<std::size_t>(index)].Image.Reset();
}

void TThirdSlide::PlaceNavImage(TImage* image, TPoint topLeft, TPoint bottomRight, int32_t& index,
                                int32_t& slot) {
  // A new record starts at the current NavOpacity, so a bar placed while hidden or fading matches
  // the fade. An index outside the records, such as kNoImage, changes nothing and leaves the slot
  // as it was.
  if (index == -1) {
    index = AddImageRecord(image, topLeft, bottomRight, ParamsWithOpacity(NavOpacity));
  } else if (index >= 0 && index < static_cast<int32_t>(fImages.size())) {
    // The bar's fade state lives in the record's opacity: keep it.
    const TImageDrawParams kept = fImages[static_cast<std::size_t>(index)].Params;
    UpdateImageRecord(index, image, topLeft, bottomRight, kept);
  } else {
    return;
  }
  // The slot is NavImage1 or NavImage2. Draw and UpdateNavFade use these to recognise the bar's
  // records.
  slot = index;
  Changed = true;
}

void TThirdSlide::PlaceNavBarImage(TImage* image, TPoint topLeft, TPoint bottomRight, int32_t& index) {
  PlaceNavImage(image, topLeft, bottomRight, index, NavImage1);
  // Only the bar's rectangle is kept; the close picture does not update NavBarPos.
  NavBarPos = {topLeft.X, topLeft.Y, bottomRight.X, bottomRight.Y};
}

void TThirdSlide::PlaceNavCloseImage(TImage* image, TPoint topLeft, TPoint bottomRight, int32_t& index) {
  PlaceNavImage(image, topLeft, bottomRight, index, NavImage2);
}

// --- Logo ---

bool TThirdSlide::AddLogo(const UString& fileName, const TAnchorPoints& points, float sizePercent,
                          float opacity) {
  // Writing the test as !(sizePercent > 0) also rejects NaN.
  if (!(sizePercent > 0) || !Accessor) return false;
  TRef<TImage> image = Accessor->GetImage(fileName);
  if (!image) return false;
  const TPoint size = image->Params().Size;
  if (size.X <= 0 || size.Y <= 0) return false;

  TColorProfile* profile = image->Store() ? image->Store()->ColorProfile() : nullptr;
  // An identity colour cube is pushed through the transform from the picture's profile to the
  // target. DrawRecord later uses the result as the logo's grade table. When no transform is
  // created, no table is built and the logo is drawn without grading.
  if (TRef<TColorTransform> transform = CreateColorTransform(profile, ColorTarget.Get())) {
    LogoColorTable = NewSysBitmap(kCubeSteps, kCubeRows, FormatA8R8G8B8);
    FillIdentityCube32(LogoColorTable.Get());
    transform->Apply(LogoColorTable.Get());
  }

  // A picture far larger than it is drawn is halved first, so that the GPU
  // samples a picture near its drawn size.
  const double targetHeight = sizePercent / 100.0 * RectHeight(ShowRect);
  // The target width keeps the picture's aspect ratio.
  const double targetWidth = targetHeight * size.X / size.Y;
  const TPoint halved = HalvedLogoSize(size, targetWidth, targetHeight);
  if (halved.X != size.X || halved.Y != size.Y) {
    // If there is no system bitmap or the stretch fails, the full-size image is kept and drawn
    // scaled down.
    TSysBitmap* source = image->GetSysBitmap(true, false, false);
    if (source) {
      TRef<TSysBitmap> smaller = NewSysBitmapOfSize(halved, source->PixelFormat());
      if (StretchBitmap(smaller.Get(), source)) image = ImageFromBitmap(smaller.Detach(), true, fileName);
    }
  }
  Logo = image;
  // The rectangle's height comes from the percentage and its width from the aspect, so halving
  // only changes the record's SX and SY.
  const TRect rect = LogoPlacement(ShowRect, Logo->Params().Size, sizePercent, points);
  // LogoImage lets DrawRecord apply the grade and lets Draw honour HideLogo.
  LogoImage = AddImageRecord(Logo.Get(), {rect.Left, rect.Top}, {rect.Right, rect.Bottom}, ParamsWithOpacity(opacity));
  Changed = true;
  return true;
}

// --- Drawing ---

void TThirdSlide::FillBorderAroundShow(TCustom3DDrawer* drawer) {
  auto* root = Root.Get();
  auto* slideDrawer = dynamic_cast<T3DDrawer*>(drawer);
  // Without a root, or with a drawer that is not a T3DDrawer, no border is filled at all.
  if (!root || !slideDrawer) return;
  T3DScreen* screen = drawer->Screen();
  TStateGuard guard(screen);
  const double showW = RectWidth(ShowRect), showH = RectHeight(ShowRect);
  const double viewW = ViewSize.X, viewH = ViewSize.Y;
  // If any size is zero or negative, the fill is done in the unchanged state.
  if (showW <= 0 || showH <= 0 || viewW <= 0 || viewH <= 0) {
    root->BorderFill(slideDrawer);
    return;
  }
  // The show's aspect ratio is compared with the view's. A 1920 × 1080 show (1.78) in a 1600 ×
  // 1200 view (1.33) spans the width, so ViewRect becomes 1600 × 900. A nonzero AspectFlag swaps
  // the choice. The guard restores the screen's state on return.
  bool spansWidth = showW / showH >= viewW / viewH;
  if (AspectFlag) spansWidth = !spansWidth;
  TDrawState state = guard.Saved();
  if (spansWidth)
    state.ViewRect = {0, 0, static_cast<float>(viewW), static_cast<float>(std::nearbyint(viewW * showH / showW))};
  else
    state.ViewRect = {0, 0, static_cast<float>(std::nearbyint(viewH * showW / showH)), static_cast<float>(viewH)};
  state.ViewSize = {state.ViewRect.Right, state.ViewRect.Bottom};
  screen->SetDrawState(state);
  root->BorderFill(slideDrawer);
}

void TThirdSlide::DrawRecord(TCustom3DDrawer* drawer, TOverlayImage& record, int32_t index) {
  if (index == LogoImage && LogoColorTable) {
    // The grade wrapper is created on first use. The grade is set only when a texture comes back,
    // and it then stays in the record's parameters.
    if (!ColorGrade) ColorGrade = MakeRef<TColorGradeWrapper>(nullptr);
    if (T3DTexture* table = ColorGrade->GetTexture(drawer->Screen(), kLutCube, LogoColorTable.Get()))
      record.Params.Grade = {0, table, table, 1};
  }
  // The image is drawn at (X, Y), with the X axis scaled by SX and the Y axis by SY.
  drawer->DrawImage(record.Image.Get(), record.Params, {record.X, record.Y, 0}, record.Pivot, {record.SX, 0, 0},
                    {0, record.SY, 0});
}

void TThirdSlide::Draw(TCustom3DDrawer* drawer) {
  T3DScreen* screen = drawer ? drawer->Screen() : nullptr;
  if (!screen) return;
  {
    TStateGuard guard(screen);
    // With no draw size set, the show's size is used.
    if (DrawSize.X == 0 && DrawSize.Y == 0) DrawSize = RectSize(ShowRect);
    const TDrawState view =
        CentredState(guard.Saved(), {static_cast<float>(DrawSize.X), static_cast<float>(DrawSize.Y)});

    // Each dialog is centred for its own size. Drawn tells UpdateDialogFade that the dialog's fade
    // may begin.
    for (const TRef<TZylDialog>& dialog : fDialogs) {
      drawer->DrawItem(dialog.Get(), CentredState(guard.Saved(), dialog->Size));
      dialog->Drawn = true;
    }

    screen->SetDrawState(view);
    // firstBar is the lower of the two bar indices, so the border fill lands above the records
    // before it, such as the logo, and below the bar. When both indices are kNoImage, the loop
    // does not reach it.
    const int32_t firstBar = std::min(NavImage1, NavImage2);
    const bool withBar = NavPanel && !HideNav;
    for (int32_t i = 0; i < static_cast<int32_t>(fImages.size()); ++i) {
      TOverlayImage& record = fImages[static_cast<std::size_t>(i)];
      const bool isBar = i == NavImage1 || i == NavImage2;
      if (withBar && i == firstBar) {
        FillBorderAroundShow(drawer);
        // The centred view state is applied again before the remaining records.
        screen->SetDrawState(view);
      }
      if (!record.Image || (isBar && HideNav) || (i == LogoImage && HideLogo)) continue;
      DrawRecord(drawer, record, i);
    }
  }
  // Without a bar drawn above it, the border goes around the whole show.
  if (!NavPanel || HideNav || (NavImage1 == kNoImage && NavImage2 == kNoImage)) {
    if (auto* slideDrawer = dynamic_cast<T3DDrawer*>(drawer); slideDrawer && Root) Root->BorderFill(slideDrawer);
  }
  // Both change flags are cleared; Dirty is left as it is.
  Changed = false;
  Changed2 = false;
}

// --- Updates ---

void TThirdSlide::Update(double time) {
  // The dialog fade runs first, then the panel's tick, then the bar fade, which runs only with
  // auto-hide.
  UpdateDialogFade();
  if (NavPanel) NavPanel->Tick(time);
  if (AutoHideNav) UpdateNavFade();
}

void TThirdSlide::UpdateDialogFade() {
  if (Current < 0 || Current >= static_cast<int32_t>(fDialogs.size())) return;
  TZylDialog* dialog = fDialogs[static_cast<std::size_t>(Current)].Get();
  // The fade waits for the first draw, so a new dialog, which starts at opacity 0, fades in from
  // the moment it is seen.
  if (!dialog->Drawn) return;
  // Once a closing dialog is below 1 it is no longer faded, so the removal below takes place.
  if (!(Closing && dialog->Opacity < 1)) {
    const uint32_t now = Now();
    if (RestartFade) {
      FadeStart = now;
      FadeEnd = now + kDialogFadeMs;
      RestartFade = false;
    }
    // Opacity is in percent. When closing and 150 ms into the 200 ms fade, c is 75 and the opacity
    // is 25.
    const double c = FadeProgress(now, FadeStart, FadeEnd);
    DialogOpacity = static_cast<float>(Closing ? 100 - c : c);
    if (std::fabs(DialogOpacity - dialog->Opacity) > 0.001f) {
      dialog->Opacity = DialogOpacity;
      Changed2 = true;
    }
  }
  if (Closing && dialog->Opacity < 1) RemoveDialog(Current);
}

void TThirdSlide::UpdateNavFade() {
  const uint32_t now = Now();
  const double d = FadeProgress(now, NavFadeStart, NavFadeEnd);
  if (NavPanel && NavPanel->Hover) MouseDetector->Expire(false);
  // A change in the idle state reverses the fade. Example: halfway through a fade-out? No: 40 %
  // into a fade-out (opacity 60), a mouse move picks the fade-in of 500 ms, so the end is now +
  // 200 and the start is now − 300. On the next frame d is 60, and the opacity stays at 60.
  if (MouseDetector->IsIdle() != NavHidden) {
    // A reversed fade starts where the old one stands.
    const int32_t duration = NavHidden ? NavFadeIn : NavFadeOut;
    NavHidden = !NavHidden;
    NavFadeEnd = now + static_cast<uint32_t>(Nearest(duration * d / 100));
    NavFadeStart = NavFadeEnd - static_cast<uint32_t>(duration);
    return;
  }
  // While hidden the opacity falls as the fade runs; while shown it rises. It is written into both
  // bar records, and Changed2 is raised only for a real change.
  NavOpacity = static_cast<float>(NavHidden ? 100 - d : d);
  for (int32_t index : {NavImage1, NavImage2}) {
    if (index < 0 || index >= static_cast<int32_t>(fImages.size())) continue;
    TImageDrawParams& params = fImages[static_cast<std::size_t>(index)].Params;
    if (std::fabs(params.Opacity - NavOpacity) > 0.001f) {
      params.Opacity = NavOpacity;
      Changed2 = true;
    }
  }
}

void TThirdSlide::RelayoutNav(TPoint viewSize, bool fullScreen, uint8_t aspectFlag) {
  if (!NavPanel) return;
  ViewSize = viewSize;
  // DrawSize is taken from the view only when it is unset and the view is not full screen.
  if (!fullScreen && DrawSize.X == 0 && DrawSize.Y == 0) DrawSize = viewSize;
  AspectFlag = aspectFlag;
  // The old bar records are emptied in place; Setup then places the bar's pictures again.
  ClearImageRecord(NavImage1);
  ClearImageRecord(NavImage2);
  TIniList* main = Project ? IniFindSection(Project.Get(), u"Main") : nullptr;
  const float viewScale = static_cast<float>(IniGetFloat(IniFindItem(main, u"opt_nav_viewscale"), 10));
  const bool useVideoScale = IniGetInteger(IniFindItem(main, u"opt_nav_usevideoscale"), 0) != 0;
  const bool videoExit = IniGetInteger(IniFindItem(main, u"opt_nav_videoexit"), 1) != 0;
  const auto offset = static_cast<float>(IniGetFloat(IniFindItem(main, u"opt_nav_offset"), 0));
  const TAnchorPoints points =
      AnchorForPosition(NavPositionCode(IniReadString(main, u"opt_cp", u"Center")), offset);
  // A fresh layout is set only for a bar at the window's bottom. Otherwise the layout from
  // creation over the show rectangle stays.
  if (NavAtWindowBottom) NavPanel->SetLayout({0, 0}, viewSize, viewScale, points.Anchor, points.Own);
  // The video exit here follows the fullScreen argument, whereas at creation it follows the
  // full-screen or borderless options.
  NavPanel->Setup(IniReadString(main, u"opt_nav_inifile", UString()), useVideoScale, videoExit && fullScreen,
                  ShowLength, Volume);
}

// --- Dialogs ---

TZylDialog* TThirdSlide::TopDialog() const { return fDialogs.empty() ? nullptr : fDialogs.back().Get(); }

TZylDialog* TThirdSlide::FindDialog(const UString& name, int32_t& index) const {
  // A linear search from the bottom of the stack, so the first match wins.
  for (std::size_t i = 0; i < fDialogs.size(); ++i)
    if (fDialogs[i]->DialogName == name) {
      index = static_cast<int32_t>(i);
      return fDialogs[i].Get();
    }
  index = -1;
  return nullptr;
}

void TThirdSlide::OpenDialog(TRef<TZylDialog> dialog) {
  if (!dialog || Closing) return;
  int32_t index = -1;
  // Opening a name that is already open acts as a toggle: the open dialog fades out and the new
  // object is dropped.
  if (FindDialog(dialog->DialogName, index)) {
    CloseDialog(index);
    return;
  }
  // Invisible until its fade-in starts after the first draw.
  dialog->Opacity = 0;
  fDialogs.push_back(std::move(dialog));
  // The new dialog becomes the one UpdateDialogFade fades.
  Current = static_cast<int32_t>(fDialogs.size()) - 1;
  RestartFade = true;
  Changed = true;
}

void TThirdSlide::CloseDialog(int32_t index) {
  if (Closing || fDialogs.empty()) return;
  const auto count = static_cast<int32_t>(fDialogs.size());
  Current = index < 0 || index >= count ? count - 1 : index;
  // UpdateDialogFade runs the fade-out and removes the dialog below opacity 1, and RemoveDialog
  // clears Closing.
  Closing = true;
  RestartFade = true;
}

void TThirdSlide::RemoveDialog(int32_t index) {
  const auto count = static_cast<int32_t>(fDialogs.size());
  if (index == -1) index = count - 1;
  if (index < 0 || index >= count) return;
  fDialogs.erase(fDialogs.begin() + index);
  Changed = true;
  // Clearing Closing allows the next open or close.
  Closing = false;
}

void TThirdSlide::CloseAllDialogs() {
  int32_t top = -1;
  // Finds the topmost visible dialog, scanning from the top.
  for (int32_t i = static_cast<int32_t>(fDialogs.size()) - 1; i >= 0 && top < 0; --i)
    if (fDialogs[static_cast<std::size_t>(i)]->Visible) top = i;
  if (top < 0) return;
  // Going downwards means each erase shifts only dialogs already visited. Example: [A visible, B
  // hidden, C visible]: top is 2, A is removed giving [B, C], and C, now at 1, fades out.
  for (int32_t i = top - 1; i >= 0; --i)
    if (fDialogs[static_cast<std::size_t>(i)]->Visible) RemoveDialog(i);
  for (std::size_t i = 0; i < fDialogs.size(); ++i)
    if (fDialogs[i]->Visible) {
      CloseDialog(static_cast<int32_t>(i));
      return;
    }
}

bool TThirdSlide::AnyDialogVisible() const {
  return std::any_of(fDialogs.begin(), fDialogs.end(), [](const TRef<TZylDialog>& d) { return d->Visible; });
}

TFloatPoint TThirdSlide::ToDialogPoint(TZylDialog* dialog, int32_t x, int32_t y) const {
  const TPoint slide{Nearest(dialog->Size.Width), Nearest(dialog->Size.Height)};
  const TPoint fit = FitSizeInside(slide, ViewSize);
  // A zero fit gives (−1, −1), a point outside the slide.
  if (fit.X <= 0 || fit.Y <= 0) return {-1, -1};
  // The point is offset by the centring margin and scaled by slide size over fitted size. If a
  // 1920 × 1080 dialog fits as 1280 × 720 in a 1280 × 1024 view, the margin is 152 and view y 512
  // maps to (512 − 152) / 720 × 1080 = 540.
  return {static_cast<float>(Nearest((x - (ViewSize.X - fit.X) / 2.0) / fit.X * dialog->Size.Width)),
          static_cast<float>(Nearest((y - (ViewSize.Y - fit.Y) / 2.0) / fit.Y * dialog->Size.Height))};
}

UString TThirdSlide::ActionAtPoint(int32_t x, int32_t y, TZylObject*& object) {
  object = nullptr;
  TZylDialog* dialog = TopDialog();
  if (!dialog) return {};
  const TFloatPoint at = ToDialogPoint(dialog, x, y);
  TFloatPoint point{0, 0};
  // Only the top dialog is asked, and only objects that AcceptsClicks passes can be hit.
  object = dialog->FindObjectAt(point, THitFilter::Of<&AcceptsClicks>(), at.X, at.Y);
  return object ? object->Action : UString();
}

bool TThirdSlide::MouseEvent(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t kind,
                             TZylActionInfo& action, TZylObject*& object) {
  action = EmptyActionInfo;
  object = nullptr;
  // The dialogs are tried from the top down until one answers with an object. Changed2 records a
  // change in any dialog that was tried.
  for (auto it = fDialogs.rbegin(); it != fDialogs.rend() && !object; ++it) {
    TZylDialog* dialog = it->Get();
    const TFloatPoint at = ToDialogPoint(dialog, x, y);
    object = HandlePointerEvent(dialog, shift, at.X, at.Y, button, kind, action, true);
    if (dialog->IsChanged()) Changed2 = true;
  }
  // Every event counts as mouse activity for the bar's auto-hide.
  MouseDetector->MouseMoved(x, y);
  TNavAction nav;
  if (NavPanel) {
    if (kind == kPointerPress)
      nav = NavPanel->MouseDown(button, shift, x, y);
    else if (kind == kPointerRelease)
      nav = NavPanel->MouseUp(button, shift, x, y);
    else
      nav = NavPanel->MouseMove(button, shift, x, y);
  }
  // "Over the panel" is no command: it only makes the event handled.
  if (nav.Code != kNavNone && nav.Code != kNavOverPanel) {
    // A command from the bar replaces any action from a dialog, and the object is cleared so the
    // bar's command wins.
    MakeActionInfo(action, nav.Code, 0, UString());
    object = nullptr;
  }
  return object || (NavPanel && NavPanel->Hover) || nav.Code != kNavNone;
}

int32_t TThirdSlide::NavHoverState() {
  if (!NavPanel) return 0;
  if (NavPanel->Hover) return 2;
  return MouseDetector->IsIdle() ? 0 : 1;
}

// --- Creation ---

TRef<TThirdSlide> CreateShowOverlay(TFileAccessor* accessor, TIniFile* project, TPoint viewSize,
                                    const TNavEngineMethods& engine, bool noNavigation, double showLength,
                                    double volume, bool noOverlayExtras, TRootItem* root,
                                    TColorProfile* colorTarget) {
  auto overlay = MakeRef<TThirdSlide>();
  overlay->Engine = engine;
  overlay->Root = TRef<TRootItem>::Share(root);
  overlay->Project = TRef<TIniFile>::Share(project);
  overlay->Accessor = TRef<TFileAccessor>::Share(accessor);
  overlay->ColorTarget = TRef<TColorProfile>::Share(colorTarget);
  overlay->ShowLength = showLength;
  overlay->Volume = volume;
  overlay->ViewSize = viewSize;

  TIniList* main = project ? IniFindSection(project, u"Main") : nullptr;
  auto integer = [main](const char16_t* key, int32_t fallback) {
    return IniGetInteger(IniFindItem(main, key), fallback);
  };
  auto number = [main](const char16_t* key, double fallback) { return IniGetFloat(IniFindItem(main, key), fallback); };
  // Without a project or the options, the show rectangle is 1920 × 1080.
  overlay->ShowRect = {0, 0, integer(u"opt_scr_width", 1920), integer(u"opt_scr_height", 1080)};

  const UString logoFile = IniReadString(main, u"opt_logo_fn", UString());
  // The logo needs both a file name and opt_logo equal to 1.
  if (!logoFile.empty() && integer(u"opt_logo", 0) == 1) {
    const int32_t code = LogoPositionCode(integer(u"opt_logo_pos", 0));
    const auto opacity = static_cast<float>(number(u"opt_logo_opacity", 100));
    const auto offset = static_cast<float>(number(u"opt_logo_offset", 0));
    const auto size = static_cast<float>(number(u"opt_logo_size", 10));
    overlay->AddLogo(logoFile, AnchorForPosition(code, offset), size, opacity);
  }
  overlay->NavImage1 = overlay->NavImage2 = TThirdSlide::kNoImage;

  const bool wantsBar = integer(u"opt_hidecursor", 2) != 1 && integer(u"opt_fcp", 0) == 1;
  // Any of the three conditions leaves the overlay with no panel, so the navigation members below
  // keep their defaults.
  if (noOverlayExtras || noNavigation || !wantsBar) return overlay;

  auto panel = MakeRef<TNavPanel>();
  panel->ShowBackground = integer(u"opt_nav_showbg", 0) != 0;
  panel->Hue = integer(u"opt_nav_hue", 0);
  const auto viewScale = static_cast<float>(number(u"opt_nav_viewscale", 10));
  const bool useVideoScale = integer(u"opt_nav_usevideoscale", 0) != 0;
  const auto offset = static_cast<float>(number(u"opt_nav_offset", 0));
  const TAnchorPoints points = AnchorForPosition(NavPositionCode(IniReadString(main, u"opt_cp", u"Center")), offset);
  // Button names come from numbered keys starting at 1; a missing key gives an empty name.
  const int32_t buttonCount = integer(u"opt_newnavbuttons_count", 0);
  for (int32_t i = 1; i <= buttonCount; ++i)
    panel->Buttons.push_back(IniReadString(main, u"opt_newnavbutton" + IntegerToText(i), UString()));
  overlay->AutoHideNav = integer(u"opt_hidenavbar", 0) != 0;
  // An auto-hidden bar starts hidden at opacity 0 and fades in on the first mouse activity.
  overlay->NavHidden = overlay->AutoHideNav;
  // The option is taken as seconds and turned into ticks of ms; a negative value becomes 0.
  overlay->MouseDetector->Interval = static_cast<uint32_t>(std::max(0, integer(u"opt_nav_hideinterval", 0))) * 1000u;
  overlay->MouseDetector->Expire(true);
  overlay->NavFadeOut = integer(u"opt_nav_hidefadeout", 1000);
  overlay->NavFadeIn = integer(u"opt_nav_fadein", 500);
  overlay->NavAtWindowBottom = integer(u"opt_nav_wndbottom", 1) != 0;
  overlay->NavOpacity = overlay->AutoHideNav ? 0 : 100;
  const bool fullOrBorderless = integer(u"opt_scr_full", 1) != 0 || integer(u"opt_withoutborder", 0) != 0;
  const bool videoExit = integer(u"opt_nav_videoexit", 1) != 0 && fullOrBorderless;

  panel->Engine = engine;
  panel->Accessor = TRef<TFileAccessor>::Share(accessor);
  // The events are bound to the overlay, so the bar's pictures become the overlay's bar and close
  // records. The overlay owns the panel through NavPanel.
  panel->OnPlaceBar = TPlaceImageEvent::Bind<&TThirdSlide::PlaceNavBarImage>(overlay.Get());
  panel->OnPlaceClose = TPlaceImageEvent::Bind<&TThirdSlide::PlaceNavCloseImage>(overlay.Get());
  if (overlay->NavAtWindowBottom)
    panel->SetLayout({0, 0}, viewSize, viewScale, points.Anchor, points.Own);
  else
    panel->SetLayout({overlay->ShowRect.Left, overlay->ShowRect.Top},
                     {overlay->ShowRect.Right, overlay->ShowRect.Bottom}, viewScale, points.Anchor, points.Own);
  // NavPanel is set before Setup runs.
  overlay->NavPanel = panel;
  panel->Setup(IniReadString(main, u"opt_nav_inifile", UString()), useVideoScale, videoExit, showLength, volume);
  return overlay;
}

}  // namespace tamrel
