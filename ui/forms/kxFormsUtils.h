// Window position memory: TFormPosHelper follows one form and remembers its
// normal (not maximised) bounds, so that leaving the maximised state brings
// them back and a maximised window's placement describes where it will
// return to. Main thread only.
#pragma once

#include <cstdint>

#include "core/base/kpTypes.h"
#include "core/events/kxEvents.h"

namespace tamrel {

class TKxForm;

class TFormPosHelper : public TEventHandler {
public:
  // Follows the form's events 0 (destroyed), 7 (moved), 8 (resized) and 11
  // (window state); starts from the form's present bounds and state.
  explicit TFormPosHelper(TKxForm* form);

  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  // "left,top,width,height,maximised": the normal bounds while the window is
  // maximised (or gone), else its bounds; the last field is 0 or 1.
  UString GetPlacementText() const;
  // Fields missing or malformed keep the present values; the fifth field
  // maximises only when it is exactly "1": the window takes the normal
  // bounds, then the platform maximises it.
  void SetPlacementText(const UString& text);

  // Nil once the form was destroyed.
  TKxForm* Form() const noexcept { return fForm; }
  TRect NormalBounds() const noexcept { return fNormalBounds; }
  uint8_t LastState() const noexcept { return fLastState; }

  void Cleanup() override;

private:
  // The bounds a placement text describes at present.
  TRect PlacementBounds() const;

  TKxForm* fForm;  // not owned: the form owns the helper
  TRect fNormalBounds{};
  uint8_t fLastState = 0;
};

// The form's helper from its attachments, made and attached when missing;
// nil for a nil form. Borrowed: the form keeps it.
TFormPosHelper* GetPositionHelper(TKxForm* form);

}  // namespace tamrel
