// The thumbnail loader of the list views: file names become small pictures
// on one worker thread and come back to the main thread one at a time.
//
// A task pool keeps the queue of requests keyed by the requester's key (the
// file list's items ask by file name) and hands the worker one task
// whenever it finds it idle: after a task was added, after unpausing and
// after each delivered result. The worker holds a single pending slot, not
// a queue, so a request can be withdrawn or moved ahead until the moment it
// is taken. Results pass through a post box to the main thread, at most one
// every 100 ms on the clock seam, so a folder of large pictures never floods
// the window's message loop. Every handed-over task is answered: a task
// whose every step failed gets a grey picture of the wanted size.
//
// The picture building blocks (scaling, framing, the tilted drawing, solid
// pictures, the folder's back and front) are the imaging thumbnails'
// (imaging/thumbs/kxThreadImageLoader3); this unit composes them. Its
// classes share their names with that unit's pool, so they live in a
// namespace of their own.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/events/kxAppPostman.h"
#include "core/threads/kxMonitors.h"
#include "imaging/pixels/kxColorTypes.h"
#include "imaging/thumbs/kxThreadImageLoader3.h"

namespace tamrel {

class THashList;
class TImage;

namespace kxThreadImageLoader2 {

// The answer of a task whose every step failed.
inline constexpr TColor kFailedThumbnailColor = 0xFF808080u;
// The shortest time between two results of one worker.
inline constexpr int32_t kResultPacingMs = 100;
// Buckets of the key table and of the icon cache.
inline constexpr int32_t kTaskTableBuckets = 251;

// 96-DPI pixels around a thumbnail; 5 from the unit's start (the folder
// tree reads it).
extern int32_t ThumbnailSpacing;

// One task: the request, and on the way back its result.
class TThreadImageData : public TRefObject {
public:
  void Cleanup() override;

  UString Key;     // the requester's identity of the task
  UString Source;  // a file or folder path, or an icon name
  bool FromFile = false;
  TPoint WantedSize{};
  TRef<TImage> Result;
  TPoint SourceSize{};  // of the loaded picture; (0, 0) when none was loaded
  // Every step failed: Result is the grey stand-in, so that a receiver that
  // would rather show nothing can tell.
  bool Failed = false;
};

// Runs on the main thread for every finished task with the post code. The
// receiver may keep the task by moving it out of the holder; otherwise it is
// released after the call.
using TTaskDoneProc = TMethod<void(int32_t code, TRef<TThreadImageData>& task)>;

// The worker: one thread, one pending task.
class TThreadImageLoader : public TActiveMonitor {
public:
  // Starts the worker; finished tasks reach handler on the main thread with
  // postCode and the task as data.
  TThreadImageLoader(int32_t postCode, TPostHandler handler);
  // Releases the pending task and the default picture, then the post box.
  void Cleanup() override;
  // Asks the worker to end and closes the post box first, so that nothing
  // is delivered from then on.
  void Terminate() override;

  // Puts the task in the pending slot, overwriting a task still pending.
  bool SetTask(const UString& key, const UString& source, TPoint wantedSize, bool fromFile);
  // No task pending and none in the making: a task counts until its result
  // is posted, so that the icon cache has the result of a first icon task
  // before a second one of the same icon is handed over.
  bool IsIdle();
  void ClearPending();
  // True when the pending task had the key and was released.
  bool CancelPending(const UString& key);

  // The loading and scaling steps of one task; raises nothing, leaves
  // Result nil when every step failed.
  static void ProcessTask(TThreadImageData* task);
  // The loader's clone of the default picture; nil when it did not load.
  TImage* DefaultPicture() const noexcept { return fDefaultPicture.Get(); }
  int32_t PostCode() const noexcept { return fPostCode; }

private:
  void ProcessTasks();
  // Waits out the pacing, then posts; false when termination came first.
  bool PostPaced(TRef<TThreadImageData> task);

  TRef<TAppPostBox> fPostBox;
  int32_t fPostCode;
  TRef<TThreadImageData> fPending;  // guarded by the monitor
  bool fInProcess = false;          // guarded by the monitor
  TRef<TImage> fDefaultPicture;
  // Worker thread only.
  int64_t fLastPost = 0;
  bool fPostedBefore = false;
};

// The queue of tasks by key, on the main thread.
class TImageTaskPool : public TRefObject {
public:
  TImageTaskPool();
  // Releases the key table and every queued task.
  void Cleanup() override;

