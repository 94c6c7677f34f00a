/*
 * Turns a text edit into a number control. TFloatEditHelper is tagged on the edit and listens to
 * the edit and its inner text. It parses and formats the value and steps it by keys, wheel and
 * menu. An optional mouse hook over a caption changes the value by horizontal dragging. While the
 * edit has focus, a slider with two arrow zones hangs below it, and fCoupling keeps slider and
 * text in step without each echoing the other. TRepeatClickHelper gives those zones, or any
 * control, one click on press and further clicks at a fixed rate while held, driven by frame
 * ticks.
 */
#include "controls/edit/kxFloatEditHelper.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "controls/edit/kxFrameEdit.h"
#include "controls/media/kxFrameMediaControls.h"
#include "core/text/kxStringUtils.h"
#include "core/time/kxClock.h"
#include "formats/local/kxLocal.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/forms/kxForms.h"
#include "ui/menus/kxMenuServices.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {

namespace {

using kxDrawFrameUtils::TMouseData;

constexpr float kSliderStretchX = 1.0f;
constexpr float kSliderStretchY = 0.85f;
// Pixels between a zone's outer edge and its arrow's tip.
constexpr int32_t kArrowTipInset = 4;

// True when no button other than the left is down, so a press while another button is held starts
// nothing.
bool OnlyLeftHeld(const TMouseData& mouse) { return (MouseButtonsOf(mouse) & ~kMouseLeftBit) == 0; }

// Blanks and control characters at both ends go.
UString TrimmedText(const UString& text) {
  // Every code unit up to the space (32) counts as blank; all-blank text gives an empty string.
  size_t first = 0;
  size_t last = text.size();
  while (first < last && text[first] <= u' ') ++first;
  while (last > first && text[last - 1] <= u' ') --last;
  return text.substr(first, last - first);
}

// The thumb with a filled black triangle pointing outwards: to the left for
// end 0, to the right for end 1.
TRef<TImage> MakeZonePicture(TImage* thumb, int32_t end) {
  // No thumb, or an empty one, gives no picture, and the zone then receives a nil image.
  if (!thumb) return {};
  const TPoint size = thumb->Params().Size;
  if (size.X < 1 || size.Y < 1) return {};
  auto* bitmap = new TDirectBitmap(size.X, size.Y, FormatA8R8G8B8);
  TBitmap* source = thumb->GetBitmap();
  std::vector<TFColorA> row(static_cast<size_t>(size.X));
  const int32_t middle = size.Y / 2;
  // The triangle spans depth rows on each side of the middle row, at least 2; a 16-pixel-high
  // thumb gives middle 8 and depth 4.
  const int32_t depth = std::max(2, size.Y / 4);
  for (int32_t y = 0; y < size.Y; ++y) {
    TFColorA* target = bitmap->Row32(y);
    std::fill(row.begin(), row.end(), TFColorA{0, 0, 0, 0});
    // Rows start transparent, so without a source bitmap only the arrow is drawn.
    if (source) source->ReadRow32(row, 0, 0, y, size.X);
    const int32_t offset = std::abs(y - middle);
    for (int32_t x = 0; x < size.X; ++x) {
      const int32_t fromOuter = end == 0 ? x : size.X - 1 - x;
      // With depth 4 the middle row is black at distances 4 to 8 from the outer edge, and a row 4
      // away only at 8. The apex therefore points outward, kArrowTipInset from the edge.
      const bool arrow = offset <= depth && fromOuter >= kArrowTipInset + offset && fromOuter <= kArrowTipInset + depth;
      target[x] = arrow ? TFColorA{0, 0, 0, 255} : row[static_cast<size_t>(x)];
    }
  }
  return ImageFromBitmap(bitmap, true, u"slider-arrow");
}

// Tagging lets the control's tag list keep the helper alive and lets FindTagOfClass find it again.
template <class T>
void Tag(TFrameControl* control, T* helper) {
  // The tag list takes the birth reference.
  control->GetTagList()->Append(static_cast<TRefObject*>(helper));
}

}  // namespace

// --- TMouseHook ---

