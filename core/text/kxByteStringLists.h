// Small tools built on byte strings: separated lists read field by field,
// line iteration, a growable list of byte strings, the key/value parameter
// parser and the interning table. Plain value types without locks; one
// thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/containers/kxSort.h"
#include "core/text/kxByteString.h"

namespace tamrel {

// --- Separated lists ---

// A byte string split at a separator byte. A text with n separators has
// n + 1 fields, an empty text none; field k runs from just after separator
// k - 1 to separator k (or the end). Up to five separators below position 63
// are packed into one word, so the common short lists never allocate.
struct TCommaList {
  TByteString Text;
  // Negative (bit 31 set): the packed form, up to five positions + 1 in
  // 6-bit groups from the lowest bits up, a 0 group ending the list.
  // 0 or positive: the number of positions held in Extra.
  int32_t Positions = 0;
  // Separator positions once the packed form cannot hold them; its size is
  // the capacity (8, then doubling).
  std::vector<int32_t> Extra;

  void Clear();
  // Takes the text (shared) and records every separator byte.
  void Split(const TByteString& text, uint8_t separator);
  // The same, but a start of 0 or more is recorded as a separator first and
  // the scan begins after it; a start at or past the end records nothing.
  void SplitFrom(const TByteString& text, int32_t start, uint8_t separator);
  // Splits the UTF-8 of the text at the character's low byte.
  void SplitText(const UString& text, char16_t separator);

  int32_t Count() const;
  // Position of separator k; -1 when there is none.
  int32_t SeparatorAt(int32_t k) const;
  // The byte range of field k; true when it is not empty. A k beyond the
  // last field gives start = the text length (0 for a negative k), length 0.
  bool ItemRange(int32_t k, int32_t& start, int32_t& length) const;

  // Missing and empty fields give the empty value or the default.
  UString ItemText(int32_t k) const;
  UString ItemTextDef(int32_t k, const UString& defaultValue) const;
  // Shared with the text when the field is the whole text.
  TByteString ItemBytes(int32_t k) const;
  int32_t ItemIntDef(int32_t k, int32_t defaultValue) const;
  int64_t ItemInt64Def(int32_t k, int64_t defaultValue) const;
  double ItemFloatDef(int32_t k, double defaultValue) const;
  // A one-byte field '0' or '1'; anything else the default.
  bool ItemBoolDef(int32_t k, bool defaultValue) const;

private:
  void AddPosition(int32_t position);
  void ScanFrom(int32_t start, uint8_t separator);
  int32_t SeparatorCount() const;
};

// Replaces field k of a separated text by the value; when the text has fewer
// than k + 1 fields, separators are appended until field k exists. False for
// a negative k.
bool SetSeparatedField(TByteString& text, int32_t k, const TByteString& value, uint8_t separator);

// --- Line iteration ---
//
// A line ends at a CR or LF byte; CR LF and LF CR are one break, CR CR and
// LF LF two. Use: if (FirstLine(t, s, n)) do { ... } while (NextLine(t, s, n));

// False with length 0 when start is at or past the end; otherwise true with
// the length of the line from start up to the first CR or LF (or the end).
bool FirstLine(const TByteString& text, int32_t start, int32_t& length);
// Skips the break after the current line and measures the next one; true
// when a break was skipped (so a text that ends with a break yields a last,
// empty line), false when the current line ended at the end of the text.
bool NextLine(const TByteString& text, int32_t& start, int32_t& length);

// --- Byte-string lists ---

using TByteStringArray = std::vector<TByteString>;

// Negative when a sorts before b, 0 when equal, positive after.
using TByteStringCompare = int32_t (*)(void* data, const TByteString& a, const TByteString& b);

// A growable list of byte strings; the array's size is the capacity
// (16 at first use, then doubling) and Count the items in use.
struct TByteStringList {
  TByteStringArray Items;
  int32_t Count = 0;

