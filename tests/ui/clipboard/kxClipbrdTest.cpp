/*
 * Tests the change notifications of TClipbrd on an in-memory clipboard, driven by the fake
 * platform's clock and timers. CheckChanged reports when ChangeCount differs from the count it
 * last saw and dispatches kClipboardChangedEvent to subscribers. Own puts, deferred notifications
 * and a busy clipboard instead start a timer whose next tick reports the change; the timer then
 * stops. The fixture subscribes a TChangeLog, runs the start-up check and zeroes the log, so each
 * test sees only its own changes.
 */
#include "ui/clipboard/kxClipbrd.h"

#include <gtest/gtest.h>

#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/kxImage.h"
#include "tests/fakeplatform/FakePlatform.h"

namespace tamrel {
namespace {

// A clipboard in memory: Count moves with every put, and a test moves it to
// play another program.
class TMemoryClipboard : public TClipbrd {
public:
  UString GetText() override { return Text; }
  void PutText(const UString& text) override {
    Text = text;
    ++Count;
  }
  void PutImage(TImage* image) override {
    Image = TRef<TImage>::Share(image);
    ++Count;
  }
  int32_t ChangeCount() override { return Count; }
  bool TextContains(const UString& text) override { return Text.find(text) != UString::npos; }
  TRef<TImage> GetImage() override { return Image; }

  UString Text;
  TRef<TImage> Image;
  // The starting value is arbitrary, but refused puts must leave it at 40.
  int32_t Count = 40;
};

class TChangeLog : public TEventHandler {
public:
  void HandleEvent(TRefObject*, int32_t eventId, TRefObject*) override {
    if (eventId == kClipboardChangedEvent) ++Changes;
  }
  int32_t Changes = 0;
};

struct ClipbrdFixture : ::testing::Test {
  ClipbrdFixture() {
    clipboard->Subscribe(kClipboardChangedEvent, log.Get());
    clipboard->CheckChanged();  // the start-up check
    log->Changes = 0;
  }
  ~ClipbrdFixture() override { clipboard->UnsubscribeAll(log.Get()); }

  // Moves the clock by one clipboard period and fires whatever timers are due: one tick of the
  // clipboard's timer.
  void Tick() {
    platform.Clock.Advance(kClipboardTickMs);
    platform.Timers.FireAll();
  }

