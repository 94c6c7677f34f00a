#include "tools/controlswindow/HeldState.h"

#include "core/events/kxTimer2.h"

namespace tamrel {

namespace {

// Often enough that a photograph soon finds the state again, seldom enough
// to cost nothing beside the painting.
constexpr int32_t kCheckMs = 100;

THeldCheck gIsHeld = nullptr;
THeldOpen gOpen = nullptr;
// Left to the multi-timer, which lets it go when it is finalized: the checks
// last as long as the program.
TMultiTimerEvent* gChecks = nullptr;

void Check(TTimerEvent*) {
  if (gIsHeld && gOpen && !gIsHeld()) gOpen();
}

}  // namespace

void HoldState(THeldCheck isHeld, THeldOpen open) {
  gIsHeld = isHeld;
  gOpen = open;
  if (!gChecks) gChecks = MultiTimerRegister(TTimerProc::Of<&Check>(), kCheckMs, 0);
}

}  // namespace tamrel
