// TIntHashList, a value-type hash table from UTF-8 keys to 32-bit integers,
// for the places that map names to numbers (name tables of the data formats,
// named timers of the log, caches, command tables), and the ELF text hash
// behind it.
//
// The table keeps its entries in one array whose length is also the bucket
// count (0, then 16, 32, 64 ...): entry b's Head field holds the first entry
// of bucket b. Deleted entries go to a free list and are reused before the
// table grows; the table never shrinks. Keys compare byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/kpTypes.h"

namespace tamrel {

struct TIntHashItem {
  std::string Key;
  uint32_t Hash = 0;  // 1 with an empty key marks a deleted entry
  int32_t Value = 0;
  // The next entry of the same chain (-1 at the end); for a deleted entry,
  // the next deleted one.
  int32_t Next = 0;
  // The first entry of bucket (this entry's index) as index + 1; 0 = empty.
  int32_t Head = 0;
};

using TDynHashItemArray = std::vector<TIntHashItem>;

struct TIntHashList {
  TDynHashItemArray Items;
  int32_t Size = 0;      // length of Items, also the bucket count
  int32_t Used = 0;      // entries ever taken from the end, live and deleted
  int32_t FreeHead = 0;  // the first deleted entry as index + 1; 0 = none
};

// Empties the table and releases its entries. The wide form serves tables
// that callers fill with UTF-16 keys; the table is the same.
void HashIndexInit(TIntHashList& list);
void HashIndexInitWide(TIntHashList& list);

// Sets the key's value, adding an entry when the key is absent.
void HashIndexAdd(TIntHashList& list, std::string_view key, int32_t value);
int32_t HashIndexFind(const TIntHashList& list, std::string_view key, int32_t defaultValue);
// Stores the value and answers the key's previous one, or adds the entry and
// answers the default.
int32_t HashIndexExchange(TIntHashList& list, std::string_view key, int32_t value, int32_t defaultValue);
bool HashIndexContains(const TIntHashList& list, std::string_view key);
// True when the key existed.
bool HashIndexRemove(TIntHashList& list, std::string_view key);
// The live entry of the key, or -1.
int32_t HashIndexFindIndex(const TIntHashList& list, std::string_view key);
// False for an index outside 0..Used-1 or an entry already deleted.
bool HashIndexDeleteAt(TIntHashList& list, int32_t index);

// UTF-16 keys, converted to the system's UTF-8 first.
void WideHashIndexAdd(TIntHashList& list, const UString& key, int32_t value);
int32_t WideHashIndexFind(const TIntHashList& list, const UString& key, int32_t defaultValue);

// The ELF hash of the System V object file format; results fit in 28 bits.
uint32_t ElfHashText(std::string_view text);
// Over a length-prefixed string: the first byte gives the count that follows.
uint32_t ElfHashShortText(const uint8_t* lengthPrefixed);
// Over the system's UTF-8 of the text (each UTF-16 unit encoded on its own),
// without building it.
uint32_t ElfHashUtf8OfWide(const UString& text);
// That hash modulo the modulus; 0 for a modulus of 0.
uint32_t ElfHashUtf8OfWideMod(const UString& text, uint32_t modulus);
// One step on a running hash; answers the bits that overflowed the top
// nibble, shifted down by 24 (0 when none did).
uint32_t ElfHashStep(uint32_t& hash, uint8_t byte);
// For n >= 1, the largest prime not above 2 to the power floor(log2 n), with
// 1 for n = 1; 0 for n < 1.
int32_t PrimeBelowPowerOfTwo(int32_t n);

}  // namespace tamrel
