/*
 * Computes the visible cut of a picture from its fit, zoom, pan and crop settings, and runs a
 * worker thread that loads pictures and builds their shadows in the background. The task list is
 * shared under the monitor: entries below fNextIndex are taken by the worker, and the rest wait in
 * order. Work takes a task, produces the image and shadow outside the lock, stores them back and
 * posts the task. OnTaskDone then removes it and calls its callback unless it was cancelled. Stop
 * sets fStopped and empties the list, after which AddTask and CancelTask do nothing.
 */
#include "text/producers/kxZylTextThread.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/events/kxAppPostman.h"
#include "text/images/kxFileAccessor.h"
#include "text/images/kxShadowServices.h"
#include "text/images/kxTextImage.h"

namespace tamrel {
namespace {

// Stop sleeps in steps of 100 ms and gives up after 500 ms, so it sleeps at most five times.
constexpr int32_t kStopPollMs = 100;
constexpr int32_t kStopWaitMs = 500;

constexpr float kTiny = 0.001f;
constexpr float kEdgeSlack = 1.01f;

// A side below the tiny size becomes one pixel, grown towards the inside of
// the picture. A crossed side (crops adding up to more than the whole) is
// left inverted, so the whole picture is shown instead of a sliver.
void WidenToOnePixel(float& low, float& high, float limit) {
  // Example with limit 100: low = high = 10 gives 10..11, and low = high = 99.5 lies past 98.99,
  // so it gives 98.5..99.5.
  if (high - low >= kTiny || high < low) return;
  if (high >= limit - kEdgeSlack)
    low = high - 1;
  else
    high = low + 1;
}

bool AllFinite(const TFloatRect& r) {
  return std::isfinite(r.Left) && std::isfinite(r.Top) && std::isfinite(r.Right) && std::isfinite(r.Bottom);
}

}  // namespace

bool SameBorderParams(const TBorderParams& a, const TBorderParams& b) noexcept {
  // Colours are compared after conversion, and every other field exactly, so a NaN field makes two
  // parameter sets differ even when they are the same.
  return a.HasBorder == b.HasBorder && a.HasCrop == b.HasCrop && a.FitAspect == b.FitAspect &&
         a.BorderPercent == b.BorderPercent && SameColor(FColorAToColor(a.Color), FColorAToColor(b.Color), false) &&
         a.CropLeft == b.CropLeft && a.CropTop == b.CropTop && a.CropRight == b.CropRight &&
         a.CropBottom == b.CropBottom && a.Aspect == b.Aspect && a.Zoom == b.Zoom && a.Pan.X == b.Pan.X &&
         a.Pan.Y == b.Pan.Y;
}

// Fit, zoom and pan work on widths multiplied by xScale; only the horizontal sides are divided
// back to pixel columns at the end.
TFloatRect GetBorderRects(int32_t width, int32_t height, float& borderWidth, float xScale,
                          const TBorderParams& params) {
  if (xScale <= kTiny) xScale = 1;
  const float w = static_cast<float>(width) * xScale;
  const float h = static_cast<float>(height);
  TFloatRect cut{0, 0, w, h};
  float cutWidth = w;
  float cutHeight = h;
  if (params.FitAspect) {
    // Without an aspect the picture's own proportion is used, so the frame is the whole picture.
    const float aspect = params.Aspect <= kTiny ? w / h : params.Aspect;
    TFloatRect frame;
    // Example: w = 200, h = 100 and aspect 1 give a frame of 50..150 by 0..100.
    if (w / h >= aspect)
      frame = {(w - h * aspect) / 2, 0, (w + h * aspect) / 2, h};
    else
      frame = {0, (h - w / aspect) / 2, w, (h + w / aspect) / 2};
    // Zoom is a percentage of the frame that keeps values from 0.001 to 100; anything else counts
    // as 100, so zoom only ever shrinks the cut.
    const float zoom = params.Zoom < kTiny || params.Zoom > 100 ? 100 : params.Zoom;
    cutWidth = (frame.Right - frame.Left) * zoom / 100;
    cutHeight = (frame.Bottom - frame.Top) * zoom / 100;
    const float centerX = (frame.Left + frame.Right) / 2;
    const float centerY = (frame.Top + frame.Bottom) / 2;
    const float panX = std::clamp(params.Pan.X, -100.0f, 100.0f);
    const float panY = std::clamp(params.Pan.Y, -100.0f, 100.0f);
    // Pan of ±100 moves the cut by half the slack between the picture and the cut. Example: w =
    // 200 and cutWidth = 50 at pan 100 give moveX = 75, so the cut spans 150..200 and touches the
    // right edge.
    const float moveX = (w - cutWidth) / 2 * panX / 100;
    const float moveY = (h - cutHeight) / 2 * panY / 100;
    cut = {centerX - cutWidth / 2 + moveX, centerY - cutHeight / 2 + moveY, centerX + cutWidth / 2 + moveX,
           centerY + cutHeight / 2 + moveY};
  }
  // The border is a share of the cut's height before cropping.
  borderWidth = params.HasBorder ? cutHeight * params.BorderPercent / 100 : 0;
  if (params.HasCrop) {
    // Each crop is a percentage of the uncropped cut's size, taken from its own side.
    cut.Left += params.CropLeft * cutWidth / 100;
    cut.Top += params.CropTop * cutHeight / 100;
    cut.Right -= params.CropRight * cutWidth / 100;
    cut.Bottom -= params.CropBottom * cutHeight / 100;
  }
  cut.Left /= xScale;
  cut.Right /= xScale;

  const TFloatRect whole{0, 0, static_cast<float>(width), static_cast<float>(height)};
  // A picture without pixels or parameters that give no number leave the
  // picture as it is.
  if (!AllFinite(cut) || !std::isfinite(borderWidth)) {
    if (!std::isfinite(borderWidth)) borderWidth = 0;
    return whole;
  }
  WidenToOnePixel(cut.Left, cut.Right, whole.Right);
  WidenToOnePixel(cut.Top, cut.Bottom, whole.Bottom);
  // Clamped to the picture; a cut lying wholly outside it falls back to the whole picture.
  const TFloatRect visible{std::max(cut.Left, whole.Left), std::max(cut.Top, whole.Top),
                           std::min(cut.Right, whole.Right), std::min(cut.Bottom, whole.Bottom)};
  if (!(visible.Right > visible.Left && visible.Bottom > visible.Top)) return whole;
  return visible;
}

// --- TAsynTextProducer ---

TAsynTextProducer::TAsynTextProducer(TFileAccessor* accessor)
    : fPostBox(Postman->CreatePostBox(TPostHandler::Bind<&TAsynTextProducer::OnTaskDone>(this))),
      fFileAccessor(TRef<TFileAccessor>::Share(accessor)) {
  // The thread starts only after the post box and the accessor are set, since Work and Produce use
  // both.
  StartThread(TWorkProc::Bind<&TAsynTextProducer::Work>(this));
}

void TAsynTextProducer::Cleanup() {
  // Stop runs first, so fStopped is set and the list is emptied before the post box and the
  // accessor are released.
  Stop();
  fPostBox.Reset();
  fTasks.clear();
  fFileAccessor.Reset();
  TActiveMonitor::Cleanup();
}

void TAsynTextProducer::Terminate() {
  TActiveMonitor::Terminate();
  if (fPostBox) fPostBox->Close();
}

void TAsynTextProducer::AddTask(TImageTaskCallback callback, void* data, const UString& key, const UString& imageName,
                                const UString& shadowText, bool releaseImage) {
  auto task = MakeRef<TImageTask>();
  task->Callback = callback;
  task->Data = data;
  task->Key = key;
  task->ImageName = imageName;
  task->ShadowText = shadowText;
  task->ReleaseImage = releaseImage;
  TRef<TImageTask> replaced;  // released after the lock, without a callback
  TMonitorGuard guard(*this);
  if (fStopped) return;
  // Only a waiting task with the same key is replaced. A taken one keeps running, and the new task
  // always joins the end.
  for (size_t i = static_cast<size_t>(fNextIndex); i < fTasks.size(); ++i) {
    if (fTasks[i]->Key == key) {
      replaced = std::move(fTasks[i]);
      fTasks.erase(fTasks.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  fTasks.push_back(std::move(task));
}

void TAsynTextProducer::CancelTask(const UString& key) {
  TRef<TImageTask> dropped;  // released after the lock
  TMonitorGuard guard(*this);
  if (fStopped || fTasks.empty()) return;
  for (size_t i = 0; i < fTasks.size(); ++i) {
    if (fTasks[i]->Key != key) continue;
    // Every task with the key is marked, including taken ones, so OnTaskDone will not report them.
    // Only the first waiting one is removed from the list.
    fTasks[i]->State = kImageTaskCancelled;
    if (!dropped && static_cast<int32_t>(i) >= fNextIndex) dropped = fTasks[i];
  }
  if (dropped) std::erase(fTasks, dropped);
}

void TAsynTextProducer::Stop() {
  std::vector<TRef<TImageTask>> released;  // after the lock
  TMonitorGuard guard(*this);
  Terminate();
  for (int32_t waited = 0; !fStopped && State() == as_Working && waited < kStopWaitMs; waited += kStopPollMs) {
    // The sleep drops the lock so the worker can finish its step. After the time limit Stop goes
    // on even if the worker is still busy.
    SleepUnlocked(kStopPollMs);
  }
  fStopped = true;
  released = std::move(fTasks);
  fTasks.clear();
  // Resetting the index keeps it within the emptied list.
  fNextIndex = 0;
}

int32_t TAsynTextProducer::TaskCount() {
  TMonitorGuard guard(*this);
  return static_cast<int32_t>(fTasks.size());
}

int32_t TAsynTextProducer::QueuedIndex() {
  TMonitorGuard guard(*this);
  return fNextIndex;
}

bool TAsynTextProducer::IsStopped() {
  TMonitorGuard guard(*this);
  return fStopped;
}

void TAsynTextProducer::Work() {
  for (;;) {
    TRef<TImageTask> task;
    UString imageName;
    UString shadowText;
    bool releaseImage = false;
    {
      TMonitorGuard guard(*this);
      while (!TerminateRequested() && fNextIndex == static_cast<int32_t>(fTasks.size())) Wait();
      if (TerminateRequested()) break;
      // The task stays in the list below fNextIndex until OnTaskDone removes it. Its fields are
      // copied while the lock is held because the other methods change the list.
      task = fTasks[static_cast<size_t>(fNextIndex)];
      ++fNextIndex;
      task->State = kImageTaskTaken;
      imageName = task->ImageName;
      shadowText = task->ShadowText;
      releaseImage = task->ReleaseImage;
    }
    TRef<TImage> image;
    TRef<TShadow> shadow;
    try {
      Produce(imageName, shadowText, releaseImage, image, shadow);
    } catch (...) {
      // A picture that cannot be read or shadowed is reported without
      // results instead of ending the worker with the task taken.
      image.Reset();
      shadow.Reset();
    }
    {
      TMonitorGuard guard(*this);
      task->Image = std::move(image);
      task->Shadow = std::move(shadow);
    }
    // A closed box releases the task at once.
    fPostBox->Post(0, std::move(task));
  }
  TMonitorGuard guard(*this);
  // Marks the queue closed, so a waiting Stop ends and new tasks are refused.
  fStopped = true;
}

void TAsynTextProducer::Produce(const UString& imageName, const UString& shadowText, bool releaseImage,
                                TRef<TImage>& image, TRef<TShadow>& shadow) {
  TRef<TShadowParams> params = ParseShadowParams(shadowText);
  float blurScale = 0;
  if (!imageName.empty()) image = fFileAccessor->GetImage(imageName);
  if (image) {
    const TPoint size = image->Params().Size;
    if (auto* textStore = dynamic_cast<TTextBitmapStore*>(image->Store())) {
      // A text bitmap's blur follows its line height: a height of 400 gives 1.1. Its shadow
      // rectangle is reset to start at (2, 2) and end at the image size.
      blurScale = textStore->GetLineHeight() / 400.0f * 1.1f;
      if (params) {
        params->SetIntParam(0);
        params->SetRect({2, 2, static_cast<float>(size.X), static_cast<float>(size.Y)});
        params->SetPointParam({0, 0});
        params->SetByteParam(255);
      }
    } else if (params) {
      const TFloatRect r = params->Rect();
      const TFloatPoint p = params->PointParam();
      // Example: a 200 x 200 rectangle with a zero point gives an area of 40000, its root is 200,
      // and the blur scale is 0.5.
      const float area = (2 * p.X + FloatRectWidth(r)) * (2 * p.Y + FloatRectHeight(r));
      blurScale = area > 0 ? std::sqrt(area) / 400 : 0;
    }
    shadow = MakeImageShadow(image.Get(), imageName, params.Get(), fFileAccessor.Get(), blurScale);
  } else {
    shadow = MakeShadowWithoutImage(params.Get(), fFileAccessor.Get());
  }
  if (releaseImage) image.Reset();
}

void TAsynTextProducer::OnTaskDone(int32_t code, TRefObject* data) {
  auto* done = dynamic_cast<TImageTask*>(data);
  // Only a successful post carrying a task is handled.
  if (code != 0 || !done) return;
  TRef<TImageTask> task;
  bool report = false;
  {
    TMonitorGuard guard(*this);
    // Only taken tasks are searched. Removing one lowers fNextIndex, so the waiting tasks keep
    // their place. A task no longer in the list, for example after Stop, is dropped without a
    // callback.
    for (int32_t i = 0; i < fNextIndex; ++i) {
      if (fTasks[static_cast<size_t>(i)].Get() != done) continue;
      task = std::move(fTasks[static_cast<size_t>(i)]);
      fTasks.erase(fTasks.begin() + i);
      --fNextIndex;
      report = task->State != kImageTaskCancelled;
      break;
    }
  }
  if (!report || !task->Callback) return;
  TRef<TImage> image = std::move(task->Image);
  TRef<TShadow> shadow = std::move(task->Shadow);
  // The name is read before the image is moved into the callback.
  const UString name = image ? image->Params().Name : UString();
  task->Callback(task->Data, name, std::move(image), std::move(shadow));
}

}  // namespace tamrel
