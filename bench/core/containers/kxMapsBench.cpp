// Keyed containers against std::unordered_map with the same keys: filling a
// map with N distinct keys, and looking every key up once.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/base/SysObj.h"
#include "core/text/kxByteString.h"
#include "core/containers/kxHashUtils.h"
#include "core/containers/kxMaps.h"

namespace {

using namespace tamrel;

// Identifier-like keys of 6 to 20 characters, as JSON members and option
// names are.
std::vector<std::string> MakeKeys(int64_t count) {
  std::mt19937 random(42);
  std::vector<std::string> keys;
  keys.reserve(static_cast<std::size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    std::string key = "k" + std::to_string(i) + "_";
    const std::size_t length = 6 + random() % 15;
    while (key.size() < length) key.push_back(static_cast<char>('a' + random() % 26));
    keys.push_back(key);
  }
  return keys;
}

std::vector<TByteString> ToByteStrings(const std::vector<std::string>& keys) {
  std::vector<TByteString> result;
  result.reserve(keys.size());
  for (const std::string& key : keys)
    result.push_back(ByteStringFromBuffer(reinterpret_cast<const uint8_t*>(key.data()), static_cast<int32_t>(key.size())));
  return result;
}

TRefObject* ValueOf(std::size_t i) { return reinterpret_cast<TRefObject*>((i + 1) * 16); }

void BM_ObjMapInsert(benchmark::State& state) {
  const auto keys = ToByteStrings(MakeKeys(state.range(0)));
  for (auto _ : state) {
    TObjMap map;
    for (std::size_t i = 0; i < keys.size(); ++i) map.Add(keys[i], ValueOf(i));
    benchmark::DoNotOptimize(map.Count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ObjMapInsert)->Arg(1000)->Arg(100000);

void BM_StdMapInsertObjects(benchmark::State& state) {
  const auto keys = MakeKeys(state.range(0));
  for (auto _ : state) {
    std::unordered_map<std::string, TRefObject*> map;
    for (std::size_t i = 0; i < keys.size(); ++i) map.emplace(keys[i], ValueOf(i));
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdMapInsertObjects)->Arg(1000)->Arg(100000);

void BM_ObjMapFind(benchmark::State& state) {
  const auto keys = ToByteStrings(MakeKeys(state.range(0)));
  TObjMap map;
  for (std::size_t i = 0; i < keys.size(); ++i) map.Add(keys[i], ValueOf(i));
  const bool ignoreCase = state.range(1) != 0;
  for (auto _ : state)
    for (const TByteString& key : keys) benchmark::DoNotOptimize(map.Find(key, ignoreCase));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ObjMapFind)->Args({1000, 0})->Args({100000, 0})->Args({100000, 1});

void BM_StdMapFindObjects(benchmark::State& state) {
  const auto keys = MakeKeys(state.range(0));
  std::unordered_map<std::string, TRefObject*> map;
  for (std::size_t i = 0; i < keys.size(); ++i) map.emplace(keys[i], ValueOf(i));
  for (auto _ : state)
    for (const std::string& key : keys) benchmark::DoNotOptimize(map.find(key));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdMapFindObjects)->Arg(1000)->Arg(100000);

void BM_IntHashListInsert(benchmark::State& state) {
  const auto keys = MakeKeys(state.range(0));
  for (auto _ : state) {
    TIntHashList list;
    for (std::size_t i = 0; i < keys.size(); ++i) HashIndexAdd(list, keys[i], static_cast<int32_t>(i));
    benchmark::DoNotOptimize(list.Used);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IntHashListInsert)->Arg(1000)->Arg(100000);

void BM_StdMapInsertInts(benchmark::State& state) {
  const auto keys = MakeKeys(state.range(0));
  for (auto _ : state) {
    std::unordered_map<std::string, int32_t> map;
    for (std::size_t i = 0; i < keys.size(); ++i) map[keys[i]] = static_cast<int32_t>(i);
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdMapInsertInts)->Arg(1000)->Arg(100000);

void BM_IntHashListFind(benchmark::State& state) {
  const auto keys = MakeKeys(state.range(0));
  TIntHashList list;
  for (std::size_t i = 0; i < keys.size(); ++i) HashIndexAdd(list, keys[i], static_cast<int32_t>(i));
  for (auto _ : state)
    for (const std::string& key : keys) benchmark::DoNotOptimize(HashIndexFind(list, key, -1));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IntHashListFind)->Arg(1000)->Arg(100000);

void BM_StdMapFindInts(benchmark::State& state) {
  const auto keys = MakeKeys(state.range(0));
  std::unordered_map<std::string, int32_t> map;
  for (std::size_t i = 0; i < keys.size(); ++i) map[keys[i]] = static_cast<int32_t>(i);
  for (auto _ : state)
    for (const std::string& key : keys) benchmark::DoNotOptimize(map.find(key));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdMapFindInts)->Arg(1000)->Arg(100000);

}  // namespace
