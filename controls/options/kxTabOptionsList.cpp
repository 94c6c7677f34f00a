/*
 * Builds the tab strip of option dialogs and a vertically scrolling panel out of frame controls.
 * TFrameTabList keeps tabs and dividers in fItems, lays them out in a row or a column, and treats
 * its focused child as the selected tab. It makes that tab one pixel taller and marks it with a
 * TShadowLayer child kept after every tab. Each tab paints itself from four nine-patch pictures,
 * decoded once into shared globals until FinalizeTabOptionsList clears them. TFrameScrollPanel
 * routes every new child frame into a TFrameContainer that grows to its lowest child; it moves and
 * clips that container, and creates a TFrameVTabScrollBar with a TVerticalScroll thumb once the
 * content overflows, syncing the two through the bar's change event, ScrollTo and UpdateLayout.
 */
#include "controls/options/kxTabOptionsList.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/time/kxClock.h"
#include "imaging/embedded/EmbeddedPictures.h"
#include "imaging/images/kxImage.h"
#include "text/elements/kxTextElement.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/drawing/kxDrawSurface.h"
#include "ui/frames/kxDrawFrames.h"
#include "ui/ninepatch/kxNinePatchUtils.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {

namespace {

// 96-DPI units.
constexpr double kTabWidth = 110;
constexpr double kTabHeight = 29;
constexpr double kCaptionLeft = 16;
constexpr double kCaptionVertical = 8;
constexpr double kDividerIndent = 10;
constexpr TColor kDividerLineColor = 0xFFD5DFE5u;

// Decoded on first use, released at finalisation.
std::array<TNinePatch, 4> gTabPatches;
// Set before decoding, so TabPatch tries the four pictures only once even if one of them yields no
// bitmap; FinalizeTabOptionsList resets it so the next use decodes again.
bool gTabPatchesMade = false;

// Returns the shared nine-patch for a record, decoding all four on the first call with a valid
// record. An out-of-range record returns nil without decoding, and so does a patch whose picture
// produced no bitmap; MakeTabImage turns that nil into a nil image.
const TNinePatch* TabPatch(int32_t record) {
  if (record < 0 || record >= static_cast<int32_t>(gTabPatches.size())) return nullptr;
  if (!gTabPatchesMade) {
    gTabPatchesMade = true;
    NinePatchAssignPicture(gTabPatches[kTabImageNormal], EmbeddedPicture(TEmbeddedPicture::TabBodyPicture), u"tab.png",
                           16, 1, 8, 1);
    NinePatchAssignPicture(gTabPatches[kTabImageHot], EmbeddedPicture(TEmbeddedPicture::TabHotBodyPicture),
                           u"tab.png", 16, 1, 8, 1);
    NinePatchAssignPicture(gTabPatches[kTabImageOverlay], EmbeddedPicture(TEmbeddedPicture::TabOverlayPicture),
                           u"tab.png", 4, 2, 1, 4);
    NinePatchAssignPicture(gTabPatches[kTabImageHotOverlay], EmbeddedPicture(TEmbeddedPicture::TabStrongEdgePicture),
                           u"tab.png", 4, 2, 1, 4);
  }
  const TNinePatch& patch = gTabPatches[static_cast<std::size_t>(record)];
  return patch.Bitmap ? &patch : nullptr;
}

// A nil image counts as 0 x 0, which UpdateTabImage never takes for a match because it also checks
// the image itself.
TPoint TabOptionsImageSize(const TImage* image) { return image ? image->Params().Size : kZeroPoint; }

// Nil when the control has no style sheet; MakeTabImage then skips recolouring.
TStylesStore* TabOptionsStoreOf(TFrameControl* control) {
  TControlStyles* styles = control->GetStyles();
  return styles ? styles->Store() : nullptr;
}

// Without a style sheet the scale is 1, so Trunc then returns the 96-DPI value cut to an integer.
double StyleScaleX(TFrameControl* control) {
  TControlStyles* styles = control->GetStyles();
  return styles ? styles->ScaleX : 1.0;
}

// Stretches the whole image over the given size from the origin; a missing image is skipped, so
// Paint can pass images that failed to build.
void DrawWholeImage(TDrawSurface* surface, TImage* image, int32_t width, int32_t height) {
  if (image) surface->DrawImage(image, {0, 0}, {width, height}, 0, 0);
}

}  // namespace

// Stretches the record's single patch to width x height and, when a styles store exists, hands the
// result to it for recolouring; nil for an unknown record, a picture without bitmap or a size
// under 1.
TRef<TImage> MakeTabImage(TStylesStore* store, int32_t record, int32_t width, int32_t height) {
  const TNinePatch* patch = TabPatch(record);
  if (!patch || width < 1 || height < 1) return nullptr;
  TRef<TImage> image = MakeNinePatchImage(width, height, std::span<const TNinePatch>(patch, 1), 1, u"tab");
  return store && image ? store->RecolorImage(std::move(image)) : image;
}

// Rebuilds only on a size change: an existing 110 x 30 image asked for 110 x 30 stays and returns
// false, asked for 110 x 31 is replaced and returns true, asked for 0 x 31 is released and returns
// false. True is returned even when the rebuild yields nil.
bool UpdateTabImage(TStylesStore* store, TRef<TImage>& image, int32_t record, int32_t width, int32_t height) {
  const TPoint size = TabOptionsImageSize(image.Get());
  if (image && size.X == width && size.Y == height) return false;
  if (width < 1 || height < 1) {
    image.Reset();
    return false;
  }
  image = MakeTabImage(store, record, width, height);
  return true;
}

// Clears every shared patch and the decoded flag, so the next TabPatch call decodes again.
void FinalizeTabOptionsList() {
  for (TNinePatch& patch : gTabPatches) NinePatchClear(patch);
  gTabPatchesMade = false;
}

// --- TFrameTabList -------------------------------------------------------------------------

TFrameTabList* NewFrameTabList(TDrawFrame* frame) { return new TFrameTabList(frame); }

TFrameTabList::TFrameTabList(TDrawFrame* frame) : TFrameControl(frame) { TFrameControl::SetTabStop(false); }

