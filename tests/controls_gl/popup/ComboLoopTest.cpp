// A combo's list in the real event loop: a second SDL window, clicked
// through SDL's own event queue.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "controls/edit/kxFrameEdit.h"
#include "controls/popup/kxFrameComboBox.h"
#include "core/events/kxApplication.h"
#include "platform/windows/SDLFormManager.h"
#include "ui/controls/kxFrameList.h"
#include "ui/controls/kxFrameListItem.h"
#include "ui/forms/kxForms.h"
#include "ui/services/kxDrawFormServices.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {
namespace {

SDL_Window* SDLWindowOf(TFormServices* services) {
  TServiceForm* form = ServicesForm(services);
  const int32_t handle = form && form->Controller() ? form->Controller()->WindowHandle() : -1;
  const auto& wrappers = ViewWrapperList();
  return handle >= 0 && handle < static_cast<int32_t>(wrappers.size()) ? wrappers[handle]->Window() : nullptr;
}

bool Shown(SDL_Window* window) { return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) != 0; }

SDL_Event Button(SDL_Window* window, bool down, int32_t x, int32_t y) {
  SDL_Event event{};
  event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  event.button.windowID = SDL_GetWindowID(window);
  event.button.button = SDL_BUTTON_LEFT;
  event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.button.clicks = 1;
  event.button.x = x;
  event.button.y = y;
  return event;
}

void Pump() {
  for (int i = 0; i < 20; ++i) Application.load()->ProcessMessages();
}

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
  Pump();

  edit->Click();
  ASSERT_TRUE(helper->IsOpen());
  TFormServices* popup = helper->Popup()->Window();
  SDL_Window* list = SDLWindowOf(popup);
  ASSERT_NE(list, nullptr);
  EXPECT_NE(list, SDLWindowOf(owner.Get())) << "a second SDL window";
  EXPECT_TRUE(Shown(list));
  Pump();
  ASSERT_TRUE(helper->IsOpen());

  TFrameListItem* row = helper->Popup()->List()->ItemAt(1);
  const TPoint at = TFrameControl::LocalToForm(row, row->Width() / 2, row->Height() / 2);
  const TPoint origin = TFrameControl::LocalToForm(popup->RootControl(), 0, 0);
  SDL_Event events[] = {Button(list, true, at.X - origin.X, at.Y - origin.Y),
                        Button(list, false, at.X - origin.X, at.Y - origin.Y)};
  for (SDL_Event& event : events) ASSERT_EQ(SDL_PushEvent(&event), 1);
  Pump();

  EXPECT_EQ(edit->GetText(), u"Two");
  EXPECT_FALSE(helper->IsOpen());
  EXPECT_FALSE(Shown(list));
  owner->SetState(kServicesVisible, false);
  owner.Reset();
  Pump();
}

}  // namespace
}  // namespace tamrel
