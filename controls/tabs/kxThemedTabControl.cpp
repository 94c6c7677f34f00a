/*
 * Builds and lays out a themed tab control: a row of tab buttons, two scroll arrows, one page per
 * tab and a common page, all drawn from images that a shared theme object makes and that each
 * control caches until its state changes. TThemedTabControl owns the page list and runs the
 * layout; each TThemedPage is tied to one TThemedTabButton, and both point back to the control
 * until Cleanup or ChildRemoved cuts the links. A press on a tab goes through SetPressed to
 * SetActivePage, which scrolls a clipped tab into view, relays the row and moves focus. Layout is
 * either scrolled, where tabs keep their natural widths and arrows shift a scroll offset, or
 * shared, where a row too wide for the strip is split evenly. New controls come from a hook that
 * InitializeThemedTabControl installs and FinalizeThemedTabControl restores.
 */
#include "controls/tabs/kxThemedTabControl.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <typeinfo>

#include "core/log/kxLog.h"
#include "core/time/kxClock.h"
#include "imaging/images/kxImage.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/drawing/kxDrawSurface.h"
#include "ui/frames/kxDrawFrameUtils.h"
#include "ui/frames/kxDrawFrames.h"
#include "ui/input/kxInputTypes.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {

// The theme kind that every new tab control makes or looks up; when it is empty the control's
// constructor throws.
TTabThemeClass TabThemeClass;
// Called by NewTabControl; InitializeThemedTabControl points it at NewThemedTabControl.
TTabControlFactory TabControlFactoryHook;

namespace {

// Index 0 steps backward and index 1 forward, as SwitchPage picks them by its direction.
constexpr int32_t kPageSteps[2] = {-1, +1};
// The hook value that was in place before InitializeThemedTabControl, put back by
// FinalizeThemedTabControl.
TTabControlFactory gPreviousTabFactory;
bool gTabFactoryInstalled = false;

// A control's size as a point, in the form the theme's layout and image calls take.
TPoint TabSizeOf(const TFrameControl* control) noexcept { return {control->Width(), control->Height()}; }

// A missing image counts as zero by zero, so rectangles built from it are empty.
TPoint ImageSize(TImage* image) noexcept { return image ? image->Params().Size : TPoint{0, 0}; }

// Raises a byte flag for its lifetime, also when the work raises.
class TTabFlagScope {
public:
  // The old value is saved and put back rather than cleared, so a nested scope leaves the flag
  // raised until the outermost one ends.
  explicit TTabFlagScope(uint8_t& flag) noexcept : fFlag(flag), fSaved(flag) { flag = 1; }
  ~TTabFlagScope() { fFlag = fSaved; }
  TTabFlagScope(const TTabFlagScope&) = delete;
  TTabFlagScope& operator=(const TTabFlagScope&) = delete;

private:
  uint8_t& fFlag;
  uint8_t fSaved;
};

}  // namespace

// ---- TFrameTabControlTheme ----

void TFrameTabControlTheme::SetStyles(TControlStyles* styles, TStyleItem* section) {
  // The base is given no section; the section is kept here so the tab theme can read its own style
  // entry.
  TFrameControlTheme::SetStyles(styles, nullptr);
  fSection = section;
}

// A tab counts as at the edge when either of its sides lies exactly on the strip's side.
bool TFrameTabControlTheme::IsAtEdge(const TRect& strip, const TRect& tab) {
  return tab.Left == strip.Left || tab.Right == strip.Right;
}

// No insets by default; a theme can override this to narrow the strip that shared layout divides.
void TFrameTabControlTheme::GetStripInsets(int32_t& left, int32_t& right) {
  left = 0;
  right = 0;
}

void TFrameTabControlTheme::Cleanup() {
  fSection = nullptr;
  TFrameControlTheme::Cleanup();
}

// Returns a theme borrowed from the style section's attached list, so one theme of a kind is
// shared by every control using that section. An attached object is reused only when its dynamic
// type equals the class's type exactly; otherwise a new theme is made, given the styles and
// section, and appended. Null styles, an empty class or a missing section give null, and the
// caller then builds a private theme.
TFrameTabControlTheme* ControlThemeOfClass(TControlStyles* styles, const UString& sectionName,
                                       const TTabThemeClass& themeClass) {
  if (!styles || !themeClass) return nullptr;
  TStyleItem* item = styles->GetStyleItem(sectionName);
  if (!item) return nullptr;
  TList* attached = item->GetAttachedList();
  for (int32_t i = 0; i < attached->Count(); ++i) {
    auto* object = static_cast<TRefObject*>(attached->ItemAt(i));
    if (object && typeid(*object) == *themeClass.Type) return static_cast<TFrameTabControlTheme*>(object);
  }
  auto theme = TRef<TFrameTabControlTheme>::Adopt(themeClass.Make());
  theme->SetStyles(styles, item);
  // The section's list takes the birth reference.
  TFrameTabControlTheme* shared = theme.Detach();
  attached->Append(static_cast<TRefObject*>(shared));
  return shared;
}

// With no hook installed, debug builds stop at the assertion and release builds log and return
// null, so callers must handle a null control.
TFrameTabControl* NewTabControl(TDrawFrame* frame) {
  if (TabControlFactoryHook) return TabControlFactoryHook(frame);
  assert(!"the tab-control hook was called before its unit installed it");
  Log(u"No factory installed for tab controls");
  return nullptr;
}

TFrameTabControl* NewThemedTabControl(TDrawFrame* frame) { return new TThemedTabControl(frame); }

