/*
 * Lays out named items (child controls) in a row on a bar and keeps bars, items and captions in
 * step with a saved layout. TToolBarHelper holds the ordered item list and a name index; it
 * subscribes to the bar's and each item's resize and cleanup events, realigns on resize and
 * forgets items as they are destroyed. HoldRealign/ReleaseRealign suspend layout so that a batch
 * of changes leads to one Realign. The status-bar helper adds a hidden separator and a minimum
 * width per item, kept parallel to the item list, and lays items out with separators between them.
 * TToolBarStore keeps the helpers by bar name, rebuilds a bar from numbered ini entries through
 * item factories, and translates captions through its text section; TToolControlHelper picks the
 * factory for an item name from ToolItemFactories.
 */
#include "controls/options/kxFrameToolBar.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "controls/edit/kxFrameEdit.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/containers/kxHashLists.h"
#include "core/text/kxByteStringLists.h"
#include "core/text/kxCaseFolding.h"
#include "formats/local/kxLocal.h"
#include "formats/objtext/kxIni.h"
#include "controls/options/kxFrameHint.h"
#include "controls/options/kxFrameToolControls.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/drawing/kxDrawSurface.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {

// The process-wide factory table that TToolControlHelper reads; FinalizeToolBars resets it to
// empty.
TToolItemFactories ToolItemFactories;

namespace {

// Bucket counts for the per-helper name index and listener list.
constexpr int32_t kNameIndexBuckets = 251;
constexpr int32_t kListenerBuckets = 16;

const UString kSeparatorName = u"separator";
const UString kSpacerName = u"spacer";

// Names are compared ignoring case everywhere here except in TToolControlHelper::GetItemFactory,
// which uses exact comparison.
bool SameName(const UString& a, const UString& b) { return SameTextIgnoreCase(a, b); }

// The items that TToolControlHelper builds with the status-label factory.
constexpr std::array<const char16_t*, 8> kStatusLabelNames = {
    u"slidelabel",    u"slidelabelinbar", u"slideduration", u"fullslideduration",
    u"mediasize",     u"mediafilesize",   u"mediaduration", u"mediafilename"};

// Buttons are widened in Realign to at least the bar's inner height.
bool IsButton(TFrameControl* control) {
  return dynamic_cast<TFrameButton*>(control) || dynamic_cast<TFrameSpeedButton*>(control);
}

bool IsPublishButton(TFrameControl* control) { return dynamic_cast<TFramePublishButton*>(control) != nullptr; }

// The caption an item shows its text in, nil for controls without one.
TFrameCaption* ItemCaption(TFrameControl* control) {
  // The known item classes are tried first; any other control is used only if it is a caption
  // itself.
  if (auto* button = dynamic_cast<TFrameButton*>(control)) return button->GetCaption();
  if (auto* speed = dynamic_cast<TFrameSpeedButton*>(control)) return speed->GetCaption();
  if (auto* comment = dynamic_cast<TFrameToolComment*>(control)) return comment->Caption();
  if (auto* publish = dynamic_cast<TFramePublishButton*>(control)) return publish->Caption();
  return dynamic_cast<TFrameCaption*>(control);
}

// Sets the caption's text and shows its "spacer" gap only beside a text.
void SetCaptionText(TFrameCaption* caption, const UString& text) {
  caption->SetText(text);
  // The gap child is found by its name text, the same text given to spacer items.
  static const TByteString spacer = TByteString::FromText(kSpacerName);
  for (int32_t i = 0; i < caption->ChildCount(); ++i)
    if (TFrameControl* child = caption->ChildAt(i); child->Name() == spacer) child->SetVisible(!text.empty());
}

void FillFromSource(TIniSection* section, TTextWriter* source) {
  if (source) section->Assign(source);
}

// The first '-'-separated field of a bar name is "top".
bool IsTopBar(const UString& barName) {
  // With no dash, find returns npos and the whole name is compared: "top" and "TOP-2" are top
  // bars, "topbar" is not.
  const size_t dash = barName.find(u'-');
  return SameName(barName.substr(0, dash), u"top");
}

}  // namespace

// Scales by the styles' horizontal factor, or 1 without styles, and truncates toward zero: 3 at
// ScaleX 1.5 gives 4.
int32_t TruncScaled(TFrameControl* control, double value) {
  TControlStyles* styles = control ? control->GetStyles() : nullptr;
  return static_cast<int32_t>(value * (styles ? styles->ScaleX : 1.0));
}

