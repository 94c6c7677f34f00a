/*
 * Splits byte strings into separated fields, walks CR/LF lines, keeps a growable list of byte
 * strings with sorting, parses key/value texts into slots and interns byte strings in a hash
 * table. TCommaList keeps separator positions packed in one word until the sixth separator or one
 * past 62, then moves them to the Extra vector. Every field accessor reads those positions through
 * SeparatorAt and ItemRange. TPListParser stores its keys and its output values in
 * TByteStringList. TStringIntern's Intern calls IndexOf and, on a miss, Add, whose Store grows the
 * item array and rebuilds the bucket chains.
 */
#include "core/text/kxByteStringLists.h"

#include <algorithm>
#include <utility>

namespace tamrel {

namespace {

constexpr uint8_t kCR = 13;
constexpr uint8_t kLF = 10;

// The packed form holds five 6-bit groups under the sign bit.
constexpr int32_t kPackedSlots = 5;
// Each group holds position + 1 in 6 bits, so the largest is 62 + 1 = 63; a group of 0 ends the
// packed list.
constexpr int32_t kPackedMaxPosition = 62;
// Sets the sign bit, so a word holding at least one packed position is negative and cannot be read
// as an Extra count.
constexpr uint32_t kPackedFlag = 0x80000000u;
constexpr int32_t kExtraFirstCapacity = 8;

constexpr int32_t kListFirstCapacity = 16;
constexpr int32_t kInternFirstCapacity = 64;
constexpr int32_t kInternMinBuckets = 16;

bool IsLineBreak(uint8_t byte) { return byte == kCR || byte == kLF; }

int32_t PackedGroup(int32_t positions, int32_t slot) {
  // The shift is done unsigned so the sign flag is not spread into the groups; slot 4 reads bits
  // 24 to 29.
  return static_cast<int32_t>(static_cast<uint32_t>(positions) >> (6 * slot) & 63);
}

int32_t LineLength(const TByteString& text, int32_t start) {
  int32_t end = start;
  while (end < text.ByteCount() && !IsLineBreak(text.ByteAt(end))) ++end;
  return end - start;
}

}  // namespace

// --- TCommaList ---

void TCommaList::Clear() {
  Text.Clear();
  Positions = 0;
  Extra.clear();
}

int32_t TCommaList::SeparatorCount() const {
  // Positive means positions live in Extra; otherwise count groups until the first 0 group, at
  // most five.
  if (Positions > 0) return Positions;
  int32_t count = 0;
  while (count < kPackedSlots && PackedGroup(Positions, count) != 0) ++count;
  return count;
}

void TCommaList::AddPosition(int32_t position) {
  // A Positions of 0 also takes this branch, so the first position always tries the packed form
  // first. Example: adding 3 then 10 gives groups 4 and 11, that is 4 | 11 << 6 with the flag set.
  if (Positions <= 0) {
    const int32_t packedCount = SeparatorCount();
    if (packedCount < kPackedSlots && position <= kPackedMaxPosition) {
      const uint32_t packed = static_cast<uint32_t>(Positions) |
                              static_cast<uint32_t>(position + 1) << (6 * packedCount) | kPackedFlag;
      Positions = static_cast<int32_t>(packed);
      return;
    }
    // The packed positions move into Extra, which holds them from now on.
    Extra.assign(kExtraFirstCapacity, 0);
    for (int32_t i = 0; i < packedCount; ++i) Extra[i] = PackedGroup(Positions, i) - 1;
    Positions = packedCount;
  }
  // Doubles the capacity when full, so Positions stays below Extra's size before the store.
  if (Positions == static_cast<int32_t>(Extra.size())) Extra.resize(Extra.size() * 2);
  Extra[Positions++] = position;
}

void TCommaList::ScanFrom(int32_t start, uint8_t separator) {
  const uint8_t* bytes = Text.Data();
  for (int32_t i = start; i < Text.ByteCount(); ++i)
    if (bytes[i] == separator) AddPosition(i);
}

void TCommaList::Split(const TByteString& text, uint8_t separator) {
  Text = text;
  Positions = 0;
  Extra.clear();
  ScanFrom(0, separator);
}

void TCommaList::SplitFrom(const TByteString& text, int32_t start, uint8_t separator) {
  Text = text;
  Positions = 0;
  Extra.clear();
  if (start < 0) {
    ScanFrom(0, separator);
  } else if (start < text.ByteCount()) {
    // The start is recorded even when its byte is not the separator, so field 0 is the bytes
    // before start.
    AddPosition(start);
    ScanFrom(start + 1, separator);
  }
}

void TCommaList::SplitText(const UString& text, char16_t separator) {
  // Only the low byte of the separator is kept: 0x12C splits at 0x2C.
  Split(TByteString::FromText(text), static_cast<uint8_t>(separator & 0xFF));
}

// An empty text has no fields, while a non-empty text with no separator has one.
int32_t TCommaList::Count() const { return Text.IsEmpty() ? 0 : SeparatorCount() + 1; }

int32_t TCommaList::SeparatorAt(int32_t k) const {
  if (k < 0) return -1;
  if (Positions > 0) return k < Positions ? Extra[k] : -1;
  if (k >= kPackedSlots) return -1;
  // Slots past the stored groups read as 0, so 0 - 1 gives the -1 that marks a missing separator.
  return PackedGroup(Positions, k) - 1;
}

bool TCommaList::ItemRange(int32_t k, int32_t& start, int32_t& length) const {
  length = 0;
  const int32_t count = Count();
  if (k < 0 || k >= count) {
    start = k < 0 ? 0 : Text.ByteCount();
    return false;
  }
  // Example for "a,,b" with separators at 1 and 2: field 1 runs from 2 to 2 and is empty (false),
  // and field 2 runs from 3 to the end at 4 with length 1.
  start = k == 0 ? 0 : SeparatorAt(k - 1) + 1;
  const int32_t end = k == count - 1 ? Text.ByteCount() : SeparatorAt(k);
  length = end - start;
  return length > 0;
}

UString TCommaList::ItemText(int32_t k) const { return ItemTextDef(k, UString()); }

UString TCommaList::ItemTextDef(int32_t k, const UString& defaultValue) const {
  int32_t start, length;
  if (!ItemRange(k, start, length)) return defaultValue;
  return Text.ToText(start, length);
}

TByteString TCommaList::ItemBytes(int32_t k) const {
  int32_t start, length;
  if (!ItemRange(k, start, length)) return TByteString();
  return TByteString::CopyRange(Text, start, length);
}

int32_t TCommaList::ItemIntDef(int32_t k, int32_t defaultValue) const {
  int32_t start, length;
  // An empty field never reaches the conversion; the default is returned at once.
  return ItemRange(k, start, length) ? Text.ToIntDef(defaultValue, start, length) : defaultValue;
}

int64_t TCommaList::ItemInt64Def(int32_t k, int64_t defaultValue) const {
  int32_t start, length;
  return ItemRange(k, start, length) ? Text.ToInt64Def(defaultValue, start, length) : defaultValue;
}

double TCommaList::ItemFloatDef(int32_t k, double defaultValue) const {
  int32_t start, length;
  return ItemRange(k, start, length) ? Text.ToFloatDef(defaultValue, start, length) : defaultValue;
}

bool TCommaList::ItemBoolDef(int32_t k, bool defaultValue) const {
  int32_t start, length;
  return ItemRange(k, start, length) ? Text.ToBoolDef(defaultValue, start, length) : defaultValue;
}

bool SetSeparatedField(TByteString& text, int32_t k, const TByteString& value, uint8_t separator) {
  if (k < 0) return false;
  const int32_t length = text.ByteCount();
  int32_t separators = 0;
  int32_t fieldStart = 0;
  // Stops at the k-th separator, leaving fieldStart just after it; for k = 0 the loop does nothing
  // and field 0 starts at 0.
  for (int32_t i = 0; i < length && separators < k; ++i) {
    if (text.ByteAt(i) == separator) {
      ++separators;
      fieldStart = i + 1;
    }
  }
  // Too few fields: the new field follows the missing separators at the end.
  const int32_t missing = std::max(k - separators, 0);
  // Example: "a,b" with k = 3 finds one separator, so missing is 2 and the result is "a,b" + ",,"
  // + value, putting the value in field 3.
  if (missing > 0) fieldStart = length;
  int32_t fieldEnd = fieldStart;
  while (fieldEnd < length && text.ByteAt(fieldEnd) != separator) ++fieldEnd;

  TByteStringBuilder builder;
  // The argument is the exact length of the result: prefix, added separators, value and the tail
  // from fieldEnd.
  builder.Reset(fieldStart + missing + value.ByteCount() + (length - fieldEnd));
  builder.InsertBytes(-1, text, 0, fieldStart);
  builder.MakeRoom(-1, missing, separator);
  builder.InsertBytes(-1, value);
  builder.InsertBytes(-1, text, fieldEnd, length - fieldEnd);
  text = builder.TakeResult();
  return true;
}

// --- Lines ---

bool FirstLine(const TByteString& text, int32_t start, int32_t& length) {
  if (start < 0 || start >= text.ByteCount()) {
    length = 0;
    return false;
  }
  // LineLength stops at the first CR or LF, so the break itself is never counted in the line.
  length = LineLength(text, start);
  return true;
}

bool NextLine(const TByteString& text, int32_t& start, int32_t& length) {
  int32_t position = start + length;
  if (position < 0 || position >= text.ByteCount()) return false;
  const uint8_t first = text.ByteAt(position);
  if (!IsLineBreak(first)) return false;
  ++position;
  if (position < text.ByteCount()) {
    const uint8_t second = text.ByteAt(position);
    // Only a different second break byte joins the first: for "a\r\nb" the next line starts at 3,
    // while for "a\n\nb" it starts at 2 and is empty.
    if (IsLineBreak(second) && second != first) ++position;
  }
  start = position;
  length = LineLength(text, position);
  return true;
}

// --- TByteStringList ---

void TByteStringList::Clear() {
  // Swapping with an empty array frees the storage, which clear alone would keep.
  TByteStringArray().swap(Items);
  Count = 0;
}

void TByteStringList::EnsureRoom(int32_t needed) {
  const int32_t capacity = static_cast<int32_t>(Items.size());
  if (capacity >= needed) return;
  int32_t grown = capacity > 0 ? capacity : kListFirstCapacity;
  while (grown < needed) grown *= 2;
  Items.resize(grown);
}

int32_t TByteStringList::Append(const TByteString& item) {
  // Taken before growing: the item may be one of this list's own.
  TByteString kept = item;
  EnsureRoom(Count + 1);
  Items[Count] = std::move(kept);
  return Count++;
}

bool TByteStringList::Insert(int32_t index, const TByteString& item) {
  if (index < 0 || index > Count) return false;
  TByteString kept = item;  // see Append
  EnsureRoom(Count + 1);
  // Shifts items index..Count-1 up by one slot, last first, so none is overwritten before it has
  // moved.
  std::move_backward(Items.begin() + index, Items.begin() + Count, Items.begin() + Count + 1);
  Items[index] = std::move(kept);
  ++Count;
  return true;
}

void TByteStringList::Delete(int32_t index, TByteString& removed) {
  if (index < 0 || index >= Count) {
    removed.Clear();
    return;
  }
  removed = std::move(Items[index]);
  std::move(Items.begin() + index + 1, Items.begin() + Count, Items.begin() + index);
  --Count;
  // The vacated last slot is cleared so it holds no leftover string.
  Items[Count].Clear();
}

int32_t TByteStringList::RemoveEmpty() {
  int32_t kept = 0;
  for (int32_t i = 0; i < Count; ++i)
    if (!Items[i].IsEmpty()) Items[kept++] = std::move(Items[i]);
  const int32_t removed = Count - kept;
  for (int32_t i = kept; i < Count; ++i) Items[i].Clear();
  Count = kept;
  return removed;
}

int32_t TByteStringList::IndexOf(const TByteString& item) const {
  for (int32_t i = 0; i < Count; ++i)
    if (Items[i] == item) return i;
  return -1;
}

int32_t TByteStringList::ItemIntDef(int32_t index, int32_t defaultValue) const {
  if (index < 0 || index >= Count) return defaultValue;
  return Items[index].ToIntDef(defaultValue);
}

double TByteStringList::ItemFloatDef(int32_t index, double defaultValue) const {
  if (index < 0 || index >= Count) return defaultValue;
  return Items[index].ToFloatDef(defaultValue);
}

TByteString TByteStringList::ItemAt(int32_t index) const {
  if (index < 0 || index >= Count) return TByteString();
  return Items[index];
}

void TByteStringList::SetCount(int32_t n) {
  n = std::max(n, 0);
  EnsureRoom(n);
  // Shrinking clears the items dropped from the end; growing only makes sure the slots exist.
  for (int32_t i = n; i < Count; ++i) Items[i].Clear();
  Count = n;
}

namespace {

struct TByteStringSortContext {
  TByteStringList* List;
  TByteStringCompare Compare;
  void* Data;