// Repeated calls do nothing, so the saved previous hook is never overwritten by this unit's own
// factory.
void InitializeThemedTabControl() {
  if (gTabFactoryInstalled) return;
  gPreviousTabFactory = InstallHook(TabControlFactoryHook, TTabControlFactory::Of<&NewThemedTabControl>());
  gTabFactoryInstalled = true;
}

void FinalizeThemedTabControl() {
  if (!gTabFactoryInstalled) return;
  // Restores the hook seen before installation and empties the saved copy in one step.
  TabControlFactoryHook = std::exchange(gPreviousTabFactory, {});
  gTabFactoryInstalled = false;
}

// ---- TPushControl ----

void TPushControl::Cleanup() {
  // The cached image is released before the base cleanup runs.
  fImage.Reset();
  TFrameControl::Cleanup();
}

// Builds the image lazily: MakeImage draws it for the current state and writes where it sits
// relative to the control into fImageOffset.
TImage* TPushControl::Image() {
  if (!fImage) fImage = MakeImage(fImageOffset);
  return fImage.Get();
}

// Every state change that alters the picture comes through here, so the next Image call redraws
// with the new flags.
void TPushControl::DropImage() {
  fImage.Reset();
  RequestRedraw();
}

TRect TPushControl::GetImageRect() { return RectFromPointSize(fImageOffset, ImageSize(Image())); }

// Unlike SetHot, this drops the image even when the value does not change.
void TPushControl::SetPressed(bool value) {
  fPressed = value ? 1 : 0;
  DropImage();
}

void TPushControl::SetHot(bool value) {
  if (Hot() == value) return;
  fHot = value ? 1 : 0;
  DropImage();
}

// The flag and the frame's visibility are set together; Shown gates hit-testing, painting and the
// paint rect.
void TPushControl::SetShown(bool value) {
  fShown = value ? 1 : 0;
  SetVisible(value);
}

void TPushControl::GetPaintRect(TRect& rect) {
  if (!Shown()) return;
  TFrameControl::GetPaintRect(rect);
  // The image may reach past the control's bounds by its offset, so the paint rect grows to cover
  // it; this builds the image if it is not cached.
  ExtendRect(rect, GetImageRect());
}

void TPushControl::Paint(TDrawSurface* surface) {
  TImage* image = Shown() && surface ? Image() : nullptr;
  if (!image) return;
  const TRect rect = RectFromPointSize(fImageOffset, ImageSize(image));
  // Draws the image's own rectangle at the position its offset gives.
  surface->DrawImage(image, {rect.Left, rect.Top}, {rect.Right, rect.Bottom}, rect.Left, rect.Top);
}

bool TPushControl::ContainsPoint(int32_t x, int32_t y) { return Shown() && TFrameControl::ContainsPoint(x, y); }

// Left button only: a press marks the control pressed, and a release clicks only when the pointer
// is still inside. For example, pressing, dragging out and releasing clears hot and pressed
// without a click. The base handler runs afterwards for every event, including a null one.
void TPushControl::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  if (mouse) {
    const bool left = mouse->Button == kMouseButtonLeft;
    switch (mouse->Kind) {
      case kxDrawFrameUtils::kMouseMove:
        SetHot(TFrameControl::ContainsPoint(mouse->Pos.X, mouse->Pos.Y));
        break;
      case kxDrawFrameUtils::kMouseDown:
        if (left) {
          // A press without a move before it still lands on the control.
          SetHot(TFrameControl::ContainsPoint(mouse->Pos.X, mouse->Pos.Y));
          SetPressed(true);
        }
        break;
      case kxDrawFrameUtils::kMouseUp:
        if (left && Pressed()) {
          SetHot(TFrameControl::ContainsPoint(mouse->Pos.X, mouse->Pos.Y));
          SetPressed(false);
          if (Hot()) Click();
        }
        break;
      default:
        break;
    }
  }
  TFrameControl::MouseEvent(mouse);
}

void TPushControl::MouseLeave() {
  // Leaving drops the hover state; a press stays until its release arrives.
  SetHot(false);
  TFrameControl::MouseLeave();
}

// ---- TThemedTabButton ----

TThemedTabButton::TThemedTabButton(TDrawFrame* frame, TThemedTabControl* owner, TThemedPage* page)
    : TPushControl(frame), fTheme(owner->Theme()), fOwner(owner), fPage(page) {
  // The caption starts empty; its text, and so the tab's width, is set by whoever holds the page.
  fCaption = NewFrameCaption(NewChildFrame(), TByteString());
  // The child list holds the caption.
  TRefObject::DropReference(fCaption);
  fCaption->SetAlignment(kCaptionAlignCentre);
  // Thirty is only a starting width; PlaceCaption sets the real bounds on the first resize.
  fCaption->SetBoundsRect(MakeRect(0, 0, 30, fTheme->GetTabHeight(Frame())));
}

void TThemedTabButton::Cleanup() {
  fCaption = nullptr;
  fPage = nullptr;
  fOwner = nullptr;
  TPushControl::Cleanup();
}

bool TThemedTabButton::ContainsPoint(int32_t x, int32_t y) {
  // Tabs of invisible pages, or of pages scrolled out of view, take no hits.
  if (!fPage || !fPage->IsTabVisible() || fPage->Hidden()) return false;
  return TPushControl::ContainsPoint(x, y);
}

void TThemedTabButton::GetPaintRect(TRect& rect) {
  if (fPage && fPage->IsTabVisible() && !fPage->Hidden()) TPushControl::GetPaintRect(rect);
}

// While owned, the size is not free: the width comes from LayoutWidth and the height from the
// theme.
void TThemedTabButton::ConstrainSize(int32_t& width, int32_t& height) {
  if (fOwner) {
    width = LayoutWidth();
    height = fTheme->GetTabHeight(Frame());
  }
  TPushControl::ConstrainSize(width, height);
}

