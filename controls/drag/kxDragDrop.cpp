/*
 * Runs drag and drop inside the program's frame controls. TDragDropData holds the dragged formats,
 * each a memory stream with a kind, plus an optional drag image. Each TDragDropHelper makes its
 * control a drop target and registers with the process-wide TDragDropManager, which also records
 * the root of each target's control. StartDrag subscribes to the source control's mouse, key,
 * clean-up and focus events. Mouse moves then find the target under the cursor, notify it and move
 * the drag window, and mouse-up, mouse-down, Escape or clean-up end the drag through FinishDrag.
 * Lists of strings travel as length-prefixed UTF-16 entries closed by a zero length.
 */
#include "controls/drag/kxDragDrop.h"

#include <algorithm>
#include <utility>

#include "controls/drag/kxDragForm.h"
#include "core/text/kxStrings.h"
#include "imaging/images/kxImage.h"
#include "ui/controls/kxFrameControls.h"

namespace tamrel {

using kxDrawFrameUtils::TMouseData;

TByteString DragDropFileListFormat() { return TByteString::FromText(u"DragDrop_FileList"); }

// --- Data. ---

void TDragDropData::Cleanup() {
  ClearItems();
  fDragImage.Reset();
  TRefObject::Cleanup();
}

TMemoryStream* TDragDropData::AddFormat(const TByteString& format, uint8_t kind) {
  // The array starts with room for 4 and doubles when full.
  if (fItems.size() == fItems.capacity()) fItems.reserve(std::max<size_t>(4, fItems.capacity() * 2));
  // No duplicate check: a second item of the same format and kind is appended, and IndexOfFormat
  // finds only the first.
  fItems.push_back({MakeRef<TMemoryStream>(), format, kind});
  return fItems.back().Stream.Get();
}

int32_t TDragDropData::IndexOfFormat(const TByteString& format, uint8_t kind) const {
  for (size_t i = 0; i < fItems.size(); ++i)
    if (fItems[i].Kind == kind && fItems[i].Format == format) return static_cast<int32_t>(i);
  return -1;
}

void TDragDropData::ClearItems() { fItems.clear(); }

TMemoryStream* TDragDropData::Stream(int32_t index) const noexcept {
  return index >= 0 && index < Count() ? fItems[static_cast<size_t>(index)].Stream.Get() : nullptr;
}

TByteString TDragDropData::FormatName(int32_t index) const {
  return index >= 0 && index < Count() ? fItems[static_cast<size_t>(index)].Format : TByteString();
}

uint8_t TDragDropData::Kind(int32_t index) const noexcept {
  return index >= 0 && index < Count() ? fItems[static_cast<size_t>(index)].Kind : 0;
}

void TDragDropData::SetDragImage(TRef<TImage> image, TPoint position) {
  // The position is always stored, but OnChange fires only when a different image object is set.
  // Moving the same image therefore calls nothing.
  fImagePosition = position;
  if (image.Get() == fDragImage.Get()) return;
  fDragImage = std::move(image);
  if (OnChange) OnChange(this);
}

// --- Drop targets. ---

TDragDropHelper::TDragDropHelper(TDragDropManager* manager, TFrameControl* control)
    : fControl(control), fManager(manager) {
  if (fControl) {
    // The tag list takes the birth reference.
    fControl->GetTagList()->Append(this);
    TFrameControl::GetEvents(fControl)->Subscribe(kCtlCleanup, this);
  }
  // fManager is set before this call, so the manager's own check that the helper belongs to it
  // passes.
  if (fManager) fManager->RegisterHelper(this);
}

void TDragDropHelper::Cleanup() {
  // The exchange makes the unregistering happen once even if Cleanup runs again.
  if (TDragDropManager* manager = std::exchange(fManager, nullptr)) manager->UnregisterHelper(this);
  fControl = nullptr;
  TEventHandler::Cleanup();
}

void TDragDropHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // A helper someone else still holds outlives its control: it stops being
  // a target then.
  if (eventId == kCtlCleanup && sender && sender == fControl) {
    if (fManager) fManager->UnregisterHelper(this);
    fControl = nullptr;
    return;
  }
  TEventHandler::HandleEvent(sender, eventId, data);
}

