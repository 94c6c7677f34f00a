/*
 * Shows a delayed hint window under the pointer for a frame control, and helpers that place
 * rectangles on displays. A TFrameControlHint kept in the control's tag list goes from kIdle to
 * kWaiting on a pointer move and polls frame ticks. Once the pointer has been still longer than
 * fDelay, it goes to kShown and opens a THintForm popup. Hide returns it to kIdle from any state.
 * THintForm stacks one caption per entry of fLines, which WrapHintText or SetLines fill, and sizes
 * its window onto a display. The hint and its form point at each other through fHintWindow and
 * fHint, and each side clears the other's pointer when it goes away.
 */
#include "controls/options/kxFrameHint.h"

#include <algorithm>
#include <cmath>

#include "core/screen/kxScreen.h"
#include "core/time/kxClock.h"
#include "text/fonts/kxTextServices.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/forms/kxForms.h"
#include "ui/frames/kxDrawFrameUtils.h"
#include "ui/services/kxDrawFormServices.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {

namespace {

// How far below the pointer the hint's top edge goes, in 96-DPI units.
constexpr double kBelowPointer = 16;

// Truncated to 32 bits; the unsigned subtraction in Tick still gives the right elapsed time across
// a wrap.
uint32_t NowMs() { return static_cast<uint32_t>(ClockMs()); }

// The scale is 1.0 without a control or styles.
double ScaleXOf(TFrameControl* control) {
  TControlStyles* styles = control ? control->GetStyles() : nullptr;
  return styles ? styles->ScaleX : 1.0;
}

int32_t RoundScaled(double value, double scale) { return static_cast<int32_t>(std::nearbyint(value * scale)); }

// Rectangles that are disjoint or only touch give 0. For example, {0,0,10,10} and {5,5,20,20} give
// 5*5 = 25. The 64-bit product keeps large rectangles from overflowing.
int64_t OverlapArea(const TRect& a, const TRect& b) {
  const int64_t w = std::min(a.Right, b.Right) - std::max(a.Left, b.Left);
  const int64_t h = std::min(a.Bottom, b.Bottom) - std::max(a.Top, b.Top);
  return w > 0 && h > 0 ? w * h : 0;
}

bool IsFocused(TFrameControl* control) { return control->Focused(); }

}  // namespace

// --- Screen helpers ---

// The screen reads its displays live, so a refresh has nothing to redo.
int32_t DisplayIndexFromRect(const TRect& rect, bool /*refresh*/) {
  // Picks the display with the largest overlap. The strict comparison keeps the lower index on
  // ties, and the result is 0 when nothing overlaps or there is no screen.
  TScreen* screen = ScreenInstance();
  int32_t best = 0;
  int64_t bestArea = 0;
  for (int32_t i = 0; screen && i < screen->DisplayCount(); ++i) {
    TDisplay* display = screen->DisplayAt(i);
    const int64_t area = display ? OverlapArea(display->PixelBounds(), rect) : 0;
    if (area > bestArea) {
      best = i;
      bestArea = area;
    }
  }
  return best;
}

// Edges are half-open: Right and Bottom fall outside. The result is 0 when no display holds the
// point.
int32_t DisplayIndexFromPoint(TPoint point) {
  TScreen* screen = ScreenInstance();
  for (int32_t i = 0; screen && i < screen->DisplayCount(); ++i) {
    TDisplay* display = screen->DisplayAt(i);
    if (!display) continue;
    const TRect r = display->PixelBounds();
    if (point.X >= r.Left && point.X < r.Right && point.Y >= r.Top && point.Y < r.Bottom) return i;
  }
  return 0;
}

bool ClampRectToDisplay(int32_t index, TRect& rect, bool /*refresh*/) {
  TScreen* screen = ScreenInstance();
  if (!screen) return false;
  TDisplay* display = screen->DisplayAt(index);
  // A missing display falls back to the whole screen rectangle.
  const TRect area = display ? display->PixelBounds() : screen->PixelRect();
  const TRect before = rect;
  auto shift = [&](int32_t dx, int32_t dy) {
    rect.Left += dx;
    rect.Right += dx;
    rect.Top += dy;
    rect.Bottom += dy;
  };
  // Right is fixed before left, so a rect wider than the area ends up with its left edge on the
  // area's. With area 0..100, a rect at 90..130 shifts by -30 to 60..100. Bottom and top work the
  // same way.
  if (rect.Right > area.Right) shift(area.Right - rect.Right, 0);
  if (rect.Left < area.Left) shift(area.Left - rect.Left, 0);
  if (rect.Bottom > area.Bottom) shift(0, area.Bottom - rect.Bottom);
  if (rect.Top < area.Top) shift(0, area.Top - rect.Top);
  return !SameRect(before, rect);
}

