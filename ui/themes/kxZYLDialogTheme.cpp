/*
 * Builds the splitter bar and the group header line from child panels that never take the mouse.
 * TSplitterPanel makes a split helper for its axis and a one-pixel line child, and sizes and
 * places the line on each resize. It also paints an optional background and widens its hit area by
 * HitMargins. TGroupListItemHelper joins an item's tag list and listens to the caption, the item
 * and the line. It recolours on enabled changes, lays out again on size, move or content changes,
 * and forgets the item or line when either cleans up.
 */
#include "ui/themes/kxZYLDialogTheme.h"

#include <cmath>

#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/controls/kxFrameListItem.h"
#include "ui/drawing/kxDrawSurface.h"

namespace tamrel {

// --- Splitter panel ---

TSplitterPanel::TSplitterPanel(TDrawFrame* frame, uint8_t orientation)
    : TFrameControl(frame), fOrientation(orientation == kSplitMovesY ? kSplitMovesY : kSplitMovesX) {
  // Any orientation other than kSplitMovesY is treated as kSplitMovesX.
  fHelper = fOrientation == kSplitMovesX ? SplitHelperX(this, nullptr, nullptr) : SplitHelperY(this, nullptr, nullptr);
  fLine = new TFramePanel(NewChildFrame());
  // The line never takes hits, so the mouse reaches the panel underneath.
  fLine->HitMode = kPanelHitNever;
  // The panel's child list holds the line.
  TRefObject::DropReference(fLine);
  if (TControlStyles* styles = GetStyles()) {
    const TColor contrast = styles->LightContrastColor;
    // A colour without alpha would not show at all.
    fLine->SetColor(ColorAlpha(contrast) ? contrast : SetColorAlpha(contrast, 255));
  }
}

TSplitterPanel* NewSplitterPanel(TDrawFrame* frame, uint8_t orientation) {
  return new TSplitterPanel(frame, orientation);
}

void TSplitterPanel::Resized() {
  TFrameControl::Resized();
  if (!fLine) return;
  // A bar moving along x gets a vertical line, 1 pixel wide and full height.
  if (fOrientation == kSplitMovesX)
    fLine->SetSize(1, Height());
  else
    fLine->SetSize(Width(), 1);
  // Example: at the end edge, a 5 x 100 bar moving along x places its line at (4, 0).
  if (LineAtStart)
    fLine->SetPosition(0, 0);
  else if (fOrientation == kSplitMovesX)
    fLine->SetPosition(Width() - fLine->Width(), 0);
  else
    fLine->SetPosition(0, Height() - fLine->Height());
}

void TSplitterPanel::Paint(TDrawSurface* surface) {
  // Background 0 (the default) has no alpha, so nothing is painted until SetBackColor gives one.
  if (surface && ColorAlpha(fBackColor)) surface->FillRect({0, 0}, {Width() + 1, Height() + 1}, fBackColor);
}

bool TSplitterPanel::ContainsPoint(int32_t x, int32_t y) {
  // Example: HitMargins {-3, 0, 3, 0} on a 1-pixel-wide bar accepts x from -3 to 3.
  return HitMargins.Left <= x && x < Width() + HitMargins.Right && HitMargins.Top <= y &&
         y < Height() + HitMargins.Bottom;
}

void TSplitterPanel::SetBackColor(TColor color) {
  fBackColor = color;
  RequestRedraw();
}

// --- Group header ---

TGroupListItemHelper::TGroupListItemHelper(TFrameListItem* item) : fItem(item), fLine(nullptr) {
  fLine = new TFramePanel(item->NewChildFrame());
  fLine->HitMode = kPanelHitNever;
  // Zero width until Layout, which runs at the end of the constructor.
  fLine->SetSize(0, 1);
  TRefObject::DropReference(fLine);
  // The tag list holds the helper from here on.
  item->GetTagList()->Append(static_cast<TRefObject*>(this));
  Colorize();
  if (TFrameCaption* caption = item->GetCaption()) {
    TEventsWithTags* events = TFrameControl::GetEvents(caption);
    for (int32_t code : {kCtlResized, kCtlChanged, kCtlEnabledChanged, kCtlMoved}) events->Subscribe(code, this);
  }
  TEventsWithTags* itemEvents = TFrameControl::GetEvents(item);
  itemEvents->Subscribe(kCtlResized, this);
  itemEvents->Subscribe(kCtlCleanup, this);
  // Listening to the line's cleanup lets the helper clear fLine before that pointer dangles.
  TFrameControl::GetEvents(fLine)->Subscribe(kCtlEnabledChanged, this);
  TFrameControl::GetEvents(fLine)->Subscribe(kCtlCleanup, this);
  Layout();
}

TColor TGroupListItemHelper::GetLineColor() const { return fLine ? fLine->Color() : kLineColor; }

void TGroupListItemHelper::Colorize() {
  if (fLine) fLine->SetColor(kLineColor);
  if (TFrameCaption* caption = fItem ? fItem->GetCaption() : nullptr) caption->SetTextColor(kCaptionColor);
}

void TGroupListItemHelper::Layout() {
  if (!fItem || !fLine) return;
  TFrameCaption* caption = fItem->GetCaption();
  TControlStyles* styles = fItem->GetStyles();
  // Example: ScaleX 1.5 gives a = trunc(19.5) = 19.
  const int32_t a = static_cast<int32_t>(std::trunc(13 * (styles ? styles->ScaleX : 1.0)));
  const int32_t captionWidth = caption ? caption->Width() : 0;
  const int32_t captionTop = caption ? caption->GetPosition().Y : 0;
  const int32_t captionHeight = caption ? caption->Height() : 0;
  // Recolouring the caption changes it; that is no reason to lay out again.
  TEventsWithTags* events = caption ? TFrameControl::GetEvents(caption) : nullptr;
  if (events) events->Unsubscribe(kCtlChanged, this);
  // Example: item 300 wide, caption 80, a 13: the line starts at 106, is 181 wide and ends 13
  // pixels before the right edge.
  fLine->SetSize(fItem->Width() - captionWidth - 3 * a, 1);
  // The line sits at the caption's vertical middle.
  fLine->SetPosition(captionWidth + 2 * a, captionTop + captionHeight / 2);
  if (events) events->Subscribe(kCtlChanged, this);
}

void TGroupListItemHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TEventHandler::HandleEvent(sender, eventId, data);
  if (eventId == kCtlCleanup) {
    // Cleanup only clears the matching pointer; once fItem is nil, later events do nothing.
    if (fItem && sender == static_cast<TRefObject*>(fItem)) fItem = nullptr;
    if (fLine && sender == static_cast<TRefObject*>(fLine)) fLine = nullptr;
    return;
  }
  if (!fItem) return;
  if (eventId == kCtlEnabledChanged)
    Colorize();
  else if (eventId == kCtlResized || eventId == kCtlChanged || eventId == kCtlMoved)
    Layout();
}

int32_t VerticalCentreOffset(const TFrameControl* outer, const TFrameControl* inner) noexcept {
  const int32_t difference = (outer ? outer->Height() : 0) - (inner ? inner->Height() : 0);
  // Example: outer 30, inner 11 gives 19 / 2 = 9.
  return difference > 0 ? difference / 2 : 0;
}

}  // namespace tamrel
