/*
 * Tests the SDL drag-and-drop target on a real SDL form window. The tests make SDL drop events by
 * hand and pass them to RouteWindowEvent, and a hook supplies the pointer position. The fixture
 * binds its own Over and Drop handlers to the target and records the drag kind, points and file
 * names of each call. A drag is sent as DROPBEGIN, one DROPFILE for each file, then DROPCOMPLETE.
 * The tests check when names become readable, refusal, closing, rounding of the drop point, and
 * release of the target, including release from inside a handler.
 */
#include "platform/dragdrop/SDLOsDragDrop.h"

#include <gtest/gtest.h>
#include <SDL2/SDL.h>

#include <string>
#include <vector>

#include "core/text/kxStrings.h"
#include "platform/forms/SDLFormController.h"
#include "platform/windows/SDLFormManager.h"
#include "ui/forms/kxForms.h"

namespace tamrel {
namespace {

// Drops on a real SDL window, its events made by hand and routed as the
// application routes SDL's.
class SDLDragDropTest : public ::testing::Test {
protected:
  void SetUp() override {
    form = MakeRef<TKxForm>(TFormControllerFactory::Of<&CreateSDLFormController>());
    form->SetBoundsXYWH(40, 30, 200, 120);
    target = MakeRef<TSDLDragDropTarget>(form.Get());
    ASSERT_NE(target->Platform(), nullptr);
    target->OnDragOver = TDragHandler::Bind<&SDLDragDropTest::Over>(this);
    target->OnDrop = TDragHandler::Bind<&SDLDragDropTest::Drop>(this);
    // DropPointerHook is global, so TearDown clears it before the fixture that it points into goes
    // away.
    DropPointerHook = TDropPointerProc::Bind<&SDLDragDropTest::Pointer>(this);
  }
  void TearDown() override {
    DropPointerHook = {};
    target.Reset();
    form.Reset();
  }

  uint32_t WindowId() const {
    return static_cast<TSDLFormController*>(form->Controller())->ViewWrapper()->WindowId();
  }
  void Send(uint32_t type, const char* file = nullptr) {
    SDL_Event event{};
    event.type = type;
    event.drop.windowID = WindowId();
    // drop.file is declared as char*, so the const is cast away; it stays null for the begin and
    // complete events.
    event.drop.file = const_cast<char*>(file);
    RouteWindowEvent(event);
  }
  void DropFiles(std::initializer_list<const char*> files) {
    Send(SDL_DROPBEGIN);
    for (const char* file : files) Send(SDL_DROPFILE, file);
    Send(SDL_DROPCOMPLETE);
  }

  // Takes the place of the real pointer query: it reports Location as the pointer position and
  // always succeeds.
  bool Pointer(SDL_Window*, TFloatPoint& location) {
    location = Location;
    return true;
  }
  bool Over(TDragDropTarget* sender, TPoint screen, TPoint view, int32_t first, int32_t second, uint8_t& flags) {
    // OnDragOver serves both the enter and the over; the kDragEntered state is logged as
    // kDragEnter, so a full drag reads enter, over, drop.
    Kinds.push_back(sender->DragState() == kDragEntered ? kDragEnter : sender->DragState());
    Views.push_back(view);
    Screens.push_back(screen);
    // For these SDL drags the two integers are always 0 and 3 and no flags are set.
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 3);
    EXPECT_EQ(flags, 0);
    if (AskNamesWhileOver) {
      auto names = MakeRef<TStringList>();
      sender->GetFiles(names.Get());
      OverNameCounts.push_back(names->ItemCount());
    }
    return AcceptOver;
  }
  bool Drop(TDragDropTarget* sender, TPoint, TPoint view, int32_t, int32_t, uint8_t&) {
    Kinds.push_back(sender->DragState());
    Views.push_back(view);
    auto first = MakeRef<TStringList>();
    auto second = MakeRef<TStringList>();
    // GetFiles is asked twice so the test can show the second call returns the same names;
    // NameReads counts how often names were really read.
    EXPECT_TRUE(sender->GetFiles(first.Get()));
    sender->GetFiles(second.Get());
    for (int32_t i = 0; i < first->ItemCount(); ++i) Names.push_back(first->TextAt(i));
    EXPECT_EQ(second->ItemCount(), first->ItemCount());
    return true;
  }

