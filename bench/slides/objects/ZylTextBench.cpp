// Fifty text objects of a slide measured and made (the slide loaded, each
// text's picture asked for through the host's accessor and resolver, and its
// pixels made), against the floor of the text producer making the same fifty
// pictures directly from their lines, font and scale.
#include <benchmark/benchmark.h>

#include <mutex>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "bench/text/TextBenchStart.h"
#include "core/streams/kxStream.h"
#include "formats/objtext/kxIni.h"
#include "slides/SlidesInit.h"
#include "slides/objects/kxZylObjects4.h"
#include "tests/slides/SlidesTestAccessor.h"
#include "text/images/kxTextImage.h"
#include "text/vector/kxTextProducer2.h"

namespace tamrel {
namespace {

constexpr int32_t kTexts = 50;

void StartSlides() {
  StartText();
  static std::once_flag started;
  std::call_once(started, [] { InitializeSlides(); });
}

// Each text has two lines, joined by the escaped \n in its Text value. Positions run from -25 to
// 24, and scales cycle through 5..14.
std::string SlideText() {
  std::string text = "[Main]\n[Times]\nopt_slidescount=2\nopt_synchpos1=5000\n[Slide1]\nobject Container:Root\n";
  for (int32_t i = 0; i < kTexts; ++i) {
    text += "  object Text:Text\n    GUID={00000000-0000-0000-0000-" + std::to_string(100000000000 + i) + "}\n";
    text += "    Text=\"Caption number " + std::to_string(i) + "\\nof the slide show\"\n";
    text += "    ShadowEnable=0\n";
    text += "    object KeyPoint:KeyPoint\n      Time=0\n      Position=0," + std::to_string(i - kTexts / 2) + "\n";
    text += "      ScaleX=" + std::to_string(5 + i % 10) + "\n      ScaleY=" + std::to_string(5 + i % 10) + "\n";
    text += "    end\n  end\n";
  }
  return text + "end\n";
}

// What the floor needs to make one text's picture again without the slide: its expanded lines and
// its parameters.
struct TProducedText {
  TTextLines Lines;
  TTextParams Params;
};

void BM_TextObjectsMade(benchmark::State& state) {
  StartSlides();
  auto document = MakeRef<TIniFile>();
  auto stream = MakeRef<TStringStream>(SlideText());
  IniLoadFromStream(document.Get(), stream.Get());
  auto accessor = MakeRef<TSlidesTestAccessor>();
  auto host = MakeRef<TZylSlideHost>(accessor.Get(), false, UString(), TEffectBufferSizeCallback(),
                                     TStoreLookupCallback(), TEffectResourceCallback());
  std::vector<TProducedText> floorTexts;
  int64_t pixels = 0;

  // Each pass clears the accessor's pictures and loads a new slide, so loading, measuring and
  // making are all timed. pixels is a running total shared with the floor, returned only so the
  // work is observable.
  auto made = [&] {
    accessor->Forget();
    auto slide = MakeRef<TZylSlide>(host.Get(), 0, nullptr);
    slide->SetSourceSize({1920, 1080});
    slide->Load(IniFindSection(document.Get(), u"Main"), IniFindSection(document.Get(), u"Slide1"),
                IniFindSection(document.Get(), u"Times"), false, 0, 0, 0, false);
    slide->SetTime(true, 0);
    floorTexts.clear();
    for (int32_t i = 0; i < slide->ChildCount(); ++i) {
      // Every child is a Text object, as SlideText writes no other kind.
      auto* text = static_cast<TZylText*>(slide->GetChild(i));
      TBitmap* bitmap = text->Picture() ? text->Picture()->GetBitmap() : nullptr;
      if (bitmap) pixels += int64_t{bitmap->Width()} * bitmap->Height();
      // Refilled on every pass. The floor reads what the latest pass stored.
      floorTexts.push_back({text->ExpandedLines(), text->TextParams});
    }
    return pixels;
  };
  // One untimed pass fills floorTexts before the floor first runs.
  made();  // the floor's texts

  auto produced = [&] {
    for (const TProducedText& text : floorTexts) {
      TRef<TSimpleVectorText> vector = NewSimpleVectorText(TextParamsToFontParams(text.Params), text.Lines);
      // A new producer for each text, matching the object path, which also makes each picture
      // anew.
      auto producer = MakeRef<TTextProducer>();
      producer->SetVectorText(vector.Get(), false);
      producer->Align = text.Params.Align;
      producer->LineSpacing = static_cast<float>(text.Params.LineSpacing);
      TRef<TImage> picture = producer->Produce(0xFFFFFFFF, 0x00FFFFFF, false, false, u"bench", text.Params.Scale,
                                               text.Params.Offset);
      TBitmap* bitmap = picture ? picture->GetBitmap() : nullptr;
      if (bitmap) pixels += int64_t{bitmap->Width()} * bitmap->Height();
    }
    return pixels;
  };
  // The objects pass runs against the producer floor, the direct making of the same fifty
  // pictures.
  TimeAgainstFloor(state, "objects", made, "producer", produced);
}

// No fixed iteration count, so the library picks how many passes to time.
BENCHMARK(BM_TextObjectsMade)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