bool TMouseHook::ContainsPoint(int32_t x, int32_t y) {
  // The point arrives relative to the hook and is shifted into Hooked's coordinates; it counts
  // only inside Hooked less the four insets. With insets of 4 on a 100-wide caption, x from 4 to
  // 95 is accepted.
  if (!Hooked) return false;
  const TPoint at = GetPosition();
  x += at.X;
  y += at.Y;
  return x >= InsetLeft && x < Hooked->Width() - InsetRight && y >= InsetTop && y < Hooked->Height() - InsetBottom;
}

// --- TFloatEditHelper ---

TFloatEditHelper::TFloatEditHelper(TFrameEdit* edit, TFrameControl* host) : SliderHost(host), fEdit(edit) {
  // Without an edit nothing is subscribed, and HandleEvent returns at once.
  if (!fEdit) return;
  TEventsWithTags* events = TFrameControl::GetEvents(fEdit);
  // Focus makes and drops the slider, a resize moves it, key bubbles step the value, and cleanup
  // clears fEdit.
  for (int32_t code : {kCtlFocusState, kCtlCleanup, kCtlResized, kCtlMouseEvent, kCtlKeyBubble})
    events->Subscribe(code, this);
  if (TFrameEditText* text = fEdit->Text()) {
    TEventsWithTags* textEvents = TFrameControl::GetEvents(text);
    // The inner text sends the changes that move the slider, and its own mouse events for the
    // wheel.
    for (int32_t code : {kCtlMouseEvent, kCtlChanged}) textEvents->Subscribe(code, this);
  }
  Tag(fEdit, this);
  // The text is rewritten in the helper's format from the start.
  Normalise();
}

void TFloatEditHelper::Cleanup() {
  ReleaseSlider();
  TEventHandler::Cleanup();
}

void TFloatEditHelper::SetLimits(uint8_t flags, double minimum, double maximum) {
  fMinimum = minimum;
  fMaximum = maximum;
  // A range whose minimum is not below its maximum turns off every limit flag. Clamping then never
  // gets its low bound above its high bound, and the slider mapping never divides by a zero span.
  fFlags = minimum < maximum ? flags : 0;
}

void TFloatEditHelper::SetMouseHook(TMouseHook* hook) {
  // The same hook again changes nothing; a replaced hook is no longer listened to.
  if (hook == fMouseHook) return;
  if (fMouseHook) TFrameControl::GetEvents(fMouseHook)->UnsubscribeAll(this);
  fMouseHook = hook;
  if (fMouseHook) {
    TEventsWithTags* events = TFrameControl::GetEvents(fMouseHook);
    events->Subscribe(kCtlMouseEvent, this);
    events->Subscribe(kCtlCleanup, this);
  }
}

double TFloatEditHelper::GetValue() const {
  double value = DefaultValue;
  // Text that does not parse, or a missing edit, gives DefaultValue.
  if (!fEdit || !TextToFloatAnySep(TrimmedText(fEdit->GetText()), value)) value = DefaultValue;
  // Only kFloatLimitValue clamps here; kFloatLimitDrag alone leaves typed values out of range.
  if (fFlags & kFloatLimitValue) value = std::clamp(value, fMinimum, fMaximum);
  return value;
}

void TFloatEditHelper::SetValue(double value) {
  if (!fEdit) return;
  // Text equal to what the edit shows is not set again.
  const UString text = FloatToTextSep(Decimals, DecimalSeparator(), value);
  if (text != fEdit->GetText()) fEdit->SetText(text);
}

void TFloatEditHelper::SetValueLimited(double value) {
  // Key steps come through here; the wheel and the zones clamp later through Normalise.
  if (fFlags & kFloatLimitValue) value = std::clamp(value, fMinimum, fMaximum);
  SetValue(value);
}

void TFloatEditHelper::Reset() {
  // A ResetProc replaces the default reset entirely.
  if (ResetProc) ResetProc(this);
  else SetValue(DefaultValue);
}

void TFloatEditHelper::Normalise() {
  // Reading and writing back rounds the text to Decimals places and clamps it where
  // kFloatLimitValue is set.
  fNormalising = 1;
  SetValue(GetValue());
  fNormalising = 0;
}

bool TFloatEditHelper::EditShown() const { return fEdit && fEdit->IsVisible(); }

void TFloatEditHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  if (!fEdit) return;
  // Keeps the helper alive through the call, even if the tag list that holds it lets go meanwhile.
  TRef<TFloatEditHelper> keep = TRef<TFloatEditHelper>::Share(this);
  if (eventId == kCtlCleanup) {
    // Each watched control's cleanup only forgets it. For the edit the slider is released too, and
    // for the slider its zones are forgotten with it.
    if (sender == fEdit) {
      ReleaseSlider();
      fEdit = nullptr;
    } else if (sender == fMouseHook) {
      fMouseHook = nullptr;
    } else if (sender == fSlider) {
      fSlider = nullptr;
      fZones = {};
    }
    return;
  }
  if (eventId == kMenuItemChosen) {
    // The chosen item arrives either as data or as the sender.
    if (auto* menu = dynamic_cast<TMenuDesc*>(data ? data : sender)) {
      MenuChosen(menu);
      return;
    }
  }
  TFrameEditText* text = fEdit->Text();
  if (eventId == kCtlMouseEvent) {
    auto* mouse = dynamic_cast<TMouseData*>(data);
    if (!mouse || !EditShown()) return;
    // Hook events drive dragging. Edit, text and slider events drive the wheel and middle-click
    // reset, and only while a slider exists.
    if (sender == fMouseHook && fMouseHook) HookMouse(mouse);
    else if (fSlider && (sender == fEdit || sender == text || sender == fSlider)) ValueMouse(mouse);
    return;
  }
  // Typed text moves the slider, and a slider move rewrites the text.
  if (sender == text && eventId == kCtlChanged) {
    TextToSlider();
    return;
  }
  if (sender == fSlider && eventId == kCtlChanged) {
    SliderToText();
    return;
  }
  if (sender != fEdit) return;
  switch (eventId) {
    case kCtlKeyBubble:
      if (EditShown()) KeyDown(dynamic_cast<TKeyboardData*>(data));
      break;
    case kCtlFocusState:
      // Gaining focus makes the slider when there is a host; losing focus removes it and reformats
      // the text.
      if (fEdit->Focused()) {
        if (SliderHost && !fSlider) MakeSlider();
      } else {
        ReleaseSlider();
        Normalise();
      }
      break;
    case kCtlResized:
      PlaceSlider();
      break;
    default:
      break;
  }
}

void TFloatEditHelper::HookMouse(TMouseData* mouse) {
  mouse->Result = kCursorSizeLeftRight;
  fModifierState = mouse->Shift;
  // Form coordinates serve both as the drag anchor and as the menu position.
  const TPoint at = TFrameControl::LocalToForm(fMouseHook, mouse->Pos.X, mouse->Pos.Y);
  switch (mouse->Kind) {
    case kxDrawFrameUtils::kMouseDown:
      fDragging = 0;
      // Any press first stops a running drag; only a left press with no other button down starts
      // one.
      if (mouse->Button == kMouseButtonLeft && OnlyLeftHeld(*mouse)) {
        fDragAnchor = at;
        fDragStartValue = GetValue();
        fDragging = 1;
      } else if (mouse->Button == kMouseButtonMiddle) {
        Reset();
      } else if (mouse->Button == kMouseButtonRight) {
        ShowMenu(at);
      }
      break;
    case kxDrawFrameUtils::kMouseMove: {
      if (!fDragging) break;
      // A move without the left button held ends the drag.
      if (!(MouseButtonsOf(*mouse) & kMouseLeftBit)) {
        fDragging = 0;
        break;
      }
      // One unit per pixel: starting at 10 and moving 25 pixels right gives 35.
      double value = fDragStartValue + (at.X - fDragAnchor.X);
      if ((fFlags & kFloatLimitDrag) && (value < fMinimum || value > fMaximum)) {
        // Anchored at the limit: turning back reacts at once.
        value = std::clamp(value, fMinimum, fMaximum);
        // With maximum 100, a start of 90 and 30 pixels right clamps to 100 and re-anchors here.
        // Moving 5 back then gives 95 at once, instead of only after 20 pixels.
        fDragAnchor = at;
        fDragStartValue = value;
      }
      SetValue(value);
      break;
    }
    case kxDrawFrameUtils::kMouseUp:
      // Release reformats the text the drag wrote.
      fDragging = 0;
      Normalise();
      break;
    case kxDrawFrameUtils::kMouseDoubleClick:
      fDragging = 0;
      Reset();
      break;
    default:
      break;
  }
}

