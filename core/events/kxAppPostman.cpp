/*
 * Queues messages as events of the running application and delivers them to the handler of the
 * post box they were put in. A post box wraps code, data and itself in a message item and hands it
 * to the postman. The postman registers Deliver with the application once per application serial.
 * It keeps posted items in its pending list with an extra reference and passes them to PostEvent,
 * while sent items go through SendEvent. Deliver notifies the attached notifiers around each
 * message, takes the message off the pending list and calls the box's current handler.
 * TAppPostMonitor's constructor uses the global Postman, so InitializeKxAppPostman must run first.
 */
#include "core/events/kxAppPostman.h"

#include "core/events/kxApplication.h"
#include "core/containers/kxLists.h"

namespace tamrel {

// Created by InitializeKxAppPostman and released by FinalizeKxAppPostman; TAppPostMonitor's
// constructor dereferences it.
TRef<TAppPostman> Postman;

// ---- kxAppPostman::TMessageItem ----

kxAppPostman::TMessageItem::TMessageItem(int32_t code, TRef<TRefObject> data, TRef<TAppPostBox> box)
    : Code(code), Data(std::move(data)), Box(std::move(box)) {}

void kxAppPostman::TMessageItem::Cleanup() {
  // Drops the item's data and box before the base cleanup.
  Data.Reset();
  Box.Reset();
  TRefObject::Cleanup();
}

// ---- TAppPostman ----

TAppPostman::TAppPostman() : fPending(MakeRef<TList>()) {}

TAppPostman::~TAppPostman() = default;

TRef<TAppPostBox> TAppPostman::CreatePostBox(TPostHandler handler) {
  TMonitorGuard guard(*this);
  // The box holds a shared reference to the postman.
  return MakeRef<TAppPostBox>(TRef<TAppPostman>::Share(this), handler);
}

TRef<TApplication> TAppPostman::RegisteredApplication() {
  // Without a live application nothing can be posted or sent, and the empty reference makes
  // callers fail.
  TApplication* current = Application.load();
  if (!current || current->Terminated()) return {};
  TRef<TApplication> application = TRef<TApplication>::Share(current);
  // Registered once per application object: a new one (after the first was
  // released) needs the handler too.
  if (fRegisteredSerial != application->Serial()) {
    // Runs under the caller's monitor lock, so fEventId and fRegisteredSerial change together.
    fEventId = application->RegisterHandler(TEventCallBack::Bind<&TAppPostman::Deliver>(this));
    fRegisteredSerial = application->Serial();
  }
  return application;
}

bool TAppPostman::PostMessage(kxAppPostman::TMessageItem* item) {
  TMonitorGuard guard(*this);
  TRef<TApplication> application = RegisteredApplication();
  if (!application) return false;
  // The pending list holds its own reference, added next, which TakeFromPending drops once the
  // message is delivered.
  fPending->Append(static_cast<TRefObject*>(item));
  TRefObject::AddReference(item);
  if (application->PostEvent(fEventId, TRef<TRefObject>::Share(item))) return true;
  // The queue refused the wake-up and has let go of the item already.
  fPending->RemovePointer(static_cast<TRefObject*>(item));
  // Drops the reference taken for the pending list.
  TRefObject::DropReference(item);
  return false;
}

void TAppPostman::SendMessage(kxAppPostman::TMessageItem* item) {
  TRef<TApplication> application;
  uint32_t eventId;
  {
    TMonitorGuard guard(*this);
    application = RegisteredApplication();
    // The event id is copied under the lock, and SendEvent then runs without the postman's monitor
    // held.
    eventId = fEventId;
  }
  if (application) application->SendEvent(eventId, item);
}

int32_t TAppPostman::PendingCount() {
  TMonitorGuard guard(*this);
  // Counts posted messages that Deliver has not yet taken.
  return fPending->Count();
}

void TAppPostman::AttachNotifier(TNotifyItem* item) { AddNotifier(item, fNotifiers); }

void TAppPostman::DetachNotifier(TNotifyItem* item) { RemoveNotifier(item, fNotifiers); }

void TAppPostman::TakeFromPending(kxAppPostman::TMessageItem* item) {
  bool wasPending;
  {
    TMonitorGuard guard(*this);
    // A sent item was never pending, so only posted items lose a reference here.
    wasPending = fPending->RemovePointer(static_cast<TRefObject*>(item)) >= 0;
  }
  // The queue still holds the item while it is dispatched.
  if (wasPending) TRefObject::DropReference(item);
}

void TAppPostman::Deliver(TRefObject*, uint32_t eventId, TRefObject* data) {
  // Data of other events is ignored.
  auto* item = dynamic_cast<kxAppPostman::TMessageItem*>(data);
  if (!item) return;
  try {
    NotifyAll(fNotifiers, kNotifyBefore, eventId, item);
  } catch (...) {
    // The message is over all the same: it must not stay pending for ever.
    TakeFromPending(item);
    throw;
  }
  // The after-notifications carry no item and run whether or not the handler throws.
  const auto notifyAfter = [&] { NotifyAll(fNotifiers, kNotifyAfter, eventId, nullptr); };
  try {
    TakeFromPending(item);
    // A message of a box closed meanwhile reaches no one, and a send of it
    // must not report a delivery.
    if (const TPostHandler handler = item->Box ? item->Box->Handler() : TPostHandler()) {
      handler(item->Code, item->Data.Get());
      // Send reads this flag after SendMessage returns.
      item->Delivered = true;
    }
  } catch (...) {
    notifyAfter();
    throw;
  }
  notifyAfter();
}

void TAppPostman::Cleanup() {
  while (fNotifiers) RemoveNotifier(fNotifiers, fNotifiers);
  // Removes the handler only from the application it was registered with, recognised by its
  // serial.
  if (TApplication* application = Application.load(); application && application->Serial() == fRegisteredSerial)
    application->RemoveHandler(fEventId, TEventCallBack::Bind<&TAppPostman::Deliver>(this));
  if (fPending) ReleaseListDetached(fPending);
  fPending.Reset();
  TMonitor::Cleanup();
}

// ---- TAppPostBox ----

TAppPostBox::TAppPostBox(TRef<TAppPostman> postman, TPostHandler handler)
    : fPostman(std::move(postman)), fHandler(handler) {}

TPostHandler TAppPostBox::Handler() {
  TMonitorGuard guard(*this);
  return fHandler;
}

bool TAppPostBox::Put(uint32_t code, TRef<TRefObject>& data) {
  // A closed box has no handler and accepts nothing.
  if (!fHandler || !fPostman) return false;
  auto item = MakeRef<kxAppPostman::TMessageItem>(static_cast<int32_t>(code), std::move(data), TRef<TAppPostBox>::Share(this));
  if (fPostman->PostMessage(item.Get())) return true;
  // Refused: the data goes back to Post, which disposes of it.
  data = std::move(item->Data);
  return false;
}

bool TAppPostBox::Send(uint32_t code, TRef<TRefObject> data) {
  if (!fPostman) return false;
  auto item = MakeRef<kxAppPostman::TMessageItem>(static_cast<int32_t>(code), std::move(data), TRef<TAppPostBox>::Share(this));
  fPostman->SendMessage(item.Get());
  // False unless a handler ran for this item.
  return item->Delivered;
}

// Deliver reads Handler() for each message, so anything still queued for this box reaches no one
// once it is closed.
void TAppPostBox::DoClose() { fHandler = {}; }

void TAppPostBox::Cleanup() {
  fPostman.Reset();
  TPostBox::Cleanup();
}

// ---- TAppPostMonitor ----

TAppPostMonitor::TAppPostMonitor() : fBox(Postman->CreatePostBox(TPostHandler::Bind<&TAppPostMonitor::HandleMessage>(this))) {}

bool TAppPostMonitor::Start() { return StartThread(TWorkProc::Bind<&TAppPostMonitor::Execute>(this), false); }

void TAppPostMonitor::Terminate() {
  // Closes the box first, so messages that arrive during termination find no handler.
  if (fBox) fBox->Close();
  TActiveMonitor::Terminate();
}

void TAppPostMonitor::Cleanup() {
  // Queued items keep references to the box, so it is closed before being released; their delivery
  // then no longer calls into this monitor.
  if (fBox) fBox->Close();
  fBox.Reset();
  TActiveMonitor::Cleanup();
}

// ---- TPostmanEventNotifier ----

TPostmanEventNotifier::TPostmanEventNotifier(TRef<TAppPostman> postman) : fPostman(std::move(postman)) {
  // Stays attached until Cleanup detaches it.
  if (fPostman) fPostman->AttachNotifier(this);
}

void TPostmanEventNotifier::Cleanup() {
  if (fPostman) fPostman->DetachNotifier(this);
  fPostman.Reset();
  fCallback = {};
  TCallbackNotifyItem::Cleanup();
}

// ---- unit ----

void StopMonitor(TRef<TActiveMonitor> monitor) {
  if (!monitor) return;
  // Asks the thread to stop, then waits until it has finished.
  monitor->Terminate();
  monitor->WaitForThread();
}

void InitializeKxAppPostman() { Postman = MakeRef<TAppPostman>(); }

void FinalizeKxAppPostman() { Postman.Reset(); }

}  // namespace tamrel
