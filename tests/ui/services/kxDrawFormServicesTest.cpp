// The draw-form services on the fake platform with the software drawer:
// window kinds, closing, owned pop-ups, the minimum size, key routing,
// text input, menu services from the factory, the shared styles of the
// root controls, and services that outlive their window.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/fakeplatform/FakePlatform.h"
#include "tests/fakeplatform/SoftwareDrawer.h"
#include "tests/kits/forms/PlacementSaver.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/forms/kxFormsUtils.h"
#include "ui/menus/kxMenuServices.h"
#include "ui/services/kxDrawFormServices.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {
namespace {

// A focusable control that logs the keys it receives and may raise.
class TKeyControl : public TFrameControl {
public:
  using TFrameControl::TFrameControl;
  void KeyToFocused(TKeyboardData* key) override {
    Keys.push_back(key->Key);
    key->Handled = 1;
    if (Raise) throw std::runtime_error("key handler failed");
  }
  std::vector<uint16_t> Keys;
  bool Raise = false;
};

TKeyControl* AddKeyControl(TFrameControl* root) {
  auto* control = new TKeyControl(root->NewChildFrame());
  control->SetBoundsRect({0, 0, 50, 20});
  control->SetTabStop(true);
  TRefObject::DropReference(control);  // the root's list holds it
  control->TakeFocus();
  return control;
}

class DrawFormServicesTest : public ::testing::Test {
protected:
  void TearDown() override {
    windows.clear();
    // The factory sets the colour of new forms; later suites expect none.
    ClearDefaultFormColor();
    ReleasePendingHandlers();
    EXPECT_EQ(FrameDispatchDepth(), 0);
  }
  // A light window through the installed factory (the test platform draws
  // in software only); the fixture keeps it.
  TDrawFormServices* Make(uint8_t kind) {
    TRef<TFormServices> services = CreateFormServicesThemed(0, kind, false);
    auto* draw = dynamic_cast<TDrawFormServices*>(services.Get());
    EXPECT_NE(draw, nullptr);
    windows.push_back(services);
    return draw;
  }
  static TFakeFormController* ControllerOf(TDrawFormServices* services) {
    return TFakeFormController::Of(services->Form());
  }

