// Two small frame controls. A bevel wraps the first control placed inside
// it: it keeps its own size and position in step with that control and lays
// it out inside a content rectangle. Bevels come from BevelFactoryHook, so a
// themed bevel can replace the default one, which has no border, draws
// nothing and lets the mouse through: a pure layout wrapper that records a
// style number. A border draws one-colour or three-dimensional edges over
// its parent, follows the parent's size and never takes the mouse.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "ui/controls/kxFrameControls.h"

namespace tamrel {

class TFrameBevel : public TFrameControl {
public:
  explicit TFrameBevel(TDrawFrame* frame) : TFrameControl(frame) {}
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Resized() override;
  // The first child becomes the framed control.
  void ChildAdded(TFrameControl* child) override;
  // False while mouse-transparent.
  bool ContainsPoint(int32_t x, int32_t y) override;

  virtual int32_t GetStyle() = 0;
  virtual void SetStyle(int32_t style) = 0;
  // Where the framed control goes in a bevel of the size.
  virtual TRect ContentRect(const TPoint& size) = 0;
  // The bevel's size around a framed control of the size.
  virtual TPoint OuterSize(const TPoint& framedSize) = 0;
  // State bytes for a themed look; the default bevel only keeps them.
  virtual void SetStateB(uint8_t value) { fStateB = value; }
  virtual void SetStateA(uint8_t value) { fStateA = value; }
  virtual TRect BorderRect(const TPoint& size) = 0;

  // Turned on, the bevel takes the framed control's outer size at once.
  void SetAutoSize(bool value);
  bool AutoSize() const noexcept { return fAutoSize != 0; }
  void SetFollowMoves(bool value) noexcept { fFollowMoves = value ? 1 : 0; }
  bool FollowMoves() const noexcept { return fFollowMoves != 0; }
  void SetMouseTransparent(bool value) noexcept { fMouseTransparent = value ? 1 : 0; }
  bool MouseTransparent() const noexcept { return fMouseTransparent != 0; }
  TFrameControl* Framed() const noexcept { return fFramed; }
  uint8_t StateA() const noexcept { return fStateA; }
  uint8_t StateB() const noexcept { return fStateB; }

private:
  void FramedResized();
  void FramedMoved();

  TFrameControl* fFramed = nullptr;  // a child; the link is cleared when it goes
  uint8_t fAutoSize = 0;
  uint8_t fFollowMoves = 0;
  int32_t fMoveGuard = 0;
  uint8_t fMouseTransparent = 0;
  uint8_t fStateA = 0;
  uint8_t fStateB = 0;
  int32_t fOwnResizeGuard = 0;
  // The bevel is being resized to follow its framed control.
  uint8_t fFollowingFramed = 0;
};

class TDefFrameBevel : public TFrameBevel {
public:
  // Mouse-transparent.
  explicit TDefFrameBevel(TDrawFrame* frame);
  int32_t GetStyle() override { return fStyle; }
  void SetStyle(int32_t style) override { fStyle = style; }
  TRect ContentRect(const TPoint& size) override { return MakeRect(0, 0, size.X, size.Y); }
  TPoint OuterSize(const TPoint& framedSize) override { return framedSize; }
  TRect BorderRect(const TPoint& size) override { return MakeRect(0, 0, size.X, size.Y); }

private:
  int32_t fStyle = 0;
};

// (new child frame of the parent) -> a bevel with its birth reference.
using TBevelFactory = TMethod<TFrameBevel*(TDrawFrame* frame)>;
extern TBevelFactory BevelFactoryHook;

// The builders answer a borrowed bevel: its parent's list holds it. Nil
// while no bevel hook is installed.
TFrameBevel* CreateBevel(TDrawFrame* frame, int32_t style);
TFrameBevel* CreateAutoSizeBevel(TDrawFrame* frame, int32_t style);
// An auto-sizing bevel that follows moves; the answer is a new child frame
// of it on which the caller creates the control to be framed.
TDrawFrame* CreateBevelAround(TDrawFrame* frame, int32_t style);

// The control's parent when that is a bevel, else nil.
TFrameBevel* BevelOf(TFrameControl* control);
// Apply to the wrapping bevel when there is one, else to the control.
void SetBoundsThroughBevel(TFrameControl* control, const TPoint& topLeft, const TPoint& bottomRight);
void SetPositionThroughBevel(TFrameControl* control, int32_t x, int32_t y);
void SetSizeThroughBevel(TFrameControl* control, int32_t width, int32_t height);

// Border styles.
inline constexpr int32_t kBorderStyleNone = 0;
inline constexpr int32_t kBorderStyleSunken = 1;
inline constexpr int32_t kBorderStyleRaised = 2;
inline constexpr int32_t kBorderStyleOneColor = 3;
// Edge bits.
inline constexpr int32_t kBorderEdgeLeft = 1;
inline constexpr int32_t kBorderEdgeTop = 2;
inline constexpr int32_t kBorderEdgeRight = 4;
inline constexpr int32_t kBorderEdgeBottom = 8;
inline constexpr int32_t kBorderEdgesAll = 15;

class TFrameBorder : public TFrameControl {
public:
  // One pixel, all edges in the own colour (the styles' default frame
  // colour), over the whole parent and following its size.
  explicit TFrameBorder(TDrawFrame* frame);
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void GetPaintRect(TRect& rect) override;
  void Paint(TDrawSurface* surface) override;
  // Never hit.
  bool ContainsPoint(int32_t, int32_t) override { return false; }

  void SetFollowParent(bool value);
  void SetStyle(int32_t style);
  void SetEdges(int32_t edges);
  // Negative counts as 0.
  void SetEdgeWidth(int32_t width);
  void SetColor(TColor color);
  bool FollowParent() const noexcept { return fFollowParent != 0; }
  int32_t Style() const noexcept { return fStyle; }
  int32_t Edges() const noexcept { return fEdges; }
  int32_t EdgeWidth() const noexcept { return fEdgeWidth; }
  TColor Color() const noexcept { return fColor; }

private:
  void TakeParentSize();

  uint8_t fFollowParent = 1;
  int32_t fStyle = kBorderStyleOneColor;
  int32_t fEdges = kBorderEdgesAll;
  int32_t fEdgeWidth = 1;
  TColor fColor = 0;
};

// A border over the parent, borrowed: the parent's list holds it.
TFrameBorder* CreateBorder(TFrameControl* parent, int32_t style, int32_t edges, int32_t width);

// The unit's start-up installs the default bevel's maker in the hook.
void InitializeFrameBevel();
void FinalizeFrameBevel();

}  // namespace tamrel
