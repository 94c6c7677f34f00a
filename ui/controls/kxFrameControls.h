// The base of every control of every window. A control is a frame handler
// attached to its own draw frame; controls form a tree parallel to the frame
// tree, the child list kept in frame order. The base keeps the children and
// the focused child, the size, the enabled state, tab stop and wheel
// acceptance, a name for lookups, a text baseline, and an event table
// (numbered events 0 to 20) through which helper objects follow the control
// instead of subclassing it. Every virtual notification fires its event.
//
// Focus is a chain: every control remembers which direct child last held
// the focus; keys travel down the chain to its end and bubble back up, and
// an unhandled Tab or arrow key at the root moves the focus. Keys reach only
// controls that are shown and enabled: a control on the chain that is
// hidden or disabled hands the focus on to the next control navigation
// would take, and keys never travel into one that got the focus anyway.
//
// Main thread only. Nil controls and indexes outside the lists are ignored.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/containers/kxLists.h"
#include "core/events/kxEvents.h"
#include "core/text/kxByteString.h"
#include "imaging/pixels/kxColorTypes.h"
#include "ui/frames/kxDrawFrames.h"

namespace tamrel {

class TColorStyles;
class TControlStyles;
class TStylesStore;

// Event codes of a control (the sender is the control).
enum : int32_t {
  kCtlCleanup = 0,
  kCtlChanged = 1,
  kCtlFrameTick = 2,
  kCtlFocusEnter = 3,
  kCtlFocusLeave = 4,
  kCtlFocusState = 5,
  kCtlEnabledChanged = 6,
  kCtlBeforeResize = 7,
  kCtlResized = 8,
  kCtlBeforeMove = 9,
  kCtlMoved = 10,
  kCtlMouseEvent = 11,
  kCtlMouseLeave = 12,
  kCtlClick = 13,
  kCtlKeyToFocused = 14,
  kCtlKeyBubble = 15,
  kCtlChildAdded = 16,
  kCtlChildRemoved = 17,
  kCtlFocusChangeEnd = 18,
  kCtlFocusChangeBegin = 19,
  kCtlVisibilityChanged = 20,
};

// Enabled states.
inline constexpr uint8_t kEnabledInherit = 0;
inline constexpr uint8_t kEnabledOn = 1;
inline constexpr uint8_t kEnabledOff = 2;

// Navigation kinds.
inline constexpr int32_t kNavigateTab = 1;
inline constexpr int32_t kNavigateArrows = 2;

// Controls built while it is 0 or below let wheel events pass to their
// owner; builders of such inner parts lower it by one around them.
extern int32_t DefaultAcceptsWheel;

// An event table with a list of helper objects tied to its owner (anchors,
// control helpers); the tags are released with the owner.
class TEventsWithTags : public TEvents {
public:
  TEventsWithTags(TRefObject* sender, int32_t bucketCount) : TEvents(sender, bucketCount) {}
  void Cleanup() override;
  // Made on first use.
  TList* GetTags();
  TList* Tags() const noexcept { return fTags.Get(); }
  // Empties the list, then releases each former tag once.
  void ReleaseTags();

private:
  TRef<TList> fTags;
};

class TFrameControl : public TFrameHandler {
public:
  // The frame comes from the parent's NewChildFrame (or from the window for
  // a root); the parent is the nearest ancestor frame's control.
  explicit TFrameControl(TDrawFrame* frame);
  void Cleanup() override;

