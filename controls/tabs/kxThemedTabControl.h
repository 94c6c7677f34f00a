// The system's tab control: a strip of tab buttons above (or below) a page
// area, one page shown at a time, arrows that scroll the strip when the
// tabs do not fit, Ctrl+Tab switching and optional sizing of the control
// to its pages' content. It implements the UI core's TFrameTabControl and
// TFramePage. The control computes no pixel of its own: every metric,
// rectangle and picture comes from a tab-control theme (the interface
// TFrameTabControlTheme below), whose class is TabThemeClass.
//
// Callers make tab controls through TabControlFactoryHook (NewTabControl),
// which InitializeThemedTabControl fills.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <typeinfo>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpExceptions.h"
#include "core/base/kpTypes.h"
#include "imaging/pixels/kxColorTypes.h"
#include "ui/controls/kxThemedControlsTheme.h"
#include "ui/themes/kxStdTabControl.h"

namespace tamrel {

class TDrawFrame;
class TFrameCaption;
class TImage;
class TKeyboardData;
class TStyleItem;
class TThemedTabControl;
class TThemedPage;

TAMREL_EXCEPTION(ETabControlError, TCommonException);

// Flags of a tab picture's key.
inline constexpr uint8_t kTabHot = 2;
inline constexpr uint8_t kTabActive = 4;  // also a pressed arrow
// Cut flags of a tab: the visible strip cuts it at its left or right.
inline constexpr uint8_t kTabCutLeft = 1;
inline constexpr uint8_t kTabCutRight = 2;
// Edge kinds: where a tab stands in the row.
inline constexpr uint8_t kTabEdgeFirst = 0;
inline constexpr uint8_t kTabEdgeMiddle = 1;
inline constexpr uint8_t kTabEdgeLast = 2;
inline constexpr uint8_t kTabEdgeSingle = 3;
inline constexpr uint8_t kTabEdgeFirstAtEnd = 4;
inline constexpr uint8_t kTabEdgeLastAtEnd = 5;
// Layout modes and alignments.
inline constexpr int32_t kTabLayoutScrolled = 0;
inline constexpr int32_t kTabLayoutShared = 1;
inline constexpr int32_t kTabAlignLeft = 0;
inline constexpr int32_t kTabAlignCentre = 1;
// Automatic size flags.
inline constexpr int32_t kTabAutoWidth = 1;
inline constexpr int32_t kTabAutoHeight = 2;
inline constexpr int32_t kTabMinAutoSize = 50;
// Pixels of the neighbouring tab kept in view when a tab is scrolled in.
inline constexpr int32_t kTabScrollMargin = 12;
// A clip rectangle no child can reach: hides a frame's children.
inline constexpr TRect kNowhereRect{2147483646, 2147483646, 2147483647, 2147483647};

// The operations every tab-control theme answers. Themes are shared per
// style section (GetTabControlTheme); a theme reads its colours from the
// window styles it was given, or the theme kind's colour styles without.
class TFrameTabControlTheme : public TFrameControlTheme {
public:
  using TFrameControlTheme::SetStyles;
  // Stores the window styles and the section (themes have no owner).
  virtual void SetStyles(TControlStyles* styles, TStyleItem* section);
  TStyleItem* Section() const noexcept { return fSection; }

