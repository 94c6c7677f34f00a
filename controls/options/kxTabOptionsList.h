// The tab strip of option dialogs. TFrameTabList holds a row (horizontal)
// or column (vertical) of TFrameTabs and TFrameTabDividers; its focused
// child is the selected tab, which stands one pixel taller than the others
// and gets a shadow strip drawn below it by a TShadowLayer lying above all
// tabs. Tabs are drawn from four small pictures stretched as nine-patch
// images (recoloured for a dark style sheet).
//
// Sizes are 96-DPI units at the window's ScaleX, truncated or rounded as
// each place says. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/SysObj.h"
#include "imaging/images/kxImage.h"
#include "ui/controls/kxFrameControls.h"

namespace tamrel {

class TFrameCaption;
class TFrameTab;
class TFrameTabList;
class TShadowLayer;
class TStylesStore;

// The tab pictures' nine-patch records.
enum : int32_t { kTabImageNormal = 0, kTabImageHot = 1, kTabImageOverlay = 2, kTabImageHotOverlay = 3 };

// The list fires it when its orientation changed (no data).
inline constexpr int32_t kTabListOrientationChanged = 116;

inline constexpr uint8_t kTabListHorizontal = 0;
inline constexpr uint8_t kTabListVertical = 1;

// Tab state bits.
inline constexpr uint8_t kTabStateHot = 1;
inline constexpr uint8_t kTabStateSelected = 2;

// An image of the size from one record; nil when a size is below 1.
TRef<TImage> MakeTabImage(TStylesStore* store, int32_t record, int32_t width, int32_t height);
// Keeps an image of that size, releases it for a size below 1, otherwise
// replaces it; true when it was rebuilt.
bool UpdateTabImage(TStylesStore* store, TRef<TImage>& image, int32_t record, int32_t width, int32_t height);
// Releases the decoded tab pictures.
void FinalizeTabOptionsList();

using TTabFactory = TFrameTab* (*)(TDrawFrame* frame, TFrameTabList* list);

class TFrameTabList : public TFrameControl {
public:
  explicit TFrameTabList(TDrawFrame* frame);
  void Cleanup() override;
  void ConstrainSize(int32_t& width, int32_t& height) override;
  void Resized() override;
  void FocusChangeBegin(TFrameControl* newChild) override;
  void FocusChangeEnd() override;
  void SetTabStop(bool value) override { TFrameControl::SetTabStop(value); }
  int32_t GetWidth() override;
  int32_t GetHeight() override;

  void SetOrientation(uint8_t orientation);
  uint8_t Orientation() const noexcept { return fOrientation; }
  // An index outside 0..count appends.
  TFrameTab* AddTab(int32_t index, const UString& text);
  TFrameTab* AddDivider(int32_t index);
  // False outside the list and for a divider.
  bool DeleteTab(int32_t index);
  // Nil outside the list and for a divider.
  TFrameTab* GetTab(int32_t index) const noexcept;
  // Tabs and dividers.
  TFrameTab* ItemAt(int32_t index) const noexcept;
  int32_t GetCount() const noexcept { return static_cast<int32_t>(fItems.size()); }
  int32_t IndexOf(const TFrameTab* tab) const noexcept;
  TFrameTab* GetSelectedTab() const noexcept;
  // The next (previous) selectable, visible item; with wrap the search
  // goes round once. False when none was found.
  bool SelectNext(bool wrap);
  bool SelectPrevious(bool wrap);
  void BeginUpdate() noexcept { ++fHoldCount; }
  // The last one relayouts.
  void EndUpdate();
  void Relayout();

  TShadowLayer* ShadowLayer() const noexcept { return fShadowLayer; }
  // Tabs are as wide as their captions plus their margins.
  bool FitCaptions = false;
  // Nil makes plain TFrameTabs.
  TTabFactory TabFactory = nullptr;

private:
  TFrameTab* Insert(int32_t index, TFrameTab* item);
  void RenewShadowLayer();
  void SetItemClip(TFrameTab* item, bool clip);
  bool SelectFrom(int32_t start, int32_t step, bool wrap);
  int32_t Trunc(double units);

  uint8_t fOrientation = kTabListHorizontal;
  std::vector<TFrameTab*> fItems;       // children: the child list holds them
  TShadowLayer* fShadowLayer = nullptr;  // a child
  int32_t fHoldCount = 0;
};

class TFrameTab : public TFrameControl {
public:
  TFrameTab(TDrawFrame* frame, TFrameTabList* list);
  void Cleanup() override;
  // Event 18 of the list.
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void GetPaintRect(TRect& rect) override;
  void Paint(TDrawSurface* surface) override;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  void MouseLeave() override;
  void ConstrainSize(int32_t& width, int32_t& height) override;
  void Resized() override;
  int32_t GetWidth() override;
  int32_t GetHeight() override;

  virtual void LayoutCaption();
  virtual void UpdateImages();
  virtual bool CanSelect() { return true; }

  void SetText(const UString& text);
  UString GetText() const;
  void SetFont(const TFontParams& font);
  TFontParams GetFont() const;
  void SetAlignment(int32_t value);
  void SetFillColor(TColor color);
  int32_t GetIndex() const noexcept;
  // A tab that cannot be selected always has the empty state.
  void SetState(uint8_t state);
  uint8_t State() const noexcept { return fState; }
  TFrameCaption* Caption() const noexcept { return fCaption; }
  TFrameTabList* List() const noexcept { return fList; }
  TColor FillColor() const noexcept { return fFillColor; }
  TImage* Image(int32_t record) const noexcept;