  TFakePlatform platform;
  TSoftwareSurfaces surfaces;
  std::vector<TRef<TFormServices>> windows;
};

struct TKindCase {
  uint8_t Kind;
  uint8_t BorderStyle;
  uint8_t BorderIcons;
  bool StateFlagA;
};

TEST_F(DrawFormServicesTest, EachKindSetsUpItsWindow) {
  const TKindCase cases[] = {
      {kWindowKindDefault, kBorderSizeable, 7, true}, {kWindowKindNoMinimize, kBorderSizeable, 5, true},
      {kWindowKindTitled, kBorderDialog, 7, true},    {kWindowKindDialog, kBorderDialog, 1, false},
      {kWindowKindTool, kBorderSizeable, 5, false},   {kWindowKindPopup, kBorderPopup, 7, true},
      {kWindowKindPopupAlt, kBorderPopup, 7, true},
  };
  for (const TKindCase& c : cases) {
    TDrawFormServices* services = Make(c.Kind);
    TServiceForm* form = services->Form();
    EXPECT_EQ(form->BorderStyle(), c.BorderStyle) << int(c.Kind);
    EXPECT_EQ(form->BorderIcons(), c.BorderIcons) << int(c.Kind);
    EXPECT_EQ(form->StateFlagA(), c.StateFlagA) << int(c.Kind);
    EXPECT_EQ(services->RootControl(), form->RootControl());
    EXPECT_EQ(form->Services(), services);
    EXPECT_EQ(FormServicesOfControl(form->RootControl()), services);
    EXPECT_EQ(services->RootControl()->Width(), form->ClientSize().X);
  }
  // Pop-ups are set false by their kind before they end true.
  const std::vector<std::string>& calls = ControllerOf(static_cast<TDrawFormServices*>(windows[5].Get()))->Calls;
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetStateFlagA"), 2);
}

bool RefuseClose(int32_t* count, TFormServices*) {
  ++*count;
  return false;
}

// Remembers the floating switch each controller was made under.
std::vector<uint8_t> gFloatingSeen;
TFormControllerFactory gFactoryBeforeRecorder;
TRef<TFormController> RecordFloating(TKxForm* form) {
  gFloatingSeen.push_back(NextFormFloating);
  return gFactoryBeforeRecorder(form);
}

TEST_F(DrawFormServicesTest, OnlyKindSixIsMadeAsAFloatingWindow) {
  gFloatingSeen.clear();
  gFactoryBeforeRecorder = SetDefaultControllerFactory(TFormControllerFactory::Of<&RecordFloating>());
  Make(kWindowKindPopup);
  Make(kWindowKindPopupAlt);
  Make(kWindowKindDefault);
  SetDefaultControllerFactory(gFactoryBeforeRecorder);
  EXPECT_EQ(gFloatingSeen, (std::vector<uint8_t>{0, 1, 0}));
  EXPECT_EQ(NextFormFloating, 0);
}

TEST_F(DrawFormServicesTest, TheFirstWindowIsReleasedOnCloseALaterOneOnlyHides) {
  ASSERT_EQ(FormServicesCount(), 0);
  TDrawFormServices* first = Make(kWindowKindDefault);
  TDrawFormServices* later = Make(kWindowKindDefault);
  first->Show();
  later->Show();
  ControllerOf(first)->UserClose();
  ControllerOf(later)->UserClose();
  EXPECT_FALSE(first->IsVisible());
  EXPECT_FALSE(later->IsVisible());
  EXPECT_EQ(ControllerOf(first)->ReleaseRequests, 1);
  EXPECT_EQ(ControllerOf(later)->ReleaseRequests, 0);

  // A close query answering false keeps either open.
  int32_t asked = 0;
  for (TDrawFormServices* services : {first, later}) {
    services->Show();
    services->OnCloseQuery = TCloseQueryProc::Of<&RefuseClose>(&asked);
    ControllerOf(services)->UserClose();
    EXPECT_TRUE(services->IsVisible());
  }
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(ControllerOf(first)->ReleaseRequests, 1);
}

TEST_F(DrawFormServicesTest, OwnedPopupsCloseOnAClickDeactivationOrHiding) {
  TDrawFormServices* owner = Make(kWindowKindDefault);
  owner->Show();
  TDrawFormServices* popup = Make(kWindowKindPopup);
  TDrawFormServices* second = Make(kWindowKindPopup);

  popup->ShowOwned(owner);
  second->ShowOwned(owner);
  ASSERT_EQ(owner->OwnedCount(), 2);
  EXPECT_EQ(popup->OwnerServices(), owner);
  EXPECT_TRUE(popup->IsVisible());
  ControllerOf(owner)->Mouse(kMouseLeftBit, 20, 20, kMouseButtonLeft, kMouseEventDown);
  EXPECT_FALSE(popup->IsVisible());
  EXPECT_FALSE(second->IsVisible());
  EXPECT_EQ(owner->OwnedCount(), 0);
  EXPECT_EQ(popup->OwnerServices(), nullptr);
  ControllerOf(owner)->Mouse(0, 20, 20, kMouseButtonLeft, kMouseEventUp);

  ControllerOf(owner)->UserActivate();
  popup->ShowOwned(owner);
  ControllerOf(owner)->UserDeactivate();
  EXPECT_FALSE(popup->IsVisible());
  EXPECT_EQ(owner->OwnedCount(), 0);

  popup->ShowOwned(owner);
  second->ShowOwned(owner);
  popup->SetState(kServicesVisible, false);
  ASSERT_EQ(owner->OwnedCount(), 1);
  EXPECT_EQ(owner->OwnedAt(0), second);
  EXPECT_TRUE(second->IsVisible());
}

TEST_F(DrawFormServicesTest, AnOwnedWindowReleasedWhileOpenLeavesItsOwnersList) {
  TDrawFormServices* owner = Make(kWindowKindDefault);
  owner->Show();
  TRef<TFormServices> popup = CreateFormServices(kWindowKindPopup, false);
  popup->ShowOwned(owner);
  ASSERT_EQ(owner->OwnedCount(), 1);
  popup.Reset();
  EXPECT_EQ(owner->OwnedCount(), 0);
  ControllerOf(owner)->Mouse(kMouseLeftBit, 20, 20, kMouseButtonLeft, kMouseEventDown);

  // And an owner released first leaves no link in its pop-ups.
  TDrawFormServices* popup2 = Make(kWindowKindPopup);
  TRef<TFormServices> owner2 = CreateFormServices(kWindowKindDefault, false);
  owner2->Show();
  popup2->ShowOwned(owner2.Get());
  owner2.Reset();
  EXPECT_EQ(popup2->OwnerServices(), nullptr);
  EXPECT_FALSE(popup2->IsVisible());
}

TEST_F(DrawFormServicesTest, AShadowWindowFollowsAnOwnedPopupWhenShadowsAreOn) {
  TDrawFormServices* owner = Make(kWindowKindDefault);
  owner->Show();
  TDrawFormServices* popup = Make(kWindowKindPopup);
  PopupShadows = true;
  popup->ShowOwned(owner);
  PopupShadows = false;
  TKxForm* shadow = popup->Form()->ShadowForm();
  ASSERT_NE(shadow, nullptr);
  const TRect inner = popup->GetBounds();
  const TRect outer = shadow->BoundsRect();
  EXPECT_EQ(outer.Left, inner.Left - 8);
  EXPECT_EQ(outer.Bottom, inner.Bottom + 8);
  EXPECT_EQ(shadow->BorderStyle(), kBorderNone);
  EXPECT_TRUE(shadow->Visible());
  popup->SetState(kServicesVisible, false);
  EXPECT_EQ(popup->Form()->ShadowForm(), nullptr);
}

TEST_F(DrawFormServicesTest, TheEdgeThatMovedKeepsTheMinimumSize) {
  TDrawFormServices* services = Make(kWindowKindDefault);
  services->SetMinSize({400, 300});
  ControllerOf(services)->Perform = false;  // the form applies its bounds itself
  services->SetBounds({100, 100}, {500, 400});
  services->SetBounds({150, 100}, {500, 400});  // the left edge dragged right
  EXPECT_EQ(services->GetBounds().Left, 100);
  EXPECT_EQ(services->GetBounds().Right, 500);
  services->SetBounds({100, 100}, {300, 400});  // the right edge dragged left
  EXPECT_EQ(services->GetBounds().Left, 100);
  EXPECT_EQ(services->GetBounds().Right, 500);
  services->SetBounds({100, 250}, {500, 400});  // the top dragged down
  EXPECT_EQ(services->GetBounds().Top, 100);
  EXPECT_EQ(services->GetBounds().Bottom, 400);
  services->SetBounds({0, 0}, {800, 600});
  EXPECT_EQ(RectWidth(services->GetBounds()), 800);
}

// A stored placement smaller than the window's least size opens at the
// least size about the stored centre, whether the platform or the form
// applies the bounds; a size at or above it opens as stored.
TEST_F(DrawFormServicesTest, AStoredPlacementBelowTheLeastSizeOpensAtTheLeastSize) {
  struct TCase {
    const char16_t* Stored;
    bool Perform;
    TPoint Size;
  };
  const TCase cases[] = {
      {u"0,0,400,300", true, {800, 600}},  {u"0,0,400,300", false, {800, 600}},
      {u"-30,20,1000,500", true, {1000, 600}}, {u"-30,20,1000,500", false, {1000, 600}},
      {u"10,-10,900,700", true, {900, 700}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Stored, c.Stored + std::char_traits<char16_t>::length(c.Stored)) +
                 (c.Perform ? ", performed" : ", applied by the form"));
    TDrawFormServices* window = Make(kWindowKindDefault);
    window->SetMinSize({800, 600});
    ControllerOf(window)->Perform = c.Perform;
    window->RestorePlacement(c.Stored, {0, 0}, {0, 0}, 1400, 960);
    const TRect bounds = window->GetBounds();
    EXPECT_EQ(RectWidth(bounds), c.Size.X);
    EXPECT_EQ(RectHeight(bounds), c.Size.Y);
    // The stored centre stays: what the text saves again is the stored
    // place with the size the window opened at.
    const UString saved = FormPlacementToText(window, {0, 0}, {0, 0});
    const UString stored = c.Stored;
    EXPECT_EQ(saved.substr(0, saved.find(u',', saved.find(u',') + 1)),
              stored.substr(0, stored.find(u',', stored.find(u',') + 1)));
    windows.clear();
  }
}

