/*
 * Tests the SDL form controller against a real TSDLApplication, made and initialized fresh for
 * each test, with at least one display required. TRecordingForm logs the change kinds, close
 * queries, mouse events and cleanup that reach a form. TPostedStep posts a procedure to the
 * application, so a test can run code inside a modal loop that it starts afterwards. The tests
 * cover bounds and how their changes are reported, window events routed through the loop, full
 * screen, border styles, floating windows, cursors, state flags, freeing on close, nested modal
 * runs and ending the loop on SIGTERM.
 */
#include "platform/forms/SDLFormController.h"

#include <gtest/gtest.h>
#include <SDL2/SDL.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/screen/kxScreen.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "platform/app/SDLApplication.h"
#include "platform/windows/SDLFormManager.h"

namespace tamrel {
namespace {

// A form that records what reaches it.
class TRecordingForm : public TKxForm {
public:
  // closes may be shared by several forms, so it records across forms the order in which they were
  // asked to close.
  explicit TRecordingForm(std::string name = {}, std::vector<std::string>* closes = nullptr)
      : TKxForm(TFormControllerFactory::Of<&CreateSDLFormController>()), Name(std::move(name)), fCloses(closes) {}

  void FormChanged(uint8_t kind) override {
    Kinds.push_back(kind);
    TKxForm::FormChanged(kind);
  }
  // Counts each query and answers with CloseAction, kCloseHide unless a test sets another.
  void CloseQuery(uint8_t& action) override {
    ++CloseQueries;
    if (fCloses) fCloses->push_back(Name);
    action = CloseAction;
  }
  void MouseEvent(uint8_t state, int32_t x, int32_t y, int32_t button, uint8_t kind) override {
    Mouse.push_back({state, x, y, button, kind});
    TKxForm::MouseEvent(state, x, y, button, kind);
  }
  // Sets *Freed when the form is cleaned up, so a test holding no reference can still see the form
  // end.
  void Cleanup() override {
    if (Freed) *Freed = true;
    TKxForm::Cleanup();
  }

  TSDLFormController* SDLController() const { return static_cast<TSDLFormController*>(Controller()); }
  // Returns the kinds gathered so far and empties the list, so each check sees only what came
  // after the previous one.
  std::vector<uint8_t> TakeKinds() { return std::exchange(Kinds, {}); }

  struct TMouse {
    uint8_t State;
    int32_t X, Y, Button;
    uint8_t Kind;
    friend bool operator==(const TMouse&, const TMouse&) = default;
  };
  std::string Name;
  std::vector<uint8_t> Kinds;
  std::vector<TMouse> Mouse;
  uint8_t CloseAction = kCloseHide;
  int CloseQueries = 0;
  bool* Freed = nullptr;

private:
  // Not owned; null when no close order is recorded.
  std::vector<std::string>* fCloses;
};

// Runs a procedure as a posted call, so a test acts inside a modal run.
struct TPostedStep {
  std::function<void()> Step;
  // Its signature matches TCallProc, so it can be bound and posted; it runs the stored step.
  void Run(TRefObject*, int32_t, TRefObject*) { Step(); }
  // The call is bound to this object and the step is stored in it, so the TPostedStep must outlive
  // the posted call. The test keeps the returned handle.
  TRef<TCallHandle> Post(std::function<void()> step) {
    Step = std::move(step);
    return Application.load()->PostCall(TCallProc::Bind<&TPostedStep::Run>(this), nullptr, 0);
  }
};

// Compares all four edges one by one.
bool RectIs(const TRect& rect, const TRect& expected) {
  return rect.Left == expected.Left && rect.Top == expected.Top && rect.Right == expected.Right &&
         rect.Bottom == expected.Bottom;
}

class SDLFormControllerTest : public ::testing::Test {
protected:
  // Initialize runs before ScreenInstance is asked for displays.
  void SetUp() override {
    fApp = MakeRef<TSDLApplication>();
    fApp->Initialize();
    TScreen* screen = ScreenInstance();
    ASSERT_NE(screen, nullptr);
    ASSERT_GT(screen->DisplayCount(), 0);
    // The pixel bounds of the first display are what full screen is checked against.
    fDisplay = screen->DisplayAt(0)->PixelBounds();
  }
  void TearDown() override { fApp.Reset(); }