// --- The manager. ---

namespace {

// The centre of an image of size at topLeft, halves truncated toward zero.
TPoint ImageCentre(TPoint topLeft, TPoint size) {
  // Top-left (10, 20) and size (33, 16) give ((20+33)/2, (40+16)/2) = (26, 28).
  return {(2 * topLeft.X + size.X) / 2, (2 * topLeft.Y + size.Y) / 2};
}

void CopyMouse(TRef<TMouseDataEx>& copy, const TMouseData* mouse) {
  // The copy exists after this call even when there is no mouse data to copy.
  if (!copy) copy = MakeRef<TMouseDataEx>();
  if (!mouse) return;
  CopyMouseData(copy.Get(), mouse);
  copy->Pos = mouse->Pos;
}

}  // namespace

void TDragDropManager::Cleanup() {
  // A running drag is cancelled first, so its target and finish callback still hear the end.
  if (Dragging()) FinishDrag(fWatched, true);
  for (TFrameControl* root : std::exchange(fRoots, {})) TFrameControl::GetEvents(root)->UnsubscribeAll(this);
  // Helpers that outlive the manager must not call it.
  for (TDragDropHelper* helper : std::exchange(fHelpers, {}))
    if (helper->fManager == this) helper->fManager = nullptr;
  fStartMouse.Reset();
  fCurrentMouse.Reset();
  fDragForm.Reset();
  TEventHandler::Cleanup();
}

int32_t TDragDropManager::IndexOfRoot(const TFrameControl* control) const noexcept {
  const auto it = std::find(fRoots.begin(), fRoots.end(), control);
  return it == fRoots.end() ? -1 : static_cast<int32_t>(it - fRoots.begin());
}

void TDragDropManager::AddRoot(TFrameControl* root) {
  // Null or already known roots are skipped, so each root is subscribed once.
  if (!root || IndexOfRoot(root) >= 0) return;
  fRoots.push_back(root);
  TEventsWithTags* events = TFrameControl::GetEvents(root);
  events->Subscribe(kCtlCleanup, this);
  events->Subscribe(kCtlFocusState, this);
}

bool TDragDropManager::RegisterHelper(TDragDropHelper* helper) {
  if (!helper || helper->Manager() != this) return false;
  // Registering twice keeps one entry but still records the control's root.
  if (std::find(fHelpers.begin(), fHelpers.end(), helper) == fHelpers.end()) fHelpers.push_back(helper);
  AddRoot(RootControlOf(helper->Control()));
  return true;
}

void TDragDropManager::UnregisterHelper(TDragDropHelper* helper) {
  const auto it = std::find(fHelpers.begin(), fHelpers.end(), helper);
  if (it != fHelpers.end()) fHelpers.erase(it);
  // Nothing may call a target that is going away.
  if (fCurrentTarget == helper) fCurrentTarget = nullptr;
}

void TDragDropManager::Watch(TFrameControl* control, bool watch) {
  if (!control) return;
  TEventsWithTags* events = TFrameControl::GetEvents(control);
  // A root that carries targets keeps its own two subscriptions.
  const bool isRoot = IndexOfRoot(control) >= 0;
  for (int32_t code : {kCtlCleanup, kCtlKeyBubble, kCtlMouseEvent, kCtlFocusState}) {
    if (isRoot && (code == kCtlCleanup || code == kCtlFocusState)) continue;
    if (watch)
      events->Subscribe(code, this);
    else
      while (events->Unsubscribe(code, this)) {
      }
  }
}

