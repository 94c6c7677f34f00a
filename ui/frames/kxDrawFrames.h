// The tree behind every window that draws its own controls. A draw frame
// gives one visual element its place (position in its parent, visibility,
// optional clipping of its children, the area it painted last); a frame
// handler (every control) is attached to one frame, paints it and receives
// its mouse events and frame ticks; the frame device is the window's
// service behind the tree: invalidated rectangles, the frame timer, text
// elements and font metrics, and the mouse dispatch.
//
// Two passes run over the tree, driven by the window: the update pass
// settles positions and clip areas and invalidates what changed; the paint
// pass paints the frames that meet the dirty area, children over parents.
//
// References: a child frame has one reference, held by its parent's child
// list and, once a handler is attached, answered for by that handler. When
// it goes (the handler's clean-up, or whoever removed the frame), the frame
// leaves its parent. A handler's memory is kept until the outermost frame
// dispatch ends, so a control released while its window dispatches an event
// stays readable until then.
//
// Every operation on frames accepts a nil frame (the static members) and
// then does nothing and answers nil, false or zeros. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/events/kxEvents.h"
#include "imaging/pixels/kxColorTypes.h"
#include "text/elements/kxTextElement.h"
#include "ui/frames/kxDrawFrameUtils.h"

namespace tamrel {

class TDrawSurface;
class TDrawSurfaceEx;
class TFrameDevice;
class TFrameHandler;

// The device's working mouse record.
class TMouseEx : public kxDrawFrameUtils::TMouseData {};

// Flags of a draw frame.
inline constexpr uint8_t kFrameUpdatePending = 0x01;  // it or a descendant needs the update pass
inline constexpr uint8_t kFrameDirty = 0x02;          // repaint, recompute the paint rectangle
inline constexpr uint8_t kFrameMoved = 0x04;          // position changed since the last update pass
inline constexpr uint8_t kFrameVisible = 0x08;
inline constexpr uint8_t kFrameClipping = 0x10;        // it and its children are clipped to ClipRect
inline constexpr uint8_t kFrameDisplayed = 0x20;       // part of its paint rectangle was on screen
inline constexpr uint8_t kFrameClippedDisplay = 0x40;  // its displayed area was cut by the clip

class TDrawFrame : public TRefObject {
public:
  void Cleanup() override;

  TFrameDevice* Device() const noexcept { return fDevice; }
  TDrawFrame* Parent() const noexcept { return fParent; }
  int32_t IndexInParent() const noexcept { return fIndexInParent; }
  int32_t ChildCount() const noexcept { return static_cast<int32_t>(fChildren.size()); }
  TFrameHandler* Handler() const noexcept { return fHandler; }
  uint8_t Flags() const noexcept { return fFlags; }
  bool HasFlag(uint8_t flag) const noexcept { return (fFlags & flag) != 0; }
  // In the parent frame's coordinates.
  TPoint Position() const noexcept { return fPosition; }
  // In the frame's own coordinates; meaningful while clipping is on.
  TRect ClipRect() const noexcept { return fClipRect; }
  // The top-left in window client coordinates as of the last update pass.
  TPoint Origin() const noexcept { return fOrigin; }
  // The clip area of the last update pass; nil while not displayed.
  TClipRef* ClipRef() const noexcept { return fClipRef; }
  // What the handler paints, in the frame's own coordinates.
  TRect PaintRect() const noexcept { return fPaintRect; }

  // --- The tree. A new child is visible, has no handler and is not marked
  // for update (attaching a handler does that); its reference is its
  // parent's list entry, so the answer is borrowed. ---

  // Nil unless 0 <= index <= ChildCount.
  static TDrawFrame* InsertChildFrameAt(TDrawFrame* parent, int32_t index);
  // After sibling when it is a child of parent, else appended.
  static TDrawFrame* InsertChildFrameAfter(TDrawFrame* parent, TDrawFrame* sibling);
  // At sibling's index when it is a child of parent, else at index 0.
  static TDrawFrame* InsertChildFrameBefore(TDrawFrame* parent, TDrawFrame* sibling);
  // Takes the child out of the list; its reference passes to the caller.
  static TRef<TDrawFrame> RemoveChildFrameAt(TDrawFrame* parent, int32_t index);
  static TDrawFrame* ChildFrameAt(const TDrawFrame* frame, int32_t index) noexcept;
  static TDrawFrame* FirstChildFrame(const TDrawFrame* frame) noexcept;
  static TDrawFrame* LastChildFrame(const TDrawFrame* frame) noexcept;
  static TDrawFrame* NextSiblingFrame(const TDrawFrame* frame) noexcept;
  static TDrawFrame* PrevSiblingFrame(const TDrawFrame* frame) noexcept;