  template <class Done>
  bool PumpUntil(Done done) {
    // A 60-second limit makes a hang fail the test rather than block the run.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      fApp->ProcessMessages();
      std::this_thread::yield();
    }
    return true;
  }

  void PushWindowEvent(TKxForm& form, uint8_t kind) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = kind;
    // The event is addressed to this form's window by its SDL id; it is only handled at the next
    // ProcessMessages.
    event.window.windowID = static_cast<TSDLFormController*>(form.Controller())->ViewWrapper()->WindowId();
    ASSERT_EQ(SDL_PushEvent(&event), 1);
  }

  TRef<TSDLApplication> fApp;
  TRect fDisplay{};
};

TEST_F(SDLFormControllerTest, SetBoundsReportsSizeThenPositionAndNothingForTheCurrentRectangle) {
  auto form = MakeRef<TRecordingForm>();
  // Drops the kinds reported while the form was built.
  form->TakeKinds();
  form->SetBoundsXYWH(50, 60, 300, 200);
  EXPECT_EQ(form->TakeKinds(), (std::vector<uint8_t>{kFormSize, kFormPosition}));
  // Bounds are edges, not sizes: 50 + 300 = 350 and 60 + 200 = 260.
  EXPECT_TRUE(RectIs(form->BoundsRect(), {50, 60, 350, 260}));
  EXPECT_TRUE(RectIs(form->SDLController()->GetBounds(), {50, 60, 350, 260}));
  EXPECT_TRUE(RectIs(form->ClientRect(), {0, 0, 300, 200}));
  // LocalToScreen adds the form's origin: 50 + 5 = 55 and 60 + 6 = 66.
  EXPECT_EQ(form->LocalToScreen({5, 6}).X, 55);
  EXPECT_EQ(form->LocalToScreen({5, 6}).Y, 66);

  // SetBounds returns false for the rectangle the form already has, and reports nothing.
  EXPECT_FALSE(form->SDLController()->SetBounds({50, 60}, {350, 260}));
  EXPECT_TRUE(form->TakeKinds().empty());

  // An empty rectangle is passed on and reported as asked.
  EXPECT_TRUE(form->SDLController()->SetBounds({10, 20}, {10, 20}));
  EXPECT_EQ(form->TakeKinds(), (std::vector<uint8_t>{kFormSize, kFormPosition}));
  EXPECT_TRUE(RectIs(form->BoundsRect(), {10, 20, 10, 20}));
}

TEST_F(SDLFormControllerTest, TheWindowReportsFocusMovesAndResizesThroughTheLoop) {
  auto form = MakeRef<TRecordingForm>();
  form->SetBoundsXYWH(40, 40, 200, 100);
  form->TakeKinds();
  PushWindowEvent(*form, SDL_WINDOWEVENT_FOCUS_GAINED);
  fApp->ProcessMessages();
  EXPECT_TRUE(form->Active());
  EXPECT_EQ(form->TakeKinds(), std::vector<uint8_t>{kFormActivated});
  ASSERT_EQ(form->Mouse.size(), 1u);
  // Gaining focus also delivers one mouse move with state 0, position 0,0 and button 1.
  EXPECT_EQ(form->Mouse[0], (TRecordingForm::TMouse{0, 0, 0, 1, kMouseEventMove}));

  // The user moved the window: SDL knows first, the form learns it.
  SDL_SetWindowPosition(static_cast<SDL_Window*>(form->SDLController()->ViewWrapper()->Window()), 70, 80);
  PushWindowEvent(*form, SDL_WINDOWEVENT_MOVED);
  PushWindowEvent(*form, SDL_WINDOWEVENT_FOCUS_LOST);
  fApp->ProcessMessages();
  // The bounds follow SDL's new position while keeping the size: 70 + 200 = 270 and 80 + 100 =
  // 180.
  EXPECT_TRUE(RectIs(form->BoundsRect(), {70, 80, 270, 180}));
  EXPECT_FALSE(form->Active());
  EXPECT_EQ(form->TakeKinds(), (std::vector<uint8_t>{kFormPosition, kFormDeactivated}));
}