// Only forgets the raw pointers; the items and the shadow layer are children held by the child
// list.
void TFrameTabList::Cleanup() {
  fItems.clear();
  fShadowLayer = nullptr;
  TFrameControl::Cleanup();
}

// Scales by the style sheet's ScaleX and truncates: at scale 1.5, 110 gives 165 and 29 gives 43
// (43.5 cut down).
int32_t TFrameTabList::Trunc(double units) { return static_cast<int32_t>(units * StyleScaleX(this)); }

// Repositions every item for the new axis before firing kTabListOrientationChanged, so listeners
// see the final layout; the same orientation again does nothing.
void TFrameTabList::SetOrientation(uint8_t orientation) {
  if (orientation == fOrientation) return;
  fOrientation = orientation;
  Relayout();
  NotifyEvent(kTabListOrientationChanged, nullptr);
}

// A horizontal strip has a fixed height of one scaled tab height whatever was asked; a vertical
// one may grow but never shrinks below one scaled tab width and height.
void TFrameTabList::ConstrainSize(int32_t& width, int32_t& height) {
  TFrameControl::ConstrainSize(width, height);
  if (fOrientation == kTabListHorizontal) {
    height = Trunc(kTabHeight);
  } else {
    width = std::max(width, Trunc(kTabWidth));
    height = std::max(height, Trunc(kTabHeight));
  }
}

void TFrameTabList::Resized() {
  Relayout();
  TFrameControl::Resized();
}

// The preferred width: one scaled tab width for a row, and for a column the widest item's own
// preferred width, at least one tab width.
int32_t TFrameTabList::GetWidth() {
  if (fOrientation == kTabListHorizontal) return Trunc(kTabWidth);
  int32_t widest = ScaleX(kTabWidth);
  for (TFrameTab* item : fItems) widest = std::max(widest, item->GetWidth());
  return widest;
}

// The preferred height: the sum of item heights in a column, the tallest item in a row, at least
// one scaled tab height there. The column sum includes the selected tab's extra pixel, which
// Relayout overlaps with the next item.
int32_t TFrameTabList::GetHeight() {
  if (fOrientation == kTabListVertical) {
    int32_t sum = 0;
    for (TFrameTab* item : fItems) sum += item->Height();
    return sum;
  }
  int32_t tallest = Trunc(kTabHeight);
  for (TFrameTab* item : fItems) tallest = std::max(tallest, item->Height());
  return tallest;
}

// A bad index appends: index -1 or 7 in a 5-item list inserts at 5. The shadow layer is then
// renewed so it again lies on the newest child frame, above the inserted item, before the items
// are laid out.
TFrameTab* TFrameTabList::Insert(int32_t index, TFrameTab* item) {
  TRefObject::DropReference(item);  // the child list holds it
  if (index < 0 || index > GetCount()) index = GetCount();
  fItems.insert(fItems.begin() + index, item);
  RenewShadowLayer();
  Relayout();
  return item;
}

// A new layer on a new last frame lies above every tab.
void TFrameTabList::RenewShadowLayer() {
  // The old layer's child is removed first so only one shadow layer exists; the new one takes the
  // selected tab's bounds at once when there is a selection.
  if (fShadowLayer) RemoveChildAt(fShadowLayer->IndexInParent());
  fShadowLayer = new TShadowLayer(NewChildFrame(), this);
  TRefObject::DropReference(fShadowLayer);
  if (TFrameTab* selected = GetSelectedTab()) fShadowLayer->SetBoundsRect(selected->GetBounds());
}

TFrameTab* TFrameTabList::AddTab(int32_t index, const UString& text) {
  // The shadow layer is taken out before the tab's frame is made; Insert then creates a fresh one
  // after it, keeping the layer above all tabs.
  if (fShadowLayer) {
    RemoveChildAt(fShadowLayer->IndexInParent());
    fShadowLayer = nullptr;
  }
  // TabFactory lets callers supply a TFrameTab subclass; either way the tab gets a child frame of
  // the list.
  TFrameTab* tab = TabFactory ? TabFactory(NewChildFrame(), this) : new TFrameTab(NewChildFrame(), this);
  tab->SetText(text);
  // The starting size matches the axis: full list width in a column, full list height in a row;
  // the tab's ConstrainSize may enlarge it.
  if (fOrientation == kTabListVertical)
    tab->SetSize(Width(), ScaleX(kTabHeight));
  else
    tab->SetSize(ScaleX(kTabWidth), Height());
  Insert(index, tab);
  // AddTab fires the list's change notification; AddDivider and Insert do not.
  Changed(nullptr);
  return tab;
}

TFrameTab* TFrameTabList::AddDivider(int32_t index) {
  if (fShadowLayer) {
    RemoveChildAt(fShadowLayer->IndexInParent());
    fShadowLayer = nullptr;
  }
  auto* divider = new TFrameTabDivider(NewChildFrame(), this);
  if (fOrientation == kTabListVertical)
    divider->SetSize(Width(), ScaleX(kTabHeight));
  else
    divider->SetSize(ScaleX(kTabWidth), Height());
  return Insert(index, divider);
}

// Removing the selected tab first moves the selection to the next selectable visible item after
// it, else the nearest one before it, without wrapping; when neither exists the focus is cleared.
// Dividers return false because GetTab skips them.
bool TFrameTabList::DeleteTab(int32_t index) {
  TFrameTab* tab = GetTab(index);
  if (!tab) return false;
  if (tab == GetSelectedTab() && !SelectFrom(index + 1, 1, false) && !SelectFrom(index - 1, -1, false))
    SetFocusedChild(nullptr);
  // Erased from fItems before the child is removed, so the following Relayout no longer sees it.
  fItems.erase(fItems.begin() + index);
  RemoveChildAt(tab->IndexInParent());
  Relayout();
  return true;
}

// Bounds-checked access to fItems, dividers included.
TFrameTab* TFrameTabList::ItemAt(int32_t index) const noexcept {
  return index >= 0 && index < GetCount() ? fItems[static_cast<std::size_t>(index)] : nullptr;
}