  virtual void SetPaused(bool paused);
  // Updates the queued task of the key in place (moved to the head with
  // toFront) or queues a new one at the head or the end. True.
  virtual bool AddTask(const UString& key, const UString& source, TPoint wantedSize, bool fromFile, bool toFront);
  // When the loader is idle, hands it the head task (which leaves the
  // queue and the key table). False.
  virtual bool RunNext(TThreadImageLoader* loader);
  // Nil: the base pool caches nothing.
  virtual TImage* GetCachedImage(const UString& source, TPoint wantedSize);

  // Withdraws the queued task of the key; false (nothing changed) when
  // none is queued. A task already handed to the worker still delivers.
  bool Cancel(const UString& key);
  bool MoveToFront(const UString& key);
  int32_t Count() const noexcept { return static_cast<int32_t>(fQueue.size()); }
  bool Paused() const noexcept { return fPaused; }
  // The queued task of the key, or at a queue position; nil when none.
  TThreadImageData* QueuedTask(const UString& key);
  TThreadImageData* QueuedAt(int32_t index) const;

protected:
  // Takes the head out of the queue and the key table; nil when empty.
  TRef<TThreadImageData> TakeHead();

private:
  void Unqueue(TThreadImageData* task);

  TRef<THashList> fKeys;  // key -> list whose first item is the queued task
  std::vector<TRef<TThreadImageData>> fQueue;  // in running order
  bool fPaused = false;
};

// The pool that owns its worker and caches named icons per size.
class TImageTaskPoolEx : public TImageTaskPool {
public:
  explicit TImageTaskPoolEx(TTaskDoneProc onTaskDone);
  // Terminates the worker (results in flight are dropped), waits for it,
  // then empties the icon cache and the queue.
  void Cleanup() override;

  void SetPaused(bool paused) override;
  bool AddTask(const UString& key, const UString& source, TPoint wantedSize, bool fromFile, bool toFront) override;
  // Serves icon tasks from the cache at once, then hands the worker the
  // next task.
  bool RunNext(TThreadImageLoader* loader) override;
  // The first cached picture of the icon whose width or height is the
  // wanted one; no reference for the caller.
  TImage* GetCachedImage(const UString& source, TPoint wantedSize) override;

  TThreadImageLoader* Loader() const noexcept { return fLoader.Get(); }

private:
  void OnLoaderPost(int32_t code, TRefObject* data);
  void CacheIcon(TThreadImageData* task);
  void TaskDone(int32_t code, TRef<TThreadImageData>& task);
  void RunNextWhenIdle();

  TRef<TThreadImageLoader> fLoader;
  TTaskDoneProc fOnTaskDone;
  TRef<THashList> fIconCache;  // icon name -> its pictures, one reference each
};

// The converter's pool for its file list.
TRef<TImageTaskPoolEx> NewThumbnailPool(TTaskDoneProc onTaskDone);

// The folder's picture of the size: its back, up to two of its pictures
// tilted, its front; nil without the built-in back or front.
TRef<TImage> FolderPicture(const UString& path, TPoint size);
// The fitted size of the slide items, a width or height of 0 raised to 1.
TPoint FitSizeAtLeastOne(int32_t imageWidth, int32_t imageHeight, int32_t boxWidth, int32_t boxHeight);
// A picture, video or sound file by its extension.
inline bool IsSupportedFile(const UString& name) { return tamrel::TThreadImageLoader::IsThumbnailFile(name); }
// A picture or video file by its extension.
inline bool IsPictureOrVideo(const UString& name) { return tamrel::TImageTaskPool::IsImageOrVideoFile(name); }
// The built-in 200 x 200 picture of a file without its thumbnail, dimmed
// like the icons; nil outside the unit's life. No reference for the caller.
TImage* DefaultThumbnail();

}  // namespace kxThreadImageLoader2

// After the imaging thumbnails (whose folder pictures it uses).
void InitializeKxThreadImageLoader2();
void FinalizeKxThreadImageLoader2();

}  // namespace tamrel