  // --- Frame state. ---

  // When the position differs: the handler's BeforeMove, store, Moved flag,
  // an update when displayed, the handler's Moved.
  static void SetPosition(TDrawFrame* frame, int32_t x, int32_t y);
  static void SetPositionPoint(TDrawFrame* frame, const TPoint& point) { SetPosition(frame, point.X, point.Y); }
  static bool IsVisible(const TDrawFrame* frame) noexcept;
  static void SetVisible(TDrawFrame* frame, bool visible);
  static bool IsClipped(const TDrawFrame* frame) noexcept;
  static void SetClipping(TDrawFrame* frame, bool on);
  static void SetClipRect(TDrawFrame* frame, const TRect& rect);
  static void SetClip(TDrawFrame* frame, const TRect& rect, bool on);
  // The content must be repainted at the next passes.
  static void Invalidate(TDrawFrame* frame);
  // Marks the frame and its ancestors up to the first one already marked;
  // a walk that passed the root asks the device for an update pass.
  static void MarkForUpdate(TDrawFrame* frame);

  // Screen position of the frame's coordinate origin.
  static TPoint GetScreenOrigin(const TDrawFrame* frame);
  static TPoint FrameToScreen(const TDrawFrame* frame, const TPoint& point);
  static TPoint ScreenToFrame(const TDrawFrame* frame, const TPoint& point);
  // Resends the last mouse position through the device; the cursor code.
  static int32_t RefreshMouse(const TDrawFrame* frame);
  static TRef<TTextElement> CreateTextElement(const TDrawFrame* frame, const UString& text, int32_t start,
                                              int32_t count, const TFontParams& font, uint32_t flags);
  static void GetFontMetrics(const TDrawFrame* frame, kxTextElement::TFontSize& size, const TFontParams& font);
  // The metrics of the font at size * scale / DpiY of the device (unchanged
  // without a device resolution).
  static void GetScaledFontMetrics(const TDrawFrame* frame, kxTextElement::TFontSize& size, const TFontParams& font,
                                   float scale);
  // StyleChanged of the frame's handler and of every descendant's, parents first.
  static void BroadcastStyleChanged(const TDrawFrame* frame);

  // --- The update pass. ---

  // Settles the tree under root: origin is the root's parent origin,
  // clipRect the window's client rectangle (empty: everything is hidden).
  static void UpdateTree(TDrawFrame* root, const TPoint& origin, const TRect& clipRect);
  // Invalidates what a displayed frame showed.
  static void InvalidateDisplayedArea(TDrawFrame* frame);
  // Recomputes Displayed and ClippedDisplay from the paint rectangle and the
  // clip, invalidating the visible part.
  static void UpdateDisplayedState(TDrawFrame* frame);
  static void ResetDisplayedState(TDrawFrame* frame);
  // Hides the frame and its subtree: their displayed areas are invalidated
  // and their clips let go.
  static void HideSubtree(TDrawFrame* frame);

private:
  friend class TFrameHandler;
  friend class TFrameDevice;
  friend struct TFrameTree;
  friend TRef<TDrawFrame> NewRootFrame(TFrameDevice* device);
  TDrawFrame(TFrameDevice* device, TDrawFrame* parent, int32_t index);

  TFrameDevice* fDevice;
  TDrawFrame* fParent;
  int32_t fIndexInParent;
  std::vector<TDrawFrame*> fChildren;
  TFrameHandler* fHandler = nullptr;
  uint8_t fFlags = kFrameVisible;
  TPoint fPosition = kZeroPoint;
  TRect fClipRect = kZeroRect;
  TPoint fOrigin = kZeroPoint;
  TClipRef* fClipRef = nullptr;
  TRect fPaintRect = kZeroRect;
};

// A visible root frame on the device, marked for update (which asks the
// device for an update pass).
TRef<TDrawFrame> NewRootFrame(TFrameDevice* device);

// The object attached to one frame: paints it and receives its mouse events
// and frame ticks. Every control is one.
class TFrameHandler : public TEventHandler {
public:
  void Cleanup() override;