  int32_t CompareItems(int32_t i, int32_t j) {
    const TByteString& a = List->Items[i];
    const TByteString& b = List->Items[j];
    // Without a compare function the items' own Compare decides; data is passed through unchanged.
    return Compare ? Compare(Data, a, b) : a.Compare(b);
  }
  void ExchangeItems(int32_t i, int32_t j) { std::swap(List->Items[i], List->Items[j]); }
};

}  // namespace

void SortByteStringList(TByteStringList& list, TByteStringCompare compare, void* data, int32_t first,
                        int32_t last) {
  first = std::max(first, 0);
  last = std::min(last, list.Count - 1);
  if (first >= last) return;
  // The context lives on the stack and is bound by address, so it is only used during the
  // IntroSort call.
  TByteStringSortContext context{&list, compare, data};
  const TSortMethods methods{TCompareItemsFunc::Bind<&TByteStringSortContext::CompareItems>(&context),
                             TExchangeItemsProc::Bind<&TByteStringSortContext::ExchangeItems>(&context)};
  IntroSort(methods, first, last);
}

// --- TByteStringListClass ---

void TByteStringListClass::AssignItems(const TByteStringArray& items) {
  fList.Items = items;
  // A count above the new array would read past it.
  fList.Count = items.empty() ? 0 : std::min(fList.Count, static_cast<int32_t>(items.size()));
}

void TByteStringListClass::ItemAt(int32_t index, TByteString& item) const {
  if (index >= 0 && index < fList.Count) item = fList.Items[index];
}

// --- TPListParser ---

void TPListParser::AddKey(const UString& name, int32_t target) {
  const int32_t index = Keys.Append(TByteString::FromText(name));
  // While no key needs a redirect, Targets stays empty and SlotOf uses the key index itself.
  // Example: AddKey("a", 0) stores nothing here.
  if (Targets.empty() && index >= target) return;
  // Once targets exist every key has one; keys without their own send
  // their value to the slot of their index.
  const int32_t capacity = static_cast<int32_t>(Keys.Items.size());
  // Fills identity targets up to the key array's capacity, so Targets[index] exists for every
  // later key too.
  for (int32_t i = static_cast<int32_t>(Targets.size()); i < capacity; ++i) Targets.push_back(i);
  // A target below the key's own index is raised to it, so no key writes to an earlier key's slot.
  Targets[index] = std::max(target, index);
}

int32_t TPListParser::SlotCount() const {
  int32_t slots = Keys.Count;
  // The highest target, not only the last key's, so that every slot exists.
  for (int32_t i = 0; i < Keys.Count && i < static_cast<int32_t>(Targets.size()); ++i)
    slots = std::max(slots, Targets[i] + 1);
  return slots;
}

int32_t TPListParser::SlotOf(int32_t keyIndex) const {
  return Targets.empty() ? keyIndex : Targets[keyIndex];
}

int32_t TPListParser::Parse(TByteStringList& values, const TByteString& text, uint8_t keySeparator,
                            uint8_t pairSeparator) const {
  // SetCount only clears slots it drops, so old values are cleared here first to leave no stale
  // slot.
  for (int32_t i = 0; i < values.Count; ++i) values.Items[i].Clear();
  values.SetCount(SlotCount());

  const int32_t length = text.ByteCount();
  // Every byte up to 0x20, control bytes and space, counts as blank.
  auto isBlank = [&](int32_t position) { return text.ByteAt(position) <= 0x20; };
  int32_t position = 0;
  int32_t keyIndex = 0;
  int32_t pairs = 0;
  while (position < length) {
    while (position < length && isBlank(position)) ++position;
    if (position >= length) break;

    const int32_t keyStart = position;
    int32_t keyEnd = keyStart;
    while (keyEnd < length && text.ByteAt(keyEnd) != keySeparator) ++keyEnd;
    // A key without a key separator fails; the + 1 keeps a failure at byte 0 as -1, apart from a
    // 0-pair result.
    if (keyEnd >= length) return -(keyStart + 1);
    position = keyEnd + 1;
    while (keyEnd > keyStart && isBlank(keyEnd - 1)) --keyEnd;

    // The search only moves forward from the last matched key, so an earlier key fails, while the
    // same key matches again and overwrites.
    while (keyIndex < Keys.Count && Keys.Items[keyIndex].CompareIgnoreCase(text, keyStart, keyEnd - keyStart) != 0)
      ++keyIndex;
    if (keyIndex >= Keys.Count) return -(keyStart + 1);

    while (position < length && isBlank(position)) ++position;
    const int32_t valueStart = position;
    while (position < length && text.ByteAt(position) != pairSeparator) ++position;
    int32_t valueEnd = position;
    // Steps over the pair separator; the last value may end at the text end without one.
    if (position < length) ++position;
    while (valueEnd > valueStart && isBlank(valueEnd - 1)) --valueEnd;

    // An empty value leaves its slot cleared but still counts as a pair.
    if (valueEnd > valueStart)
      values.Items[SlotOf(keyIndex)] = TByteString::CopyRange(text, valueStart, valueEnd - valueStart);
    ++pairs;
  }
  return pairs;
}

// --- TStringIntern ---

template <class TEquals>
int32_t TStringIntern::Find(uint32_t hash, TEquals&& equals) const {
  if (Buckets.empty()) return -1;
  // The mask needs a power-of-two bucket count; links are index + 1, and 0 ends a chain.
  for (int32_t link = Buckets[hash & (Buckets.size() - 1)]; link != 0; link = Items[link - 1].Next)
    if (equals(Items[link - 1].Text)) return link - 1;
  return -1;
}

// Each item is pushed onto the front of its bucket chain, rehashed from its text, so the last item
// is found first.
void TStringIntern::Rebuild(int32_t bucketCount) {
  Buckets.assign(bucketCount, 0);
  const uint32_t mask = static_cast<uint32_t>(bucketCount - 1);
  for (int32_t i = 0; i < Count; ++i) {
    const uint32_t bucket = Items[i].Text.Hash() & mask;
    Items[i].Next = Buckets[bucket];
    Buckets[bucket] = i + 1;
  }
}

int32_t TStringIntern::Store(TByteString text, uint32_t hash) {
  const int32_t capacity = static_cast<int32_t>(Items.size());
  if (Count == capacity) {
    // Example: the first Store grows from 0 to 64 items and 64 buckets; after Reserve(1000) gives
    // 1024 buckets, growth to 128 items keeps 1024.
    const int32_t grown = capacity > 0 ? capacity * 2 : kInternFirstCapacity;
    Items.resize(grown);
    // A reservation larger than the item array is kept.
    Rebuild(std::max(grown, static_cast<int32_t>(Buckets.size())));
  }
  // The new item goes to the front of its chain, like in Rebuild.
  const uint32_t bucket = hash & static_cast<uint32_t>(Buckets.size() - 1);
  Items[Count].Text = std::move(text);
  Items[Count].Next = Buckets[bucket];
  Buckets[bucket] = Count + 1;
  return Count++;
}

int32_t TStringIntern::IndexOf(const UString& text, int32_t start, int32_t count) const {
  return Find(HashText(text, start, count),
              [&](const TByteString& item) { return item.CompareText(text, start, count) == 0; });
}

int32_t TStringIntern::IndexOf(const uint8_t* buffer, int32_t high, int32_t start, int32_t count) const {
  // The hash covers the range clipped to the buffer's high + 1 bytes.
  const TClippedRange range = ClipByteRange(high + 1, start, count);
  // Byte equality: the code-point comparison would take two different
  // invalid sequences for equal.
  return Find(HashUtf8(buffer + range.Index, range.Count),
              [&](const TByteString& item) { return item.EqualsBuffer(buffer, high, start, count); });
}

int32_t TStringIntern::IndexOf(const TByteString& bytes, int32_t start, int32_t count) const {
  return Find(bytes.Hash(start, count),
              [&](const TByteString& item) { return item.EqualsSlice(bytes, start, count); });
}

int32_t TStringIntern::Add(const UString& text, int32_t start, int32_t count) {
  // The hash is taken from the UTF-16 text and must equal the stored bytes' hash so later lookups
  // reach the same bucket.
  return Store(TByteString::FromText(text, start, count), HashText(text, start, count));
}

int32_t TStringIntern::Add(const uint8_t* buffer, int32_t high, int32_t start, int32_t count) {
  // Hashing the built string makes the hash cover exactly the bytes stored.
  TByteString text = ByteStringFromRange(buffer, high, start, count);
  const uint32_t hash = text.Hash();
  return Store(std::move(text), hash);
}

int32_t TStringIntern::Add(const TByteString& bytes, int32_t start, int32_t count) {
  return Store(TByteString::CopyRange(bytes, start, count), bytes.Hash(start, count));
}

TByteString TStringIntern::Intern(const UString& text, int32_t start, int32_t count) {
  int32_t index = IndexOf(text, start, count);
  if (index < 0) index = Add(text, start, count);
  // Equal inputs return the one stored item's string, whichever overload added it.
  return Items[index].Text;
}

TByteString TStringIntern::Intern(const uint8_t* buffer, int32_t high, int32_t start, int32_t count) {
  int32_t index = IndexOf(buffer, high, start, count);
  if (index < 0) index = Add(buffer, high, start, count);
  return Items[index].Text;
}

TByteString TStringIntern::Intern(const TByteString& bytes, int32_t start, int32_t count) {
  int32_t index = IndexOf(bytes, start, count);
  if (index < 0) index = Add(bytes, start, count);
  return Items[index].Text;
}

// Only the buckets are widened, not the item array. Example: n = 100 gives 128 buckets; when n is
// not above Count nothing changes.
int32_t TStringIntern::Reserve(int32_t n) {
  if (Count < n) {
    int32_t buckets = kInternMinBuckets;
    while (buckets < n) buckets *= 2;
    Rebuild(buckets);
  }
  return static_cast<int32_t>(Buckets.size());
}

void TStringIntern::Clear() {
  std::vector<TInternItem>().swap(Items);
  // With no buckets, Find returns -1 until the next Store rebuilds them.
  std::vector<int32_t>().swap(Buckets);
  Count = 0;
}

}  // namespace tamrel