// --- TFrameControlHint ---

TFrameControlHint::TFrameControlHint(TFrameControl* control, bool attach)
    : fControl(control), fWindow(FormServicesOfControl(control)) {
  if (!fControl) return;
  TEventsWithTags* events = TFrameControl::GetEvents(fControl);
  // An unattached hint is not tagged and follows only cleanup, never the mouse.
  if (!attach) {
    events->Subscribe(kCtlCleanup, this);
    return;
  }
  // Any hint already tagged on the control is removed first, so at most one stays attached.
  if (TList* tags = fControl->GetTagList()) tags->RemoveOfClass<TFrameControlHint>();
  // The tag list takes the birth reference.
  fControl->GetTagList()->Append(static_cast<TRefObject*>(this));
  static constexpr int32_t kFollowed[] = {kCtlMouseEvent, kCtlMouseLeave, kCtlCleanup};
  events->SubscribeTags(kFollowed, this);
}

void TFrameControlHint::Cleanup() {
  Hide();
  fLines.clear();
  if (fControl) {
    if (TList* tags = fControl->GetTagList()) tags->RemovePointer(static_cast<TRefObject*>(this));
    fControl = nullptr;
  }
  TEventHandler::Cleanup();
}

void TFrameControlHint::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  if (!fControl || sender != fControl) return;
  switch (eventId) {
    case kCtlMouseEvent:
      PointerMoved(data);
      break;
    case kCtlMouseLeave:
      Hide();
      break;
    case kCtlFrameTick:
      Tick();
      break;
    case kCtlCleanup:
      Hide();
      fControl = nullptr;
      break;
    default:
      break;
  }
}

void TFrameControlHint::PointerMoved(TRefObject* data) {
  auto* mouse = dynamic_cast<kxDrawFrameUtils::TMouseData*>(data);
  // A click or any other non-move event hides the hint, and so does a focused control.
  if (!mouse || mouse->Kind != kxDrawFrameUtils::kMouseMove || IsFocused(fControl)) {
    Hide();
    return;
  }
  // If the first tick cannot be requested, the subscription is dropped and the state stays idle,
  // so the next move tries again.
  if (fState == kIdle) {
    TFrameControl::GetEvents(fControl)->Subscribe(kCtlFrameTick, this);
    fTicking = true;
    if (fControl->RequestFrameTick()) {
      fState = kWaiting;
    } else {
      StopTicking();
    }
  } else {
    // Later moves record the form point 16 units below the pointer, scaled: at ScaleX 1.5 that is
    // 24 pixels.
    const TPoint at = TFrameControl::LocalToForm(fControl, mouse->Pos.X, mouse->Pos.Y);
    fPosition = TPoint{at.X, at.Y + RoundScaled(kBelowPointer, ScaleXOf(fControl))};
  }
  // Each move restarts the delay.
  fLastMove = NowMs();
}

void TFrameControlHint::Tick() {
  if (fState != kWaiting) return;
  if (!fWindow || !fWindow->IsActive()) {
    Hide();
    return;
  }
  // The hint opens only once the time since the last move is strictly greater than fDelay.
  if (static_cast<int64_t>(NowMs() - fLastMove) > fDelay) {
    StopTicking();
    fState = kShown;
    ShowHintWindow();
    return;
  }
  // Keeps polling with one tick request per frame.
  fControl->RequestFrameTick();
}

void TFrameControlHint::ShowHintWindow() {
  TControlStyles* styles = fControl->GetStyles();
  TStyleState* info = styles ? styles->HintState : nullptr;
  // Fixed fallback colours are used when the styles have no hint state.
  const TColor text = info ? info->TextColor() : 0xFF000000u;
  const TColor background = info ? info->Background() : 0xFFFFFFE1u;
  fHintServices = THintForm::Open(this, fPosition.X, fPosition.Y, text, background, fLines);
  TFormServices* services = fHintServices.Get();
  TFrameControl* root = services ? services->RootControl() : nullptr;
  // The hint form is the root's first child.
  fHintWindow = root ? dynamic_cast<THintForm*>(root->FirstChild()) : nullptr;
  // Without a form or owner window nothing is shown; fHintServices is still held, so Hide ends it.
  if (!fHintWindow || !fWindow) return;
  services->SetSurfaceEnabled(true);
  services->ShowOwned(fWindow);
  // No dispatch paints the new window: its surface takes the size and is
  // drawn whole.
  if (TServiceForm* form = ServicesForm(services)) form->ResizeSurface(true);
}

