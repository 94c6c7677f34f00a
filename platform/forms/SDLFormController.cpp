#include "platform/forms/SDLFormController.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/events/kxAppPostman.h"
#include "core/events/kxApplication.h"
#include "core/screen/kxScreen.h"
#include "core/text/macStringUtils.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "platform/keys/PlatformHooks.h"
#include "platform/screen/SDLScreen.h"
#include "platform/windows/SDLFormManager.h"
#include "platform/windows/X11FrameExtents.h"

namespace tamrel {

std::atomic<bool> DarkModeRequested{false};

namespace {

constexpr int32_t kFullScreenSmallSide = 256;
constexpr int32_t kFullScreenInset = 128;
// No full-screen button, auxiliary in full-screen spaces: what a window
// with a maximise icon and no minimise icon asks for.
constexpr int32_t kAuxiliaryBehaviour = 768;
constexpr uint8_t kIconMinimise = 2;
constexpr uint8_t kIconMaximise = 4;

int32_t Nearest(double value) noexcept { return static_cast<int32_t>(std::nearbyint(value)); }

// A custom cursor: the 32-bit pixels it was made from and SDL's cursor
// (nil where SDL cannot make cursors).
class TCursorItem : public TRefObject {
public:
  TRef<TDirectBitmap> Bitmap;
  SDL_Cursor* Cursor = nullptr;
  double HotX = 0;
  double HotY = 0;

