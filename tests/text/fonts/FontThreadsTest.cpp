// Text is measured and drawn on the main thread and on the slide loader,
// render and thumbnail threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/images/kxImage.h"
#include "text/fonts/FontEngine.h"
#include "text/fonts/kxTextServices.h"

namespace tamrel {
namespace {

struct TAnswer {
  int32_t Width, Left, Right, Height, Ascent;
  uint64_t PixelHash;
  bool operator==(const TAnswer&) const = default;
};

TFontParams ThreadFont(const UString& name, float size, TFontStyleSet style) {
  TFontParams params;
  params.Name = name;
  params.Size = size;
  params.Style = style;
  params.Colors = {TFColor{20, 40, 60}, TFColor{250, 250, 250}, static_cast<uint8_t>(style & 1)};
  return params;
}

std::vector<TAnswer> Answers() {
  const UString texts[] = {u"Measured on many threads", u"Fallback \u2312 and \U0001D5D4", u"\tTab", u"fi ffl AV"};
  const TFontParams fonts[] = {ThreadFont(u"default", 12, 0), ThreadFont(u"default", 12, 1), ThreadFont(u"Arial", 17, 2),
                               ThreadFont(u"Serif", 9, 4), ThreadFont(u"No Such Face", 22, 3)};
  std::vector<TAnswer> answers;
  for (const TFontParams& font : fonts)
    for (const UString& text : texts) {
      TAnswer a{};
      a.Width = FontUtils->MeasureTextEx(font, text, 1, static_cast<int32_t>(text.size()), a.Left, a.Right);
      kxTextElement::TFontSize size{};
      FontUtils->GetFontSize(size, font);
      a.Height = size.Height;
      a.Ascent = size.Ascent;
      TPoint offset{};
      TRef<TImage> image = FontUtils->DrawText(font, text, 1, static_cast<int32_t>(text.size()), offset);
      TSysBitmap* bitmap = image->GetSysBitmap(true, false, false);
      uint64_t hash = 1469598103934665603ull;
      for (int32_t y = 0; y < bitmap->Height(); ++y)
        for (int32_t x = 0; x < bitmap->Width(); ++x) {
          const TFColorA p = bitmap->Row32(y)[x];
          for (uint8_t byte : {p.B, p.G, p.R, p.A}) hash = (hash ^ byte) * 1099511628211ull;
        }
      a.PixelHash = hash;
      answers.push_back(a);
    }
  return answers;
}

TEST(FontThreads, EightThreadsGetTheAnswersOfOne) {
  const std::vector<TAnswer> expected = Answers();
  // A fresh engine, so that matching, opening faces and finding fallbacks
  // race as well.
  FinalizeFontEngine();
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::vector<std::vector<TAnswer>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int round = 0; round < 3; ++round) results[static_cast<std::size_t>(t)] = Answers();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_TRUE(result == expected);
}

}  // namespace
}  // namespace tamrel