void TFloatEditHelper::ValueMouse(TMouseData* mouse) {
  // A middle press resets; only a wheel turn with no button held steps the value.
  if (mouse->Kind == kxDrawFrameUtils::kMouseDown && mouse->Button == kMouseButtonMiddle) {
    Reset();
    return;
  }
  if (mouse->Kind != kxDrawFrameUtils::kMouseWheel || MouseButtonsOf(*mouse) != 0) return;
  const int32_t steps = MouseWheelSteps(mouse->Wheel);
  if (steps == 0) return;
  // Each wheel event steps by one SmallStep whatever its step count: up for positive steps, down
  // for negative ones.
  SetValue(GetValue() + (steps > 0 ? SmallStep : -SmallStep));
  Normalise();
}

void TFloatEditHelper::KeyDown(TKeyboardData* key) {
  // A key another helper of the edit took is not stepped twice.
  if (!key || key->Handled || key->Kind != kKeyboardDown) return;
  double delta = 0;
  switch (key->Key) {
    case kKeyPageUp: delta = LargeStep; break;
    case kKeyPageDown: delta = -LargeStep; break;
    case kKeyUp: delta = SmallStep; break;
    case kKeyDown: delta = -SmallStep; break;
    default: return;
  }
  // Only the four step keys are taken; other keys stay unhandled for other listeners.
  key->Handled = 1;
  // With maximum 10 and LargeStep 1, Page Up on 9.5 gives 10.
  SetValueLimited(GetValue() + delta);
}

void TFloatEditHelper::ShowMenu(const TPoint& windowPoint) {
  TFormServices* services = FormServicesOfControl(fMouseHook);
  if (!services) return;
  auto menu = MakeRef<TMenuDesc>();
  // A MenuProc builds the menu (false) and later handles the choice (true).
  if (MenuProc) {
    MenuProc(this, menu.Get(), false);
  } else {
    // The default menu lists minimum, default and maximum rounded to whole numbers. It skips
    // values outside the int32 range and any not above the previous entry, so 0, 0.4 and 100 give
    // the items 0 and 100.
    constexpr double kLargest = std::numeric_limits<int32_t>::max();
    double last = -std::numeric_limits<double>::infinity();
    for (double value : {fMinimum, DefaultValue, fMaximum}) {
      const double whole = std::nearbyint(value);
      if (std::fabs(whole) >= kLargest || whole <= last) continue;
      last = whole;
      const UString text = IntegerToText(static_cast<int32_t>(whole));
      menu->AddItem(text, text);
    }
  }
  // The choice comes back to this helper, and HandleEvent passes it to MenuChosen.
  menu->AddClickHandler(this, false);
  PopupMenu(services, menu.Detach(), windowPoint.X, windowPoint.Y, true);
}

void TFloatEditHelper::MenuChosen(TMenuDesc* menu) {
  if (MenuProc) {
    MenuProc(this, menu, true);
    return;
  }
  int32_t value = 0;
  // Item names are the integer texts added above; the value is set only when TryTextToInt answers
  // 0.
  if (TryTextToInt(menu->GetSelectedName().ToText(), value) == 0) SetValue(value);
}

void TFloatEditHelper::MakeSlider() {
  // The slider lives under SliderHost, not the edit, so PlaceSlider maps the edit's corner through
  // form coordinates.
  fSlider = NewFrameMediaTracker(SliderHost->NewChildFrame(), kSliderStretchX, kSliderStretchY);
  // The host's list holds the slider.
  TRefObject::DropReference(fSlider);
  fSlider->InsetTrack = 1;
  TImage* thumb = fSlider->Thumb();
  for (int32_t end = 0; end < 2; ++end) {
    TFrameImage* zone = NewFrameImage(fSlider->NewChildFrame());
    TRefObject::DropReference(zone);
    zone->SetImage(MakeZonePicture(thumb, end).Detach(), true, kImageSizeToImage);
    zone->HitAlpha = 128;
    TRepeatClickHelper* repeat = AttachRepeatClickHelper(zone, kZoneRepeatFirstDelayMs, kZoneRepeatIntervalMs);
    // End 0 steps down and end 1 steps up, by the number of repeats that fell due.
    repeat->OnRepeat = [this, end](TRepeatClickHelper*, int32_t n) { ZoneRepeat(end, n); };
    fZones[static_cast<size_t>(end)] = zone;
  }
  PlaceSlider();
  TEventsWithTags* events = TFrameControl::GetEvents(fSlider);
  for (int32_t code : {kCtlChanged, kCtlMouseEvent, kCtlCleanup}) events->Subscribe(code, this);
  // The text is reformatted first, then the slider takes its position from it.
  Normalise();
  TextToSlider();
}