  void Cleanup() override {
    if (Cursor) SDL_FreeCursor(Cursor);
    Cursor = nullptr;
    Bitmap.Reset();
    TRefObject::Cleanup();
  }
};

std::vector<TRef<TCursorItem>> gCustomCursors;
std::array<SDL_Cursor*, SDL_NUM_SYSTEM_CURSORS> gSystemCursors{};
TCursorChoice gShownCursor;

SDL_Cursor* SystemCursor(int32_t id) {
  if (id < 0 || id >= SDL_NUM_SYSTEM_CURSORS) id = SDL_SYSTEM_CURSOR_ARROW;
  SDL_Cursor*& cursor = gSystemCursors[static_cast<std::size_t>(id)];
  if (!cursor) cursor = SDL_CreateSystemCursor(static_cast<SDL_SystemCursor>(id));
  return cursor;
}

void ShowCursorChoice(const TCursorChoice& choice) {
  gShownCursor = choice;
  if (choice.Hidden) {
    SDL_ShowCursor(SDL_DISABLE);
    return;
  }
  SDL_ShowCursor(SDL_ENABLE);
  SDL_Cursor* cursor = choice.Custom >= 0 ? gCustomCursors[static_cast<std::size_t>(choice.Custom)]->Cursor
                                          : SystemCursor(choice.SystemCursor);
  if (cursor) SDL_SetCursor(cursor);
}

// The subscriber of the close event: frees the form of a controller whose
// window closed with kCloseFree, on the main thread, after the native
// callback has returned.
class TCloseCatcher : public TRefObject {
public:
  void Handle(TRefObject*, uint32_t, TRefObject* data) {
    auto* controller = dynamic_cast<TSDLFormController*>(data);
    if (controller && controller->Form()) TRefObject::Free(controller->Form());
  }
};

// The close event of the current application.
struct TCloseRoute {
  TRef<TCloseCatcher> Catcher;
  uint32_t EventId = 0;
  int64_t ApplicationSerial = 0;
} gCloseRoute;

TEventCallBack CloseHandlerOf(TCloseCatcher* catcher) {
  return TEventCallBack::Bind<&TCloseCatcher::Handle>(catcher);
}

void EnsureCloseRoute() {
  TApplication* application = Application.load();
  if (!application) return;
  if (gCloseRoute.Catcher && gCloseRoute.ApplicationSerial == application->Serial()) return;
  gCloseRoute.Catcher = MakeRef<TCloseCatcher>();
  gCloseRoute.EventId = application->NewEventId();
  gCloseRoute.ApplicationSerial = application->Serial();
  application->AddHandler(gCloseRoute.EventId, CloseHandlerOf(gCloseRoute.Catcher.Get()));
}

void DropCloseRoute() {
  if (!gCloseRoute.Catcher) return;
  TApplication* application = Application.load();
  if (application && application->Serial() == gCloseRoute.ApplicationSerial) {
    application->RemoveHandler(gCloseRoute.EventId, CloseHandlerOf(gCloseRoute.Catcher.Get()));
    application->ReleaseEventId(gCloseRoute.EventId);
  }
  gCloseRoute = {};
}

// SDL's origin of the program's screen space: the main display's top left.
TPoint ScreenOrigin() {
  SDL_Rect main;
  if (SDL_GetDisplayBounds(0, &main) != 0) return {0, 0};
  return {main.x, main.y};
}

TRef<TDirectBitmap> Copy32(TBitmap* source) {
  if (!source) return nullptr;
  auto copy = MakeRef<TDirectBitmap>(source->Width(), source->Height(), FormatA8R8G8B8);
  copy->CopyFromBitmap(source);
  return copy;
}

}  // namespace

TCursorChoice CursorChoiceFor(int32_t code, int32_t customCount) {
  TCursorChoice choice;
  choice.SystemCursor = SDL_SYSTEM_CURSOR_ARROW;
  switch (code) {
    case kCursorHidden:
      choice.Hidden = true;
      break;
    case kCursorSizeLeftRight:
      choice.SystemCursor = SDL_SYSTEM_CURSOR_SIZEWE;
      break;
    case kCursorSizeUpDown:
      choice.SystemCursor = SDL_SYSTEM_CURSOR_SIZENS;
      break;
    case kCursorIBeam:
      choice.SystemCursor = SDL_SYSTEM_CURSOR_IBEAM;
      break;
    case kCursorHand:
      choice.SystemCursor = SDL_SYSTEM_CURSOR_HAND;
      break;
    case kCursorCross:
      choice.SystemCursor = SDL_SYSTEM_CURSOR_CROSSHAIR;
      break;
    case kCursorSizeNESW:
      choice.SystemCursor = SDL_SYSTEM_CURSOR_SIZENESW;
      break;
    case kCursorSizeNWSE:
      choice.SystemCursor = SDL_SYSTEM_CURSOR_SIZENWSE;
      break;
    default:
      if (code >= kCursorCustomFirst && code <= kCursorCustomLast && code - kCursorCustomFirst < customCount)
        choice.Custom = code - kCursorCustomFirst;
      break;
  }
  return choice;
}

TCursorChoice ShownCursor() { return gShownCursor; }

TBorderFlags BorderFlagsFor(uint8_t kind) {
  switch (kind) {
    case kBorderNone:
    case kBorderPopup:
      return {false, false};
    case kBorderSizeable:
    case kBorderUnified:
      return {true, true};
    default:  // kBorderUnifiedFixed, kBorderDialog and the rest
      return {true, false};
  }
}

// ---- TSDLFormController ----

TSDLFormController::TSDLFormController(TKxForm* form) : TFormController(form) {
  fWrapper = TRef<TViewWrapper>::Share(
      CreateFormWindow(TNativeMouseProc::Bind<&TSDLFormController::MouseHandler>(this),
                       TNativeKeyProc::Bind<&TSDLFormController::KeyHandler>(this),
                       TNativeCloseProc::Bind<&TSDLFormController::CloseHandler>(this),
                       TNativeRefreshProc::Bind<&TSDLFormController::RefreshHandler>(this), true,
                       NextFormFloating != 0));
  fFloating = NextFormFloating;
  fWrapper->DoNotify = TNativeNotifyProc::Bind<&TSDLFormController::WindowNotification>(this);
  fWrapper->DoText = TNativeTextProc::Bind<&TSDLFormController::TextHandler>(this);
  fDarkAppearance = DarkModeRequested.load();
  EnsureCloseRoute();
  if (Postman) fPostBox = Postman->CreatePostBox(TPostHandler::Bind<&TSDLFormController::PostBoxHandler>(this));
  fSavedBounds = GetBounds();
  const TRect client = ClientRect();
  fLaidOutClient = {RectWidth(client), RectHeight(client)};
}

void TSDLFormController::Cleanup() {
  if (fPostBox) fPostBox->Close();
  fPostBox.Reset();
  if (FormCount() == 0) DropCloseRoute();
  if (fWrapper) fWrapper->ReleaseWindow();
  fWrapper.Reset();
  fModalCaller = nullptr;
  ModalStateHook = {};
  TFormController::Cleanup();
}

double TSDLFormController::ScaleX() {
  const double scale = fWrapper ? fWrapper->BackingScaleX() : 0;
  return scale > 0 ? scale : 1.0;
}

double TSDLFormController::ScaleY() {
  const double scale = fWrapper ? fWrapper->BackingScaleY() : 0;
  return scale > 0 ? scale : 1.0;
}

TSDLFormController::TBorders TSDLFormController::Borders() const {
  TBorders borders;
  if (!fWrapper || !fWrapper->Window() ||
      SDL_GetWindowBordersSize(fWrapper->Window(), &borders.Top, &borders.Left, &borders.Bottom, &borders.Right) != 0)
    return {};
  return borders;
}

TSDLFormController::TBorders TSDLFormController::FrameBorders() const {
  TFrameExtents extents;
  if (fWrapper && ReadX11FrameExtents(fWrapper->Window(), extents))
    return {extents.Top, extents.Left, extents.Bottom, extents.Right};
  return Borders();
}

bool TSDLFormController::EdgesTold(const TBorders& borders) const {
  if (borders.Known()) return true;
  SDL_Window* window = fWrapper ? fWrapper->Window() : nullptr;
  TFrameExtents extents;
  return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_BORDERLESS) && ReadX11FrameExtents(window, extents);
}

