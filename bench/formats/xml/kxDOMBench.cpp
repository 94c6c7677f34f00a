// Decoding of text-node references: well-formed references, and ampersands
// that never meet a ";" (plain prose such as "Tom & Jerry"), whose cost must
// stay linear in the length of the text.
#include <benchmark/benchmark.h>

#include "formats/xml/kxDOM.h"

namespace {

using namespace tamrel;

UString Repeated(const UString& piece, int64_t length) {
  UString text;
  while (static_cast<int64_t>(text.size()) < length) text += piece;
  return text;
}

void DecodeBench(benchmark::State& state, const UString& piece) {
  const UString text = Repeated(piece, state.range(0));
  const TRef<TXMLElement> element = NewXMLElement(u"e");
  for (auto _ : state) benchmark::DoNotOptimize(element->DecodeText(text));
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

void BM_DecodeReferences(benchmark::State& state) { DecodeBench(state, u"a &lt;b&gt; &#233; "); }
BENCHMARK(BM_DecodeReferences)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity();

void BM_DecodeUnfinishedAmpersands(benchmark::State& state) { DecodeBench(state, u"Tom & Jerry "); }
BENCHMARK(BM_DecodeUnfinishedAmpersands)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity();

}  // namespace
