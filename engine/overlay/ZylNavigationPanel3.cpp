/*
 * Connects a show's navigation panel to a concrete bar. Setup loads the design through Accessor,
 * gets a bar from the factory and wires its callbacks to the panel and to Engine. SetLayout must
 * come before any placement, because PlaceBar and PlaceClose return early without it. Mouse events
 * reach the bar scaled into its bitmap's pixels. While the bar handles an event it may call
 * ButtonAction, which writes Action, and HandleMouse then returns that Action. Placed bitmaps are
 * copied into images and passed on through OnPlaceBar and OnPlaceClose.
 */
#include "engine/overlay/ZylNavigationPanel3.h"

#include <array>
#include <cmath>
#include <string_view>

#include "core/streams/kxStream.h"
#include "core/text/kxCaseFolding.h"
#include "engine/overlay/CustomNavBar.h"
#include "engine/overlay/ZylThirdSlide3.h"
#include "formats/objtext/kxIni.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "platform/screen/SDLScreen.h"
#include "text/images/kxFileAccessor.h"

namespace tamrel {

namespace {

// Video-style bars report their pause and exit buttons by these indices.
constexpr int32_t kVideoPauseIndex = -1;
constexpr int32_t kVideoExitIndex = -2;

// Rounds with the current rounding mode, so under the default mode 2.5 becomes 2 and 3.5 becomes
// 4.
int32_t NearestPanelPixel(double x) { return static_cast<int32_t>(std::nearbyint(x)); }

bool Inside(const TRect& r, int32_t x, int32_t y) noexcept {
  // Right and Bottom are exclusive: a rect from 0 to 10 contains x 0..9.
  return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
}

TRect ToRect(TPoint topLeft, TPoint bottomRight) noexcept {
  return {topLeft.X, topLeft.Y, bottomRight.X, bottomRight.Y};
}

// The design's folder: up to its last separator, '/' for absolute paths
// and '\' for the others.
UString DesignFolder(const UString& designFile) {
  // "/shows/a/nav.ini" gives "/shows/a/", "C:\x\nav.ini" gives "C:\x\", and a name with no
  // separator gives an empty folder.
  const char16_t separator = !designFile.empty() && designFile[0] == u'/' ? u'/' : u'\\';
  const std::size_t last = designFile.rfind(separator);
  return last == UString::npos ? UString() : designFile.substr(0, last + 1);
}

// An image over a copy of the bar's bitmap: the bar may draw into or
// replace its bitmap while the overlay still shows the old picture.
TRef<TImage> ImageOfCopy(TSysBitmap* bitmap, const UString& name) {
  TRef<TSysBitmap> copy = NewSysBitmapOfSize(bitmap->Size(), bitmap->PixelFormat());
  copy->CopyFromBitmap(bitmap);
  return ImageFromBitmap(copy.Detach(), true, name);
}

}  // namespace

int32_t NavCodeForButtonName(const UString& name) {
  // Lookup ignores case; any other name, including a design's extra buttons, maps to kNavNone.
  static constexpr std::array<std::pair<std::u16string_view, int32_t>, 7> kCodes{{
      {u"exit", kNavExit},
      {u"backward", kNavBackward},
      {u"forward", kNavForward},
      {u"help", kNavHelp},
      {u"pause", kNavPause},
      {u"print", kNavPrint},
      {u"home", kNavHome},
  }};
  for (const auto& [text, code] : kCodes)
    if (SameTextIgnoreCase(name, text)) return code;
  return kNavNone;
}

void TNavPanel::Cleanup() {
  // Images, bar, buttons and accessor are released before the base cleanup runs.
  BarImage.Reset();
  CloseImage.Reset();
  Bar.Reset();
  Buttons.clear();
  Accessor.Reset();
  TRefObject::Cleanup();
}

void TNavPanel::SetLayout(TPoint topLeft, TPoint bottomRight, float viewScale, TFloatPoint anchor,
                          TFloatPoint ownPoint) {
  LayoutRect = ToRect(topLeft, bottomRight);
  ViewScale = viewScale;
  Anchor = anchor;
  OwnPoint = ownPoint;
  LayoutSet = true;
}

// Bar is reset first, so any early return below leaves the panel without a bar and HitTest only
// sees the old rects.
void TNavPanel::Setup(const UString& designFile, bool useVideoScale, bool videoExit, double showLength,
                      double volume) {
  Bar.Reset();
  ShowLength = showLength;
  TRef<TStream> stream = Accessor ? Accessor->OpenStream(designFile) : nullptr;
  if (!stream) return;
  auto design = MakeRef<TIniFile>();
  if (!IniLoadFromStream(design.Get(), stream.Get())) return;
  // The "VideoStyle" key of [Common] picks both the factory kind and the pause/exit index handling
  // in ButtonAction.
  VideoStyle = IniReadSectionInteger(design.Get(), u"Common", u"VideoStyle", 0) != 0;
  Bar = CreateNavBar(VideoStyle ? u"video" : u"");
  if (!Bar) return;

  // Only a video-style bar asked for its own exit gets the close callbacks; other bars get empty
  // methods and never place a close image.
  const bool closeOfItsOwn = videoExit && VideoStyle;
  Bar->OnPlaceBar = TMethod<void(TSysBitmap*)>::Bind<&TNavPanel::PlaceBar>(this);
  Bar->OnPlaceClose = closeOfItsOwn ? TMethod<void(TPoint, TPoint)>::Bind<&TNavPanel::PlaceClose>(this)
                                    : TMethod<void(TPoint, TPoint)>();
  Bar->OnLoadImage = TMethod<TRef<TSysBitmap>(const UString&)>::Bind<&TNavPanel::LoadImage>(this);
  Bar->OnButton = TMethod<void(int32_t)>::Bind<&TNavPanel::ButtonAction>(this);
  Bar->OnGetShowLength = TMethod<double()>::Bind<&TNavPanel::GetShowLength>(this);
  Bar->IsPlaying = Engine.IsPlaying;
  Bar->SeekTo = Engine.SeekTo;
  Bar->SetVolume = Engine.SetVolume;
  Bar->TogglePause = Engine.TogglePause;
  Bar->OnIsUpperHalf = closeOfItsOwn ? TMethod<bool()>::Bind<&TNavPanel::IsUpperHalf>(this) : TMethod<bool()>();
  Bar->ShowBackground = ShowBackground;
  Bar->Hue = Hue;

  // Callbacks are set before LoadDesign and the sizing calls, so anything the bar calls from them
  // is already wired.
  Bar->LoadDesign(design.Get(), DesignFolder(designFile));
  Bar->SetLayoutWidth(RectWidth(LayoutRect));
  if (useVideoScale)
    Bar->SetHeight(NearestPanelPixel(RectHeight(LayoutRect) * static_cast<double>(ViewScale) / 100));
  else
    Bar->SetScale(MainBackingScale());  // the display's DPI / 96

  // Names the design lacks are left out; the rest keep the show's order.
  std::vector<int32_t> indices;
  // With Buttons {"home","exit"} and Names {"exit","pause","home"}, the result is {2,0}. If a name
  // occurs twice in Names, its first position wins.
  for (const UString& name : Buttons)
    for (std::size_t i = 0; i < Bar->Names.size(); ++i)
      if (SameTextIgnoreCase(Bar->Names[i], name)) {
        indices.push_back(static_cast<int32_t>(i));
        break;
      }
  Bar->SetButtons(indices);
  Bar->SetTime(0);
  Bar->ShowVolume(volume);
}

void TNavPanel::Tick(double time) {
  // Without a bar, ticks are dropped.
  if (Bar) Bar->SetTime(time);
}

bool TNavPanel::HitTest(int32_t x, int32_t y) const {
  // The close rect only counts for video-style bars.
  return Inside(BarRect, x, y) || (VideoStyle && Inside(CloseRect, x, y));
}

TNavAction TNavPanel::MouseDown(int32_t button, uint8_t shift, int32_t x, int32_t y) {
  return HandleMouse(TEventKind::Down, button, shift, x, y);
}
TNavAction TNavPanel::MouseMove(int32_t button, uint8_t shift, int32_t x, int32_t y) {
  return HandleMouse(TEventKind::Move, button, shift, x, y);
}
TNavAction TNavPanel::MouseUp(int32_t button, uint8_t shift, int32_t x, int32_t y) {
  return HandleMouse(TEventKind::Up, button, shift, x, y);
}

TNavAction TNavPanel::HandleMouse(TEventKind kind, int32_t button, uint8_t shift, int32_t x, int32_t y) {
  // Cleared per event, so a code exists only when the bar calls ButtonAction during this event.
  Action = {};
  // A release after a press on the panel reaches the bar wherever it
  // happens, so the bar never keeps a button held.
  bool reaches = HitTest(x, y) || Hover || (kind != TEventKind::Down && Pressed);
  // Presses and releases of other buttons never reach the bar; moves always may.
  if (kind != TEventKind::Move && button != 1) reaches = false;
  if (reaches) {
    // UpperHalf is only recomputed when the bar has its own close image; otherwise it keeps its
    // value and events go to the bar bitmap.
    if (Bar && Bar->OnIsUpperHalf) UpperHalf = y < (LayoutRect.Top + LayoutRect.Bottom) / 2;
    const uint8_t state = kind == TEventKind::Down ? kNavMouseDown
                          : kind == TEventKind::Up ? kNavMouseUp
                                                   : kNavMouseMove;
    // Moves are always sent as button 1.
    const int32_t barButton = kind == TEventKind::Move ? 1 : button;
    if (Bar) {
      if (!UpperHalf)
        SendToBar(Bar->BarBitmap.Get(), BarRect, barButton, shift, x, y, state);
      else
        SendToBar(Bar->CloseBitmap.Get(), CloseRect, barButton, shift, x, y, state);
    }
    if (kind == TEventKind::Down) Pressed = true;
    if (kind == TEventKind::Up) Pressed = false;
  }
  // Hover is taken after the bar has handled the event, so the next event still reaches the bar
  // when the pointer has just left the panel.
  Hover = HitTest(x, y);
  // A button code takes precedence over the plain over-panel report.
  if (Hover && Action.Code == kNavNone) Action.Code = kNavOverPanel;
  return Action;
}

void TNavPanel::SendToBar(TSysBitmap* bitmap, const TRect& rect, int32_t button, uint8_t shift, int32_t x,
                          int32_t y, uint8_t state) {
  if (!bitmap || RectWidth(rect) <= 0 || RectHeight(rect) <= 0) return;
  const TPoint size = bitmap->Size();
  // Scales panel pixels to bitmap pixels: a rect from 100 to 300 over a bitmap 400 wide maps x =
  // 150 to 400 × 50 / 200 = 100.
  const int32_t bx = NearestPanelPixel(size.X * static_cast<double>(x - rect.Left) / RectWidth(rect));
  const int32_t by = NearestPanelPixel(size.Y * static_cast<double>(y - rect.Top) / RectHeight(rect));
  Bar->MouseEvent(button, shift, bx, by, state);
}

void TNavPanel::PlaceBar(TSysBitmap* bitmap) {
  // Placement needs a layout, a listener and a non-empty bitmap.
  if (!LayoutSet || !OnPlaceBar || !bitmap) return;
  const TPoint size = bitmap->Size();
  if (size.X <= 0 || size.Y <= 0) return;
  if (VideoStyle) {
    // Video-style bars keep the bitmap's own size, placed with both anchor and own point {0,100}.
    BarRect = PlaceInRect(LayoutRect, size, {0, 100}, {0, 100});
  } else {
    const int32_t height = NearestPanelPixel(RectHeight(LayoutRect) * static_cast<double>(ViewScale) / 100);
    // The width keeps the bitmap's aspect ratio: a 600×40 bitmap at a height of 30 gives 450.
    const int32_t width = NearestPanelPixel(static_cast<double>(height) * size.X / size.Y);
    BarRect = PlaceInRect(LayoutRect, {width, height}, Anchor, OwnPoint);
  }
  BarImage = ImageOfCopy(bitmap, u"navbar");
  // The listener gets the copied image, so the bar may keep drawing into its own bitmap.
  OnPlaceBar(BarImage.Get(), {BarRect.Left, BarRect.Top}, {BarRect.Right, BarRect.Bottom}, BarRecord);
}

void TNavPanel::PlaceClose(TPoint a, TPoint b) {
  if (!LayoutSet || !OnPlaceClose || !Bar || !Bar->CloseBitmap) return;
  // Only the size of the reported rectangle is used: a(10,10) and b(42,42) give a 32×32 rect at
  // the layout's top right.
  const int32_t width = b.X - a.X, height = b.Y - a.Y;
  CloseRect = {LayoutRect.Right - width, LayoutRect.Top, LayoutRect.Right, LayoutRect.Top + height};
  CloseImage = ImageOfCopy(Bar->CloseBitmap.Get(), u"navclose");
  OnPlaceClose(CloseImage.Get(), {CloseRect.Left, CloseRect.Top}, {CloseRect.Right, CloseRect.Bottom}, CloseRecord);
}

TRef<TSysBitmap> TNavPanel::LoadImage(const UString& name) {
  // Nil when there is no accessor, no image or no decoded bitmap. Otherwise the bar gets its own
  // copy of the decoded pixels.
  TRef<TImage> image = Accessor ? Accessor->GetImage(name) : nullptr;
  TSysBitmap* decoded = image ? image->GetSysBitmap(true, false, false) : nullptr;
  if (!decoded) return nullptr;
  TRef<TSysBitmap> copy = NewSysBitmapOfSize(decoded->Size(), decoded->PixelFormat());
  copy->CopyFromBitmap(decoded);
  return copy;
}

// The bar reports the position of the pressed button among its chosen ones.
void TNavPanel::ButtonAction(int32_t index) {
  if (!Bar) return;
  // The negative indices count only for video-style bars; for other bars they fall through and are
  // ignored.
  if (VideoStyle && index == kVideoPauseIndex) {
    Action.Code = kNavPause;
  } else if (VideoStyle && index == kVideoExitIndex) {
    Action.Code = kNavExit;
  } else if (index >= 0 && index < static_cast<int32_t>(Bar->ButtonIndices.size())) {
    // Two steps: index into ButtonIndices, then that entry into Names. Out-of-range values at
    // either step leave Action unchanged.
    const int32_t nameIndex = Bar->ButtonIndices[static_cast<std::size_t>(index)];
    if (nameIndex >= 0 && nameIndex < static_cast<int32_t>(Bar->Names.size()))
      Action.Code = NavCodeForButtonName(Bar->Names[static_cast<std::size_t>(nameIndex)]);
  }
}

}  // namespace tamrel