bool IsStatusLabelName(const UString& name) {
  return std::any_of(kStatusLabelNames.begin(), kStatusLabelNames.end(),
                     [&](const char16_t* label) { return SameName(name, label); });
}

void ReleaseItemControl(TFrameControl* control) {
  // The reference the parent's child list gave back is reset at once, releasing the parent's hold
  // on the control.
  if (control && control->Parent()) control->Parent()->RemoveChildAt(control->IndexInParent()).Reset();
}

// --- Separator and spacer ---

void TFrameDivControl::GrooveColors(TFrameControl* control, TColor& left, TColor& right) {
  // Without a styles store both colours are 0. Otherwise the groove's left line is lighter and its
  // right line darker on a light theme, and the reverse on a dark one.
  TControlStyles* styles = control->GetStyles();
  TStylesStore* store = styles ? styles->Store() : nullptr;
  if (!store) {
    left = right = 0;
    return;
  }
  const bool dark = store->IsDark();
  left = store->RampColor(dark ? -0.2f : 0.4f);
  right = store->RampColor(dark ? 0.5f : -0.1f);
}

void TFrameDivControl::Paint(TDrawSurface* surface) {
  TFrameControl::Paint(surface);
  TColor a = 0, b = 0;
  GrooveColors(this, a, b);
  // Draws two one-pixel columns at the middle, inset by three scaled pixels at top and bottom.
  const int32_t m = TruncScaled(this, 3);
  const int32_t c = Width() / 2;
  surface->FillRect(TPoint{c, m}, TPoint{c + 1, Height() - m}, a);
  surface->FillRect(TPoint{c + 1, m}, TPoint{c + 2, Height() - m}, b);
}

TFrameControl* NewSeparatorControl(TEventHandler*, TDrawFrame* frame, const UString&) {
  auto* separator = new TFrameDivControl(frame);
  separator->SetNameText(TByteString::FromText(kSeparatorName));
  TFrameControl* root = separator->GetRoot();
  // Sized from the root's height at creation time and never floored below 0; a later change of the
  // root's height is not followed here.
  const int32_t height = (root ? root->Height() : 0) - 2 * TruncScaled(separator, 3);
  separator->SetSize(TruncScaled(separator, 10), std::max(height, 0));
  return separator;
}

TFrameControl* NewSpacerControl(TEventHandler*, TDrawFrame* frame, const UString&) {
  auto* spacer = new TFrameControl(frame);
  spacer->SetNameText(TByteString::FromText(kSpacerName));
  const int32_t side = TruncScaled(spacer, 10);
  spacer->SetSize(side, side);
  return spacer;
}

// --- TToolBarHelper ---

TToolBarHelper::TToolBarHelper(TFrameControl* bar, const UString& name, bool attach)
    : fBar(bar), fName(name), fAttached(attach) {
  // Each helper owns its listener list and name index; Cleanup releases both.
  fListeners = TRef<TEvents>::Adopt(new TEvents(this, kListenerBuckets));
  fNameIndex = TRef<THashList>::Adopt(new THashList(kNameIndexBuckets));
  const int32_t margin = TruncScaled(bar, 6);
  fMargins = TRect{margin, margin, margin, margin};
  if (!fBar) return;
  // When attached, the bar's tag list holds the helper, and Cleanup removes it again. The bar's
  // resize and cleanup events drive HandleEvent.
  if (attach) fBar->GetTagList()->Append(static_cast<TRefObject*>(this));
  static constexpr int32_t kFollowed[] = {kCtlResized, kCtlCleanup};
  TFrameControl::GetEvents(fBar)->SubscribeTags(kFollowed, this);
}

void TToolBarHelper::Cleanup() {
  fNameIndex.Reset();
  if (fBar && fAttached)
    if (TList* tags = fBar->GetTagList()) tags->RemovePointer(static_cast<TRefObject*>(this));
  fBar = nullptr;
  fItems.clear();
  if (fListeners) fListeners->Cleanup();
  fListeners.Reset();
  TEventHandler::Cleanup();
}

void TToolBarHelper::AddToNameIndex(const UString& name, TFrameControl* control) {
  // The index maps a name to a list of controls, so several items may share a name.
  if (fNameIndex) fNameIndex->FindOrAdd(name)->Append(control);
}

void TToolBarHelper::RemoveFromNameIndex(const UString& name, TFrameControl* control) {
  TKeyItem* entry = nullptr;
  if (!fNameIndex || !fNameIndex->Find(name, entry)) return;
  entry->RemovePointer(control);
  // An entry is removed once its last control goes, so Find fails for names no longer on the bar.
  if (entry->Count() == 0) fNameIndex->Remove(name);
}

