/*
 * Keeps the record of outputs whose encodes started, stored as numbered "output" keys that are
 * read and rewritten whole under one mutex, and deletes partial files only by the exact name
 * PartialOutputPath derives from a recorded output. NotePartialOutput adds an output once.
 * RemoveUnlistedPartialOutputs drops entries whose partial file is already gone or has just been
 * deleted, and keeps listed outputs and those whose delete failed. RemovePartialFiles deletes
 * without touching the record.
 */
#include "app/tasks/vcPartialOutputs.h"

#include <mutex>

#include "app/tasks/vcTaskData.h"
#include "core/files/kpFileUtils.h"
#include "encoder/job/ZylEncoder.h"
#include "formats/objtext/kxIni.h"

namespace tamrel::tasklist {

namespace {

// Serialises each read-modify-write of the record within this process only; a std::mutex does
// nothing against another process.
std::mutex gRecordLock;

// The recorded outputs, in recording order, each once.
std::vector<UString> ReadRecord(const UString& path) {
  std::vector<UString> outputs;
  TRef<TIniFile> document = IniLoadFileObject(path);
  if (!document) return outputs;
  // Keys are read from output1 upward and reading stops at the first missing number.
  for (int32_t n = 1;; ++n) {
    const TIniItem* item = IniFindItemNumbered(document.Get(), u"output", n);
    if (!item) break;
    outputs.push_back(TaskPathOfValue(IniGetString(item)));
  }
  return outputs;
}

void WriteRecord(const UString& path, const std::vector<UString>& outputs) {
  // An empty list deletes the record file instead of saving an empty document.
  if (outputs.empty()) {
    if (PathIsFile(path)) DeletePath(path);
    return;
  }
  TRef<TIniFile> document = MakeRef<TIniFile>();
  for (std::size_t n = 0; n < outputs.size(); ++n)
    IniWriteString(document.Get(), u"output" + IntegerToText(static_cast<int32_t>(n + 1)), TaskPathValue(outputs[n]));
  IniSaveToFile(document.Get(), path);
}

// True when the output's partial file is gone now.
bool RemovePartialFile(const UString& output) {
  const UString partial = PartialOutputPath(output);
  if (PathIsFile(partial)) DeletePath(partial);
  // Tested again after the delete, so a failed delete returns false and the caller keeps the
  // entry.
  return !PathIsFile(partial);
}

}  // namespace

UString PartialOutputsPath(const UString& taskListFolder) {
  // The trailing slash is stripped first so that the folder part is the task-list folder's parent,
  // not the task-list folder itself.
  return ExtractFolderPart(WithoutTrailingSlash(taskListFolder), true) + kPartialOutputsName;
}

void NotePartialOutput(const UString& taskListFolder, const UString& output) {
  if (output.empty()) return;
  const UString path = PartialOutputsPath(taskListFolder);
  std::lock_guard<std::mutex> guard(gRecordLock);
  std::vector<UString> outputs = ReadRecord(path);
  // An output already recorded is a duplicate: nothing is written.
  for (const UString& recorded : outputs)
    if (recorded == output) return;
  outputs.push_back(output);
  WriteRecord(path, outputs);
}

void RemoveUnlistedPartialOutputs(const UString& taskListFolder, const std::set<UString>& listedOutputs) {
  const UString path = PartialOutputsPath(taskListFolder);
  std::lock_guard<std::mutex> guard(gRecordLock);
  const std::vector<UString> recorded = ReadRecord(path);
  std::vector<UString> kept;
  for (const UString& output : recorded) {
    // An entry whose partial file no longer exists is dropped, whether or not it is listed.
    if (!PathIsFile(PartialOutputPath(output))) continue;
    // A listed task's item replaces its partial file when it runs again.
    if (listedOutputs.count(output) > 0 || !RemovePartialFile(output)) kept.push_back(output);
  }
  // Saves only when an entry was dropped; if every entry was dropped, WriteRecord deletes the
  // file.
  if (kept != recorded) WriteRecord(path, kept);
}

void RemovePartialFiles(const std::vector<UString>& outputs, const std::set<UString>& listedOutputs) {
  for (const UString& output : outputs)
    if (!output.empty() && listedOutputs.count(output) == 0) RemovePartialFile(output);
}

}  // namespace tamrel::tasklist