TFrameTab* TFrameTabList::GetTab(int32_t index) const noexcept {
  TFrameTab* item = ItemAt(index);
  // A divider is recognised by its dynamic type, so TabFactory subclasses of TFrameTab still count
  // as tabs.
  return item && !dynamic_cast<TFrameTabDivider*>(item) ? item : nullptr;
}

int32_t TFrameTabList::IndexOf(const TFrameTab* tab) const noexcept {
  const auto it = std::find(fItems.begin(), fItems.end(), tab);
  return it == fItems.end() ? -1 : static_cast<int32_t>(it - fItems.begin());
}

// Only a focused child that is in fItems counts, so a focused shadow layer or any other child
// gives nil.
TFrameTab* TFrameTabList::GetSelectedTab() const noexcept {
  auto* tab = dynamic_cast<TFrameTab*>(FocusedChild());
  return tab && IndexOf(tab) >= 0 ? tab : nullptr;
}

// The first selectable, visible item from start on in the step's direction.
bool TFrameTabList::SelectFrom(int32_t start, int32_t step, bool wrap) {
  // With wrap the second pass restarts from the far end and scans the whole list: for 5 items,
  // start 3 and step 1 it checks 3 and 4, then 0 to 4. Without wrap only the first pass runs.
  // Dividers fail CanSelect and are skipped.
  for (int32_t pass = 0; pass < (wrap ? 2 : 1); ++pass) {
    for (int32_t i = start; i >= 0 && i < GetCount(); i += step) {
      TFrameTab* item = ItemAt(i);
      if (item->CanSelect() && item->IsVisible()) {
        SetFocusedChild(item);
        return true;
      }
    }
    start = step > 0 ? 0 : GetCount() - 1;
  }
  return false;
}

bool TFrameTabList::SelectNext(bool wrap) {
  // With no selection IndexOf gives -1, so the forward search starts at item 0 and the backward
  // search at the last item.
  const int32_t selected = IndexOf(GetSelectedTab());
  return SelectFrom(selected < 0 ? 0 : selected + 1, 1, wrap);
}

bool TFrameTabList::SelectPrevious(bool wrap) {
  const int32_t selected = IndexOf(GetSelectedTab());
  return SelectFrom(selected < 0 ? GetCount() - 1 : selected - 1, -1, wrap);
}

// Calls beyond the count are ignored once it is zero; Relayout runs only when the count drops from
// 1 to 0.
void TFrameTabList::EndUpdate() {
  if (fHoldCount > 0 && --fHoldCount == 0) Relayout();
}

// Clips the item to start ScaleY(2) below its top, hiding the rows the taller selected tab
// overlaps. A nil item or one without a frame is skipped, so an ItemAt result past the end does
// nothing.
void TFrameTabList::SetItemClip(TFrameTab* item, bool clip) {
  if (!item || !item->Frame()) return;
  TDrawFrame::SetClip(item->Frame(), MakeRect(0, ScaleY(2), item->Width(), item->Height()), clip);
}

// Skipped while BeginUpdate holds or with no items. Items are placed edge to edge from the origin
// along the axis and centred across it.
void TFrameTabList::Relayout() {
  if (fHoldCount > 0 || fItems.empty()) return;
  TFrameTab* selected = GetSelectedTab();
  int32_t x = 0, y = 0;
  for (TFrameTab* item : fItems) {
    if (fOrientation == kTabListHorizontal) {
      // The selected tab keeps its one extra pixel.
      item->SetSize(item->GetWidth(), Height() + (item == selected ? 1 : 0));
      // Integer division centres: a normal tab of height H sits at 0, and the selected one of H+1
      // gets (H-(H+1))/2, which is also 0, so its extra pixel hangs below the strip.
      item->SetPosition(x, (Height() - item->Height()) / 2);
      x += item->Width();
    } else {
      item->SetSize(Width(), item->Height());
      item->SetPosition((Width() - item->Width()) / 2, y);
      // In a column the item after the selected tab starts one pixel earlier, overlapping its
      // extra row; items already clipped get their clip renewed for their current size.
      y += item == selected ? item->Height() - 1 : item->Height();
      if (item->Frame() && TDrawFrame::IsClipped(item->Frame())) SetItemClip(item, true);
    }
  }
}

// Runs before the base changes the focus, so GetSelectedTab still returns the old tab: it loses
// its extra pixel and the item after it is unclipped.
void TFrameTabList::FocusChangeBegin(TFrameControl* newChild) {
  if (TFrameTab* old = GetSelectedTab()) {
    old->SetSize(old->Width(), old->Height() - 1);
    SetItemClip(ItemAt(IndexOf(old) + 1), false);
  }
  TFrameControl::FocusChangeBegin(newChild);
}

// Runs after the focus has moved: the new tab gains its pixel, the item after it is clipped,
// positions are recomputed, and the shadow layer follows the tab's final bounds.
void TFrameTabList::FocusChangeEnd() {
  if (TFrameTab* selected = GetSelectedTab()) {
    selected->SetSize(selected->Width(), selected->Height() + 1);
    SetItemClip(ItemAt(IndexOf(selected) + 1), true);
    Relayout();
    if (fShadowLayer) fShadowLayer->SetBoundsRect(selected->GetBounds());
  } else {
    Relayout();
  }
  TFrameControl::FocusChangeEnd();
}

// --- TFrameTab -----------------------------------------------------------------------------

TFrameTab::TFrameTab(TDrawFrame* frame, TFrameTabList* list) : TFrameControl(frame), fList(list) {
  // Dark themes fill with HiLight3D at alpha 128, others with TextBackground; without a style
  // sheet the fill stays 0.
  if (TControlStyles* styles = GetStyles())
    fFillColor = styles->IsDarkTheme() ? SetColorAlpha(styles->HiLight3D, 128) : styles->TextBackground;
  // Subscribes to the list's focus-change end, which HandleEvent uses to keep the selected bit in
  // step with the list's focus.
  if (fList) TFrameControl::GetEvents(fList)->Subscribe(kCtlFocusChangeEnd, this);
}

