/*
 * Tests the text form of compositions and how a composition text becomes sound. A TCompositeParams
 * built in memory is written by ToText as a one-line text that IsCompositionText recognises, and
 * LoadFromText reads it back. The tests cover joined texts, bad texts, removing items, turning
 * envelope text into per-mille fades, and scaling those fades for the mixer.
 * CreateCompositionSource turns a text into a TCompositeAudioSource whose items, and any nested
 * compositions, are opened either by the built-in reader or by a given opener callback. The tests
 * that read samples turn off audio hooks, so sample positions are exact.
 */
#include "media/audio/kxCompositeClasses.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/text/kxByteString.h"
#include "formats/objtext/kxIni.h"
#include "tests/media/audio/CompositeTestFiles.h"
#include "tests/media/audio/VolumePoints.h"

namespace tamrel {
namespace {

// Builds the text of a one-item composition: the file is placed at timeLine ms and plays for
// duration ms inside a composition of total ms. When total is 0, LoadFromText refuses the text.
UString OneItemText(const UString& file, int32_t timeLine, int32_t duration, int32_t total) {
  TRef<TCompositeParams> params = MakeRef<TCompositeParams>();
  params->Duration = total;
  params->AddItem(file, timeLine)->Duration = duration;
  return params->ToText();
}

// The first load checks the defaults: BeginTime 0, no fades, no main volume, no reversal. The
// second load checks the fields changed after the first save.
TEST(CompositeParamsTest, TextRoundTripsItemsFadesAndMainVolume) {
  TRef<TCompositeParams> params = MakeRef<TCompositeParams>();
  params->Duration = 3000;
  TCompositeItem* item = params->AddItem(u"/music/a \u00e9.wav", 500);
  item->Duration = 3000;
  const UString plain = params->ToText();
  EXPECT_TRUE(IsCompositionText(plain));
  // With no newline, the whole composition fits in a single line or value.
  EXPECT_EQ(plain.find(u'\n'), UString::npos);  // one line

  TRef<TCompositeParams> loaded = MakeRef<TCompositeParams>();
  ASSERT_TRUE(loaded->LoadFromText(plain));
  ASSERT_EQ(loaded->Count(), 1);
  EXPECT_EQ(loaded->GetItem(0)->FileName, u"/music/a \u00e9.wav");
  EXPECT_EQ(loaded->GetItem(0)->TimeLine, 500);
  EXPECT_EQ(loaded->GetItem(0)->BeginTime, 0);
  EXPECT_EQ(loaded->GetItem(0)->Duration, 3000);
  EXPECT_FALSE(loaded->GetItem(0)->Reverse);
  EXPECT_EQ(loaded->GetItem(0)->Fades->Count(), 0);
  EXPECT_EQ(loaded->Duration, 3000);
  EXPECT_FALSE(loaded->MainVolume);

  // These changes reach the loaded copy only through the new ToText at the next assert.
  item->BeginTime = 250;
  item->Reverse = true;
  TVolumeParams* fade = item->Fades->Add();
  fade->AddPoint(0, 0);
  fade->AddPoint(1000, 800);
  // A second fade with a single point: each fade keeps its own point list, and both survive the
  // round trip in order.
  item->Fades->Add()->AddPoint(5, 1000);
  params->AddMainVolumeFade()->AddPoint(100, 900);
  ASSERT_TRUE(loaded->LoadFromText(params->ToText()));
  TCompositeItem* again = loaded->GetItem(0);
  EXPECT_EQ(again->BeginTime, 250);
  EXPECT_TRUE(again->Reverse);
  ASSERT_EQ(again->Fades->Count(), 2);
  EXPECT_EQ(VolumePointsOf(again->Fades->GetFade(0)), (TVolumePoints{{0, 0}, {1000, 800}}));
  EXPECT_EQ(VolumePointsOf(again->Fades->GetFade(1)), (TVolumePoints{{5, 1000}}));
  ASSERT_TRUE(loaded->MainVolume);
  EXPECT_EQ(VolumePointsOf(loaded->MainVolume->GetFade(0)), (TVolumePoints{{100, 900}}));
}

TEST(CompositeParamsTest, TheReverseKeyIsWrittenOnlyWhenSet) {
  TRef<TCompositeParams> params = MakeRef<TCompositeParams>();
  params->Duration = 1000;
  params->AddItem(u"a.wav", 0)->Duration = 1000;
  params->AddItem(u"b.wav", 0)->Reverse = true;
  // Items become INI sections named by their index, "0" and "1", so the keys can be inspected one
  // by one.
  TRef<TIniFile> document = ParseCompositionText(params->ToText());
  EXPECT_EQ(IniFindItem(IniFindSection(document.Get(), u"0"), u"Reverse"), nullptr);
  EXPECT_EQ(IniReadSectionString(document.Get(), u"1", u"Reverse", UString()), u"1");
  // Saving over a reversed item takes the key away again.
  TRef<TCompositeItem> item = MakeRef<TCompositeItem>();
  item->FileName = u"c.wav";
  // A fresh item has Reverse false, so saving it into section "1" removes the Reverse key left by
  // the earlier save instead of keeping it.
  item->Save(document.Get(), 1, 0);
  EXPECT_EQ(IniFindItem(IniFindSection(document.Get(), u"1"), u"Reverse"), nullptr);
}

// Times of the second text are shifted by the first text's Duration. b at 100 ms becomes 3100 ms,
// c at 0 ms becomes 3000 ms, and the total is 3000 + 2000 = 5000.
TEST(CompositeParamsTest, JoinedTextsPlayOneAfterAnother) {
  TRef<TCompositeParams> second = MakeRef<TCompositeParams>();
  second->Duration = 2000;
  second->AddItem(u"b.wav", 100)->Duration = 500;
  second->AddItem(u"c.wav", 0)->Duration = 500;
  second->AddMainVolumeFade()->AddPoint(7, 700);
  TRef<TCompositeParams> first = MakeRef<TCompositeParams>();
  first->Duration = 3000;
  first->AddItem(u"a.wav", 500)->Duration = 1000;
  TVolumeParams* earlier = first->AddMainVolumeFade();
  earlier->AddPoint(1, 100);
  earlier->AddPoint(2, 200);

  TRef<TCompositeParams> joined = MakeRef<TCompositeParams>();
  // Two texts glued with + load as one composition, each part being read in turn.
  ASSERT_TRUE(joined->LoadFromText(first->ToText() + second->ToText()));
  EXPECT_EQ(joined->Duration, 5000);
  ASSERT_EQ(joined->Count(), 3);
  EXPECT_EQ(joined->GetItem(0)->TimeLine, 500);
  EXPECT_EQ(joined->GetItem(1)->FileName, u"b.wav");
  EXPECT_EQ(joined->GetItem(1)->TimeLine, 3100);
  EXPECT_EQ(joined->GetItem(2)->TimeLine, 3000);
  // The later main volume replaces the earlier one wholly.
  ASSERT_TRUE(joined->MainVolume);
  ASSERT_EQ(joined->MainVolume->Count(), 1);
  EXPECT_EQ(VolumePointsOf(joined->MainVolume->GetFade(0)), (TVolumePoints{{7, 700}}));
}

TEST(CompositeParamsTest, BadTextsLoadWhatTheyCan) {
  TRef<TCompositeParams> params = MakeRef<TCompositeParams>();
  // A bare file name does not start with the composition marker, so nothing loads and the item
  // list stays empty.
  EXPECT_FALSE(params->LoadFromText(u"a.wav"));
  EXPECT_EQ(params->Count(), 0);
  EXPECT_FALSE(params->LoadFromText(UString()));
  EXPECT_FALSE(IsCompositionText(UString()));

  // A chunk that does not unescape is skipped; the next one still loads.
  const UString good = OneItemText(u"a.wav", 0, 1000, 1000);
  // The first chunk holds "\\q", which does not unescape. Its Duration=5 is therefore ignored, and
  // the 1000 ms and the item come from the good chunk.
  ASSERT_TRUE(params->LoadFromText(UString(kCompositionMarker) + u"[Main]\\qDuration=5\\n" + good));
  EXPECT_EQ(params->Duration, 1000);
  EXPECT_EQ(params->Count(), 1);

  // A fade count outside 0 .. 1000000 ends the item list at that item;
  // malformed numbers take their defaults.
  TRef<TIniFile> document = MakeRef<TIniFile>();
  IniWriteSectionInteger(document.Get(), u"Main", u"Duration", 4000);
  // Item sections "0", "1" and "2" each get a file name. The third one is lost with the second,
  // because loading stops at the bad fade count.
  for (int32_t i = 0; i < 3; ++i) IniWriteSectionString(document.Get(), IntegerToText(i), u"FileName", u"x.wav");
  IniWriteSectionString(document.Get(), u"0", u"TimeLine", u"12a");
  // 1000001 is one above the largest accepted fade count.
  IniWriteSectionInteger(document.Get(), u"1", u"FadeCount", 1000001);
  TByteString line;
  // Serialises the hand-made document into the one-line form that follows the marker, as ToText
  // produces.
  ASSERT_TRUE(IniDocumentToValue(document.Get(), line));
  ASSERT_TRUE(params->LoadFromText(UString(kCompositionMarker) + line.ToText()));
  ASSERT_EQ(params->Count(), 1);
  EXPECT_EQ(params->GetItem(0)->TimeLine, 0);
  // Without a duration the composition counts as empty.
  EXPECT_FALSE(params->LoadFromText(OneItemText(u"a.wav", 0, 1000, 0)));
}

// RemoveItem ignores an item that is not in the list. GetItem past the end gives null, and Clear
// drops both the items and the main volume.
TEST(CompositeParamsTest, RemovingAndClearing) {
  TRef<TCompositeParams> params = MakeRef<TCompositeParams>();
  TCompositeItem* a = params->AddItem(u"a.wav", 0);
  params->AddItem(u"b.wav", 0);
  TRef<TCompositeItem> stranger = MakeRef<TCompositeItem>();
  params->RemoveItem(stranger.Get());
  EXPECT_EQ(params->Count(), 2);
  params->RemoveItem(a);
  ASSERT_EQ(params->Count(), 1);
  EXPECT_EQ(params->GetItem(0)->FileName, u"b.wav");
  EXPECT_EQ(params->GetItem(1), nullptr);
  params->AddMainVolumeFade();
  params->Clear();
  EXPECT_EQ(params->Count(), 0);
  EXPECT_FALSE(params->MainVolume);
}

// Envelope text is a comma-separated list of frame:level pairs at 44100 frames per second, with
// level 65536 meaning 1000 per mille. For example, 88200:0 lies past a 1000 ms item, so it is cut
// at 1000 ms, where the line from 65536 to 0 over 2000 ms stands at 500. 4410 frames is 100 ms,
// plus the 50 ms offset gives 150.
TEST(VolumeTextTest, EnvelopesBecomeFadesInMsAndPerMille) {
  struct TCase {
    const char16_t* text;
    int32_t duration, offset;
    TVolumePoints points;
  };
  const TCase cases[] = {
      {u"0:65536,44100:0", 2000, 0, {{0, 1000}, {1000, 0}}},
      {u"0:65536,44100:0", 1000, 0, {{0, 1000}, {1000, 0}}},      // at the end: moved there as it is
      {u"0:65536,88200:0", 1000, 0, {{0, 1000}, {1000, 500}}},    // beyond: cut at the end
      {u"0:65536,88200:0,132300:65536", 1000, 0, {{0, 1000}, {1000, 500}}},  // closed
      {u"0:65536,0:32768,0:0", 5000, 0, {{0, 1000}, {1, 500}, {2, 0}}},      // 1 ms apart
      {u"4410:65536,8820:32768", 5000, 50, {{50, 1000}, {150, 500}}},        // times from the item
      {u"junk,x:y,441:131072", 5000, 0, {{0, 0}, {10, 2000}}},               // no number reads 0
      {u"", 5000, 0, {}},
  };
  for (const TCase& c : cases) {
    TRef<TCompositeItem> item = MakeRef<TCompositeItem>();
    item->Duration = c.duration;
    // The second argument is added to every point's time, in ms.
    item->AddVolumeText(c.text, c.offset);
    EXPECT_EQ(VolumePointsOf(item->Fades->GetFade(0)), c.points) << UString(c.text).size();
    EXPECT_EQ(item->Fades->Count(), c.points.empty() ? 0 : 1);
  }
}

// GetPoints divides each per-mille volume by the given scale and keeps the times: 500/1000 gives
// 0.5 and 2000/1000 gives 2.0, while a scale of 1 leaves 2000 as it is.
TEST(VolumeTextTest, GetPointsScalesPerMilleToMixerVolumes) {
  TRef<TVolumeParams> fade = MakeRef<TVolumeParams>();
  fade->AddPoint(0, 500);
  fade->AddPoint(250, 2000);
  const std::vector<TTimeVolume> scaled = fade->GetPoints(1000);
  ASSERT_EQ(scaled.size(), 2u);
  EXPECT_FLOAT_EQ(scaled[0].Volume, 0.5f);
  EXPECT_FLOAT_EQ(scaled[1].Time, 250.0f);
  EXPECT_FLOAT_EQ(scaled[1].Volume, 2.0f);
  EXPECT_FLOAT_EQ(fade->GetPoints(1)[1].Volume, 2000.0f);
}

// An opener that only counts how often it is called. It returns no source, so whatever it is asked
// to open stays silent.
TRef<TAudioSource> CountOpening(int32_t* count, const UString&, double) {
  ++*count;
  return nullptr;
}

class CompositionSourceTest : public ::testing::Test {
protected:
  TTestWavFolder fFiles{"composition-source-test"};
  TWithoutAudioHooks fBuiltInReaderOnly;  // exact sample positions
};

// The quiet item plays 10000 at a flat 500 per mille, giving 5000 through its first second. The
// reversed clock fills 1000 to 2000 ms from its last frame, 44099/4, down to frame 0.
TEST_F(CompositionSourceTest, ACompositionPlaysItsItemsWithFadesAndReversal) {
  const UString level = fFiles.Constant("level.wav", 1, 10000);
  const UString clock = fFiles.Write("clock.wav", 44100, [](int64_t i) { return static_cast<int16_t>(i / 4); });
  TRef<TCompositeParams> params = MakeRef<TCompositeParams>();
  params->Duration = 2000;
  TCompositeItem* quiet = params->AddItem(level, 0);
  quiet->Duration = 1000;
  TVolumeParams* half = quiet->Fades->Add();
  half->AddPoint(0, 500);
  half->AddPoint(1000, 500);
  quiet->Fades->Add();  // an empty fade changes nothing
  TCompositeItem* backwards = params->AddItem(clock, 1000);
  backwards->Duration = 1000;
  backwards->Reverse = true;

  // A plain file name is not a composition text, and a start at 2000 ms equals the Duration, so
  // neither call gives a source.
  EXPECT_FALSE(CreateCompositionSource(u"level.wav", 44100, {}, 0));
  EXPECT_FALSE(CreateCompositionSource(params->ToText(), 44100, {}, 2000));  // starts at the end
  TRef<TCompositeAudioSource> source = CreateCompositionSource(params->ToText(), 44100, {}, 0);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->LengthMs, 2000);
  ASSERT_EQ(source->ItemCount(), 2);
  // Only the fade with points becomes a volume list; the empty fade adds none.
  EXPECT_EQ(source->Items[0]->VolumeLists.size(), 1u);
  const std::vector<int16_t> left = LeftSamples(*source, 2 * 44100);
  EXPECT_EQ(left[100], 5000);
  EXPECT_EQ(left[44099], 5000);
  EXPECT_EQ(left[44100], 44099 / 4);  // the clock from its end
  EXPECT_EQ(left[2 * 44100 - 1], 0);
}

// The inner text is the file name of an outer item placed at 1000 ms. Inside it, the level file
// plays from 200 ms for 500 ms, so it sounds from 1200 to 1700 ms of the outer timeline. Frame =
// ms × 441 / 10.
TEST_F(CompositionSourceTest, NestedTextsOpenAsNestedComposites) {
  const UString level = fFiles.Constant("level.wav", 1, 3000);
  const UString inner = OneItemText(level, 200, 500, 1000);
  TRef<TCompositeParams> outer = MakeRef<TCompositeParams>();
  outer->Duration = 2000;
  outer->AddItem(inner, 1000)->Duration = 1000;
  TRef<TCompositeAudioSource> source = CreateCompositionSource(outer->ToText(), 44100, {}, 0);
  ASSERT_TRUE(source);
  const std::vector<int16_t> left = LeftSamples(*source, 2 * 44100);
  EXPECT_EQ(left[1100 * 441 / 10], 0);     // before the inner item
  EXPECT_EQ(left[1300 * 441 / 10], 3000);  // 1000 + 200 + 100 ms
  EXPECT_EQ(left[1800 * 441 / 10], 0);     // after it

  // An opener given takes every name, nested ones included.
  int32_t opened = 0;
  // The opener is asked only for the outer item's name, which is the nested text. It returns null,
  // so the nested file is never asked for, and the count is 1.
  source = CreateCompositionSource(outer->ToText(), 44100, TOpenSourceMethod::Of<&CountOpening>(&opened), 0);
  LeftSamples(*source, 2 * 44100);
  EXPECT_EQ(opened, 1);
  // level.wav holds 1 s, giving 1000 ms. A file that does not exist gives 0.
  EXPECT_EQ(GetAudioFileDurationMs(level), 1000);
  EXPECT_EQ(GetAudioFileDurationMs(fFiles.PathOf("missing.wav")), 0);
}

// Counts every open, nested compositions' own files included.
TRef<TAudioSource> CountAndOpen(int32_t* count, const UString& name, double startMs) {
  // Nested texts are opened through CreateCompositionSource with this same function as their
  // opener, so their files add to the same counter.
  ++*count;
  if (IsCompositionText(name))
    return CreateCompositionSource(name, 44100, TOpenSourceMethod::Of<&CountAndOpen>(count), startMs);
  return OpenAudioFile(name, startMs);
}

// Opened ahead of the first read (the encode opens the show's sound while
// its thread encodes the first frames), the first block's items open then,
// a nested composition's files too, and none again; they sound as they
// would opened by that read, and a later item still waits for its block.
TEST_F(CompositionSourceTest, ItemsOpenedAheadOpenOnceAndSoundAsOpenedByTheFirstRead) {
  const UString clock = fFiles.Write("clock.wav", 2 * 44100, [](int64_t i) { return static_cast<int16_t>(i / 8); });
  const UString level = fFiles.Constant("level.wav", 1, 3000);
  TRef<TCompositeParams> outer = MakeRef<TCompositeParams>();
  outer->Duration = 3000;
  outer->AddItem(clock, 0)->Duration = 2000;
  outer->AddItem(OneItemText(level, 100, 500, 1000), 0)->Duration = 1000;
  outer->AddItem(level, 2500)->Duration = 500;
  // Builds the source and reads 3 s from it, calling OpenDueItems first when ahead is true; a null
  // source gives an empty vector.
  const auto samples = [&](bool ahead, int32_t& opened) {
    TRef<TCompositeAudioSource> source =
        CreateCompositionSource(outer->ToText(), 44100, TOpenSourceMethod::Of<&CountAndOpen>(&opened), 0);
    if (!source) return std::vector<int16_t>();
    if (ahead) {
      // The items due in the first block are the clock and the nested text, both at 0 ms, plus the
      // nested text's own file. The level item at 2500 ms is not due yet.
      source->OpenDueItems();
      EXPECT_EQ(opened, 3) << "the clock, the nested composition and its file; the late item waits";
    }
    return LeftSamples(*source, 3 * 44100);
  };
  int32_t openedByReads = 0, openedAhead = 0;
  const std::vector<int16_t> read = samples(false, openedByReads);
  const std::vector<int16_t> ahead = samples(true, openedAhead);
  ASSERT_EQ(read.size(), 3u * 44100);
  // Four opens either way: clock, nested text, its file and the late item. Opening ahead therefore
  // does not open anything a second time.
  EXPECT_EQ(openedByReads, 4);
  EXPECT_EQ(openedAhead, 4);
  EXPECT_TRUE(ahead == read);
}

}  // namespace
}  // namespace tamrel