TEST_F(DrawFormServicesTest, KeysGoToTheLastOwnedWindowAndARaisingHandlerLeavesTheLevelsBalanced) {
  TDrawFormServices* owner = Make(kWindowKindDefault);
  owner->Show();
  TKeyControl* ownerKeys = AddKeyControl(owner->RootControl());
  ControllerOf(owner)->Key(0, 'A', kKeyEventDown);
  EXPECT_EQ(ownerKeys->Keys, (std::vector<uint16_t>{'A'}));

  TDrawFormServices* popup = Make(kWindowKindPopup);
  TKeyControl* popupKeys = AddKeyControl(popup->RootControl());
  popup->ShowOwned(owner);
  ControllerOf(owner)->Key(0, 'B', kKeyEventDown);
  EXPECT_EQ(popupKeys->Keys, (std::vector<uint16_t>{'B'}));
  EXPECT_EQ(ownerKeys->Keys.size(), 1u);

  popup->SetInputEnabled(false);
  EXPECT_EQ(popup->Form()->InputDisabled, 1);
  ControllerOf(owner)->Key(0, 'C', kKeyEventDown);
  EXPECT_EQ(popupKeys->Keys.size(), 1u);
  EXPECT_EQ(ownerKeys->Keys.size(), 1u);
  popup->SetInputEnabled(true);

  popupKeys->Raise = true;
  EXPECT_THROW(ControllerOf(owner)->Key(0, 'D', kKeyEventDown), std::runtime_error);
  EXPECT_EQ(popup->Form()->DispatchDepth(), 0);
  EXPECT_EQ(owner->Form()->DispatchDepth(), 0);

  owner->SetInputEnabled(false);
  popup->SetState(kServicesVisible, false);
  ControllerOf(owner)->Key(0, 'E', kKeyEventDown);
  EXPECT_EQ(ownerKeys->Keys.size(), 1u);
}