TRect TSDLFormController::GetBounds() {
  if (!fWrapper || !fWrapper->Window()) return {};
  const TPoint origin = ScreenOrigin();
  const double sx = ScaleX();
  const double sy = ScaleY();
  const auto inPixels = [&](int x, int y, int width, int height) {
    const int32_t left = Nearest(sx * (x - origin.X));
    const int32_t top = Nearest(sy * (y - origin.Y));
    return TRect{left, top, left + Nearest(sx * width), top + Nearest(sy * height)};
  };
  // From the X server, never mixed with SDL's figures, which follow later
  // (held still while a placement is pending: see SettlePlacement). The
  // frame's place is where the window manager keeps it while it moves the
  // client inside and tells the frame's new edges one after the other; its
  // size is the client area's grown by those edges.
  TX11Geometry geometry;
  if (ReadX11Geometry(fWrapper->Window(), geometry,
                      fPlacementPending ? TX11Read::ServerHeld : TX11Read::Plain)) {
    const TBorders borders = FrameBorders();
    const int width = geometry.ClientWidth + borders.Left + borders.Right;
    const int height = geometry.ClientHeight + borders.Top + borders.Bottom;
    if (geometry.Framed) return inPixels(geometry.FrameX, geometry.FrameY, width, height);
    // Not framed (yet): the edges a window manager has announced count.
    return inPixels(geometry.ClientX - borders.Left, geometry.ClientY - borders.Top, width, height);
  }
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  SDL_GetWindowPosition(fWrapper->Window(), &x, &y);
  SDL_GetWindowSize(fWrapper->Window(), &width, &height);
  const TBorders borders = Borders();
  return inPixels(x - borders.Left, y - borders.Top, width + borders.Left + borders.Right,
                  height + borders.Top + borders.Bottom);
}

TRect TSDLFormController::ClientRect() {
  if (!fWrapper || !fWrapper->Window()) return {};
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(fWrapper->Window(), &width, &height);
  return {0, 0, Nearest(ScaleX() * width), Nearest(ScaleY() * height)};
}

TPoint TSDLFormController::ClientOrigin() {
  if (!fWrapper || !fWrapper->Window()) return {0, 0};
  int x = 0;
  int y = 0;
  SDL_GetWindowPosition(fWrapper->Window(), &x, &y);
  const TPoint origin = ScreenOrigin();
  return {Nearest(ScaleX() * (x - origin.X)), Nearest(ScaleY() * (y - origin.Y))};
}

TPoint TSDLFormController::ClientToScreen(TPoint point) {
  const TPoint origin = ClientOrigin();
  return {point.X + origin.X, point.Y + origin.Y};
}

TPoint TSDLFormController::ScreenToClient(TPoint point) {
  const TPoint origin = ClientOrigin();
  return {point.X - origin.X, point.Y - origin.Y};
}

void* TSDLFormController::Handle() { return fWrapper.Get(); }

int32_t TSDLFormController::WindowHandle() const noexcept { return fWrapper ? fWrapper->Index() : -1; }

void TSDLFormController::PlaceFrame(const TRect& bounds) {
  SDL_Window* window = fWrapper->Window();
  // SDL moves the frame to the position less the borders it knows, so the
  // position goes with those; the size is the client area inside the
  // frame as the window manager draws it.
  const TBorders known = Borders();
  const TBorders borders = FrameBorders();
  const TPoint origin = ScreenOrigin();
  const double sx = ScaleX();
  const double sy = ScaleY();
  // The frame in points, then its client area, which is what SDL places.
  const double x = bounds.Left / sx;
  const double y = bounds.Top / sy;
  const double width = RectWidth(bounds) / sx;
  const double height = RectHeight(bounds) / sy;
  // The least size goes with the same edges, before the window manager
  // sees the size.
  TellLeastSize(borders);
  SDL_SetWindowPosition(window, Nearest(x + known.Left + origin.X), Nearest(y + known.Top + origin.Y));
  SDL_SetWindowSize(window, std::max(1, Nearest(width - borders.Left - borders.Right)),
                    std::max(1, Nearest(height - borders.Top - borders.Bottom)));
  fPlacedFrame = bounds;
  fPlacedBorders = borders;
  fPlacedWhileRestoring = fRestoring;
  fPlacementPending = !X11WindowUnmanaged(window);
}