// Releases the four tab images; caption and list are plain pointers and are only forgotten.
void TFrameTab::Cleanup() {
  for (TRef<TImage>& image : fImages) image.Reset();
  fCaption = nullptr;
  fList = nullptr;
  TFrameControl::Cleanup();
}

int32_t TFrameTab::Trunc(double units) { return static_cast<int32_t>(units * StyleScaleX(this)); }

// Nil for a record outside 0..3 and for a record whose image was never built.
TImage* TFrameTab::Image(int32_t record) const noexcept {
  return record >= 0 && record < 4 ? fImages[record].Get() : nullptr;
}

void TFrameTab::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFrameControl::HandleEvent(sender, eventId, data);
  // Only the list's own focus-change end matters. The focused tab adds the selected bit and keeps
  // its hot bit; every other tab drops to state 0, losing hot as well.
  if (eventId != kCtlFocusChangeEnd || !fList || sender != fList) return;
  if (fList->FocusedChild() == this)
    SetState(fState | kTabStateSelected);
  else
    SetState(0);
}

void TFrameTab::SetState(uint8_t state) {
  // A tab that cannot be selected, such as a divider, is forced to 0, so hover and clicks leave it
  // unchanged.
  if (!CanSelect()) state = 0;
  if (state == fState) return;
  const bool selectedChanged = ((state ^ fState) & kTabStateSelected) != 0;
  fState = state;
  // Bold follows the selected bit only when that bit flips and BoldWhenSelected is set.
  if (selectedChanged && fCaption && BoldWhenSelected) {
    TFontParams font = fCaption->Font();
    const TFontStyleSet bold = FontStyleBit(fs_Bold);
    font.Style = (state & kTabStateSelected) ? (font.Style | bold) : (font.Style & ~bold);
    fCaption->SetFont(font, fCaption->InheritMask() & ~FontParamBit(fp_Style));
  }
  // The caption's vertical offset depends on the selected bit, so it is laid out again; a hot-only
  // change just redraws.
  if (selectedChanged) LayoutCaption();
  RequestRedraw();
}

void TFrameTab::SetText(const UString& text) {
  if (!fCaption) {
    // The caption is created on first use as a child that ignores the mouse, so clicks reach the
    // tab; it takes the alignment stored earlier.
    fCaption = NewFrameCaption(NewChildFrame(), TByteString());
    TRefObject::DropReference(fCaption);  // the child list holds it
    fCaption->MouseTransparent = true;
    fCaption->SetAlignment(static_cast<uint8_t>(fAlignment));
  }
  fCaption->SetText(text);
  LayoutCaption();
}

UString TFrameTab::GetText() const { return fCaption ? fCaption->Text() : UString(); }

void TFrameTab::SetFont(const TFontParams& font) {
  // Setting a font before any text creates an empty caption to hold it; the font is applied with
  // an inherit mask of 0.
  if (!fCaption) SetText(UString());
  fCaption->SetFont(font, 0);
  LayoutCaption();
}

TFontParams TFrameTab::GetFont() const { return fCaption ? fCaption->Font() : TFontParams(); }

// Stored even without a caption, for SetText to apply when it creates one.
void TFrameTab::SetAlignment(int32_t value) {
  fAlignment = value;
  if (fCaption) fCaption->SetAlignment(static_cast<uint8_t>(value));
}

void TFrameTab::SetFillColor(TColor color) {
  if (color == fFillColor) return;
  fFillColor = color;
  RequestRedraw();
}

int32_t TFrameTab::GetIndex() const noexcept { return fList ? fList->IndexOf(this) : -1; }

// The caption's width in its current style; 0 without a caption.
int32_t TFrameTab::CaptionWidth() const { return fCaption ? fCaption->GetWidth() : 0; }

// Measured bold and italic, so that selecting a tab never widens it.
int32_t TFrameTab::WidestCaptionWidth() const {
  // Falls back to the plain width without a caption, with empty text or without a frame to measure
  // in; the bold-italic measurement can only raise the result, through max.
  if (!fCaption || fCaption->Text().empty() || !fCaption->Frame()) return CaptionWidth();
  TFontParams font = fCaption->Font();
  font.Style |= FontStyleBit(fs_Bold) | FontStyleBit(fs_Italic);
  const UString& text = fCaption->Text();
  TRef<TTextElement> element =
      TDrawFrame::CreateTextElement(fCaption->Frame(), text, 1, static_cast<int32_t>(text.size()), font, 0);
  return std::max(CaptionWidth(), element ? element->GetTextWidth() : 0);
}

// The caption spans the tab minus both margins, starts at the left margin and is centred
// vertically, one pixel lower when unselected: a tab 29 high with a 15-high caption gives y 7
// selected and 8 otherwise.
void TFrameTab::LayoutCaption() {
  if (!fCaption) return;
  const int32_t height = fCaption->GetHeight();
  fCaption->SetSize(std::max(0, Width() - CaptionMargins()), height);
  fCaption->SetPosition(ScaleX(kCaptionLeft), (Height() - height) / 2 + ((fState & kTabStateSelected) ? 0 : 1));
}

// Keeps the four images sized to the tab: the bodies one row taller than the tab, the hot overlay
// two and the overlay three. TShadowLayer draws the overlay again from the selected tab's bottom
// edge down.
void TFrameTab::UpdateImages() {
  TStylesStore* store = TabOptionsStoreOf(this);
  const int32_t w = Width(), h = Height();
  UpdateTabImage(store, fImages[kTabImageNormal], kTabImageNormal, w, h + 1);
  UpdateTabImage(store, fImages[kTabImageHot], kTabImageHot, w, h + 1);
  UpdateTabImage(store, fImages[kTabImageOverlay], kTabImageOverlay, w, h + 3);
  UpdateTabImage(store, fImages[kTabImageHotOverlay], kTabImageHotOverlay, w, h + 2);
}

