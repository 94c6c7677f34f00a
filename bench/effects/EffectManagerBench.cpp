// Every slide's transition of a 5000-slide project through the effect
// manager (instance, time, enabled state), against reading the same keys of
// each slide's "TheEffect" straight from the document.
#include <benchmark/benchmark.h>

#include "bench/BenchRatio.h"
#include "bench/BenchStart.h"
#include "core/base/kpTypes.h"
#include "effects/manager/kxZylEffManager.h"
#include "formats/objtext/kxIni.h"

namespace tamrel {
namespace {

constexpr int32_t kSlides = 5000;

TRef<TIniFile> MakeProject() {
  TRef<TIniFile> document = MakeRef<TIniFile>();
  TIniList* main = IniAddSection(document.Get(), u"Main");
  TRef<TIniObject> library = MakeRef<TIniObject>(main, u"TheEffect", u"AnEffect");
  IniWriteString(library.Get(), u"time", u"2000");
  const char16_t* names[] = {u"dissolve", u"wipe", u"slide"};
  for (const char16_t* name : names) {
    TRef<TIniObject> effect = MakeRef<TIniObject>(library.Get(), name, name);
    IniWriteString(effect.Get(), u"caption", name);
    IniWriteString(effect.Get(), u"checked", u"1");
  }
  IniWriteSectionInteger(document.Get(), u"Times", u"opt_slidescount", kSlides);
  for (int32_t i = 0; i < kSlides; ++i) {
    TIniList* slide = IniAddSection(document.Get(), u"Slide" + IntegerToText(i + 1));
    TRef<TIniObject> effect = MakeRef<TIniObject>(slide, u"TheEffect", u"AnEffect");
    IniWriteString(effect.Get(), u"ref", i % 4 == 3 ? UString(u"default") : UString(names[i % 3]));
    IniWriteString(effect.Get(), u"time", IntegerToText(1000 + i % 7));
  }
  return document;
}

void BM_SlideEffectsAgainstDirectReads(benchmark::State& state) {
  StartImagingLibraries();
  TRef<TIniFile> document = MakeProject();
  TRef<TZYLEffectManager> manager = MakeRef<TZYLEffectManager>(MakeRef<TIniEffectManagerData>(document.Get()));
  std::vector<UString> slideNames;
  for (int32_t i = 0; i < kSlides; ++i) slideNames.push_back(u"Slide" + IntegerToText(i + 1));
  TimeAgainstFloor(
      state, "manager",
      [&] {
        int64_t sum = 0;
        for (int32_t i = 0; i < kSlides; ++i) {
          TEffectProp* effect = manager->GetSlideEffect(0, i);
          sum += effect->GetTime() + (effect->IsEnabled() ? 1 : 0);
        }
        return sum;
      },
      "inifinditem",
      [&] {
        int64_t sum = 0;
        for (int32_t i = 0; i < kSlides; ++i) {
          TIniObject* effect = IniFindObject(IniFindSection(document.Get(), slideNames[i]), u"TheEffect");
          sum += IniGetString(IniFindItem(effect, u"ref")).size() + IniGetInteger(IniFindItem(effect, u"time"), 0) +
                 (IniGetBool(IniFindItem(effect, u"checked"), false) ? 1 : 0);
        }
        return sum;
      });
}
BENCHMARK(BM_SlideEffectsAgainstDirectReads)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tamrel