TEST_F(SDLFormControllerTest, FullScreenFromASmallWindowComesBack128PixelsInsideTheDisplay) {
  auto form = MakeRef<TRecordingForm>();
  form->SetBoundsXYWH(100, 100, 200, 150);
  form->SetFullScreen(true);
  EXPECT_TRUE(form->IsFullScreen());
  EXPECT_TRUE(RectIs(form->BoundsRect(), fDisplay));
  form->SetFullScreen(false);
  EXPECT_FALSE(form->IsFullScreen());
  // A window as small as 200 by 150 comes back as the display shrunk by 128 on each side; a
  // display at 0,0 of 1920 by 1080 would give 128,128,1792,952.
  const TRect inside = InflatedRect(fDisplay, -128, -128);
  EXPECT_TRUE(RectIs(form->BoundsRect(), inside));
  EXPECT_TRUE(RectIs(form->SDLController()->GetBounds(), inside));

  // A window of a usable size comes back as it was.
  form->SetBoundsXYWH(30, 40, 400, 300);
  form->SetFullScreen(true);
  form->SetFullScreen(false);
  // At 400 by 300 the window's own bounds are kept and restored.
  EXPECT_TRUE(RectIs(form->BoundsRect(), {30, 40, 430, 340}));
}

TEST_F(SDLFormControllerTest, ABorderedWindowCoveringADisplayIsFullScreenOnlyWhenAskedABorderlessOneIs) {
  auto form = MakeRef<TRecordingForm>();
  form->SetBorderStyle(kBorderSizeable);
  form->SetBounds({fDisplay.Left, fDisplay.Top}, {fDisplay.Right, fDisplay.Bottom});
  // Covering the display with a sizeable border is not full screen, while the same rectangle
  // without a border is.
  EXPECT_FALSE(form->IsFullScreen());
  form->SetBorderStyle(kBorderNone);
  EXPECT_TRUE(form->IsFullScreen());
}

// (SDL's off-screen driver keeps no border flags, so the window's own flags
// cannot be read back here.)
TEST_F(SDLFormControllerTest, BorderKindsGiveSDLStylesAndAreReported) {
  struct TCase {
    uint8_t Kind;
    bool Bordered, Resizable;
  };
  // Kinds 0 and 4 give no border, 1 and 2 a resizable border, and 3, 5, 6 and 9 a fixed border.
  const TCase cases[] = {{0, false, false}, {4, false, false}, {1, true, true},  {2, true, true},
                         {3, true, false},  {6, true, false},  {5, true, false}, {9, true, false}};
  auto form = MakeRef<TRecordingForm>();
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Kind));
    const TBorderFlags flags = BorderFlagsFor(c.Kind);
    EXPECT_EQ(flags.Bordered, c.Bordered);
    EXPECT_EQ(flags.Resizable, c.Resizable);
    form->TakeKinds();
    form->SetBorderStyle(c.Kind);
    EXPECT_EQ(form->BorderStyle(), c.Kind);
    // The controller keeps the kind exactly as it was given.
    EXPECT_EQ(form->SDLController()->BorderKind(), c.Kind);
  }
  // The same kind again changes nothing on the form.
  form->TakeKinds();
  form->SetBorderStyle(9);
  // Setting the kind the form already has reports no change.
  EXPECT_TRUE(form->TakeKinds().empty());
}

