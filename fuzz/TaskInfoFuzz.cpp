// Any bytes as the queue's "task.info": loaded into a record, then saved and
// loaded into a second record. What the first holds (every key with a value,
// the last of repeated keys winning) must come back in the same order with
// the saved stamp, and loading the same save again changes nothing.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/queue/kxTaskData.h"
#include "fuzz/FuzzStart.h"

namespace tamrel {
namespace {

using taskqueue::TTaskData;

std::vector<std::pair<std::string, std::string>> ItemsWithValues(const TTaskData& data) {
  std::vector<std::pair<std::string, std::string>> items;
  for (int32_t i = 0; i < data.Count(); ++i)
    if (!data.Item(i).Value.empty()) items.emplace_back(data.Item(i).Key, data.Item(i).Value);
  return items;
}

void RoundTrip(const uint8_t* data, size_t size) {
  auto first = MakeRef<TTaskData>();
  if (!first->LoadFromStream(StreamOverInput(data, size).Get())) return;
  for (const auto& [key, value] : ItemsWithValues(*first))
    if (first->GetValue(key) != value) __builtin_trap();

  auto saved = MakeRef<TMemoryStream>();
  first->SaveToStream(saved.Get());
  if (first->Stamp() == TGUID{}) __builtin_trap();
  saved->SetPosition(0);
  auto second = MakeRef<TTaskData>();
  if (!second->LoadFromStream(saved.Get())) __builtin_trap();
  if (second->Stamp() != first->Stamp() || ItemsWithValues(*second) != ItemsWithValues(*first)) __builtin_trap();
  saved->SetPosition(0);
  if (!second->LoadFromStream(saved.Get()) || ItemsWithValues(*second) != ItemsWithValues(*first)) __builtin_trap();
}

}  // namespace
}  // namespace tamrel

TAMREL_FUZZ_TARGET(StartFuzzing, RoundTrip, 1 << 20)