// The minimum width is the caption plus margins when the list fits captions, otherwise one scaled
// tab width; the minimum height is one scaled tab height.
void TFrameTab::ConstrainSize(int32_t& width, int32_t& height) {
  TFrameControl::ConstrainSize(width, height);
  const bool fit = fList && fList->FitCaptions;
  width = std::max(width, fit ? CaptionWidth() + CaptionMargins() : Trunc(kTabWidth));
  height = std::max(height, Trunc(kTabHeight));
}

// The caption first, then the images for the new size, then the base notification.
void TFrameTab::Resized() {
  LayoutCaption();
  UpdateImages();
  TFrameControl::Resized();
}

// The preferred width uses the bold-italic caption width, so it can exceed what ConstrainSize
// enforces; with FitCaptions and no caption it is 0.
int32_t TFrameTab::GetWidth() {
  int32_t width = fList && fList->FitCaptions ? 0 : Trunc(kTabWidth);
  if (fCaption) width = std::max(width, WidestCaptionWidth() + CaptionMargins());
  return width;
}

// Measured bold and italic too, so that selecting a tab never makes it taller.
int32_t TFrameTab::TallestCaptionHeight() const {
  // 0 without a caption, the plain height when nothing can be measured, else the larger of the
  // plain height and the bold-italic font height.
  if (!fCaption) return 0;
  const int32_t height = fCaption->GetHeight();
  if (fCaption->Text().empty() || !fCaption->Frame()) return height;
  TFontParams font = fCaption->Font();
  font.Style |= FontStyleBit(fs_Bold) | FontStyleBit(fs_Italic);
  kxTextElement::TFontSize size{};
  TDrawFrame::GetFontMetrics(fCaption->Frame(), size, font);
  return std::max(height, size.Height);
}

// The caption plus ScaleX(8) above and below, at least one scaled tab height: at scale 1 a
// 16-pixel caption gives 32, a 12-pixel one gives 29.
int32_t TFrameTab::GetHeight() {
  const int32_t caption = TallestCaptionHeight();
  return std::max(caption + 2 * ScaleX(kCaptionVertical), Trunc(kTabHeight));
}

// Extends the paint area at least one scaled row below the bounds, where the bodies drawn
// Height()+1 high reach.
void TFrameTab::GetPaintRect(TRect& rect) {
  TFrameControl::GetPaintRect(rect);
  rect.Bottom = std::max(rect.Bottom, Height() + ScaleY(1));
}

// State 0 and hot-only draw their prebuilt body image alone. Any selected state, or a missing body
// image, fills with fFillColor, adds the hot overlay when hot, and finally draws the overlay.
void TFrameTab::Paint(TDrawSurface* surface) {
  if (!surface) return;
  const int32_t w = Width(), h = Height() + 1;
  TImage* normal = fImages[kTabImageNormal].Get();
  TImage* hot = fImages[kTabImageHot].Get();
  if (fState == 0 && normal) return DrawWholeImage(surface, normal, w, h);
  if (fState == kTabStateHot && hot) return DrawWholeImage(surface, hot, w, h);
  surface->FillRect({0, 0}, {w, h}, fFillColor);
  if (fState & kTabStateHot) DrawWholeImage(surface, fImages[kTabImageHotOverlay].Get(), w, h);
  DrawWholeImage(surface, fImages[kTabImageOverlay].Get(), w, h);
}

void TFrameTab::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  TFrameControl::MouseEvent(mouse);
  if (!mouse) return;
  // Hot follows whether the pointer is inside; leftHeld tests bit 0x10 of the shift mask.
  const bool inside = ContainsPoint(mouse->Pos.X, mouse->Pos.Y);
  const bool leftHeld = (mouse->Shift & 0x70 & 0x10) != 0;
  const uint8_t hot = inside ? kTabStateHot : 0;
  switch (mouse->Kind) {
    case kxDrawFrameUtils::kMouseMove:
      // While the mouse is captured, moves do not change hover.
      if (!mouse->Captured) SetState(static_cast<uint8_t>((fState & ~kTabStateHot) | hot));
      break;
    case kxDrawFrameUtils::kMouseDown:
      // Buttons 1 and 4 select by focusing the tab in the list, if it can be selected; with
      // leftHeld the state also becomes selected alone at once.
      if ((mouse->Button == 1 || mouse->Button == 4) && CanSelect() && fList) {
        fList->SetFocusedChild(this);
        if (leftHeld) SetState(kTabStateSelected);
      }
      break;
    case kxDrawFrameUtils::kMouseUp:
      // With leftHeld the state becomes selected alone, dropping hot; otherwise hot follows the
      // pointer and the selected bit is kept.
      SetState(leftHeld ? kTabStateSelected : static_cast<uint8_t>((fState & ~kTabStateHot) | hot));
      break;
    default: break;
  }
}

void TFrameTab::MouseLeave() {
  // Drops only the hot bit, keeping the selected one.
  SetState(static_cast<uint8_t>(fState & ~kTabStateHot));
  TFrameControl::MouseLeave();
}

// --- TFrameTabDivider ----------------------------------------------------------------------

void TFrameTabDivider::SetThickness(int32_t value) {
  // Reapplies the current size so ConstrainSize recomputes it with the new thickness.
  fThickness = value;
  SetSize(Width(), Height());
}

void TFrameTabDivider::ConstrainSize(int32_t& width, int32_t& height) {
  TFrameTab::ConstrainSize(width, height);
  // The thickness is at least 1 and scaled: 5 at scale 1.5 gives 7. In a row the divider is only
  // that wide; in a column it is at least Trunc(110) wide.
  const int32_t thickness = Trunc(std::max(fThickness, 1));
  const bool vertical = fList && fList->Orientation() == kTabListVertical;
  width = vertical ? std::max(width, Trunc(110)) : thickness;
  // The height overrides the base result: with caption text it is the indent plus the caption
  // height, otherwise the scaled thickness.
  height = fCaption && !fCaption->Text().empty() ? Trunc(kDividerIndent) + fCaption->GetHeight() : thickness;
}

