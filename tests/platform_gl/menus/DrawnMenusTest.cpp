// The window's menus drawn and used on real SDL windows (the off-screen
// driver, OpenGL through EGL): the bar strip above the window's content,
// menus in pop-up windows opened from the bar and as context menus, choices,
// Escape, and key equivalents. Input is given to the windows' forms as the
// platform gives it; pictures are read back from the windows' framebuffers.
// The off-screen driver keeps a window's GL surface at its creation size
// (100 x 100), so every window here stays within it.
#include <GL/gl.h>
#include <GL/glext.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/events/kxApplication.h"
#include "platform/forms/SDLFormController.h"
#include "platform/menus/DrawnMenus.h"
#include "platform/menus/linuxMenuServices.h"
#include "platform/windows/SDLFormManager.h"
#include "ui/drawing/kxDrawSurface.h"
#include "ui/input/kxInputTypes.h"
#include "ui/services/kxDrawFormServices.h"

namespace tamrel {
namespace {

// The colour TContent paints; read-back pixels are compared with it to find the content.
constexpr TColor kContentColor = 0xFF2E8B57u;

// Fills the window below the bar.
class TContent : public TFormComponent {
public:
  using TFormComponent::TFormComponent;
  // Claims its whole client rectangle, so painting covers everything below the bar.
  void GetPaintRect(TRect& rect) override { ExtendRect(rect, MakeRect(0, 0, Width(), Height())); }
  void Paint(TDrawSurface* surface) override { surface->FillRect({0, 0}, {Width(), Height()}, kContentColor); }
};

class TChoiceRecorder : public TEventHandler {
public:
  // Records the selected index of each chosen menu. A chosen event whose data is not a menu
  // description records -2.
  void HandleEvent(TRefObject*, int32_t eventId, TRefObject* data) override {
    if (eventId != kMenuItemChosen) return;
    auto* desc = dynamic_cast<TMenuDesc*>(data);
    Choices.push_back(desc ? desc->Selected() : -2);
  }
  std::vector<int32_t> Choices;
};

// The framebuffer of a window, top row first, opaque.
struct TPicture {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint32_t> Pixels;
  // Alpha is forced to opaque, so comparisons ignore whatever alpha the framebuffer keeps.
  uint32_t At(int32_t x, int32_t y) const { return Pixels[static_cast<std::size_t>(y) * Width + x] | 0xFF000000u; }
};

// Paints the form, then reads its window's default framebuffer as BGRA through the window's own
// context.
TPicture ReadWindow(TFormServices* services) {
  TServiceForm* form = ServicesForm(services);
  auto* controller = dynamic_cast<TSDLFormController*>(form->Controller());
  form->Paint();
  TPicture picture;
  SDL_Window* window = controller->ViewWrapper()->Window();
  SDL_GL_GetDrawableSize(window, &picture.Width, &picture.Height);
  // The window's context must be current for glReadPixels to read that window's framebuffer.
  SDL_GL_MakeCurrent(window, controller->ViewWrapper()->GLContext());
  std::vector<uint32_t> rows(static_cast<std::size_t>(picture.Width) * picture.Height);
  picture.Pixels.resize(rows.size());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadPixels(0, 0, picture.Width, picture.Height, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
  // GL returns rows bottom-up, so GL row Height - 1 - y becomes picture row y.
  for (int32_t y = 0; y < picture.Height; ++y)
    std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>(picture.Height - 1 - y) * picture.Width, picture.Width,
                picture.Pixels.begin() + static_cast<std::ptrdiff_t>(y) * picture.Width);
  return picture;
}

// Sends a move, a left press and a left release at one point, as the platform delivers a click.
// Sharing the form into a reference keeps it alive through all three events, even if one of them
// closes its window.
void Click(TFormServices* services, TPoint point) {
  TRef<TServiceForm> form = TRef<TServiceForm>::Share(ServicesForm(services));
  form->MouseEvent(0, point.X, point.Y, 0, kMouseEventMove);
  form->MouseEvent(kMouseLeftBit, point.X, point.Y, kMouseButtonLeft, kMouseEventDown);
  form->MouseEvent(0, point.X, point.Y, kMouseButtonLeft, kMouseEventUp);
}

// KeyEvent can change key, and the value after it is answered: 0 when something consumed the key,
// or the key itself when it went on.
uint16_t Key(TFormServices* services, uint16_t key, uint8_t shift = 0) {
  TRef<TServiceForm> form = TRef<TServiceForm>::Share(ServicesForm(services));
  form->KeyEvent(shift, key, kKeyEventDown);
  return key;
}

// The steps a test takes while menus are open: each turn of a run calls the
// current step; a step answers true when it is done.
std::vector<std::function<bool(TMenuSession*)>> gSteps;
// Installed as TMenuSession::OnStep, so it runs on each turn of a menu run. A step answering false
// runs again on the next turn. With no steps left, the run is closed.
void RunStep(TMenuSession* session) {
  if (gSteps.empty()) {
    // Nothing more to do: end the run rather than hang.
    session->CloseAll();
    return;
  }
  if (gSteps.front()(session)) gSteps.erase(gSteps.begin());
}

class DrawnMenus : public ::testing::Test {
protected:
  void SetUp() override {
    // Needs the application that the suite's environment starts.
    ASSERT_NE(Application.load(), nullptr);
    TMenuSession::OnStep = TMethod<void(TMenuSession*)>::Of<&RunStep>();
    owner = CreateFormServices(kWindowKindDefault, false);
    ASSERT_NE(ServicesForm(owner.Get()), nullptr);
    // Only the window's top-left 100 x 100 is ever read back or used.
    owner->SetBounds({200, 150}, {300, 250});
    owner->SetSurfaceEnabled(true);
    // The content is fitted under the root, and a bar strip later pushes it down.
    content = TFormComponent::Create<TContent>(owner->RootControl(), true, false, false);
    content->Fit();
    menus = dynamic_cast<TLinuxMenuServices*>(owner->GetMenuServices());
    ASSERT_NE(menus, nullptr) << "the platform installs the menu services";
    fileDesc = MakeRef<TMenuDesc>();
    fileDesc->AddItem(u"&Open", u"open");
    // The shortcut goes to the last item added, Open, so Ctrl+O chooses index 0.
    fileDesc->SetShortcut('O', kModifierCtrl, 0);
    fileDesc->AddSeparator();
    // File's rows are Open 0, separator 1, Disabled 2 (not enabled) and Close 3.
    fileDesc->AddItem(u"Disabled", u"disabled", false);
    fileDesc->AddItem(u"Close", u"close");
    editDesc = MakeRef<TMenuDesc>();
    editDesc->AddItem(u"Undo", u"undo");
    TRef<TMenuDesc> deeper = MakeRef<TMenuDesc>();
    // AddItem answers its description, so items chain: the submenu holds X and Y.
    deeper->AddItem(u"X", u"x")->AddItem(u"Y", u"y");
    editDesc->AddSubMenu(deeper, u"More", u"more");
    // Titles are "A", "&File" and "&Go" at indices 0, 1 and 2. Tests open title 1 for File and
    // title 2 for Go.
    menus->AddMainMenuItem(u"A", MakeRef<TMenuDesc>()->AddItem(u"About", u"about"), false);
    menus->AddMainMenuItem(u"&File", fileDesc.Get(), false);
    menus->AddMainMenuItem(u"&Go", editDesc.Get(), false);
    // True subscribes the handler to submenus as well. The Go handler therefore also hears choices
    // made in More.
    fileDesc->AddClickHandler(fileChoices.Get(), true);
    editDesc->AddClickHandler(editChoices.Get(), true);
    owner->Show();
  }
  void TearDown() override {
    // The hook and any steps left undone are cleared, so nothing carries into the next test's
    // runs.
    TMenuSession::OnStep = {};
    gSteps.clear();
    if (fileDesc) fileDesc->UnsubscribeAll(fileChoices.Get());
    if (editDesc) editDesc->UnsubscribeAll(editChoices.Get());
    content.Reset();
    if (owner) owner->SetState(kServicesVisible, false);
    owner.Reset();
  }