void TFloatEditHelper::ReleaseSlider() {
  // The fields are cleared and the listener unsubscribed before the slider leaves its parent; the
  // Reset drops the reference that RemoveChildAt answers.
  TFrameMediaTracker* slider = fSlider;
  fSlider = nullptr;
  fZones = {};
  if (!slider) return;
  TFrameControl::GetEvents(slider)->UnsubscribeAll(this);
  if (TFrameControl* parent = slider->Parent()) parent->RemoveChildAt(slider->IndexInParent()).Reset();
}

void TFloatEditHelper::PlaceSlider() {
  if (!fSlider || !fEdit || !fSlider->Parent()) return;
  const TPoint corner = TFrameControl::LocalToForm(fEdit, 0, fEdit->Height());
  const TPoint at = fSlider->Parent()->FormToLocalPoint(corner);
  // The slider is as wide as the edit, at its own height, with its top at the edit's bottom edge.
  fSlider->SetBoundsRect(MakeRect(at.X, at.Y, at.X + fEdit->Width(), at.Y + fSlider->GetHeight()));
  const int32_t w = fSlider->Thumb() ? fSlider->Thumb()->Params().Size.X : 0;
  // The zones, each as wide as the thumb, overlap the track's end pixels by one. A 10-wide thumb
  // puts the left zone at x = -9.
  if (fZones[0]) fZones[0]->SetPosition(1 - w, 0);
  if (fZones[1]) fZones[1]->SetPosition(fSlider->Width() - 1, 0);
}

void TFloatEditHelper::TextToSlider() {
  // Only with kFloatLimitDrag does the slider follow or set the text.
  if (!fSlider || fCoupling || !(fFlags & kFloatLimitDrag)) return;
  fCoupling = true;
  // The range maps to 0 to 1: value 25 in 0 to 100 gives 0.25.
  fSlider->SetPositionQuiet(static_cast<float>((GetValue() - fMinimum) / (fMaximum - fMinimum)));
  fCoupling = false;
}

void TFloatEditHelper::SliderToText() {
  if (!fSlider || fCoupling || !(fFlags & kFloatLimitDrag)) return;
  fCoupling = true;
  // The reverse map: position 0.25 over 0 to 100 writes 25.
  SetValue(fMinimum + fSlider->Position() * (fMaximum - fMinimum));
  fCoupling = false;
}

void TFloatEditHelper::ZoneRepeat(int32_t end, int32_t count) {
  // 2 * end - 1 is -1 for the left zone and +1 for the right, so three due repeats on the right
  // add 3 * SmallStep.
  SetValue(GetValue() + count * (2 * end - 1) * SmallStep);
  Normalise();
}

TFloatEditHelper* AttachFloatEditHelper(TFrameEdit* edit, TFrameControl* caption, int32_t horizontalInset,
                                        int32_t verticalInset, bool create) {
  if (!edit) return nullptr;
  // An edit already tagged keeps its helper, and caption and insets are then ignored.
  if (auto* helper = edit->FindTagOfClass<TFloatEditHelper>()) return helper;
  if (!create) return nullptr;
  // With no slider host, a helper made here never shows a slider.
  auto* helper = new TFloatEditHelper(edit, nullptr);
  if (caption) {
    // The hook is a child frame of the caption, and its hit test covers the caption less the
    // insets.
    auto* hook = new TMouseHook(caption->NewChildFrame());
    // The caption's list holds the hook.
    TRefObject::DropReference(hook);
    hook->Hooked = caption;
    hook->InsetLeft = hook->InsetRight = horizontalInset;
    hook->InsetTop = hook->InsetBottom = verticalInset;
    // The hook takes wheel input only when the caption does.
    hook->SetAcceptsWheel(caption->AcceptsWheel());
    helper->SetMouseHook(hook);
  }
  return helper;
}

