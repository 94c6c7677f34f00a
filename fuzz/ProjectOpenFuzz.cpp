// Any bytes as a project file: opened through the converter chain (the
// stored "MinorVersion" picks the layout it is brought up from, so seeds of
// every layout version reach every step), then read as a show: the show
// source over the document, each slide's timing and transition, and the
// first slides loaded into slide objects.
#include <algorithm>
#include <cstdint>

#include "core/streams/kxStream.h"
#include "formats/objtext/kxIni.h"
#include "fuzz/ProgramFuzzStart.h"
#include "project/files/kxZylFileAccessor2.h"
#include "project/source/OpenZylProject.h"
#include "project/source/kxZylSource.h"
#include "slides/objects/kxZylObjects4.h"

namespace tamrel {
namespace {

// A show's files are names from the input: none is opened.
class TNoFiles : public TFileSource {
public:
  TRef<TStream> OpenFile(const UString&) override { return nullptr; }
};

constexpr int32_t kSlidesLoaded = 4;

void ReadAsShow(TIniFile* document) {
  auto accessor = MakeRef<TZylFileAccessor>(MakeRef<TNoFiles>().Get());
  auto source = MakeRef<TZylSource>(accessor.Get(), document, false);
  const int32_t shown = std::min(source->SlideCount, kSlidesLoaded);
  for (int32_t position = -1; position <= shown; ++position) {
    TSlideInfo timing;
    source->GetSlideTiming(position, timing);
    double duration = 0, loop = 0;
    float smoothing = 0;
    source->GetTransition(position, duration, smoothing);
    source->GetEndAction(position, loop);
    source->SlideAtTime(timing.Start);
  }
  for (int32_t position = 0; position < shown; ++position) {
    TIniList* section = GetSlideSection(document, position);
    if (!section) continue;
    TSlideInfo timing;
    source->GetSlideTiming(position, timing);
    auto slide = MakeRef<TZylSlide>(nullptr, 0, nullptr);
    try {
      slide->SetSourceSize({1920, 1080});
      slide->Load(source->MainSection, section, source->TimesSection, false, position, timing.TransitionTime,
                  timing.NextTransitionTime, false);
      slide->UpdateTime(true, timing.Start);
    } catch (const std::exception&) {
      // The show engine logs a slide that fails to load and goes on.
    }
  }
}

void OpenProject(const uint8_t* data, size_t size) {
  bool newer = false, converted = false;
  TRef<TIniFile> document = LoadProjectFromStream(StreamOverInput(data, size).Get(), u"fuzz.zyl", u"/buttons/",
                                                  u"11.00", false, newer, converted, false);
  if (document) ReadAsShow(document.Get());
}

}  // namespace
}  // namespace tamrel

TAMREL_FUZZ_TARGET(StartProgramFuzzing, OpenProject, 1 << 18)