void TToolBarHelper::Follow(TFrameControl* control, bool relayClicks, bool relayChanges) {
  TEventsWithTags* events = TFrameControl::GetEvents(control);
  // Click and change relays are optional; AddItem and the status-bar separators ask for neither.
  if (relayClicks) events->Subscribe(kCtlClick, this);
  if (relayChanges) events->Subscribe(kCtlChanged, this);
  // Exactly one subscription to each.
  while (events->Unsubscribe(kCtlCleanup, this)) {
  }
  while (events->Unsubscribe(kCtlResized, this)) {
  }
  events->Subscribe(kCtlCleanup, this);
  events->Subscribe(kCtlResized, this);
}

int32_t TToolBarHelper::InsertItem(int32_t index, const UString& name, TFrameControl* control, bool relayClicks,
                                   bool relayChanges) {
  if (!control) return -1;
  // Inserting a control already on the bar moves it: its old entry, subscriptions and index link
  // are dropped first.
  if (IndexOfControl(control) >= 0) RemoveControl(control);
  // An index past the end appends; a negative one refuses the control and returns -1.
  index = std::min(index, GetCount());
  if (index < 0) return -1;
  fItems.insert(fItems.begin() + index, TItem{name, control});
  RequestRealign();
  Follow(control, relayClicks, relayChanges);
  AddToNameIndex(name, control);
  return index;
}

int32_t TToolBarHelper::AddItem(int32_t index, TToolItemFactory factory, const UString& name, const UString& param) {
  if (!factory || !fBar) return -1;
  // The factory builds the control on a new child frame of the bar.
  TFrameControl* control = factory(this, fBar->NewChildFrame(), param);
  if (!control) return -1;
  // The bar's child list holds the control.
  TRefObject::DropReference(control);
  // The same name is stored as the control's name text and as the item name.
  control->SetNameText(TByteString::FromText(name));
  return InsertItem(index, name, control, false, false);
}

int32_t TToolBarHelper::AddSeparator() { return AddItem(GetCount(), &NewSeparatorControl, kSeparatorName, {}); }

int32_t TToolBarHelper::AddSpacer() { return AddItem(GetCount(), &NewSpacerControl, kSpacerName, {}); }

bool TToolBarHelper::DeleteItem(int32_t index) {
  if (index < 0 || index >= GetCount()) return false;
  TFrameControl* control = fItems[static_cast<size_t>(index)].Control;
  fItems.erase(fItems.begin() + index);
  // The name index is not touched here; RemoveControl and RemoveByName update it afterwards, with
  // the name they read before the entry went away.
  if (control) TFrameControl::GetEvents(control)->UnsubscribeAll(this);
  return true;
}

bool TToolBarHelper::RemoveControl(TFrameControl* control) {
  const int32_t index = IndexOfControl(control);
  if (index < 0) return false;
  const UString name = fItems[static_cast<size_t>(index)].Name;
  DeleteItem(index);
  RemoveFromNameIndex(name, control);
  return true;
}

TFrameControl* TToolBarHelper::RemoveByName(const UString& name) {
  const int32_t index = IndexOfName(name);
  if (index < 0) return nullptr;
  // The item is copied before DeleteItem erases it. The control stays parented to the bar, and the
  // caller decides whether to release it.
  const TItem item = fItems[static_cast<size_t>(index)];
  DeleteItem(index);
  RemoveFromNameIndex(item.Name, item.Control);
  return item.Control;
}

void TToolBarHelper::ForgetDestroyedItem(int32_t index) {
  // The index comes from IndexOfControl in HandleEvent, so it is in range. No unsubscribe is done,
  // since the control is being destroyed.
  const TItem item = fItems[static_cast<size_t>(index)];
  fItems.erase(fItems.begin() + index);
  RemoveFromNameIndex(item.Name, item.Control);
}

void TToolBarHelper::SwapItems(int32_t i, int32_t j) {
  if (i == j || i < 0 || j < 0 || i >= GetCount() || j >= GetCount()) return;
  // Only the order changes; the positions change at the next Realign.
  std::swap(fItems[static_cast<size_t>(i)], fItems[static_cast<size_t>(j)]);
}

UString TToolBarHelper::GetItemName(int32_t index) const {
  return index >= 0 && index < GetCount() ? fItems[static_cast<size_t>(index)].Name : UString();
}

TFrameControl* TToolBarHelper::GetItemControl(int32_t index) const {
  return index >= 0 && index < GetCount() ? fItems[static_cast<size_t>(index)].Control : nullptr;
}

