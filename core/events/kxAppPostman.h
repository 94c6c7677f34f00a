// The application postman: each worker gets a mailbox whose messages are
// delivered on the main thread, in order, through the application's
// posted-event queue. A worker posts (code, data object) into its box and
// returns; the box's handler receives them on the main thread.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/events/kxEventUtils.h"
#include "core/threads/kxMonitors.h"

namespace tamrel {

class TList;
class TAppPostBox;
class TApplication;

// The handler of a box: runs on the main thread with each message.
using TPostHandler = TMethod<void(int32_t code, TRefObject* data)>;

namespace kxAppPostman {

// One message on its way to the main thread. Releasing it releases its data
// object and its box.
class TMessageItem : public TRefObject {
public:
  TMessageItem(int32_t code, TRef<TRefObject> data, TRef<TAppPostBox> box);
  void Cleanup() override;

  bool Delivered = false;
  int32_t Code;
  TRef<TRefObject> Data;
  TRef<TAppPostBox> Box;
};

}  // namespace kxAppPostman

class TAppPostman : public TMonitor {
public:
  TAppPostman();

  TRef<TAppPostBox> CreatePostBox(TPostHandler handler);
  // Queues the message for the main thread; false, leaving the item to the
  // caller, while the application is missing or terminating.
  bool PostMessage(kxAppPostman::TMessageItem* item);
  // Delivers the message and waits for the main thread (at once on it);
  // nothing happens while the application is missing or terminating.
  void SendMessage(kxAppPostman::TMessageItem* item);
  // Messages posted and not yet delivered.
  int32_t PendingCount();

  // Observers told before and after each delivery (main thread only).
  void AttachNotifier(TNotifyItem* item);
  void DetachNotifier(TNotifyItem* item);

  void Cleanup() override;

protected:
  ~TAppPostman() override;

private:
  // Registers with the current application (again when it was replaced);
  // nil while it is missing or terminating. Called locked.
  TRef<TApplication> RegisteredApplication();
  void Deliver(TRefObject* sender, uint32_t eventId, TRefObject* data);
  // Drops the pending list's reference to a message being delivered.
  void TakeFromPending(kxAppPostman::TMessageItem* item);

  TNotifyItem* fNotifiers = nullptr;
  TRef<TList> fPending;  // counted references to the undelivered items
  uint32_t fEventId = 0;
  int64_t fRegisteredSerial = 0;  // the application registered with
};

class TAppPostBox : public TPostBox {
public:
  TAppPostBox(TRef<TAppPostman> postman, TPostHandler handler);
  // Delivers the message on the main thread and waits; true when a handler
  // took it. Like a post, the message owns the data object and releases it
  // when it is done, delivered or not.
  bool Send(uint32_t code, TRef<TRefObject> data) override;
  TPostHandler Handler();
  void Cleanup() override;

protected:
  bool Put(uint32_t code, TRef<TRefObject>& data) override;
  void DoClose() override;

private:
  TRef<TAppPostman> fPostman;
  TPostHandler fHandler;  // guarded by the box's lock
};

// A worker with its own mailbox: Execute runs on the worker thread and
// reports through Box()->Post; HandleMessage receives the reports on the
// main thread.
class TAppPostMonitor : public TActiveMonitor {
public:
  TAppPostMonitor();
  // Starts the worker; called by the owner once the object is complete.
  virtual bool Start();
  // Closes the box (later posts are refused, queued messages reach no
  // handler), then asks the worker to end.
  void Terminate() override;
  TAppPostBox* Box() const noexcept { return fBox.Get(); }
  // Closes the box too, so queued messages never reach a released monitor.
  void Cleanup() override;

protected:
  virtual void HandleMessage(int32_t code, TRefObject* data) = 0;
  virtual void Execute() = 0;

private:
  TRef<TAppPostBox> fBox;
};

// A notifier on the postman's chain; it keeps the postman alive.
class TPostmanEventNotifier : public TCallbackNotifyItem {
public:
  explicit TPostmanEventNotifier(TRef<TAppPostman> postman);
  void Cleanup() override;

private:
  TRef<TAppPostman> fPostman;
};

// Terminate, wait for the worker, then drop the caller's reference. The
// worker must not be sending to the main thread that waits here.
void StopMonitor(TRef<TActiveMonitor> monitor);

// The one postman, from the unit's initialisation to its finalisation.
extern TRef<TAppPostman> Postman;

void InitializeKxAppPostman();
void FinalizeKxAppPostman();

}  // namespace tamrel