  TMenuBarStrip* Strip() { return menus->BarStrip(); }
  // The centre of a title in the form's client coordinates, where clicks are aimed.
  TPoint TitleCentre(int32_t index) {
    const TRect r = Strip()->TitleRect(index);
    return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }
  static TPoint RowCentre(TMenuSession* session, int32_t level, int32_t row) {
    const TRect r = session->LevelList(level)->RowRect(row);
    return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }
  // Runs the application's messages until the steps are used up (a hang
  // guard, not a timing).
  void PumpUntilStepsDone() {
    // At most 2000 message turns. The loop stops as soon as every step has been done.
    for (int i = 0; i < 2000 && !gSteps.empty(); ++i) Application.load()->ProcessMessages();
  }

  TRef<TFormServices> owner;
  TRef<TContent> content;
  TLinuxMenuServices* menus = nullptr;
  TRef<TMenuDesc> fileDesc;
  TRef<TMenuDesc> editDesc;
  TRef<TChoiceRecorder> fileChoices = MakeRef<TChoiceRecorder>();
  TRef<TChoiceRecorder> editChoices = MakeRef<TChoiceRecorder>();
};

TEST_F(DrawnMenus, BarStripShowsItsTitlesAboveTheContent) {
  ASSERT_NE(Strip(), nullptr);
  EXPECT_EQ(Strip()->ShownTitleCount(), 3);
  auto* root = dynamic_cast<TRootControl*>(owner->RootControl());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->MenuBarHeight(), kMenuBarHeight);
  // The content's top equals the bar height, so it starts right below the strip.
  EXPECT_EQ(content->GetBounds().Top, kMenuBarHeight) << "the content is laid below the strip";