int32_t TToolBarHelper::IndexOfControl(const TFrameControl* control, int32_t from) const {
  for (int32_t i = std::max(from, 0); i < GetCount(); ++i)
    if (fItems[static_cast<size_t>(i)].Control == control) return i;
  return -1;
}

int32_t TToolBarHelper::IndexOfName(const UString& name, int32_t from) const {
  for (int32_t i = std::max(from, 0); i < GetCount(); ++i)
    if (SameName(fItems[static_cast<size_t>(i)].Name, name)) return i;
  return -1;
}

TFrameControl* TToolBarHelper::FindItemControl(const UString& name) const {
  TKeyItem* entry = nullptr;
  if (!fNameIndex || !fNameIndex->Find(name, entry)) return nullptr;
  // Returns the first non-nil control recorded under the name, i.e. the earliest one added among
  // duplicates.
  for (int32_t i = 0; i < entry->Count(); ++i)
    if (auto* control = static_cast<TFrameControl*>(entry->ItemAt(i))) return control;
  return nullptr;
}

TFrameControl* TToolBarHelper::FindItemControlFrom(const UString& name, int32_t from) const {
  // A linear, case-insensitive search that starts at from; an out-of-range result gives nil
  // through GetItemControl.
  return GetItemControl(IndexOfName(name, from));
}

void TToolBarHelper::RequestRealign() {
  // While held, layout waits for the matching ReleaseRealign.
  if (fHold == 0) Realign();
}

void TToolBarHelper::ReleaseRealign() {
  // The hold count never drops below 0, so an unbalanced release still realigns.
  fHold = std::max(fHold - 1, 0);
  if (fHold == 0) Realign();
}

void TToolBarHelper::SetAlignment(uint8_t alignment) {
  // 0 aligns left and 2 right; 1 leaves the row starting at x 0 in this helper and disables layout
  // in the status-bar helper. Values above 2 are ignored.
  if (alignment > 2 || alignment == fAlignment) return;
  fAlignment = alignment;
  RequestRealign();
}

void TToolBarHelper::SetSpacing(int32_t spacing) {
  if (spacing == fSpacing) return;
  fSpacing = spacing;
  Realign();
}

void TToolBarHelper::SetMargins(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  const TRect margins{left, top, right, bottom};
  const bool changed = !SameRect(margins, fMargins);
  fMargins = margins;
  if (changed) Realign();
}

void TToolBarHelper::Realign() {
  if (fItems.empty() || !fBar) return;
  // The first pass sizes every item to the inner height and sums its width plus spacing; the sum
  // therefore includes one trailing spacing.
  const int32_t vertical = fMargins.Top + fMargins.Bottom;
  const int32_t barHeight = fBar->Height();
  const int32_t height = barHeight - vertical;
  int32_t sum = 0;
  const int32_t onePixel = TruncScaled(fBar, 1);
  for (const TItem& item : fItems) {
    TFrameControl* control = item.Control;
    if (!control) continue;
    if (IsPublishButton(control)) {
      // The publish button fills the bar's height whatever the margins.
      control->SetSize(control->Width(), barHeight - onePixel);
    } else {
      int32_t width = std::max(control->GetWidth(), control->Width());
      if (IsButton(control) && control->Width() < height) width = height;
      control->SetSize(width, height);
    }
    sum += control->Width() + fSpacing;
  }
  // Example for right alignment: bar width 300, right margin 6, items 50 and 40 wide, spacing 4:
  // sum 98, so x = 196; the items sit at 196 and 250, and the trailing spacing plus the margin
  // fill the last 10 pixels.
  int32_t x = 0;
  if (fAlignment == 0) {
    // A publish button placed first sits one scaled pixel from the left edge instead of at the
    // margin; when it is last, right alignment moves it to one scaled pixel from the right edge.
    x = IsPublishButton(fItems.front().Control) ? onePixel : fMargins.Left;
  } else if (fAlignment == 2) {
    x = fBar->Width() - fMargins.Right - sum;
    if (IsPublishButton(fItems.back().Control)) x += fMargins.Right - onePixel;
  }
  for (const TItem& item : fItems) {
    TFrameControl* control = item.Control;
    if (!control) continue;
    // Ordinary items are centred in the inner height but never placed above the top margin; a
    // publish button always starts at y 0.
    const int32_t y = IsPublishButton(control)
                          ? 0
                          : std::max(fMargins.Top, fMargins.Top + (barHeight - control->Height() - vertical) / 2);
    control->SetPosition(x, y);
    x += control->Width() + fSpacing;
  }
}

void TToolBarHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  if (!fBar) return;
  auto* control = dynamic_cast<TFrameControl*>(sender);
  if (control == fBar) {
    // Once the bar is gone fBar is nil, and every later event returns at the top.
    if (eventId == kCtlCleanup) fBar = nullptr;
    else if (eventId == kCtlResized && fHold == 0) Realign();
    return;
  }
  const int32_t index = IndexOfControl(control);
  if (index < 0) return;
  // A destroyed item is forgotten even while held: no link may outlive it.
  if (eventId == kCtlCleanup) {
    ForgetDestroyedItem(index);
    return;
  }
  // While held, resizes, clicks and changes from items are dropped rather than queued.
  if (fHold > 0) return;
  switch (eventId) {
    case kCtlResized:
      Realign();
      break;
    case kCtlClick:
      // Clicks go to the click handler with the item's index when one is set; otherwise they go,
      // like other non-negative events, to the listeners with the item as sender.
      if (fClickHandler) fClickHandler(this, index);
      else fListeners->DispatchAs(control, eventId, data);
      break;
    default:
      if (eventId >= 0) fListeners->DispatchAs(control, eventId, data);
      break;
  }
}

UString TToolBarHelper::TranslateCaption(const UString& itemName, const UString& defaultText) {
  // Without a translator the "MainForm" section is looked up directly, with the item name as the
  // key.
  if (!fTranslator) return Translate(u"MainForm", itemName, defaultText);
  UString text;
  fTranslator(text, itemName, defaultText);
  return text;
}

void TToolBarHelper::UpdateCaptions() {
  // Held so that captions which change size lead to a single layout at the release. Items named
  // "drive" keep their caption.
  HoldRealign();
  for (const TItem& item : fItems) {
    if (SameName(item.Name, u"drive")) continue;
    if (TFrameCaption* caption = ItemCaption(item.Control)) SetCaptionText(caption, TranslateCaption(item.Name, {}));
  }
  ReleaseRealign();
}

TToolBarHelper* NewToolBarHelper(TFrameControl* bar, const UString& name, bool attach) {
  // The caller gets the birth reference; with attach set, the bar's tag list takes it (see
  // TToolBarStore::AddBar).
  return new TToolBarHelper(bar, name, attach);
}

TToolBarHelper* NewStatusBarHelper(TFrameControl* bar, const UString& name, bool attach) {
  return new TToolBarHelper_StatusBar(bar, name, attach);
}

// --- TToolBarHelper_StatusBar ---

void TToolBarHelper_StatusBar::Cleanup() {
  fSeparators.clear();
  fMinimumWidths.clear();
  TToolBarHelper::Cleanup();
}

int32_t TToolBarHelper_StatusBar::InsertItem(int32_t index, const UString& name, TFrameControl* control,
                                             bool relayClicks, bool relayChanges) {
  // The base call may fail (-1) or may run with no bar; in both cases no separator is made.
  const int32_t at = TToolBarHelper::InsertItem(index, name, control, relayClicks, relayChanges);
  if (at < 0 || !Bar()) return at;
  auto* separator = static_cast<TFrameDivControl*>(NewSeparatorControl(this, Bar()->NewChildFrame(), {}));
  // The bar's child list holds the separator.
  TRefObject::DropReference(separator);
  // Hidden until Realign decides whether this item's separator is shown.
  separator->SetVisible(false);
  fSeparators.insert(fSeparators.begin() + at, separator);
  // The control's width at insertion becomes its minimum; Realign never gives the item a narrower
  // slot.
  fMinimumWidths.insert(fMinimumWidths.begin() + at, control->Width());
  // The separators exist now: lay out again with them.
  RequestRealign();
  return at;
}

void TToolBarHelper_StatusBar::DropSeparatorAndWidth(int32_t index) {
  // Keeps fSeparators and fMinimumWidths parallel to the item list; the separator is also taken
  // off the bar.
  if (index < 0 || index >= static_cast<int32_t>(fSeparators.size())) return;
  TFrameDivControl* separator = fSeparators[static_cast<size_t>(index)];
  fSeparators.erase(fSeparators.begin() + index);
  fMinimumWidths.erase(fMinimumWidths.begin() + index);
  ReleaseItemControl(separator);
}

bool TToolBarHelper_StatusBar::DeleteItem(int32_t index) {
  if (!TToolBarHelper::DeleteItem(index)) return false;
  DropSeparatorAndWidth(index);
  return true;
}