  // --- Virtual operations, with defaults that fire their events. ---
  void HandleEvent(TRefObject* /*sender*/, int32_t /*eventId*/, TRefObject* /*data*/) override {}
  void StyleChanged() override {}
  void BeforeMove(int32_t x, int32_t y) override;
  void Moved() override;
  void DisplayedChanged(bool /*displayed*/) override {}
  void GetPaintRect(TRect& rect) override;
  void Paint(TDrawSurface* /*surface*/) override {}
  int32_t MouseHitTest(kxDrawFrameUtils::TMouseData* mouse) override;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  void MouseLeave() override;
  void OnFrameTick() override;
  virtual void EnabledChanged();
  virtual void VisibilityChanged();
  // Negative sizes become 0.
  virtual void ConstrainSize(int32_t& width, int32_t& height);
  virtual void BeforeResize();
  virtual void Resized();
  virtual void FocusStateChanged();
  virtual void FocusEnterLeave(bool entering);
  virtual void FocusChangeBegin(TFrameControl* newChild);
  virtual void FocusChangeEnd();
  virtual void ChildAdded(TFrameControl* child);
  virtual void ChildRemoved(TFrameControl* child);
  virtual void FrameTick();
  virtual void Changed(TRefObject* data);
  virtual void Click();
  virtual bool GetTabStop();
  virtual void SetTabStop(bool value);
  // Bit 0 (kNavigateTab), bit 1 (kNavigateArrows).
  virtual int32_t NavigationKinds();
  // A consumer sets the record's Handled.
  virtual void KeyToFocused(TKeyboardData* key);
  virtual void KeyBubble(TKeyboardData* key);
  virtual void GetFontParams(TFontParams& font);
  // Clearing cont stops the broadcast below this control.
  virtual void ParentStyleChanged(bool& /*cont*/) {}
  virtual TControlStyles* GetStyles();
  virtual TDrawFrame* NewChildFrame();
  virtual bool ContainsPoint(int32_t x, int32_t y);
  virtual int32_t GetWidth();
  virtual int32_t GetHeight();

  // --- The tree. ---
  TFrameControl* Parent() const noexcept { return fParent; }
  int32_t IndexInParent() const noexcept { return fIndexInParent; }
  int32_t ChildCount() const noexcept { return static_cast<int32_t>(fChildren.size()); }
  // Nil outside the list.
  TFrameControl* ChildAt(int32_t index) const noexcept;
  TFrameControl* FirstChild() const noexcept { return ChildAt(0); }
  TFrameControl* LastChild() const noexcept { return ChildAt(ChildCount() - 1); }
  TFrameControl* NextSibling() const noexcept;
  TFrameControl* PrevSibling() const noexcept;
  // Moves the control within its parent's list; the frames keep their order.
  void SetChildIndex(int32_t index);
  // Takes the child out of the list; the caller owns its reference. Nil
  // outside the list.
  TRef<TFrameControl> RemoveChildAt(int32_t index);
  // Attaches the control (and new frames for its subtree) to frame; the old
  // frame's reference passes to the caller.
  TRef<TDrawFrame> MoveToFrame(TDrawFrame* frame);
  TFrameControl* GetRoot() noexcept;
  const TByteString& Name() const noexcept { return fName; }
  void SetNameText(const TByteString& name) { fName = name; }
  static TByteString GetNameText(const TFrameControl* control);

  // --- Geometry: the parent's coordinates unless stated. ---
  TPoint GetPosition() const noexcept;
  void SetPosition(int32_t x, int32_t y);
  void SetPositionPoint(const TPoint& point) { SetPosition(point.X, point.Y); }
  int32_t Width() const noexcept { return fWidth; }
  int32_t Height() const noexcept { return fHeight; }
  void SetSize(int32_t width, int32_t height);
  void SetSizePoint(const TPoint& size) { SetSize(size.X, size.Y); }
  void SetWidth(int32_t width) { SetSize(width, GetHeight()); }
  TRect GetBounds() const noexcept;
  void SetBoundsRect(const TRect& rect);
  void SetScreenPosition(int32_t x, int32_t y);
  // Screen coordinates of a local point; zero for nil or without a frame.
  static TPoint LocalToForm(const TFrameControl* control, int32_t x, int32_t y);
  TPoint FormToLocal(int32_t x, int32_t y) const;
  TPoint FormToLocalPoint(const TPoint& point) const { return FormToLocal(point.X, point.Y); }
  // 96-DPI sizes at the window's scale, ties to even; needs GetStyles.
  int32_t ScaleX(double value);
  int32_t ScaleY(double value);
  int32_t ScaleWidth(double value) { return ScaleX(value); }

