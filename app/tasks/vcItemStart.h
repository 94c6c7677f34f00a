// Starting a task's item, as far as it needs no window: which task the list
// takes up first, the item's project written into a folder of its own with
// its parameter string, and the early start that opens the first item's
// encode on its own threads while the task-list window is still being made.
// The runner (VCTaskFrame) starts every item through PrepareItem and takes
// the early start over when it starts that very item.
//
// Main thread only, but for the early item's preparation on the opening's
// thread, which the early start outlives.
#pragma once

#include <cstdint>
#include <vector>

#include "app/encoder/EncodeOpening.h"
#include "app/tasks/vcTaskData.h"
#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/files/kxTempFolders.h"
#include "media/video/kxVideoSource.h"

namespace tamrel {

class TZylEncoder;

// The names of the task folders that hold "TaskData", in the listing's order.
std::vector<UString> TaskGuidsIn(const UString& taskListFolder);

// True when someone holds a lock on the file, as the kernel's lock table
// says: the probe neither opens the file nor takes its lock, so a holder
// starting meanwhile never fails on it. A missing file, or anything but a
// regular file, is not held.
bool FileLockHeldElsewhere(const UString& path);

// The name of an item's project: the source's name with the extension
// "zyl", or "project.zyl" when that name is too long for a file.
UString ItemProjectName(const UString& sourcePath);

namespace tasklist {

inline constexpr char16_t kTaskEditName[] = u"TaskEdit";

// The reasons an item that cannot start records in its "Error".
inline constexpr char16_t kNoSourceReason[] = u"No source file";
inline constexpr char16_t kSourceMissingReason[] = u"Source file not found: ";
inline constexpr char16_t kSourceUnreadableReason[] = u"The source cannot be read: ";
inline constexpr char16_t kSourceLineBreakReason[] =
    u"The source's name holds a line break, which a project cannot carry: ";
inline constexpr char16_t kOutputFolderReason[] = u"Output folder not found: ";
inline constexpr char16_t kPresetMissingReason[] = u"Preset not found: ";
inline constexpr char16_t kProjectReason[] = u"The project could not be written: ";

// True when the task folder's "TaskEdit" is locked by a converter.
bool TaskEditHeld(const TTaskData* task);
// A task the list may take up: waiting, with items, edited by nobody.
bool TaskStartable(const TTaskData* task);
// The index of the task's first waiting item, or -1.
int32_t FirstWaitingItem(const TTaskData* task);
// -1, 0 or 1: failed before waiting before finished; among waiting tasks
// the ones whose first item finished first; else the older document first.
int32_t CompareTasks(const TTaskData* a, const TTaskData* b);

// An item made ready to encode: its project in a folder of its own (which
// goes with the holder, after the opening) and its parameter string; or
// why it cannot start. Its source is opened once, as the encode decodes
// it, and handed to the encode (TZylEncoder::OfferOpenedClip).
struct TPreparedItem {
  TRef<TTempFolderHold> Folder;
  UString Params;
  UString Problem;
  // The opened source, until the encode takes it.
  TRef<TFrameSource> Clip;
  // Set when the item's encode opens already.
  TRef<TEncodeOpening> Opening;
};
TPreparedItem PrepareItem(TTaskData* task, int32_t index);

using TEncodeJobFactory = TMethod<TRef<TZylEncoder>()>;

// The first item of the task the list takes up first, begun before the
// window exists: the item is prepared and its encode opened on the opening's
// thread. Released untaken, it waits for its opening (the preparation and
// Encode2), stops the job and waits for it, then its folder goes.
class TEarlyItemStart : public TRefObject {
public:
  // Nil when no task in the folder is startable. An item that turns out
  // unable to start opens nothing; the runner then finds out why, as ever.
  static TRef<TEarlyItemStart> Begin(const UString& taskListFolder, const UString& resourcesFolder,
                                     TEncodeJobFactory newJob);

  TEarlyItemStart(TRef<TTaskData> task, int32_t index);
  void Cleanup() override;

  // True when this began item index of the task as its document stands.
  bool StartsItem(const TTaskData* task, int32_t index) const;
  // The prepared item with its opening, handed over once; waits until the
  // item is prepared.
  TPreparedItem TakeItem();

private:
  // On the opening's thread: the item's parameter string, empty when it
  // cannot start.
  UString PrepareOnOpening();

  TRef<TTaskData> fTask;  // the opening's until the item is prepared
  TRef<TZylEncoder> fJob;  // the opening's, until it is offered the item's clip
  UString fGuid;
  int32_t fIndex;
  TDateTime fDocumentDate;
  TPreparedItem fItem;  // written by the opening's thread
  TRef<TEncodeOpening> fOpening;
};

}  // namespace tasklist
}  // namespace tamrel