void TThemedTabButton::Resized() {
  TPushControl::Resized();
  DropImage();
  PlaceCaption();
  // A resize outside a layout pass, such as a caption growing, triggers a relayout; during a pass
  // the check stops the layout from calling itself again.
  if (fOwner && !fOwner->InLayout()) fOwner->LayoutTabs();
}

// The owner redraws too, because the tab's image is painted by the owner's Paint.
void TThemedTabButton::SetPressed(bool value) {
  TPushControl::SetPressed(value);
  if (fOwner) fOwner->RequestRedraw();
  // The page comes up on the press, not on the release.
  if (value && fOwner && fPage) fOwner->SetActivePage(fPage);
}

// Only active and hot affect a tab's picture; pressing shows through the activation it causes. The
// edge kind and cut flags pick the shape, and the theme writes the image's offset back.
TRef<TImage> TThemedTabButton::MakeImage(TPoint& offset) {
  if (!fOwner || !fPage) return nullptr;
  uint8_t flags = 0;
  if (fPage->Active()) flags |= kTabActive;
  if (Hot()) flags |= kTabHot;
  const UString key = fTheme->GetImageKey(flags, fOwner->GetTabsAtBottom());
  return fTheme->MakeTabImage(key, fEdgeKind, fCutFlags, TabSizeOf(this), offset);
}

// While the owner measures, the width is natural: the fixed width when it is positive, else the
// theme's width around the caption. Once shared layout has cleared the measuring flag, the width
// it handed out in StretchedWidth is used.
int32_t TThemedTabButton::LayoutWidth() {
  if (!fOwner) return Width();
  if (!fOwner->Measuring()) return StretchedWidth;
  if (fOwner->GetFixedTabWidth() > 0) return fOwner->GetFixedTabWidth();
  return fTheme->GetTabWidth(fCaption ? fCaption->GetWidth() : 0);
}

void TThemedTabButton::PlaceCaption() {
  if (!fCaption) return;
  TRect rect = fTheme->GetCaptionRect(TabSizeOf(this));
  // The active tab's caption is shifted by the theme's offset, which is why SetActive calls this
  // again.
  const TPoint offset = fTheme->GetCaptionOffset(fPage && fPage->Active() ? kTabActive : 0);
  OffsetRect(rect, offset.X, offset.Y);
  // A tab narrower than its margins would give a negative size, so the caption rect is collapsed
  // to empty instead.
  rect.Right = std::max(rect.Right, rect.Left);
  rect.Bottom = std::max(rect.Bottom, rect.Top);
  fCaption->SetBoundsRect(rect);
}

// Both setters drop the image only on a real change, so a layout pass that keeps the shapes costs
// no redraws.
void TThemedTabButton::SetEdgeKind(uint8_t kind) {
  if (kind == fEdgeKind) return;
  fEdgeKind = kind;
  DropImage();
}

void TThemedTabButton::SetCutFlags(uint8_t flags) {
  if (flags == fCutFlags) return;
  fCutFlags = flags;
  DropImage();
}

// Invisible or scrolled-out tabs are clipped to nothing; tabs cut at an end are clipped to their
// image rect; whole tabs are clipped to their own bounds.
void TThemedTabButton::UpdateTabClip() {
  if (!fPage || !fPage->IsTabVisible() || fPage->Hidden())
    TDrawFrame::SetClip(Frame(), kNowhereRect, true);
  else if (fCutFlags != 0)
    TDrawFrame::SetClip(Frame(), GetImageRect(), true);
  else
    TDrawFrame::SetClip(Frame(), MakeRect(0, 0, Width(), Height()), true);
}

// ---- TThemedTabArrow ----

TThemedTabArrow::TThemedTabArrow(TDrawFrame* frame, TThemedTabControl* owner, uint8_t index)
    : TPushControl(frame), fOwner(owner), fIndex(index) {}

// An arrow's pressed state is shown through the active flag, and its image always sits at the
// control's origin.
TRef<TImage> TThemedTabArrow::MakeImage(TPoint& offset) {
  if (!fOwner) return nullptr;
  offset = {0, 0};
  uint8_t flags = 0;
  if (Pressed()) flags |= kTabActive;
  if (Hot()) flags |= kTabHot;
  TFrameTabControlTheme* theme = fOwner->Theme();
  return theme->MakeArrowImage(theme->GetImageKey(flags, fOwner->GetTabsAtBottom()), fIndex, TabSizeOf(this));
}

// Index 0 and 1 scroll in opposite directions; see ScrollByArrow.
void TThemedTabArrow::Act() {
  if (fOwner) fOwner->ScrollByArrow(fIndex);
}

// A left release after a press is handled here without the push control, so no click fires: the
// arrow acts once more if the release lands inside. Any other event goes through the push control,
// and a fresh press acts at once and starts the repeat ticks. Any button's release stops the
// repeating.
void TThemedTabArrow::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  const bool wasPressed = Pressed();
  const bool release = mouse && mouse->Kind == kxDrawFrameUtils::kMouseUp && mouse->Button == kMouseButtonLeft;
  if (mouse && mouse->Kind == kxDrawFrameUtils::kMouseUp) fHeldDown = 0;
  // The push control's click path would fire event 13: the arrow acts
  // itself instead.
  if (release && wasPressed) {
    SetHot(TFrameControl::ContainsPoint(mouse->Pos.X, mouse->Pos.Y));
    SetPressed(false);
    if (Hot()) Act();
    TFrameControl::MouseEvent(mouse);
    return;
  }
  TPushControl::MouseEvent(mouse);
  if (!wasPressed && Pressed()) {
    Act();
    fHeldDown = 1;
    fLastRepeat = ClockMs();
    RequestFrameTick();
  }
}

