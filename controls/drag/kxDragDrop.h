// Drag and drop between the frame controls of the program's own windows
// (not the desktop's drops of files into a window). One process-wide
// manager runs the drag that a source starts once its own threshold is
// passed; drop targets are helpers tagged onto controls and registered with
// the manager; the dragged data is a list of named, kinded memory streams
// with a drag image that a small window carries along under the mouse.
//
// The manager follows the source's mouse and key events (a watched
// control) and the focus changes of the windows that hold targets, so
// that among overlapping windows the most recently focused one is asked
// first.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/events/kxEvents.h"
#include "core/streams/kxStream.h"
#include "core/text/kxByteString.h"
#include "ui/controls/kxFrameControls.h"
#include "ui/frames/kxDrawFrameUtils.h"

namespace tamrel {

class TDragDropData;
class TDragDropHelper;
class TDragForm;
class TImage;
class TStringList;

// The format of items whose stream holds a list of file paths in the
// string-list format below.
inline constexpr char kDragDropFileList[] = "DragDrop_FileList";
TByteString DragDropFileListFormat();

// The mouse copies the manager and the list reordering keep.
class TMouseDataEx : public kxDrawFrameUtils::TMouseData {
public:
  TMouseDataEx() = default;
  // A copy of source (every field but Pos); empty for nil.
  explicit TMouseDataEx(const kxDrawFrameUtils::TMouseData* source) noexcept { CopyMouseData(this, source); }
};

// (target control or nil, data, mouse, accept value) at every drag move.
using TDragMoveProc =
    TMethod<void(TFrameControl* target, TDragDropData* data, kxDrawFrameUtils::TMouseData* mouse, int32_t accept)>;
// (target control or nil, data, mouse, cancelled) once when the drag ends.
using TDragFinishProc =
    TMethod<void(TFrameControl* target, TDragDropData* data, kxDrawFrameUtils::TMouseData* mouse, bool cancelled)>;
using TDragDataChangeProc = TMethod<void(TDragDropData* data)>;

// The data of one drag: streams that the data owns, each with a format
// name (compared byte for byte) and a kind.
class TDragDropData : public TRefObject {
public:
  void Cleanup() override;

  // A new empty stream at position 0 for the caller to fill.
  TMemoryStream* AddFormat(const TByteString& format, uint8_t kind);
  // The first item of that name and kind; -1 when none.
  int32_t IndexOfFormat(const TByteString& format, uint8_t kind) const;
  void ClearItems();
  int32_t Count() const noexcept { return static_cast<int32_t>(fItems.size()); }
  // Nil and empty outside the list.
  TMemoryStream* Stream(int32_t index) const noexcept;
  TByteString FormatName(int32_t index) const;
  uint8_t Kind(int32_t index) const noexcept;

  // Takes the image (nil allowed) and its screen position at the drag's
  // start; the same image again only updates the position.
  void SetDragImage(TRef<TImage> image, TPoint position);
  TImage* DragImage() const noexcept { return fDragImage.Get(); }
  TPoint ImagePosition() const noexcept { return fImagePosition; }

  // The object that started the drag (no reference held): a target tells a
  // move inside one view from a drop coming from elsewhere.
  TRefObject* Source = nullptr;
  // Called after the drag image changed; set by the manager.
  TDragDataChangeProc OnChange;

private:
  struct TItem {
    TRef<TMemoryStream> Stream;
    TByteString Format;
    uint8_t Kind = 0;
  };
  std::vector<TItem> fItems;
  TRef<TImage> fDragImage;
  TPoint fImagePosition{0, 0};
};

// The class of every data object the manager makes.
class TDragDropDataEx : public TDragDropData {};

class TDragDropManager : public TEventHandler {
public:
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  // Starts a drag for source, following watched's mouse and keys when
  // given (without one the caller feeds DragOver and ends the drag itself);
  // a drag still running is finished as cancelled first. The data is the
  // manager's; nil while a drag is being finished.
  TDragDropData* StartDrag(TRefObject* source, TFrameControl* watched, kxDrawFrameUtils::TMouseData* mouse,
                           TDragMoveProc onMove, TDragFinishProc onFinish);
  TDragDropData* BeginDrag(TFrameControl* control, kxDrawFrameUtils::TMouseData* mouse, TDragMoveProc onMove,
                           TDragFinishProc onFinish) {
    return StartDrag(control, control, mouse, onMove, onFinish);
  }
  // One mouse move of the running drag.
  void DragOver(kxDrawFrameUtils::TMouseData* mouse);
  // Ends the running drag, no longer watching control when given. The drag
  // is cleaned up also when a Drop or the finish callback raises.
  void FinishDrag(TFrameControl* control, bool cancelled);

