// Two light value-type containers keyed by UTF-8 byte strings:
//
// TObjMap maps keys to objects. Entries keep the order of addition in one
// array whose item 0 is a header; the bucket heads live in the same array,
// so the bucket count is its length - 1, always a power of two (32, 64 ...).
// Keys are hashed ignoring case, so a case-sensitive and a case-insensitive
// lookup of the same key walk the same chain; among equal keys the one added
// last is found.
//
// TIDList is a list of names with a hash index that is built lazily: edits
// only mark the index stale, and the next search brings it up to date.
//
// Neither locks: each belongs to one thread at a time. Copies share nothing
// but the keys.
#pragma once

#include <cstdint>
#include <vector>

#include "core/text/kxByteString.h"

namespace tamrel {

class TRefObject;

struct TObjMapItem {
  TByteString Key;
  TRefObject* Value = nullptr;  // not owned unless FreeAll is called
  int32_t Next = 0;             // next item of the same bucket; 0 ends the chain
  int32_t Head = 0;             // item 0: the entry count; item b + 1: bucket b's first item
};

class TObjMap {
public:
  int32_t Count() const noexcept { return fItems.empty() ? 0 : fItems[0].Head; }
  // Length of the array: 0 before the first entry, then 33, 65, 129 ...
  int32_t ArrayLength() const noexcept { return static_cast<int32_t>(fItems.size()); }
  // Entries 1..Count in the order of addition.
  const TObjMapItem& Item(int32_t index) const { return fItems[static_cast<std::size_t>(index)]; }

  // Appends an entry without looking for the key.
  void Add(const TByteString& key, TRefObject* value);
  // The entry's index (1..Count), 0 when absent.
  int32_t FindIndex(const TByteString& key, bool ignoreCase) const;
  TRefObject* Find(const TByteString& key, bool ignoreCase) const;
  // The same for a UTF-16 key, compared with the stored UTF-8 keys as it is.
  TRefObject* FindText(const UString& key, bool ignoreCase) const;
  // Swaps the value of an existing key and answers the old one; otherwise
  // adds the entry and answers nil.
  TRefObject* Replace(const TByteString& key, TRefObject* value, bool ignoreCase);
  // Drops the entries; the objects are not touched.
  void Clear() noexcept { fItems.clear(); }
  // Frees every value (one reference each), then drops the entries.
  void FreeAll();

private:
  int32_t BucketHeadIndex(uint32_t hash) const noexcept {
    return static_cast<int32_t>(hash & static_cast<uint32_t>(fItems.size() - 2)) + 1;
  }
  // Makes room for one more entry and answers its index.
  int32_t ReserveSlot();
  void LinkFirst(int32_t index);

  std::vector<TObjMapItem> fItems;
};

class TIDList {
public:
  int32_t Count() const noexcept { return fNames.empty() ? 0 : fCount; }
  int32_t Capacity() const noexcept { return static_cast<int32_t>(fNames.size()); }
  // The name at an index (0..Count-1).
  const TByteString& Name(int32_t index) const { return fNames[static_cast<std::size_t>(index)]; }
  // Whether the search index covers every name (false after edits that
  // dropped it, until the next search).
  bool IsIndexed() const noexcept { return !fChain.empty() && fIndexed == fCount; }

  void Clear() noexcept;
  // Stores the name in a new last slot and answers its index.
  int32_t Append(const TByteString& name);
  // Index 0..Count; false otherwise.
  bool Insert(int32_t index, const TByteString& name);
  // Index 0..Count-1; false otherwise.
  bool SetName(int32_t index, const TByteString& name);
  // Ignored outside 0..Count-1.
  void Delete(int32_t index);
  // The index of the name (the highest one among repeats), adding it when
  // asked; -1 when absent or for an empty name.
  int32_t FindOrAdd(const TByteString& name, bool ignoreCase, bool addIfMissing);

private:
  int32_t ReserveSlot();
  // The entries before index move: the chains no longer hold.
  void DropIndexFrom(int32_t index) noexcept;
  void RebuildIndex();
  void LinkFirst(int32_t index);
  int32_t BucketHead(const TByteString& name) const noexcept;

  int32_t fCount = 0;
  std::vector<TByteString> fNames;
  // Entry i < capacity: the next link of name i; entry capacity + b: the
  // head of bucket b. Links hold index + 1, 0 for none. Empty: rebuild.
  std::vector<int32_t> fChain;
  int32_t fIndexed = 0;  // names from 0 on already entered into the chains
};

}  // namespace tamrel