// While held, the arrow acts again each time the theme's repeat interval has passed. For example,
// with a 100 ms interval and a tick at 250 ms since the last act, it acts and restarts the count.
// Ticks are asked for until a release clears the held flag.
void TThemedTabArrow::OnFrameTick() {
  TPushControl::OnFrameTick();
  if (!fHeldDown || !fOwner) return;
  const int64_t now = ClockMs();
  if (Pressed() && now - fLastRepeat >= fOwner->Theme()->GetRepeatInterval()) {
    fLastRepeat = now;
    Act();
  }
  if (fHeldDown) RequestFrameTick();
}

// ---- pages ----

TThemedPageBase::TThemedPageBase(TDrawFrame* frame, TThemedTabControl* owner) : TFramePage(frame), fOwner(owner) {}

// A page always takes the size of the control's page rect, whatever size it is given.
void TThemedPageBase::ConstrainSize(int32_t& width, int32_t& height) {
  if (fOwner) {
    const TRect area = fOwner->PageRect();
    width = RectWidth(area);
    height = RectHeight(area);
  }
  TFramePage::ConstrainSize(width, height);
}

// The union of the children's bounds; UpdateAutoSize reads its right and bottom.
void TThemedPageBase::UpdateContentBounds() {
  TRect bounds = kZeroRect;
  for (int32_t i = 0; i < ChildCount(); ++i) ExtendRect(bounds, ChildAt(i)->GetBounds());
  fContentBounds = bounds;
}

// Subscriptions come first so the child's later moves and resizes are followed even when events
// are ignored now.
void TThemedPageBase::ChildAdded(TFrameControl* child) {
  TFramePage::ChildAdded(child);
  TEventsWithTags* events = GetEvents(child);
  events->Subscribe(kCtlResized, this);
  events->Subscribe(kCtlMoved, this);
  if (IgnoresEvents()) return;
  UpdateContentBounds();
  if (fOwner) fOwner->UpdateAutoSize();
}

// The subscriptions end before the base removes the child; the owner's auto-size is not asked to
// run again here.
void TThemedPageBase::ChildRemoved(TFrameControl* child) {
  if (TEventsWithTags* events = GetEvents(child)) events->UnsubscribeAll(this);
  TFramePage::ChildRemoved(child);
  UpdateContentBounds();
}

void TThemedPageBase::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFramePage::HandleEvent(sender, eventId, data);
  // Only size and position changes of the page's own children count; other events are left to the
  // base.
  if ((eventId != kCtlResized && eventId != kCtlMoved) || IgnoresEvents()) return;
  auto* child = dynamic_cast<TFrameControl*>(sender);
  if (!child || child->Parent() != this) return;
  UpdateContentBounds();
  if (fOwner) fOwner->UpdateAutoSize();
}

TThemedPage::TThemedPage(TDrawFrame* frame, TThemedTabControl* owner) : TThemedPageBase(frame, owner) {}

void TThemedPage::Cleanup() {
  fTabButton = nullptr;
  TThemedPageBase::Cleanup();
}

TFrameControl* TThemedPage::GetTabButton() { return fTabButton; }

TFrameCaption* TThemedPage::GetCaption() { return fTabButton ? fTabButton->Caption() : nullptr; }

// A hidden-tab change reflows the row because invisible tabs take no width in either layout.
void TThemedPage::SetTabVisible(bool value) {
  if (IsTabVisible() == value) return;
  fTabVisible = value ? 1 : 0;
  if (fOwner) fOwner->LayoutTabs();
}

// Caption events are taken here and not passed on, and they reflow only on a change event.
void TThemedPage::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // The caption's text changed: its tab wants another width. A tab
  // scrolled out of view counts in the row too, so this is never ignored.
  if (fTabButton && sender == fTabButton->Caption()) {
    if (eventId == kCtlChanged && fOwner) fOwner->LayoutTabs();
    return;
  }
  TThemedPageBase::HandleEvent(sender, eventId, data);
}

// Only the active page is visible and enabled; the tab's caption moves to its active offset and
// its picture is redrawn.
void TThemedPage::SetActive(bool value) {
  fActive = value ? 1 : 0;
  SetVisible(value);
  SetEnabled(value);
  if (fTabButton) {
    fTabButton->PlaceCaption();
    fTabButton->DropImage();
  }
}

TCommonThemedPage::TCommonThemedPage(TDrawFrame* frame, TThemedTabControl* owner) : TThemedPageBase(frame, owner) {}

// The common page clips its frame to its own bounds after each resize.
void TCommonThemedPage::Resized() {
  TThemedPageBase::Resized();
  TDrawFrame::SetClip(Frame(), MakeRect(0, 0, Width(), Height()), true);
}

// ---- TThemedTabControl ----

TThemedTabControl::TThemedTabControl(TDrawFrame* frame) : TFrameTabControl(frame) {
  // Shares the section's theme with other controls of the window; Share adds a reference to the
  // borrowed pointer.
  fTheme = TRef<TFrameTabControlTheme>::Share(ControlThemeOfClass(GetStyles(), u"tabctrl", TabThemeClass));
  if (!fTheme && TabThemeClass) {
    // Outside a styled window the theme draws in the theme kind's colours.
    fTheme = TRef<TFrameTabControlTheme>::Adopt(TabThemeClass.Make());
    // A private theme with no styles and no section, so it draws in the theme kind's own colours.
    fTheme->SetStyles(nullptr, static_cast<TStyleItem*>(nullptr));
  }
  if (!fTheme) throw ETabControlError("No tab-control theme is installed");
  // Alignment starts at the theme's default and is read by ScrolledLayout for centring.
  fTabAlignment = fTheme->GetDefaultAlignment();
  fCommonPage = new TCommonThemedPage(NewChildFrame(), this);
  // The child list holds the page and the arrows.
  TRefObject::DropReference(fCommonPage);
  // Both arrows start hidden; PlaceArrows shows them only when the tabs overflow.
  for (uint8_t index = 0; index < 2; ++index) {
    fArrows[index] = new TThemedTabArrow(NewChildFrame(), this, index);
    TRefObject::DropReference(fArrows[index]);
    fArrows[index]->SetShown(false);
  }
  LayoutTabs();
}