  // --- State. ---
  // The control's own frame flag; a hidden ancestor hides it as well.
  bool IsVisible() const noexcept;
  void SetVisible(bool visible);
  bool IsEnabled() const noexcept;
  // Shown (itself and every ancestor visible) and enabled: only such a
  // control may answer a key.
  bool TakesKeys() const noexcept;
  void SetEnabled(bool enabled) { SetEnabledState(enabled ? kEnabledInherit : kEnabledOff); }
  void SetEnabledState(uint8_t state);
  uint8_t EnabledState() const noexcept { return fEnabledState; }
  bool AcceptsWheel() const noexcept { return fAcceptsWheel != 0; }
  void SetAcceptsWheel(bool value) noexcept { fAcceptsWheel = value ? 1 : 0; }
  bool TabStop() const noexcept { return fTabStop != 0; }
  int32_t Baseline = -1;
  void RefreshMouseHover();

  // --- Focus. ---
  TFrameControl* FocusedChild() const noexcept { return fFocusedChild; }
  bool Focused() const noexcept { return fFocused != 0; }
  void SetFocusedChild(TFrameControl* child);
  void SetFocusedState(bool state);
  void TakeFocus();

  // --- Events and tags. ---
  static TEventsWithTags* GetEvents(TFrameControl* control);
  void NotifyEvent(int32_t code, TRefObject* data);
  bool HasHandlers(int32_t code);
  TList* GetTagList();
  template <class T>
  T* FindTagOfClass() {
    TList* tags = fEvents ? fEvents->Tags() : nullptr;
    int32_t index = 0;
    if (!tags || !tags->FindFirstOfClass<T>(index)) return nullptr;
    return static_cast<T*>(static_cast<TRefObject*>(tags->ItemAt(index)));
  }
  void BroadcastStyleChange();

private:
  // Inserts with a reference of the list's own.
  void InsertChild(int32_t index, TFrameControl* child);
  void Renumber(int32_t from);
  void ReleaseChildren();
  void LeaveParent();
  // After a hide or a disable: a control on the focus chain hands the focus
  // on; a remembered focused child is forgotten.
  void GiveUpFocus();

  TByteString fName;
  TFrameControl* fParent = nullptr;
  int32_t fIndexInParent = -1;
  uint8_t fReleasedByParent = 0;
  std::vector<TFrameControl*> fChildren;
  TFrameControl* fFocusedChild = nullptr;
  uint8_t fFocused = 0;
  uint8_t fTabStop = 0;
  uint8_t fAcceptsWheel = 0;
  uint8_t fEnabledState = kEnabledInherit;
  int32_t fWidth = 0;
  int32_t fHeight = 0;
  TRef<TEventsWithTags> fEvents;
};

// A plain grouping container.
class TGroupControl : public TFrameControl {
public:
  using TFrameControl::TFrameControl;
};

TFrameControl* RootControlOf(TFrameControl* control) noexcept;
// Depth first, the control before its children; exact, case-sensitive.
TFrameControl* FindControlByName(TFrameControl* control, const TByteString& name);

// --- Keys and navigation. ---
// The key goes down the focus chain from control and bubbles back up while
// unhandled; the caller reads Handled.
void DeliverKey(TFrameControl* control, TKeyboardData* key);
// Tab (a character, Shift only) and the arrows (key downs) move the focus
// and count as handled; other keys are left alone.
void RootKeyNavigation(TFrameControl* root, TKeyboardData* key);
void FocusNavigate(TFrameControl* root, bool arrows, bool backwards);
// Whether the control lies on the focus chain that starts at its root.
bool IsOnFocusChain(const TFrameControl* control) noexcept;
// Where the focus goes when from is hidden or disabled: the next control Tab
// reaches after from's subtree, wrapping to the first; nil when none can.
TFrameControl* NextFocusTaker(TFrameControl* from);

// --- Shared colours and rectangles (MakeRect comes with TRect). ---
// The unscaled colour styles of the current theme kind, made on first use.
TColorStyles* GetThemeColorStyles();
// Red, green and blue each through the store's ramp at c / 255; alpha stays.
TColor RampMappedColor(const TStylesStore* store, TColor color);
constexpr bool SameRect(const TRect& a, const TRect& b) noexcept {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}
// Called by the UI core's shut-down: releases the theme colour styles.
void FinalizeFrameControls();

}  // namespace tamrel
