// The show engine as a publisher of numbered events: TCustomZylEngine posts
// TZylEventData records to the application's queue under an event id of its
// own, and dispatches them to its host's handlers on the main thread.
// Event 1 is the first frame, 2 position and end, 12 an action, 14 a
// snapshot, 17 the show size.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "engine/show/kxZylThreads.h"

namespace tamrel {

class TApplication;
class TCustomZylEngine;

// One event on its way to the main thread.
class TZylEventData : public TRefObject {
 public:
  // With ownsObject the event takes over the caller's reference to object.
  TZylEventData(int32_t number, std::vector<int32_t> values, TRefObject* object, bool ownsObject) noexcept
      : Number(number), Values(std::move(values)), Object(object), OwnsObject(ownsObject) {}
  void Cleanup() override;

  int32_t Number;
  std::vector<int32_t> Values;
  TRefObject* Object;
  bool OwnsObject;
};

class TCustomZylEngine : public TZylThread {
 public:
  static constexpr int32_t kFrameEvent = 1;
  static constexpr int32_t kPositionEvent = 2;

  using TFrameHandler = TMethod<void(TCustomZylEngine* engine)>;
  // (engine, position ms, length ms, at end)
  using TPositionHandler = TMethod<void(TCustomZylEngine* engine, int32_t position, int32_t length, bool ended)>;
  using TEventHandler = TMethod<void(TCustomZylEngine* engine, TZylEventData* event)>;

  // Takes an event id from the application and subscribes the dispatcher to
  // it. Without an application the engine posts nothing.
  TCustomZylEngine();
  // Unsubscribes, then the thread's clean-up.
  void Cleanup() override;

  // Posts event number with values[0..lastIndex] (none for -1; an index
  // past the values is cut to them); the queue owns the record from then on
  // and releases it, with an owned object, also when it refuses the post.
  void PostEvent(int32_t number, std::span<const int32_t> values, int32_t lastIndex, TRefObject* object = nullptr,
                 bool ownsObject = false);
  // RequestCounter + 1, stored back.
  int32_t NextRequest() noexcept { return ++fRequestCounter; }
  int32_t RequestCounter() const noexcept { return fRequestCounter; }
  uint32_t EventId() const noexcept { return fEventId; }

  // Event 1 only.
  TFrameHandler OnFrame;
  // Event 2 of the latest request only; values (request, position, length, ended).
  TPositionHandler OnPosition;
  // Every event but 2, event 1 included.
  TEventHandler OnEvent;

 protected:
  ~TCustomZylEngine() override = default;

 private:
  void DispatchEvent(TRefObject* sender, uint32_t id, TRefObject* data);

  TRef<TApplication> fPoster;
  uint32_t fEventId = 0;
  int32_t fRequestCounter = 0;
};

}  // namespace tamrel