// Pages and tab buttons can outlive the control, so their links back to it are cut first and later
// callbacks find no owner. The theme is released only after the base cleanup.
void TThemedTabControl::Cleanup() {
  for (TThemedPage* page : fPages) {
    page->ForgetOwner();
    if (page->fTabButton) page->fTabButton->fOwner = nullptr;
  }
  if (fCommonPage) fCommonPage->ForgetOwner();
  fPages.clear();
  fActivePage = nullptr;
  fCommonPage = nullptr;
  fArrows[0] = fArrows[1] = nullptr;
  fBackground.Reset();
  TFrameTabControl::Cleanup();
  fTheme.Reset();
}

// Out-of-range indexes, negative ones included, give null.
TThemedPage* TThemedTabControl::PageAt(int32_t index) const noexcept {
  return index >= 0 && index < static_cast<int32_t>(fPages.size()) ? fPages[static_cast<std::size_t>(index)]
                                                                     : nullptr;
}

TFramePage* TThemedTabControl::GetPage(int32_t index) { return PageAt(index); }
TFramePage* TThemedTabControl::GetActivePage() { return fActivePage; }
TFramePage* TThemedTabControl::GetCommonPage() { return fCommonPage; }

bool TThemedTabControl::ArrowsShown() const noexcept { return fArrows[0] && fArrows[0]->Shown(); }

// A strip narrower than nothing is collapsed to zero width, so widths taken from it are never
// negative.
TRect TThemedTabControl::StripRect(bool withArrows) {
  TRect strip = fTheme->GetTabStripRect(Frame(), TabSizeOf(this), withArrows, GetTabsAtBottom());
  strip.Right = std::max(strip.Right, strip.Left);
  return strip;
}

TRect TThemedTabControl::PageRect() { return fTheme->GetPageRect(TabSizeOf(this), GetTabsAtBottom()); }

void TThemedTabControl::DropPictures() {
  fBackground.Reset();
  for (TThemedPage* page : fPages)
    if (page->fTabButton) page->fTabButton->DropImage();
  RequestRedraw();
}

TFramePage* TThemedTabControl::AddPage() {
  // The page's frame goes just after the common page's frame; with no common page the position is
  // left to the frame call.
  TDrawFrame* pageFrame = TDrawFrame::InsertChildFrameAfter(Frame(), fCommonPage ? fCommonPage->Frame() : nullptr);
  auto* page = new TThemedPage(pageFrame, this);
  TRefObject::DropReference(page);
  // Tabs are drawn under the arrows.
  TDrawFrame* tabFrame = TDrawFrame::InsertChildFrameBefore(Frame(), fArrows[0] ? fArrows[0]->Frame() : nullptr);
  auto* tab = new TThemedTabButton(tabFrame, this, page);
  TRefObject::DropReference(tab);
  page->fTabButton = tab;
  // Caption text changes reach the page, which reflows the row.
  GetEvents(tab->Caption())->Subscribe(kCtlChanged, page);
  page->SetBoundsRect(PageRect());
  // New pages start inactive, so adding one never changes the active page.
  page->SetActive(false);
  fPages.push_back(page);
  RequestRedraw();
  LayoutTabs();
  return page;
}

// Images are dropped before the relayout because every picture is keyed on the strip's side.
void TThemedTabControl::SetTabsAtBottom(bool value) {
  if (GetTabsAtBottom() == value) return;
  fTabsAtBottom = value ? 1 : 0;
  DropPictures();
  // The strip and the pages move at once.
  LayoutTabs();
  const TRect area = PageRect();
  if (fCommonPage) fCommonPage->SetBoundsRect(area);
  for (TThemedPage* page : fPages) page->SetBoundsRect(area);
}

void TThemedTabControl::SetLayoutMode(int32_t value) {
  if (value == fLayoutMode) return;
  fLayoutMode = value;
  LayoutTabs();
}

void TThemedTabControl::SetFixedTabWidth(int32_t value) {
  if (value == fFixedTabWidth) return;
  fFixedTabWidth = value;
  LayoutTabs();
}

void TThemedTabControl::SetAutoSize(int32_t value) {
  if (value == fAutoSizeFlags) return;
  fAutoSizeFlags = value;
  UpdateAutoSize();
}

// Ignores anything that is not one of this control's own themed pages, and the page already
// active. A tab that is cut or scrolled out is first brought into view and the row is relaid
// around it. Focus follows when the old page held it or when FocusActivePage asks for it.
void TThemedTabControl::SetActivePage(TFramePage* page) {
  auto* next = dynamic_cast<TThemedPage*>(page);
  if (!next || next->Owner() != this || next == fActivePage) return;
  TThemedPage* old = fActivePage;
  const bool oldHadFocus = old && FocusedChild() == old;
  if (old) old->SetActive(false);
  TThemedTabButton* tab = next->fTabButton;
  if (tab && (tab->CutFlags() != 0 || next->Hidden())) {
    ScrollToTab(tab);
    next->SetActive(true);
    LayoutTabs();
  } else {
    next->SetActive(true);
  }
  fActivePage = next;
  // Changed is raised after fActivePage is set, so handlers see the new page.
  Changed(nullptr);
  if (old && old->fTabButton) old->fTabButton->DropImage();
  if (tab) tab->DropImage();
  RequestRedraw();
  // The page is set to the page rect again, as the strip may have moved.
  next->SetBoundsRect(PageRect());
  if (oldHadFocus || FocusActivePage) SetFocusedChild(next);
}