void TToolBarHelper_StatusBar::ForgetDestroyedItem(int32_t index) {
  TToolBarHelper::ForgetDestroyedItem(index);
  DropSeparatorAndWidth(index);
}

TFrameDivControl* TToolBarHelper_StatusBar::SeparatorAt(int32_t index) const {
  return index >= 0 && index < static_cast<int32_t>(fSeparators.size()) ? fSeparators[static_cast<size_t>(index)]
                                                                          : nullptr;
}

int32_t TToolBarHelper_StatusBar::MinimumWidthAt(int32_t index) const {
  return index >= 0 && index < static_cast<int32_t>(fMinimumWidths.size())
             ? fMinimumWidths[static_cast<size_t>(index)]
             : 0;
}

void TToolBarHelper_StatusBar::Realign() {
  TFrameControl* bar = Bar();
  // Alignment 1 leaves the status bar unlaid, as does an empty list or a missing bar.
  if (!bar || Alignment() == 1 || fItems.empty()) return;
  const TRect margins = GetMargins();
  const int32_t vertical = margins.Top + margins.Bottom;
  const bool fromRight = Alignment() == 2;
  const int32_t count = GetCount();
  int32_t x = fromRight ? bar->Width() - margins.Right : margins.Left;
  // From the right, items are visited last to first and x moves leftward from the right margin.
  // Hidden items take no slot.
  for (int32_t k = 0; k < count; ++k) {
    const int32_t d = fromRight ? count - 1 - k : k;
    TFrameControl* control = fItems[static_cast<size_t>(d)].Control;
    if (!control || !control->IsVisible()) continue;
    control->SetSize(control->Width(), bar->Height() - vertical);
    const int32_t y = margins.Top + (bar->Height() - control->Height() - vertical) / 2;
    const int32_t slot = std::max(control->Width(), MinimumWidthAt(d));
    if (fromRight) {
      x -= slot;
      control->SetPosition(x, y);
    } else {
      control->SetPosition(x, y);
      x += slot;
    }
    TFrameDivControl* separator = SeparatorAt(d);
    if (!separator) continue;
    // A separator goes between neighbours only. With left alignment and three items, the
    // separators of items 0 and 1 show and that of item 2 is hidden; from the right, the separator
    // of item d is placed to its left, so item 0's is hidden.
    const bool shown = fromRight ? d > 0 : d + 1 < count;
    separator->SetVisible(shown);
    if (!shown) continue;
    separator->SetSize(separator->Width(), control->Height());
    if (fromRight) {
      x -= separator->Width();
      separator->SetPosition(x, y);
    } else {
      separator->SetPosition(x, y);
      x += separator->Width();
    }
  }
}

// --- TToolBarStore ---

TToolBarStore::TToolBarStore(TTextWriter* source) {
  // The store's own copy of the caption texts; TranslateCaption reads from it.
  fTexts = TRef<TIniSection>::Adopt(new TIniSection());
  FillFromSource(fTexts.Get(), source);
}

void TToolBarStore::Cleanup() {
  fBars.clear();
  fTexts.Reset();
  TEventHandler::Cleanup();
}

TToolBarHelper* TToolBarStore::AddBar(const UString& name, TFrameControl* bar, int32_t kind, uint8_t alignment) {
  // Kind 0 makes a tool bar and kind 1 a status bar; any other kind gives nil.
  if (kind != 0 && kind != 1) return nullptr;
  auto entry = std::find_if(fBars.begin(), fBars.end(), [&](const TBar& b) { return SameName(b.Name, name); });
  if (entry != fBars.end()) {
    // Re-adding a bar name replaces its helper. The old helper is taken off its bar's tag list,
    // which drops the reference that list held, and the store's reference is released next; the
    // entry keeps its place in the list.
    if (TToolBarHelper* old = entry->Helper.Get(); old && old->Bar())
      if (old->Bar()->GetTagList()->RemovePointer(static_cast<TRefObject*>(old)) >= 0)
        TRefObject::DropReference(old);
    entry->Helper.Reset();
  } else {
    entry = fBars.insert(fBars.end(), TBar{name, {}});
  }
  TToolBarHelper* helper = kind == 0 ? NewToolBarHelper(bar, name, true) : NewStatusBarHelper(bar, name, true);
  // The bar's tag list holds the birth reference, the store one of its own.
  entry->Helper = TRef<TToolBarHelper>::Share(helper);
  // Set after construction, so the helper lays out immediately with the requested alignment.
  helper->SetAlignment(alignment);
  helper->SetTranslator(TCaptionTranslator::Bind<&TToolBarStore::TranslateCaption>(this));
  return helper;
}

