/*
 * Tests the SDL clipboard that the platform makes, with a counter subscribed to its change event.
 * SetUp subscribes the counter and TearDown removes it again, so counts never carry over from one
 * test to the next. The tests cover a text round trip, how the change count moves for our own
 * puts, and the application's poll and update hooks.
 */
#include "platform/clipboard/SDLClipbrd.h"

#include <gtest/gtest.h>
#include <SDL2/SDL.h>

#include "platform/app/SDLApplication.h"
#include "platform/windows/SDLVideo.h"

namespace tamrel {
namespace {

class TChangeCounter : public TEventHandler {
public:
  void HandleEvent(TRefObject*, int32_t, TRefObject*) override { ++Changes; }
  int32_t Changes = 0;
};

class SDLClipbrdTest : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureSDLVideo();
    clipboard = dynamic_cast<TSDLClipboard*>(ClipboardInstance());
    // The dynamic_cast yields null if the platform made some other clipboard type, and the ASSERT
    // stops the test before that null is used.
    ASSERT_NE(clipboard, nullptr) << "the platform makes the SDL clipboard";
    clipboard->Subscribe(kClipboardChangedEvent, counter.Get());
  }
  void TearDown() override {
    if (clipboard) clipboard->UnsubscribeAll(counter.Get());
  }

  TSDLClipboard* clipboard = nullptr;
  TRef<TChangeCounter> counter = MakeRef<TChangeCounter>();
};

TEST_F(SDLClipbrdTest, TextRoundTripsAndOwnPutsMoveTheCount) {
  // Called first so that any change made before the test is already in the count before it is
  // read.
  clipboard->CheckChanged();
  const int32_t before = clipboard->ChangeCount();
  clipboard->PutText(u"caf\u00e9 \U0001F600");
  EXPECT_EQ(clipboard->GetText(), u"caf\u00e9 \U0001F600");
  EXPECT_TRUE(clipboard->TextContains(u"\u00e9 "));
  const int32_t after = clipboard->ChangeCount();
  EXPECT_EQ(after, before + 1);
  // SDL announcing our own put changes nothing more.
  clipboard->ClipboardUpdated();
  EXPECT_EQ(clipboard->ChangeCount(), after);
}

TEST_F(SDLClipbrdTest, ApplicationPollChecksTheClipboard) {
  clipboard->CheckChanged();
  counter->Changes = 0;
  ASSERT_TRUE(ClipboardChangeCheck);
  ClipboardChangeCheck();
  EXPECT_EQ(counter->Changes, 0);
  // Writing through SDL directly goes around PutText, so only the poll can notice this change.
  SDL_SetClipboardText("put behind our back");  // as another program would
  ClipboardChangeCheck();
  EXPECT_EQ(counter->Changes, 1);
  // A second poll with no new text must not report the same change again.
  ClipboardChangeCheck();
  EXPECT_EQ(counter->Changes, 1);
}

TEST_F(SDLClipbrdTest, ClipboardUpdateEventRaisesTheCountOnlyForNewText) {
  clipboard->PutText(u"one");
  const int32_t count = clipboard->ChangeCount();
  ASSERT_TRUE(ClipboardUpdateNotify);
  // The text on the clipboard is the one we just put, so this notification must leave the count
  // alone.
  ClipboardUpdateNotify();
  EXPECT_EQ(clipboard->ChangeCount(), count);
  SDL_SetClipboardText("two");
  ClipboardUpdateNotify();
  EXPECT_EQ(clipboard->ChangeCount(), count + 1);
}

}  // namespace
}  // namespace tamrel
