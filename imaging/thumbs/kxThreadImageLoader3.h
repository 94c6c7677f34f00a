// Thumbnails and icons for list views, made on a worker thread so the
// window never waits for a picture.
//
// On the main thread a task pool collects tasks by a text key in priority
// order, lets its owner reprioritise or withdraw them, answers icons it has
// cached, and feeds its one worker in batches of at most ten. The worker
// (TThreadImageLoader) takes one request at a time, makes its image -- the
// icon of an icon name, the thumbnail of a picture, video or sound file, a
// composed folder thumbnail or a file's icon -- and hands finished requests
// back through a post box, one notification covering every result that
// arrives before the main thread takes them. Every request is answered: a
// request whose image could not be made gets a grey solid image.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/calc/kxFloatTypes.h"
#include "core/events/kxAppPostman.h"
#include "core/threads/kxMonitors.h"
#include "imaging/embedded/EmbeddedPictureData.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxColorTypes.h"
#include "imaging/thumbs/kxFileTypes.h"

namespace tamrel {

class TSysBitmap;

// --- Thumbnail images ---

// The pictures a folder thumbnail shows.
inline constexpr const char16_t* FolderPictureMask = u"*.jpg,*.jpeg;*.png,*.bmp,*.gif";
// The colour of a request whose image could not be made.
inline constexpr TColor kThumbnailFailureColor = 0xFF808080u;

// The size fitted into the box keeping its proportions (halves to even);
// sizes of 0 or below count as 1.
TPoint FitSize(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight);
// The image scaled to fit the box, from its nearest mip level, in the
// output colour profile; "A8r8g8b8" for pictures with alpha, else "R8G8B8".
TRef<TImage> MakeThumbnail(TImage* image, TPoint box);
// The image at the mip level for the box, premultiplied, with a transparent
// border of one pixel on the top and left and three on the bottom and right.
TRef<TImage> MakeFramedThumbnail(TImage* image, TPoint box);
// The folder picture fitted into the box with up to two of the folder's
// pictures sheared between its back and its front; nil without the
// built-in folder back or front.
TRef<TImage> MakeFolderThumbnail(const UString& folder, TPoint box);
// The box of the pictures on a folder thumbnail of the canvas size.
TPoint FolderPictureBox(TPoint canvas);
// Appends up to n pictures of the folder matching FolderPictureMask, in
// the folder's order; answers how many.
int32_t LoadFolderPictures(const UString& folder, int32_t n, std::vector<TRef<TImage>>& list);
// Draws the image fitted into the rectangle and centred in it, its x and y
// axes along the given vectors; true.
bool DrawImageTransformed(TSysBitmap* target, TImage* image, const TRect& rect, TFlatVector axisX, TFlatVector axisY);
// (cos a, -sin a).
TFlatVector AxisForAngle(double angle);
// -1 when a's area fitted into 100 x 100 is at least b's, 1 when it is
// smaller; 0 for the same object; non-images go last.
int32_t CompareByFittedArea(TRefObject* a, TRefObject* b);
// An "A8R8G8B8" picture of the size in one colour.
TRef<TImage> MakeSolidImage(TPoint size, TColor color);
// The picture of a file, video frames and sound-file pictures included;
// nil when nothing loads it.
TRef<TImage> LoadThumbnailSource(const UString& path);
// A built-in PNG picture dimmed like the folder icon; nil when it does not
// decode.
TRef<TImage> LoadDimmedPicture(TEmbeddedPicture picture);

// The built-in 200 x 200 pictures, dimmed like the folder icon, decoded on
// the first call; nil between the unit's finalisation and its
// initialisation, or when they did not load.
// No reference for the caller.
TImage* FolderPlaceholderImage();
TImage* FolderBackImage();
TImage* FolderFrontImage();

// --- Task texts ---

// "#" becomes "#23", then "," becomes "#2C".
UString EscapeTaskText(const UString& text);
// "#2C" becomes ",", then "#23" becomes "#".
UString UnescapeTaskText(const UString& text);
// key, name, width, height, file flag ("1" or "0") and, when asked, the
// priority flag "1"; key and name escaped.
UString MakeTaskText(const UString& key, const UString& name, TPoint size, bool isFile, bool priority);

// --- The worker ---

// One request of the worker and later its result.
class TThreadImageData : public TRefObject {
public:
  explicit TThreadImageData(const UString& key) : Key(key) {}
  void Cleanup() override;

  UString Key;
  UString Name;  // a file path, or an icon name
  bool IsFile = false;
  TPoint Size{};         // requested
  TPoint PictureSize{};  // of the picture file, when one was loaded
  TRef<TImage> Image;
};

using TThumbnailResults = std::vector<TRef<TThreadImageData>>;

class TThreadImageLoader : public TActiveMonitor {
public:
  // Starts the worker thread. The handler receives the message code on the
  // main thread whenever results are waiting.
  TThreadImageLoader(int32_t messageCode, TPostHandler handler);

