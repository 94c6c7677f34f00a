/*
 * Wraps the platform clipboard so that changes are announced. SetText and SetImage write through
 * the platform's Put methods, then call MarkChanged, which arms a 100 ms timer. TimerTick runs the
 * pending check and dispatches event 1, or a deferred notice, then stops the timer unless a notice
 * is still pending. CheckChanged compares the platform's change count with the last one it saw.
 * One process-wide instance is held in gInstance.
 */
#include "ui/clipboard/kxClipbrd.h"

#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"

namespace tamrel {

namespace {
TRef<TClipbrd> gInstance;
}  // namespace

TClipbrd::TClipbrd() : TEvents(this, 16) {
  fTimer.SetHandler(TTimerProc::Bind<&TClipbrd::TimerTick>(this));
  fTimer.SetInterval(kClipboardTickMs);
}

void TClipbrd::SetText(const UString& text) {
  PutText(text);
  MarkChanged();
}

bool TClipbrd::SetImage(TImage* image) {
  if (!image) return false;
  const TPoint size = image->Params().Size;
  if (size.X < 1 || size.Y < 1) return false;
  PutImage(image);
  MarkChanged();
  return true;
}

bool TClipbrd::SetBitmap(TBitmap* bitmap) {
  if (!bitmap) return false;
  TRef<TImage> wrapper = ImageFromBitmap(bitmap, false, UString());
  return SetImage(wrapper.Get());
}

bool TClipbrd::CheckChanged() {
  const int32_t count = ChangeCount();
  if (fHasLastChangeCount && count == fLastChangeCount) return false;
  fHasLastChangeCount = true;
  fLastChangeCount = count;
  if (fDeferNotifications)
    DeferNotify();
  else
    Dispatch(kClipboardChangedEvent, nullptr);
  return true;
}

void TClipbrd::MarkChanged() {
  fCheckPending = true;
  fTimer.SetEnabled(true);
}

void TClipbrd::DeferNotify() {
  fNotifyPending = true;
  fTimer.SetEnabled(true);
}

void TClipbrd::TimerTick(TTimerEvent*) {
  // The pending notice is taken first and cleared, so a DeferNotify made during the check below is
  // kept for the next tick.
  bool notify = fNotifyPending;
  fNotifyPending = false;
  if (fCheckPending) {
    fCheckPending = false;
    // A change found here was dispatched or deferred again by the check.
    if (CheckChanged()) notify = false;
  }
  if (notify) Dispatch(kClipboardChangedEvent, nullptr);
  // The timer keeps running only when the check deferred a new notice; otherwise it stops until
  // the next MarkChanged or DeferNotify.
  if (!fNotifyPending) fTimer.Stop();
}

bool TClipbrd::QueryTextContains(bool& answer, const UString& text) {
  if (fBusy) {
    DeferNotify();
    return false;
  }
  answer = TextContains(text);
  return true;
}

void TClipbrd::Cleanup() {
  fTimer.Stop();
  TEvents::Cleanup();
}

TClipbrd* ClipboardInstance() { return gInstance.Get(); }

void SetClipboardInstance(TRef<TClipbrd> clipboard) {
  // The old clipboard is released only after gInstance holds the new one, when previous goes out
  // of scope at the end of the function.
  TRef<TClipbrd> previous = std::move(gInstance);
  gInstance = std::move(clipboard);
}

void FinalizeClipbrd() { gInstance.Reset(); }

}  // namespace tamrel
