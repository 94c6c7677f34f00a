/*
 * Background thumbnail loading for lists. TThreadImageLoader runs one worker thread with a single
 * pending slot. The worker takes the task under the monitor and builds an icon, a folder picture,
 * a scaled image or a fallback. It posts the result to a post box, spacing posts by a pacing
 * interval. TImageTaskPool keeps an ordered queue with a key index and hands its head to the
 * loader only when the loader is idle. TImageTaskPoolEx owns a loader, caches non-file results by
 * source, answers cached icons without the thread, and feeds the next task each time a result
 * arrives.
 */
#include "controls/lists/kxThreadImageLoader2.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "controls/lists/SlideCtrls2.h"
#include "core/containers/kxHashLists.h"
#include "core/files/kpFileUtils.h"
#include "core/files/kxFileUtils.h"
#include "core/time/kxClock.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/icons/kxIconUtils.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {

namespace kxThreadImageLoader2 {

// Zero until InitializeKxThreadImageLoader2 sets it to 5.
int32_t ThumbnailSpacing = 0;

namespace {

// The tilts of the first and second picture on a folder.
constexpr double kFirstPictureAngle = -0.17453292519943295;  // -10 degrees
constexpr double kSecondPictureAngle = -0.3490658503988659;  // -20 degrees
constexpr float kSecondPictureNarrowing = 0.75f;
constexpr int32_t kFolderPictureCount = 3;

// Set by InitializeKxThreadImageLoader2 and released by FinalizeKxThreadImageLoader2; loaders made
// while it is null get no default picture.
TImage* gDefaultThumbnail = nullptr;

TPoint SizeOf(TImage* image) { return image->Params().Size; }

// The sorting key is the area of the image fitted into a 100x100 box, with each side at least 1.
int64_t FittedArea(TImage* image) {
  const TPoint size = SizeOf(image);
  const TPoint fitted = FitSizeAtLeastOne(size.X, size.Y, 100, 100);
  return int64_t{fitted.X} * fitted.Y;
}

// The image scaled to fit the canvas, nil when it cannot be made.
TRef<TImage> FittedInto(TImage* image, int32_t width, int32_t height) {
  const TPoint size = SizeOf(image);
  return MakeThumbnail(image, FitSizeAtLeastOne(size.X, size.Y, width, height));
}

}  // namespace

// --- Pictures ---

TPoint FitSizeAtLeastOne(int32_t imageWidth, int32_t imageHeight, int32_t boxWidth, int32_t boxHeight) {
  // A very thin image whose fitted side comes out as 0 or less still gets that side as 1.
  TPoint size = SlideCtrls2::FitSize(imageWidth, imageHeight, boxWidth, boxHeight);
  if (size.X <= 0) size.X = 1;
  if (size.Y <= 0) size.Y = 1;
  return size;
}

TRef<TImage> FolderPicture(const UString& path, TPoint size) {
  TImage* back = FolderBackImage();
  TImage* front = FolderFrontImage();
  if (!back || !front) return nullptr;
  // Zero or negative sizes are drawn at 1.
  const int32_t w = std::max(size.X, 1);
  const int32_t h = std::max(size.Y, 1);

  std::vector<TRef<TImage>> pictures;
  try {
    LoadFolderPictures(path, kFolderPictureCount, pictures);
  } catch (const std::exception&) {
    // An unreadable folder still shows as a folder.
    pictures.clear();
  }
  // Largest fitted area first, and stable, so equal areas keep their load order; only the first
  // two are drawn.
  std::stable_sort(pictures.begin(), pictures.end(), [](const TRef<TImage>& a, const TRef<TImage>& b) {
    return FittedArea(a.Get()) > FittedArea(b.Get());
  });

  TRef<TDirectBitmap> canvas = MakeRef<TDirectBitmap>(w, h, FormatA8r8g8b8);
  // The canvas starts transparent, so anything not drawn over stays clear.
  canvas->FillRect(canvas->Bounds(), 0x00000000u);
  if (TRef<TImage> scaledBack = FittedInto(back, w, h)) {
    const TPoint drawn = SizeOf(scaledBack.Get());
    // Only the scaled size is copied, so a back image narrower or shorter than the canvas leaves
    // the rest transparent.
    canvas->CopyRect({0, 0, drawn.X, drawn.Y}, scaledBack->GetBitmap(), {0, 0});
  }
  // The transformed drawing below goes through this wrapper onto the canvas.
  TRef<TSysDirectWrapper> target = MakeRef<TSysDirectWrapper>(canvas.Get(), false);

  if (!pictures.empty()) {
    const TPoint inner = FolderPictureBox({w, h});
    const TRect box{0, 0, inner.X, inner.Y};
    // Only the x axis tilts: the pictures lean like cards in the folder.
    if (TRef<TImage> framed = MakeFramedThumbnail(pictures[0].Get(), inner))
      DrawImageTransformed(target.Get(), framed.Get(), box, AxisForAngle(kFirstPictureAngle), {0, 1});
    if (pictures.size() > 1) {
      // The second picture leans twice as far as the first, and its x axis is shortened to 0.75 of
      // its length.
      TFlatVector axis = AxisForAngle(kSecondPictureAngle);
      axis.X *= kSecondPictureNarrowing;
      if (TRef<TImage> framed = MakeFramedThumbnail(pictures[1].Get(), inner))
        DrawImageTransformed(target.Get(), framed.Get(), box, axis, {0, 1});
    }
  }

  // The front is drawn last, over the back and the pictures, with an untilted axis pair.
  if (TRef<TImage> scaledFront = FittedInto(front, w, h)) {
    const TPoint drawn = SizeOf(scaledFront.Get());
    DrawImageTransformed(target.Get(), scaledFront.Get(), {0, 0, drawn.X, drawn.Y}, {1, 0}, {0, 1});
  }
  // The wrapper is released before the canvas is detached into the image.
  target.Reset();
  return ImageFromBitmap(canvas.Detach(), true, UString());
}

TImage* DefaultThumbnail() { return gDefaultThumbnail; }

// --- TThreadImageData ---

void TThreadImageData::Cleanup() {
  Result.Reset();
  TRefObject::Cleanup();
}

// --- TThreadImageLoader ---

TThreadImageLoader::TThreadImageLoader(int32_t postCode, TPostHandler handler)
    : fPostBox(Postman ? Postman->CreatePostBox(handler) : nullptr), fPostCode(postCode) {
  // Each loader keeps its own clone of the default thumbnail, when one has been loaded.
  if (TImage* picture = DefaultThumbnail()) fDefaultPicture = picture->Clone();
  // The thread starts at the end of construction, after the post box and the default picture are
  // set.
  StartThread(TWorkProc::Bind<&TThreadImageLoader::ProcessTasks>(this));
}

void TThreadImageLoader::Cleanup() {
  // The pending task is moved out under the lock and released after it, so its cleanup runs
  // without holding the monitor.
  TRef<TThreadImageData> pending;
  {
    TMonitorGuard guard(*this);
    pending = std::move(fPending);
  }
  pending.Reset();
  fDefaultPicture.Reset();
  // Closing the box before dropping it stops further posts from reaching the handler.
  if (fPostBox) fPostBox->Close();
  fPostBox.Reset();
  TActiveMonitor::Cleanup();
}

void TThreadImageLoader::Terminate() {
  TActiveMonitor::Terminate();
  // Also closes the box, so results the worker posts from now on are not delivered.
  if (fPostBox) fPostBox->Close();
}

bool TThreadImageLoader::SetTask(const UString& key, const UString& source, TPoint wantedSize, bool fromFile) {
  TMonitorGuard guard(*this);
  // There is only one pending slot: a task the worker has not yet taken is overwritten, so two
  // SetTask calls in a row leave only the second.
  if (!fPending) fPending = MakeRef<TThreadImageData>();
  fPending->Key = key;
  fPending->Source = source;
  fPending->FromFile = fromFile;
  fPending->WantedSize = wantedSize;
  return true;
}

bool TThreadImageLoader::IsIdle() {
  TMonitorGuard guard(*this);
  // Idle only with no pending task and none being processed; fInProcess covers the time between
  // taking a task and posting its result.
  return !fPending && !fInProcess;
}

void TThreadImageLoader::ClearPending() {
  // Declared before the guard, so the task is released after the lock is let go.
  TRef<TThreadImageData> released;
  TMonitorGuard guard(*this);
  released = std::move(fPending);
}

bool TThreadImageLoader::CancelPending(const UString& key) {
  TRef<TThreadImageData> released;
  TMonitorGuard guard(*this);
  // Only a pending task with the same key is dropped; one the worker has already taken still runs
  // and posts.
  if (!fPending || fPending->Key != key) return false;
  released = std::move(fPending);
  return true;
}

void TThreadImageLoader::ProcessTasks() {
  while (!TerminateRequested()) {
    TRef<TThreadImageData> task;
    {
      TMonitorGuard guard(*this);
      while (!TerminateRequested() && !fPending) Wait();
      task = std::move(fPending);
      // Set while still locked, so IsIdle never sees an empty slot and no work while a task is
      // actually being worked on.
      fInProcess = static_cast<bool>(task);
    }
    if (TerminateRequested() || !task) continue;
    ProcessTask(task.Get());
    if (TerminateRequested()) continue;
    // A task without a result becomes a solid image in kFailedThumbnailColor, at least 1x1, marked
    // Failed, so the list still gets an answer.
    if (!task->Result) {
      task->Result = MakeSolidImage({std::max(task->WantedSize.X, 1), std::max(task->WantedSize.Y, 1)},
                                    kFailedThumbnailColor);
      task->Failed = true;
    }
    PostPaced(std::move(task));
  }
}

bool TThreadImageLoader::PostPaced(TRef<TThreadImageData> task) {
  // The pause comes before the post, so that no two results are ever closer
  // than the pacing, the first two included.
  if (fPostedBefore) {
    const int64_t elapsed = ClockMs() - fLastPost;
    // Sleeps only the remainder: with 20 ms elapsed since the last post, the sleep is
    // kResultPacingMs - 20.
    if (elapsed < kResultPacingMs) ClockSleepMs(static_cast<int32_t>(kResultPacingMs - elapsed));
  }
  // Idle again and posted in one step under the lock: the main thread that
  // takes the result always finds the loader ready for the next task.
  TMonitorGuard guard(*this);
  fInProcess = false;
  // After termination, the task is dropped here instead of posted.
  if (TerminateRequested()) return false;
  fLastPost = ClockMs();
  fPostedBefore = true;
  // The box owns the task from here; a closed box releases it.
  if (fPostBox) fPostBox->Post(static_cast<uint32_t>(fPostCode), std::move(task));
  return true;
}

void TThreadImageLoader::ProcessTask(TThreadImageData* task) {
  // Every step is guarded: one bad file must not end the only worker of a
  // list, whose other thumbnails would then never come.
  try {
    const TPoint size = task->WantedSize;
    // Icons are requested square, at the smaller wanted side.
    const int32_t side = std::min(size.X, size.Y);
    const UString& source = task->Source;
    if (!task->FromFile) {
      // Not from a file: the source is an icon name.
      task->Result = LoadIconByName(source, true, side, side);
      return;
    }
    // Roots and folders get the composed folder picture.
    if (IsRootPath(source) || PathIsFolder(source)) {
      task->Result = FolderPicture(source, size);
      return;
    }
    if (IsSupportedFile(source)) {
      TRef<TImage> picture;
      // A failed load of a supported file falls through to the file's icon below.
      try {
        picture = LoadImageFromFile(source);
      } catch (const std::exception&) {
        picture.Reset();
      }
      if (picture) {
        // SourceSize is recorded only when the full picture has loaded.
        task->SourceSize = SizeOf(picture.Get());
        task->Result = MakeThumbnail(picture.Get(), size);
        return;
      }
    }
    // Unsupported files and failed loads get the path's icon at the square side.
    task->Result = LoadIconForPath(source, side, side);
  } catch (...) {
    // Any exception leaves no result, which ProcessTasks turns into the failed-colour image.
    task->Result.Reset();
  }
}

// --- TImageTaskPool ---

TImageTaskPool::TImageTaskPool() : fKeys(MakeRef<THashList>(kTaskTableBuckets)) {}

void TImageTaskPool::Cleanup() {
  // The key index holds raw task pointers appended with Get, while the queue, cleared next, holds
  // the references.
  if (fKeys) fKeys->Clear(false);
  fKeys.Reset();
  fQueue.clear();
  TRefObject::Cleanup();
}

void TImageTaskPool::SetPaused(bool paused) { fPaused = paused; }

TThreadImageData* TImageTaskPool::QueuedTask(const UString& key) {
  TKeyItem* item = nullptr;
  // The first entry under a key is its queued task.
  if (!fKeys || !fKeys->Find(key, item) || !item || item->Count() == 0) return nullptr;
  return static_cast<TThreadImageData*>(item->ItemAt(0));
}

TThreadImageData* TImageTaskPool::QueuedAt(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return fQueue[static_cast<std::size_t>(index)].Get();
}

bool TImageTaskPool::AddTask(const UString& key, const UString& source, TPoint wantedSize, bool fromFile,
                             bool toFront) {
  // A key already queued is updated in place rather than queued twice; toFront also moves it to
  // the head.
  if (TThreadImageData* queued = QueuedTask(key)) {
    queued->Source = source;
    queued->WantedSize = wantedSize;
    queued->FromFile = fromFile;
    if (toFront) MoveToFront(key);
    return true;
  }
  TRef<TThreadImageData> task = MakeRef<TThreadImageData>();
  task->Key = key;
  task->Source = source;
  task->WantedSize = wantedSize;
  task->FromFile = fromFile;
  fKeys->FindOrAdd(key)->Append(task.Get());
  if (toFront)
    fQueue.insert(fQueue.begin(), std::move(task));
  else
    fQueue.push_back(std::move(task));
  return true;
}

void TImageTaskPool::Unqueue(TThreadImageData* task) {
  // The index entry goes first, while the queue still holds the task's reference.
  fKeys->Remove(task->Key);
  const auto at = std::find_if(fQueue.begin(), fQueue.end(), [&](const auto& t) { return t.Get() == task; });
  if (at != fQueue.end()) fQueue.erase(at);
}

bool TImageTaskPool::Cancel(const UString& key) {
  TThreadImageData* task = QueuedTask(key);
  if (!task) return false;
  Unqueue(task);
  return true;
}

bool TImageTaskPool::MoveToFront(const UString& key) {
  TThreadImageData* task = QueuedTask(key);
  if (!task) return false;
  const auto at = std::find_if(fQueue.begin(), fQueue.end(), [&](const auto& t) { return t.Get() == task; });
  // rotate moves the one element to the front and shifts the ones before it back by one: moving C
  // in A B C gives C A B.
  if (at != fQueue.end()) std::rotate(fQueue.begin(), at, at + 1);
  return true;
}

TRef<TThreadImageData> TImageTaskPool::TakeHead() {
  if (fQueue.empty()) return nullptr;
  TRef<TThreadImageData> task = std::move(fQueue.front());
  fQueue.erase(fQueue.begin());
  fKeys->Remove(task->Key);
  return task;
}

bool TImageTaskPool::RunNext(TThreadImageLoader* loader) {
  // Hands over nothing while the loader still has a pending or running task.
  if (!loader || fQueue.empty() || !loader->IsIdle()) return false;
  // The head leaves both the queue and the index; the loader copies its fields into its own
  // pending slot.
  const TRef<TThreadImageData> task = TakeHead();
  loader->SetTask(task->Key, task->Source, task->WantedSize, task->FromFile);
  return false;
}

// The base pool has no cache.
TImage* TImageTaskPool::GetCachedImage(const UString&, TPoint) { return nullptr; }

// --- TImageTaskPoolEx ---

TImageTaskPoolEx::TImageTaskPoolEx(TTaskDoneProc onTaskDone)
    : fOnTaskDone(onTaskDone), fIconCache(MakeRef<THashList>(kTaskTableBuckets)) {
  // Loader results come back through OnLoaderPost with post code 0.
  fLoader = MakeRef<TThreadImageLoader>(0, TPostHandler::Bind<&TImageTaskPoolEx::OnLoaderPost>(this));
  SetPaused(false);
}

void TImageTaskPoolEx::Cleanup() {
  if (fLoader) {
    // Closing the box first: a result still in flight never reaches a pool
    // that is going away.
    fLoader->Terminate();
    // Waits for the worker to leave before the loader reference is dropped.
    fLoader->WaitForThread();
    fLoader.Reset();
  }
  // Clear(true) for the cache, whose entries were added as detached references.
  if (fIconCache) fIconCache->Clear(true);
  fIconCache.Reset();
  TImageTaskPool::Cleanup();
}

void TImageTaskPoolEx::RunNextWhenIdle() {
  // A paused pool keeps its queue; a busy loader is fed again from OnLoaderPost once it posts.
  if (fLoader && !Paused() && fLoader->IsIdle()) RunNext(fLoader.Get());
}

void TImageTaskPoolEx::SetPaused(bool paused) {
  TImageTaskPool::SetPaused(paused);
  // Unpausing feeds the loader right away; pausing leaves a task that is already running alone.
  if (!paused) RunNextWhenIdle();
}

bool TImageTaskPoolEx::AddTask(const UString& key, const UString& source, TPoint wantedSize, bool fromFile,
                               bool toFront) {
  TImageTaskPool::AddTask(key, source, wantedSize, fromFile, toFront);
  RunNextWhenIdle();
  return true;
}

bool TImageTaskPoolEx::RunNext(TThreadImageLoader* loader) {
  // A receiver may release the pool while it is served.
  const TRef<TImageTaskPoolEx> keep = TRef<TImageTaskPoolEx>::Share(this);
  // Non-file heads whose icon is cached are answered at once, without the thread, until a file
  // task or an uncached icon reaches the head.
  for (TThreadImageData* head = QueuedAt(0); head && !head->FromFile; head = QueuedAt(0)) {
    TImage* cached = GetCachedImage(head->Source, head->WantedSize);
    if (!cached) break;
    TRef<TThreadImageData> task = TakeHead();
    // The result shares the cached image, and the cache keeps its own reference.
    task->Result = TRef<TImage>::Share(cached);
    TaskDone(0, task);
    // The receiver may have cleaned the pool up; with no loader left, stop.
    if (!fLoader) return false;
  }
  return TImageTaskPool::RunNext(loader);
}

TImage* TImageTaskPoolEx::GetCachedImage(const UString& source, TPoint wantedSize) {
  TKeyItem* item = nullptr;
  if (!fIconCache || !fIconCache->Find(source, item) || !item) return nullptr;
  for (int32_t i = 0; i < item->Count(); ++i) {
    auto* image = static_cast<TImage*>(item->ItemAt(i));
    const TPoint size = SizeOf(image);
    // Matches when either side equals the wanted one: a cached 32x20 image answers a request for
    // 32x32.
    if (size.X == wantedSize.X || size.Y == wantedSize.Y) return image;
  }
  return nullptr;
}

void TImageTaskPoolEx::CacheIcon(TThreadImageData* task) {
  // Nothing is cached for a task without a result, or when an image of a matching size is already
  // there.
  if (!task->Result || GetCachedImage(task->Source, task->WantedSize)) return;
  // The cache takes its own reference by detaching a copy of the result's.
  fIconCache->FindOrAdd(task->Source)->Append(TRef<TImage>(task->Result).Detach());
}

void TImageTaskPoolEx::TaskDone(int32_t code, TRef<TThreadImageData>& task) {
  if (fOnTaskDone) fOnTaskDone(code, task);
}

void TImageTaskPoolEx::OnLoaderPost(int32_t code, TRefObject* data) {
  auto* posted = dynamic_cast<TThreadImageData*>(data);
  // Posts that arrive after the loader is gone, or that are not task data, are ignored.
  if (!fLoader || !posted) return;
  const TRef<TImageTaskPoolEx> keep = TRef<TImageTaskPoolEx>::Share(this);
  // Shares the posted task, so the receiver can keep or reset its reference through the TRef&.
  TRef<TThreadImageData> task = TRef<TThreadImageData>::Share(posted);
  // Only named icons are cached, keyed by their source name.
  if (!task->FromFile) CacheIcon(task.Get());
  TaskDone(code, task);
  task.Reset();
  // PostPaced cleared fInProcess before posting, so the loader is idle here unless the receiver
  // gave it a task, and the next queued task can go out.
  RunNextWhenIdle();
}

TRef<TImageTaskPoolEx> NewThumbnailPool(TTaskDoneProc onTaskDone) { return MakeRef<TImageTaskPoolEx>(onTaskDone); }

}  // namespace kxThreadImageLoader2

void InitializeKxThreadImageLoader2() {
  kxThreadImageLoader2::ThumbnailSpacing = 5;
  // Detach leaves the module as owner of the dimmed default picture until
  // FinalizeKxThreadImageLoader2.
  kxThreadImageLoader2::gDefaultThumbnail = LoadDimmedPicture(TEmbeddedPicture::DefaultThumbnailPicture).Detach();
}

void FinalizeKxThreadImageLoader2() { ReleaseAndClear(kxThreadImageLoader2::gDefaultThumbnail); }

}  // namespace tamrel