  void Clear();
  int32_t Append(const TByteString& item);
  // Index in 0..Count; false otherwise.
  bool Insert(int32_t index, const TByteString& item);
  // Gives the item back and closes the gap; the empty string outside the list.
  void Delete(int32_t index, TByteString& removed);
  // Removes every empty item keeping the order; the number removed.
  int32_t RemoveEmpty();
  // First item equal byte for byte; -1 when none.
  int32_t IndexOf(const TByteString& item) const;
  int32_t ItemIntDef(int32_t index, int32_t defaultValue) const;
  double ItemFloatDef(int32_t index, double defaultValue) const;
  // The item at the index; the empty string outside the list.
  TByteString ItemAt(int32_t index) const;
  // Count raised to n, growing the storage; new items are empty.
  void SetCount(int32_t n);

private:
  void EnsureRoom(int32_t needed);
};

// Sorts items first..last (clipped to the list) with IntroSort; without a
// compare function by TByteString::Compare (code points, case-sensitive).
void SortByteStringList(TByteStringList& list, TByteStringCompare compare, void* data, int32_t first, int32_t last);

// The same list as a reference-counted object.
class TByteStringListClass : public TRefObject {
public:
  // Takes a copy of the array as the items; Count becomes 0 for an empty
  // array and otherwise stays, lowered to the array's size.
  void AssignItems(const TByteStringArray& items);
  // Leaves item alone when the index is not below Count.
  void ItemAt(int32_t index, TByteString& item) const;
  int32_t Append(const TByteString& item) { return fList.Append(item); }
  bool Insert(int32_t index, const TByteString& item) { return fList.Insert(index, item); }
  void Delete(int32_t index, TByteString& removed) { fList.Delete(index, removed); }
  int32_t IndexOf(const TByteString& item) const { return fList.IndexOf(item); }
  int32_t Count() const { return fList.Count; }

private:
  TByteStringList fList;
};

// --- Key/value parameter texts ---

// Reads texts such as "name: x; type: y" into a fixed list of value slots.
// Keys must come in their declared order; one may be skipped, and a key
// that comes again overwrites its slot.
struct TPListParser {
  TByteStringList Keys;
  // Empty, or for every key the value slot that receives its value.
  std::vector<int32_t> Targets;

  // A target index above the key's own index sends its value to that slot.
  void AddKey(const UString& name, int32_t target);
  // Fills values (one slot per target) and returns the number of pairs
  // read, or -(p + 1) when the key that starts at byte p is not accepted.
  int32_t Parse(TByteStringList& values, const TByteString& text, uint8_t keySeparator, uint8_t pairSeparator) const;

private:
  int32_t SlotCount() const;
  int32_t SlotOf(int32_t keyIndex) const;
};

// --- Interning ---

struct TInternItem {
  TByteString Text;
  int32_t Next = 0;  // index + 1 of the next item of the same bucket, 0 for none
};

// Keeps one shared copy of equal byte strings; case is significant. Buckets
// are chosen by the text hash, which is the same for UTF-16 text and its
// UTF-8 bytes.
struct TStringIntern {
  std::vector<TInternItem> Items;  // size is the capacity: 64, then doubling
  std::vector<int32_t> Buckets;    // index + 1 of each chain's first item
  int32_t Count = 0;

  // The stored string equal to the text, or a new one stored.
  TByteString Intern(const UString& text, int32_t start = 1, int32_t count = kWholeRange);
  TByteString Intern(const uint8_t* buffer, int32_t high, int32_t start, int32_t count);
  // A range that covers the whole string stores that string itself.
  TByteString Intern(const TByteString& bytes, int32_t start = 0, int32_t count = kWholeRange);

  int32_t IndexOf(const UString& text, int32_t start = 1, int32_t count = kWholeRange) const;
  int32_t IndexOf(const uint8_t* buffer, int32_t high, int32_t start, int32_t count) const;
  int32_t IndexOf(const TByteString& bytes, int32_t start = 0, int32_t count = kWholeRange) const;

  // Store without looking; the new item's index.
  int32_t Add(const UString& text, int32_t start = 1, int32_t count = kWholeRange);
  int32_t Add(const uint8_t* buffer, int32_t high, int32_t start, int32_t count);
  int32_t Add(const TByteString& bytes, int32_t start = 0, int32_t count = kWholeRange);

  // Widens the buckets for n items (a power of two, at least 16) when fewer
  // are held; the bucket count.
  int32_t Reserve(int32_t n);
  void Clear();

private:
  template <class TEquals>
  int32_t Find(uint32_t hash, TEquals&& equals) const;
  int32_t Store(TByteString text, uint32_t hash);
  void Rebuild(int32_t bucketCount);
};

}  // namespace tamrel
