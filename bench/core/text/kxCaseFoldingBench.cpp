// Throughput of folded comparison, the work behind every case-insensitive
// key lookup, and of folding text.
#include <benchmark/benchmark.h>

#include <climits>

#include "core/text/kxCaseFolding.h"

namespace {

using tamrel::UString;

// Keys of the kind object-text documents and maps compare: mostly ASCII,
// differing in case only, some with accented letters.
UString MakeKey(int length, bool upper) {
  const char16_t* lower = u"slideshow.transition.crossfade.durationàéîõü";
  UString key;
  for (int i = 0; i < length; ++i) {
    char16_t c = lower[i % 44];
    if (upper && c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    if (upper && c >= 0xE0) c = static_cast<char16_t>(c - 32);
    key += c;
  }
  return key;
}

void BM_SameTextIgnoreCase(benchmark::State& state) {
  const int length = static_cast<int>(state.range(0));
  const UString a = MakeKey(length, false);
  const UString b = MakeKey(length, true);
  for (auto _ : state) benchmark::DoNotOptimize(tamrel::SameTextIgnoreCase(a, b));
  state.SetBytesProcessed(state.iterations() * length * 2 * static_cast<int64_t>(sizeof(char16_t)));
}
BENCHMARK(BM_SameTextIgnoreCase)->Arg(8)->Arg(32)->Arg(256);

// Equal as they stand: only the prefix skip runs.
void BM_CompareIdenticalText(benchmark::State& state) {
  const UString a = MakeKey(static_cast<int>(state.range(0)), false);
  const UString b = a;
  for (auto _ : state) benchmark::DoNotOptimize(tamrel::CompareTextIgnoreCaseRange(a, b, 1, 1, INT_MAX, INT_MAX));
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2 * static_cast<int64_t>(sizeof(char16_t)));
}
BENCHMARK(BM_CompareIdenticalText)->Arg(32)->Arg(256);

void BM_FoldCodePoint(benchmark::State& state) {
  uint32_t code = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tamrel::FoldCodePoint(code));
    code = (code + 7919) & 0xFFFF;
  }
}
BENCHMARK(BM_FoldCodePoint);

void BM_FoldCase(benchmark::State& state) {
  const UString text = MakeKey(static_cast<int>(state.range(0)), true);
  for (auto _ : state) benchmark::DoNotOptimize(tamrel::FoldCase(text, 1, INT_MAX));
  state.SetBytesProcessed(state.iterations() * state.range(0) * static_cast<int64_t>(sizeof(char16_t)));
}
BENCHMARK(BM_FoldCase)->Arg(32)->Arg(4096);

}  // namespace
