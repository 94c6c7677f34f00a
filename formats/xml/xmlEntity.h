// The entity table that XML reference decoding consults: named entities keyed
// by their whole reference text ("&amp;"), and character entities made on
// first use for each character code.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "core/containers/kxHashLists.h"

namespace tamrel {

// One entity: the reference as written and the text that replaces it.
class TXMLEntity : public TRefObject {
public:
  TXMLEntity(const UString& reference, const UString& replacement) : fReference(reference), fReplacement(replacement) {}

  // The whole reference ("&lt;") for a named entity, the decimal code for a
  // character entity.
  const UString& Reference() const noexcept { return fReference; }
  const UString& Replacement() const noexcept { return fReplacement; }
  void SetReplacement(const UString& replacement) { fReplacement = replacement; }

private:
  UString fReference;
  UString fReplacement;
};

// Named entities in a case-sensitive hash list (one entity per key), plus the
// character entities, which stay until the table is released. Not locked:
// character entities are made on first use, so one thread decodes at a time.
class TEntityStorage : public THashList {
public:
  explicit TEntityStorage(int32_t bucketCount);

  // Replaces the replacement text of an existing key, or adds the entity.
  // Always true.
  bool AddEntity(const UString& reference, const UString& replacement);
  // Removes and releases the key's entity; true when the key existed.
  bool RemoveEntity(const UString& reference);
  // The entity of the key, nil when absent.
  TXMLEntity* FindEntity(const UString& reference);
  // No key ever added is longer: a longer reference needs no lookup.
  int32_t LongestReference() const noexcept { return fLongestReference; }
  // The entity of a character code: one UTF-16 unit for codes up to U+FFFF,
  // the surrogate pair for U+10000..U+10FFFF; codes beyond Unicode keep their
  // low 16 bits.
  TXMLEntity* CharEntity(uint32_t code);

  void Cleanup() override;

private:
  static constexpr int32_t kCharSlotCount = 65536;

  // Basic-plane entities indexed by code, each nil until first used.
  std::unique_ptr<TRef<TXMLEntity>[]> fCharSlots;
  // Supplementary-plane entities, by code point.
  std::unordered_map<uint32_t, TRef<TXMLEntity>> fAstralEntities;
  int32_t fLongestReference = 0;
};

}  // namespace tamrel
