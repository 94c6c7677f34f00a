/*
 * Keeps named entities in a hash list, one TXMLEntity per reference text, and makes character
 * entities on first request. Basic-plane character entities are cached in a 65536-slot array,
 * supplementary ones in a map. The longest-reference length only grows: replacing or removing an
 * entity never lowers it.
 */
#include "formats/xml/xmlEntity.h"

#include <algorithm>
#include <string>

#include "core/text/kxUTF8.h"

namespace tamrel {

namespace {

UString DecimalText(uint32_t code) {
  const std::string digits = std::to_string(code);
  return UString(digits.begin(), digits.end());
}

}  // namespace

TEntityStorage::TEntityStorage(int32_t bucketCount)
    : THashList(bucketCount), fCharSlots(std::make_unique<TRef<TXMLEntity>[]>(kCharSlotCount)) {}

bool TEntityStorage::AddEntity(const UString& reference, const UString& replacement) {
  // Raised even when the key already exists.
  fLongestReference = std::max(fLongestReference, static_cast<int32_t>(reference.size()));
  bool added = false;
  TKeyItem* item = FindOrAddEx(reference, added);
  if (auto* existing = static_cast<TXMLEntity*>(item->FirstItem()))
    existing->SetReplacement(replacement);
  else
    item->Append(MakeRef<TXMLEntity>(reference, replacement).Detach());
  return true;
}

bool TEntityStorage::RemoveEntity(const UString& reference) { return RemoveItem(reference, true); }

TXMLEntity* TEntityStorage::FindEntity(const UString& reference) {
  TKeyItem* item = nullptr;
  if (!Find(reference, item)) return nullptr;
  return static_cast<TXMLEntity*>(item->FirstItem());
}

TXMLEntity* TEntityStorage::CharEntity(uint32_t code) {
  // Example: 0x1F600 becomes reference "128512" with the surrogate pair D83D DE00, kept in the
  // map.
  if (code >= 0x10000 && code <= 0x10FFFF) {
    TRef<TXMLEntity>& entity = fAstralEntities[code];
    if (!entity) {
      char16_t high = 0;
      char16_t low = 0;
      CodePointToSurrogates(code, high, low);
      entity = MakeRef<TXMLEntity>(DecimalText(code), UString{high, low});
    }
    return entity.Get();
  }
  // Example: 0x110041 uses slot 0x41 and yields "A". The slot is shared with code 0x41, so
  // Reference keeps the decimal of whichever code reached the slot first.
  const uint32_t slot = code & 0xFFFF;
  TRef<TXMLEntity>& entity = fCharSlots[slot];
  if (!entity) entity = MakeRef<TXMLEntity>(DecimalText(code), UString(1, static_cast<char16_t>(slot)));
  return entity.Get();
}

void TEntityStorage::Cleanup() {
  fAstralEntities.clear();
  fCharSlots.reset();
  Clear(true);
  THashList::Cleanup();
}

}  // namespace tamrel