  // Queues the requests of the task texts, skipping those of width or
  // height 0 or below and malformed ones; true when one was queued.
  bool AddRequests(std::span<const UString> texts);
  bool AddRequest(const UString& key, const UString& name, TPoint size, bool isFile, bool priority);
  bool AddRequestText(const UString& text);
  // Withdraws a queued request; false when the key is not queued.
  bool CancelRequest(const UString& key);
  // No request waits (one may be in the making).
  bool IsIdle();
  int32_t QueueCount();
  // Moves the finished requests to the end of target and clears the
  // notification mark.
  void TakeResults(TThumbnailResults& target);
  // Releases the queued requests.
  void Clear();
  // Closes the post box first, so that nothing more is delivered, then asks
  // the worker to end.
  void Terminate() override;
  void Cleanup() override;

  // Makes the request's image (or leaves it nil). Guarded: nothing raises.
  static void ProcessRequest(TThreadImageLoader* loader, TThreadImageData* request);
  // A picture, video or sound file by its extension.
  static bool IsThumbnailFile(const UString& fileName);

protected:
  ~TThreadImageLoader() override;

private:
  void ThumbnailWorker();
  TRef<TThreadImageData> TakeNext();
  TThreadImageData* GetOrAddRequest(const UString& key, bool priority);
  void AddResult(TRef<TThreadImageData> request);

  int32_t fMessageCode;
  // All below guarded by the monitor.
  std::vector<TRef<TThreadImageData>> fQueue;  // front first
  std::unordered_map<UString, TThreadImageData*> fRequestMap;
  TThumbnailResults fResults;
  TRef<TAppPostBox> fPostBox;
  bool fNotificationPending = false;
};

// --- The task pool ---

// One queued task of a pool.
class TThreadTaskData : public TRefObject {
public:
  explicit TThreadTaskData(const UString& key) : fEscapedKey(EscapeTaskText(key)) {}

  UString GetKey() const { return UnescapeTaskText(fEscapedKey); }
  UString GetName() const;
  TPoint GetSize() const;
  bool IsFile() const;
  // The escaped key, then the parameters.
  UString GetText() const { return fEscapedKey + u"," + fParams; }
  // The escaped name, width, height and file flag joined by ",".
  void SetTask(const UString& params) { fParams = params; }

private:
  UString fEscapedKey;
  UString fParams;
};

class TImageTaskPool : public TRefObject {
public:
  void Cleanup() override;

  // 0 runs; anything else stops feeding the worker.
  virtual void SetSuspended(int32_t value);
  // Adds the task or updates the one of the key; priority puts it first. True.
  virtual bool AddTask(const UString& key, const UString& name, TPoint size, bool isFile, bool priority);
  virtual void Clear();
  // Hands the worker its next batch when it is idle.
  virtual void Process(TThreadImageLoader* worker);
  // Nil.
  virtual TImage* GetImage(const UString& name, TPoint size);

  bool RemoveTask(const UString& key);
  bool PrioritiseTask(const UString& key);
  int32_t TaskCount() const noexcept { return static_cast<int32_t>(fQueue.size()); }
  int32_t Suspended() const noexcept { return fSuspended; }
  // A picture or video file by its extension.
  static bool IsImageOrVideoFile(const UString& fileName);

protected:
  // Takes the task out of the queue and the map.
  void DropTask(TThreadTaskData* task);

  std::unordered_map<UString, TRef<TThreadTaskData>> fTaskMap;
  std::vector<TRef<TThreadTaskData>> fQueue;  // front first
  int32_t fSuspended = 0;
};

// Called on the main thread with the message code (0) and the finished
// requests; they are released when it returns, so it keeps the images it
// wants.
using TThumbnailResultProc = TMethod<void(int32_t code, TThumbnailResults& results)>;

class TImageTaskPoolEx : public TImageTaskPool {
public:
  explicit TImageTaskPoolEx(TThumbnailResultProc callback);
  void Cleanup() override;

  void SetSuspended(int32_t value) override;
  bool AddTask(const UString& key, const UString& name, TPoint size, bool isFile, bool priority) override;
  void Clear() override;
  // Answers cached icon tasks first, then feeds the worker.
  void Process(TThreadImageLoader* worker) override;
  // The cached icon without a reference for the caller.
  TImage* GetImage(const UString& name, TPoint size) override;

  // The first cached image of the name whose width or height is the size's.
  TImage* FindCached(const UString& name, TPoint size);
  TThreadImageLoader* Worker() const noexcept { return fWorker.Get(); }

private:
  void HandleResults(int32_t code, TRefObject* data);
  void FeedWorker();

  TRef<TThreadImageLoader> fWorker;
  TThumbnailResultProc fCallback;
  std::unordered_map<UString, std::vector<TRef<TImage>>> fImageCache;
};

TRef<TImageTaskPoolEx> NewThumbnailPool(TThumbnailResultProc callback);

// Loads the built-in folder pictures (after the PNG loader) and releases them.
void InitializeKxThreadImageLoader3();
void FinalizeKxThreadImageLoader3();

}  // namespace tamrel
