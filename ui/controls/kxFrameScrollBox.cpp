/*
 * Implements a scroll box. A clipping viewport panel holds a content panel, and children made
 * through the box's NewChildFrame go into the content. Scrolling moves the content to negative
 * offsets. UpdateLayout picks the bars, sizes and places the bars, the viewport and an optional
 * top panel, then syncs each bar to the content offset. A bar's change event moves the content
 * through ScrollFromBar, and the content's resize or move events run UpdateLayout again. fUpdating
 * keeps layout from re-entering while it runs.
 */
#include "ui/controls/kxFrameScrollBox.h"

#include <algorithm>
#include <cmath>

namespace tamrel {

namespace {

TFramePanel* NewInnerPanel(TDrawFrame* frame) {
  auto* panel = new TFramePanel(frame);
  // Inner panels never take hits, and the parent's child list holds them.
  panel->HitMode = kPanelHitNever;
  // The parent's list holds the panel.
  TRefObject::DropReference(panel);
  return panel;
}

}  // namespace

// Steps are stored as fractions of the scroll range in pixels: range 400 with a line of 20 gives
// 0.05. A range of 0 or less leaves the bar's steps as they were.
void SetBarSteps(TFrameScrollBar* bar, int32_t range, const TScrollSteps& steps) {
  if (!bar || range <= 0) return;
  bar->SetSmallStep(static_cast<double>(steps.Line) / range);
  bar->SetLargeStep(static_cast<double>(steps.Page) / range);
}

// --- Top panel ---

void TTopPanel::ConstrainSize(int32_t& width, int32_t& height) {
  // The top panel is always as wide as the viewport.
  if (fOwner && fOwner->Viewport()) width = fOwner->Viewport()->Width();
  TFramePanel::ConstrainSize(width, height);
}

void TTopPanel::Resized() {
  // A top-panel resize changes the viewport's share, so the box lays out again.
  if (fOwner) fOwner->UpdateLayout();
  TFramePanel::Resized();
}

// --- Box ---

TFrameScrollBox::TFrameScrollBox(TDrawFrame* frame) : TFrameControl(frame), fBarFactory(CurrentScrollBarFactory()) {
  fViewport = NewInnerPanel(TFrameControl::NewChildFrame());
  fViewport->SetClipChildren(true);
  fContent = NewInnerPanel(fViewport->NewChildFrame());
  TEventsWithTags* events = TFrameControl::GetEvents(fContent);
  // A change in the content's size or place re-runs the layout through HandleEvent.
  events->Subscribe(kCtlResized, this);
  events->Subscribe(kCtlMoved, this);
}

TFrameScrollBox* NewFrameScrollBox(TDrawFrame* frame, const TByteString& name) {
  auto* box = new TFrameScrollBox(frame);
  box->SetNameText(name);
  return box;
}

void TFrameScrollBox::Cleanup() {
  // The children go with the base's clean-up; nothing may lay them out then.
  fUpdating = 1;
  // Detached so that the top panel's Resized no longer calls back into the box.
  if (fTopPanel) fTopPanel->fOwner = nullptr;
  TFrameControl::Cleanup();
}

TDrawFrame* TFrameScrollBox::NewChildFrame() {
  return fContent ? fContent->NewChildFrame() : TFrameControl::NewChildFrame();
}

void TFrameScrollBox::ChildRemoved(TFrameControl* child) {
  if (child == fHorzBar) fHorzBar = nullptr;
  if (child == fVertBar) fVertBar = nullptr;
  // The content lives inside the viewport, so both pointers go together.
  if (child == fViewport) fViewport = fContent = nullptr;
  if (child == fTopPanel) fTopPanel = nullptr;
  TFrameControl::ChildRemoved(child);
}

void TFrameScrollBox::SetAutoScrollBars(bool on) {
  if (on == (fAutoScrollBars != 0)) return;
  fAutoScrollBars = on ? 1 : 0;
  UpdateLayout();
}

void TFrameScrollBox::SetScrollBars(int32_t bars) {
  // Only the two bar bits are kept. An explicit setting is ignored while automatic bars are on.
  bars &= kHorzScrollBar | kVertScrollBar;
  if (fAutoScrollBars || bars == fScrollBars) return;
  fScrollBars = bars;
  UpdateLayout();
  Changed(nullptr);
}

void TFrameScrollBox::SetHorzSteps(int32_t line, int32_t page) {
  if (line == fHorzSteps.Line && page == fHorzSteps.Page) return;
  fHorzSteps = {line, page};
  if (fContent && fViewport) SetBarSteps(fHorzBar, fContent->Width() - fViewport->Width(), fHorzSteps);
}

void TFrameScrollBox::SetVertSteps(int32_t line, int32_t page) {
  if (line == fVertSteps.Line && page == fVertSteps.Page) return;
  fVertSteps = {line, page};
  if (fContent && fViewport) SetBarSteps(fVertBar, fContent->Height() - fViewport->Height(), fVertSteps);
}

TTopPanel* TFrameScrollBox::GetTopPanel() {
  if (!fTopPanel && Frame()) {
    auto* panel = new TTopPanel(TFrameControl::NewChildFrame(), this);
    panel->HitMode = kPanelHitNever;
    panel->SetClipChildren(true);
    fTopPanel = panel;
    TRefObject::DropReference(panel);
    UpdateLayout();
  }
  return fTopPanel;
}

int32_t TFrameScrollBox::TopHeight() const noexcept { return fTopPanel ? fTopPanel->Height() : 0; }

// Bars are named VertBar or HorzBar and start spanning the full box along their axis; UpdateLayout
// sizes them again.
TFrameScrollBar* TFrameScrollBox::MakeBar(int32_t kind) {
  const bool vertical = kind == kScrollBarVertical;
  TFrameScrollBar* bar =
      fBarFactory(TFrameControl::NewChildFrame(), kind, TByteString::FromText(vertical ? u"VertBar" : u"HorzBar"));
  if (!bar) return nullptr;
  // The box's child list holds the bar.
  TRefObject::DropReference(bar);
  TFrameControl::GetEvents(bar)->Subscribe(kCtlChanged, this);
  if (vertical)
    bar->SetSize(bar->Width(), Height());
  else
    bar->SetSize(Width(), bar->Height());
  return bar;
}

void TFrameScrollBox::ReleaseBar(TFrameScrollBar*& bar) {
  // The field is cleared before the child is removed, so nothing reached during removal sees the
  // old bar.
  TFrameScrollBar* old = std::exchange(bar, nullptr);
  if (!old) return;
  TFrameControl::GetEvents(old)->Unsubscribe(kCtlChanged, this);
  // The list's reference goes with the returned holder.
  RemoveChildAt(old->IndexInParent());
}

void TFrameScrollBox::UpdateLayout() {
  // Re-entry, and calls after the viewport is gone, do nothing.
  if (fUpdating || !fViewport || !fContent) return;
  fUpdating = 1;
  try {
    if (fAutoScrollBars) {
      int32_t bars = 0;
      int32_t w = Width();
      int32_t h = Height() - TopHeight();
      // Each bar is added at most once, so the loop ends. In a 300x200 box with content 290x500:
      // there is no horizontal bar, the height is short, so a vertical bar comes and width falls
      // to 284 with a 16 bar. Now 284 < 290 brings the horizontal bar too.
      for (;;) {
        if (w < fContent->Width() && !(bars & kHorzScrollBar)) {
          bars |= kHorzScrollBar;
          if (!fHorzBar) fHorzBar = MakeBar(kScrollBarHorizontal);
          h -= fHorzBar ? fHorzBar->Height() : 0;
        }
        if (h >= fContent->Height() || (bars & kVertScrollBar)) break;
        bars |= kVertScrollBar;
        if (!fVertBar) fVertBar = MakeBar(kScrollBarVertical);
        w -= fVertBar ? fVertBar->Width() : 0;
      }
      fScrollBars = bars;
    }
    if (fScrollBars & kHorzScrollBar) {
      if (!fHorzBar) fHorzBar = MakeBar(kScrollBarHorizontal);
    } else {
      ReleaseBar(fHorzBar);
    }
    if (fScrollBars & kVertScrollBar) {
      if (!fVertBar) fVertBar = MakeBar(kScrollBarVertical);
    } else {
      ReleaseBar(fVertBar);
    }

    // Bars never shrink below kMinBarLength and leave the corner between them free.
    if (fVertBar)
      fVertBar->SetSize(fVertBar->Width(),
                        std::max(kMinBarLength, Height() - (fHorzBar ? fHorzBar->Height() : 0)));
    if (fHorzBar)
      fHorzBar->SetSize(std::max(kMinBarLength, Width() - (fVertBar ? fVertBar->Width() : 0)),
                        fHorzBar->Height());
    int32_t viewWidth = Width();
    int32_t viewHeight = Height();
    if (fVertBar) {
      viewWidth = Width() - fVertBar->Width();
      fVertBar->SetPosition(viewWidth, 0);
    }
    if (fHorzBar) {
      viewHeight = Height() - fHorzBar->Height();
      fHorzBar->SetPosition(0, viewHeight);
    }
    // The top panel takes its height from the viewport.
    viewHeight -= TopHeight();

    fViewport->SetSize(viewWidth, viewHeight);
    if (fTopPanel) {
      fViewport->SetPosition(0, fTopPanel->Height());
      fTopPanel->SetSize(fTopPanel->Width(), fTopPanel->Height());
    } else {
      fViewport->SetPosition(0, 0);
    }

    // Both bars are synced even when absent, so the content offset is always clamped.
    SyncAxis(fVertBar, true, fViewport->Height());
    SyncAxis(fHorzBar, false, fViewport->Width());
  } catch (...) {
    // fUpdating is reset on an exception too, so later layouts still run.
    fUpdating = 0;
    throw;
  }
  fUpdating = 0;
}

void TFrameScrollBox::SyncAxis(TFrameScrollBar* bar, bool vertical, int32_t viewLength) {
  const int32_t contentLength = vertical ? fContent->Height() : fContent->Width();
  const TPoint at = fContent->GetPosition();
  const int32_t range = contentLength - viewLength;
  const bool enabled = range > 0 && contentLength > 0;
  // Without a bar the offset is clamped too, so no empty space shows.
  const int32_t offset = std::clamp(-(vertical ? at.Y : at.X), 0, std::max(range, 0));
  if (offset != -(vertical ? at.Y : at.X)) {
    if (vertical)
      fContent->SetPosition(at.X, -offset);
    else
      fContent->SetPosition(-offset, at.Y);
  }
  if (!bar) return;
  bar->SetEnabled(enabled);
  // The bar's position is offset over range and its page is view over content. With notify, the
  // bar's event comes back through HandleEvent to ScrollFromBar.
  if (enabled)
    bar->SetParams(true, static_cast<double>(offset) / range, static_cast<double>(viewLength) / contentLength);
  SetBarSteps(bar, range, vertical ? fVertSteps : fHorzSteps);
}

void TFrameScrollBox::ScrollFromBar(TFrameScrollBar* bar) {
  if (!fContent || !fViewport) return;
  const bool vertical = bar == fVertBar;
  const int32_t range =
      vertical ? fContent->Height() - fViewport->Height() : fContent->Width() - fViewport->Width();
  // The bar's fraction is turned back into a pixel offset that is never negative.
  const int32_t offset = std::max(0, static_cast<int32_t>(std::nearbyint(range * bar->Position())));
  const TPoint at = fContent->GetPosition();
  if (vertical && at.Y != -offset) fContent->SetPosition(at.X, -offset);
  if (!vertical && at.X != -offset) fContent->SetPosition(-offset, at.Y);
}

void TFrameScrollBox::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFrameControl::HandleEvent(sender, eventId, data);
  if (eventId == kCtlChanged && sender) {
    if (fHorzBar && sender == static_cast<TRefObject*>(fHorzBar)) ScrollFromBar(fHorzBar);
    if (fVertBar && sender == static_cast<TRefObject*>(fVertBar)) ScrollFromBar(fVertBar);
  } else if ((eventId == kCtlResized || eventId == kCtlMoved) && sender == fContent && !fUpdating) {
    UpdateLayout();
    Changed(nullptr);
  }
}

void TFrameScrollBox::Resized() {
  UpdateLayout();
  // The frame clips to the box's bounds after each resize.
  TDrawFrame::SetClip(Frame(), MakeRect(0, 0, Width(), Height()), true);
  TFrameControl::Resized();
}

}  // namespace tamrel