void TSDLFormController::SetLeastSize(TPoint size) {
  fLeastSize = size;
  TellLeastSize(FrameBorders());
}

void TSDLFormController::TellLeastSize(const TBorders& borders) {
  SDL_Window* window = fWrapper ? fWrapper->Window() : nullptr;
  if (!window) return;
  // SDL pins a fixed window's size as its least and most size.
  if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_RESIZABLE)) {
    fToldLeastClient = {0, 0};
    return;
  }
  TPoint client{0, 0};
  if (fLeastSize.X > 0 && fLeastSize.Y > 0)
    client = {std::max(1, Nearest(fLeastSize.X / ScaleX()) - borders.Left - borders.Right),
              std::max(1, Nearest(fLeastSize.Y / ScaleY()) - borders.Top - borders.Bottom)};
  if (client.X == fToldLeastClient.X && client.Y == fToldLeastClient.Y) return;
  // SDL's own minimum-size call would also move, size and raise the
  // window by the figures SDL last saw: the hint alone goes to the server.
  if (SetX11LeastClientSize(window, client.X, client.Y)) fToldLeastClient = client;
}

void TSDLFormController::SettlePlacement() {
  // The normal state, then the three cases of the header's account.
  SDL_Window* window = fWrapper ? fWrapper->Window() : nullptr;
  if (!fPlacementPending || !window) return;
  const uint32_t flags = SDL_GetWindowFlags(window);
  if (flags & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED | SDL_WINDOW_FULLSCREEN)) return;
  const TRect now = GetBounds();
  if (RectsEqual(now, fPlacedFrame)) {
    // As asked.
    const TBorders borders = FrameBorders();
    if (EdgesTold(borders) && !(fPlacedWhileRestoring && borders.Same(fPlacedBorders))) fPlacementPending = false;
    return;
  }
  // Moved by the user, or placed again as often as it is worth.
  const bool newBorders = !FrameBorders().Same(fPlacedBorders);
  if (now.Left != fPlacedFrame.Left || now.Top != fPlacedFrame.Top || (fPlacementRetried && !newBorders)) {
    fPlacementPending = false;
    return;
  }
  fPlacementRetried = true;
  PlaceFrame(fPlacedFrame);
  ReportBounds(kFormSize);
  ReportBounds(kFormPosition);
}

void TSDLFormController::LayOutChangedClient(TPoint formSizeBefore) {
  TKxForm* form = Form();
  if (!form) return;
  const TRect client = ClientRect();
  const TPoint size{RectWidth(client), RectHeight(client)};
  if (size.X == fLaidOutClient.X && size.Y == fLaidOutClient.Y) return;
  fLaidOutClient = size;
  // A changed frame size has laid the form out already.
  if (form->Width() != formSizeBefore.X || form->Height() != formSizeBefore.Y) return;
  NotifyFormEvent(kFormSize);
}

void TSDLFormController::ReportBounds(uint8_t kind) {
  TKxForm* form = Form();
  if (!form) return;
  TRef<TKxForm> keep = TRef<TKxForm>::Share(form);
  const TPoint before{form->Width(), form->Height()};
  const TRect bounds = GetBounds();
  TFormUpdate update = FormUpdate(kind);
  update.Position = {bounds.Left, bounds.Top};
  update.Size = {RectWidth(bounds), RectHeight(bounds)};
  ApplyFormChanges({&update, 1});
  LayOutChangedClient(before);
}

bool TSDLFormController::SetBounds(TPoint topLeft, TPoint bottomRight) {
  if (!fWrapper || !fWrapper->Window()) return false;
  const TRect bounds = {topLeft.X, topLeft.Y, bottomRight.X, bottomRight.Y};
  const TRect current = GetBounds();
  // The bounds the window seems to have are left pending, not placed,
  // unless the window manager is restoring the window (see SettlePlacement
  // in the header).
  if (!fRestoring && (RectsEqual(bounds, current) || (IsRectEmpty(bounds) && IsRectEmpty(current)))) {
    fPlacedFrame = bounds;
    fPlacementPending = !IsRectEmpty(bounds) && !X11WindowUnmanaged(fWrapper->Window());
    fPlacementRetried = false;
    return false;
  }
  fPlacementRetried = false;
  SDL_Window* window = fWrapper->Window();
  if (fTransition == kFullScreenLeaving) SDL_SetWindowFullscreen(window, 0);
  if (fTransition == kFullScreenEntering) {
    SetBorderStyle(kBorderSizeable);
    PlaceFrame(bounds);
    SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
  } else {
    PlaceFrame(bounds);
  }
  if (!IsFullScreen()) fSavedBounds = bounds;
  const TFormUpdate batch[2] = {SizeUpdate({RectWidth(bounds), RectHeight(bounds)}),
                                PositionUpdate({bounds.Left, bounds.Top})};
  TKxForm* form = Form();
  const TPoint before = form ? TPoint{form->Width(), form->Height()} : TPoint{0, 0};
  ApplyFormChanges(batch);
  LayOutChangedClient(before);
  return true;
}

