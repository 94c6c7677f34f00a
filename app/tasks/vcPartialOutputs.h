// The hidden files an item's encode writes until it has finished
// (PartialOutputPath beside each output). A finished or failed encode
// removes its own; a killed process leaves it, and the task it belonged to
// may be deleted, or rewritten without that output, before it would run
// again and replace it. So the task list records every output it starts
// to encode in "PartialOutputs" beside the task-list folder, and removes
// the partial files of recorded outputs that no listed task names any
// more: exactly the hidden name of an output it recorded, never a file
// found by its pattern.
//
// Any thread: the record is read and changed under one lock.
#pragma once

#include <set>
#include <vector>

#include "core/base/kpTypes.h"

namespace tamrel::tasklist {

inline constexpr char16_t kPartialOutputsName[] = u"PartialOutputs";

// The record: "PartialOutputs" in the folder that holds the task-list folder.
UString PartialOutputsPath(const UString& taskListFolder);
// Records an output whose encode is about to start.
void NotePartialOutput(const UString& taskListFolder, const UString& output);
// Removes the partial file of every recorded output the listed tasks do
// not name, and forgets the outputs whose partial file is gone; the
// record file goes when it holds nothing.
void RemoveUnlistedPartialOutputs(const UString& taskListFolder, const std::set<UString>& listedOutputs);
// The partial files of the outputs the listed tasks do not name (those of
// a task being deleted).
void RemovePartialFiles(const std::vector<UString>& outputs, const std::set<UString>& listedOutputs);

}  // namespace tamrel::tasklist