struct THandlerLog {
  std::vector<int32_t> Events;
};
void LogInput(THandlerLog* log, TTextInputClient*, int32_t event, TRefObject*) { log->Events.push_back(event); }

TEST_F(DrawFormServicesTest, CompositionsBracketADispatchLevelAndAReplacedClientGetsItsHandlerBack) {
  TDrawFormServices* services = Make(kWindowKindDefault);
  services->Show();
  THandlerLog log;
  const TTextInputHandler own = TTextInputHandler::Of<&LogInput>(&log);
  auto first = MakeRef<TFakeTextInputClient>();
  first->InstallHandler(own);
  auto second = MakeRef<TFakeTextInputClient>();

  services->SetInputClient(first.Get());
  EXPECT_EQ(services->GetInputClient(), first.Get());
  first->BeginComposition();
  EXPECT_EQ(services->Form()->DispatchDepth(), 1);
  EXPECT_EQ(services->InputNesting(), 1);
  first->EndComposition();
  EXPECT_EQ(services->Form()->DispatchDepth(), 0);
  first->EndComposition();  // unbalanced ends close nothing
  EXPECT_EQ(services->Form()->DispatchDepth(), 0);
  // The handler the client had is still called behind the services'.
  EXPECT_EQ(log.Events, (std::vector<int32_t>{kTextInputCompositionBegins, kTextInputCompositionEnds,
                                              kTextInputCompositionEnds}));

  // A composition left open ends when the client changes.
  first->BeginComposition();
  services->SetInputClient(second.Get());
  EXPECT_EQ(services->Form()->DispatchDepth(), 0);
  EXPECT_EQ(services->InputNesting(), 0);
  EXPECT_TRUE(first->Handler() == own);
  second->BeginComposition();
  EXPECT_EQ(services->Form()->DispatchDepth(), 1);
  services->SetInputClient(nullptr);
  EXPECT_EQ(services->Form()->DispatchDepth(), 0);
  EXPECT_FALSE(second->Handler());
  EXPECT_EQ(services->GetInputClient(), nullptr);
}

// ---- menu services ----