TDragDropData* TDragDropManager::StartDrag(TRefObject* source, TFrameControl* watched, TMouseData* mouse,
                                           TDragMoveProc onMove, TDragFinishProc onFinish) {
  // No drag can start from inside a finish, where Drop or the finish callback runs.
  if (fFinishing) return nullptr;
  // Only one drag runs: an earlier one would otherwise keep its data and
  // its drag window for good.
  if (Dragging()) FinishDrag(fWatched, true);
  // Checked again after ending the earlier drag: if it is still running, no new drag starts.
  if (fFinishing || Dragging()) return nullptr;
  fData = MakeRef<TDragDropDataEx>();
  fData->OnChange = TDragDataChangeProc::Bind<&TDragDropManager::DragImageChanged>(this);
  fData->Source = source;
  fWatched = watched;
  Watch(watched, true);
  CopyMouse(fStartMouse, mouse);
  // Start and current mouse begin equal, and fMoved is false, so a release with no move in between
  // counts as cancelled.
  CopyMouse(fCurrentMouse, mouse);
  fOnFinish = onFinish;
  fOnMove = onMove;
  fMoved = false;
  return fData.Get();
}

TDragDropHelper* TDragDropManager::FindTarget(TMouseData* mouse) {
  // Roots are searched in list order, and focus moves a root to the front, so the focused window's
  // targets win. Within a root, the first registered helper that contains the point and accepts is
  // the target.
  for (TFrameControl* root : fRoots) {
    for (TDragDropHelper* helper : fHelpers) {
      TFrameControl* control = helper->Control();
      if (!control || RootControlOf(control) != root) continue;
      const TPoint local = control->FormToLocal(mouse->ScreenPos.X, mouse->ScreenPos.Y);
      if (control->ContainsPoint(local.X, local.Y) && helper->CanAccept(fData.Get(), mouse)) return helper;
    }
  }
  return nullptr;
}

void TDragDropManager::DragOver(TMouseData* mouse) {
  if (!Dragging() || fFinishing || !mouse) return;
  // The data stays while targets and callbacks run, also if one ends the drag.
  TRef<TDragDropData> data = fData;
  TDragDropHelper* target = FindTarget(mouse);
  int32_t accept = 0;
  // DragOver's third argument is 1 while over the same target, 2 for the target being left, and 0
  // for the one entered.
  if (target == fCurrentTarget) {
    if (target) accept = target->DragOver(data.Get(), mouse, 1);
  } else {
    if (TDragDropHelper* old = std::exchange(fCurrentTarget, target)) old->DragOver(data.Get(), mouse, 2);
    // The old target may have unregistered the new one meanwhile.
    if (fCurrentTarget) accept = fCurrentTarget->DragOver(data.Get(), mouse, 0);
  }
  if (fDragForm && data->DragImage() && fStartMouse) {
    const TPoint at = data->ImagePosition();
    // The image keeps its offset from the mouse: image position (100, 50), start (200, 200) and
    // mouse (210, 190) put the top-left at (110, 40).
    const TPoint topLeft = {at.X + mouse->ScreenPos.X - fStartMouse->ScreenPos.X,
                            at.Y + mouse->ScreenPos.Y - fStartMouse->ScreenPos.Y};
    const TPoint centre = ImageCentre(topLeft, data->DragImage()->Params().Size);
    fDragForm->MoveTo(centre.X, centre.Y);
  }
  fMoved = true;
  // The move callback is skipped when a target ended or replaced the drag meanwhile. Without a
  // target it gets no control and accept 0.
  if (fOnMove && data.Get() == fData.Get()) {
    TFrameControl* control = fCurrentTarget ? fCurrentTarget->Control() : nullptr;
    fOnMove(control, data.Get(), mouse, fCurrentTarget ? accept : 0);
  }
  CopyMouse(fCurrentMouse, mouse);
}