void TFrameTabDivider::LayoutCaption() {
  TFrameTab::LayoutCaption();
  if (!fCaption) return;
  const TPoint at = fCaption->GetPosition();
  // Shifts the caption right by the divider indent beyond the tab's left margin.
  fCaption->SetPosition(at.X + Trunc(kDividerIndent), at.Y);
}

void TFrameTabDivider::Paint(TDrawSurface* surface) {
  if (!surface) return;
  DrawWholeImage(surface, fImages[kTabImageNormal].Get(), Width(), Height() + 1);
  // Only a divider whose text is exactly "-" gets the line, drawn from the indent to the right
  // edge less the indent, at mid-height and Trunc(1) thick.
  if (GetText() != u"-") return;
  const int32_t indent = Trunc(kDividerIndent), y = (Height() + 1) / 2;
  surface->FillRect({indent, y}, {Width() - indent, y + Trunc(1)}, kDividerLineColor);
}

// --- TShadowLayer --------------------------------------------------------------------------

TShadowLayer::TShadowLayer(TDrawFrame* frame, TFrameTabList* list) : TFrameControl(frame), fList(list) {
  // Listens for the list's focus-change end to repaint at the new selection.
  if (fList) TFrameControl::GetEvents(fList)->Subscribe(kCtlFocusChangeEnd, this);
}

void TShadowLayer::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFrameControl::HandleEvent(sender, eventId, data);
  if (eventId == kCtlFocusChangeEnd) RequestRedraw();
}

// Extends the paint area down to the overlay image's height, so rows beyond the layer's bounds,
// which equal the selected tab's, can be painted.
void TShadowLayer::GetPaintRect(TRect& rect) {
  TFrameControl::GetPaintRect(rect);
  TFrameTab* tab = fList ? fList->GetSelectedTab() : nullptr;
  if (TImage* overlay = tab ? tab->Image(kTabImageOverlay) : nullptr)
    rect.Bottom = std::max(rect.Bottom, TabOptionsImageSize(overlay).Y);
}

// The strip of the overlay below the selected tab's bottom edge.
void TShadowLayer::Paint(TDrawSurface* surface) {
  // Draws nothing without a surface, a selected tab or that tab's overlay image.
  TFrameTab* tab = fList ? fList->GetSelectedTab() : nullptr;
  TImage* overlay = tab ? tab->Image(kTabImageOverlay) : nullptr;
  if (!surface || !overlay) return;
  surface->DrawImage(overlay, {0, tab->Height()}, {tab->Width(), TabOptionsImageSize(overlay).Y}, 0, 0);
}

// --- TFrameContainer -----------------------------------------------------------------------

void TFrameContainer::ChildAdded(TFrameControl* child) {
  // Each added child is watched for resize and move so the container refits; ChildRemoved drops
  // those subscriptions.
  TEventsWithTags* events = TFrameControl::GetEvents(child);
  events->Subscribe(kCtlResized, this);
  events->Subscribe(kCtlMoved, this);
  TFrameControl::ChildAdded(child);
  FitChildren();
}

void TFrameContainer::ChildRemoved(TFrameControl* child) {
  TFrameControl::GetEvents(child)->UnsubscribeAll(this);
  TFrameControl::ChildRemoved(child);
  FitChildren();
}

void TFrameContainer::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFrameControl::HandleEvent(sender, eventId, data);
  // Its own resize or move does not trigger another fit.
  if ((eventId == kCtlResized || eventId == kCtlMoved) && sender != this) FitChildren();
}

// The panel decides the width; the height reaches the lowest child.
void TFrameContainer::FitChildren() {
  // Only visible children count; with none the height becomes 0. Children at y 0 (30 high) and y
  // 40 (25 high) give 65.
  int32_t bottom = 0;
  for (int32_t i = 0; i < ChildCount(); ++i) {
    TFrameControl* child = ChildAt(i);
    if (child->IsVisible()) bottom = std::max(bottom, child->GetPosition().Y + child->Height());
  }
  if (bottom != Height()) SetSize(Width(), bottom);
}

// --- TFrameVTabScrollBar -------------------------------------------------------------------

void TFrameVTabScrollBar::SetState(double step, double position, double page) {
  // Position and page are clamped to 0..1 and the step is stored as given; no change event fires,
  // so the panel's layout can call it without scrolling.
  fStep = step;
  fPosition = std::clamp(position, 0.0, 1.0);
  fPage = std::clamp(page, 0.0, 1.0);
  RequestRedraw();
}

void TFrameVTabScrollBar::MoveTo(double position) {
  position = std::clamp(position, 0.0, 1.0);
  // An unchanged position fires nothing; a changed one redraws and fires the change event the
  // panel scrolls on.
  if (position == fPosition) return;
  fPosition = position;
  RequestRedraw();
  Changed(nullptr);
}

// --- TVerticalScroll -----------------------------------------------------------------------

TVerticalScroll::TVerticalScroll(TDrawFrame* frame, TFrameVTabScrollBar* bar) : TFrameControl(frame), fBar(bar) {
  // The thumb colours are the style's Shadow3D at alpha 64 at rest and 255 when hot, with a grey
  // fallback without styles.
  const TControlStyles* styles = GetStyles();
  const TColor shadow = styles ? styles->Shadow3D : 0xFF808080u;
  NormalColor = SetColorAlpha(shadow, 64);
  HotColor = SetColorAlpha(shadow, 255);
  // Follows the bar's size and repaints on its changes.
  TEventsWithTags* events = TFrameControl::GetEvents(bar);
  events->Subscribe(kCtlResized, this);
  events->Subscribe(kCtlChanged, this);
  SetSize(bar->Width(), bar->Height());
}

void TVerticalScroll::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFrameControl::HandleEvent(sender, eventId, data);
  // Any event from the bar repaints; a resize also copies the bar's size.
  if (sender != fBar) return;
  if (eventId == kCtlResized) SetSize(fBar->Width(), fBar->Height());
  RequestRedraw();
}

