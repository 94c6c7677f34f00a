// Files dropped on a window, from SDL's drop events: SDL_DROPBEGIN is the
// drag's enter, each SDL_DROPFILE adds a name, SDL_DROPCOMPLETE gives over
// and then drop at the pointer's position of that moment. SDL reports no
// drag positions before the drop, no exit and no source operations, so only
// copying is offered and the exit (kind 1) never comes from SDL. Main
// thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/calc/kxFloatTypes.h"
#include "ui/dragdrop/kxOsDragDrop.h"

union SDL_Event;
struct SDL_Window;

namespace tamrel {

class TKxForm;
class TSDLDragDrop;
class TViewWrapper;

// Receives every drag event of the platform object: kind 0 enter, 1 exit,
// 2 over, 3 drop; false refuses.
using TDragEventProc = TMethod<bool(TSDLDragDrop* sender, uint8_t kind)>;

// The pointer in the window's coordinates (SDL points, origin top left);
// false when it cannot be read. Tests replace it.
using TDropPointerProc = TMethod<bool(SDL_Window* window, TFloatPoint& location)>;
extern TDropPointerProc DropPointerHook;

// The platform object of one window: it takes the window's drop events.
class TSDLDragDrop : public TRefObject {
public:
  TSDLDragDrop(TKxForm* form, TViewWrapper* wrapper);

  // The window's drop event (SDL_DROPBEGIN, SDL_DROPFILE, SDL_DROPCOMPLETE).
  void DropEvent(const SDL_Event& event);
  // Runs the callback for a kind inside the drag; the answer is 1 (copy)
  // or 0 (refused). Enter reads the scale and empties the cached names,
  // as exit does.
  int32_t HandleDrag(uint8_t kind);
  // Scale: the display's DPI / 96 (1 when not known).
  void UpdateDragScale();
  // The pointer of the current event in client pixels; (0, 0) outside one.
  TPoint DragPoint() const;
  // The names of the drop, cached once read (until the next enter or exit).
  const std::vector<UString>& DraggedFileNames();

  TKxForm* Form() const noexcept { return fForm; }
  double ScaleX() const noexcept { return fScaleX; }
  double ScaleY() const noexcept { return fScaleY; }
  // How often the names were read from the drop.
  int32_t NameReads() const noexcept { return fNameReads; }

  TDragEventProc Callback;

  // Detaches from the window.
  void Cleanup() override;

private:
  // The pointer's location now, through DropPointerHook.
  void ReadPointer();

  TKxForm* fForm;                  // not owned: the form outlives its target
  TRef<TViewWrapper> fWrapper;     // the window whose drops it takes
  std::vector<UString> fDropped;   // the names SDL gave this drop so far
  std::vector<UString> fCache;
  bool fInDrag = false;            // a callback runs
  TFloatPoint fLocation{};         // of the current event, in window points
  double fScaleX = 1;
  double fScaleY = 1;
  int32_t fNameReads = 0;
};

// Nil without a form or when its controller is not an SDL form controller.
TRef<TSDLDragDrop> CreateSDLDragDrop(TKxForm* form);

class TSDLDragDropTarget : public TDragDropTarget {
public:
  // Without an SDL window the target exists but never sees a drag.
  explicit TSDLDragDropTarget(TKxForm* form);

  void Close() override { fClosed = true; }
  bool HasFormat(int32_t format) override;
  bool GetFiles(TStringList* list) override;

  TSDLDragDrop* Platform() const noexcept { return fPlatform.Get(); }
  bool Closed() const noexcept { return fClosed; }

  void Cleanup() override;

private:
  bool DragEvent(TSDLDragDrop* sender, uint8_t kind);
  // Both points at most once per event.
  void ComputeDropPoints(TPoint& screenPoint, TPoint& viewPoint, bool& computed);

  TRef<TSDLDragDrop> fPlatform;
  bool fClosed = false;
};

// The draw-form services' target for their window; nil for other services.
TRef<TDragDropTarget> DragDropTargetFactory(TFormServices* services);

// Installs DragDropTargetFactory; the finalisation puts the earlier back.
void InitializeSDLOsDragDrop();
void FinalizeSDLOsDragDrop();

}  // namespace tamrel