  TRef<TKxForm> form;
  TRef<TSDLDragDropTarget> target;
  TFloatPoint Location{};
  bool AcceptOver = true;
  bool AskNamesWhileOver = false;
  std::vector<int32_t> OverNameCounts;
  std::vector<uint8_t> Kinds;
  std::vector<TPoint> Views;
  std::vector<TPoint> Screens;
  std::vector<UString> Names;
};

TEST_F(SDLDragDropTest, HandlersSeeEnterOverAndDropWithTheNamesInOrder) {
  DropFiles({"/v/b.mp4", "/v/a \xC3\xA9.mov"});
  EXPECT_EQ(Kinds, (std::vector<uint8_t>{kDragEnter, kDragOver, kDragDrop}));
  EXPECT_EQ(Names, (std::vector<UString>{u"/v/b.mp4", u"/v/a \u00e9.mov"}));
  // Asked twice within the drop, the names were read once.
  EXPECT_EQ(target->Platform()->NameReads(), 1);
  // After the drop the target is back to no drag.
  EXPECT_EQ(target->DragState(), kDragNone);
  EXPECT_TRUE(target->HasFormat(kDragFormatFiles));
  // Only the files format is offered; any other format number is refused.
  EXPECT_FALSE(target->HasFormat(2));

  // A new drag reads its own names.
  Names.clear();
  DropFiles({"/v/c.mkv"});
  EXPECT_EQ(Names, (std::vector<UString>{u"/v/c.mkv"}));
  // The count rises to 2, so names are not reused from the drag before.
  EXPECT_EQ(target->Platform()->NameReads(), 2);
}

// SDL announces the drag before its names: a handler that asks at the
// enter finds none, and the drop still gets them.
TEST_F(SDLDragDropTest, NamesAskedBeforeTheyArriveAreReadAgainAtTheDrop) {
  AskNamesWhileOver = true;
  DropFiles({"/v/a.mp4", "/v/b.mp4"});
  EXPECT_EQ(Kinds, (std::vector<uint8_t>{kDragEnter, kDragOver, kDragDrop}));
  ASSERT_EQ(OverNameCounts.size(), 2u);
  EXPECT_EQ(OverNameCounts[0], 0);
  // The over call comes after the names arrived, so it sees both, while the enter call saw none.
  EXPECT_EQ(OverNameCounts[1], 2);
  EXPECT_EQ(Names, (std::vector<UString>{u"/v/a.mp4", u"/v/b.mp4"}));
}

TEST_F(SDLDragDropTest, RefusedOverDropsNothing) {
  AcceptOver = false;
  DropFiles({"/v/a.mp4"});
  // A refused over means the drop handler is never called.
  EXPECT_EQ(Kinds, (std::vector<uint8_t>{kDragEnter, kDragOver}));
  EXPECT_TRUE(Names.empty());
}

TEST_F(SDLDragDropTest, ClosedTargetRefusesOverAndDropUntilTheNextEnter) {
  Send(SDL_DROPBEGIN);
  // Closing during a drag refuses the rest of that drag; the next DROPBEGIN opens the target
  // again.
  target->Close();
  Send(SDL_DROPFILE, "/v/a.mp4");
  Send(SDL_DROPCOMPLETE);
  EXPECT_EQ(Kinds, (std::vector<uint8_t>{kDragEnter}));
  EXPECT_TRUE(Names.empty());

  Kinds.clear();
  DropFiles({"/v/a.mp4"});
  EXPECT_EQ(Kinds, (std::vector<uint8_t>{kDragEnter, kDragOver, kDragDrop}));
  EXPECT_FALSE(target->Closed());
}

TEST_F(SDLDragDropTest, DropPointIsTheClientPixelUnderThePointer) {
  const int32_t height = form->ClientSize().Y;
  ASSERT_GT(height, 1);
  struct Case {
    TFloatPoint location;
    TPoint view;
  };
  // The pointer position is rounded to whole client pixels, with halves going to the even
  // neighbour: 10.5 gives 10 and 11.5 gives 12.
  const Case cases[] = {
      {{0, 0}, {0, 0}},
      {{0, static_cast<float>(height - 1)}, {0, height - 1}},
      {{10.5f, 2.5f}, {10, 2}},  // halves go to even
      {{11.5f, 3.5f}, {12, 4}},
  };
  for (const Case& c : cases) {
    Location = c.location;
    Views.clear();
    Screens.clear();
    DropFiles({"/v/a.mp4"});
    // Each drop makes three handler calls. Views[2] is the drop, and because only Over fills
    // Screens, Screens[1] is the over.
    ASSERT_EQ(Views.size(), 3u);
    EXPECT_EQ(Views[2].X, c.view.X);
    EXPECT_EQ(Views[2].Y, c.view.Y);
    const TPoint screen = form->LocalToScreen(c.view);
    EXPECT_EQ(Screens[1].X, screen.X);
    EXPECT_EQ(Screens[1].Y, screen.Y);
  }
}

TEST_F(SDLDragDropTest, ReleasedTargetLeavesTheWindowRefusingDrops) {
  TViewWrapper* wrapper = static_cast<TSDLFormController*>(form->Controller())->ViewWrapper();
  // The target sets DoDrop on the window wrapper, and releasing the target clears it again.
  EXPECT_TRUE(wrapper->DoDrop);
  target.Reset();
  EXPECT_FALSE(wrapper->DoDrop);
  DropFiles({"/v/a.mp4"});
  EXPECT_TRUE(Kinds.empty());
}

TEST_F(SDLDragDropTest, HandlerMayReleaseTheTargetDuringTheDrop) {
  struct TReleaser {
    TRef<TSDLDragDropTarget>* Target;
    int32_t Drops = 0;
    bool Drop(TDragDropTarget*, TPoint, TPoint, int32_t, int32_t, uint8_t&) {
      ++Drops;
      // Releasing the last reference inside the handler must leave the drop path unharmed; the
      // target is null afterwards.
      Target->Reset();
      return true;
    }
  } releaser{&target};
  target->OnDrop = TDragHandler::Bind<&TReleaser::Drop>(&releaser);
  DropFiles({"/v/a.mp4"});
  EXPECT_EQ(releaser.Drops, 1);
  EXPECT_EQ(target, nullptr);
  DropFiles({"/v/a.mp4"});  // the window refuses drops now
  EXPECT_EQ(releaser.Drops, 1);
}

TEST(SDLDragDropFactoryTest, OnlyDrawFormServicesGetATarget) {
  // With no form there is no target. A target made without a form offers no format and no files.
  EXPECT_EQ(CreateDragDropTarget(nullptr), nullptr);
  EXPECT_EQ(CreateSDLDragDrop(nullptr), nullptr);
  auto orphan = MakeRef<TSDLDragDropTarget>(nullptr);
  EXPECT_FALSE(orphan->HasFormat(kDragFormatFiles));
  auto list = MakeRef<TStringList>();
  EXPECT_FALSE(orphan->GetFiles(list.Get()));
}

}  // namespace
}  // namespace tamrel
