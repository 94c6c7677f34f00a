/*
 * Frame-tick animations of list items, and drawing of pictures scaled into thumbnails.
 * StartAnimation records the start time and asks for ticks. Each FrameTick turns the elapsed time
 * into a progress clamped to 1 and hands it to the subclass's Apply, and a finished run with
 * FreeWhenDone removes the helper from its item. The move helper interpolates the item's position
 * between Start and Target and can be redirected or sent Home. The thumbnail code picks a mip
 * level by halving the source while it stays at least twice the target, maps the source rectangle
 * to that level and stretches it with a 24- or 32-bit routine.
 */
#include "controls/lists/kxSlideAnimation.h"

#include <algorithm>
#include <utility>

#include "controls/lists/kxListView3.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/ops/SysBilinearUtils.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {

namespace kxSlideAnimation {

using namespace kxListViewAnimation;

// --- The animation helper ---

TItemAnimationHelper::TItemAnimationHelper(TFrameControl* control)
    : TFrameControl(control->NewChildFrame()), fControl(control) {
  PrepareHelper(this);
  // The tag list takes the birth reference; the child list holds its own.
  TagOnTarget(this, control);
}

// exchange clears fControl before untagging, so any later call passes nullptr instead of the same
// item again.
void TItemAnimationHelper::ForgetControl() { UntagFromTarget(this, std::exchange(fControl, nullptr)); }

void TItemAnimationHelper::Cleanup() {
  ForgetControl();
  TFrameControl::Cleanup();
}

void TItemAnimationHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // The item is going: leaving its tags now lets its child list, released
  // next, drop the last reference while the helper's frame is in the tree.
  if (eventId == kCtlCleanup && sender && sender == fControl) {
    ForgetControl();
    return;
  }
  TFrameControl::HandleEvent(sender, eventId, data);
}

void TItemAnimationHelper::ReleaseSelf() {
  TFrameControl* control = fControl;
  // Holds a reference so that removing the helper from the item's child list cannot free it before
  // this method returns.
  TRef<TFrameControl> keep = TRef<TFrameControl>::Share(this);
  ForgetControl();
  // The helper removes itself only while it is still a direct child of the item; Reset drops the
  // removed reference at once.
  if (control && Parent() == control) control->RemoveChildAt(IndexInParent()).Reset();
}

void TItemAnimationHelper::FrameTick() {
  TFrameControl::FrameTick();
  // Released at the end of a finished run, not under the caller.
  TRef<TFrameControl> keep = TRef<TFrameControl>::Share(this);
  // A zero duration means the end state at once.
  double progress = 1.0;
  if (fDuration > 0) {
    // Unsigned subtraction keeps elapsed correct across a wrap of the millisecond counter: a start
    // of 4294967290 and a now of 10 give 16.
    const uint32_t elapsed = NowMs() - fStartTick;
    // With a duration of 200, an elapsed 50 gives 0.25, and an elapsed 250 clamps to 1.
    progress = std::min(1.0, static_cast<double>(elapsed) / fDuration);
  }
  Apply(progress);
  if (progress < 1.0)
    RequestFrameTick();
  else if (fFreeWhenDone)
    ReleaseSelf();
}

void TItemAnimationHelper::StartAnimation(int32_t duration, bool freeWhenDone) {
  // A negative duration counts as 0, which runs FrameTick within this call and so applies the end
  // state at once.
  fDuration = std::max(duration, 0);
  fStartTick = NowMs();
  fFreeWhenDone = freeWhenDone;
  if (fDuration > 0)
    RequestFrameTick();
  else
    FrameTick();
}

void TItemAnimationHelper::Restart(bool freeWhenDone) {
  fFreeWhenDone = freeWhenDone;
  const uint32_t now = NowMs();
  // The new run lasts as long as the previous one had run so far, and at least 1 ms: a run started
  // 120 ms ago becomes a 120 ms run starting now.
  fDuration = static_cast<int32_t>(std::max<uint32_t>(1, now - fStartTick));
  fStartTick = now;
  RequestFrameTick();
}