TFloatEditHelper* GetFloatEditHelper(TFrameEdit* edit, bool create, TFrameControl* host) {
  if (!edit) return nullptr;
  if (auto* helper = edit->FindTagOfClass<TFloatEditHelper>()) return helper;
  if (!create) return nullptr;
  if (!host) {
    // Without a host, the nearest ancestor whose frame clips is used. With none, the host stays
    // nil and no slider is made.
    for (TFrameControl* up = edit->Parent(); up && !host; up = up->Parent())
      if (TDrawFrame::IsClipped(up->Frame())) host = up;
  }
  return new TFloatEditHelper(edit, host);
}

// --- TRepeatClickHelper ---

TRepeatClickHelper::TRepeatClickHelper(TFrameControl* control, int32_t initialDelayMs, int32_t intervalMs)
    : fControl(control), fInitialDelayMs(initialDelayMs), fIntervalMs(std::max(1, intervalMs)) {
  // The interval was raised to at least 1 ms above, so Tick never divides by zero; without a
  // control nothing is subscribed.
  if (!fControl) return;
  TEventsWithTags* events = TFrameControl::GetEvents(fControl);
  for (int32_t code : {kCtlMouseEvent, kCtlFrameTick, kCtlCleanup}) events->Subscribe(code, this);
  Tag(fControl, this);
}

void TRepeatClickHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // Only its own control's events count.
  if (!fControl || sender != fControl) return;
  TRef<TRepeatClickHelper> keep = TRef<TRepeatClickHelper>::Share(this);
  switch (eventId) {
    case kCtlCleanup:
      // After cleanup fControl is nil, so later events are ignored.
      fControl = nullptr;
      fPressed = 0;
      break;
    case kCtlFrameTick:
      if (fPressed) Tick();
      break;
    case kCtlMouseEvent:
      if (auto* mouse = dynamic_cast<TMouseData*>(data)) Mouse(mouse);
      break;
    default:
      break;
  }
}

void TRepeatClickHelper::Fire(int32_t count) {
  // Without OnRepeat each due batch is a single Click, whatever its count.
  if (OnRepeat) OnRepeat(this, count);
  else if (fControl) fControl->Click();
}

void TRepeatClickHelper::Tick() {
  // fNextDue counts ms from the press: the first repeat comes after the initial delay, then one
  // every interval.
  const int64_t elapsed = ClockMs() - fPressTime;
  if (elapsed >= fNextDue) {
    // A late tick delivers every repeat that fell due meanwhile.
    const int64_t count = (elapsed - fNextDue) / fIntervalMs + 1;
    // Delay 400 and interval 100 with a tick at 650 ms give count = (650 - 400) / 100 + 1 = 3, and
    // the next repeat is due at 700.
    fNextDue += count * fIntervalMs;
    Fire(static_cast<int32_t>(count));
  }
  // Ticks are asked for again only while pressed; leaving the control clears fPressed and so stops
  // them.
  if (fControl && fPressed) fControl->RequestFrameTick();
}

void TRepeatClickHelper::Mouse(TMouseData* mouse) {
  switch (mouse->Kind) {
    case kxDrawFrameUtils::kMouseDown:
      if (mouse->Button != kMouseButtonLeft || !OnlyLeftHeld(*mouse)) break;
      fPressed = 1;
      fPressTime = ClockMs();
      fNextDue = fInitialDelayMs;
      // The press itself fires once at once.
      Fire(1);
      if (fControl) fControl->RequestFrameTick();
      break;
    case kxDrawFrameUtils::kMouseMove: {
      if (!(MouseButtonsOf(*mouse) & kMouseLeftBit) || !fControl) break;
      const bool was = fPressed != 0;
      // While the button is held, fPressed follows whether the pointer is over the control,
      // pausing repeats outside it.
      fPressed = fControl->ContainsPoint(mouse->Pos.X, mouse->Pos.Y) ? 1 : 0;
      if (fPressed && !was) {
        // Repeats missed while the pointer was away are not made up for.
        fNextDue = std::max(fNextDue, ClockMs() - fPressTime + fIntervalMs);
        fControl->RequestFrameTick();
      }
      break;
    }
    case kxDrawFrameUtils::kMouseUp:
      // Only a left release stops repeating.
      if (mouse->Button == kMouseButtonLeft) fPressed = 0;
      break;
    default:
      break;
  }
}

TRepeatClickHelper* AttachRepeatClickHelper(TFrameControl* control, int32_t initialDelayMs, int32_t intervalMs) {
  return control ? new TRepeatClickHelper(control, initialDelayMs, intervalMs) : nullptr;
}

}  // namespace tamrel