// The thumb's length is the page fraction of the height and its top the position's share of the
// rest of the track: height 200, page 0.25 and position 0.5 give a 50-pixel thumb from 75 to 125.
TRect TVerticalScroll::ThumbRect() const {
  const int32_t view = Height();
  const int32_t thumb = static_cast<int32_t>(std::nearbyint(view * fBar->Page()));
  const int32_t y = static_cast<int32_t>(std::nearbyint((view - thumb) * fBar->Position()));
  return MakeRect(0, y, Width(), y + thumb);
}

// Clamped to 0..kThumbFadeMs, so a clock jump or a long pause never overshoots the blend.
int64_t TVerticalScroll::Elapsed() const { return std::clamp<int64_t>(ClockMs() - fFadeStart, 0, kThumbFadeMs); }

// Blends each of the four 8-bit channels linearly from the other colour to the target by elapsed
// time over kThumbFadeMs; without a fade the target comes back directly.
TColor TVerticalScroll::CurrentColor() const {
  const TColor target = fHot ? HotColor : NormalColor;
  if (!fFading) return target;
  const TColor from = fHot ? NormalColor : HotColor;
  const double t = static_cast<double>(Elapsed()) / kThumbFadeMs;
  TColor mixed = 0;
  for (int32_t shift = 0; shift < 32; shift += 8) {
    const double a = (from >> shift) & 0xFF, b = (target >> shift) & 0xFF;
    mixed |= static_cast<TColor>(std::nearbyint(a + (b - a) * t)) << shift;
  }
  return mixed;
}

// A change during a running fade turns it round at the same point.
void TVerticalScroll::SetHot(bool hot) {
  // A fresh fade starts at 0 elapsed. A reversal keeps the colour: reversing 100 ms into a 300 ms
  // fade sets the start 200 ms back, so the new fade resumes at 2/3, the same point seen from the
  // other end.
  if (hot == fHot) return;
  const int64_t now = ClockMs();
  const int64_t done = fFading ? Elapsed() : kThumbFadeMs;
  fHot = hot;
  fFading = true;
  fFadeStart = now - (kThumbFadeMs - done);
  RequestFrameTick();
  RequestRedraw();
}

// Requests ticks until the fade has run its course, then stops fading; each tick repaints, the
// last one in the target colour.
void TVerticalScroll::FrameTick() {
  TFrameControl::FrameTick();
  if (!fFading) return;
  if (Elapsed() >= kThumbFadeMs)
    fFading = false;
  else
    RequestFrameTick();
  RequestRedraw();
}

void TVerticalScroll::Paint(TDrawSurface* surface) {
  // Nothing is drawn while the bar is disabled, which the panel does without overflow.
  if (!surface || !fBar->IsEnabled()) return;
  const TRect thumb = ThumbRect();
  surface->FillRect({thumb.Left, thumb.Top}, {thumb.Right, thumb.Bottom}, CurrentColor());
}

void TVerticalScroll::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  TFrameControl::MouseEvent(mouse);
  if (!mouse) return;
  const TRect thumb = ThumbRect();
  const int32_t y = mouse->Pos.Y;
  const bool onThumb = y >= thumb.Top && y < thumb.Bottom && mouse->Pos.X >= 0 && mouse->Pos.X < Width();
  // The thumb stays hot throughout a drag.
  SetHot(onThumb || fDragging);
  switch (mouse->Kind) {
    case kxDrawFrameUtils::kMouseDown:
      // A button other than 1 cancels a drag and moves the bar back to where it started.
      if (mouse->Button != 1) {
        if (fDragging) fBar->MoveTo(fDragStartPosition);
        fDragging = false;
      } else if (onThumb) {
        fDragging = true;
        fDragStartY = y;
        fDragStartPosition = fBar->Position();
      } else {
        // A click beside the thumb pages by one step toward the click.
        fBar->MoveTo(fBar->Position() + (y < thumb.Top ? -fBar->Step() : fBar->Step()));
      }
      break;
    case kxDrawFrameUtils::kMouseMove:
      // Pointer travel maps onto the track left beside the thumb: height 200, thumb 80, 60 pixels
      // down adds 0.5. The guard skips a thumb that fills the track, which would divide by zero.
      if (fDragging && Height() > thumb.Bottom - thumb.Top)
        fBar->MoveTo(fDragStartPosition + static_cast<double>(y - fDragStartY) / (Height() - (thumb.Bottom - thumb.Top)));
      break;
    case kxDrawFrameUtils::kMouseUp: fDragging = false; break;
    default: break;
  }
}

void TVerticalScroll::MouseLeave() {
  // During a drag the thumb stays hot after the pointer leaves.
  if (!fDragging) SetHot(false);
  TFrameControl::MouseLeave();
}

// --- TFrameScrollPanel ---------------------------------------------------------------------

TFrameScrollPanel* NewFrameScrollPanel(TDrawFrame* frame) { return new TFrameScrollPanel(frame); }

TFrameScrollPanel::TFrameScrollPanel(TDrawFrame* frame) : TFrameControl(frame) {}

// Children are only forgotten; fPicture's reference is released.
void TFrameScrollPanel::Cleanup() {
  fPicture.Reset();
  fContainer = nullptr;
  fScrollBar = nullptr;
  fThumb = nullptr;
  TFrameControl::Cleanup();
}

// Creates the container on first use at the panel's top-left, then hands out the container's child
// frames; the bar and thumb use the base-class call so they stay outside the container.
TDrawFrame* TFrameScrollPanel::NewChildFrame() {
  if (!fContainer) {
    fContainer = new TFrameContainer(TFrameControl::NewChildFrame());
    TRefObject::DropReference(fContainer);  // the panel's child list holds it
    fContainer->SetBoundsRect(MakeRect(0, 0, Width() - ScaleX(5), 0));
    // Container resizes, such as those from FitChildren, trigger UpdateLayout.
    TFrameControl::GetEvents(fContainer)->Subscribe(kCtlResized, this);
    UpdateLayout();
  }
  return fContainer->NewChildFrame();
}

void TFrameScrollPanel::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFrameControl::HandleEvent(sender, eventId, data);
  // Container growth relayouts; a change event from the bar scrolls to the bar's new position.
  if (sender == fContainer && eventId == kCtlResized) UpdateLayout();
  if (sender == fScrollBar && eventId == kCtlChanged) ScrollTo(fScrollBar->Position());
}

