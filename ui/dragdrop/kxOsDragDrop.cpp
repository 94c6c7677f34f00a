/*
 * Holds the drop-target hook and makes targets through whichever factory it holds.
 */
#include "ui/dragdrop/kxOsDragDrop.h"

namespace tamrel {

TDragDropTargetFactory DragDropTargetHook;

void InitializeOsDragDrop() {
  // Only an unset hook is replaced, so a platform factory installed earlier survives start-up.
  if (!DragDropTargetHook) DragDropTargetHook = TDragDropTargetFactory::Of<&NoDragDropTargetFactory>();
}

TRef<TDragDropTarget> CreateDragDropTarget(TFormServices* services) {
  return DragDropTargetHook ? DragDropTargetHook(services) : nullptr;
}

TRef<TDragDropTarget> NoDragDropTargetFactory(TFormServices*) { return nullptr; }

void TDragDropTarget::Cleanup() {
  Close();
  TRefObject::Cleanup();
}

}  // namespace tamrel
