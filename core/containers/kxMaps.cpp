/*
 * Implements the two hash containers declared in the header. TObjMap keeps its entries and bucket
 * heads in one array. When it grows, it doubles the bucket count and relinks every entry in order
 * of addition, so the newest of equal keys heads its chain. TIDList keeps names in a power-of-two
 * array and its chains in a separate array. Growth and edits that touch indexed names discard the
 * chains, and RebuildIndex brings them up to date from fIndexed on before each FindOrAdd search.
 * Both containers hash ignoring case and decide case only when comparing.
 */
#include "core/containers/kxMaps.h"

#include <algorithm>
#include <utility>

#include "core/base/SysObj.h"

namespace tamrel {

// --- TObjMap ---

namespace {
// With 33 items, BucketHeadIndex masks the hash with 31, so the bucket heads are items 1..32.
constexpr std::size_t kFirstMapLength = 33;  // header + 32 entries, 32 buckets
}  // namespace

int32_t TObjMap::ReserveSlot() {
  if (fItems.empty()) {
    fItems.resize(kFirstMapLength);
  } else if (Count() >= static_cast<int32_t>(fItems.size()) - 1) {
    const int32_t count = Count();
    // A fresh vector has every Head and Next at zero, so only keys and values are carried over.
    // The old chains are useless because the mask changes.
    std::vector<TObjMapItem> grown(fItems.size() * 2 - 1);
    for (int32_t i = 1; i <= count; ++i) {
      grown[i].Key = std::move(fItems[i].Key);
      grown[i].Value = fItems[i].Value;
    }
    grown[0].Head = count;
    fItems.swap(grown);
    // Relinking in ascending order puts later entries ahead of earlier ones in each chain, so the
    // last added of equal keys is still found first.
    for (int32_t i = 1; i <= count; ++i) LinkFirst(i);
  }
  // Raises the entry count in the header and answers it as the new entry's index.
  return ++fItems[0].Head;
}

void TObjMap::LinkFirst(int32_t index) {
  TObjMapItem& head = fItems[BucketHeadIndex(fItems[index].Key.HashIgnoreCase())];
  // Prepends: the entry points to the bucket's previous first item.
  fItems[index].Next = head.Head;
  head.Head = index;
}

void TObjMap::Add(const TByteString& key, TRefObject* value) {
  const int32_t index = ReserveSlot();
  fItems[index].Key = key;
  fItems[index].Value = value;
  LinkFirst(index);
}

int32_t TObjMap::FindIndex(const TByteString& key, bool ignoreCase) const {
  if (fItems.empty()) return 0;
  // A case-sensitive lookup walks the same case-insensitive chain and filters with EqualsSlice, so
  // keys that differ only in case share a chain and are told apart here.
  for (int32_t i = fItems[BucketHeadIndex(key.HashIgnoreCase())].Head; i != 0; i = fItems[i].Next) {
    const TByteString& stored = fItems[i].Key;
    if (ignoreCase ? stored.CompareIgnoreCase(key) == 0 : stored.EqualsSlice(key)) return i;
  }
  return 0;
}

TRefObject* TObjMap::Find(const TByteString& key, bool ignoreCase) const {
  const int32_t index = FindIndex(key, ignoreCase);
  return index != 0 ? fItems[index].Value : nullptr;
}

TRefObject* TObjMap::FindText(const UString& key, bool ignoreCase) const {
  if (fItems.empty()) return nullptr;
  // The bucket is picked by HashTextIgnoreCase of the UTF-16 key, so a stored key is reached only
  // when that hash selects its bucket.
  for (int32_t i = fItems[BucketHeadIndex(HashTextIgnoreCase(key))].Head; i != 0; i = fItems[i].Next) {
    const TByteString& stored = fItems[i].Key;
    if ((ignoreCase ? stored.CompareTextIgnoreCase(key) : stored.CompareText(key)) == 0) return fItems[i].Value;
  }
  return nullptr;
}

TRefObject* TObjMap::Replace(const TByteString& key, TRefObject* value, bool ignoreCase) {
  const int32_t index = FindIndex(key, ignoreCase);
  if (index == 0) {
    Add(key, value);
    return nullptr;
  }
  // Answers the previous value and leaves it to the caller.
  return std::exchange(fItems[index].Value, value);
}

void TObjMap::FreeAll() {
  // Taken out first, so that a value whose release consults the map finds
  // it empty.
  std::vector<TObjMapItem> items = std::move(fItems);
  // A moved-from vector is only valid but unspecified, so clear makes the map reliably empty
  // before any value is freed.
  fItems.clear();
  // The count lives in the header, and an empty array never had entries.
  const int32_t count = items.empty() ? 0 : items[0].Head;
  for (int32_t i = 1; i <= count; ++i) TRefObject::Free(items[i].Value);
}

// --- TIDList ---

namespace {
// Growth doubles this, so capacities stay powers of two (8, 16, 32 ...), which the mask in
// BucketHead relies on.
constexpr std::size_t kFirstIDCapacity = 8;
}  // namespace

void TIDList::Clear() noexcept {
  fCount = 0;
  fNames.clear();
  fChain.clear();
  fIndexed = 0;
}

int32_t TIDList::ReserveSlot() {
  if (fNames.empty()) {
    fNames.resize(kFirstIDCapacity);
  } else if (fCount == Capacity()) {
    fNames.resize(fNames.size() * 2);
    // The bucket count follows the capacity, so the chains are dropped. RebuildIndex then finds
    // the chain array too short, reallocates it and restarts from 0.
    fChain.clear();
  }
  return fCount++;
}

void TIDList::DropIndexFrom(int32_t index) noexcept {
  // Only names below fIndexed are linked, so an edit at or after fIndexed touches unindexed names
  // and keeps the chains.
  if (index < fIndexed) fChain.clear();
}

int32_t TIDList::Append(const TByteString& name) {
  const int32_t index = ReserveSlot();
  fNames[index] = name;
  return index;
}

bool TIDList::Insert(int32_t index, const TByteString& name) {
  // An append at the end leaves the chains intact, and the new name waits for the next rebuild.
  if (index == fCount) {
    Append(name);
    return true;
  }
  if (index < 0 || index > fCount) return false;
  DropIndexFrom(index);
  ReserveSlot();
  // ReserveSlot has already raised fCount, so names index..old count-1 shift one place right. For
  // example, count 3 and insert at 1 move names 1 and 2 to 2 and 3.
  std::move_backward(fNames.begin() + index, fNames.begin() + fCount - 1, fNames.begin() + fCount);
  fNames[index] = name;
  return true;
}

bool TIDList::SetName(int32_t index, const TByteString& name) {
  if (index < 0 || index >= fCount) return false;
  DropIndexFrom(index);
  fNames[index] = name;
  return true;
}

void TIDList::Delete(int32_t index) {
  if (index < 0 || index >= fCount) return;
  DropIndexFrom(index);
  std::move(fNames.begin() + index + 1, fNames.begin() + fCount, fNames.begin() + index);
  --fCount;
  // Empties the vacated last slot so it holds no stale name.
  fNames[fCount].Clear();
}

int32_t TIDList::BucketHead(const TByteString& name) const noexcept {
  const uint32_t capacity = static_cast<uint32_t>(fNames.size());
  // Bucket heads sit after the capacity next-links. With capacity 8 and hash 13, the head is entry
  // 8 + (13 & 7) = 13.
  return static_cast<int32_t>(capacity + (name.HashIgnoreCase() & (capacity - 1)));
}

void TIDList::LinkFirst(int32_t index) {
  const int32_t head = BucketHead(fNames[index]);
  fChain[index] = fChain[head];
  // Links store index + 1 so that 0 can end a chain, and the name's next link becomes the old
  // head.
  fChain[head] = index + 1;
}

void TIDList::RebuildIndex() {
  const std::size_t capacity = fNames.size();
  if (capacity == 0) return;
  // When the chains are missing or sized for a smaller capacity, they are reallocated zeroed and
  // every name is indexed from the start.
  if (fChain.size() < 2 * capacity) {
    fChain.assign(2 * capacity, 0);
    fIndexed = 0;
  }
  for (int32_t i = fIndexed; i < fCount; ++i)
    if (!fNames[i].IsEmpty()) LinkFirst(i);
  fIndexed = fCount;
}

int32_t TIDList::FindOrAdd(const TByteString& name, bool ignoreCase, bool addIfMissing) {
  if (name.IsEmpty()) return -1;
  // Before any storage exists there is nothing to search. Append allocates it, and the chains are
  // built on the next call.
  if (fNames.empty()) return addIfMissing ? Append(name) : -1;
  RebuildIndex();
  for (int32_t link = fChain[BucketHead(name)]; link != 0; link = fChain[link - 1]) {
    const TByteString& stored = fNames[link - 1];
    if (ignoreCase ? stored.CompareIgnoreCase(name) == 0 : stored.EqualsSlice(name)) return link - 1;
  }
  if (!addIfMissing) return -1;
  const int32_t index = Append(name);
  // Growth may have dropped the chains; otherwise the new name joins them.
  if (!fChain.empty() && index == fIndexed) {
    LinkFirst(index);
    ++fIndexed;
  }
  return index;
}

}  // namespace tamrel
