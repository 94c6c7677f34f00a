/*
 * Tests the drag-and-drop manager and its data. StartDrag makes the manager watch a source
 * control. Mouse moves over that source go to the registered target helper under the pointer: each
 * target logs its DragOver states and Drop into a shared list, while TDragLog records the
 * manager's move and finish callbacks, so each test compares both sequences. A release, Escape, a
 * button press, the source being removed, or a second drag ends the drag. The file also covers
 * format lookup and the drag image in TDragDropDataEx, and the byte layout of the string-list
 * stream format.
 */
#include "controls/drag/kxDragDrop.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "controls/drag/kxDragForm.h"
#include "core/text/kxStrings.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "tests/fakeplatform/FakePlatform.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/ui/controls/ControlTestKit.h"
#include "ui/services/kxDrawFormServices.h"

namespace tamrel {
namespace {

using kxDrawFrameUtils::TMouseData;

// A drop target that writes what it is told into a shared log.
class TLogTarget : public TDragDropHelper {
public:
  TLogTarget(TDragDropManager* manager, TFrameControl* control, TLines* log, std::string name)
      : TDragDropHelper(manager, control), Log(log), Name(std::move(name)) {}
  // When Accepts is false, the manager skips this target without ever calling DragOver on it.
  bool CanAccept(TDragDropData*, TMouseData*) override { return Accepts; }
  // The states seen in the tests are 0 on entering, 1 on moving within the target and 2 on leaving
  // it; the return value, Answer, reaches the move callback as its accept argument.
  int32_t DragOver(TDragDropData*, TMouseData*, int32_t state) override {
    Log->push_back(Name + " over " + std::to_string(state));
    return Answer;
  }
  // cancelled is 1 when the drag ends by Escape, a button press, removal of the source or a second
  // drag, and 0 on an ordinary release.
  void Drop(TDragDropData*, TMouseData*, bool cancelled) override {
    Log->push_back(Name + " drop " + std::to_string(cancelled));
    // Lets a test check that the drag still ends when Drop throws.
    if (RaiseOnDrop) throw std::runtime_error("drop failed");
  }
  TLines* Log;
  std::string Name;
  bool Accepts = true;
  int32_t Answer = 1;
  bool RaiseOnDrop = false;
};

// The callbacks of a drag, logged by target name.
struct TDragLog {
  TLines Lines;
  void Moved(TFrameControl* target, TDragDropData*, TMouseData*, int32_t accept) {
    Lines.push_back("move " + NameOf(target) + " " + std::to_string(accept));
  }
  void Finished(TFrameControl* target, TDragDropData*, TMouseData*, bool cancelled) {
    Lines.push_back("finish " + NameOf(target) + " " + std::to_string(cancelled));
  }
  // A null target is logged as "none", so drags that end over empty space show up as "finish none
  // …".
  static std::string NameOf(TFrameControl* control) { return control ? control->Name().ToAnsi() : "none"; }
  TDragMoveProc OnMove() { return TDragMoveProc::Bind<&TDragLog::Moved>(this); }
  TDragFinishProc OnFinish() { return TDragFinishProc::Bind<&TDragLog::Finished>(this); }
};

TRef<TMouseData> Mouse(uint8_t kind, int32_t x, int32_t y) {
  auto mouse = MakeRef<TMouseData>();
  mouse->Kind = kind;
  // Client and screen positions are set to the same point, and only non-move events carry the left
  // button.
  mouse->Pos = mouse->ScreenPos = {x, y};
  mouse->Button = kind == kxDrawFrameUtils::kMouseMove ? 0 : kMouseButtonLeft;
  return mouse;
}

TRef<TImage> DragPicture(int32_t width, int32_t height) {
  // A solid 32-bit ARGB picture; its width and height set the drag window's size and therefore its
  // centre.
  auto bitmap = MakeRef<TDirectBitmap>(width, height, FormatA8R8G8B8);
  bitmap->FillRect(bitmap->Bounds(), 0xFF336699u);
  return ImageFromBitmap(bitmap.Detach(), true, UString());
}

// A window with a source control and two side-by-side targets, A at
// (100, 0)-(200, 100) and B at (200, 0)-(300, 100).
class DragDropTest : public ::testing::Test {
protected:
  DragDropTest() {
    source = window.Add(window.Root.Get(), "source", false, MakeRect(0, 0, 100, 100));
    a = Target(window, "A", MakeRect(100, 0, 200, 100));
    b = Target(window, "B", MakeRect(200, 0, 300, 100));
  }
  // Releases the manager while log and drag, which its callbacks write into, still exist; members
  // would otherwise be destroyed in reverse declaration order.
  ~DragDropTest() override { manager.Reset(); }