void TDragDropManager::FinishDrag(TFrameControl* control, bool cancelled) {
  if (!Dragging() || fFinishing) return;
  // Only the control named here and the watched one lose the subscriptions; with null, Watch does
  // nothing for the first.
  Watch(control, false);
  // The watched control is let go in any case: a later drag must not hear
  // its events twice.
  if (fWatched != control) Watch(fWatched, false);
  fWatched = nullptr;
  // fFinishing blocks re-entry, so new drags and moves are refused while Drop and the finish
  // callback run; the local references keep the data and the mouse alive through them.
  fFinishing = true;
  TRef<TDragDropData> data = fData;
  TRef<TMouseDataEx> mouse = fCurrentMouse;
  // Runs also when a Drop or the finish callback raises.
  struct TEnd {
    TDragDropManager* Manager;
    TDragDropData* Data;
    ~TEnd() {
      Data->SetDragImage(nullptr, {0, 0});
      Manager->fData.Reset();
      Manager->fCurrentTarget = nullptr;
      Manager->fOnFinish = {};
      Manager->fFinishing = false;
    }
  } end{this, data.Get()};
  TFrameControl* targetControl = nullptr;
  // The target drops first and the finish callback hears second, with the same target control and
  // cancel flag.
  if (TDragDropHelper* target = fCurrentTarget) {
    targetControl = target->Control();
    target->Drop(data.Get(), mouse.Get(), cancelled);
  }
  if (fOnFinish) fOnFinish(targetControl, data.Get(), mouse.Get(), cancelled);
}

void TDragDropManager::DragImageChanged(TDragDropData* data) {
  if (!data) return;
  TImage* image = data->DragImage();
  // Clearing the image closes the drag window by dropping the last reference to it.
  if (!image) {
    fDragForm.Reset();
    return;
  }
  // The window is made once and reused, and every new image re-centres and shows it.
  if (!fDragForm) fDragForm = MakeRef<TDragForm>(TRef<TImage>());
  fDragForm->SetImage(TRef<TImage>::Share(image));
  const TPoint centre = ImageCentre(data->ImagePosition(), image->Params().Size);
  fDragForm->MoveTo(centre.X, centre.Y);
  fDragForm->Show();
}

void TDragDropManager::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // Negative event ids are not handled here, not even by the base handler.
  if (eventId < 0) return;
  auto* control = dynamic_cast<TFrameControl*>(sender);
  switch (eventId) {
    case kCtlMouseEvent: {
      auto* mouse = dynamic_cast<TMouseData*>(data);
      if (!mouse || !control) return;
      switch (mouse->Kind) {
        case kxDrawFrameUtils::kMouseMove:
          DragOver(mouse);
          break;
        case kxDrawFrameUtils::kMouseDown:
        case kxDrawFrameUtils::kMouseDoubleClick:
          FinishDrag(control, true);
          break;
        case kxDrawFrameUtils::kMouseUp:
          // A release counts as a drop only after at least one move; otherwise the drag is
          // cancelled.
          FinishDrag(control, !fMoved);
          break;
        default:
          break;
      }
      // The copy is updated after the finish as well, so the next drag's handlers see the latest
      // position.
      CopyMouse(fCurrentMouse, mouse);
      return;
    }
    case kCtlKeyBubble: {
      auto* key = dynamic_cast<TKeyboardData*>(data);
      if (key && key->Kind == kKeyboardDown && key->Key == kKeyEscape && Dragging()) {
        FinishDrag(control, true);
        key->Handled = 1;
      }
      return;
    }
    case kCtlCleanup:
      if (!control) return;
      // Only a parentless control known as a root leaves the root list. Cleaning up the watched
      // control cancels the drag.
      if (!control->Parent() && IndexOfRoot(control) >= 0) {
        fRoots.erase(fRoots.begin() + IndexOfRoot(control));
        TFrameControl::GetEvents(control)->UnsubscribeAll(this);
      }
      if (control == fWatched) FinishDrag(control, true);
      return;
    case kCtlFocusState:
      // Index 0 is already in front and is left there.
      if (const int32_t index = IndexOfRoot(control); index > 0) {
        fRoots.erase(fRoots.begin() + index);
        fRoots.insert(fRoots.begin(), control);
      }
      return;
    default:
      TEventHandler::HandleEvent(sender, eventId, data);
  }
}