  const TMenuColors colors = MenuColorsOf(menus->Styles());
  const TPicture picture = ReadWindow(owner.Get());
  ASSERT_GE(picture.Width, 100);
  // Pixel 98 of row 4 lies right of every title and shows the bare bar.
  EXPECT_EQ(picture.At(98, 4), colors.Bar);
  EXPECT_EQ(picture.At(50, 60), kContentColor);
  // The strip's bottom row is its border line.
  EXPECT_EQ(picture.At(98, kMenuBarHeight - 1), colors.Border);
  // Each title's text leaves ink inside its rectangle.
  for (int32_t title = 0; title < 3; ++title) {
    const TRect r = Strip()->TitleRect(title);
    ASSERT_LE(r.Right, 100) << title;
    int32_t ink = 0;
    // Stops before the title's last row, which is the strip's border rather than bar colour.
    for (int32_t y = r.Top; y < r.Bottom - 1; ++y)
      for (int32_t x = r.Left; x < r.Right; ++x) ink += picture.At(x, y) != colors.Bar ? 1 : 0;
    EXPECT_GT(ink, 5) << title;
  }

  // Without titles the strip goes and the content takes the whole window.
  menus->ClearMainMenu();
  menus->RebuildMenuBar();
  EXPECT_EQ(root->MenuBarHeight(), 0);
  EXPECT_EQ(content->GetBounds().Top, 0);
}

TEST_F(DrawnMenus, ClickOnTitleOpensMenuBelowItAndClickOnItemChoosesIt) {
  const TRect title = Strip()->TitleRect(1);
  const TPoint origin = ServicesForm(owner.Get())->ClientOrigin();
  TRef<TFormServices> popup;
  gSteps.push_back([&](TMenuSession* session) -> bool {
    EXPECT_EQ(session->BarTitle(), 1);
    EXPECT_EQ(Strip()->OpenTitle(), 1);
    EXPECT_EQ(session->LevelCount(), 1);
    // Shared into a reference, so the window can still be checked after the session ends.
    popup = TRef<TFormServices>::Share(session->LevelWindow(0));
    const TRect bounds = popup->GetBounds();
    // The popup opens under its title: the client origin plus the title's left, and the bar height
    // down.
    EXPECT_EQ(bounds.Left, origin.X + title.Left);
    EXPECT_EQ(bounds.Top, origin.Y + kMenuBarHeight);
    EXPECT_EQ(popup->Kind(), kWindowKindPopup);

    const TMenuColors colors = MenuColorsOf(menus->Styles());
    TMenuListControl* list = session->LevelList(0);
    // With a wrong row count the run is ended, so later row indices are never used.
    if (list->RowCount() != 4) {
      ADD_FAILURE() << "rows: " << list->RowCount();
      session->CloseAll();
      return true;
    }
    // Pointing at "Close" highlights it.
    ServicesForm(popup.Get())->MouseEvent(0, 10, RowCentre(session, 0, 3).Y, 0, kMouseEventMove);
    EXPECT_EQ(list->HotRow(), 3);
    const TPicture picture = ReadWindow(popup.Get());
    EXPECT_EQ(picture.At(0, 0), colors.Border);
    EXPECT_EQ(picture.At(3, RowCentre(session, 0, 0).Y), colors.Background);
    EXPECT_EQ(picture.At(3, RowCentre(session, 0, 3).Y), colors.Highlight);
    // At x 10, row 1's centre falls on the separator, drawn in the border colour.
    EXPECT_EQ(picture.At(10, RowCentre(session, 0, 1).Y), colors.Border) << "the separator's line";

    Click(popup.Get(), RowCentre(session, 0, 3));
    EXPECT_TRUE(session->Closed());
    return true;
  });
  Click(owner.Get(), TitleCentre(1));
  PumpUntilStepsDone();
  EXPECT_TRUE(gSteps.empty());
  // Close is index 3, because the separator and the disabled item count as rows.
  EXPECT_EQ(fileChoices->Choices, std::vector<int32_t>{3});
  EXPECT_EQ(menus->Session(), nullptr);
  EXPECT_EQ(Strip()->OpenTitle(), -1);
  ASSERT_NE(popup, nullptr);
  EXPECT_FALSE(popup->IsVisible());
}

TEST_F(DrawnMenus, SeparatorsAndDisabledItemsChooseNothingAndEscapeCloses) {
  gSteps.push_back([&](TMenuSession* session) -> bool {
    TFormServices* popup = session->LevelWindow(0);
    // Neither the separator nor the disabled row chooses or closes anything.
    Click(popup, RowCentre(session, 0, 1));  // the separator
    Click(popup, RowCentre(session, 0, 2));  // "Disabled"
    EXPECT_FALSE(session->Closed());
    EXPECT_EQ(session->LevelCount(), 1);
    // Arrow keys skip the separator and the disabled item.
    Key(popup, kKeyDown);
    // From no lit row, Down lights Open. The next Down passes rows 1 and 2 and lands on Close.
    EXPECT_EQ(session->LevelList(0)->HotRow(), 0);
    Key(popup, kKeyDown);
    EXPECT_EQ(session->LevelList(0)->HotRow(), 3);
    EXPECT_EQ(Key(popup, kKeyEscape), 0) << "the menu takes Escape";
    EXPECT_TRUE(session->Closed());
    return true;
  });
  Click(owner.Get(), TitleCentre(1));
  PumpUntilStepsDone();
  EXPECT_TRUE(gSteps.empty());
  EXPECT_TRUE(fileChoices->Choices.empty());
  EXPECT_EQ(menus->Session(), nullptr);
}

TEST_F(DrawnMenus, ReturnChoosesTheHighlightedItem) {
  gSteps.push_back([&](TMenuSession* session) -> bool {
    TFormServices* popup = session->LevelWindow(0);
    Key(popup, kKeyDown);
    // Down lights row 0, and Enter chooses it.
    Key(popup, kKeyEnter);
    return true;
  });
  Click(owner.Get(), TitleCentre(1));
  PumpUntilStepsDone();
  EXPECT_EQ(fileChoices->Choices, std::vector<int32_t>{0});
}

TEST_F(DrawnMenus, MovingToAnotherTitleOpensItsMenu) {
  gSteps.push_back([&](TMenuSession* session) -> bool {
    EXPECT_EQ(session->BarTitle(), 1);
    // Moving over another title while a menu is open ends this session. The next turn runs the
    // second step in a new session for title 2.
    ServicesForm(owner.Get())->MouseEvent(0, TitleCentre(2).X, TitleCentre(2).Y, 0, kMouseEventMove);
    EXPECT_TRUE(session->Closed());
    return true;
  });
  gSteps.push_back([&](TMenuSession* session) -> bool {
    EXPECT_EQ(session->BarTitle(), 2);
    EXPECT_EQ(session->LevelList(0)->Menu()->Description(), editDesc.Get());
    Click(session->LevelWindow(0), RowCentre(session, 0, 0));
    return true;
  });
  Click(owner.Get(), TitleCentre(1));
  PumpUntilStepsDone();
  EXPECT_TRUE(gSteps.empty());
  EXPECT_TRUE(fileChoices->Choices.empty());
  EXPECT_EQ(editChoices->Choices, std::vector<int32_t>{0});
}

// A submenu opens to the right of its row, with inner top = outer top + the row's top -
// kMenuBorder. Left closes it, and Right opens it again with its row 0 lit.
TEST_F(DrawnMenus, SubmenuOpensBesideItsRowAndChoosesInItsDescription) {
  TMenuDesc* deeper = editDesc->Item(1).SubMenu.Get();
  auto deeperChoices = MakeRef<TChoiceRecorder>();
  // False subscribes this handler to this description only.
  deeper->AddClickHandler(deeperChoices.Get(), false);
  gSteps.push_back([&](TMenuSession* session) -> bool {
    TFormServices* first = session->LevelWindow(0);
    const TPoint row = RowCentre(session, 0, 1);
    ServicesForm(first)->MouseEvent(0, row.X, row.Y, 0, kMouseEventMove);
    if (session->LevelCount() != 2) {
      ADD_FAILURE() << "no submenu";
      session->CloseAll();
      return true;
    }
    const TRect outer = first->GetBounds();
    const TRect inner = session->LevelWindow(1)->GetBounds();
    EXPECT_EQ(inner.Left, outer.Right);
    EXPECT_EQ(inner.Top, outer.Top + session->LevelList(0)->RowRect(1).Top - kMenuBorder);
    // Left closes the submenu, Right opens it again with its first row lit.
    Key(session->LevelWindow(1), kKeyLeft);
    EXPECT_EQ(session->LevelCount(), 1);
    session->LevelList(0)->SetHotRow(1);
    Key(first, kKeyRight);
    EXPECT_EQ(session->LevelCount(), 2);
    EXPECT_EQ(session->LevelList(1)->HotRow(), 0);
    // Row 1 of the submenu is Y, so the submenu records index 1.
    Click(session->LevelWindow(1), RowCentre(session, 1, 1));
    return true;
  });
  Click(owner.Get(), TitleCentre(2));
  PumpUntilStepsDone();
  EXPECT_TRUE(gSteps.empty());
  EXPECT_EQ(deeperChoices->Choices, std::vector<int32_t>{1});
  // The title's handlers hear their submenus too (subscribed recursively).
  EXPECT_EQ(editChoices->Choices, std::vector<int32_t>{1});
  deeper->UnsubscribeAll(deeperChoices.Get());
}

TEST_F(DrawnMenus, MenuWhoseDescriptionGoesClosesWithoutChoice) {
  bool replaced = false;
  // On the first turn the title's menu is replaced and its description released. That ends the
  // run, so the step's second branch should never run, and the step stays undone for TearDown to
  // clear.
  gSteps.push_back([&](TMenuSession* session) -> bool {
    if (!replaced) {
      // The program gives the title another menu while this one is open.
      TRef<TMenuDesc> other = MakeRef<TMenuDesc>();
      other->AddItem(u"Other", u"other");
      menus->MainItemAt(1)->SetMenu(other.Get(), false);
      fileDesc->UnsubscribeAll(fileChoices.Get());
      fileDesc.Reset();
      replaced = true;
      return false;
    }
    ADD_FAILURE() << "the run went on after its description went";
    session->CloseAll();
    return true;
  });
  Click(owner.Get(), TitleCentre(1));
  // Loops until the replacement rather than until the steps are used up, because the step is left
  // undone.
  for (int i = 0; i < 200 && !replaced; ++i) Application.load()->ProcessMessages();
  EXPECT_TRUE(replaced);
  EXPECT_EQ(menus->Session(), nullptr);
  EXPECT_TRUE(fileChoices->Choices.empty());
}

TEST_F(DrawnMenus, ContextMenuOpensAtThePointOrMovesUpAboveTheBottom) {
  const TPoint origin = ServicesForm(owner.Get())->ClientOrigin();
  const int32_t clientHeight = RectHeight(ServicesForm(owner.Get())->ClientRect());
  TRef<TMenuDesc> context = MakeRef<TMenuDesc>();
  context->AddItem(u"Cut", u"cut")->AddItem(u"Copy", u"copy");
  auto recorder = MakeRef<TChoiceRecorder>();
  context->AddClickHandler(recorder.Get(), false);
  // Two rows plus the border above and below.
  const int32_t menuHeight = 2 * kMenuBorder + 2 * kMenuRowHeight;
  const struct {
    int32_t ClientY;
    int32_t ExpectedTop;
  } cases[] = {{30, 28}, {clientHeight - 10, clientHeight - menuHeight - 2}};
  for (const auto& c : cases) {
    // The step runs inside ShowPopupMenu, which returns only after the run, so c is still the
    // current case.
    gSteps.push_back([&](TMenuSession* session) -> bool {
      EXPECT_EQ(session->BarTitle(), -1);
      const TRect bounds = session->LevelWindow(0)->GetBounds();
      EXPECT_EQ(bounds.Left, origin.X + 20);
      EXPECT_EQ(bounds.Top, origin.Y + c.ExpectedTop) << c.ClientY;
      EXPECT_EQ(RectHeight(bounds), menuHeight);
      Click(session->LevelWindow(0), RowCentre(session, 0, 1));
      return true;
    });
    menus->ShowPopupMenu(origin.X + 20, origin.Y + c.ClientY, context.Get());
    // ShowPopupMenu runs the whole session before it returns, so the step is done by then.
    EXPECT_TRUE(gSteps.empty()) << c.ClientY;
  }
  EXPECT_EQ(recorder->Choices, (std::vector<int32_t>{1, 1}));
  context->UnsubscribeAll(recorder.Get());
}

// Only the checked entry carries the check mark, left of its caption.
TEST_F(DrawnMenus, OnlyTheCheckedEntryShowsACheckMark) {
  const TPoint origin = ServicesForm(owner.Get())->ClientOrigin();
  TRef<TMenuDesc> group = MakeRef<TMenuDesc>();
  group->AddItem(u"English", u"english")->AddItem(u"Russian", u"russian")->AddItem(u"Deutsch", u"deutsch");
  for (int32_t checked = 0; checked < group->Count(); ++checked) {
    // Checks exactly one entry per pass and clears the others.
    for (int32_t i = 0; i < group->Count(); ++i) group->SetChecked(i, i == checked, false);
    std::vector<int32_t> marked;
    gSteps.push_back([&](TMenuSession* session) -> bool {
      const TPicture picture = ReadWindow(session->LevelWindow(0));
      TMenuListControl* list = session->LevelList(0);
      for (int32_t row = 0; row < list->RowCount(); ++row) {
        const TRect r = list->RowRect(row);
        // Ink in the check column: pixels other than the row's own fill.
        const uint32_t fill = picture.At(r.Left, (r.Top + r.Bottom) / 2);
        int32_t ink = 0;
        for (int32_t y = r.Top; y < r.Bottom; ++y)
          for (int32_t x = r.Left; x < kMenuCheckColumn - kMenuBorder; ++x) ink += picture.At(x, y) != fill ? 1 : 0;
        if (ink > 0) marked.push_back(row);
      }
      Key(session->LevelWindow(0), kKeyEscape);
      return true;
    });
    menus->ShowPopupMenu(origin.X + 20, origin.Y + 30, group.Get());
    EXPECT_TRUE(gSteps.empty()) << checked;
    EXPECT_EQ(marked, std::vector<int32_t>{checked});
  }
}

TEST_F(DrawnMenus, ModalRunOverTheWindowLeavesOnlyTheFirstTitle) {
  auto* controller = dynamic_cast<TSDLFormController*>(ServicesForm(owner.Get())->Controller());
  ASSERT_NE(controller, nullptr);
  ASSERT_TRUE(controller->ModalStateHook) << "the services count the window's modal runs";
  // Entering a modal run leaves only the first title shown.
  controller->ModalStateHook(true);
  EXPECT_EQ(Strip()->ShownTitleCount(), 1);
  // With File hidden, Ctrl+O reaches no menu and the key comes back unchanged.
  EXPECT_EQ(Key(owner.Get(), 'O', kModifierCtrl), 'O') << "hidden titles give no key equivalents";
  controller->ModalStateHook(false);
  EXPECT_EQ(Strip()->ShownTitleCount(), 3);
  EXPECT_TRUE(fileChoices->Choices.empty());
}

TEST_F(DrawnMenus, KeyEquivalentsReachTheMenusBeforeTheControls) {
  // Ctrl+O chooses Open (index 0) and the key is consumed before any control gets it.
  EXPECT_EQ(Key(owner.Get(), 'O', kModifierCtrl), 0) << "consumed";
  EXPECT_EQ(fileChoices->Choices, std::vector<int32_t>{0});
  // Without Ctrl the key goes on, and no further choice is recorded.
  EXPECT_EQ(Key(owner.Get(), 'O'), 'O') << "without Ctrl the key goes on";
  EXPECT_EQ(fileChoices->Choices, std::vector<int32_t>{0});
}

}  // namespace
}  // namespace tamrel