class TWindowMenus : public TMenuServices {
public:
  TRef<TMainMenuItem> NewMainMenuItem(TMainMenuItem*, const UString&, bool) override { return nullptr; }
  void ShowPopupMenu(int32_t x, int32_t, TMenuDesc*) override { Shown.push_back(x); }
  std::vector<int32_t> Shown;
  TControlStyles* Styles = nullptr;
  void* Handle = nullptr;
};

TWindowMenus* gLastMenus = nullptr;
int32_t gMenusMade = 0;

TRef<TMenuServices> MakeWindowMenus(TControlStyles* styles, void* handle) {
  auto menus = MakeRef<TWindowMenus>();
  menus->Styles = styles;
  menus->Handle = handle;
  gLastMenus = menus.Get();
  ++gMenusMade;
  return menus;
}

TEST_F(DrawFormServicesTest, WithoutAMenuFactoryNoMenuShows) {
  ASSERT_FALSE(MenuServicesFactory);
  TDrawFormServices* services = Make(kWindowKindDefault);
  EXPECT_EQ(services->GetMenuServices(), nullptr);
  auto desc = MakeRef<TMenuDesc>(u"ctx");
  desc->AddItem(u"Copy", u"copy");
  PopupMenu(services, desc.Get(), 1, 1, false);
  platform.App->Pump();
  EXPECT_FALSE(services->IsBusy());
}

TEST_F(DrawFormServicesTest, MenuServicesComeFromTheFactoryOnceAndAClosedPopupRepaintsTheWindow) {
  TMenuServicesFactory previous = InstallHook(MenuServicesFactory, TMenuServicesFactory::Of<&MakeWindowMenus>());
  gMenusMade = 0;
  TDrawFormServices* services = Make(kWindowKindDefault);
  services->Show();
  TMenuServices* menus = services->GetMenuServices();
  EXPECT_EQ(services->GetMenuServices(), menus);
  EXPECT_EQ(gMenusMade, 1);
  EXPECT_EQ(gLastMenus->Styles, services->RootControl()->GetStyles());
  EXPECT_EQ(gLastMenus->Handle, services->Form()->Controller()->Handle());

  TSoftwareDrawer* drawer = TSoftwareDrawer::Of(services->Form());
  ASSERT_NE(drawer, nullptr);
  const int32_t frames = drawer->Frames;
  auto desc = MakeRef<TMenuDesc>(u"ctx");
  desc->AddItem(u"Copy", u"copy");
  PopupMenu(services, desc.Get(), 9, 1, false);
  EXPECT_TRUE(services->IsBusy());
  platform.App->Pump();
  EXPECT_EQ(gLastMenus->Shown, (std::vector<int32_t>{9}));
  EXPECT_GT(drawer->Frames, frames);
  EXPECT_FALSE(services->IsBusy());
  MenuServicesFactory = previous;
}

// ---- styles, state, life ----

TEST_F(DrawFormServicesTest, RootControlsOfOneThemeShareTheirStyles) {
  const uint8_t theme = ThemeKind;
  auto light1 = CreateFormServicesThemed(0, kWindowKindDefault, false);
  auto light2 = CreateFormServicesThemed(0, kWindowKindDefault, false);
  auto dark = CreateFormServicesThemed(1, kWindowKindDefault, false);
  EXPECT_EQ(ThemeKind, theme);
  auto* root1 = static_cast<TRootControl*>(light1->RootControl());
  EXPECT_EQ(root1->Theme(), 0);
  TControlStyles* styles = root1->GetStyles();
  ASSERT_NE(styles, nullptr);
  EXPECT_EQ(light2->RootControl()->GetStyles(), styles);
  EXPECT_NE(dark->RootControl()->GetStyles(), styles);
  EXPECT_TRUE(dark->RootControl()->GetStyles()->IsDarkTheme());
  EXPECT_FALSE(styles->IsDarkTheme());
  // The window's background is the theme's ramp colour at 0.
  EXPECT_EQ(ServicesForm(dark.Get())->Color() & 0xFFFFFF, GetStylesStore(1)->RampColor(0.0f) & 0xFFFFFF);
  // The dark theme asks for the GPU surface kind first.
  EXPECT_EQ(surfaces.KindsAsked.back(), kDrawerGpu);
}