bool TSDLFormController::SetCaption(const UString& text) {
  if (fWrapper && fWrapper->Window()) SDL_SetWindowTitle(fWrapper->Window(), TextToAnsi(text).c_str());
  const TFormUpdate update = CaptionUpdate(text);
  ApplyFormChanges({&update, 1});
  return true;
}

bool TSDLFormController::SetCursor(int32_t code) {
  ShowCursorChoice(CursorChoiceFor(code, CustomCursorCount()));
  const TFormUpdate update = CursorUpdate(code);
  ApplyFormChanges({&update, 1});
  return true;
}

bool TSDLFormController::SetVisible(bool visible) {
  if (fWrapper && fWrapper->Window()) {
    if (visible && fFloating) {
      // A floating picture never takes the focus from the window below.
      SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "1");
      ShowX11WindowUnfocused(fWrapper->Window());
      SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "0");
    } else if (visible) {
      SDL_ShowWindow(fWrapper->Window());
      RaiseWithKeys();
    } else {
      SDL_HideWindow(fWrapper->Window());
    }
  }
  const TFormUpdate update = ByteUpdate(kFormVisible, visible);
  ApplyFormChanges({&update, 1});
  return true;
}

bool TSDLFormController::SetStateFlagA(bool) {
  NotifyFormEvent(kFormStateFlagA);
  return false;
}

bool TSDLFormController::SetStateFlagB(bool flag) {
  const uint8_t value = flag ? 1 : 0;
  if (value == fStateFlagB) return false;
  fStateFlagB = value;
  const TFormUpdate update = ByteUpdate(kFormStateFlagB, value);
  ApplyFormChanges({&update, 1});
  return true;
}

void TSDLFormController::ReportWindowState() {
  TKxForm* form = Form();
  if (!form) return;
  TRef<TKxForm> keep = TRef<TKxForm>::Share(form);
  const TPoint before{form->Width(), form->Height()};
  const TRect bounds = GetBounds();
  const TFormUpdate batch[3] = {ByteUpdate(kFormWindowState, fWindowState),
                                SizeUpdate({RectWidth(bounds), RectHeight(bounds)}),
                                PositionUpdate({bounds.Left, bounds.Top})};
  ApplyFormChanges(batch);
  LayOutChangedClient(before);
}

void TSDLFormController::FollowNativeState() {
  SDL_Window* window = fWrapper ? fWrapper->Window() : nullptr;
  if (!window) return;
  const uint32_t flags = SDL_GetWindowFlags(window);
  uint8_t state = fWindowState;
  if (flags & SDL_WINDOW_MINIMIZED) {
    // A minimised window keeps its zoom for when it comes back.
    state |= kWindowMinimized;
  } else {
    state &= static_cast<uint8_t>(~kWindowMinimized);
    state = (flags & SDL_WINDOW_MAXIMIZED) ? static_cast<uint8_t>(state | kWindowMaximized)
                                           : static_cast<uint8_t>(state & ~kWindowMaximized);
  }
  if (state == fWindowState) return;
  const bool restoring = (fWindowState & kWindowMaximized) && !(state & kWindowMaximized);
  fWindowState = state;
  fRestoring = restoring;
  struct TRestored {
    bool& Flag;
    ~TRestored() { Flag = false; }
  } restored{fRestoring};
  ReportWindowState();
}

void TSDLFormController::SystemWindowState(uint8_t notification) {
  const uint8_t bits = notification == kNativeNotifyHidden ? static_cast<uint8_t>(fWindowState | kWindowUnseen)
                                                           : static_cast<uint8_t>(fWindowState & ~kWindowUnseen);
  if (bits == fWindowState) return;
  fWindowState = bits;
  ReportWindowState();
}

