/*
 * Routes one pointer event over a slide tree. Every button and text is first reset to normal. The
 * object under the point that accepts clicks is then found, and an exact button or text with an
 * action gets its look from LookAndAction. That helper hands the action over on a release of the
 * main button that follows a press on the same object. Other hits only track their pressed flag,
 * and their action goes out the same way.
 */
#include "slides/objects/ZylPointerRouting.h"

#include <typeinfo>

#include "slides/objects/ZylButtonObject.h"
#include "slides/objects/kxZylObjects4.h"

namespace tamrel {

namespace {

// Exact classes: subclasses keep their own looks.
TZylButton* ExactButton(TZylObject* object) {
  // typeid of the dereferenced object compares the dynamic class, so a subclass of TZylButton or
  // TZylText gives nil here.
  return object && typeid(*object) == typeid(TZylButton) ? static_cast<TZylButton*>(object) : nullptr;
}

TZylText* ExactText(TZylObject* object) {
  return object && typeid(*object) == typeid(TZylText) ? static_cast<TZylText*>(object) : nullptr;
}

// The look of an object with an action under the event; the action goes
// out on a release of the main button over the object it was pressed on.
uint8_t LookAndAction(TZylObject* object, uint8_t shift, int32_t button, uint8_t eventKind,
                      const TZylActionInfo& parsed, TZylActionInfo& action) {
  uint8_t state = TZylButton::kStateNormal;
  switch (eventKind) {
    case kPointerMove:
      // A move with the main button held shows pressed, any other move shows hover; a move never
      // sets or clears Pressed.
      state = shift & kShiftMainButtonHeld ? TZylButton::kStatePressed : TZylButton::kStateHover;
      break;
    case kPointerPress:
      if (button == kMainPointerButton) {
        state = TZylButton::kStatePressed;
        object->SetPressed(true);
      }
      break;
    case kPointerRelease:
      if (button == kMainPointerButton) {
        state = TZylButton::kStateHover;
        // Pressed is set only by an earlier press on this object, so a press elsewhere dragged
        // onto it and released hands out no action.
        if (object->Pressed) action = parsed;
        object->SetPressed(false);
      }
      break;
    default: break;
  }
  return state;
}

}  // namespace

bool AcceptsClicks(TZylObject* object) { return object && !object->TranspForClick; }

void ResetPointerStates(TZylObject* object) {
  if (!object) return;
  if (TZylButton* button = ExactButton(object)) button->SetState(TZylButton::kStateNormal);
  if (TZylText* text = ExactText(object)) text->SetColorState(TZylText::kStateNormal);
  for (int32_t i = 0; i < object->ChildCount(); ++i) ResetPointerStates(object->GetChild(i));
}

TZylObject* HandlePointerEvent(TZylObject* root, uint8_t shift, float x, float y, int32_t button, uint8_t eventKind,
                               TZylActionInfo& action, bool enabled) {
  ResetPointerStates(root);
  action = EmptyActionInfo;
  // Shift must be 0 or exactly kShiftMainButtonHeld; with any other bits the event stops here,
  // after the reset, with the empty action.
  if (!root || !enabled || (shift != 0 && shift != kShiftMainButtonHeld)) return nullptr;
  TFloatPoint point{0, 0};
  // point is only the hit test's output argument; the routing does not read it afterwards.
  TZylObject* found = root->FindObjectAt(point, THitFilter::Of<&AcceptsClicks>(), x, y);
  if (!found) return nullptr;

  TZylActionInfo parsed;
  ParseAction(parsed, found->Action);
  if (parsed.HasAction()) {
    if (TZylButton* target = ExactButton(found)) {
      const uint8_t state = LookAndAction(found, shift, button, eventKind, parsed, action);
      target->SetState(state);
      // The caption follows the button's state, so its colour changes with hover and press.
      if (TZylText* caption = target->Caption()) caption->SetColorState(state);
      return found;
    }
    if (TZylText* text = ExactText(found)) {
      text->SetColorState(LookAndAction(found, shift, button, eventKind, parsed, action));
      return found;
    }
  }
  // A check box is only marked pressed, on release, and never hands out an action here.
  if (found->ClassName() == "TZylCheckBox") {
    if (eventKind == kPointerRelease) found->SetPressed(true);
  } else if (eventKind == kPointerPress) {
    found->SetPressed(true);
  } else if (eventKind == kPointerRelease) {
    if (found->Pressed) action = parsed;
    found->SetPressed(false);
  }
  return found;
}

}  // namespace tamrel
