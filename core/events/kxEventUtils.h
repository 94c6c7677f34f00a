// Notifier chains: observers told before and after each event that a queue
// delivers (phase 0 before, 1 after). A chain does not hold its items; an
// item detaches itself when it is cleaned up.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"

namespace tamrel {

inline constexpr int32_t kNotifyBefore = 0;
inline constexpr int32_t kNotifyAfter = 1;

class TNotifyItem : public TRefObject {
public:
  virtual void Notify(int32_t phase, uint32_t eventId, TRefObject* data) = 0;

  TNotifyItem* Next() const noexcept { return fNext; }
  // Rises by 1 for each item added to any chain, so a dispatch can tell the
  // notifiers that were added while it ran.
  int32_t Serial() const noexcept { return fSerial; }

private:
  friend void AddNotifier(TNotifyItem* item, TNotifyItem*& chain);
  friend bool RemoveNotifier(TNotifyItem* item, TNotifyItem*& chain);
  TNotifyItem* fNext = nullptr;
  int32_t fSerial = 0;
};

using TNotifyProc = TMethod<void(int32_t phase, uint32_t eventId, TRefObject* data)>;

class TCallbackNotifyItem : public TNotifyItem {
public:
  void SetCallback(TNotifyProc callback) noexcept { fCallback = callback; }
  void Notify(int32_t phase, uint32_t eventId, TRefObject* data) override;

protected:
  TNotifyProc fCallback;
};

// Events whose data object is a TSilentData reach their handlers but no
// notifier.
class TSilentData : public TRefObject {};

// Puts the item at the head of the chain with the next serial number.
void AddNotifier(TNotifyItem* item, TNotifyItem*& chain);
bool RemoveNotifier(TNotifyItem* item, TNotifyItem*& chain);
// Tells every item from first to the end of the chain, the oldest first,
// each kept alive during its call. False, calling nothing, when first is nil
// or the data is silent.
bool NotifyAll(TNotifyItem* first, int32_t phase, uint32_t eventId, TRefObject* data);

}  // namespace tamrel