// The page's start in scroll space: the summed widths of the visible tabs before it, scrolled out
// ones included. For example, visible widths 80, 90 and 70 put the third tab at 170.
int32_t TThemedTabControl::RowStart(const TThemedPage* page) {
  int32_t start = 0;
  for (TThemedPage* p : fPages) {
    if (p == page) break;
    if (p->IsTabVisible() && p->fTabButton) start += p->fTabButton->Width();
  }
  return start;
}

// The flag scope stays raised for the whole pass, even if the layout throws.
void TThemedTabControl::LayoutTabs() {
  TTabFlagScope inLayout(fInLayout);
  if (fLayoutMode == kTabLayoutShared)
    SharedLayout();
  else
    ScrolledLayout();
}

// Bounds are asked of the theme only for shown arrows; hidden ones keep their old bounds.
void TThemedTabControl::PlaceArrows(bool shown) {
  for (int32_t index = 0; index < 2; ++index) {
    TThemedTabArrow* arrow = fArrows[index];
    if (!arrow) continue;
    if (shown) arrow->SetBoundsRect(fTheme->GetArrowRect(Frame(), TabSizeOf(this), index, GetTabsAtBottom()));
    arrow->SetShown(shown);
  }
}

// Lays tabs at natural widths along the strip, with arrows when the total overflows. The first
// pass sums widths without arrows; an overflow then shrinks the strip to make room for them.
void TThemedTabControl::ScrolledLayout() {
  fMeasuring = 1;
  TRect strip = StripRect(false);
  int32_t available = RectWidth(strip);
  const int32_t tabHeight = fTheme->GetTabHeight(Frame());
  // Tabs hang from the strip's top edge when at the bottom, and sit on its bottom edge otherwise.
  const int32_t y = GetTabsAtBottom() ? strip.Top : strip.Bottom - tabHeight;
  int32_t total = 0;
  for (TThemedPage* page : fPages)
    if (page->IsTabVisible()) total += page->fTabButton->LayoutWidth();

  bool centred = fTabAlignment == kTabAlignCentre;
  const bool arrows = available < total;
  if (arrows) {
    // Tabs that do not fit start at the left, beside the arrows.
    centred = false;
    strip = StripRect(true);
    available = RectWidth(strip);
  } else if (!centred) {
    fScrollOffset = 0;
  }
  int32_t x0 = strip.Left;
  if (centred) {
    // Centring only applies when everything fits: for example, 300 pixels available and 200 of
    // tabs start the row 50 pixels in.
    x0 = strip.Left + (available - total) / 2;
    fScrollOffset = 0;
  }
  int32_t right = fScrollOffset + available;
  // Pulls the offset back when the row would end early. For example, offset 120, 200 available and
  // 250 in total give right 320, so the offset becomes 50 and right 250.
  if (fScrollOffset > 0 && total < right) {
    // No empty space stays at the end.
    fScrollOffset = std::max(0, fScrollOffset - (right - total));
    right = fScrollOffset + available;
  }

  int32_t p = 0;
  for (TThemedPage* page : fPages) {
    TThemedTabButton* tab = page->fTabButton;
    if (!page->IsTabVisible()) {
      tab->UpdateTabClip();
      continue;
    }
    const int32_t width = tab->LayoutWidth();
    // A tab is out of view when it starts at or past the right end, or ends before the scroll
    // offset; only tabs in view get new cut flags.
    page->fHidden = (p >= right || p + width < fScrollOffset) ? 1 : 0;
    if (!page->fHidden)
      tab->SetCutFlags(static_cast<uint8_t>((p < fScrollOffset ? kTabCutLeft : 0) |
                                            (p + width > right ? kTabCutRight : 0)));
    // The tab's position subtracts the scroll offset from its place in the row, so scrolled-out
    // tabs lie outside the strip.
    tab->SetBoundsRect(RectFromBounds(x0 + p - fScrollOffset, y, width, tabHeight));
    tab->UpdateTabClip();
    p += width;
  }
  UpdateEdgeKinds();
  PlaceArrows(arrows);
}

