/*
 * Implements an open hash table over a single entry array plus the ELF hash it uses. Entry b
 * carries a key, hash, value and chain link, and its Head field also heads bucket b, so the array
 * length is the bucket count. Links are stored differently: Next holds an index or -1, while Head
 * and FreeHead hold index + 1 so that 0 means empty. Deleted entries are unchained, marked and
 * pushed onto a free list that TakeEntry pops before taking fresh entries from the end, and growth
 * only happens when that list is empty.
 */
#include "core/containers/kxHashUtils.h"

#include <bit>

#include "core/text/kxUTF8.h"

namespace tamrel {

namespace {

// A live entry never carries this mark, since only the empty key gives an empty Key and
// ElfHashText of the empty key is 0.
constexpr uint32_t kDeletedHash = 1;
constexpr int32_t kFirstSize = 16;

// Index k: the largest prime not above 2^k (1 for k = 0).
constexpr int32_t kPrimesBelowPowersOfTwo[32] = {
    1,        2,        3,        7,         13,        31,        61,        127,
    251,      509,      1021,     2039,      4093,      8191,      16381,     32749,
    65521,    131071,   262139,   524287,    1048573,   2097143,   4194301,   8388593,
    16777213, 33554393, 67108859, 134217689, 268435399, 536870909, 1073741789, 2147483647,
};

// The mask works because Size is 0, 16 or a doubling of 16, always a power of two; for example,
// with Size 16, hash 0x35 gives bucket 5. Callers must see a Size above 0.
int32_t BucketOf(const TIntHashList& list, uint32_t hash) { return static_cast<int32_t>(hash & (list.Size - 1)); }

void LinkFirstInBucket(TIntHashList& list, int32_t index) {
  TIntHashItem& head = list.Items[BucketOf(list, list.Items[index].Hash)];
  // Pushes the entry at the front of its chain, so an empty bucket (Head 0) gives Next -1 and Head
  // index + 1.
  list.Items[index].Next = head.Head - 1;
  head.Head = index + 1;
}

// Doubles the table and relinks every entry (all are live: growth only
// happens with an empty free list).
void Grow(TIntHashList& list) {
  // The old heads are cleared first because every bucket is rebuilt, and with a larger mask an
  // entry may move to a new bucket.
  for (int32_t i = 0; i < list.Size; ++i) list.Items[i].Head = 0;
  list.Size = list.Size == 0 ? kFirstSize : list.Size * 2;
  list.Items.resize(static_cast<std::size_t>(list.Size));
  for (int32_t i = 0; i < list.Used; ++i) LinkFirstInBucket(list, i);
}

int32_t TakeEntry(TIntHashList& list) {
  if (list.FreeHead > 0) {
    const int32_t index = list.FreeHead - 1;
    // Pops the free list: Next holds the next deleted index or -1, and the + 1 turns -1 into the
    // empty value 0.
    list.FreeHead = list.Items[index].Next + 1;
    return index;
  }
  if (list.Used == list.Size) Grow(list);
  return list.Used++;
}

void AddEntry(TIntHashList& list, std::string_view key, uint32_t hash, int32_t value) {
  const int32_t index = TakeEntry(list);
  // The reference is taken only after TakeEntry, whose Grow may reallocate Items.
  TIntHashItem& item = list.Items[index];
  item.Key.assign(key);
  item.Hash = hash;
  item.Value = value;
  LinkFirstInBucket(list, index);
}

int32_t FindIndexWithHash(const TIntHashList& list, std::string_view key, uint32_t hash) {
  if (list.Size == 0) return -1;
  // Only the key is compared; the hash already chose the bucket.
  for (int32_t index = list.Items[BucketOf(list, hash)].Head - 1; index >= 0;
       index = list.Items[index].Next) {
    if (list.Items[index].Key == key) return index;
  }
  return -1;
}

bool IsDeleted(const TIntHashItem& item) { return item.Hash == kDeletedHash && item.Key.empty(); }

}  // namespace

// Assigning a fresh value frees the entries and sets Size, Used and FreeHead to 0.
void HashIndexInit(TIntHashList& list) { list = TIntHashList(); }
void HashIndexInitWide(TIntHashList& list) { HashIndexInit(list); }

void HashIndexAdd(TIntHashList& list, std::string_view key, int32_t value) {
  // The hash is computed once and serves both the search and a new entry.
  const uint32_t hash = ElfHashText(key);
  const int32_t index = FindIndexWithHash(list, key, hash);
  if (index >= 0)
    list.Items[index].Value = value;
  else
    AddEntry(list, key, hash, value);
}

int32_t HashIndexFind(const TIntHashList& list, std::string_view key, int32_t defaultValue) {
  const int32_t index = HashIndexFindIndex(list, key);
  return index >= 0 ? list.Items[index].Value : defaultValue;
}

int32_t HashIndexExchange(TIntHashList& list, std::string_view key, int32_t value, int32_t defaultValue) {
  const uint32_t hash = ElfHashText(key);
  const int32_t index = FindIndexWithHash(list, key, hash);
  if (index < 0) {
    AddEntry(list, key, hash, value);
    return defaultValue;
  }
  TIntHashItem& item = list.Items[index];
  const int32_t previous = item.Value;
  item.Value = value;
  return previous;
}

bool HashIndexContains(const TIntHashList& list, std::string_view key) { return HashIndexFindIndex(list, key) >= 0; }

bool HashIndexRemove(TIntHashList& list, std::string_view key) {
  const int32_t index = HashIndexFindIndex(list, key);
  return index >= 0 && HashIndexDeleteAt(list, index);
}

int32_t HashIndexFindIndex(const TIntHashList& list, std::string_view key) {
  return FindIndexWithHash(list, key, ElfHashText(key));
}

bool HashIndexDeleteAt(TIntHashList& list, int32_t index) {
  if (index < 0 || index >= list.Used) return false;
  TIntHashItem& item = list.Items[index];
  if (IsDeleted(item)) return false;
  // This is the head of the entry's bucket, found from its stored hash, not the entry's own Head
  // field, which belongs to bucket index and stays.
  int32_t& head = list.Items[BucketOf(list, item.Hash)].Head;
  if (head - 1 == index) {
    head = item.Next + 1;
  } else {
    // The entry is known to be live and so linked in this chain, which is why the walk for its
    // predecessor ends.
    int32_t previous = head - 1;
    while (list.Items[previous].Next != index)
      previous = list.Items[previous].Next;
    list.Items[previous].Next = item.Next;
  }
  // Marks the entry deleted and pushes it onto the free list; Used stays, so the slot is reused
  // later, not dropped.
  item.Key = std::string();
  item.Hash = kDeletedHash;
  item.Next = list.FreeHead - 1;
  list.FreeHead = index + 1;
  return true;
}

void WideHashIndexAdd(TIntHashList& list, const UString& key, int32_t value) {
  // The converted key both hashes and compares, so wide and narrow calls on the same text meet on
  // the same entry.
  HashIndexAdd(list, Utf16ToUtf8(key), value);
}

int32_t WideHashIndexFind(const TIntHashList& list, const UString& key, int32_t defaultValue) {
  return HashIndexFind(list, Utf16ToUtf8(key), defaultValue);
}

uint32_t ElfHashStep(uint32_t& hash, uint8_t byte) {
  // For example, hash 0x1234567 and byte 0 give 0x12345670; the nibble 0x10000000 is folded down
  // as 0x10 and cleared, leaving 0x02345660, and 0x10 is returned.
  hash = (hash << 4) + byte;
  const uint32_t overflow = hash & 0xF0000000u;
  if (overflow != 0) hash = (hash ^ (overflow >> 24)) & 0x0FFFFFFFu;
  return overflow >> 24;
}

uint32_t ElfHashText(std::string_view text) {
  uint32_t hash = 0;
  for (char c : text) ElfHashStep(hash, static_cast<uint8_t>(c));
  return hash;
}

uint32_t ElfHashShortText(const uint8_t* lengthPrefixed) {
  // The count byte limits the text to 255 bytes.
  return ElfHashText(std::string_view(reinterpret_cast<const char*>(lengthPrefixed + 1), lengthPrefixed[0]));
}

uint32_t ElfHashUtf8OfWide(const UString& text) {
  uint32_t hash = 0;
  // One UTF-16 unit never needs more than three UTF-8 bytes, so this buffer holds each encoded
  // unit.
  uint8_t bytes[3];
  for (char16_t unit : text) {
    const int32_t count = EncodeUtf8Unit(unit, bytes);
    for (int32_t i = 0; i < count; ++i) ElfHashStep(hash, bytes[i]);
  }
  return hash;
}

uint32_t ElfHashUtf8OfWideMod(const UString& text, uint32_t modulus) {
  // The guard keeps the modulo from dividing by zero.
  return modulus == 0 ? 0 : ElfHashUtf8OfWide(text) % modulus;
}

int32_t PrimeBelowPowerOfTwo(int32_t n) {
  if (n < 1) return 0;
  // bit_width minus 1 is floor(log2 n); for example, n = 100 gives 7 - 1 = 6, so the answer is 61.
  return kPrimesBelowPowersOfTwo[std::bit_width(static_cast<uint32_t>(n)) - 1];
}

}  // namespace tamrel