TEST_F(SDLFormControllerTest, AFloatingWindowHasNoBorderNoTaskbarEntryAndStaysOnTop) {
  TRef<TRecordingForm> floating;
  {
    // The scope sets NextFormFloating only for forms created inside it and resets it to 0 when it
    // ends.
    TNextFormFloating scope(true);
    floating = MakeRef<TRecordingForm>();
  }
  EXPECT_EQ(NextFormFloating, 0);
  auto plain = MakeRef<TRecordingForm>();
  const uint32_t kFloatingFlags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_ALWAYS_ON_TOP;
  EXPECT_TRUE(floating->SDLController()->Floating());
  // A floating window gets all three SDL flags, and a plain one gets none of them.
  EXPECT_EQ(SDL_GetWindowFlags(floating->SDLController()->ViewWrapper()->Window()) & kFloatingFlags, kFloatingFlags);
  EXPECT_FALSE(plain->SDLController()->Floating());
  EXPECT_EQ(SDL_GetWindowFlags(plain->SDLController()->ViewWrapper()->Window()) & kFloatingFlags, 0u);
  // Shown, it leaves the keys where they were.
  floating->SetBorderStyle(kBorderPopup);
  floating->Show();
  EXPECT_TRUE(floating->Visible());
  EXPECT_STREQ(SDL_GetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN), "0");
}

TEST_F(SDLFormControllerTest, CursorCodesChooseSDLCursors) {
  struct TCase {
    int32_t Code;
    bool Hidden;
    int32_t System;
    int32_t Custom;
  };
  const TCase cases[] = {
      {-1, true, SDL_SYSTEM_CURSOR_ARROW, -1},      {0, false, SDL_SYSTEM_CURSOR_ARROW, -1},
      {1, false, SDL_SYSTEM_CURSOR_SIZEWE, -1},     {2, false, SDL_SYSTEM_CURSOR_SIZENS, -1},
      {3, false, SDL_SYSTEM_CURSOR_IBEAM, -1},      {4, false, SDL_SYSTEM_CURSOR_HAND, -1},
      {5, false, SDL_SYSTEM_CURSOR_CROSSHAIR, -1},  {6, false, SDL_SYSTEM_CURSOR_SIZENESW, -1},
      {7, false, SDL_SYSTEM_CURSOR_SIZENWSE, -1},   {8, false, SDL_SYSTEM_CURSOR_ARROW, -1},
      {10, false, SDL_SYSTEM_CURSOR_ARROW, 0},      {11, false, SDL_SYSTEM_CURSOR_ARROW, 1},
      {12, false, SDL_SYSTEM_CURSOR_ARROW, -1},     {19, false, SDL_SYSTEM_CURSOR_ARROW, -1},
      {20, false, SDL_SYSTEM_CURSOR_ARROW, -1},     {-2, false, SDL_SYSTEM_CURSOR_ARROW, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Code);
    // Code -1 hides the cursor, 0 to 7 choose system cursors, and unknown codes give the arrow.
    // Codes 10 and 11 choose custom cursors 0 and 1; 12 would be custom 2, which does not exist
    // among two, so it falls back to the arrow.
    const TCursorChoice choice = CursorChoiceFor(c.Code, 2);  // two custom cursors exist
    EXPECT_EQ(choice.Hidden, c.Hidden);
    EXPECT_EQ(choice.SystemCursor, c.System);
    EXPECT_EQ(choice.Custom, c.Custom);
  }
}