  bool BoldWhenSelected = true;

protected:
  int32_t Trunc(double units);
  // round(16) + round(8): the caption's margins left and right.
  int32_t CaptionMargins() { return ScaleX(16) + ScaleX(8); }
  int32_t CaptionWidth() const;
  int32_t WidestCaptionWidth() const;
  int32_t TallestCaptionHeight() const;

  uint8_t fState = 0;
  TColor fFillColor = 0;
  int32_t fAlignment = 0;
  TRef<TImage> fImages[4];  // by record
  TFrameCaption* fCaption = nullptr;  // a child
  TFrameTabList* fList;
};

class TFrameTabDivider : public TFrameTab {
public:
  TFrameTabDivider(TDrawFrame* frame, TFrameTabList* list) : TFrameTab(frame, list) {}
  void ConstrainSize(int32_t& width, int32_t& height) override;
  void Paint(TDrawSurface* surface) override;
  void LayoutCaption() override;
  bool CanSelect() override { return false; }

  void SetThickness(int32_t value);
  int32_t Thickness() const noexcept { return fThickness; }

private:
  int32_t fThickness = 5;
};

// Draws the selected tab's overlay as a strip under it; the mouse passes
// through.
class TShadowLayer : public TFrameControl {
public:
  TShadowLayer(TDrawFrame* frame, TFrameTabList* list);
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void GetPaintRect(TRect& rect) override;
  void Paint(TDrawSurface* surface) override;
  bool ContainsPoint(int32_t, int32_t) override { return false; }

private:
  TFrameTabList* fList;
};

// With a reference for the caller.
TFrameTabList* NewFrameTabList(TDrawFrame* frame);

// --- Scroll panel ----------------------------------------------------------------------------
// A panel whose children live in a container that scrolls vertically, with
// a thin bar whose thumb fades in when the mouse comes and out when it goes.

class TFrameScrollPanel;

// Sizes itself to the bounding box of its children whenever one is added,
// removed, moved or resized.
class TFrameContainer : public TFrameControl {
public:
  using TFrameControl::TFrameControl;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void ChildAdded(TFrameControl* child) override;
  void ChildRemoved(TFrameControl* child) override;
  bool ContainsPoint(int32_t, int32_t) override { return false; }
  void FitChildren();
};

// The scroll state, each in 0..1; fires event 1 when the thumb moved it.
class TFrameVTabScrollBar : public TFrameControl {
public:
  using TFrameControl::TFrameControl;
  // Without event 1 (the panel's own updates).
  void SetState(double step, double position, double page);
  // Clamped; fires event 1 when it changed.
  void MoveTo(double position);
  double Step() const noexcept { return fStep; }
  double Position() const noexcept { return fPosition; }
  double Page() const noexcept { return fPage; }

private:
  double fStep = 0;
  double fPosition = 0;
  double fPage = 1;
};

inline constexpr int32_t kThumbFadeMs = 300;

class TVerticalScroll : public TFrameControl {
public:
  TVerticalScroll(TDrawFrame* frame, TFrameVTabScrollBar* bar);
  // Event 8 and event 1 of the bar.
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Paint(TDrawSurface* surface) override;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  void MouseLeave() override;
  void FrameTick() override;

  // In the control's coordinates.
  TRect ThumbRect() const;
  // The fade's colour now.
  TColor CurrentColor() const;
  void SetHot(bool hot);
  bool Hot() const noexcept { return fHot; }
  bool Fading() const noexcept { return fFading; }
  bool Dragging() const noexcept { return fDragging; }
  TColor NormalColor = 0;
  TColor HotColor = 0;

private:
  int64_t Elapsed() const;

  TFrameVTabScrollBar* fBar;
  bool fFading = false;
  int64_t fFadeStart = 0;
  bool fHot = false;
  bool fDragging = false;
  int32_t fDragStartY = 0;
  double fDragStartPosition = 0;
};

class TFrameScrollPanel : public TFrameControl {
public:
  explicit TFrameScrollPanel(TDrawFrame* frame);
  void Cleanup() override;
  // Event 8 of the container, event 1 of the bar.
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Paint(TDrawSurface* surface) override;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  void Resized() override;
  // Every child frame asked of the panel is one of the container's.
  TDrawFrame* NewChildFrame() override;

  // The panel holds a reference of its own, so an unowned picture stays
  // valid too; owned only tells that the caller hands its reference over.
  void SetPicture(TRef<TImage> picture, bool owned);
  void SetBackgroundColor(TColor color);
  // The rectangle in container coordinates; false when nothing moved.
  bool ScrollIntoView(const TRect& rect);
  TRect GetClientRect();
  // 0 at the top, 1 at the bottom; clamped.
  void ScrollTo(double position);

  TFrameContainer* Container() const noexcept { return fContainer; }
  TFrameVTabScrollBar* ScrollBar() const noexcept { return fScrollBar; }
  TVerticalScroll* Thumb() const noexcept { return fThumb; }
  // Pixels per wheel turn; 0 scrolls by a tenth of the bar's step.
  int32_t WheelStep = 0;
  // The container leaves room for the bar.
  bool ScrollBarSpace = true;

private:
  void UpdateLayout();
  int32_t Overflow() const;

  TFrameVTabScrollBar* fScrollBar = nullptr;  // children of the panel
  TVerticalScroll* fThumb = nullptr;
  TFrameContainer* fContainer = nullptr;
  TRef<TImage> fPicture;
  TColor fBackgroundColor = 0;
  int32_t fLayoutGuard = 0;
};

TFrameScrollPanel* NewFrameScrollPanel(TDrawFrame* frame);

}  // namespace tamrel
