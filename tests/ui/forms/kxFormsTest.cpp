/*
 * Checks a form driven by a fake platform controller. Each setter asks the controller; a
 * performing controller reports the change back as a platform batch, and a declining one leaves
 * the form to store it. Changes are announced through the form's event tags. The tests also cover
 * modal runs inside the fake application's message processing, the global list of live forms, the
 * default colour and controller factory, and the handover of a text-input client. TFormEventLog
 * records every announced id in order and can act on each one.
 */
#include "ui/forms/kxForms.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "core/containers/kxLists.h"
#include "core/events/kxEvents.h"
#include "tests/fakeplatform/FakePlatform.h"

namespace tamrel {
namespace {

// Records the form events it receives, in order.
class TFormEventLog : public TEventHandler {
public:
  // Subscribes to every id from 0 through kFormEventAdjustBounds, so any form event in that range
  // is recorded.
  explicit TFormEventLog(TKxForm* form) {
    std::vector<int32_t> ids;
    for (int32_t id = 0; id <= kFormEventAdjustBounds; ++id) ids.push_back(id);
    form->Events()->SubscribeTags(ids, this);
  }
  // Action runs after the id is recorded, so tests can inspect or edit the event data while it is
  // delivered.
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override {
    Ids.push_back(eventId);
    if (Action) Action(sender, eventId, data);
  }
  std::vector<int32_t> Ids;
  std::function<void(TRefObject*, int32_t, TRefObject*)> Action;
};

// Members initialise in declaration order: the fake platform exists before the form is built, the
// form's fake controller is then looked up, and the log subscribes last.
struct FormFixture : ::testing::Test {
  TFakePlatform platform;
  TRef<TKxForm> form = MakeRef<TKxForm>();
  TFakeFormController* controller = TFakeFormController::Of(form.Get());
  TRef<TFormEventLog> log = MakeRef<TFormEventLog>(form.Get());

