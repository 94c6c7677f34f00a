/*
 * An indexed item finds its index in its owner list through the owner, and removes itself from
 * that list during cleanup.
 */
#include "core/containers/kxGLists.h"

namespace tamrel {

int32_t TIndexedItem::OwnerIndex() { return fOwner ? fOwner->IndexOfItem(this) : -1; }

bool TIndexedItem::RemoveFromOwner() { return fOwner && fOwner->RemoveAt(fOwner->IndexOfItem(this)); }

void TIndexedItem::Cleanup() {
  RemoveFromOwner();
  TRefObject::Cleanup();
}

}  // namespace tamrel