void TFrameControlHint::StopTicking() {
  // Repeated calls do nothing.
  if (!fTicking) return;
  fTicking = false;
  if (fControl) TFrameControl::GetEvents(fControl)->Unsubscribe(kCtlFrameTick, this);
}

void TFrameControlHint::Hide() {
  if (fState == kWaiting) StopTicking();
  // The form's back pointer is cleared first, so the form's Cleanup no longer touches this hint.
  if (THintForm* form = std::exchange(fHintWindow, nullptr)) form->fHint = nullptr;
  // Also a window that went away on its own is let go of here; the platform
  // releases the closed window once we no longer hold it.
  if (TRef<TFormServices> services = std::move(fHintServices)) services->EndModal(1);
  fState = kIdle;
}

// Greedy word wrap: words run over blanks, and a word is kept on the line while the width from the
// line start to its end stays strictly below maxWidth. For example, with "aa bb cc" where only "aa
// bb" fits, the lines are "aa bb" and "cc". Without styles or FontUtils it returns false and
// leaves fLines unchanged.
bool TFrameControlHint::WrapHintText(const UString& text, int32_t maxWidth) {
  TControlStyles* styles = fControl ? fControl->GetStyles() : nullptr;
  if (!styles || !FontUtils) return false;
  fLines.clear();
  const TFontParams& font = styles->DefaultFont;
  const int32_t n = static_cast<int32_t>(text.size());
  // Space and every control character count as blanks.
  auto blank = [&](int32_t i) { return text[static_cast<size_t>(i)] <= 32; };
  auto width = [&](int32_t s, int32_t e) { return FontUtils->MeasureText(font, text, s + 1, e - s); };
  int32_t s = 0;
  int32_t i = 0;
  int32_t lineEnd = -1;  // end of the last accepted word on the line
  int32_t afterAccepted = 0;
  while (i < n) {
    while (i < n && blank(i)) ++i;
    if (i >= n) break;
    int32_t e = i;
    while (e < n && !blank(e)) ++e;
    int32_t next = e;
    while (next < n && blank(next)) ++next;
    if (width(s, e) < maxWidth) {
      lineEnd = e;
      afterAccepted = next;
    } else if (lineEnd < 0) {
      // An over-wide word stands alone.
      fLines.push_back(text.substr(static_cast<size_t>(s), static_cast<size_t>(e - s)));
      s = next;
      lineEnd = -1;
    } else {
      fLines.push_back(text.substr(static_cast<size_t>(s), static_cast<size_t>(lineEnd - s)));
      s = afterAccepted;
      lineEnd = -1;
      // The word starts the next line.
      i = s;
      continue;
    }
    i = next;
  }
  // The rest, trailing blanks included, becomes the last line. Empty text gives no lines, and
  // all-blank text gives one blank line.
  if (s < n) fLines.push_back(text.substr(static_cast<size_t>(s)));
  return true;
}

// --- THintForm ---

THintForm::THintForm(TFrameControl* owner, bool followOwner, TFrameControlHint* hint)
    : TFormComponent(owner, followOwner), fHint(hint) {}

// A window that closes on its own returns a shown hint to idle; the hint still holds the services
// until Hide.
void THintForm::Cleanup() {
  if (fHint) {
    fHint->fHintWindow = nullptr;
    if (fHint->fState == TFrameControlHint::kShown) fHint->fState = TFrameControlHint::kIdle;
    fHint = nullptr;
  }
  TFormComponent::Cleanup();
}

TRef<TFormServices> THintForm::Open(TFrameControlHint* hint, int32_t x, int32_t y, TColor textColor,
                                    TColor background, const std::vector<UString>& lines) {
  TRef<TFormServices> window;
  {
    // The style overrides are scoped to this one window creation.
    TNextWindowStyleOff plain;
    // A floating picture, as a drag's: shown over its owner without taking
    // the focus, which would hide the hint again at once.
    TNextFormFloating floating(true);
    window = CreateFormServices(kWindowKindPopup, false);
  }
  // Failure returns an empty reference, and the hint then finds no window.
  if (!window || !window->RootControl()) return {};
  // Closing the window has the platform release it.
  window->SetFreeOnClose(true);
  TRef<THintForm> form = TFormComponent::Create<THintForm>(window->RootControl(), true, false, true, hint);
  // The root's child list holds the form.
  form->Build(x, y, textColor, background, lines);
  return window;
}

