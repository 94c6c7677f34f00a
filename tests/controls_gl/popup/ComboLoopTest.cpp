// A combo's list in the real event loop: a second SDL window, clicked
// through SDL's own event queue.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "controls/edit/kxFrameEdit.h"
#include "controls/popup/kxFrameComboBox.h"
#include "core/events/kxApplication.h"
#include "platform/windows/SDLFormManager.h"
#include "tests/controls_gl/SDLWindowKit.h"
#include "tests/platform/input/SDLTestEvents.h"
#include "ui/controls/kxFrameList.h"
#include "ui/controls/kxFrameListItem.h"
#include "ui/forms/kxForms.h"
#include "ui/services/kxDrawFormServices.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {
namespace {

TEST(ComboLoop, AClickOnTheSecondRowOfTheListWindowWritesItIntoTheEdit) {
  TRef<TFormServices> owner = CreateFormServices(kWindowKindDefault, false);
  ASSERT_TRUE(owner);
  owner->SetBounds({100, 100}, {500, 400});
  owner->Show();
  TFrameEdit* edit = NewFrameEdit(owner->RootControl()->NewChildFrame());
  TRefObject::DropReference(edit);
  edit->SetBoundsRect({20, 20, 220, 44});
  edit->SetText(u"One");
  TComboHelper* helper = AttachEditCombo(nullptr, edit, true);
  for (const char16_t* text : {u"One", u"Two", u"Three"}) helper->Items.AppendString(text);
  // Each Pump runs twenty rounds of the loop, so the owner window and the edit are shown and
  // settled before the edit is clicked.
  Pump();

  // A click on the edit opens the list as a pop-up, and the helper reports it open.
  edit->Click();
  ASSERT_TRUE(helper->IsOpen());
  TFormServices* popup = helper->Popup()->Window();
  SDL_Window* list = SDLWindowOf(popup);
  ASSERT_NE(list, nullptr);
  EXPECT_NE(list, SDLWindowOf(owner.Get())) << "a second SDL window";
  EXPECT_TRUE(Shown(list));
  // After a further pump the list must still be open, so the events that follow the pop-up's
  // opening do not close it again.
  Pump();
  ASSERT_TRUE(helper->IsOpen());

  TFrameListItem* row = helper->Popup()->List()->ItemAt(1);
  // Row 1 is the second row, "Two". Its centre in form coordinates minus the pop-up root's form
  // origin gives the point in the list window's own coordinates. For example, a centre at (60, 30)
  // with the root at (4, 4) yields (56, 26).
  const TPoint at = TFrameControl::LocalToForm(row, row->Width() / 2, row->Height() / 2);
  const TPoint origin = TFrameControl::LocalToForm(popup->RootControl(), 0, 0);
  SDL_Event events[] = {MouseButton(SDL_GetWindowID(list), true, SDL_BUTTON_LEFT, at.X - origin.X, at.Y - origin.Y),
                        MouseButton(SDL_GetWindowID(list), false, SDL_BUTTON_LEFT, at.X - origin.X, at.Y - origin.Y)};
  // SDL_PushEvent returns 1 once the event is queued.
  for (SDL_Event& event : events) ASSERT_EQ(SDL_PushEvent(&event), 1);
  Pump();

  // The chosen row's text replaces "One" in the edit, and the list closes and hides its window.
  EXPECT_EQ(edit->GetText(), u"Two");
  EXPECT_FALSE(helper->IsOpen());
  EXPECT_FALSE(Shown(list));
  // The owner is hidden and released, then pumped, so its teardown is handled before the next
  // test.
  owner->SetState(kServicesVisible, false);
  owner.Reset();
  Pump();
}

}  // namespace
}  // namespace tamrel
