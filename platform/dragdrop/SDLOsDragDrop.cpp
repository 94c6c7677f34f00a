/*
 * Turns a window's SDL drop events into the drag calls of the UI core. The wrapper's DoDrop hands
 * each event to TSDLDragDrop, which gathers the dropped names in fDropped, reads the pointer at
 * SDL_DROPBEGIN and SDL_DROPCOMPLETE, and runs its Callback for enter, then over and drop.
 * TSDLDragDropTarget owns that object, binds Callback to its DragEvent, and forwards each kind to
 * OnDragOver, OnDrop or OnLeave with view and screen points. Names and the point are only
 * available while a callback runs, because fInDrag gates both. InitializeSDLOsDragDrop installs
 * the factory that makes a target for each draw form.
 */
#include "platform/dragdrop/SDLOsDragDrop.h"

#include <SDL2/SDL.h>

#include <cmath>

#include "core/screen/kxScreen.h"
#include "core/text/kxStrings.h"
#include "core/text/macStringUtils.h"
#include "platform/forms/SDLFormController.h"
#include "platform/windows/SDLFormManager.h"
#include "ui/forms/kxForms.h"
#include "ui/services/kxDrawFormServices.h"

namespace tamrel {

namespace {

// The pointer as the X server sees it: SDL's own mouse state is not kept
// while another program drags over the window.
bool GlobalPointerInWindow(SDL_Window* window, TFloatPoint& location) {
  if (!window) return false;
  int x = 0, y = 0, left = 0, top = 0;
  SDL_GetGlobalMouseState(&x, &y);
  SDL_GetWindowPosition(window, &left, &top);
  // The global point less the window's position: a pointer at (500, 300) over a window at (400,
  // 200) gives (100, 100).
  location = {static_cast<float>(x - left), static_cast<float>(y - top)};
  return true;
}

int32_t RoundToPixel(double value) noexcept {
  const double rounded = std::nearbyint(value);
  // Clamps to plus or minus 2^30; a NaN fails the comparison and also ends at the lower bound, so
  // 2e9 gives 1073741824.
  if (!(rounded > -1073741824.0)) return -1073741824;
  return rounded > 1073741824.0 ? 1073741824 : static_cast<int32_t>(rounded);
}

}  // namespace

TDropPointerProc DropPointerHook = {};

// ---- TSDLDragDrop ----

TSDLDragDrop::TSDLDragDrop(TKxForm* form, TViewWrapper* wrapper)
    : fForm(form), fWrapper(TRef<TViewWrapper>::Share(wrapper)) {
  // From here the wrapper routes this window's drop events to DropEvent.
  if (fWrapper) fWrapper->DoDrop = TNativeDropProc::Bind<&TSDLDragDrop::DropEvent>(this);
}

void TSDLDragDrop::Cleanup() {
  // DoDrop is cleared only while it still points here, so a handler bound later by another object
  // stays in place.
  if (fWrapper && fWrapper->DoDrop == TNativeDropProc::Bind<&TSDLDragDrop::DropEvent>(this)) fWrapper->DoDrop = {};
  fWrapper.Reset();
  Callback = {};
  TRefObject::Cleanup();
}

void TSDLDragDrop::DropEvent(const SDL_Event& event) {
  // A handler may release the window's target, and with it this object.
  TRef<TSDLDragDrop> keepAlive = TRef<TSDLDragDrop>::Share(this);
  switch (event.type) {
    case SDL_DROPBEGIN:
      // A new drag starts with no names; SDL_DROPFILE events then add them one by one.
      fDropped.clear();
      ReadPointer();
      HandleDrag(kDragEnter);
      break;
    case SDL_DROPFILE:
      if (event.drop.file) fDropped.push_back(AnsiToText(event.drop.file));
      break;
    case SDL_DROPCOMPLETE:
      ReadPointer();
      // The drop runs only when the over callback answered 1, that is, accepted a copy.
      if (HandleDrag(kDragOver) != 0) HandleDrag(kDragDrop);
      break;
    default:
      break;
  }
}

void TSDLDragDrop::ReadPointer() {
  TFloatPoint location{};
  SDL_Window* window = fWrapper ? fWrapper->Window() : nullptr;
  // Without a readable pointer the location is (0, 0).
  const bool known = DropPointerHook ? DropPointerHook(window, location) : GlobalPointerInWindow(window, location);
  fLocation = known ? location : TFloatPoint{};
}

int32_t TSDLDragDrop::HandleDrag(uint8_t kind) {
  if (kind == kDragEnter) UpdateDragScale();
  // The cached names are cleared at enter and exit, so each drag reads its own list.
  if (kind == kDragEnter || kind == kDragExit) fCache.clear();
  if (!Callback) return 0;
  struct TInDrag {
    bool& Flag;
    ~TInDrag() { Flag = false; }
  } inDrag{fInDrag};
  // The guard's destructor puts fInDrag back to false, even when the callback leaves by an
  // exception.
  fInDrag = true;
  return Callback(this, kind) ? 1 : 0;
}

void TSDLDragDrop::UpdateDragScale() {
  const TPoint dpi = DisplayDpi();
  // A DPI of 144 gives a scale of 1.5; a DPI below 1 keeps 1.
  fScaleX = dpi.X < 1 ? 1.0 : dpi.X / 96.0;
  fScaleY = dpi.Y == 0 ? 1.0 : dpi.Y / 96.0;
}

TPoint TSDLDragDrop::DragPoint() const {
  if (!fInDrag) return {0, 0};
  // SDL's window coordinates start at the top left, as the client's do.
  return {RoundToPixel(fLocation.X * fScaleX), RoundToPixel(fLocation.Y * fScaleY)};
}

const std::vector<UString>& TSDLDragDrop::DraggedFileNames() {
  // An empty read is tried again: SDL announces the drag before its names,
  // so a handler asking at the enter must not fix an empty list for the drop.
  if (fInDrag && fCache.empty()) {
    fCache = fDropped;
    // NameReads lets a caller count how many reads actually copied the list.
    ++fNameReads;
  }
  return fCache;
}

TRef<TSDLDragDrop> CreateSDLDragDrop(TKxForm* form) {
  if (!form) return nullptr;
  // Only SDL form controllers have a window wrapper to take drops from.
  auto* controller = dynamic_cast<TSDLFormController*>(form->Controller());
  if (!controller || !controller->ViewWrapper()) return nullptr;
  return MakeRef<TSDLDragDrop>(form, controller->ViewWrapper());
}

// ---- TSDLDragDropTarget ----

TSDLDragDropTarget::TSDLDragDropTarget(TKxForm* form) : fPlatform(CreateSDLDragDrop(form)) {
  if (fPlatform) fPlatform->Callback = TDragEventProc::Bind<&TSDLDragDropTarget::DragEvent>(this);
}

void TSDLDragDropTarget::Cleanup() {
  TDragDropTarget::Cleanup();  // closes first
  fPlatform.Reset();
}

bool TSDLDragDropTarget::HasFormat(int32_t format) { return format == kDragFormatFiles && fPlatform; }

bool TSDLDragDropTarget::GetFiles(TStringList* list) {
  if (!fPlatform || !list) return false;
  const std::vector<UString>& names = fPlatform->DraggedFileNames();
  for (const UString& name : names) list->AppendString(name);
  // False when the drop carried no names, even though the list was not null.
  return !names.empty();
}

void TSDLDragDropTarget::ComputeDropPoints(TPoint& screenPoint, TPoint& viewPoint, bool& computed) {
  if (computed) return;
  computed = true;
  viewPoint = fPlatform->DragPoint();
  TKxForm* form = fPlatform->Form();
  // Without a form the screen point is the same as the view point.
  screenPoint = form ? form->LocalToScreen(viewPoint) : viewPoint;
}

bool TSDLDragDropTarget::DragEvent(TSDLDragDrop*, uint8_t kind) {
  if (!fPlatform) return false;
  // A handler may release the target.
  TRef<TSDLDragDropTarget> keepAlive = TRef<TSDLDragDropTarget>::Share(this);
  // An enter reopens a target closed during an earlier drag; any other kind after Close is
  // refused.
  if (kind == kDragEnter) {
    fDragState = kDragEntered;
    fClosed = false;
  } else {
    if (fClosed) return false;
    // An exit leaves no drag state.
    fDragState = kind == kDragExit ? kDragNone : kind;
  }
  struct TStateReset {
    uint8_t& State;
    ~TStateReset() { State = kDragNone; }
  } stateReset{fDragState};

  TPoint screenPoint{}, viewPoint{};
  bool computed = false;
  uint8_t flags = 0;
  switch (kind) {
    case kDragExit:
      if (OnLeave) OnLeave(this);
      return false;
    case kDragDrop:
      if (!OnDrop) return false;
      ComputeDropPoints(screenPoint, viewPoint, computed);
      return OnDrop(this, screenPoint, viewPoint, 0, 3, flags);
    default:  // enter and over
      if (!OnDragOver) return false;
      ComputeDropPoints(screenPoint, viewPoint, computed);
      return OnDragOver(this, screenPoint, viewPoint, 0, 3, flags);
  }
}

// ---- the factory ----

TRef<TDragDropTarget> DragDropTargetFactory(TFormServices* services) {
  // Only draw-form services with a form get a target; other services get nil.
  auto* draw = dynamic_cast<TDrawFormServices*>(services);
  if (!draw || !draw->Form()) return nullptr;
  return MakeRef<TSDLDragDropTarget>(draw->Form());
}

namespace {
TDragDropTargetFactory gPreviousDragDropFactory;
bool gDragDropInstalled = false;
}  // namespace

void InitializeSDLOsDragDrop() {
  // A second call does nothing, so the saved previous factory is never overwritten by this one.
  if (gDragDropInstalled) return;
  gDragDropInstalled = true;
  gPreviousDragDropFactory = InstallHook(DragDropTargetHook, TDragDropTargetFactory::Of<&DragDropTargetFactory>());
}

void FinalizeSDLOsDragDrop() {
  if (!gDragDropInstalled) return;
  gDragDropInstalled = false;
  DragDropTargetHook = gPreviousDragDropFactory;
}

}  // namespace tamrel