  TRef<TKxForm> NewForm() { return MakeRef<TKxForm>(); }
};

using Ids = std::vector<int32_t>;

// The fake controller's defaults give left 100 and bottom 400, a width of 400, and a client height
// of 300.
TEST_F(FormFixture, StartsHiddenWithTheControllersBoundsAndDefaults) {
  EXPECT_EQ(form->Controller(), controller);
  EXPECT_EQ(controller->Form(), form.Get());
  const TRect bounds = form->BoundsRect();
  EXPECT_EQ(bounds.Left, 100);
  EXPECT_EQ(bounds.Bottom, 400);
  EXPECT_FALSE(form->Visible());
  EXPECT_FALSE(form->Active());
  EXPECT_EQ(form->BorderStyle(), kBorderSizeable);
  EXPECT_EQ(form->BorderIcons(), 7);
  EXPECT_EQ(form->WindowState(), 0);
  EXPECT_EQ(form->Cursor(), kCursorArrow);
  EXPECT_EQ(form->Color(), 0xFFFFFFFFu);
  EXPECT_EQ(form->Width(), 400);
  EXPECT_EQ(form->ClientSize().Y, 300);
}

// Every setter asks the controller; a performing controller reports the
// change, a declining one leaves it to the form; either way the state
// changes once and an unchanged value announces nothing.
TEST_F(FormFixture, SettersTakeEitherPathAndAnnounceOnlyChanges) {
  // Ties each setter to the controller call it must make, the change kind it announces, and a
  // check of the stored state.
  struct TSetter {
    const char* Call;
    uint8_t Kind;
    std::function<void(TKxForm&)> Set;
    std::function<bool(TKxForm&)> Holds;
  };
  const std::vector<TSetter> setters = {
      {"SetCaption", kFormCaption, [](TKxForm& f) { f.SetCaption(u"Title"); },
       [](TKxForm& f) { return f.Caption() == u"Title"; }},
      {"SetCursor", kFormCursor, [](TKxForm& f) { f.SetCursor(kCursorHand); },
       [](TKxForm& f) { return f.Cursor() == kCursorHand; }},
      {"SetVisible", kFormVisible, [](TKxForm& f) { f.Show(); }, [](TKxForm& f) { return f.Visible(); }},
      {"SetStateFlagA", kFormStateFlagA, [](TKxForm& f) { f.SetStateFlagA(true); },
       [](TKxForm& f) { return f.StateFlagA(); }},
      {"SetStateFlagB", kFormStateFlagB, [](TKxForm& f) { f.SetStateFlagB(true); },
       [](TKxForm& f) { return f.StateFlagB(); }},
      {"SetWindowState", kFormWindowState, [](TKxForm& f) { f.SetWindowState(kWindowMaximized); },
       [](TKxForm& f) { return f.WindowState() == kWindowMaximized; }},
      {"SetBorderStyle", kFormBorderStyle, [](TKxForm& f) { f.SetBorderStyle(kBorderDialog); },
       [](TKxForm& f) { return f.BorderStyle() == kBorderDialog; }},
      {"SetBorderIcons", kFormBorderIcons, [](TKxForm& f) { f.SetBorderIcons(5); },
       [](TKxForm& f) { return f.BorderIcons() == 5; }},
  };
  // For both controller modes, each setter runs on a fresh form. The first call makes one
  // controller call and one announcement. Repeating the same value still reaches the controller,
  // making two calls, but announces nothing.
  for (bool perform : {true, false}) {
    platform.Controllers.Perform = perform;
    for (const TSetter& setter : setters) {
      SCOPED_TRACE(std::string(setter.Call) + (perform ? " performed" : " declined"));
      auto f = NewForm();
      auto events = MakeRef<TFormEventLog>(f.Get());
      auto* fake = TFakeFormController::Of(f.Get());
      setter.Set(*f);
      EXPECT_TRUE(setter.Holds(*f));
      EXPECT_EQ(fake->Calls, (std::vector<std::string>{setter.Call}));
      EXPECT_EQ(events->Ids, (Ids{FormEventOf(setter.Kind)}));
      setter.Set(*f);
      EXPECT_EQ(fake->Calls.size(), 2u);
      EXPECT_EQ(events->Ids.size(), 1u);
    }
  }
}

// With the controller declining, the form stores the bounds itself. First it announces
// AdjustBounds, where a handler may edit the rectangle: the requested right of 10 + 200 = 210
// becomes 250. The bottom is 20 + 100 = 120.
TEST_F(FormFixture, DeclinedBoundsPassAdjustBoundsAndAnnounceSizeBeforePosition) {
  controller->Perform = false;
  log->Action = [&](TRefObject* sender, int32_t id, TRefObject* data) {
    EXPECT_EQ(sender, form.Get());
    if (id == kFormEventAdjustBounds) {
      auto* adjust = static_cast<TAdjustBoundsData*>(data);
      EXPECT_EQ(adjust->Rect.Right, 210);
      adjust->Rect.Right = 250;  // a handler widens the window
    }
    if (id == FormEventOf(kFormSize)) {
      // Both entries are stored before either is announced.
      const TRect bounds = form->BoundsRect();
      EXPECT_EQ(bounds.Left, 10);
      EXPECT_EQ(bounds.Right, 250);
    }
  };
  form->SetBoundsXYWH(10, 20, 200, 100);
  EXPECT_EQ(controller->Calls, (std::vector<std::string>{"SetBounds"}));
  EXPECT_EQ(log->Ids, (Ids{kFormEventAdjustBounds, FormEventOf(kFormSize), FormEventOf(kFormPosition)}));
  const TRect bounds = form->BoundsRect();
  EXPECT_EQ(bounds.Left, 10);
  EXPECT_EQ(bounds.Top, 20);
  EXPECT_EQ(bounds.Right, 250);
  EXPECT_EQ(bounds.Bottom, 120);

  // The same rectangle again: no size or position event.
  log->Action = nullptr;
  log->Ids.clear();
  // Width 240 from left 10 gives right 250 again, so after AdjustBounds nothing has changed to
  // announce.
  form->SetBoundsXYWH(10, 20, 240, 100);
  EXPECT_EQ(log->Ids, (Ids{kFormEventAdjustBounds}));
}

// The performing controller answers through the platform, so the change arrives as size then
// position with no adjust step.
TEST_F(FormFixture, PerformedBoundsComeBackAsOnePlatformBatch) {
  form->SetBounds({0, 0}, {640, 480});
  // Performed by the platform: no adjust-bounds event on the form's side.
  EXPECT_EQ(controller->Calls, (std::vector<std::string>{"SetBounds"}));
  EXPECT_EQ(log->Ids, (Ids{FormEventOf(kFormSize), FormEventOf(kFormPosition)}));
  EXPECT_EQ(form->Width(), 640);
  // A move alone keeps the size.
  log->Ids.clear();
  // A move to (5, 6) keeps 640 x 480, so right is 645 and only the position is announced. The
  // resize keeps left 5 and gives bottom 6 + 200 = 206.
  controller->UserMove(5, 6);
  EXPECT_EQ(log->Ids, (Ids{FormEventOf(kFormPosition)}));
  EXPECT_EQ(form->BoundsRect().Right, 645);
  EXPECT_EQ(form->Height(), 480);
  log->Ids.clear();
  controller->UserResize(300, 200);
  EXPECT_EQ(log->Ids, (Ids{FormEventOf(kFormSize)}));
  EXPECT_EQ(form->BoundsRect().Left, 5);
  EXPECT_EQ(form->BoundsRect().Bottom, 206);
}

// The window grows by the difference between the asked and the current client size. With a
// 28-pixel title bar, the client is 300 - 28 = 272 tall, so the height becomes 300 + (240 - 272) =
// 268, with the top kept at 100.
TEST_F(FormFixture, SetClientSizeGrowsTheWindowByTheDifference) {
  controller->TitleBarHeight = 28;
  form->SetClientSize(320, 240);
  EXPECT_EQ(form->ClientSize().X, 320);
  EXPECT_EQ(form->ClientSize().Y, 240);
  EXPECT_EQ(form->Height(), 268);
  EXPECT_EQ(form->BoundsRect().Top, 100);
}

// Entries are stored from the last back to the first, and changes are announced from the first
// onwards. Entry 3 stores the caption, so entry 0 finds it unchanged, and the capture entry
// announces nothing. The log therefore reads cursor, then caption. When the caption is announced,
// the new cursor is already stored.
TEST_F(FormFixture, BatchesStoreLastToFirstAndAnnounceFirstToLast) {
  std::vector<std::string> seen;
  log->Action = [&](TRefObject*, int32_t id, TRefObject*) {
    if (id == FormEventOf(kFormCaption)) seen.push_back("caption with cursor " + std::to_string(form->Cursor()));
    if (id == FormEventOf(kFormCursor)) seen.push_back("cursor");
  };
  const TFormUpdate batch[4] = {CaptionUpdate(u"A"), FormUpdate(kFormMouseCapture), CursorUpdate(kCursorIBeam),
                                CaptionUpdate(u"A")};
  controller->ApplyFormChanges(batch);
  // The last entry stored the caption; the first then found it unchanged.
  EXPECT_EQ(log->Ids, (Ids{FormEventOf(kFormCursor), FormEventOf(kFormCaption)}));
  EXPECT_EQ(seen, (std::vector<std::string>{"cursor", "caption with cursor 3"}));

  log->Ids.clear();
  // Empty batches, given either way, announce nothing.
  controller->ApplyFormChanges({});
  controller->ApplyFormChanges({batch, 0});
  EXPECT_TRUE(log->Ids.empty());
  EXPECT_EQ(form->Caption(), u"A");
}

// The capture and release calls flip MouseButtonsDown and each announce id 4. NotifyFormEvent
// announces the caption id 3 but leaves the caption empty.
TEST_F(FormFixture, NotificationsAnnounceWithoutChangingState) {
  controller->MouseCaptured();
  EXPECT_TRUE(form->MouseButtonsDown());
  controller->MouseReleased();
  EXPECT_FALSE(form->MouseButtonsDown());
  controller->NotifyFormEvent(kFormCaption);
  EXPECT_EQ(log->Ids, (Ids{4, 4, 3}));
  EXPECT_EQ(form->Caption(), u"");
}

// Repeated activations and deactivations are announced once each, as ids 1 and 2.
TEST_F(FormFixture, ActivationAndDeactivationComeFromThePlatform) {
  controller->UserActivate();
  controller->UserActivate();
  EXPECT_TRUE(form->Active());
  EXPECT_TRUE(form->IsActive());
  controller->UserDeactivate();
  controller->UserDeactivate();
  EXPECT_FALSE(form->Active());
  EXPECT_EQ(log->Ids, (Ids{1, 2}));
}

// Minimize on a hidden form shows it and adds the minimized bit to the maximized one. Restore
// clears both bits, so the later user minimize leaves the minimized bit alone.
TEST_F(FormFixture, MinimizeShowsAHiddenFormAndKeepsTheMaximisedBit) {
  form->Maximize();
  EXPECT_TRUE(form->Visible());
  form->Hide();
  form->Minimize();
  EXPECT_TRUE(form->Visible());
  EXPECT_EQ(form->WindowState(), kWindowMinimized | kWindowMaximized);
  form->Restore();
  EXPECT_EQ(form->WindowState(), 0);
  controller->UserMinimize();
  EXPECT_EQ(form->WindowState(), kWindowMinimized);
}

// Close hides the form and makes no release request to the controller.
TEST_F(FormFixture, CloseAsksCloseQueryAndHides) {
  form->Show();
  form->Close();
  EXPECT_FALSE(form->Visible());
  EXPECT_EQ(controller->ReleaseRequests, 0);
}

// Key returns the key as the handlers left it: Tab, zeroed by the handler, comes back as 0, and 83
// passes through. The mouse data carries the point, button, kind and the right-button bit in its
// state.
TEST_F(FormFixture, KeyMouseAndWheelReachTheHandlers) {
  log->Action = [&](TRefObject*, int32_t id, TRefObject* data) {
    if (id == kFormEventKey) {
      auto* key = static_cast<TKeybordData*>(data);
      EXPECT_EQ(key->Shift, kModifierCtrl);
      EXPECT_EQ(key->Kind, kKeyEventDown);
      if (key->Key == kKeyTab) key->Key = 0;  // consumed
    }
    if (id == kFormEventMouse) {
      auto* mouse = static_cast<kxForms::TMouseData*>(data);
      EXPECT_EQ(mouse->X, 7);
      EXPECT_EQ(mouse->Y, 9);
      EXPECT_EQ(mouse->Button, kMouseButtonRight);
      EXPECT_EQ(mouse->Kind, kMouseEventDown);
      EXPECT_EQ(MouseButtonBits(mouse->State), kMouseRightBit);
    }
  };
  EXPECT_EQ(controller->Key(kModifierCtrl, kKeyTab, kKeyEventDown), 0);
  EXPECT_EQ(controller->Key(kModifierCtrl, 83, kKeyEventDown), 83);
  controller->Mouse(kMouseRightBit, 7, 9, kMouseButtonRight, kMouseEventDown);
  EXPECT_EQ(log->Ids, (Ids{kFormEventKey, kFormEventKey, kFormEventMouse}));
}

// Two nested scrolling areas handle every wheel event of a gesture: the
// first to ask claims it, the other gets nothing until the gesture ends.
TEST_F(FormFixture, AClaimedWheelGestureGivesOtherControlsNothing) {
  // Each wheel event asks both areas for their deltas, and first decides which asks first. The
  // claimant gets the real delta, while the other gets 0.
  auto outer = MakeRef<TEventHandler>();
  auto inner = MakeRef<TEventHandler>();
  std::vector<TFloatPoint> innerDeltas, outerDeltas;
  TEventHandler* first = inner.Get();
  log->Action = [&](TRefObject*, int32_t id, TRefObject* data) {
    if (id != kFormEventWheel) return;
    auto& wheel = static_cast<TMouseWheelData*>(data)->Wheel;
    TEventHandler* second = first == inner.Get() ? outer.Get() : inner.Get();
    (first == inner.Get() ? innerDeltas : outerDeltas).push_back(WheelPixelDeltas(wheel, first));
    (second == inner.Get() ? innerDeltas : outerDeltas).push_back(WheelPixelDeltas(wheel, second));
  };
  // Inner asks first, claims the gesture and takes -3.
  TMouseWheelRecord wheel = controller->Wheel(0, 5, 5, -3, 0);
  EXPECT_EQ(wheel.Claimant, inner.Get());
  // The outer area asks first in the next event: the gesture is the inner's.
  first = outer.Get();
  // Outer now asks first but gets 0; inner, as the claimant, takes -12.5.
  controller->PreciseWheel(0, 5, 5, 0, -12.5f);
  ASSERT_EQ(innerDeltas.size(), 2u);
  EXPECT_EQ(innerDeltas[0].Y, -3.0f);
  EXPECT_EQ(innerDeltas[1].Y, -12.5f);
  EXPECT_EQ(outerDeltas[0].Y, 0.0f);
  EXPECT_EQ(outerDeltas[1].Y, 0.0f);
  // A new gesture belongs to whoever asks first.
  controller->EndWheelGesture();
  // After the gesture ends, outer asks first and claims the new gesture, taking 1 while inner gets
  // 0.
  wheel = controller->Wheel(0, 5, 5, 1, 0);
  EXPECT_EQ(wheel.Claimant, outer.Get());
  EXPECT_EQ(innerDeltas.back().Y, 0.0f);
  EXPECT_EQ(outerDeltas[2].Y, 1.0f);
}

TEST_F(FormFixture, MouseWheelDeltaCarriesThePixelDeltas) {
  float seen = 0;
  log->Action = [&](TRefObject*, int32_t id, TRefObject* data) {
    if (id == kFormEventWheel) seen = static_cast<TMouseWheelData*>(data)->Wheel.VertDelta;
  };
  // The float pixel delta of 30.5 reaches VertDelta unchanged.
  form->MouseWheelDelta(0, 1, 1, 2, 0, 30.5f);
  EXPECT_EQ(seen, 30.5f);
}

// ---- the modal run ----

TEST_F(FormFixture, ModalRunHoldsTheOwnerUntilTheFormIsHidden) {
  // While the dialog runs, the owner's controller names the dialog as its modal child. Round 1
  // checks what the owner may not do during the run. Hiding the dialog in round 3 ends the run,
  // which then clears the modal child and brings the owner to the front, active again.
  form->Show();
  auto dialog = NewForm();
  auto* dialogController = TFakeFormController::Of(dialog.Get());
  auto other = NewForm();
  int rounds = 0;
  platform.App->OnProcessMessages = [&] {
    EXPECT_EQ(controller->ModalChild(), dialogController);
    if (++rounds == 1) {
      // Activating the owner brings the dialog forward instead.
      controller->UserDeactivate();
      controller->Calls.clear();
      dialogController->Calls.clear();
      controller->UserActivate();
      EXPECT_FALSE(form->Active());
      EXPECT_EQ(dialogController->Calls, (std::vector<std::string>{"BringToFront", "ModalChildBroughtForward"}));
      // Close on the owner does nothing; a second modal run returns at once.
      form->Close();
      EXPECT_TRUE(form->Visible());
      other->ShowModal(form.Get());
      EXPECT_FALSE(other->Visible());
    }
    if (rounds == 3) dialog->Hide();
  };
  dialog->ShowModal(form.Get());
  EXPECT_EQ(rounds, 3);
  EXPECT_EQ(controller->ModalChild(), nullptr);
  EXPECT_EQ(controller->Calls.back(), "BringToFront");
  EXPECT_TRUE(form->Active());
}

// An exception from message processing propagates out of ShowModal, yet the owner's modal child is
// still cleared and the owner brought to the front.
TEST_F(FormFixture, AnExceptionInAModalRunStillFreesTheOwner) {
  auto dialog = NewForm();
  platform.App->OnProcessMessages = [&] { throw std::runtime_error("handler failed"); };
  EXPECT_THROW(dialog->ShowModal(form.Get()), std::runtime_error);
  EXPECT_EQ(controller->ModalChild(), nullptr);
  EXPECT_EQ(controller->Calls.back(), "BringToFront");
}

// Terminate ends the run after one round of message processing with the dialog still visible.
// ShowModal on a form already visible returns without processing any messages.
TEST_F(FormFixture, AModalRunEndsWhenTheApplicationTerminates) {
  auto dialog = NewForm();
  platform.App->OnProcessMessages = [&] { platform.App->Terminate(); };
  dialog->ShowModal(nullptr);
  EXPECT_TRUE(dialog->Visible());
  EXPECT_EQ(platform.App->ProcessMessagesCount, 1);
  // A visible form does not run modally again.
  dialog->ShowModal(nullptr);
  EXPECT_EQ(platform.App->ProcessMessagesCount, 1);
}

TEST_F(FormFixture, ShowOwnedShowsAHiddenForm) {
  auto owned = NewForm();
  owned->ShowOwned(form.Get());
  EXPECT_TRUE(owned->Visible());
}

// ---- the form list, colour and factory ----

TEST_F(FormFixture, TheFormListHoldsTheLiveFormsNewestFirst) {
  // A new form becomes the list head, and NextForm walks on to older ones, giving null from null.
  // A handle no form owns finds nothing.
  const int32_t before = FormCount();
  auto second = NewForm();
  EXPECT_EQ(FormCount(), before + 1);
  EXPECT_EQ(FirstForm(), second.Get());
  EXPECT_EQ(NextForm(second.Get()), form.Get());
  EXPECT_EQ(NextForm(nullptr), nullptr);
  EXPECT_EQ(FindFormByHandle(controller->Handle()), form.Get());
  int32_t unknownWindow = 0;
  EXPECT_EQ(FindFormByHandle(&unknownWindow), nullptr);

  auto attachment = MakeRef<TEventHandler>();
  // The detached reference hands one count to the attachment list. Destroying the form announces
  // Destroying, releases that count so only the test's own remains, and unlinks the form from the
  // list.
  second->Attachments()->Append(static_cast<TRefObject*>(TRef<TEventHandler>(attachment).Detach()));
  auto events = MakeRef<TFormEventLog>(second.Get());
  second.Reset();
  EXPECT_EQ(events->Ids, (Ids{kFormEventDestroying}));
  EXPECT_EQ(attachment->RefCount(), 1);
  EXPECT_EQ(FormCount(), before);
  EXPECT_EQ(FirstForm(), form.Get());
}

// With no default colour set, the getter returns false and yields 0xFFFFFF. Only the low 24 bits
// are kept (0x7F102030 gives 0x102030), and a new form takes them with the top byte set. While
// TFakeControllers is in scope it builds the controller, counting one creation.
TEST(FormDefaults, DefaultColourAndControllerFactory) {
  uint32_t color = 0;
  ClearDefaultFormColor();
  EXPECT_FALSE(GetDefaultFormColor(color));
  EXPECT_EQ(color, 0xFFFFFFu);
  SetDefaultFormColor(0x7F102030);
  EXPECT_TRUE(GetDefaultFormColor(color));
  EXPECT_EQ(color, 0x102030u);
  {
    TFakeControllers controllers;
    auto form = MakeRef<TKxForm>();
    EXPECT_EQ(form->Color(), 0xFF102030u);
    EXPECT_EQ(controllers.Created, 1);
  }
  ClearDefaultFormColor();
  // Without any factory a form cannot be made.
  const TFormControllerFactory previous = SetDefaultControllerFactory({});
  EXPECT_THROW(MakeRef<TKxForm>(), EFormError);
  SetDefaultControllerFactory(previous);
}

// ---- the text-input client ----

TEST_F(FormFixture, TheControllerBecomesTheClientsHandlerAndPassesEventsOn) {
  // Setting the client swaps in the controller's handler. That handler passes each event on to the
  // one installed before, then syncs the selection, twice here, ending at 5. An event reported as
  // handled skips the sync.
  std::vector<int32_t> earlier;
  struct TEarlier {
    std::vector<int32_t>* Events;
    void Handle(TTextInputClient*, int32_t event, TRefObject*) { Events->push_back(event); }
  } earlierHandler{&earlier};
  auto client = MakeRef<TFakeTextInputClient>();
  const TTextInputHandler original = TTextInputHandler::Bind<&TEarlier::Handle>(&earlierHandler);
  client->InstallHandler(original);
  client->StoreSelection({2, 5});

  controller->SetInputClient(client.Get());
  EXPECT_EQ(controller->InputClient(), client.Get());
  EXPECT_TRUE(client->BeginComposition());
  EXPECT_TRUE(client->EndComposition());
  EXPECT_EQ(earlier, (std::vector<int32_t>{kTextInputCompositionBegins, kTextInputCompositionEnds}));
  EXPECT_EQ(controller->InputSelectionCount, 2);
  EXPECT_EQ(controller->LastInputSelection.End, 5);

  // A handled event does not sync the selection.
  controller->TextInputEvent(kTextInputCompositionBegins, true, nullptr);
  EXPECT_EQ(controller->InputSelectionCount, 2);

  // Another client: the first gets its own handler back.
  auto second = MakeRef<TFakeTextInputClient>();
  // Switching clients gives the first client its original handler back.
  controller->SetInputClient(second.Get());
  EXPECT_EQ(client->Handler(), original);
  EXPECT_FALSE(second->Handler() == original);
  // The controller keeps its client until it lets go of it.
  TFakeTextInputClient* held = second.Get();
  // The controller holds its own reference to its client and keeps syncing for it, making the
  // count 3. Destroying the form lets go: the client's handler is cleared and only the test's
  // shared reference remains.
  second.Reset();
  EXPECT_EQ(held->RefCount(), 1);
  EXPECT_TRUE(held->BeginComposition());
  EXPECT_EQ(controller->InputSelectionCount, 3);
  second = TRef<TFakeTextInputClient>::Share(held);
  form.Reset();
  EXPECT_FALSE(second->Handler());
  EXPECT_EQ(second->RefCount(), 1);
}

}  // namespace
}  // namespace tamrel
