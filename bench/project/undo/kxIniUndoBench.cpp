// Recording an undo step of a 200-slide project in which one slide changed,
// against the floor of saving the whole document into memory once: the
// step writes the changed slide's snapshot and a header of a few bytes per
// section, never the unchanged slides.
#include <benchmark/benchmark.h>

#include "bench/BenchRatio.h"
#include "bench/BenchStart.h"
#include "core/streams/kxStream.h"
#include "formats/objtext/kxIni.h"
#include "project/undo/kxIniUndo.h"

namespace tamrel {
namespace {

constexpr int32_t kSlides = 200;

UString Numbered(const char16_t* prefix, int32_t number) { return prefix + TByteString::FromInt(number).ToText(); }

// Slides shaped like a project's: options, a transition and a picture object.
TRef<TIniFile> MakeProject() {
  TRef<TIniFile> document = MakeRef<TIniFile>();
  IniWriteSectionString(document.Get(), u"Main", u"Title", u"Benchmark show");
  for (int32_t i = 1; i <= kSlides; ++i) {
    TIniList* slide = IniAddSection(document.Get(), Numbered(u"Slide", i));
    IniWriteString(slide, u"Duration", u"5000");
    IniWriteString(slide, u"TransitionTime", u"1500");
    IniWriteString(slide, u"TransitionEffect", u"%effects%/Dissolve.zyltr");
    IniWriteString(slide, u"SlideID", Numbered(u"Picture ", i));
    IniWriteString(slide, u"bcolor", u"0,0,0");
    TIniObject* picture = new TIniObject(slide, u"Image1", u"Image");
    IniWriteString(picture, u"FileName", Numbered(u"/home/user/Pictures/IMG_", 1000 + i) + u".jpg");
    IniWriteString(picture, u"Rect", u"0,0,100,100");
    IniWriteString(picture, u"Zoom", u"100");
    TRefObject::DropReference(picture);
  }
  return document;
}

void BM_SaveStateOneSlideChanged(benchmark::State& state) {
  StartImagingLibraries();
  const TRef<TIniFile> document = MakeProject();
  const TRef<TIniUndo> undo = NewIniUndo(true);
  undo->Document = document.Get();
  TSectionSet nothing;
  undo->SaveState(nothing);
  undo->SaveState(nothing);
  const int64_t startSize = undo->Stream()->GetSize();
  const TRef<TMemoryStream> whole = MakeRef<TMemoryStream>();
  int32_t round = 0;
  TimeAgainstFloor(
      state, "save_state",
      [&] {
        TIniList* slide = IniSectionListItem(document->Sections(), 1 + round % kSlides);
        IniWriteString(slide, u"Duration", Numbered(u"", 3000 + round++));
        TSectionSet changed;
        changed.Add(slide);
        undo->SaveState(changed);
        return undo->StepCount();
      },
      "save_document",
      [&] {
        whole->Clear();
        IniSaveToStream(document.Get(), whole.Get(), false);
        return whole->GetSize();
      });
  const double steps = static_cast<double>(state.iterations());
  state.counters["bytes_per_step"] = static_cast<double>(undo->Stream()->GetSize() - startSize) / steps;
  state.counters["document_bytes"] = static_cast<double>(whole->GetSize());
}
// Fixed iterations keep the in-memory undo stream small.
BENCHMARK(BM_SaveStateOneSlideChanged)->Iterations(4000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tamrel
