/*
 * Implements the event side of the show engine. The constructor takes an event id from the
 * application and subscribes DispatchEvent to it, and Cleanup unsubscribes it with the same bound
 * callback. PostEvent copies the leading values into a TZylEventData and hands it to the
 * application's queue. On the main thread, DispatchEvent sends each record carrying this engine's
 * id to OnFrame, OnPosition or OnEvent.
 */
#include "engine/show/kxZylEngineTypes.h"

#include <algorithm>

#include "core/events/kxApplication.h"

namespace tamrel {

void TZylEventData::Cleanup() {
  // The object's reference is dropped only when the event owns it; clearing the pointer makes a
  // second Cleanup harmless.
  if (OwnsObject && Object) TRefObject::DropReference(Object);
  Object = nullptr;
  TRefObject::Cleanup();
}

TCustomZylEngine::TCustomZylEngine() : fPoster(TRef<TApplication>::Share(Application.load())) {
  if (!fPoster) return;
  fEventId = fPoster->NewEventId();
  fPoster->AddHandler(fEventId, TEventCallBack::Bind<&TCustomZylEngine::DispatchEvent>(this));
}

void TCustomZylEngine::Cleanup() {
  if (fPoster) fPoster->RemoveHandler(fEventId, TEventCallBack::Bind<&TCustomZylEngine::DispatchEvent>(this));
  fPoster.Reset();
  TZylThread::Cleanup();
}

void TCustomZylEngine::PostEvent(int32_t number, std::span<const int32_t> values, int32_t lastIndex,
                                 TRefObject* object, bool ownsObject) {
  // Sums in 64 bits so that lastIndex at the int32 maximum cannot overflow. With 5 values,
  // lastIndex 2 keeps 3, -1 keeps none, and 9 keeps all 5.
  const auto count = static_cast<std::size_t>(std::clamp<int64_t>(int64_t{lastIndex} + 1, 0, values.size()));
  auto event = MakeRef<TZylEventData>(number, std::vector<int32_t>(values.begin(), values.begin() + count), object,
                                      ownsObject);
  // Without an application the record and its object go at once.
  if (fPoster) fPoster->PostEvent(fEventId, std::move(event));
}

void TCustomZylEngine::DispatchEvent(TRefObject*, uint32_t id, TRefObject* data) {
  auto* event = dynamic_cast<TZylEventData*>(data);
  if (id != fEventId || !event) return;
  // There is no return here, so a frame event also reaches OnEvent.
  if (event->Number == kFrameEvent && OnFrame) OnFrame(this);
  if (event->Number == kPositionEvent) {
    // Positions of an older request would move the host backwards.
    const std::vector<int32_t>& v = event->Values;
    // The values are (request, position, length, ended).
    if (OnPosition && v.size() >= 4 && v[0] == fRequestCounter) OnPosition(this, v[1], v[2], v[3] != 0);
    return;
  }
  if (OnEvent) OnEvent(this, event);
}

}  // namespace tamrel