void TFrameScrollPanel::Resized() {
  UpdateLayout();
  TFrameControl::Resized();
}

// Positive when the content is taller than the panel: a container 500 high in a 200 panel gives
// 300.
int32_t TFrameScrollPanel::Overflow() const { return fContainer ? fContainer->Height() - Height() : 0; }

void TFrameScrollPanel::UpdateLayout() {
  // A layout started while one runs, for instance through the container's resize event, returns at
  // once.
  if (!fContainer || fLayoutGuard) return;
  ++fLayoutGuard;
  const int32_t width = Width() - (ScrollBarSpace ? ScaleX(10) : 0);
  if (fContainer->Width() != width) fContainer->SetSize(width, fContainer->Height());
  const int32_t overflow = Overflow();
  TPoint at = fContainer->GetPosition();
  // A short container sits at the top; a tall one never leaves a gap below.
  if (overflow <= 0)
    at.Y = 0;
  else if (at.Y + fContainer->Height() < Height())
    at.Y = Height() - fContainer->Height();
  // Example of the gap rule: panel 200, container 500 at y -350 would end at 150, so it moves to
  // -300.
  fContainer->SetPosition(0, at.Y);
  // The clip, in container coordinates, shows only the slice under the panel: at y -100 in a 200
  // panel that is rows 100 to 300.
  TDrawFrame::SetClip(fContainer->Frame(), MakeRect(0, -at.Y, fContainer->Width(), -at.Y + Height()), true);
  // The bar and thumb are made once, the first time content overflows; later layouts only place,
  // show, hide, enable and disable them.
  if (overflow > 0 && !fScrollBar) {
    fScrollBar = new TFrameVTabScrollBar(TFrameControl::NewChildFrame());
    TRefObject::DropReference(fScrollBar);
    TFrameControl::GetEvents(fScrollBar)->Subscribe(kCtlChanged, this);
    fThumb = new TVerticalScroll(fScrollBar->NewChildFrame(), fScrollBar);
    TRefObject::DropReference(fThumb);
  }
  if (fScrollBar) {
    fScrollBar->SetBoundsRect(MakeRect(width, 0, width + ScaleX(10), Height()));
    fScrollBar->SetVisible(overflow > 0);
    fScrollBar->SetEnabled(overflow > 0);
    if (overflow > 0) {
      // Page is the visible share, and the step page/(1-page) equals panel height over overflow,
      // one screenful of the 0..1 range: 200 over 500 gives page 0.4, step 200/300, and position
      // 100/300 at y -100.
      const double page = static_cast<double>(Height()) / fContainer->Height();
      fScrollBar->SetState(page / (1 - page), static_cast<double>(-at.Y) / overflow, page);
    }
  }
  --fLayoutGuard;
}

// Rounds the position to a pixel offset, e.g. 0.5 of 300 gives y -150, and relayouts so the bar
// follows; nothing happens without overflow.
void TFrameScrollPanel::ScrollTo(double position) {
  const int32_t overflow = Overflow();
  if (!fContainer || overflow <= 0) return;
  position = std::clamp(position, 0.0, 1.0);
  fContainer->SetPosition(0, -static_cast<int32_t>(std::nearbyint(overflow * position)));
  UpdateLayout();
}

// Scrolls the least needed: a rect above the view aligns its top; one below aligns its bottom, or
// its top when it is taller than the view. With top 100, view 200 and rect 350..380 the new top is
// 180.
bool TFrameScrollPanel::ScrollIntoView(const TRect& rect) {
  const int32_t overflow = Overflow();
  if (!fContainer || overflow <= 0) return false;
  const int32_t top = -fContainer->GetPosition().Y;
  int32_t wanted = top;
  if (rect.Top < top)
    wanted = rect.Top;
  else if (rect.Bottom > top + Height())
    wanted = std::min(rect.Bottom - Height(), rect.Top);
  wanted = std::clamp(wanted, 0, overflow);
  if (wanted == top) return false;
  ScrollTo(static_cast<double>(wanted) / overflow);
  return true;
}

// Always leaves ScaleX(10) on the right, whether or not ScrollBarSpace is set.
TRect TFrameScrollPanel::GetClientRect() { return MakeRect(0, 0, Width() - ScaleX(10), Height()); }

void TFrameScrollPanel::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  TFrameControl::MouseEvent(mouse);
  // Only wheel events scroll, and only while an enabled bar exists.
  if (!mouse || mouse->Kind != kxDrawFrameUtils::kMouseWheel || !fScrollBar || !fScrollBar->IsEnabled()) return;
  const int32_t delta = mouse->Wheel.VertSteps;
  if (delta == 0) return;
  // WheelStep pixels become a fraction of the overflow (40 of 300 is about 0.133); otherwise a
  // tenth of the bar's step is used. Positive steps scroll toward the top.
  const double move = WheelStep > 0 ? static_cast<double>(WheelStep) / Overflow() : fScrollBar->Step() / 10;
  ScrollTo(fScrollBar->Position() + (delta > 0 ? -move : move));
}

void TFrameScrollPanel::SetPicture(TRef<TImage> picture, bool) {
  fPicture = std::move(picture);
  RequestRedraw();
}

void TFrameScrollPanel::SetBackgroundColor(TColor color) {
  if (color == fBackgroundColor) return;
  fBackgroundColor = color;
  RequestRedraw();
}

void TFrameScrollPanel::Paint(TDrawSurface* surface) {
  if (!surface) return;
  // A fully transparent background is not filled.
  if (ColorAlpha(fBackgroundColor) != 0) surface->FillRect({0, 0}, {Width(), Height()}, fBackgroundColor);
  if (fPicture) {
    const TPoint size = TabOptionsImageSize(fPicture.Get());
    // The picture is stretched to the panel's height at its own width, capped at the panel width.
    surface->DrawImage(fPicture.Get(), {0, 0}, {std::min(size.X, Width()), Height()}, 0, 0);
  }
}

}  // namespace tamrel