// --- The move helper ---

TItemMoveHelper::TItemMoveHelper(TFrameControl* control) : TItemAnimationHelper(control) { Init(); }

void TItemMoveHelper::Init() {
  // Without an item, all three points are the origin.
  fHome = Control() ? Control()->GetPosition() : TPoint{};
  fTarget = fHome;
  fStart = fHome;
}

void TItemMoveHelper::Snap() {
  if (Control()) Control()->SetPositionPoint(fHome);
}

void TItemMoveHelper::Apply(double progress) {
  TFrameControl* item = Control();
  if (!item || !item->IsVisible()) return;
  // Progress 0 puts the item at Start and progress 1 at Target.
  item->SetPositionPoint(Interpolate(fStart, fTarget, progress));
}

bool TItemMoveHelper::MoveTo(int32_t duration, bool freeWhenDone, TPoint target) {
  // When the target is the current one, the running move and its timing are left untouched.
  if (target.X == fTarget.X && target.Y == fTarget.Y) return true;
  // Starting from the item's current position lets a move be redirected mid-way without a jump.
  if (Control()) fStart = Control()->GetPosition();
  fTarget = target;
  StartAnimation(duration, freeWhenDone);
  return true;
}

bool TItemMoveHelper::ReturnHome(bool freeWhenDone, int32_t duration) {
  // Nothing to do when the current target is already Home.
  if (fHome.X == fTarget.X && fHome.Y == fTarget.Y) return true;
  if (duration == -1) {
    // With -1, the return takes as long as the current move has run, capped at that move's
    // duration: a 300 ms move that is 120 ms in returns in 120 ms.
    const uint32_t ran = NowMs() - StartTick();
    duration = static_cast<int32_t>(std::min<int64_t>(Duration(), ran));
  }
  return MoveTo(duration, freeWhenDone, fHome);
}

TItemMoveHelper* FindMoveHelper(TFrameControl* item) {
  return item ? item->FindTagOfClass<TItemMoveHelper>() : nullptr;
}

TItemMoveHelper* GetMoveHelper(TFrameControl* item) {
  if (!item) return nullptr;
  if (TItemMoveHelper* helper = FindMoveHelper(item)) return helper;
  // The constructor tags the new helper on the item, which is how FindMoveHelper finds it next
  // time.
  return new TItemMoveHelper(item);
}

// --- Thumbnails ---

bool IsExactFit(TPoint imageSize, TPoint box) {
  // An image of 100x50 fits a 100x80 box exactly; it does not fit 120x80 (no side equal) or 90x80
  // (too narrow).
  return box.X >= imageSize.X && box.Y >= imageSize.Y && (box.X == imageSize.X || box.Y == imageSize.Y);
}

