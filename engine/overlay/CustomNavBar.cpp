/*
 * Default bodies for the nav bar's virtual operations. Every drawing, input and sizing call throws
 * EAbstractError, so a concrete bar must override each one it receives, while SetButtons just
 * copies the indices it is given. CreateNavBar calls the global factory when one is set and
 * answers nil otherwise.
 */
#include "engine/overlay/CustomNavBar.h"

#include <algorithm>

namespace tamrel {

TNavBarFactory NavBarFactory;

namespace {
[[noreturn]] void Abstract() { throw EAbstractError(); }
}  // namespace

void TCustomNavBar::LoadDesign(TIniFile*, const UString&) { Abstract(); }
void TCustomNavBar::MouseEvent(int32_t, uint8_t, int32_t, int32_t, uint8_t) { Abstract(); }
void TCustomNavBar::SetTime(double) { Abstract(); }
void TCustomNavBar::ShowVolume(double) { Abstract(); }
void TCustomNavBar::SetLayoutWidth(int32_t) { Abstract(); }
void TCustomNavBar::SetHeight(int32_t) { Abstract(); }
void TCustomNavBar::SetScale(double) { Abstract(); }

void TCustomNavBar::SetButtons(std::span<const int32_t> indices) {
  ButtonIndices.assign(indices.begin(), indices.end());
}

TRef<TCustomNavBar> CreateNavBar(const UString& kind) { return NavBarFactory ? NavBarFactory(kind) : nullptr; }

}  // namespace tamrel