  TLogTarget* Target(TControlWindow& in, const char* name, TRect bounds) {
    TFrameControl* control = in.Add(in.Root.Get(), name, false, bounds);
    // The control's tag list holds the helper.
    auto* helper = new TLogTarget(manager.Get(), control, &log, name);
    return helper;
  }
  TDragDropData* Start() {
    // The source is passed as both arguments, and the press at (50, 50) lies inside the source's
    // 0–100 square.
    return manager->StartDrag(source, source, Mouse(kxDrawFrameUtils::kMouseDown, 50, 50).Get(), drag.OnMove(),
                              drag.OnFinish());
  }
  // A mouse event of the watched source.
  void Send(uint8_t kind, int32_t x, int32_t y) { source->MouseEvent(Mouse(kind, x, y).Get()); }
  void MoveTo(int32_t x, int32_t y) { Send(kxDrawFrameUtils::kMouseMove, x, y); }

  TControlWindow window;
  TRef<TDragDropManager> manager = MakeRef<TDragDropManager>();
  TFrameControl* source = nullptr;
  TLogTarget* a = nullptr;
  TLogTarget* b = nullptr;
  TLines log;
  TDragLog drag;
};

TEST_F(DragDropTest, AReleaseWithoutAMoveCancelsWithNoTarget) {
  TDragDropData* data = Start();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->Source, source);
  EXPECT_TRUE(manager->Dragging());
  Send(kxDrawFrameUtils::kMouseUp, 150, 50);
  EXPECT_TRUE(log.empty());
  // With no move there is no target: targets hear nothing, and finish reports cancelled as 1.
  EXPECT_EQ(drag.Lines, (TLines{"finish none 1"}));
  EXPECT_FALSE(manager->Dragging());
  // The source is no longer watched: later events start nothing.
  MoveTo(150, 50);
  EXPECT_TRUE(log.empty());
}

TEST_F(DragDropTest, EnterMoveAndDropOverATarget) {
  Start();
  MoveTo(150, 50);
  MoveTo(160, 50);
  Send(kxDrawFrameUtils::kMouseUp, 160, 50);
  // The first move enters A (0), the second moves within A (1), and the release drops there, not
  // cancelled.
  EXPECT_EQ(log, (TLines{"A over 0", "A over 1", "A drop 0"}));
  EXPECT_EQ(drag.Lines, (TLines{"move A 1", "move A 1", "finish A 0"}));
  EXPECT_EQ(manager->CurrentTarget(), nullptr);
}

TEST_F(DragDropTest, MovingBetweenTargetsLeavesTheOldOneFirst) {
  Start();
  MoveTo(150, 50);
  MoveTo(250, 50);
  MoveTo(350, 50);
  // Moving from A to B logs A leaving (2) before B enters (0); at x = 350 both targets are left
  // behind, so the move callback gets none with accept 0.
  EXPECT_EQ(log, (TLines{"A over 0", "A over 2", "B over 0", "B over 2"}));
  EXPECT_EQ(drag.Lines, (TLines{"move A 1", "move B 1", "move none 0"}));
  // A drop over no target reaches only the finish callback, not cancelled.
  Send(kxDrawFrameUtils::kMouseUp, 350, 50);
  // The log stays at four entries: a drop over empty space reaches no target.
  EXPECT_EQ(log.size(), 4u);
  EXPECT_EQ(drag.Lines.back(), "finish none 0");
}

TEST_F(DragDropTest, ATargetThatDeclinesIsSkipped) {
  a->Accepts = false;
  Start();
  MoveTo(150, 50);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(drag.Lines, (TLines{"move none 0"}));
}

TEST_F(DragDropTest, TheFirstTargetOfTheMostRecentlyFocusedWindowWins) {
  TControlWindow other;
  // C and D both cover the same square as A, but in a second window, so only the roots' order
  // decides which one wins.
  TLogTarget* first = Target(other, "C", MakeRect(100, 0, 200, 100));
  Target(other, "D", MakeRect(100, 0, 200, 100));
  ASSERT_EQ(manager->Roots().size(), 2u);
  // Registration order first: A's window came first, and in the other
  // window C was registered before D.
  Start();
  MoveTo(150, 50);
  EXPECT_EQ(log.back(), "A over 0");
  other.Root->SetFocusedState(true);
  // Focusing a window moves its root to the front of Roots, so the same point now resolves to C.
  EXPECT_EQ(manager->Roots()[0], other.Root.Get());
  MoveTo(151, 50);
  EXPECT_EQ(log.back(), "C over 0");
  EXPECT_EQ(manager->CurrentTarget(), first);
  // A root that goes leaves the list; its targets unregister themselves.
  Send(kxDrawFrameUtils::kMouseUp, 151, 50);
  other.Root.Reset();
  EXPECT_EQ(manager->Roots().size(), 1u);
  // A and B remain after C's and D's window is released.
  EXPECT_EQ(manager->Helpers().size(), 2u);
}

TEST_F(DragDropTest, EscapeCancelsAndIsHandledOtherKeysAreNot) {
  Start();
  MoveTo(150, 50);
  TRef<TKeyboardData> letter = KeyRecord(kKeyboardDown, 'A');
  // Keys other than Escape pass through unhandled and leave the drag running.
  source->KeyBubble(letter.Get());
  EXPECT_FALSE(letter->Handled);
  EXPECT_TRUE(manager->Dragging());
  TRef<TKeyboardData> escape = KeyRecord(kKeyboardDown, kKeyEscape);
  source->KeyBubble(escape.Get());
  EXPECT_TRUE(escape->Handled);
  EXPECT_FALSE(manager->Dragging());
  // Escape tells the current target A that the drop was cancelled.
  EXPECT_EQ(log.back(), "A drop 1");
  EXPECT_EQ(drag.Lines.back(), "finish A 1");
}

TEST_F(DragDropTest, ButtonDownAndTheSourceGoingCancel) {
  Start();
  MoveTo(150, 50);
  // Pressing a button during a drag ends it as cancelled.
  Send(kxDrawFrameUtils::kMouseDown, 150, 50);
  EXPECT_EQ(drag.Lines.back(), "finish A 1");

  Start();
  MoveTo(150, 50);
  // Removing the watched source also ends the drag as cancelled.
  window.Root->RemoveChildAt(source->IndexInParent()).Reset();
  EXPECT_FALSE(manager->Dragging());
  EXPECT_EQ(drag.Lines.back(), "finish A 1");
}

TEST_F(DragDropTest, FinishWithoutADragDoesNothing) {
  // FinishDrag and DragOver called without an active drag must reach neither the callbacks nor the
  // targets.
  manager->FinishDrag(source, false);
  EXPECT_TRUE(drag.Lines.empty());
  manager->DragOver(Mouse(kxDrawFrameUtils::kMouseMove, 150, 50).Get());
  EXPECT_TRUE(log.empty());
}

TEST_F(DragDropTest, ATargetReleasedMidDragIsNeverCalledAgain) {
  Start();
  MoveTo(150, 50);
  ASSERT_EQ(manager->CurrentTarget(), a);
  TFrameControl* control = a->Control();
  window.Root->RemoveChildAt(control->IndexInParent()).Reset();
  // Runs the deferred releases; only after that is the current target cleared, and A must not be
  // called on the later move or drop.
  ReleasePendingHandlers();
  EXPECT_EQ(manager->CurrentTarget(), nullptr);
  MoveTo(250, 50);
  Send(kxDrawFrameUtils::kMouseUp, 250, 50);
  EXPECT_EQ(log, (TLines{"A over 0", "B over 0", "B drop 0"}));
}

TEST_F(DragDropTest, ADropThatRaisesStillEndsTheDrag) {
  a->RaiseOnDrop = true;
  Start();
  MoveTo(150, 50);
  // The exception from Drop propagates out of Send, yet the manager is left with no drag and no
  // target.
  EXPECT_THROW(Send(kxDrawFrameUtils::kMouseUp, 150, 50), std::runtime_error);
  EXPECT_FALSE(manager->Dragging());
  EXPECT_EQ(manager->CurrentTarget(), nullptr);
  // The finish callback was skipped by the failure and is gone with it.
  EXPECT_EQ(drag.Lines, (TLines{"move A 1"}));
  Start();
  // A later drag starts normally, and a release before any move finishes as cancelled with no
  // target.
  Send(kxDrawFrameUtils::kMouseUp, 150, 50);
  EXPECT_EQ(drag.Lines.back(), "finish none 1");
}

TEST_F(DragDropTest, RegistrationNeedsTheHelpersOwnManager) {
  auto otherManager = MakeRef<TDragDropManager>();
  // a was built with manager, so a different manager refuses it; registering again with its own
  // manager adds no duplicate.
  EXPECT_FALSE(otherManager->RegisterHelper(a));
  EXPECT_TRUE(manager->RegisterHelper(a));
  EXPECT_EQ(manager->Helpers().size(), 2u);
  EXPECT_EQ(manager->Roots().size(), 1u);
}

TEST(DragDropData, FormatsAreMatchedByNameAndKind) {
  auto data = MakeRef<TDragDropDataEx>();
  TMemoryStream* files = data->AddFormat(DragDropFileListFormat(), 1);
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(files->GetSize(), 0);
  // Five more "other" formats with kinds 0 to 4 bring the count to 6.
  for (int32_t i = 0; i < 5; ++i) data->AddFormat(TByteString::FromText(u"other"), static_cast<uint8_t>(i));
  EXPECT_EQ(data->Count(), 6);
  // Names are compared exactly, so lower case at 416 fails, and the kind must match too (kind 4 at
  // 415 fails); "other" with kind 3 is the fourth one added, at index 4.
  EXPECT_EQ(data->IndexOfFormat(TByteString::FromText(u"DragDrop_FileList"), 1), 0);
  EXPECT_EQ(data->IndexOfFormat(DragDropFileListFormat(), 4), -1);
  EXPECT_EQ(data->IndexOfFormat(TByteString::FromText(u"dragdrop_filelist"), 1), -1);
  EXPECT_EQ(data->IndexOfFormat(TByteString::FromText(u"other"), 3), 4);
  EXPECT_EQ(data->Kind(4), 3);
  data->ClearItems();
  EXPECT_EQ(data->Count(), 0);
  // Once the items are cleared, index 0 is out of range and yields a null stream.
  EXPECT_EQ(data->Stream(0), nullptr);
}

TEST(DragDropData, TheSameImageOnlyMovesIt) {
  auto data = MakeRef<TDragDropDataEx>();
  int32_t changes = 0;
  struct TCounter {
    int32_t* Count;
    void Changed(TDragDropData*) { ++*Count; }
  } counter{&changes};
  data->OnChange = TDragDataChangeProc::Bind<&TCounter::Changed>(&counter);
  TRef<TImage> image = DragPicture(8, 8);
  data->SetDragImage(image, {10, 20});
  EXPECT_EQ(changes, 1);
  // Setting the same image again only moves it and does not fire OnChange; clearing the image
  // fires it a second time.
  data->SetDragImage(image, {30, 40});
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(data->ImagePosition(), (TPoint{30, 40}));
  data->SetDragImage(nullptr, {0, 0});
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(data->DragImage(), nullptr);
}

// The drag image's window needs the fake platform.
class DragImageTest : public DragDropTest {
protected:
  // The manager goes first, taking its drag window with it, then the colour and pending handlers
  // are released while the fake platform member still exists.
  ~DragImageTest() override {
    manager.Reset();
    ClearDefaultFormColor();
    ReleasePendingHandlers();
  }
  TFakePlatform platform;
};

TEST_F(DragImageTest, TheImageFollowsTheMouseAndGoesWithTheDrag) {
  TDragDropData* data = Start();
  data->SetDragImage(DragPicture(31, 21), {40, 30});
  ASSERT_NE(manager->DragForm(), nullptr);
  EXPECT_TRUE(manager->DragForm()->IsShown());
  // Centred on (40, 30) + (31, 21) / 2, halves truncated.
  EXPECT_EQ(manager->DragForm()->Center(), (TPoint{55, 40}));
  MoveTo(57, 43);
  // The mouse moved from (50, 50) to (57, 43), a shift of (7, -7), so the centre goes from (55,
  // 40) to (62, 33).
  EXPECT_EQ(manager->DragForm()->Center(), (TPoint{62, 33}));
  Send(kxDrawFrameUtils::kMouseUp, 57, 43);
  EXPECT_EQ(manager->DragForm(), nullptr);
}

TEST_F(DragImageTest, ASecondDragFinishesTheFirstAsCancelled) {
  TDragDropData* first = Start();
  first->SetDragImage(DragPicture(8, 8), {0, 0});
  MoveTo(150, 50);
  // Keeps the first data alive so that its state can be checked after the second Start finishes
  // it.
  TRef<TDragDropData> keep = TRef<TDragDropData>::Share(first);
  TDragDropData* second = Start();
  EXPECT_NE(second, first);
  EXPECT_EQ(drag.Lines.back(), "finish A 1");
  EXPECT_EQ(log.back(), "A drop 1");
  // The first drag let its image and its window go.
  EXPECT_EQ(keep->DragImage(), nullptr);
  EXPECT_EQ(manager->DragForm(), nullptr);
  // The source is watched once: one release, one finish.
  Send(kxDrawFrameUtils::kMouseUp, 10, 10);
  // The total is three lines: move A 1, the first drag's finish A 1, and one finish for the second
  // drag.
  EXPECT_EQ(drag.Lines.size(), 3u);
}

// --- The string-list format. ---

std::vector<UString> ReadBack(TStream* stream, int32_t& result) {
  TStringList list;
  // Rewinds before reading, because the stream is still positioned at its end after writing.
  stream->SetPosition(0);
  result = ReadStringList(stream, &list);
  std::vector<UString> texts;
  for (int32_t i = 0; i < list.ItemCount(); ++i) texts.push_back(list.TextAt(i));
  return texts;
}

TEST(StringListFormat, RoundTripsAndSkipsEmptyAndOverlongStrings) {
  const UString longest(65535, u'x');
  const UString tooLong(70000, u'y');
  const std::vector<UString> strings = {u"/home/a.mp4", u"", u"\u00e9t\u00e9 \u6f22", tooLong, longest};
  auto stream = MakeRef<TMemoryStream>();
  // The empty string and the 70000-unit string are skipped, so 3 are written; 65535 units is the
  // longest length that still fits.
  EXPECT_EQ(WriteStrings(stream.Get(), strings), 3);
  // Each string takes a 2-byte length plus 2 bytes per UTF-16 unit: 11 units give 2 + 22, "été 漢"
  // gives 2 + 10, the longest gives 2 + 131070, and a final 2-byte 0 ends the list.
  EXPECT_EQ(stream->GetSize(), 2 + 22 + 2 + 10 + 2 + 2 * 65535 + 2);
  int32_t result = 0;
  const std::vector<UString> back = ReadBack(stream.Get(), result);
  EXPECT_EQ(result, 3);
  EXPECT_EQ(back, (std::vector<UString>{u"/home/a.mp4", u"\u00e9t\u00e9 \u6f22", longest}));

  TStringList list;
  list.AppendString(u"one");
  list.AppendString(u"");
  list.AppendString(u"two");
  auto listStream = MakeRef<TMemoryStream>();
  // The empty list entry is skipped, so only 2 strings are written.
  EXPECT_EQ(WriteStringList(listStream.Get(), &list), 2);
  EXPECT_EQ(ReadBack(listStream.Get(), result), (std::vector<UString>{u"one", u"two"}));
}

TEST(StringListFormat, EmptyAndTruncatedInput) {
  // Only empty strings: just the final 0.
  auto empties = MakeRef<TMemoryStream>();
  EXPECT_EQ(WriteStrings(empties.Get(), std::vector<UString>{u"", u""}), 0);
  // The 2 bytes are only the final 0, and reading them back gives a result of 0.
  EXPECT_EQ(empties->GetSize(), 2);
  int32_t result = -2;
  EXPECT_TRUE(ReadBack(empties.Get(), result).empty());
  EXPECT_EQ(result, 0);

  auto nothing = MakeRef<TMemoryStream>();
  EXPECT_TRUE(ReadBack(nothing.Get(), result).empty());
  // A stream with no bytes at all yields -1 and no items.
  EXPECT_EQ(result, -1);

  // A string cut short keeps what came before.
  auto cut = MakeRef<TMemoryStream>();
  WriteStrings(cut.Get(), std::vector<UString>{u"kept", u"lost"});
  // The full stream is 22 bytes: "kept" (2 + 8), "lost" (2 + 8) and the 0. Cutting 4 bytes drops
  // the terminator and one unit of "lost", so that string cannot be completed.
  cut->SetSize(cut->GetSize() - 4);
  EXPECT_EQ(ReadBack(cut.Get(), result), (std::vector<UString>{u"kept"}));
  EXPECT_EQ(result, -1);

  // The list ends where a count is due: the stream's read error.
  auto open = MakeRef<TMemoryStream>();
  WriteStrings(open.Get(), std::vector<UString>{u"kept"});
  open->SetSize(open->GetSize() - 2);
  TStringList list;
  open->SetPosition(0);
  // Removing only the 2-byte terminator makes the next count read fail in the stream itself, which
  // throws instead of returning -1; the string read before it stays in the list.
  EXPECT_THROW(ReadStringList(open.Get(), &list), EStreamReadError);
  EXPECT_EQ(list.ItemCount(), 1);
}

}  // namespace
}  // namespace tamrel
