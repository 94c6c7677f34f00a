#include <benchmark/benchmark.h>

#include "core/text/kxUTF8.h"

namespace {

using tamrel::UString;

// About 64 KiB of UTF-16: plain ASCII, or a mix of one-, two- and three-byte
// units with a surrogate pair, as in European and CJK project texts.
UString SampleText(bool mixed) {
  const UString fragment = mixed ? u"Caf\u00E9 \u20AC5 \u4E01\u4E03 \U0001F600 slide " : u"Slideshow title 12 ";
  UString text;
  while (text.size() < 32768) text += fragment;
  return text;
}

void BM_Utf16ToUtf8(benchmark::State& state) {
  const UString text = SampleText(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(tamrel::Utf16ToUtf8(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size() * 2));
}
BENCHMARK(BM_Utf16ToUtf8)->Arg(0)->Arg(1)->ArgName("mixed");

void BM_Utf8ToUtf16(benchmark::State& state) {
  const tamrel::TUTF8String bytes = tamrel::Utf16ToUtf8(SampleText(state.range(0) != 0));
  for (auto _ : state) benchmark::DoNotOptimize(tamrel::Utf8ToUtf16(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_Utf8ToUtf16)->Arg(0)->Arg(1)->ArgName("mixed");

}  // namespace