TToolBarHelper* TToolBarStore::FindBar(const UString& name) const {
  for (const TBar& bar : fBars)
    if (SameName(bar.Name, name)) return bar.Helper.Get();
  return nullptr;
}

TToolItemFactory TToolBarStore::GetItemFactory(const UString& itemName, const UString& barName, UString& param) {
  return fProvider ? fProvider(itemName, barName, param) : nullptr;
}

void TToolBarStore::RealignAll() {
  for (const TBar& bar : fBars)
    if (bar.Helper) bar.Helper->Realign();
}

TToolBarHelper* TToolBarStore::BarHolding(const UString& itemName) const {
  // The first bar, in the order added, whose name index knows the item.
  for (const TBar& bar : fBars)
    if (bar.Helper && bar.Helper->FindItemControl(itemName)) return bar.Helper.Get();
  return nullptr;
}

void TToolBarStore::ReleaseFirstItemAnywhere(const UString& name) {
  // Removes only the first item of that name, from the first bar holding it, and takes the control
  // off its parent.
  for (const TBar& bar : fBars)
    if (bar.Helper && bar.Helper->IndexOfName(name) >= 0) {
      ReleaseItemControl(bar.Helper->RemoveByName(name));
      return;
    }
}

// Reads entries keyPrefix1, keyPrefix2, … until one is missing; each holds "name,shown". p counts
// the shown items placed so far, so items 0..p−1 are in layout order. Example: bar [copy, cut]
// with entries "cut,1" and "copy,0": cut is found at 1 and swapped to 0, giving [cut, copy] and p
// 1; copy is found at 1, not shown, and removed. The count then equals p.
void TToolBarStore::LoadBar(const UString& barName, TIniList* layout, const UString& keyPrefix) {
  TToolBarHelper* bar = FindBar(barName);
  if (!bar) return;
  // Keeps the helper alive while the items it removes and releases fire cleanup events.
  TRef<TToolBarHelper> keep = TRef<TToolBarHelper>::Share(bar);
  bar->HoldRealign();
  int32_t p = 0;
  for (int32_t e = 0;; ++e) {
    TIniItem* entry = layout ? IniFindItem(layout, keyPrefix + IntegerToText(e + 1)) : nullptr;
    if (!entry) break;
    TCommaList fields;
    IniSplitValue(entry, fields, ',');
    const UString name = fields.ItemText(0);
    // Shown only when the second field is exactly "1"; a missing field means hidden.
    const bool shown = fields.ItemBytes(1).ToText() == u"1";
    const int32_t found = bar->IndexOfName(name, e);
    if (found >= 0) {
      if (shown) bar->SwapItems(found, p);
      else ReleaseItemControl(bar->RemoveByName(name));
    } else {
      // An item missing from this bar is taken from any other bar so it does not appear twice;
      // separators and spacers may repeat, so they are left alone.
      if (!SameName(name, kSeparatorName) && !SameName(name, kSpacerName)) ReleaseFirstItemAnywhere(name);
      if (shown) {
        UString param;
        if (TToolItemFactory factory = GetItemFactory(name, bar->Name(), param))
          bar->AddItem(p, factory, name, param);
      }
    }
    if (shown) ++p;
  }
  // Items past the last shown entry are not in the layout and are removed and released from the
  // end.
  while (bar->GetCount() > p) {
    const int32_t last = bar->GetCount() - 1;
    TFrameControl* control = bar->GetItemControl(last);
    bar->RemoveControl(control);
    ReleaseItemControl(control);
  }
  bar->UpdateCaptions();
  bar->ReleaseRealign();
}

void TToolBarStore::TranslateCaption(UString& text, const UString& itemName, const UString& defaultText) {
  // The text entry "localkey_<item>" holds "key,default". With two fields the key is translated
  // with the second field as default; with one, the given default is used. An absent first field
  // falls back to the item name.
  TIniItem* entry = fTexts ? IniFindItem(fTexts.Get(), u"localkey_" + itemName) : nullptr;
  if (!entry) {
    text = defaultText;
    return;
  }
  TCommaList fields;
  IniSplitValue(entry, fields, ',');
  if (fields.Count() < 2) {
    text = Translate(u"MainForm", fields.ItemTextDef(0, itemName), defaultText);
    return;
  }
  text = Translate(u"MainForm", fields.ItemTextDef(0, itemName), fields.ItemText(1));
}

TFrameControl* TToolBarStore::FindItemControl(const UString& name) const {
  TToolBarHelper* bar = BarHolding(name);
  return bar ? bar->FindItemControl(name) : nullptr;
}