// --- Process-wide operations. ---

namespace {

TRef<TDragDropManager>& TheManager() {
  static TRef<TDragDropManager> manager;
  return manager;
}

}  // namespace

TDragDropManager* DragDropManager() {
  TRef<TDragDropManager>& manager = TheManager();
  // The manager is made on first use and kept until FinalizeDragDrop.
  if (!manager) manager = MakeRef<TDragDropManager>();
  return manager.Get();
}

TDragDropData* BeginDrag(TFrameControl* control, TMouseData* mouse, TDragMoveProc onMove, TDragFinishProc onFinish) {
  // The control is both the drag's source and the control whose events are watched.
  return DragDropManager()->StartDrag(control, control, mouse, onMove, onFinish);
}

TDragDropData* BeginDragFrom(TRefObject* source, TFrameControl* control, TMouseData* mouse, TDragMoveProc onMove,
                             TDragFinishProc onFinish) {
  return DragDropManager()->StartDrag(source, control, mouse, onMove, onFinish);
}

void CancelDrag(TFrameControl* control) { DragDropManager()->FinishDrag(control, true); }

void CancelDrag(TRefObject*, TFrameControl* control) { CancelDrag(control); }

void FinalizeDragDrop() {
  // Moving the reference out empties the slot, so a later call makes a fresh manager. The running
  // drag is cancelled, and the manager is released when the local reference ends.
  if (TRef<TDragDropManager> manager = std::move(TheManager())) manager->FinishDrag(nullptr, true);
}

// --- The string-list format. ---

namespace {

constexpr size_t kMaxStoredLength = 0xFFFF;

bool WriteEntry(TStream* stream, const UString& text) {
  // Empty text is skipped because its zero length would read back as the end marker, and longer
  // than 65535 units does not fit the 16-bit length.
  if (text.empty() || text.size() > kMaxStoredLength) return false;
  stream->WriteUInt16(static_cast<uint16_t>(text.size()));
  stream->WriteUnicodeText(text);
  return true;
}

}  // namespace

int32_t WriteStringList(TStream* stream, TStringList* list) {
  if (!stream) return 0;
  int32_t written = 0;
  const int32_t count = list ? list->ItemCount() : 0;
  for (int32_t i = 0; i < count; ++i)
    if (WriteEntry(stream, list->TextAt(i))) ++written;
  // The zero terminator is written even for a null or empty list; the answer counts only the
  // entries written.
  stream->WriteUInt16(0);
  return written;
}

int32_t WriteStrings(TStream* stream, std::span<const UString> strings) {
  if (!stream) return 0;
  int32_t written = 0;
  for (const UString& text : strings)
    if (WriteEntry(stream, text)) ++written;
  stream->WriteUInt16(0);
  return written;
}

int32_t ReadStringList(TStream* stream, TStringList* list) {
  // The answer is -1 when a length or its characters do not fit what remains. Strings read before
  // that stay appended.
  if (!stream || stream->Remaining() < 2) return -1;
  int32_t read = 0;
  for (;;) {
    const uint16_t count = stream->ReadUInt16();
    // A stream of length 2, two characters, then 0 answers 1 with the one string appended; a null
    // list only counts.
    if (count == 0) return read;
    if (stream->Remaining() < 2 * static_cast<int64_t>(count)) return -1;
    UString text(count, u'\0');
    stream->ReadUnicodeChars(text, 1, count);
    if (list) list->AppendString(text);
    ++read;
  }
}

}  // namespace tamrel
