#include <benchmark/benchmark.h>

#include "core/base/SysObj.h"

namespace {

struct TBenchObject : tamrel::TRefObject {};

void BM_CreateAndFree(benchmark::State& state) {
  for (auto _ : state) tamrel::TRefObject::Free(new TBenchObject);
}
BENCHMARK(BM_CreateAndFree);

void BM_AddDropReference(benchmark::State& state) {
  auto object = tamrel::MakeRef<TBenchObject>();
  for (auto _ : state) {
    tamrel::TRefObject::AddReference(object.Get());
    tamrel::TRefObject::DropReference(object.Get());
  }
}
BENCHMARK(BM_AddDropReference);

}  // namespace