namespace {

bool RectParamsOf(TBitmapParams& params, TBitmap* bitmap, const TRect& rect) {
  const TPoint topLeft{rect.Left, rect.Top};
  const TPoint bottomRight{rect.Right, rect.Bottom};
  const TBitmapClass cls = bitmap->BitmapClass();
  // Only system and direct bitmaps are understood; any other class yields false.
  if (cls->InheritsFrom(BitmapClassOf<TSysBitmap>()))
    GetSysBitmapRectParams(params, static_cast<TSysBitmap*>(bitmap), topLeft, bottomRight);
  else if (cls->InheritsFrom(BitmapClassOf<TDirectBitmap>()))
    GetDirectBitmapRectParams(params, static_cast<TDirectBitmap*>(bitmap), topLeft, bottomRight);
  else
    return false;
  // Empty parameters count as a failure too.
  return !IsEmptyBitmapParams(params);
}

// A level-0 rectangle in the pixels of a mip level, which halves rounding up.
TRect RectAtLevel(const TRect& rect, int32_t level) {
  if (level == 0) return rect;
  // Right and bottom round up so that partial pixels stay covered: at level 2, (5, 5, 11, 11) maps
  // to (1, 1, 3, 3).
  const int32_t round = (1 << level) - 1;
  return {rect.Left >> level, rect.Top >> level, (rect.Right + round) >> level, (rect.Bottom + round) >> level};
}

bool DrawThumbnail(TBitmap* target, TImage* image, const TRect& targetRect, const TRect& sourceRect,
                   bool useMipLevels, int32_t bits, void (*stretch)(const TBitmapParams&, const TBitmapParams&)) {
  // The target's bits per pixel must match the stretch routine that is passed in.
  if (!target || !image || !image->Store() || target->PixelFormat()->BitsPerPixel() != bits) return false;
  int32_t sw = RectWidth(sourceRect);
  int32_t sh = RectHeight(sourceRect);
  const int32_t tw = RectWidth(targetRect);
  const int32_t th = RectHeight(targetRect);
  if (sw <= 0 || sh <= 0 || tw <= 0 || th <= 0) return false;
  int32_t level = 0;
  if (useMipLevels)
    while (sw >= 2 * tw && sh >= 2 * th) {
      sw /= 2;
      sh /= 2;
      ++level;
    }
  // The mip bitmap is requested in the target's pixel format, so the stretch copies between equal
  // formats.
  TBitmap* source = image->Store()->GetBitmap(level, target->PixelFormat(), BitmapClassOf<TSysBitmap>());
  if (!source) return false;
  TBitmapParams from;
  TBitmapParams to;
  if (!RectParamsOf(from, source, RectAtLevel(sourceRect, level)) || !RectParamsOf(to, target, targetRect))
    return false;
  // The stretch routine takes the destination first.
  stretch(to, from);
  return true;
}

}  // namespace

bool DrawThumbnailImage(TBitmap* target, TImage* image, const TRect& targetRect, const TRect& sourceRect,
                        bool useMipLevels) {
  return DrawThumbnail(target, image, targetRect, sourceRect, useMipLevels, 32, &StretchBitmap32);
}

bool DrawThumbnailImage24(TBitmap* target, TImage* image, const TRect& targetRect, const TRect& sourceRect,
                          bool useMipLevels) {
  return DrawThumbnail(target, image, targetRect, sourceRect, useMipLevels, 24, &StretchBitmap24);
}

TRef<TImage> MakeThumbnail(TRef<TImage> image, bool handOver, int32_t width, int32_t height, bool noEnlarging,
                           const UString& name) {
  if (!image || width < 1 || height < 1) return nullptr;
  const TPoint size = image->Params().Size;
  // handOver moves the caller's reference out; otherwise a clone is returned, and the argument's
  // reference is released on return.
  if (IsExactFit(size, {width, height})) return handOver ? std::move(image) : image->Clone();
  TPoint f = FitSize(size, {width, height});
  // noEnlarging keeps the original size only when fitting would grow both sides.
  if (noEnlarging && size.X < f.X && size.Y < f.Y) f = size;
  if (f.X < 1 || f.Y < 1) return nullptr;
  // A pixel format with alpha selects a 32-bit ARGB canvas and the 32-bit stretch; otherwise a
  // 24-bit RGB canvas and the 24-bit stretch are used.
  const bool alpha = image->Params().PixelFormat && image->Params().PixelFormat->HasAlpha();
  auto bitmap = MakeRef<TDirectBitmap>(f.X, f.Y, alpha ? FormatA8R8G8B8 : FormatR8G8B8);
  const TRect whole = MakeRect(0, 0, size.X, size.Y);
  const TRect into = MakeRect(0, 0, f.X, f.Y);
  const bool drawn = alpha ? DrawThumbnailImage(bitmap.Get(), image.Get(), into, whole, true)
                           : DrawThumbnailImage24(bitmap.Get(), image.Get(), into, whole, true);
  if (!drawn) return nullptr;
  // Detach hands the bitmap's reference over to the new image.
  return ImageFromBitmap(bitmap.Detach(), true, name);
}

}  // namespace kxSlideAnimation

}  // namespace tamrel