// Splits the strip evenly when the tabs' natural widths overflow it, and falls back to
// ScrolledLayout when they fit or there are none.
void TThemedTabControl::SharedLayout() {
  std::vector<TThemedTabButton*> tabs;
  fMeasuring = 1;
  TRect strip = StripRect(false);
  int32_t insetLeft = 0;
  int32_t insetRight = 0;
  fTheme->GetStripInsets(insetLeft, insetRight);
  strip.Left += insetLeft;
  strip.Right -= insetRight;
  int32_t wanted = 0;
  for (TThemedPage* page : fPages) {
    if (!page->IsTabVisible()) continue;
    tabs.push_back(page->fTabButton);
    wanted += page->fTabButton->LayoutWidth();
  }
  if (tabs.empty() || RectWidth(strip) >= wanted) {
    ScrolledLayout();
    return;
  }

  const int32_t tabHeight = fTheme->GetTabHeight(Frame());
  const int32_t y = GetTabsAtBottom() ? strip.Top : strip.Bottom - tabHeight;
  const auto count = static_cast<int32_t>(tabs.size());
  // Each width rounds the share and then corrects for the rounding so far; the last tab takes the
  // rest. For example, 100 pixels over 3 tabs, a share of about 33.33, gives 33, 33 and 34.
  const float share = static_cast<float>(RectWidth(strip)) / static_cast<float>(count);
  int32_t x = strip.Left;
  for (int32_t i = 0; i < count; ++i) {
    const auto fi = static_cast<float>(i);
    int32_t width = static_cast<int32_t>(std::nearbyint((fi + 1) * share - fi * share));
    if (i > 0) width += static_cast<int32_t>(std::nearbyint(static_cast<float>(strip.Left) + fi * share - x));
    if (i == count - 1) width = strip.Right - x;
    tabs[static_cast<std::size_t>(i)]->StretchedWidth = width;
    x += width;
  }
  // Measuring is cleared so each tab's LayoutWidth now returns the stretched width set above.
  fMeasuring = 0;
  fScrollOffset = 0;
  x = strip.Left;
  for (TThemedPage* page : fPages) {
    TThemedTabButton* tab = page->fTabButton;
    if (page->IsTabVisible()) {
      page->fHidden = 0;
      tab->SetCutFlags(0);
      tab->SetBoundsRect(RectFromBounds(x, y, tab->StretchedWidth, tabHeight));
      x += tab->StretchedWidth;
    }
    tab->UpdateTabClip();
  }
  PlaceArrows(false);
  UpdateEdgeKinds();
}

// A lone visible tab takes the theme's single-tab kind; otherwise inner tabs are middle, and the
// ends are marked as at the end when they touch the strip's sides.
void TThemedTabControl::UpdateEdgeKinds() {
  std::vector<TThemedTabButton*> tabs;
  for (TThemedPage* page : fPages)
    if (page->IsTabVisible()) tabs.push_back(page->fTabButton);
  if (tabs.empty()) return;
  if (tabs.size() == 1) {
    tabs.front()->SetEdgeKind(fTheme->GetSingleTabEdgeKind());
    return;
  }
  const TRect strip = StripRect(ArrowsShown());
  for (std::size_t i = 1; i + 1 < tabs.size(); ++i) tabs[i]->SetEdgeKind(kTabEdgeMiddle);
  tabs.front()->SetEdgeKind(fTheme->IsAtEdge(strip, tabs.front()->GetBounds()) ? kTabEdgeFirstAtEnd : kTabEdgeFirst);
  tabs.back()->SetEdgeKind(fTheme->IsAtEdge(strip, tabs.back()->GetBounds()) ? kTabEdgeLastAtEnd : kTabEdgeLast);
}

// Only a cut or scrolled-out tab moves the offset. A tab past the right end is brought in with its
// right edge plus a margin inside; a tab before the offset starts the view, less the margin. The
// last and first pages get no margin. For example, start 400, width 80 and 300 available give 180
// plus the margin.
void TThemedTabControl::ScrollToTab(TThemedTabButton* tab) {
  TThemedPage* page = tab ? tab->fPage : nullptr;
  if (!page || (tab->CutFlags() == 0 && !page->Hidden())) return;
  const int32_t start = RowStart(page);
  const int32_t width = tab->Width();
  const int32_t available = RectWidth(StripRect(ArrowsShown()));
  if (start >= fScrollOffset && start + width > fScrollOffset + available) {
    fScrollOffset = start + width - available + (page == fPages.back() ? 0 : kTabScrollMargin);
  } else if (start < fScrollOffset) {
    fScrollOffset = page == fPages.front() ? start : start - kTabScrollMargin;
  }
  fScrollOffset = std::max(fScrollOffset, 0);
}

// Index 1 scrolls toward the start: it targets the first shown tab if it is cut at the left, else
// the tab before it. Index 0 works the same way at the end, looking at the last shown tab and its
// right cut. When no tab is shown or nothing lies further, nothing happens.
void TThemedTabControl::ScrollByArrow(int32_t index) {
  // The visible tabs in order; the shown ones are those not hidden.
  std::vector<TThemedPage*> visible;
  for (TThemedPage* page : fPages)
    if (page->IsTabVisible()) visible.push_back(page);
  TThemedTabButton* target = nullptr;
  if (index == 1) {
    const auto first = std::find_if(visible.begin(), visible.end(), [](TThemedPage* p) { return !p->Hidden(); });
    if (first == visible.end()) return;
    if ((*first)->fTabButton->CutFlags() & kTabCutLeft)
      target = (*first)->fTabButton;
    else if (first != visible.begin())
      target = (*(first - 1))->fTabButton;
  } else {
    const auto last = std::find_if(visible.rbegin(), visible.rend(), [](TThemedPage* p) { return !p->Hidden(); });
    if (last == visible.rend()) return;
    if ((*last)->fTabButton->CutFlags() & kTabCutRight)
      target = (*last)->fTabButton;
    else if (last != visible.rbegin())
      target = (*(last - 1))->fTabButton;
  }
  if (!target) return;
  ScrollToTab(target);
  LayoutTabs();
  DropPictures();
}

// Sizes the control to its pages' content. The width is reduced by the page rect's width past the
// content's right edge, and likewise for the height, never below kTabMinAutoSize. For example, a
// width of 320 with a 300 page rect and content ending at 200 becomes 220.
void TThemedTabControl::UpdateAutoSize() {
  if (fAutoSizeFlags == 0) return;
  TRect content = kZeroRect;
  if (fCommonPage) ExtendRect(content, fCommonPage->ContentBounds());
  for (TThemedPage* page : fPages) ExtendRect(content, page->ContentBounds());
  // Nothing to follow yet: the control keeps its size.
  if (IsRectEmpty(content)) return;
  const TRect area = PageRect();
  int32_t width = Width();
  int32_t height = Height();
  if (fAutoSizeFlags & kTabAutoWidth) width = std::max(kTabMinAutoSize, width - (RectWidth(area) - content.Right));
  if (fAutoSizeFlags & kTabAutoHeight)
    height = std::max(kTabMinAutoSize, height - (RectHeight(area) - content.Bottom));
  SetSize(width, height);
}