  // ---- the theme's operations, in this order ----
  virtual int32_t GetDefaultAlignment() = 0;
  virtual TFontParams GetFont() = 0;
  // Milliseconds between the steps of a held arrow.
  virtual int32_t GetRepeatInterval() { return 120; }
  // The tab touches an end of the strip.
  virtual bool IsAtEdge(const TRect& strip, const TRect& tab);
  // Without a frame to measure with, a fixed height.
  virtual int32_t GetTabHeight(TDrawFrame* frame) = 0;
  virtual TRect GetCaptionRect(TPoint tabSize) = 0;
  virtual TPoint GetCaptionOffset(uint8_t flags) = 0;
  virtual TRect GetPageRect(TPoint size, bool atBottom) = 0;
  virtual TRect GetArrowRect(TDrawFrame* frame, TPoint size, int32_t index, bool atBottom) = 0;
  virtual TRect GetTabStripRect(TDrawFrame* frame, TPoint size, bool arrowsShown, bool atBottom) = 0;
  virtual int32_t GetTabWidth(int32_t captionWidth) = 0;
  virtual void GetStripInsets(int32_t& left, int32_t& right);
  virtual UString GetImageKey(uint8_t flags, bool atBottom) = 0;
  // The page frame, a picture of the control's size.
  virtual TRef<TImage> MakeBackgroundImage(const UString& key, int32_t stripHeight, TPoint size) = 0;
  virtual TRef<TImage> MakeArrowImage(const UString& key, int32_t index, TPoint size) = 0;
  // A tab's picture and where it stands against the tab's top-left corner.
  virtual TRef<TImage> MakeTabImage(const UString& key, uint8_t edgeKind, uint8_t cutFlags, TPoint size,
                                    TPoint& offset) = 0;
  virtual uint8_t GetSingleTabEdgeKind() { return kTabEdgeSingle; }

  void Cleanup() override;

private:
  TStyleItem* fSection = nullptr;  // the styles own their sections
};

// A class reference of a theme: its type and its constructor.
struct TTabThemeClass {
  const std::type_info* Type = nullptr;
  TFrameTabControlTheme* (*Make)() = nullptr;
  explicit operator bool() const noexcept { return Make != nullptr; }
};
template <class T>
TTabThemeClass TabThemeClassOf() noexcept {
  return {&typeid(T), []() -> TFrameTabControlTheme* { return new T(); }};
}

// Empty until the simple theme's unit sets it.
extern TTabThemeClass TabThemeClass;

// ControlThemeOf for a class reference: the theme of exactly that class
// attached to the styles' section (made, attached and given the styles on
// first use); borrowed. Nil without styles, section or class.
TFrameTabControlTheme* ControlThemeOfClass(TControlStyles* styles, const UString& sectionName,
                                       const TTabThemeClass& themeClass);

// ---- the factory hook ----
using TTabControlFactory = TMethod<TFrameTabControl*(TDrawFrame* frame)>;
extern TTabControlFactory TabControlFactoryHook;
// Calls the hook: the new control with its birth reference for the caller
// (the parent's list holds one of its own). A hook no unit installed
// asserts in debug builds; release builds log it and answer nil.
TFrameTabControl* NewTabControl(TDrawFrame* frame);
// The hook's answer of this unit.
TFrameTabControl* NewThemedTabControl(TDrawFrame* frame);

// A control painted from one cached picture, with hover and press.
class TPushControl : public TFrameControl {
public:
  using TFrameControl::TFrameControl;
  void Cleanup() override;
  void GetPaintRect(TRect& rect) override;
  void Paint(TDrawSurface* surface) override;
  bool ContainsPoint(int32_t x, int32_t y) override;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  void MouseLeave() override;

  virtual TRef<TImage> MakeImage(TPoint& offset) = 0;
  // Where the picture stands: its offset and size (made when missing).
  virtual TRect GetImageRect();
  // Stores the state and drops the picture.
  virtual void SetPressed(bool value);

  // The cached picture, made on demand; nil when none can be made.
  TImage* Image();
  void DropImage();
  void SetShown(bool value);
  bool Shown() const noexcept { return fShown != 0; }
  bool Hot() const noexcept { return fHot != 0; }
  bool Pressed() const noexcept { return fPressed != 0; }
  TPoint ImageOffset() const noexcept { return fImageOffset; }

protected:
  void SetHot(bool value);

private:
  TRef<TImage> fImage;
  TPoint fImageOffset{0, 0};
  uint8_t fShown = 1;
  uint8_t fHot = 0;
  uint8_t fPressed = 0;
};

class TThemedTabButton : public TPushControl {
public:
  TThemedTabButton(TDrawFrame* frame, TThemedTabControl* owner, TThemedPage* page);
  void Cleanup() override;
  // The control paints the tab pictures; the button only hosts its caption.
  void Paint(TDrawSurface*) override {}
  void GetPaintRect(TRect& rect) override;
  bool ContainsPoint(int32_t x, int32_t y) override;
  void ConstrainSize(int32_t& width, int32_t& height) override;
  void Resized() override;
  void SetPressed(bool value) override;
  TRef<TImage> MakeImage(TPoint& offset) override;

