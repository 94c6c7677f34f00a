// Sampling of volume items into envelope points, and the music-options
// reader given volume options.
#include "media/audio/kxMusicVolumeOptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "media/audio/kxCompositeClasses.h"
#include "media/audio/kxMusicOptions.h"
#include "tests/media/audio/SoundtrackProjects.h"
#include "tests/media/audio/VolumePoints.h"

namespace tamrel {
namespace {

// Records every call and answers a fixed factor.
struct TRecorder {
  double Factor = 1.0;
  std::vector<int32_t> Times;
  std::vector<void*> Contexts;
};

double Record(TRecorder* recorder, int32_t time, void* context) {
  recorder->Times.push_back(time);
  recorder->Contexts.push_back(context);
  return recorder->Factor;
}

TRef<TMusicVolumeItem> Item(TRecorder& recorder, int32_t start, int32_t end, int32_t base = 0,
                            void* context = nullptr) {
  return MakeRef<TMusicVolumeItem>(TVolumeFunction::Of<&Record>(&recorder), start, end, base, context);
}

TEST(MusicVolumeItem, SamplesEvery100MsThenTheEnd) {
  const struct {
    int32_t Start, End;
    std::vector<int32_t> Times;
  } cases[] = {
      {0, 250, {0, 100, 200, 250}},
      {0, 1001, {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1001}},
      {0, 1002, {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1002}},
      // A start not below end - 1 gives exactly the end point.
      {99, 100, {100}},
      {100, 100, {100}},
      {300, 100, {100}},
      {-150, 0, {-150, -50, 0}},
      // Near the top of the range the step must not wrap around.
      {std::numeric_limits<int32_t>::max() - 150, std::numeric_limits<int32_t>::max(),
       {std::numeric_limits<int32_t>::max() - 150, std::numeric_limits<int32_t>::max() - 50,
        std::numeric_limits<int32_t>::max()}},
  };
  for (const auto& c : cases) {
    TRecorder recorder;
    TRef<TVolumeParams> envelope = MakeRef<TVolumeParams>();
    Item(recorder, c.Start, c.End)->AddSamples(envelope.Get());
    EXPECT_EQ(recorder.Times, c.Times) << c.Start << ".." << c.End;
    TVolumePoints expected;
    for (const int32_t t : c.Times) expected.emplace_back(t, 1000);
    EXPECT_EQ(VolumePointsOf(envelope.Get()), expected) << c.Start << ".." << c.End;
  }
}

TEST(MusicVolumeItem, VolumesInThousandthsHalvesToEven) {
  const struct {
    double Factor;
    int32_t Volume;
  } cases[] = {{0.5, 500}, {0.0625, 62}, {0.1875, 188}, {1.0, 1000}, {0.0, 0}, {-0.0005, 0},
               {std::nan(""), 0}, {1e12, std::numeric_limits<int32_t>::max()}};
  for (const auto& c : cases) {
    TRecorder recorder;
    recorder.Factor = c.Factor;
    TRef<TVolumeParams> envelope = MakeRef<TVolumeParams>();
    Item(recorder, 0, 0)->AddSamples(envelope.Get());
    EXPECT_EQ(VolumePointsOf(envelope.Get()), (TVolumePoints{{0, c.Volume}})) << c.Factor;
  }
}

TEST(MusicVolumeItem, TimesRelativeToTheBaseAndTheContextPassedOn) {
  TRecorder recorder;
  int context = 0;
  TRef<TMusicVolumeItem> item = Item(recorder, 5000, 5150, 5000, &context);
  EXPECT_EQ(item->StartTime, 0);
  EXPECT_EQ(item->EndTime, 150);
  // The envelope is appended to, never cleared or sorted.
  TRef<TVolumeParams> envelope = MakeRef<TVolumeParams>();
  envelope->AddPoint(9000, 7);
  item->AddSamples(envelope.Get());
  EXPECT_EQ(VolumePointsOf(envelope.Get()), (TVolumePoints{{9000, 7}, {0, 1000}, {100, 1000}, {150, 1000}}));
  EXPECT_EQ(recorder.Contexts, (std::vector<void*>{&context, &context, &context}));
}

class MusicVolumeReader : public ::testing::Test {
protected:
  // The music composition the reader builds for one 10 s item.
  TRef<TCompositeParams> Read(TMusicVolumeOptions* options) {
    TIniObject* music = AddObject(IniFindSection(fProject.Get(), u"Main"), u"Music", u"Music");
    TIniObject* track = AddObject(music, u"Track", u"TMusicTrack");
    AddObject(track, u"Item", u"TMusicItem", {{u"FileName", u"a.wav"}, {u"Duration", u"10000"}});
    TRef<TMusicOptionsReader> reader = MakeRef<TMusicOptionsReader>(fProject.Get());
    reader->VolumeOptions = TRef<TMusicVolumeOptions>::Share(options);
    reader->ReadMusic(music, {}, true);
    TRef<TCompositeParams> composition = MakeRef<TCompositeParams>();
    EXPECT_TRUE(composition->LoadFromText(reader->CompositionText));
    return composition;
  }

  TRef<TIniFile> fProject = NewProject({10000});
};

TEST_F(MusicVolumeReader, OneEnvelopeThatEveryItemSamplesInto) {
  TRecorder half, full;
  half.Factor = 0.5;
  TRef<TMusicVolumeOptions> options = MakeRef<TMusicVolumeOptions>();
  options->Items.push_back(Item(half, 0, 150));
  options->Items.push_back(Item(full, 1000, 1000));
  TRef<TCompositeParams> composition = Read(options.Get());
  ASSERT_NE(composition->MainVolume, nullptr);
  ASSERT_EQ(composition->MainVolume->Count(), 1);
  EXPECT_EQ(VolumePointsOf(composition->MainVolume->GetFade(0)), (TVolumePoints{{0, 500}, {100, 500}, {150, 500}, {1000, 1000}}));
}

TEST_F(MusicVolumeReader, NoOptionsOrNoItemsAddNoPoints) {
  EXPECT_EQ(Read(nullptr)->MainVolume, nullptr);
  TRef<TMusicVolumeOptions> empty = MakeRef<TMusicVolumeOptions>();
  TRef<TCompositeParams> composition = Read(empty.Get());
  // An envelope without points is not written.
  EXPECT_TRUE(composition->MainVolume == nullptr || composition->MainVolume->GetFade(0)->Count() == 0);
}

}  // namespace
}  // namespace tamrel