// Any size change reflows the row, redraws every picture and resizes all pages to the new page
// rect.
void TThemedTabControl::Resized() {
  LayoutTabs();
  DropPictures();
  const TRect area = PageRect();
  if (fCommonPage) fCommonPage->SetBoundsRect(area);
  for (TThemedPage* page : fPages) page->SetBoundsRect(area);
  TDrawFrame::SetClip(Frame(), MakeRect(0, 0, Width(), Height()), true);
  TFrameTabControl::Resized();
}

void TThemedTabControl::GetPaintRect(TRect& rect) {
  TFrameTabControl::GetPaintRect(rect);
  // Tabs can lie beyond the control's bounds, so the strip is always part of the paint rect.
  ExtendRect(rect, StripRect(ArrowsShown()));
}

// The background is made once per key and kept until DropPictures; the active tab is painted last.
void TThemedTabControl::Paint(TDrawSurface* surface) {
  if (!surface) return;
  const TRect strip = StripRect(ArrowsShown());
  if (!fBackground) {
    fBackground = fTheme->MakeBackgroundImage(fTheme->GetImageKey(0, GetTabsAtBottom()), RectHeight(strip),
                                              TabSizeOf(this));
    fBackgroundOffset = {0, 0};
  }
  if (fBackground) {
    const TRect rect = RectFromPointSize(fBackgroundOffset, ImageSize(fBackground.Get()));
    surface->DrawImage(fBackground.Get(), {rect.Left, rect.Top}, {rect.Right, rect.Bottom}, rect.Left, rect.Top);
  }
  const auto drawTab = [&](TThemedTabButton* tab, const TRect& clip) {
    TImage* image = tab->Image();
    if (!image) return;
    const TPoint at = tab->GetPosition();
    const TPoint offset = tab->ImageOffset();
    surface->DrawImage(image, {clip.Left, clip.Top}, {clip.Right, clip.Bottom}, at.X + offset.X, at.Y + offset.Y);
  };
  // Inactive tabs are clipped to the strip, so a cut tab draws only its visible part.
  for (TThemedPage* page : fPages)
    if (page->IsTabVisible() && !page->Hidden() && !page->Active()) drawTab(page->fTabButton, strip);
  // The active tab overlaps its neighbours.
  if (fActivePage && fActivePage->IsTabVisible() && !fActivePage->Hidden())
    drawTab(fActivePage->fTabButton, MakeRect(strip.Left, 0, strip.Right, Height()));
}

// Tab with exactly Ctrl goes forward, and with Ctrl and Shift goes back; any other modifier mix is
// not a page switch.
bool TThemedTabControl::IsPageSwitchKey(TKeyboardData* key, bool& forward) {
  if (!key || key->Key != kKeyTab) return false;
  const uint8_t modifiers = ShiftBitsOf(key->Shift);
  if (modifiers == kModifierCtrl) {
    forward = true;
    return true;
  }
  if (modifiers == (kModifierCtrl | kModifierShift)) {
    forward = false;
    return true;
  }
  return false;
}

void TThemedTabControl::KeyBubble(TKeyboardData* key) {
  TFrameTabControl::KeyBubble(key);
  // Only character events the base and children left unhandled can switch pages.
  if (!key || key->Handled || key->Kind != kKeyboardChar) return;
  bool forward = true;
  if (!IsPageSwitchKey(key, forward)) return;
  SwitchPage(forward);
  key->Handled = 1;
}

// Steps from the active page in the given direction, wrapping, and takes the next page whose tab
// is visible. For example, four pages going back from index 0 try index 3 first. At most count
// minus one tries are made, so the active page itself is never picked again.
void TThemedTabControl::SwitchPage(bool forward) {
  const auto active = std::find(fPages.begin(), fPages.end(), fActivePage);
  if (active == fPages.end()) {
    // Without an active page the first visible one is taken.
    const auto first = std::find_if(fPages.begin(), fPages.end(), [](TThemedPage* p) { return p->IsTabVisible(); });
    if (first != fPages.end()) SetActivePage(*first);
    return;
  }
  const auto count = static_cast<int32_t>(fPages.size());
  const int32_t step = kPageSteps[forward ? 1 : 0];
  int32_t index = static_cast<int32_t>(active - fPages.begin());
  for (int32_t tries = 1; tries < count; ++tries) {
    index = (index + step + count) % count;
    TThemedPage* page = fPages[static_cast<std::size_t>(index)];
    if (page->IsTabVisible()) {
      SetActivePage(page);
      return;
    }
  }
}

// Unlinks the removed child by kind, so neither a page nor its tab keeps a pointer to the other or
// to this control.
void TThemedTabControl::ChildRemoved(TFrameControl* child) {
  if (auto* page = dynamic_cast<TThemedPage*>(child)) {
    std::erase(fPages, page);
    if (page->fTabButton) page->fTabButton->fPage = nullptr;
    page->ForgetOwner();
    if (fActivePage == page) fActivePage = nullptr;
  } else if (auto* tab = dynamic_cast<TThemedTabButton*>(child)) {
    if (tab->fPage) tab->fPage->fTabButton = nullptr;
  } else if (child == fCommonPage) {
    fCommonPage = nullptr;
  } else {
    for (TThemedTabArrow*& arrow : fArrows)
      if (child == arrow) arrow = nullptr;
  }
  TFrameTabControl::ChildRemoved(child);
}

}  // namespace tamrel
