// The clipboard as the rest of the program sees it: text (and pictures) on
// the system clipboard, and event 1 whenever its content changed, whoever
// changed it. Changes this program makes are announced at the clipboard's
// next 100 ms tick; changes of other programs when the application's
// 1000 ms poll calls CheckChanged. The platform derives the real clipboard
// and makes ClipboardInstance. Main thread only.
#pragma once

#include <cstdint>

#include "core/base/kpTypes.h"
#include "core/events/kxEvents.h"
#include "core/events/kxTimer2.h"

namespace tamrel {

class TBitmap;
class TImage;

inline constexpr int32_t kClipboardChangedEvent = 1;  // dispatched with no data
inline constexpr int32_t kClipboardTickMs = 100;

class TClipbrd : public TEvents {
public:
  TClipbrd();

  // ---- the platform's operations, in this order ----
  virtual UString GetText() = 0;
  virtual void PutText(const UString& text) = 0;
  virtual void PutImage(TImage* image) = 0;
  // Raised by every change of the clipboard's content.
  virtual int32_t ChangeCount() = 0;
  virtual bool TextContains(const UString& text) = 0;
  // Nil when the clipboard holds no picture.
  virtual TRef<TImage> GetImage() = 0;

  // PutText, announced at the next tick.
  void SetText(const UString& text);
  // False for nil or an image below 1 x 1 pixel (the clipboard is left
  // alone); otherwise PutImage, announced at the next tick.
  bool SetImage(TImage* image);
  // SetImage over a wrapper of the bitmap (the caller keeps the bitmap).
  bool SetBitmap(TBitmap* bitmap);
  // True when the change count moved since the last check (always at the
  // first check); the change is dispatched at once, or at the next tick
  // while notifications are deferred.
  bool CheckChanged();
  // The next tick checks the change count.
  void MarkChanged();
  // The next tick dispatches event 1.
  void DeferNotify();
  // While busy: defers a notification and answers false. Otherwise stores
  // whether the text holds the given text and answers true.
  bool QueryTextContains(bool& answer, const UString& text);

  bool Busy() const noexcept { return fBusy; }
  void SetBusy(bool busy) noexcept { fBusy = busy; }
  bool DeferNotifications() const noexcept { return fDeferNotifications; }
  void SetDeferNotifications(bool defer) noexcept { fDeferNotifications = defer; }
  bool TimerRunning() const noexcept { return fTimer.IsRunning(); }

  void Cleanup() override;

private:
  void TimerTick(TTimerEvent* event);

  TTimerHelper fTimer;
  bool fNotifyPending = false;
  bool fCheckPending = false;
  // The count of the last check; none before the first, so that it reports
  // a change.
  bool fHasLastChangeCount = false;
  int32_t fLastChangeCount = 0;
  bool fBusy = false;
  bool fDeferNotifications = false;
};

// The process's clipboard; nil until the platform makes one.
TClipbrd* ClipboardInstance();
// Takes over the reference and releases the clipboard it replaces.
void SetClipboardInstance(TRef<TClipbrd> clipboard);
// Releases the clipboard; the UI core's shut-down.
void FinalizeClipbrd();

}  // namespace tamrel