TEST_F(DrawFormServicesTest, MaximisingKeepsTheRestoredBoundsForThePlacementText) {
  TDrawFormServices* services = Make(kWindowKindDefault);
  services->Show();
  services->SetBounds({560, 240}, {1360, 840});
  services->SetMaximized(true);
  EXPECT_TRUE(services->IsMaximized());
  EXPECT_EQ(RectWidth(services->GetRestoredBounds()), 800);
  EXPECT_EQ(FormPlacementToText(services, {0, 0}, {1920, 1080}), u"0,0,800,600,1");
  services->SetMaximized(false);
  EXPECT_EQ(services->GetBounds().Left, 560);
  services->SetCaption(u"Converter");
  EXPECT_EQ(services->GetCaption(), u"Converter");
  services->SetCaptureCursor(kCursorHand);
  EXPECT_EQ(services->Form()->CaptureCursor, kCursorHand);
}

// Close and reopen, three times: the window comes back where it was left,
// as large and as maximised, on a screen with a panel over its top and
// windows with a title bar.
TEST_F(DrawFormServicesTest, APlacementComesBackUnchangedAfterEveryCloseAndReopen) {
  platform.Screen->Displays.clear();
  const TRect work{0, 24, 1280, 800};
  platform.Screen->AddDisplay({0, 0, 1280, 800}, work);
  struct TCase {
    const char16_t* Stored;
    const char16_t* Saved;
  };
  const TCase cases[] = {
      {u"-40,30,1000,620", u"-40,30,1000,620"},
      {u"100,-20,800,600,1", u"100,-20,800,600,1"},
      // No size stored and a default larger than the screen: the normal
      // bounds are the work area, not the screen.
      {u"0,0,,,1", u"0,12,1280,776,1"},
  };
  for (const TCase& c : cases) {
    UString text = c.Stored;
    SCOPED_TRACE(std::string(text.begin(), text.end()));
    for (int cycle = 0; cycle < 3; ++cycle) {
      TDrawFormServices* window = Make(kWindowKindDefault);
      TFakeFormController* controller = ControllerOf(window);
      controller->TitleBarHeight = 25;
      window->RestorePlacement(text, {0, 0}, {0, 0}, 1400, 960);
      const TRect normal = window->GetBounds();
      window->Show();
      // The window manager zooms a maximised window onto the work area.
      if (window->IsMaximized()) controller->UserMoveResize(work);
      text = FormPlacementToText(window, {0, 0}, {0, 0});
      EXPECT_EQ(text, c.Saved) << "cycle " << cycle;
      if (window->IsMaximized()) {
        // The user's restore brings the normal bounds back, on the screen.
        window->Form()->Restore();
        EXPECT_EQ(window->GetBounds().Top, normal.Top);
        EXPECT_EQ(window->GetBounds().Bottom, normal.Bottom);
        EXPECT_GE(window->GetBounds().Top, work.Top);
        EXPECT_LE(window->GetBounds().Bottom, work.Bottom);
      }
      controller->UserClose();
      windows.clear();
    }
  }
}

std::string Narrow(const UString& text) { return std::string(text.begin(), text.end()); }

// The placement text of normal bounds on the fake platform's 1920 x 1080
// main display.
UString PlacementTextOf(const TRect& bounds) {
  const std::string text = std::to_string((bounds.Left + bounds.Right) / 2 - 960) + "," +
                           std::to_string((bounds.Top + bounds.Bottom) / 2 - 540) + "," +
                           std::to_string(RectWidth(bounds)) + "," + std::to_string(RectHeight(bounds));
  return UString(text.begin(), text.end());
}

