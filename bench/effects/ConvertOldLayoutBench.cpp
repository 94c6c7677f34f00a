// A 4.x project of 1000 slides (each with a comment, a picture, a text and
// a button) brought to the current layout, against loading the same
// document text. The counters give the ratio and the time per slide.
#include <benchmark/benchmark.h>

#include <mutex>
#include <string>

#include "bench/BenchRatio.h"
#include "bench/text/TextBenchStart.h"
#include "core/streams/kxStream.h"
#include "effects/convert/ZylProjectConverter1.h"
#include "formats/objtext/kxIni.h"
#include "project/ProjectInit.h"
#include "slides/SlidesInit.h"

namespace tamrel {
namespace {

constexpr int32_t kSlides = 1000;

std::string OldProjectText() {
  std::string text = "[main]\nopt_slidescount=" + std::to_string(kSlides) +
                     "\nopt_scr_width=1024\nopt_scr_height=768\nopt_usetimer=1\nopt_timerint=4\n"
                     "opt_cpbuttons_count=2\nopt_cpbutton1=Next slide\nopt_cpbutton2=Exit\n";
  for (int32_t i = 1; i <= kSlides; ++i) {
    const std::string n = std::to_string(i);
    text += "\n[Slide" + n + "]\nPicture=/pictures/p" + n + ".jpg\nCommentsCount=1\nComment1=Slide " + n +
            "\nObjectsCount=3\nObject1_Style=Picture\nobject1_Left=10\nobject1_Top=10\nobject1_Width=200\n"
            "object1_Height=100\nobject1_PictureFN=/pictures/logo.png\n"
            "Object2_Style=Text\nobject2_TextCount=1\nobject2_Text1=caption " + n +
            "\nobject2_Left=30\nobject2_Top=40\n"
            "Object3_Style=Button\nobject3_Width=120\nobject3_Height=40\nobject3_Caption=Next\nobject3_action=2\n";
  }
  return text;
}

TRef<TIniFile> Load(const std::string& text) {
  TRef<TIniFile> document = MakeRef<TIniFile>();
  TRef<TStringStream> stream = MakeRef<TStringStream>(text);
  IniLoadFromStream(document.Get(), stream.Get());
  return document;
}

void BM_ConvertOldLayoutAgainstLoading(benchmark::State& state) {
  static std::once_flag started;
  std::call_once(started, [] {
    StartText();
    InitializeSlides();
    InitializeProject();
  });
  const std::string text = OldProjectText();
  TimeAgainstFloor(
      state, "convert",
      [&] {
        TRef<TIniFile> document = Load(text);
        TRef<TZylConverter1> converter = MakeRef<TZylConverter1>(nullptr, u"/shows/old.zyl", 448);
        ConvertOldLayout(converter.Get(), document.Get());
        return document->Count();
      },
      "load", [&] { return Load(text)->Count(); });
  state.counters["us_per_slide"] = benchmark::Counter(
      state.counters["convert_us"].value / kSlides, benchmark::Counter::kDefaults);
}
BENCHMARK(BM_ConvertOldLayoutAgainstLoading)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace tamrel
