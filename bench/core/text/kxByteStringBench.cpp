#include <benchmark/benchmark.h>

#include "core/text/kxByteString.h"

namespace {

using tamrel::UString;

// Hash keys are short names; a mixed key exercises decoding and folding.
UString SampleKey(bool mixed) { return mixed ? u"Diapositive-\u00C9t\u00E9-\u4E01-\U0001F600" : u"SlideTransitionDuration"; }

void BM_HashText(benchmark::State& state) {
  const UString key = SampleKey(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(tamrel::HashText(key));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(key.size() * 2));
}
BENCHMARK(BM_HashText)->Arg(0)->Arg(1)->ArgName("mixed");

void BM_HashTextIgnoreCase(benchmark::State& state) {
  const UString key = SampleKey(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(tamrel::HashTextIgnoreCase(key));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(key.size() * 2));
}
BENCHMARK(BM_HashTextIgnoreCase)->Arg(0)->Arg(1)->ArgName("mixed");

void BM_HashUtf8(benchmark::State& state) {
  const tamrel::TByteString key = tamrel::TByteString::FromText(SampleKey(state.range(0) != 0));
  for (auto _ : state) benchmark::DoNotOptimize(key.Hash());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * key.ByteCount());
}
BENCHMARK(BM_HashUtf8)->Arg(0)->Arg(1)->ArgName("mixed");

void BM_HashUtf8IgnoreCase(benchmark::State& state) {
  const tamrel::TByteString key = tamrel::TByteString::FromText(SampleKey(state.range(0) != 0));
  for (auto _ : state) benchmark::DoNotOptimize(key.HashIgnoreCase());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * key.ByteCount());
}
BENCHMARK(BM_HashUtf8IgnoreCase)->Arg(0)->Arg(1)->ArgName("mixed");

}  // namespace