// What the user last did to the window is what it saves when it is torn
// down, also when the client area kept its size (the frame only moved, or
// was maximised in place): three rounds of open, place, close, each from
// the text the last one saved.
TEST_F(DrawFormServicesTest, AWindowTornDownSavesThePlaceTheUserLastGaveIt) {
  enum class TAct { MoveResize, Move, Maximize };
  struct TCase {
    const char* Name;
    const char16_t* Stored;
    TAct Act;
    bool Maximized;  // afterwards
  };
  const TCase cases[] = {
      {"restored from the maximised start, then moved and resized", u"0,0,,,1", TAct::MoveResize, false},
      {"moved only", u"0,0,800,600", TAct::Move, false},
      {"maximised by the user", u"0,0,800,600", TAct::Maximize, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    UString text = c.Stored;
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      TDrawFormServices* window = Make(kWindowKindDefault);
      window->SetFreeOnClose(false);
      UString saved;
      TRef<TPlacementSaver> saver =
          TFormComponent::Create<TPlacementSaver>(window->RootControl(), true, false, false, &saved);
      window->RestorePlacement(text, {0, 0}, {0, 0}, 1400, 960);
      window->Show();
      if (window->IsMaximized()) window->Form()->Restore();
      TFakeFormController* controller = ControllerOf(window);
      const TRect was = window->GetBounds();
      const TRect placed = RectFromBounds(100 + 10 * round, 50 + 5 * round, 900 - 20 * round, 600 - 10 * round);
      switch (c.Act) {
        case TAct::MoveResize:
          controller->UserMoveResize(placed);
          break;
        case TAct::Move:
          controller->UserMove(placed.Left, placed.Top);
          break;
        case TAct::Maximize:
          window->SetMaximized(true);
          break;
      }
      const TRect left = c.Act == TAct::Move ? RectFromBounds(placed.Left, placed.Top, RectWidth(was), RectHeight(was))
                         : c.Act == TAct::Maximize ? was
                                                   : placed;
      ASSERT_TRUE(RectsEqual(window->GetRestoredBounds(), left));
      saver.Reset();
      windows.clear();
      const UString expected = PlacementTextOf(left) + (c.Maximized ? u",1" : u"");
      EXPECT_EQ(Narrow(saved), Narrow(expected));
      text = saved;
    }
  }
}

TEST_F(DrawFormServicesTest, RedrawAllPaintsTheRootsChildrenAtOnce) {
  TDrawFormServices* services = Make(kWindowKindDefault);
  services->Show();
  AddKeyControl(services->RootControl());
  services->Flush();
  TSoftwareDrawer* drawer = TSoftwareDrawer::Of(services->Form());
  ASSERT_NE(drawer, nullptr);
  const int32_t frames = drawer->Frames;
  services->Flush();
  EXPECT_EQ(drawer->Frames, frames);  // nothing pending, nothing painted
  services->RedrawAll();
  EXPECT_EQ(drawer->Frames, frames + 1);
}

TEST_F(DrawFormServicesTest, ServicesThatOutliveTheirWindowAnswerEmptyValues) {
  TDrawFormServices* services = Make(kWindowKindDefault);
  services->Show();
  // The platform frees the window of the first services (FreeOnClose): the
  // fixture's reference stays its own.
  ASSERT_TRUE(services->FreeOnClose());
  TRefObject::Free(services->Form());
  EXPECT_EQ(services->RefCount(), 1);
  EXPECT_EQ(services->Form(), nullptr);
  EXPECT_EQ(services->RootControl(), nullptr);
  EXPECT_EQ(services->GetCaption(), u"");
  EXPECT_TRUE(IsRectEmpty(services->GetBounds()));
  EXPECT_FALSE(services->IsVisible());
  services->SetCaption(u"x");
  services->SetState(kServicesMaximized, true);
  services->Flush();
  EXPECT_EQ(services->RunModal(nullptr), 0);
}

// Counts the services' events of one kind.
struct TServicesEventCounter : TEventHandler {
  void HandleEvent(TRefObject*, int32_t, TRefObject*) override { ++Count; }
  int32_t Count = 0;
};

TEST_F(DrawFormServicesTest, AWindowFreedOnCloseReleasesOnlyTheReferenceHandedOverToIt) {
  TRef<TFormServices> handed = CreateFormServicesThemed(0, kWindowKindDefault, false);
  ASSERT_NE(ServicesForm(handed.Get()), nullptr);
  auto destroyed = MakeRef<TServicesEventCounter>();
  handed->Events()->Subscribe(kServicesDestroying, destroyed.Get());
  TFormServices* services = handed.Get();
  services->HandOverToWindow(std::move(handed));
  EXPECT_EQ(services->RefCount(), 1);  // the window's
  TRefObject::Free(ServicesForm(services));
  EXPECT_EQ(destroyed->Count, 1);

  // Without a window the handed reference simply goes.
  TDrawFormServices* kept = Make(kWindowKindDefault);
  TRefObject::Free(kept->Form());
  kept->HandOverToWindow(TRef<TFormServices>::Share(kept));
  EXPECT_EQ(kept->RefCount(), 1);
}

