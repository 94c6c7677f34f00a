#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "core/containers/kxLists.h"

namespace {

using tamrel::MakeRef;
using tamrel::TList;

constexpr int kItems = 100000;

void* P(intptr_t value) { return reinterpret_cast<void*>(value); }

int32_t CompareValues(void* a, void* b) {
  const auto x = reinterpret_cast<intptr_t>(a);
  const auto y = reinterpret_cast<intptr_t>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

void BM_ListAppend(benchmark::State& state) {
  for (auto _ : state) {
    auto list = MakeRef<TList>();
    for (int i = 0; i < kItems; ++i) list->Append(P(i));
    benchmark::DoNotOptimize(list->LastItem());
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ListAppend);

void BM_ListSortByRandom(benchmark::State& state) {
  std::mt19937 random(7);
  auto source = MakeRef<TList>();
  for (int i = 0; i < kItems; ++i) source->Append(P(static_cast<intptr_t>(random() % 1000000)));
  auto list = MakeRef<TList>();
  list->Resize(kItems);
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < kItems; ++i) list->PutAt(i, source->ItemAt(i));
    state.ResumeTiming();
    list->SortBy(&CompareValues);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ListSortByRandom)->Unit(benchmark::kMillisecond);

void BM_ListSortBySorted(benchmark::State& state) {
  auto list = MakeRef<TList>();
  for (int i = 0; i < kItems; ++i) list->Append(P(i));
  for (auto _ : state) list->SortBy(&CompareValues);
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ListSortBySorted)->Unit(benchmark::kMillisecond);

}  // namespace
