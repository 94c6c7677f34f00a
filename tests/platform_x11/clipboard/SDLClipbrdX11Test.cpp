// The clipboard against the suite's private Xvfb: text another X client
// owns, and a picture put through GTK and read back.
#include <gtest/gtest.h>
#include <SDL2/SDL.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/kxImage.h"
#include "platform/app/SDLApplication.h"
#include "platform/clipboard/SDLClipbrd.h"
#include "platform/windows/SDLVideo.h"

namespace tamrel {

bool XvfbStarted();

namespace {

class TChangeCounter : public TEventHandler {
public:
  void HandleEvent(TRefObject*, int32_t, TRefObject*) override { ++Changes; }
  int32_t Changes = 0;
};

class SDLClipbrdX11 : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(XvfbStarted()) << "Xvfb did not start";
    EnsureSDLVideo();
    clipboard = ClipboardInstance();
    ASSERT_NE(clipboard, nullptr);
    clipboard->Subscribe(kClipboardChangedEvent, counter.Get());
  }
  void TearDown() override {
    if (clipboard) clipboard->UnsubscribeAll(counter.Get());
  }

  TClipbrd* clipboard = nullptr;
  TRef<TChangeCounter> counter = MakeRef<TChangeCounter>();
};

TEST_F(SDLClipbrdX11, TextOfAnotherClientIsAnnouncedAtTheNextPoll) {
  clipboard->SetText(u"ours");
  ClipboardChangeCheck();
  counter->Changes = 0;

  ASSERT_EQ(std::system("printf 'from another client' | xclip -selection clipboard -i"), 0);
  // xclip hands the selection to a child it forks; wait until the server
  // names it (a hang guard, not a timing).
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (clipboard->GetText() != u"from another client" && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

  ClipboardChangeCheck();
  EXPECT_EQ(counter->Changes, 1);
  EXPECT_EQ(clipboard->GetText(), u"from another client");
  ClipboardChangeCheck();
  EXPECT_EQ(counter->Changes, 1);
}

TEST_F(SDLClipbrdX11, PictureComesBackWithItsSizeAndPixelsUpright) {
  auto bitmap = MakeRef<TDirectBitmap>(3, 2, FormatA8R8G8B8);
  const TColor colors[2][3] = {{0xFFFF0000, 0xFF00FF00, 0xFF0000FF}, {0xFF102030, 0x80FFFFFF, 0xFF000000}};
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) bitmap->FillRect({x, y, x + 1, y + 1}, colors[y][x]);
  ASSERT_TRUE(clipboard->SetBitmap(bitmap.Get()));

  TRef<TImage> back = clipboard->GetImage();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Params().Size.X, 3);
  EXPECT_EQ(back->Params().Size.Y, 2);
  TBitmap* pixels = back->Store()->GetBitmap(0, FormatA8R8G8B8, nullptr);
  ASSERT_NE(pixels, nullptr);
  for (int32_t y = 0; y < 2; ++y) {
    TFColorA row[3];
    pixels->ReadRow32(row, 0, 0, y, 3);
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(FColorAToColor(row[x]), colors[y][x]) << x << "," << y;
  }
  // Our picture holds the clipboard: no text, and the poll sees no change.
  ClipboardChangeCheck();
  counter->Changes = 0;
  EXPECT_EQ(clipboard->GetText(), u"");
  ClipboardChangeCheck();
  EXPECT_EQ(counter->Changes, 0);
}

}  // namespace
}  // namespace tamrel