TEST_F(SDLFormControllerTest, ACustomCursorCodeWithoutItsCursorShowsTheArrowAndIsStillReported) {
  auto bitmap = MakeRef<TDirectBitmap>(16, 16, FormatA8R8G8B8);
  bitmap->FillRect({0, 0, 16, 16}, 0xFF102030);
  TRef<TImage> image = ImageFromBitmap(bitmap.Get(), false, u"cursor");
  ASSERT_TRUE(image);
  const int32_t first = CreateCustomCursor(image.Get(), 3, 4);
  const int32_t count = CustomCursorCount();
  // A new cursor takes the highest code: the first custom code plus the count minus one.
  EXPECT_EQ(first, kCursorCustomFirst + count - 1);

  auto form = MakeRef<TRecordingForm>();
  form->TakeKinds();
  form->SetCursor(first);
  EXPECT_EQ(ShownCursor().Custom, count - 1);
  const int32_t missing = kCursorCustomFirst + count;  // no cursor made for it yet
  form->SetCursor(missing);
  EXPECT_EQ(ShownCursor().Custom, -1);
  EXPECT_EQ(ShownCursor().SystemCursor, SDL_SYSTEM_CURSOR_ARROW);
  EXPECT_FALSE(ShownCursor().Hidden);
  // The form still reports the code it was given, even though the arrow is shown.
  EXPECT_EQ(form->Cursor(), missing);
  // Each SetCursor reports one kFormCursor.
  EXPECT_EQ(form->TakeKinds(), (std::vector<uint8_t>{kFormCursor, kFormCursor}));
  form->SetCursor(kCursorHidden);
  EXPECT_TRUE(ShownCursor().Hidden);
  // ShownCursor is global, so the arrow is put back for the tests that follow.
  form->SetCursor(kCursorArrow);
}

TEST_F(SDLFormControllerTest, TheSecondStateByteIsReportedOnlyWhenItChanges) {
  auto form = MakeRef<TRecordingForm>();
  form->TakeKinds();
  // Returns true only when the flag really changes, so the repeat returns false and reports
  // nothing.
  EXPECT_TRUE(form->SDLController()->SetStateFlagB(true));
  EXPECT_FALSE(form->SDLController()->SetStateFlagB(true));
  EXPECT_TRUE(form->StateFlagB());
  EXPECT_EQ(form->TakeKinds(), std::vector<uint8_t>{kFormStateFlagB});
  // The first byte is only announced; the form stores it itself.
  form->SetStateFlagA(true);
  // One set produces the kind twice.
  EXPECT_EQ(form->TakeKinds(), (std::vector<uint8_t>{kFormStateFlagA, kFormStateFlagA}));
  EXPECT_TRUE(form->StateFlagA());
}

TEST_F(SDLFormControllerTest, FreeingOnCloseHappensOnlyThroughThePostedCloseEvent) {
  bool freed = false;
  // The test keeps no reference, so freed is the only sign that the form ended.
  TRecordingForm* form = MakeRef<TRecordingForm>().Detach();  // the window owns it now
  form->Freed = &freed;
  form->CloseAction = kCloseFree;
  form->Show();
  form->Close();
  // Close alone only hides the form; freeing waits for the posted close event.
  EXPECT_FALSE(freed);
  EXPECT_FALSE(form->Visible());
  // Pumping the loop delivers the posted close event, which frees the form.
  EXPECT_TRUE(PumpUntil([&] { return freed; }));
}

TEST_F(SDLFormControllerTest, CloseUnderAModalChildDoesNothingAndWorksAfterwards) {
  auto owner = MakeRef<TRecordingForm>("owner");
  auto child = MakeRef<TRecordingForm>("child");
  owner->Show();
  TPostedStep step;
  // The posted step runs inside the child's modal loop, which starts at ShowModal below.
  TRef<TCallHandle> call = step.Post([&] {
    // While the owner has a modal child, a close request is ignored before CloseQuery is ever
    // asked.
    owner->SDLController()->CloseRequest();
    EXPECT_EQ(owner->CloseQueries, 0);
    EXPECT_TRUE(owner->Visible());
    // Closing the child ends its modal run, so ShowModal returns.
    child->Close();
  });
  child->ShowModal(owner.Get());
  EXPECT_FALSE(child->Visible());
  EXPECT_EQ(owner->SDLController()->ModalChild(), nullptr);
  // With no modal child left, the request goes through, and the default kCloseHide hides the
  // owner.
  owner->SDLController()->CloseRequest();
  EXPECT_EQ(owner->CloseQueries, 1);
  EXPECT_FALSE(owner->Visible());
}