  // The width the layout asks for: FixedTabWidth, the caption's wanted
  // width with margins while measuring, else the shared layout's width.
  int32_t LayoutWidth();
  // The caption in the theme's caption rectangle, moved for the state.
  void PlaceCaption();
  void SetEdgeKind(uint8_t kind);
  void SetCutFlags(uint8_t flags);
  // Clips the children for the page's tab state.
  void UpdateTabClip();

  TFrameCaption* Caption() const noexcept { return fCaption; }
  TThemedPage* Page() const noexcept { return fPage; }
  uint8_t EdgeKind() const noexcept { return fEdgeKind; }
  uint8_t CutFlags() const noexcept { return fCutFlags; }
  int32_t StretchedWidth = 0;

private:
  friend class TThemedTabControl;
  TFrameTabControlTheme* fTheme;  // shared by the styles' section
  TThemedTabControl* fOwner;      // the grandparent control
  TThemedPage* fPage;             // cleared when the page goes
  uint8_t fEdgeKind = kTabEdgeFirst;
  TFrameCaption* fCaption = nullptr;  // a child
  uint8_t fCutFlags = 0;
};

// Arrow 0 shows later tabs, arrow 1 earlier ones. A held arrow repeats on
// frame ticks; its action never fires event 13.
class TThemedTabArrow : public TPushControl {
public:
  TThemedTabArrow(TDrawFrame* frame, TThemedTabControl* owner, uint8_t index);
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  void OnFrameTick() override;
  TRef<TImage> MakeImage(TPoint& offset) override;

  uint8_t Index() const noexcept { return fIndex; }
  bool HeldDown() const noexcept { return fHeldDown != 0; }

private:
  void Act();

  TThemedTabControl* fOwner;
  uint8_t fIndex;
  uint8_t fHeldDown = 0;
  int64_t fLastRepeat = 0;
};

// Pages follow their children's moves and resizes for the automatic size.
class TThemedPageBase : public TFramePage {
public:
  TThemedPageBase(TDrawFrame* frame, TThemedTabControl* owner);
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void ConstrainSize(int32_t& width, int32_t& height) override;
  void ChildAdded(TFrameControl* child) override;
  void ChildRemoved(TFrameControl* child) override;

  // The union of the children's bounds; empty without children.
  TRect ContentBounds() const noexcept { return fContentBounds; }
  TThemedTabControl* Owner() const noexcept { return fOwner; }
  void ForgetOwner() noexcept { fOwner = nullptr; }

protected:
  virtual bool IgnoresEvents() { return false; }
  void UpdateContentBounds();

  TThemedTabControl* fOwner;  // the parent
  TRect fContentBounds{0, 0, 0, 0};
};

class TThemedPage : public TThemedPageBase {
public:
  TThemedPage(TDrawFrame* frame, TThemedTabControl* owner);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  TFrameControl* GetTabButton() override;
  TFrameCaption* GetCaption() override;
  bool IsTabVisible() override { return fTabVisible != 0; }
  void SetTabVisible(bool value) override;

  TThemedTabButton* TabButton() const noexcept { return fTabButton; }
  bool Hidden() const noexcept { return fHidden != 0; }
  bool Active() const noexcept { return fActive != 0; }

protected:
  bool IgnoresEvents() override { return fHidden != 0; }

private:
  friend class TThemedTabControl;
  friend class TThemedTabButton;
  void SetActive(bool value);