// Builds an outer panel in the Shadow3D colour as a one-pixel border, with a content panel inset
// by one pixel in the background colour. Captions stack from ScaleX(3), each one pixel up. At
// scale 1, captions 60 and 40 wide and 15 high give a top of 33, a width of 70, a height of 36 and
// a 72x38 window.
void THintForm::Build(int32_t x, int32_t y, TColor textColor, TColor background, const std::vector<UString>& lines) {
  auto* frame = new TFramePanel(NewChildFrame());
  TRefObject::DropReference(frame);
  auto* content = new TFramePanel(frame->NewChildFrame());
  TRefObject::DropReference(content);
  int32_t top = ScaleX(3);
  int32_t widest = 0;
  std::vector<TFrameCaption*> captions;
  for (const UString& line : lines) {
    auto* caption = new TFrameCaption(content->NewChildFrame());
    TRefObject::DropReference(caption);
    caption->SetAlignment(0);
    caption->SetTextColor(textColor);
    caption->SetTextBackColor(background);
    caption->SetText(line);
    caption->SetSize(caption->GetWidth(), caption->GetHeight());
    caption->SetPosition(0, top - 1);
    top += caption->Height();
    widest = std::max(widest, caption->Width());
    captions.push_back(caption);
  }
  const int32_t width = widest + 2 * ScaleX(5);
  const int32_t height = top + ScaleY(3);
  TRect bounds{x, y, x + width + 2, y + height + 2};
  // The display is chosen by the anchor point's one-pixel rect, and the bounds are then shifted
  // onto it.
  const int32_t display = DisplayIndexFromRect(TRect{x, y, x + 1, y + 1}, true);
  ClampRectToDisplay(display, bounds, false);
  if (TFormServices* services = FormServices())
    services->SetBounds(TPoint{bounds.Left, bounds.Top}, TPoint{bounds.Right, bounds.Bottom});
  TControlStyles* styles = GetStyles();
  frame->SetColor(styles ? styles->Shadow3D : 0xFF808080u);
  frame->SetBoundsRect(TRect{0, 0, width + 2, height + 2});
  content->SetColor(background);
  content->SetBoundsRect(TRect{1, 1, width + 1, height + 1});
  // Every caption gets the same x, (width - widest) / 2 - 1; at width 70 and widest 60 that is 4.
  for (TFrameCaption* caption : captions) caption->SetPosition((width - widest) / 2 - 1, caption->GetPosition().Y);
}

// --- Functions ---

TFrameControlHint* GetControlHint(TFrameControl* control) {
  return control ? control->FindTagOfClass<TFrameControlHint>() : nullptr;
}

TFrameControlHint* GetOrCreateControlHint(TFrameControl* control) {
  if (!control) return nullptr;
  if (TFrameControlHint* hint = GetControlHint(control)) return hint;
  // The constructor tags the new hint on the control.
  return new TFrameControlHint(control, true);
}

void RemoveControlHint(TFrameControl* control) {
  // The reference is dropped only when the hint was found in the list, so a second call does
  // nothing.
  TFrameControlHint* hint = GetControlHint(control);
  // The tag list's reference is the helper's last one.
  if (hint && control->GetTagList()->RemovePointer(static_cast<TRefObject*>(hint)) >= 0)
    TRefObject::DropReference(hint);
}

TFrameControlHint* SetControlHint(TFrameControl* control, const UString* text, int32_t maxWidth) {
  if (!text) {
    RemoveControlHint(control);
    return nullptr;
  }
  TFrameControlHint* hint = GetOrCreateControlHint(control);
  if (!hint) return nullptr;
  // A nil text removes the hint, as above. kHintOneLine, or a failed wrap, puts the whole text on
  // one line.
  if (maxWidth == kHintOneLine || !hint->WrapHintText(*text, maxWidth)) hint->SetLines({*text});
  return hint;
}

TFrameControlHint* SetControlHint(TFrameControl* control, const UString& text, int32_t maxWidth) {
  return SetControlHint(control, &text, maxWidth);
}

}  // namespace tamrel