bool TSDLFormController::SetWindowState(uint8_t bits) {
  // Whether the window is in sight is the system's to say.
  fWindowState = static_cast<uint8_t>((bits & ~kWindowUnseen) | (fWindowState & kWindowUnseen));
  SDL_Window* window = fWrapper ? fWrapper->Window() : nullptr;
  if (!window) return true;
  const bool minimise = (bits & kWindowMinimized) != 0;
  if (minimise != ((SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0)) {
    if (minimise)
      SDL_MinimizeWindow(window);
    else
      SDL_RestoreWindow(window);
    ReportWindowState();
  }
  // A minimised window keeps its zoom as it is: restoring it from the
  // maximised state would undo the minimise just made.
  const bool maximise = (bits & kWindowMaximized) != 0;
  if (!minimise && maximise != ((SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED) != 0)) {
    if (maximise)
      SDL_MaximizeWindow(window);
    else
      SDL_RestoreWindow(window);
    ReportWindowState();
  }
  return true;
}

bool TSDLFormController::SetBorderStyle(uint8_t style) {
  fBorderKind = style;
  if (SDL_Window* window = fWrapper ? fWrapper->Window() : nullptr) {
    // A pop-up takes the keys.
    if (style == kBorderPopup && !fFloating && (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN)) RaiseWithKeys();
    const TBorderFlags flags = BorderFlagsFor(style);
    const bool resizable = (SDL_GetWindowFlags(window) & SDL_WINDOW_RESIZABLE) != 0;
    SDL_SetWindowBordered(window, flags.Bordered ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(window, flags.Resizable ? SDL_TRUE : SDL_FALSE);
    // SDL writes the size hints anew when a window turns resizable or
    // fixed, without the least size.
    if (resizable != flags.Resizable) {
      fToldLeastClient = {0, 0};
      TellLeastSize(FrameBorders());
    }
  }
  const TFormUpdate update = ByteUpdate(kFormBorderStyle, style);
  ApplyFormChanges({&update, 1});
  return true;
}

bool TSDLFormController::SetBorderIcons(uint8_t bits) {
  if ((bits & kIconMaximise) && !(bits & kIconMinimise)) fCollectionBehaviour = kAuxiliaryBehaviour;
  NotifyFormEvent(kFormBorderIcons);
  return false;
}

bool TSDLFormController::IsFullScreen() {
  if (fBorderKind != kBorderNone && fFullScreen == 0) return false;
  TScreen* screen = ScreenInstance();
  if (!screen) return false;
  const TRect bounds = GetBounds();
  for (int32_t index = 0; index < screen->DisplayCount(); ++index) {
    TDisplay* display = screen->DisplayAt(index);
    if (display && RectContainsRect(bounds, display->PixelBounds())) return true;
  }
  return false;
}

void TSDLFormController::SetFullScreen(bool fullScreen) {
  if (fullScreen == IsFullScreen()) return;
  fFullScreen = fullScreen ? 1 : 0;
  if (!fullScreen) {
    fTransition = kFullScreenLeaving;
    SetBounds({fSavedBounds.Left, fSavedBounds.Top}, {fSavedBounds.Right, fSavedBounds.Bottom});
    fTransition = kFullScreenNone;
    return;
  }
  fSavedBounds = GetBounds();
  TScreen* screen = ScreenInstance();
  const int32_t index = screen ? LargestOverlapIndex(*screen, fSavedBounds) : -1;
  TDisplay* display = index >= 0 ? screen->DisplayAt(index) : nullptr;
  if (!display) return;
  const TRect target = display->PixelBounds();
  fTransition = kFullScreenEntering;
  SetBounds({target.Left, target.Top}, {target.Right, target.Bottom});
  fTransition = kFullScreenNone;
  // A small window would come back small in the middle of the display.
  if (RectWidth(fSavedBounds) < kFullScreenSmallSide || RectHeight(fSavedBounds) < kFullScreenSmallSide)
    fSavedBounds = InflatedRect(target, -kFullScreenInset, -kFullScreenInset);
}

void TSDLFormController::BringToFront() {
  SDL_Window* window = fWrapper ? fWrapper->Window() : nullptr;
  if (TFormController* child = ModalChild()) {
    // The keys go to the child, which comes forward above.
    if (window) SDL_RaiseWindow(window);
    TRef<TFormController> keep = TRef<TFormController>::Share(child);
    child->BringToFront();
    return;
  }
  const TFormUpdate update = FormUpdate(kFormActivated);
  ApplyFormChanges({&update, 1});
  RaiseWithKeys();
}

void TSDLFormController::RaiseWithKeys() {
  SDL_Window* window = fWrapper ? fWrapper->Window() : nullptr;
  if (!window) return;
  // SDL asks a window manager to activate the window; without one it only
  // raises it.
  SDL_RaiseWindow(window);
  if (!fFloating) GiveX11KeyboardWithoutWindowManager(window);
}

void TSDLFormController::CloseRequest() {
  if (ModalChild() || !Form()) return;
  TRef<TKxForm> form = TRef<TKxForm>::Share(Form());
  uint8_t action = kCloseHide;
  form->CloseQuery(action);
  switch (action) {
    case kCloseHide:
      SetVisible(false);
      break;
    case kCloseFree: {
      SetVisible(false);
      // Freed later, never inside the native callback.
      TApplication* application = Application.load();
      if (application && gCloseRoute.Catcher && gCloseRoute.ApplicationSerial == application->Serial())
        application->PostEvent(gCloseRoute.EventId, TRef<TRefObject>::Share(this));
      break;
    }
    case kCloseMinimize:
      SetWindowState(kWindowMinimized);
      break;
    default:
      break;
  }
}

void TSDLFormController::ShowModal(TFormController* owner) {
  TSDLFormController* caller = dynamic_cast<TSDLFormController*>(owner);
  TRef<TSDLFormController> keepCaller = TRef<TSDLFormController>::Share(caller);
  TRef<TSDLFormController> self = TRef<TSDLFormController>::Share(this);
  fModalCaller = caller;
  struct TRunEnd {
    TSDLFormController* Self;
    TSDLFormController* Caller;
    ~TRunEnd() {
      if (Caller && Caller->ModalStateHook) Caller->ModalStateHook(false);
      Self->fModalCaller = nullptr;
    }
  };
  {
    if (caller && caller->ModalStateHook) caller->ModalStateHook(true);
    TRunEnd end{this, caller};
    TFormController::ShowModal(owner);
  }
  // A quit request closed this window: the caller closes next.
  if (fWrapper && fWrapper->ClosingForQuit && caller && caller->fPostBox) caller->fPostBox->Post(0, nullptr);
}

void TSDLFormController::PostBoxHandler(int32_t, TRefObject*) {
  TRef<TSDLFormController> self = TRef<TSDLFormController>::Share(this);
  CloseRequest();
  if (fWrapper && fWrapper->ClosingForQuit && fModalCaller && fModalCaller->fPostBox)
    fModalCaller->fPostBox->Post(0, nullptr);
}

void TSDLFormController::WindowNotification(uint8_t kind) {
  switch (kind) {
    case kNativeNotifyFocusGained: {
      // A floating picture takes no part in activation; a window whose
      // focus came straight back stayed active.
      if (fFloating || std::exchange(fFocusLossUndone, false)) break;
      const TFormUpdate update = FormUpdate(kFormActivated);
      ApplyFormChanges({&update, 1});
      if (TKxForm* form = Form()) {
        TRef<TKxForm> keep = TRef<TKxForm>::Share(form);
        form->MouseEvent(0, 0, 0, 1, kMouseEventMove);
      }
      break;
    }
    case kNativeNotifyFocusLost: {
      if (fFloating) break;
      // Without a window manager SDL hands the focus to every window it
      // shows, a hint's too, and the focus is handed straight back: the
      // window stays active (a deactivation would close the hint).
      if (X11WindowHasFocus(fWrapper ? fWrapper->Window() : nullptr)) {
        fFocusLossUndone = true;
        break;
      }
      const TFormUpdate update = FormUpdate(kFormDeactivated);
      ApplyFormChanges({&update, 1});
      break;
    }
    case kNativeNotifyHidden:
      SystemWindowState(kind);
      break;
    case kNativeNotifyExposed:
      SystemWindowState(kind);
      // Without a compositor the server keeps nothing of what was covered:
      // the window's last picture is shown again as it was, without
      // painting the controls (which would wipe what a drag or a hint drew
      // over them).
      if (TKxForm* form = Form()) {
        TRef<TKxForm> keep = TRef<TKxForm>::Share(form);
        form->ShowExposed();
      }
      break;
    case kNativeNotifyMoved:
    case kNativeNotifyResized:
      ReportBounds(kind);
      SettlePlacement();
      break;
    case kNativeNotifyState:
      FollowNativeState();
      SettlePlacement();
      break;
    case kNativeNotifyFrame:
      TellLeastSize(FrameBorders());
      // The frame's size is part of the window's bounds.
      ReportBounds(kFormSize);
      ReportBounds(kFormPosition);
      SettlePlacement();
      break;
    default:
      break;
  }
}

bool TSDLFormController::SetWindowShape(TBitmap* bitmap) {
  TRef<TDirectBitmap> pixels = Copy32(bitmap);
  fShapePixels.clear();
  if (!pixels) return true;
  fShapePixels.reserve(static_cast<std::size_t>(pixels->RowByteCount()) * pixels->Height());
  for (int32_t y = 0; y < pixels->Height(); ++y)
    fShapePixels.insert(fShapePixels.end(), pixels->RowBytes(y), pixels->RowBytes(y) + pixels->RowByteCount());
  return true;
}

// The controller keeps the button state the form asks for; the input unit
// translates the rest.
void TSDLFormController::MouseHandler(const SDL_Event& event, int32_t button, uint8_t action) {
  TRef<TSDLFormController> self = TRef<TSDLFormController>::Share(this);
  const bool press = action == kNativeActionPress || action == kNativeActionDoubleClick;
  // A click-to-focus window manager's part when none runs: the focus it
  // brings activates the window as a manager's would, and a modal child
  // comes forward with the keys in its place.
  if (press && !fFloating && fWrapper) GiveX11KeyboardWithoutWindowManager(fWrapper->Window());
  if (button != kNativeButtonLeftView) {
    if (press)
      fMouseButtonFlag = true;
    else
      fMouseButtonFlag = SDL_GetMouseState(nullptr, nullptr) != 0;
  }
  fInput.FormMouseHandler(event, button, action);
}

void TSDLFormController::KeyHandler(const SDL_Event& event, uint8_t down) {
  TRef<TSDLFormController> self = TRef<TSDLFormController>::Share(this);
  fInput.KeyHandler(event, down);
}

void TSDLFormController::TextHandler(const SDL_Event& event) {
  TRef<TSDLFormController> self = TRef<TSDLFormController>::Share(this);
  fInput.TextHandler(event);
}

void TSDLFormController::TextInputEvent(int32_t event, bool handled, TRefObject* data) {
  TRef<TSDLFormController> self = TRef<TSDLFormController>::Share(this);
  if (event == kTextInputKeyOffered) fInput.TextInputNotify(event);
  // Only a changed selection goes to the session: the other codes come
  // while the session itself is changing the text.
  TFormController::TextInputEvent(event, handled || event != kTextInputSelectionChanged, data);
}

void TSDLFormController::SetInputSelection(TTextRange range) { fInput.SyncInputSelection(range); }

void TSDLFormController::SetInputClient(TTextInputClient* client) {
  TRef<TTextInputClient> keep = TRef<TTextInputClient>::Share(client);
  TFormController::SetInputClient(client);
  fInput.SetTextInputClient(InputClient());
}

void TSDLFormController::CloseHandler() { CloseRequest(); }

void TSDLFormController::RefreshHandler(const TRect&) {
  if (TKxForm* form = Form()) form->Paint();
}

// ---- the factory and the custom cursors ----

TRef<TFormController> CreateSDLFormController(TKxForm* form) { return MakeRef<TSDLFormController>(form); }

int32_t CreateCustomCursor(TImageRoot* image, int32_t hotX, int32_t hotY) {
  auto* picture = dynamic_cast<TImage*>(image);
  TRef<TDirectBitmap> pixels = Copy32(picture ? picture->GetBitmap() : nullptr);
  if (!pixels) return 0;
  auto item = MakeRef<TCursorItem>();
  const int32_t width = pixels->Width();
  const int32_t height = pixels->Height();
  item->HotX = hotX;
  item->HotY = height - hotY;
  // "A8R8G8B8" pixels are SDL's ARGB8888 words in memory.
  if (SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888)) {
    for (int32_t y = 0; y < height; ++y)
      std::memcpy(static_cast<uint8_t*>(surface->pixels) + static_cast<std::size_t>(y) * surface->pitch,
                  pixels->RowBytes(y), static_cast<std::size_t>(pixels->RowByteCount()));
    // SDL wants the hot spot on the picture.
    const int x = std::clamp(hotX, 0, std::max(0, width - 1));
    const int yHot = std::clamp(height - hotY, 0, std::max(0, height - 1));
    item->Cursor = SDL_CreateColorCursor(surface, x, yHot);
    SDL_FreeSurface(surface);
  }
  item->Bitmap = std::move(pixels);
  gCustomCursors.push_back(item);
  return static_cast<int32_t>(gCustomCursors.size()) - 1 + kCursorCustomFirst;
}

int32_t CustomCursorCount() { return static_cast<int32_t>(gCustomCursors.size()); }

namespace {
TFormControllerFactory gPreviousControllerFactory;
TCustomCursorFactory gPreviousCursorFactory;
}  // namespace

void InitializeSDLFormController() {
  gPreviousControllerFactory =
      SetDefaultControllerFactory(TFormControllerFactory::Of<&CreateSDLFormController>());
  gPreviousCursorFactory = InstallHook(CustomCursorFactory, TCustomCursorFactory::Of<&CreateCustomCursor>());
}

void FinalizeSDLFormController() {
  SetDefaultControllerFactory(gPreviousControllerFactory);
  CustomCursorFactory = gPreviousCursorFactory;
  gPreviousControllerFactory = {};
  gPreviousCursorFactory = {};
  gCustomCursors.clear();
  for (SDL_Cursor*& cursor : gSystemCursors) {
    if (cursor) SDL_FreeCursor(cursor);
    cursor = nullptr;
  }
  gShownCursor = {};
  DropCloseRoute();
}

}  // namespace tamrel