  TFakePlatform platform;
  TRef<TMemoryClipboard> clipboard = MakeRef<TMemoryClipboard>();
  TRef<TChangeLog> log = MakeRef<TChangeLog>();
};

// Without the fixture's start-up check, the first CheckChanged reports a change and dispatches it
// once. The second sees the same count and does neither.
TEST(ClipbrdStartTest, FirstCheckReportsAChange) {
  TFakePlatform platform;
  auto clipboard = MakeRef<TMemoryClipboard>();
  auto log = MakeRef<TChangeLog>();
  clipboard->Subscribe(kClipboardChangedEvent, log.Get());
  EXPECT_TRUE(clipboard->CheckChanged());
  EXPECT_EQ(log->Changes, 1);
  EXPECT_FALSE(clipboard->CheckChanged());
  EXPECT_EQ(log->Changes, 1);
  clipboard->UnsubscribeAll(log.Get());
}

// SetText writes through at once, but the event waits for the next tick. The timer then stops, and
// neither a poll nor a further tick reports the change again.
TEST_F(ClipbrdFixture, OwnTextIsAnnouncedOnceAtTheNextTick) {
  clipboard->SetText(u"copied");
  EXPECT_EQ(clipboard->Text, u"copied");
  EXPECT_EQ(log->Changes, 0);
  EXPECT_TRUE(clipboard->TimerRunning());
  Tick();
  EXPECT_EQ(log->Changes, 1);
  EXPECT_FALSE(clipboard->TimerRunning());
  EXPECT_FALSE(clipboard->CheckChanged());  // the application's poll
  Tick();
  EXPECT_EQ(log->Changes, 1);
}

TEST_F(ClipbrdFixture, PollFindsOtherProgramsChanges) {
  ++clipboard->Count;
  EXPECT_TRUE(clipboard->CheckChanged());
  EXPECT_EQ(log->Changes, 1);
  EXPECT_FALSE(clipboard->TimerRunning());
}

// Under deferral a poll finds the change but leaves its dispatch to the next tick. An own change
// under deferral needs two ticks, one to find it and one to dispatch it.
TEST_F(ClipbrdFixture, DeferredChangeIsDispatchedAtTheNextTick) {
  clipboard->SetDeferNotifications(true);
  ++clipboard->Count;
  EXPECT_TRUE(clipboard->CheckChanged());
  EXPECT_EQ(log->Changes, 0);
  Tick();
  EXPECT_EQ(log->Changes, 1);
  EXPECT_FALSE(clipboard->TimerRunning());

  // An own change under deferral: found at one tick, dispatched at the next.
  clipboard->SetText(u"later");
  Tick();
  EXPECT_EQ(log->Changes, 1);
  Tick();
  EXPECT_EQ(log->Changes, 2);
  EXPECT_FALSE(clipboard->TimerRunning());
}

// A null image and a 0 × 4 bitmap are refused without touching the clipboard: no image, Count
// still 40 and no timer. A 2 × 3 bitmap is stored and announced at the next tick.
TEST_F(ClipbrdFixture, ImagesWithoutPixelsAreRefused) {
  EXPECT_FALSE(clipboard->SetImage(nullptr));
  auto empty = MakeRef<TDirectBitmap>(0, 4, FormatA8R8G8B8);
  EXPECT_FALSE(clipboard->SetBitmap(empty.Get()));
  EXPECT_EQ(clipboard->Image, nullptr);
  EXPECT_EQ(clipboard->Count, 40);
  EXPECT_FALSE(clipboard->TimerRunning());

  auto pixels = MakeRef<TDirectBitmap>(2, 3, FormatA8R8G8B8);
  EXPECT_TRUE(clipboard->SetBitmap(pixels.Get()));
  ASSERT_NE(clipboard->Image, nullptr);
  EXPECT_EQ(clipboard->Image->Params().Size.Y, 3);
  Tick();
  EXPECT_EQ(log->Changes, 1);
}

// While the clipboard is busy, QueryTextContains gives no answer and starts the timer, whose tick
// reports one change. Once no longer busy, it answers at once with whether the text holds the
// words.
TEST_F(ClipbrdFixture, BusyClipboardDefersTheTextQuery) {
  clipboard->Text = u"some words";
  bool answer = false;
  clipboard->SetBusy(true);
  EXPECT_FALSE(clipboard->QueryTextContains(answer, u"words"));
  EXPECT_TRUE(clipboard->TimerRunning());
  Tick();
  EXPECT_EQ(log->Changes, 1);
  clipboard->SetBusy(false);
  ASSERT_TRUE(clipboard->QueryTextContains(answer, u"words"));
  EXPECT_TRUE(answer);
  ASSERT_TRUE(clipboard->QueryTextContains(answer, u"other"));
  EXPECT_FALSE(answer);
}

// SetClipboardInstance keeps its own reference, which raises the count to 2. Setting null releases
// it, back to the test's single reference.
TEST(ClipbrdInstanceTest, ReplacingTheInstanceReleasesTheEarlierOne) {
  auto first = MakeRef<TMemoryClipboard>();
  SetClipboardInstance(first);
  EXPECT_EQ(ClipboardInstance(), first.Get());
  EXPECT_EQ(first->RefCount(), 2);
  SetClipboardInstance(nullptr);
  EXPECT_EQ(first->RefCount(), 1);
  EXPECT_EQ(ClipboardInstance(), nullptr);
}

}  // namespace
}  // namespace tamrel