  // The look inherited from above changed.
  virtual void StyleChanged() {}
  // The frame is about to move to (x, y).
  virtual void BeforeMove(int32_t x, int32_t y);
  virtual void Moved() {}
  virtual void DisplayedChanged(bool displayed);
  // Widens rect to cover what Paint draws.
  virtual void GetPaintRect(TRect& rect);
  // Draws the frame on a surface whose origin is the frame's top-left.
  virtual void Paint(TDrawSurface* surface);
  // Non-zero when the record's point hits this handler.
  virtual int32_t MouseHitTest(kxDrawFrameUtils::TMouseData* mouse);
  virtual void MouseEvent(kxDrawFrameUtils::TMouseData* mouse);
  // The mouse left this handler, or it lost the mouse.
  virtual void MouseLeave() {}
  // The one tick asked for with RequestFrameTick.
  virtual void OnFrameTick() {}

  TDrawFrame* Frame() const noexcept { return fFrame; }
  bool PendingRelease() const noexcept { return fPendingRelease != 0; }
  // 1 + the index in the device's tick list; 0 when not registered.
  int32_t TickSlot() const noexcept { return fTickSlot; }

  // Attaches the handler to frame (nil detaches it), taking over the
  // reference of the frame (a child frame's is its parent's entry); the old
  // frame's reference passes to the caller. A pending tick follows the
  // handler to another device.
  TRef<TDrawFrame> SetFrame(TDrawFrame* frame);
  // A new frame appended to the handler's frame; nil without a frame.
  TDrawFrame* NewChildFrame();
  // The look changed: the frame is repainted at the next passes.
  void RequestRedraw();
  // One OnFrameTick at the next timer tick; false without a frame or device.
  bool RequestFrameTick();
  // Nil allowed.
  static bool TryRequestFrameTick(TFrameHandler* handler);
  TFrameHandler* PaintBase() noexcept { return this; }
  TFrameHandler* PassThrough() noexcept { return this; }

protected:
  // Queues the memory for the end of the outermost frame dispatch.
  void FreeInstance() override;

private:
  friend class TFrameDevice;
  friend class TDrawFrame;
  friend struct TFrameTree;
  friend void ReleasePendingHandlers();
  // SetFrame without the reference hand-over: answers the old frame.
  TDrawFrame* Attach(TDrawFrame* frame);
  // The inherited instance release, at the end of the outermost dispatch.
  void ReleaseMemory();

  TDrawFrame* fFrame = nullptr;
  uint8_t fPendingRelease = 0;
  int32_t fTickSlot = 0;
};

// One per window: receives invalidated rectangles, runs the frame timer's
// ticks, makes text elements and font metrics, and dispatches the mouse.
// Frames point at their device without a reference: the window releases its
// root frame before the device.
class TFrameDevice : public TRefObject {
public:
  TFrameDevice(float dpiX, float dpiY);
  void Cleanup() override;

  // Starts or stops the window's frame timer.
  virtual void SetTickTimer(bool active) = 0;
  // Resends the last mouse position as a move; the cursor code. The working
  // record is restored also when a handler fails.
  virtual int32_t RefreshMouse(TDrawFrame* root);
  // Screen position of the root frame's coordinate origin.
  virtual TPoint GetScreenOrigin(TDrawFrame* root) = 0;
  // Window client coordinates to repaint; an empty rectangle asks for an
  // update pass only.
  virtual void InvalidateRect(const TRect& rect) = 0;
  virtual TRef<TTextElement> CreateTextElement(const UString& text, int32_t start, int32_t count,
                                               const TFontParams& font, uint32_t flags) = 0;
  virtual void GetFontMetrics(kxTextElement::TFontSize& size, const TFontParams& font) = 0;

