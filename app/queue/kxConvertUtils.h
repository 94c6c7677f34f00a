// The helpers of the file-conversion queue kept under the per-user
// "VideoConverter" folder: where its folders are, the translated texts of
// task states and options and of the video file filters, and the operations
// that queue source files as tasks, restart finished tasks whose output has
// gone and delete tasks. The program itself never drives this queue.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/queue/kxTaskMonitor.h"
#include "core/base/kpTypes.h"
// UpperUtf8, the key under which queued sources are compared, lives with the
// monitor of converted files.
#include "project/program/kxConvertMonitor.h"

namespace tamrel::taskqueue {

// Reads the folders once per process; later calls do nothing. The settings
// "..\MAIN\Settings.ini" may move the configuration folder; the backslashes
// of these literals are characters of names, as written.
void InitConverterFolders();
// 0 the configuration folder, 1 "VideoConverter\" in it, 2 its "Tasks\",
// 3 the log of converted files; anything else empty.
UString ConverterFolder(int32_t kind);

// Translated texts, made once; an index outside a list gives its first text.
UString TaskStatusText(int32_t state);
UString InterlaceText(int32_t index);
UString QualityText(int32_t index);
// Open-dialog filters: label, '|', masks.
UString AllVideoFilesFilterText();
UString AviFilterText();

// A list of tasks: capacity 8 at first, then doubled.
struct TTaskList {
  std::vector<TRef<TTask>> Items;
  int32_t Count = 0;

  void Add(TRef<TTask> task);
  // The first min(count, size) entries.
  void Assign(const std::vector<TRef<TTask>>& tasks, int32_t count);
};

// Queues one source in a new task folder of tasksFolder; answers that folder,
// or empty when nothing was queued (not a video, no folder, no lock).
UString CreateConverterTask(const UString& tasksFolder, const UString& source, const UString& outName, bool paused);
// One empty output name per file, then SyncTaskFolder.
int32_t QueueFiles(const std::vector<UString>& files, bool paused, bool flag);
// Restarts finished tasks whose output has gone and queues every file not
// queued yet; answers how many tasks will run. outNames holds one entry per
// file (empty asks for the default name) and is emptied for files that were
// not queued. The flag has no effect.
int32_t SyncTaskFolder(const std::vector<UString>& files, std::vector<UString>& outNames, bool paused, bool flag);
// True when the folder holds no "task.lock" or it was deleted.
bool DeleteTaskLock(const UString& folder);
// Deletes the tasks' folders in up to 11 rounds 100 ms apart; a running task
// ("run" 1) is first told to stop.
void DeleteTasks(TTaskList& tasks);

}  // namespace tamrel::taskqueue