  TThemedTabButton* fTabButton = nullptr;  // a child of the control
  uint8_t fTabVisible = 1;
  uint8_t fHidden = 0;
  uint8_t fActive = 0;
};

// Fills the page area behind the pages; it has no tab.
class TCommonThemedPage : public TThemedPageBase {
public:
  TCommonThemedPage(TDrawFrame* frame, TThemedTabControl* owner);
  void Resized() override;
};

class TThemedTabControl : public TFrameTabControl {
public:
  explicit TThemedTabControl(TDrawFrame* frame);
  void Cleanup() override;

  TFramePage* GetPage(int32_t index) override;
  int32_t GetPageCount() override { return static_cast<int32_t>(fPages.size()); }
  void SetTabsAtBottom(bool value) override;
  bool GetTabsAtBottom() override { return fTabsAtBottom != 0; }
  void SetTabAlignment(int32_t value) override { fTabAlignment = value; }
  int32_t GetTabAlignment() override { return fTabAlignment; }
  TFramePage* GetActivePage() override;
  // Only a TThemedPage of this control is taken.
  void SetActivePage(TFramePage* page) override;
  int32_t GetLayoutMode() override { return fLayoutMode; }
  void SetLayoutMode(int32_t value) override;
  int32_t GetFixedTabWidth() override { return fFixedTabWidth; }
  void SetFixedTabWidth(int32_t value) override;
  int32_t GetAutoSize() override { return fAutoSizeFlags; }
  void SetAutoSize(int32_t value) override;
  TFramePage* GetCommonPage() override;
  TFramePage* AddPage() override;
  // Ctrl+Tab (forward) or Ctrl+Shift+Tab (backwards).
  virtual bool IsPageSwitchKey(TKeyboardData* key, bool& forward);

  void Resized() override;
  void Paint(TDrawSurface* surface) override;
  void GetPaintRect(TRect& rect) override;
  void KeyBubble(TKeyboardData* key) override;
  void ChildRemoved(TFrameControl* child) override;

  void LayoutTabs();
  // Scrolls the strip so that the tab comes into view with 12 pixels of its
  // neighbour; nothing for a tab that is neither cut nor hidden.
  void ScrollToTab(TThemedTabButton* tab);
  // The arrow's step: the nearest tab beyond the fully shown ones.
  void ScrollByArrow(int32_t index);
  void UpdateAutoSize();
  // The strip and page rectangles of the present size.
  TRect StripRect(bool withArrows);
  TRect PageRect();
  void DropPictures();

  TFrameTabControlTheme* Theme() const noexcept { return fTheme.Get(); }
  int32_t ScrollOffset() const noexcept { return fScrollOffset; }
  bool Measuring() const noexcept { return fMeasuring != 0; }
  bool InLayout() const noexcept { return fInLayout != 0; }
  bool ArrowsShown() const noexcept;
  TThemedTabArrow* Arrow(int32_t index) const noexcept { return fArrows[index & 1]; }
  TThemedPage* PageAt(int32_t index) const noexcept;

private:
  void ScrolledLayout();
  void SharedLayout();
  void UpdateEdgeKinds();
  // The start in the row of the page's tab: widths of the visible tabs before it.
  int32_t RowStart(const TThemedPage* page);
  void SwitchPage(bool forward);
  void PlaceArrows(bool shown);

  int32_t fLayoutMode = kTabLayoutScrolled;
  TRef<TFrameTabControlTheme> fTheme;
  std::vector<TThemedPage*> fPages;  // children: the child list holds them
  uint8_t fTabsAtBottom = 0;
  TRef<TImage> fBackground;
  TPoint fBackgroundOffset{0, 0};
  TThemedTabArrow* fArrows[2] = {nullptr, nullptr};  // children
  uint8_t fInLayout = 0;
  int32_t fTabAlignment = kTabAlignLeft;
  int32_t fAutoSizeFlags = 0;
  int32_t fFixedTabWidth = 0;
  int32_t fScrollOffset = 0;
  TThemedPage* fActivePage = nullptr;
  TCommonThemedPage* fCommonPage = nullptr;  // a child
  uint8_t fMeasuring = 0;
};

void InitializeThemedTabControl();
void FinalizeThemedTabControl();

}  // namespace tamrel