  // --- Ticks: one OnFrameTick per registration. ---
  // True when a handler was given; the first registration starts the timer.
  bool RegisterTick(TFrameHandler* handler);
  bool UnregisterTick(TFrameHandler* handler);
  // The window calls it once per frame-timer tick.
  void RunFrameTicks();
  bool TickTimerActive() const noexcept { return fTickTimerActive != 0; }
  int32_t TickCount() const noexcept { return static_cast<int32_t>(fTickList.size()); }

  // --- Passes, called by the window. ---
  void UpdateFrames(TDrawFrame* root, const TPoint& origin, const TRect& clipRect);
  // Paints the tree clipped to clipRect (the dirty area); the surface's
  // origin and clip are restored also when a handler fails, and the
  // failure is swallowed.
  void PaintFrames(TDrawSurfaceEx* surface, TDrawFrame* root, const TPoint& origin, const TRect& clipRect);

  // --- The mouse. ---
  // kind is a kxDrawFrameUtils mouse kind; inside: over the client area.
  // Answers the cursor code.
  int32_t DispatchMouse(TDrawFrame* root, const TPoint& clientPos, const TPoint& screenPos, uint8_t shift,
                        uint8_t kind, int32_t button, bool inside);
  // The pointer left: the hovered handler gets MouseLeave.
  int32_t DispatchMouseMove(TDrawFrame* root, const TPoint& clientPos, const TPoint& screenPos);
  // A wheel event at the last position; the claimant of the gesture is
  // stored back into wheel.
  void DispatchWheel(TDrawFrame* root, uint8_t modifiers, TMouseWheelRecord& wheel);
  // Sets or clears bit number bit of the working record's Shift; true when
  // it changed.
  bool SetShiftBit(int32_t bit, bool on);

  TMouseEx* Mouse() const noexcept { return fMouse.Get(); }
  TPoint LastMousePos() const noexcept { return fLastMousePos; }
  bool MouseInside() const noexcept { return fMouseInside; }
  // The frame under the mouse or holding the capture; not owned.
  TDrawFrame* HoverFrame() const noexcept { return fHoverFrame; }
  int32_t CaptureCursor = 0;
  float DpiX() const noexcept { return fDpiX; }
  float DpiY() const noexcept { return fDpiY; }

private:
  friend class TDrawFrame;
  friend struct TFrameTree;
  // The frame leaves the device: it no longer holds the mouse.
  void ForgetFrame(const TDrawFrame* frame) noexcept;

  TRef<TMouseEx> fMouse;
  TPoint fLastMousePos = kZeroPoint;
  bool fMouseInside = false;
  TDrawFrame* fHoverFrame = nullptr;
  float fDpiX;
  float fDpiY;
  uint8_t fTickTimerActive = 0;
  std::vector<TFrameHandler*> fTickList;
  // Storage the next tick list reuses.
  std::vector<TFrameHandler*> fSpareTickList;
};

// The hit result of frame's subtree at the record's point; target is the
// frame hit, and the record's Pos is left in its coordinates. Children are
// tested last to first; a clipping frame stops points outside its clip; a
// handler that answers 0 lets the point through to what lies below.
int32_t HitTestFrame(TDrawFrame* frame, kxDrawFrameUtils::TMouseData* mouse, TDrawFrame*& target);

// --- Deferred release of handlers. ---
// The window brackets every event it dispatches into the tree; when the
// outermost bracket ends, the handlers released meanwhile give their memory
// back. The depth never goes below 0.
void BeginFrameDispatch(int32_t count = 1) noexcept;
void EndFrameDispatch();
int32_t FrameDispatchDepth() noexcept;
// Gives back the memory of every queued handler (also of those released by
// the destructors of the ones given back).
void ReleasePendingHandlers();
int32_t PendingHandlerCount() noexcept;

// BeginFrameDispatch for the lifetime of the scope.
class TFrameDispatchScope {
public:
  TFrameDispatchScope() noexcept { BeginFrameDispatch(); }
  ~TFrameDispatchScope() { EndFrameDispatch(); }
  TFrameDispatchScope(const TFrameDispatchScope&) = delete;
  TFrameDispatchScope& operator=(const TFrameDispatchScope&) = delete;
};

// Clip areas made by the update passes so far (diagnostics and tests).
int64_t ClipRefsMade() noexcept;

// Releases what is still queued; called by FinalizeUi.
void FinalizeKxDrawFrames();

}  // namespace tamrel
