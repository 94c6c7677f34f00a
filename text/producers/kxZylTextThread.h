// Soft shadows of images made on a worker thread, and the border geometry
// of image and video objects.
//
// TAsynTextProducer: a slide object queues a task (an image name and its
// shadow parameters under a key); the worker loads the image through the
// project's file accessor, has the slide objects' shadow services make the
// shadow, and posts the task back to the main thread, where its callback
// receives image and shadow. A newer task of the same key replaces one that
// has not started; a cancelled key is never reported. Tasks, NextIndex,
// Stopped and the results are touched only under the monitor's lock; loading
// and shadow making run outside it. Nothing in the program makes a producer
// yet: the slide host will own one as an optional part.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/calc/kxFloatTypes.h"
#include "core/threads/kxMonitors.h"
#include "imaging/pixels/kxColorTypes.h"

namespace tamrel {

class TAppPostBox;
class TFileAccessor;
class TImage;
class TShadow;

// (data, the image's name or empty, image, shadow): the callback owns the
// image and the shadow it receives.
using TImageTaskCallback = TMethod<void(void* data, const UString& name, TRef<TImage> image, TRef<TShadow> shadow)>;

inline constexpr uint8_t kImageTaskQueued = 0;
inline constexpr uint8_t kImageTaskTaken = 1;
inline constexpr uint8_t kImageTaskCancelled = 2;

class TImageTask : public TRefObject {
public:
  UString ImageName;  // empty for a shadow without image
  UString ShadowText;
  TImageTaskCallback Callback;
  void* Data = nullptr;
  UString Key;
  bool ReleaseImage = false;
  // The results; released with the task unless the callback took them.
  TRef<TImage> Image;
  TRef<TShadow> Shadow;
  uint8_t State = kImageTaskQueued;
};

// Final: the constructor starts the worker, which would otherwise run while
// a subclass's constructor is still setting the object up.
class TAsynTextProducer final : public TActiveMonitor {
public:
  // Starts the worker.
  explicit TAsynTextProducer(TFileAccessor* accessor);
  void Cleanup() override;
  // The terminate request, then the post box is closed.
  void Terminate() override;

  // Ignored once stopped. Replaces the queued task of the same key, which
  // is released without a callback.
  void AddTask(TImageTaskCallback callback, void* data, const UString& key, const UString& imageName,
               const UString& shadowText, bool releaseImage);
  // Every task of the key is marked cancelled (a running one is finished
  // but not reported); a queued one is dropped.
  void CancelTask(const UString& key);
  // Asks the worker to end and waits for it at most 500 ms; every task is
  // released unreported.
  void Stop();

  // Under the lock, for observers: queued and taken tasks, the first queued.
  int32_t TaskCount();
  int32_t QueuedIndex();
  bool IsStopped();

private:
  void Work();
  void OnTaskDone(int32_t code, TRefObject* data);
  // Image, shadow parameters and shadow of a task taken by the worker.
  void Produce(const UString& imageName, const UString& shadowText, bool releaseImage, TRef<TImage>& image,
               TRef<TShadow>& shadow);

  std::vector<TRef<TImageTask>> fTasks;
  int32_t fNextIndex = 0;
  bool fStopped = false;
  TRef<TAppPostBox> fPostBox;
  TRef<TFileAccessor> fFileAccessor;
};

struct TBorderParams {
  bool HasBorder = false;
  bool HasCrop = false;
  bool FitAspect = false;
  UString Name;  // carried along; the geometry does not read it
  float BorderPercent = 0;
  TFColorA Color{0, 0, 0, 0};
  // Percent of the cut's width or height.
  float CropLeft = 0, CropTop = 0, CropRight = 0, CropBottom = 0;
  float Aspect = 0;  // width to height
  float Zoom = 0;    // percent
  TFloatPoint Pan{0, 0};  // percent
};

// Every field but the name equal; singles compared exactly.
bool SameBorderParams(const TBorderParams& a, const TBorderParams& b) noexcept;

// The visible part of a Width x Height picture whose pixels are XScale wide,
// and the border width for it. Never empty for a non-empty picture: a cut
// that leaves nothing gives the whole picture.
TFloatRect GetBorderRects(int32_t width, int32_t height, float& borderWidth, float xScale,
                          const TBorderParams& params);

}  // namespace tamrel