TEST_F(DrawFormServicesTest, AnAcceptedCloseIsReportedBeforeTheWindowHides) {
  TDrawFormServices* services = Make(kWindowKindDefault);
  services->SetFreeOnClose(false);
  services->Show();
  auto closed = MakeRef<TServicesEventCounter>();
  services->Events()->Subscribe(kServicesClosed, closed.Get());
  int32_t asked = 0;
  services->OnCloseQuery = TCloseQueryProc::Of<&RefuseClose>(&asked);
  ControllerOf(services)->UserClose();
  EXPECT_EQ(closed->Count, 0);
  services->OnCloseQuery = TCloseQueryProc();
  ControllerOf(services)->UserClose();
  EXPECT_EQ(closed->Count, 1);
  EXPECT_FALSE(services->IsVisible());
  EXPECT_EQ(ControllerOf(services)->ReleaseRequests, 0);
}

TEST_F(DrawFormServicesTest, AModalRunEndsWithTheResultGivenToEndModal) {
  TDrawFormServices* owner = Make(kWindowKindDefault);
  owner->Show();
  TDrawFormServices* dialog = Make(kWindowKindDialog);
  int32_t ownerCount = -1;
  platform.App->OnProcessMessages = [&] {
    ownerCount = owner->ModalCount();
    dialog->EndModal(6);
  };
  EXPECT_EQ(dialog->ExecuteModal(owner), 6);
  platform.App->OnProcessMessages = nullptr;
  EXPECT_EQ(ownerCount, 1);
  EXPECT_FALSE(dialog->IsVisible());
  EXPECT_EQ(owner->ModalCount(), 0);
}


// A window manager that tells its frame's edges only once it has mapped a
// window takes them (2 across, 21 down) from the client area. A window of
// a fixed size asks again for the client size its layout last asked; a
// resizable one keeps what it is given, as a user may shrink it. A larger
// client area, and a smaller size the layout asks later, stay with both.
TEST_F(DrawFormServicesTest, AFixedWindowAsksAgainForTheClientSizeItWasGivenWhenItComesOutSmaller) {
  struct TCase {
    const char* Name;
    uint8_t Kind;
    bool Fixed;
  };
  const TCase cases[] = {
      {"dialog", kWindowKindDialog, true},      {"titled", kWindowKindTitled, true},
      {"default", kWindowKindDefault, false},   {"without minimise", kWindowKindNoMinimize, false},
      {"tool", kWindowKindTool, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDrawFormServices* window = Make(c.Kind);
    TFakeFormController* controller = ControllerOf(window);
    controller->TitleBarHeight = 20;
    window->SetBounds({50, 60}, {650, 560});  // the client area below the title bar
    TFrameControl* root = window->RootControl();
    const auto clientIs = [&](const char* when, int32_t width, int32_t height) {
      EXPECT_EQ(root->Width(), width) << when;
      EXPECT_EQ(root->Height(), height) << when;
    };
    const auto resizeFrameBy = [&](int32_t dx, int32_t dy) {
      const TRect frame = window->GetBounds();
      controller->UserResize(RectWidth(frame) + dx, RectHeight(frame) + dy);
    };
    window->SetClientSize(300, 159);
    clientIs("as asked", 300, 159);
    resizeFrameBy(-2, -21);
    if (c.Fixed) clientIs("the frame's edges taken", 300, 159);
    else clientIs("the frame's edges taken", 298, 138);
    resizeFrameBy(40, 30);
    if (c.Fixed) clientIs("made larger", 340, 189);
    else clientIs("made larger", 338, 168);
    window->SetClientSize(250, 120);
    clientIs("a smaller size asked", 250, 120);
    resizeFrameBy(0, -1);
    if (c.Fixed) clientIs("one pixel taken", 250, 120);
    else clientIs("one pixel taken", 250, 119);
  }
}

}  // namespace
}  // namespace tamrel