  // True when the helper names this manager.
  bool RegisterHelper(TDragDropHelper* helper);
  // A helper that was the current target stops being it (no Drop follows).
  void UnregisterHelper(TDragDropHelper* helper);

  bool Dragging() const noexcept { return static_cast<bool>(fData); }
  TDragDropData* DragData() const noexcept { return fData.Get(); }
  TDragDropHelper* CurrentTarget() const noexcept { return fCurrentTarget; }
  TDragForm* DragForm() const noexcept { return fDragForm.Get(); }
  bool Moved() const noexcept { return fMoved; }
  std::span<TDragDropHelper* const> Helpers() const noexcept { return fHelpers; }
  // Most recently focused first.
  std::span<TFrameControl* const> Roots() const noexcept { return fRoots; }

private:
  TDragDropHelper* FindTarget(kxDrawFrameUtils::TMouseData* mouse);
  void DragImageChanged(TDragDropData* data);
  void Watch(TFrameControl* control, bool watch);
  void AddRoot(TFrameControl* root);
  int32_t IndexOfRoot(const TFrameControl* control) const noexcept;

  std::vector<TDragDropHelper*> fHelpers;
  TDragDropHelper* fCurrentTarget = nullptr;
  TRef<TDragDropData> fData;
  TDragFinishProc fOnFinish;
  TDragMoveProc fOnMove;
  TRef<TMouseDataEx> fStartMouse;
  TRef<TMouseDataEx> fCurrentMouse;
  std::vector<TFrameControl*> fRoots;
  bool fMoved = false;
  bool fFinishing = false;
  TRef<TDragForm> fDragForm;
  // The control whose events the running drag follows; no reference held.
  TFrameControl* fWatched = nullptr;
};

// A drop target: tagged on its control (whose tag list holds the helper's
// one reference) and registered with the manager until it is released.
class TDragDropHelper : public TEventHandler {
public:
  TDragDropHelper(TDragDropManager* manager, TFrameControl* control);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  // Whether the helper takes this data at all.
  virtual bool CanAccept(TDragDropData* data, kxDrawFrameUtils::TMouseData* mouse) = 0;
  // state 0 entered, 1 moved over again, 2 left; non-zero: a drop here
  // would be taken.
  virtual int32_t DragOver(TDragDropData* data, kxDrawFrameUtils::TMouseData* mouse, int32_t state) = 0;
  // The drag ended over this target; cancelled lets it clear its marks.
  virtual void Drop(TDragDropData* data, kxDrawFrameUtils::TMouseData* mouse, bool cancelled) = 0;

  // Nil once the control is gone.
  TFrameControl* Control() const noexcept { return fControl; }
  TDragDropManager* Manager() const noexcept { return fManager; }

private:
  friend class TDragDropManager;
  TFrameControl* fControl;
  TDragDropManager* fManager;
};

// The process-wide manager, made on the first call.
TDragDropManager* DragDropManager();
// StartDrag on the process-wide manager with control as source and watched
// control; BeginDragFrom with a separate source.
TDragDropData* BeginDrag(TFrameControl* control, kxDrawFrameUtils::TMouseData* mouse, TDragMoveProc onMove,
                         TDragFinishProc onFinish);
TDragDropData* BeginDragFrom(TRefObject* source, TFrameControl* control, kxDrawFrameUtils::TMouseData* mouse,
                             TDragMoveProc onMove, TDragFinishProc onFinish);
// FinishDrag (control, cancelled) on the process-wide manager.
void CancelDrag(TFrameControl* control);
void CancelDrag(TRefObject* caller, TFrameControl* control);

// The string-list stream format: per non-empty string a 16-bit
// little-endian count of UTF-16 code units (1 to 65535) and the units,
// then a count of 0. Longer strings cannot be stored: they are neither
// written nor counted. The writers answer the strings written.
int32_t WriteStringList(TStream* stream, TStringList* list);
int32_t WriteStrings(TStream* stream, std::span<const UString> strings);
// Appends the strings read; -1 for truncated input (strings read before
// stay appended). A stream that ends where a count is due raises
// EStreamReadError.
int32_t ReadStringList(TStream* stream, TStringList* list);

// Releases the process-wide manager, cancelling a running drag.
void FinalizeDragDrop();

}  // namespace tamrel
