// An indexed-item pair: items that know the list that indexes them and take
// themselves out of it when they are cleaned up.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"

namespace tamrel {

class TIndexedItem;

// The owner side: a list that can find an item and remove an entry.
class TCusomIdxList : public TRefObject {
public:
  // True when an entry was removed.
  virtual bool RemoveAt(int32_t index) = 0;
  // -1 when the item is not in the list.
  virtual int32_t IndexOfItem(const TIndexedItem* item) = 0;
};

class TIndexedItem : public TRefObject {
public:
  // The owner is not referenced: it holds its items, not the other way round.
  TCusomIdxList* Owner() const noexcept { return fOwner; }
  void SetOwner(TCusomIdxList* owner) noexcept { fOwner = owner; }

  // The owner's index of this item; -1 without an owner.
  int32_t OwnerIndex();
  // False without an owner, else the owner's RemoveAt of this item's index.
  bool RemoveFromOwner();

  // Leaves the owner before the item goes.
  void Cleanup() override;

  // Free for descendants; this unit does not use it.
  void* Data = nullptr;

private:
  TCusomIdxList* fOwner = nullptr;
};

}  // namespace tamrel
