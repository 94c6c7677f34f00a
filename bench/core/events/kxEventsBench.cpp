#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/events/kxEventList.h"
#include "core/events/kxEvents.h"

namespace {

using namespace tamrel;

struct TCountingHandler : TEventHandler {
  int64_t Calls = 0;
  void HandleEvent(TRefObject*, int32_t, TRefObject*) override { ++Calls; }
};

// A table as controls use it: 16 buckets, a few identifiers, several
// handlers on the dispatched one.
void BM_EventsDispatch(benchmark::State& state) {
  auto events = MakeRef<TEvents>(nullptr, 16);
  std::vector<TRef<TCountingHandler>> handlers;
  for (int i = 0; i < 8; ++i) {
    handlers.push_back(MakeRef<TCountingHandler>());
    for (int32_t eventId = 1; eventId <= 40; ++eventId) events->Subscribe(eventId, handlers.back().Get());
  }
  for (auto _ : state) benchmark::DoNotOptimize(events->Dispatch(17, nullptr));
  state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_EventsDispatch);

void BM_EventsSubscribeUnsubscribe(benchmark::State& state) {
  auto events = MakeRef<TEvents>(nullptr, 16);
  auto handler = MakeRef<TCountingHandler>();
  for (auto _ : state) {
    for (int32_t eventId = 0; eventId < 64; ++eventId) events->Subscribe(eventId, handler.Get());
    events->UnsubscribeAll(handler.Get());
  }
  state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_EventsSubscribeUnsubscribe);

// A queue whose wake-up only records the sequence number, processed at once:
// the cost of one post and its delivery on one thread.
class TImmediateQueue : public TPostEventListEx {
public:
  TImmediateQueue() : TPostEventListEx(1024, 1) {}
  int32_t LastWoken = -1;

protected:
  bool WakeDispatcher(int32_t sequence) override {
    LastWoken = sequence;
    return true;
  }
};

struct TCallCounter {
  int64_t Calls = 0;
  void Handle(TRefObject*, uint32_t, TRefObject*) { ++Calls; }
};

void BM_PostAndProcess(benchmark::State& state) {
  auto queue = MakeRef<TImmediateQueue>();
  TCallCounter counter;
  const uint32_t eventId = queue->RegisterHandler(TEventCallBack::Bind<&TCallCounter::Handle>(&counter));
  for (auto _ : state) {
    queue->PostEvent(eventId, MakeRef<TRefObject>());
    queue->ProcessEvent(queue->LastWoken);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostAndProcess);

}  // namespace