TFrameControl* TToolBarStore::RemoveItem(const UString& name) {
  TToolBarHelper* bar = BarHolding(name);
  return bar ? bar->RemoveByName(name) : nullptr;
}

bool TToolBarStore::IsItemVisible(const UString& name) const {
  TFrameControl* control = FindItemControl(name);
  return control && control->IsVisible();
}

bool TToolBarStore::IsItemEnabled(const UString& name) const {
  TFrameControl* control = FindItemControl(name);
  return control && control->IsEnabled();
}

void TToolBarStore::SetItemVisible(const UString& name, bool visible) {
  // All bars are realigned, because layout skips hidden items.
  if (TFrameControl* control = FindItemControl(name)) control->SetVisible(visible);
  RealignAll();
}

void TToolBarStore::SetItemEnabled(const UString& name, bool enabled) {
  if (TFrameControl* control = FindItemControl(name)) control->SetEnabled(enabled);
}

void TToolBarStore::GetItemCaption(const UString& name, UString& text) const {
  TFrameControl* control = FindItemControl(name);
  // A publish button's caption is never read; text is left unchanged.
  if (IsPublishButton(control)) return;
  if (TFrameCaption* caption = ItemCaption(control)) text = caption->Text();
}

UString TToolBarStore::GetCommentText(const UString& name) const {
  auto* comment = dynamic_cast<TFrameToolComment*>(FindItemControl(name));
  return comment && comment->Edit() ? comment->Edit()->GetText() : UString();
}

void TToolBarStore::SetCommentText(const UString& name, const UString& text) {
  auto* comment = dynamic_cast<TFrameToolComment*>(FindItemControl(name));
  if (comment && comment->Edit() && comment->Edit()->GetText() != text) comment->Edit()->SetText(text);
}

void TToolBarStore::SetItemCaption(const UString& name, const UString& text) {
  TFrameControl* control = FindItemControl(name);
  TFrameCaption* caption = ItemCaption(control);
  if (!caption) return;
  SetCaptionText(caption, text);
  // Only plain captions and comments are resized to their preferred width and the bars realigned;
  // buttons keep their size.
  if (caption == control || dynamic_cast<TFrameToolComment*>(control)) {
    caption->SetSize(caption->GetWidth(), caption->Height());
    RealignAll();
  }
}

void TToolBarStore::SetItemHint(const UString& name, const UString& text) {
  TFrameControl* control = FindItemControl(name);
  if (!control) return;
  // Only the text before the first '|' is shown, as a one-line hint.
  SetControlHint(control, text.substr(0, text.find(u'|')), kHintOneLine);
}

// --- TToolControlHelper ---

TToolControlHelper::TToolControlHelper(TTextWriter* source) {
  fSection = TRef<TIniSection>::Adopt(new TIniSection());
  FillFromSource(fSection.Get(), source);
}

void TToolControlHelper::Cleanup() {
  fSection.Reset();
  TRefObject::Cleanup();
}

TToolItemFactory TToolControlHelper::GetItemFactory(const UString& itemName, const UString& barName, UString& param) {
  // Names are compared exactly here. "drive" has no factory. param is the item's value in the
  // section, or empty when the section or key is missing.
  if (itemName == u"drive") return nullptr;
  param = fSection ? IniReadString(fSection.Get(), itemName, {}) : UString();
  const TToolItemFactories& f = ToolItemFactories;
  if (itemName == kSeparatorName) return &NewSeparatorControl;
  if (itemName == kSpacerName) return &NewSpacerControl;
  if (itemName == u"textcomment") return f.Comment;
  // The publish factory is used only on a top bar; elsewhere "publish" is an ordinary tool button.
  if (itemName == u"publish") return IsTopBar(barName) ? f.PublishButton : f.ToolButton;
  if (itemName == u"filelistsize") return f.FileListSize;
  if (IsStatusLabelName(itemName)) return f.StatusLabel;
  // On a top bar every remaining item is a large button; elsewhere only the five listed names are.
  if (IsTopBar(barName)) return f.LargeButton;
  static constexpr std::array<const char16_t*, 5> kLarge = {u"newproject", u"openproject", u"saveproject", u"undo",
                                                            u"redo"};
  for (const char16_t* large : kLarge)
    if (itemName == large) return f.LargeButton;
  return f.ToolButton;
}

// Empties the factory table, so factories read from it afterwards are all empty.
void FinalizeToolBars() { ToolItemFactories = {}; }

}  // namespace tamrel
