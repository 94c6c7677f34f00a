/*
 * Implements the draw controller and the command-line display options. The controller owns the
 * drawer made in Init and a messenger that points back to it. Whichever is cleaned up first cuts
 * that link: the messenger's Cleanup clears the controller's screen and messenger, and the
 * controller's Cleanup detaches the messenger. RndLost raises a flag when the renderer is dropped.
 * GetState reports that flag and clears it once the drawer's screen is ready again.
 */
#include "engine/show/kxZylEngineUtils2.h"

#include <utility>

#include "core/log/kxLog.h"
#include "core/screen/kxScreen.h"
#include "engine/draw/kx3DDrawer.h"
#include "formats/commandline/kpCommandLine.h"

namespace tamrel {

void TDeviceKilledMessenger2::Cleanup() {
  // Exchanging the back pointer to null first means a repeated Cleanup does nothing.
  if (TZylDrawController* controller = std::exchange(fController, nullptr)) {
    controller->fScreen.Reset();
    controller->fMessenger.Reset();
  }
  TRefObject::Cleanup();
}

TZylDrawController::TZylDrawController(TRef<T3DScreen> screen)
    : fScreen(std::move(screen)),
      fMessenger(MakeRef<TDeviceKilledMessenger2>(this)),
      fViewportLock(MakeRef<TCriticalSection>()) {}

void TZylDrawController::Cleanup() {
  fViewportLock.Reset();
  fScreenEvent.Reset();
  fScreen.Reset();
  // Moving the messenger out leaves the field empty before Detach runs.
  if (TRef<TDeviceKilledMessenger2> messenger = std::move(fMessenger)) {
    messenger->Detach();  // whoever else holds it must not reach us later
  }
  fDrawer.Reset();
  TRefObject::Cleanup();
}

void TZylDrawController::Init() {
  if (!fDrawer) {
    // Without a screen, no drawer is made and no device objects are prepared.
    if (!fScreen) return;
    fDrawer = MakeRef<T3DDrawer>(fScreen.Get());
    fScreenEvent = MakeRef<TScreenEvent>(fDrawer->Screen());
    fScreenEvent->Handler = TScreenEvent::THandler::Bind<&TZylDrawController::RndLost>(this);
  }
  fDrawer->CreateDeviceObjects();
}

TRect TZylDrawController::GetViewport() {
  TCriticalSectionGuard guard(fViewportLock.Get());
  return fViewport;
}

void TZylDrawController::SetViewport(const TRect& viewport) {
  TCriticalSectionGuard guard(fViewportLock.Get());
  fViewport = viewport;
}

bool TZylDrawController::DrawItem(TDrawItem* item, const TDrawState& state) {
  if (!fDrawer) return false;
  return fDrawer->DrawItem(item, state);
}

TPoint TZylDrawController::VisibleSize() {
  if (!fScreen) return {0, 0};
  TRect visible;
  // For example, viewport (100, 50, 900, 650) on an 800x600 target meets it in (100, 50, 800, 600)
  // and answers 700x550.
  if (!IntersectRect(visible, GetViewport(), RectFromSize(RectSize(fScreen->Target())))) return {0, 0};
  return RectSize(visible);
}

uint32_t TZylDrawController::GetState() {
  uint32_t bits = 0;
  if (fScreen && fScreen->IsReady()) bits |= kScreenReady;
  // The exchange always clears the request. The bit is also set whenever both screen and drawer
  // exist, so once they are made it is set on every call.
  if (fRedrawRequested.exchange(false) || (fScreen && fDrawer)) bits |= kRedrawNeeded;
  if (fRenderLost.load()) bits |= kRenderLost;
  T3DScreen* drawerScreen = fDrawer ? fDrawer->Screen() : nullptr;
  if (drawerScreen && drawerScreen->IsReady()) {
    bits |= kDrawerReady;
    // The loss is cleared only here, when the drawer's screen is ready again.
    if (fRenderLost.exchange(false)) Log(u"TZylDrawController.GetState: Inited, not Reinited");
  }
  return bits;
}

void TZylDrawController::RndLost(T3DScreen*, int32_t code, intptr_t) {
  // Other screen event codes are ignored.
  if (code != TScreenEvent::kRendererDropped) return;
  fRenderLost.store(true);
  Log(u"TZylDrawController.RndLost");
}

// --- Display options ---

namespace {

bool HasOption(const char16_t* name) { return FindCommand(Commands(), name) != nullptr; }

// Display rectangles have their origin at the main display's top left.
bool IsMainDisplay(TDisplay* display) {
  if (!display) return false;
  const TRect bounds = display->PixelBounds();
  return bounds.Left == 0 && bounds.Top == 0;
}

int32_t MainDisplayIndex(TScreen* screen) {
  for (int32_t i = screen->DisplayCount() - 1; i >= 1; --i)
    if (IsMainDisplay(screen->DisplayAt(i))) return i;
  return 0;
}

}  // namespace

bool DesktopAlignOption() { return HasOption(u"desktopalign"); }

bool ResizeOption() { return HasOption(u"resize"); }

int32_t DisplayOption() {
  TScreen* screen = ScreenInstance();
  // Without a screen instance the answer is display 0.
  if (!screen) return 0;
  const kpCommandLine::TCommand* command = FindCommand(Commands(), u"display");
  if (command && CommandValueCount(command) > 0) {
    // A value that is no number counts as display 0, which does not exist.
    const int32_t index = TCommandItem::AsInteger(CommandValue(command, 0), 0) - 1;
    if (index >= 0 && index < screen->DisplayCount()) return index;
  }
  return MainDisplayIndex(screen);
}

}  // namespace tamrel