TEST_F(SDLFormControllerTest, NestedModalRunsCloseFromTheTopDownAfterAQuit) {
  std::vector<std::string> closes;
  auto main = MakeRef<TRecordingForm>("main", &closes);
  auto dialog = MakeRef<TRecordingForm>("dialog", &closes);
  auto question = MakeRef<TRecordingForm>("question", &closes);
  auto refused = MakeRef<TRecordingForm>("refused", &closes);
  std::vector<bool> mainRuns;
  std::vector<bool> dialogRuns;
  struct TRuns {
    std::vector<bool>* Seen;
    void Hook(bool running) { Seen->push_back(running); }
  } mainHook{&mainRuns}, dialogHook{&dialogRuns};
  // Each hook records true when a modal run starts on that form and false when it ends.
  main->SDLController()->ModalStateHook = TModalStateHook::Bind<&TRuns::Hook>(&mainHook);
  dialog->SDLController()->ModalStateHook = TModalStateHook::Bind<&TRuns::Hook>(&dialogHook);
  // As a quit request with QuitClosesMarked marks them.
  for (TRecordingForm* form : {main.Get(), dialog.Get(), question.Get()})
    form->SDLController()->ViewWrapper()->ClosingForQuit = 1;
  main->Show();

  TPostedStep inDialog;
  TPostedStep inQuestion;
  TRef<TCallHandle> questionCall;
  // The nesting is the dialog modal over main, then the question modal over the dialog, and inside
  // it a refused attempt at a second modal child of the dialog.
  TRef<TCallHandle> dialogCall = inDialog.Post([&] {
    // Before its own ShowModal the question has no modal caller.
    EXPECT_EQ(question->SDLController()->ModalCaller(), nullptr);
    questionCall = inQuestion.Post([&] {
      EXPECT_EQ(question->SDLController()->ModalCaller(), dialog->SDLController());
      // The dialog already has its modal child.
      refused->ShowModal(dialog.Get());
      EXPECT_FALSE(refused->Visible());
      // Closing the question starts the cascade for forms marked for quit; the test expects the
      // order question, dialog, main.
      question->Close();
    });
    question->ShowModal(dialog.Get());
  });
  dialog->ShowModal(main.Get());
  EXPECT_TRUE(PumpUntil([&] { return !main->Visible(); }));
  ASSERT_GE(closes.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(closes.begin(), closes.begin() + 3),
            (std::vector<std::string>{"question", "dialog", "main"}));
  EXPECT_FALSE(dialog->Visible());
  EXPECT_FALSE(question->Visible());
  // Main hosts one modal run, the dialog's, so its hook sees one start and one end.
  EXPECT_EQ(mainRuns, (std::vector<bool>{true, false}));
  // The refused run is bracketed too, inside the question's.
  EXPECT_EQ(dialogRuns, (std::vector<bool>{true, true, false, false}));
}

TEST_F(SDLFormControllerTest, ATermSignalEndsTheLoopUnderAModalChild) {
  auto main = MakeRef<TRecordingForm>("main");
  auto dialog = MakeRef<TRecordingForm>("dialog");
  main->Show();
  TPostedStep step;
  // SIGTERM is raised from inside the dialog's modal run.
  TRef<TCallHandle> call = step.Post([] { std::raise(SIGTERM); });
  dialog->ShowModal(main.Get());
  // The signal ends the modal run, so ShowModal returns with the application terminated.
  EXPECT_TRUE(fApp->Terminated());
  // The dialog was asked to close; the main window was not, as its modal
  // child still ran at that moment.
  EXPECT_EQ(dialog->CloseQueries, 1);
  EXPECT_EQ(main->CloseQueries, 0);
  // Run leaves its loop at once on an application that is already terminated.
  fApp->Run();
  EXPECT_TRUE(fApp->LoopLeft());
}

}  // namespace
}  // namespace tamrel
