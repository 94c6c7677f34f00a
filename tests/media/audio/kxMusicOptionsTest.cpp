/*
 * Tests how TMusicOptionsReader turns a project's "Music" INI block into composition texts:
 * CompositionText for tracks and their items, and SoundText for sound comments and clip audio,
 * each with a duration. Tracks play side by side, while items within a track follow each other,
 * with cross-fades, pauses, levels and, for items linked to slides, start times taken from
 * SlideTimes. Shuffled tracks draw one key per item through RandomKey, and the reader keeps the
 * drawn order. The file also checks which music files count as playable, how
 * ConvertLegacyMusicOptions rewrites old project keys into music blocks, and how
 * RelocateLegacyFilePath moves old paths beside the project file.
 */
#include "media/audio/kxMusicOptions.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/text/kxByteString.h"
#include "media/audio/kxCompositeClasses.h"
#include "tests/media/audio/CompositeTestFiles.h"
#include "tests/media/audio/SoundtrackProjects.h"

namespace tamrel {
namespace {

using TPoints = std::vector<std::pair<int32_t, int32_t>>;

// Gives the points of one fade as (time ms, per-mille volume) pairs, or an empty list when the
// item has no fade at that index.
TPoints FadePoints(const TCompositeItem* item, int32_t fade) {
  TPoints points;
  if (const TVolumeParams* params = item->Fades->GetFade(fade))
    for (const TRef<TVolumeItem>& point : params->Points) points.emplace_back(point->Time, point->Volume);
  return points;
}

// The result of LoadFromText is ignored, so a text that does not load gives empty params.
TRef<TCompositeParams> Loaded(const UString& text) {
  TRef<TCompositeParams> params = MakeRef<TCompositeParams>();
  params->LoadFromText(text);
  return params;
}

// Keys are handed out in order, and Drawn counts how many were taken, so a test can check how many
// keys a reader used.
struct TKeySequence {
  std::vector<int32_t> Keys;
  std::size_t Drawn = 0;
};

// Keys must hold at least as many entries as the reader draws.
int32_t NextKey(TKeySequence* sequence) { return sequence->Keys[sequence->Drawn++]; }

// A "Music" block in a fresh holder section.
class MusicOptionsTest : public ::testing::Test {
protected:
  TIniObject* Music() { return fMusic; }
  TIniObject* Track(TKeys keys = {}) { return AddObject(fMusic, u"Track", u"TMusicTrack", keys); }
  // Duration is written as text in ms, like the other keys.
  static TIniObject* Item(TIniObject* track, const UString& file, int32_t duration, TKeys keys = {}) {
    TIniObject* item = AddObject(track, u"Item", u"TMusicItem", keys);
    IniWriteString(item, u"FileName", file);
    IniWriteString(item, u"Duration", IntegerToText(duration));
    return item;
  }
  // Uses a reader with no project unless one is given, and passes no clip audio.
  TRef<TCompositeParams> Read(TMusicOptionsReader* reader = nullptr) {
    TRef<TMusicOptionsReader> own = MakeRef<TMusicOptionsReader>(nullptr);
    if (!reader) reader = own.Get();
    reader->ReadMusic(fMusic, {}, false);
    return Loaded(reader->CompositionText);
  }

  // The slide values here give SlideTimes {0, 5000, 12000}, which the linked-item test relies on.
  TRef<TIniFile> fProject = NewProject({5000, 12000, 20000});
  TIniObject* fMusic = AddObject(Section(fProject.Get(), u"Main"), u"Music", u"Music");
};

TEST_F(MusicOptionsTest, OptionsAloneGiveAnEmptyCompositionThatRepeats) {
  AddObject(Music(), u"MusicOptions", u"TMusicOptions", {{u"IsRepeat", u"1"}});
  TRef<TMusicOptionsReader> reader = MakeRef<TMusicOptionsReader>(nullptr);
  reader->ReadMusic(Music(), {}, false);
  EXPECT_EQ(reader->CompositionDuration, 0);
  EXPECT_TRUE(IsCompositionText(reader->CompositionText));
  EXPECT_TRUE(reader->RepeatMusic);
  EXPECT_EQ(Loaded(reader->CompositionText)->Count(), 0);
  EXPECT_EQ(reader->SoundDuration, 0);
  EXPECT_TRUE(IsCompositionText(reader->SoundText));
}

// The composition lasts as long as its longest unmuted track: max(10000, 4000) = 10000. The muted
// 30000 ms track neither plays nor counts.
TEST_F(MusicOptionsTest, TracksPlayInParallelAndMutedOnesNotAtAll) {
  Item(Track(), u"a.wav", 10000);
  Item(Track(), u"b.wav", 4000);
  Item(Track({{u"IsMute", u"1"}}), u"c.wav", 30000);
  TRef<TMusicOptionsReader> reader = MakeRef<TMusicOptionsReader>(nullptr);
  TRef<TCompositeParams> music = Read(reader.Get());
  EXPECT_EQ(reader->CompositionDuration, 10000);
  EXPECT_EQ(music->Duration, 10000);
  ASSERT_EQ(music->Count(), 2);
  EXPECT_EQ(music->GetItem(0)->TimeLine, 0);
  EXPECT_EQ(music->GetItem(1)->TimeLine, 0);
}

// a ends at 5000, and b's Cross of 1000 pulls b back to 4000. a therefore fades out over
// 4000..5000 and b fades in over its own 1000 ms. b ends at 9000, and c's 500 ms pause starts c at
// 9500. c's Volume of 50 gives a flat 500 per mille. d follows at 10500 with its own FadeIn and
// FadeOut. The silent e is dropped but still takes 11500..12200, so f starts at 12200 and the
// composition ends at 12300.
TEST_F(MusicOptionsTest, ItemsFollowEachOtherWithCrossFadesPausesAndLevels) {
  TIniObject* track = Track();
  Item(track, u"a.wav", 5000, {{u"Cross", u"2000"}});  // first: not moved back, still fades in
  Item(track, u"b.wav", 5000, {{u"Cross", u"1000"}});
  Item(track, u"c.wav", 1000, {{u"CrossMode", u"1"}, {u"Pause", u"500"}, {u"Volume", u"50"}});
  Item(track, u"d.wav", 1000, {{u"CrossMode", u"7"}, {u"Cross", u"300"}, {u"FadeIn", u"100"}, {u"FadeOut", u"200"}});
  Item(track, u"e.wav", 700, {{u"Volume", u"0"}});  // silent: taken out, its time counts
  Item(track, u"f.wav", 100, {{u"StartTime", u"250"}, {u"Cross", u"-5"}});
  TRef<TCompositeParams> music = Read();
  ASSERT_EQ(music->Count(), 5);
  const TCompositeItem* a = music->GetItem(0);
  const TCompositeItem* b = music->GetItem(1);
  const TCompositeItem* c = music->GetItem(2);
  const TCompositeItem* d = music->GetItem(3);
  const TCompositeItem* f = music->GetItem(4);
  EXPECT_EQ(a->TimeLine, 0);
  EXPECT_EQ(FadePoints(a, 0), (TPoints{{0, 0}, {2000, 1000}, {4000, 1000}, {5000, 0}}));
  EXPECT_EQ(b->TimeLine, 4000);
  EXPECT_EQ(FadePoints(b, 0), (TPoints{{0, 0}, {1000, 1000}}));
  EXPECT_EQ(c->TimeLine, 9500);
  EXPECT_EQ(FadePoints(c, 0), (TPoints{{0, 500}, {1000, 500}}));
  EXPECT_EQ(d->TimeLine, 10500);
  // FadeOut 200 on a 1000 ms item starts the fall at 800.
  EXPECT_EQ(FadePoints(d, 0), (TPoints{{0, 0}, {100, 1000}, {800, 1000}, {1000, 0}}));
  EXPECT_EQ(f->FileName, u"f.wav");
  EXPECT_EQ(f->TimeLine, 12200);
  // StartTime becomes BeginTime, and the negative Cross adds no fade.
  EXPECT_EQ(f->BeginTime, 250);
  EXPECT_EQ(f->Fades->Count(), 0);
  EXPECT_EQ(music->Duration, 12300);
}

// b's GUID matches slide 3's link despite the different letter case, so b starts at slide 3's
// 12000 ms and cuts a from 20000 to 12000. c's Cross of 500 starts it at 14500, so b fades out
// over 2500..3000 of its own time. c's end at 17500 is the composition's length.
TEST_F(MusicOptionsTest, LinkedItemsStartWithTheirSlideAndCutTheItemBefore) {
  IniWriteString(IniFindSectionNumbered(fProject.Get(), u"Slide", 3), u"LinkedAudio", u"{AA-1}{bb-2}");
  IniWriteString(IniFindSectionNumbered(fProject.Get(), u"Slide", 2), u"LinkedAudio", u"{CC-3}{}");  // "{}" links nothing
  TIniObject* track = Track();
  Item(track, u"a.wav", 20000);
  Item(track, u"b.wav", 3000, {{u"GUID", u"{aa-1}"}, {u"CrossMode", u"1"}, {u"Pause", u"0"}});
  Item(track, u"c.wav", 3000, {{u"GUID", u"{unknown}"}, {u"Cross", u"500"}});  // unlinked: fades under b
  TIniObject* second = Track();
  Item(second, u"d.wav", 1000, {{u"GUID", u"{BB-2}"}, {u"Cross", u"4000"}});  // 12000 - 4000
  TRef<TMusicOptionsReader> reader = MakeRef<TMusicOptionsReader>(fProject.Get());
  EXPECT_EQ(reader->SlideTimes, (std::vector<int32_t>{0, 5000, 12000}));
  TRef<TCompositeParams> music = Read(reader.Get());
  ASSERT_EQ(music->Count(), 4);
  EXPECT_EQ(music->GetItem(0)->TimeLine, 0);
  EXPECT_EQ(music->GetItem(0)->Duration, 12000);
  EXPECT_EQ(music->GetItem(1)->TimeLine, 12000);
  EXPECT_EQ(FadePoints(music->GetItem(1), 0), (TPoints{{2500, 1000}, {3000, 0}}));
  EXPECT_EQ(music->GetItem(2)->TimeLine, 14500);
  EXPECT_EQ(music->GetItem(3)->TimeLine, 8000);
  EXPECT_EQ(music->GetItem(3)->Fades->Count(), 0);  // a linked item's cross counts 0
  EXPECT_EQ(music->Duration, 17500);
}

// SlideTimes starts at 0 and takes the project's values, held up so they never drop: 3000 after
// 4000 reads 4000.
TEST_F(MusicOptionsTest, SlideTimesNeverDecrease) {
  TRef<TIniFile> project = NewProject({4000, 3000, 9000, 0});
  TRef<TMusicOptionsReader> reader = MakeRef<TMusicOptionsReader>(project.Get());
  EXPECT_EQ(reader->SlideTimes, (std::vector<int32_t>{0, 4000, 4000, 9000}));
}

// The four random items draw keys 30, 10, 40 and 20 and are ordered by them: b(10), d(20), a(30),
// c(40). z sits on a track that is not random, so it draws none and stays last.
TEST_F(MusicOptionsTest, ShuffledTracksKeepTheirOrderForOneReader) {
  TIniObject* track = Track({{u"IsRandom", u"1"}});
  for (const char16_t* name : {u"a", u"b", u"c", u"d"}) Item(track, name, 1000);
  Item(Track(), u"z", 500);  // not random
  TKeySequence keys{{30, 10, 40, 20, 5, 6, 7, 8}};
  TRef<TMusicOptionsReader> reader = MakeRef<TMusicOptionsReader>(nullptr);
  reader->RandomKey = TRandomKeyMethod::Of<&NextKey>(&keys);
  auto order = [&] {
    TRef<TCompositeParams> music = Read(reader.Get());
    UString names;
    for (int32_t i = 0; i < music->Count(); ++i) names += music->GetItem(i)->FileName;
    return names;
  };
  EXPECT_EQ(order(), u"bdacz");
  // The second read draws no new keys: Drawn stays at 4.
  EXPECT_EQ(order(), u"bdacz");  // the keys are the reader's for good
  EXPECT_EQ(keys.Drawn, 4u);
  TRef<TMusicOptionsReader> plain = MakeRef<TMusicOptionsReader>(nullptr);
  // A fresh reader called with true keeps the file order a..d.
  plain->ReadMusic(Music(), {}, true);
  TRef<TCompositeParams> unshuffled = Loaded(plain->CompositionText);
  EXPECT_EQ(unshuffled->GetItem(0)->FileName, u"a");
  EXPECT_EQ(unshuffled->GetItem(3)->FileName, u"d");
}

TEST_F(MusicOptionsTest, SoundCommentsAndClipsMakeTheSoundComposition) {
  AddObject(Music(), u"SoundComment", u"TSoundComment",
            {{u"FileName", u"voice.wav"}, {u"Pause", u"1000"}, {u"Duration", u"3000"}, {u"FadeOut", u"500"}});
  Item(Track(), u"a.wav", 8000);  // a comment before the tracks still counts
  const TClipAudioItem clips[] = {{u"clip1.mp4", 200, 50, 900, 1.0f, false}, {u"clip2.mp4", 2000, 0, 1000, 0.5f, true}};
  TRef<TMusicOptionsReader> reader = MakeRef<TMusicOptionsReader>(nullptr);
  reader->SoundEndLimit = 2500;
  reader->ReadMusic(Music(), clips, false);
  // The comment's 3000 ms is cut to the 2500 limit, and its 500 ms FadeOut moves with the cut end
  // to 2000..2500. Clip 2 at 2000 ms for 1000 ms sets the 3000.
  EXPECT_EQ(reader->SoundDuration, 3000);  // the limit cuts the comment, the clip reaches further
  TRef<TCompositeParams> sound = Loaded(reader->SoundText);
  ASSERT_EQ(sound->Count(), 3);
  const TCompositeItem* voice = sound->GetItem(0);
  EXPECT_EQ(voice->TimeLine, 1000);
  EXPECT_EQ(voice->Duration, 2500);
  EXPECT_EQ(FadePoints(voice, 0), (TPoints{{2000, 1000}, {2500, 0}}));
  // Clip fields map to timeline, begin time, duration, volume and reversal. A volume of 1.0 adds
  // no fade, and 0.5 adds a flat 500 per mille.
  EXPECT_EQ(sound->GetItem(1)->BeginTime, 50);
  EXPECT_EQ(sound->GetItem(1)->Fades->Count(), 0);
  EXPECT_EQ(FadePoints(sound->GetItem(2), 0), (TPoints{{0, 500}, {1000, 500}}));
  EXPECT_TRUE(sound->GetItem(2)->Reverse);

  // A comment naming "error" has no file: the clips still load after it.
  TRef<TIniFile> other = NewProject({1000});
  TIniObject* music = AddObject(Section(other.Get(), u"Main"), u"Music", u"Music");
  // The name is matched whatever its case, so ERROR is treated the same as error.
  AddObject(music, u"SoundComment", u"TSoundComment", {{u"FileName", u"ERROR"}, {u"Duration", u"300"}});
  reader->SoundEndLimit = 0;
  reader->ReadMusic(music, clips, false);
  EXPECT_EQ(Loaded(reader->SoundText)->Count(), 2);
  EXPECT_EQ(reader->SoundDuration, 3000);
  // Without a music object only the clips count.
  reader->ReadMusic(nullptr, clips, false);
  EXPECT_EQ(reader->SoundDuration, 3000);
  EXPECT_EQ(reader->CompositionDuration, 0);
}

TEST(MusicFilesTest, MidiAndPlaceholdersAreNotPlayable) {
  struct TCase {
    const char16_t* name;
    bool playable;
  };
  // .mid, .kar and .rmi in any case are refused, as are an empty name and "@". .midi and a name
  // without an extension pass.
  const TCase cases[] = {{u"", false},        {u"@", false},       {u"a.MID", false}, {u"b.kar", false},
                         {u"c.Rmi", false},    {u"song.mp3", true}, {u"noext", true},  {u"x.midi", true}};
  for (const TCase& c : cases) EXPECT_EQ(IsPlayableMusicFile(c.name), c.playable) << UString(c.name).size();
}

// Old main keys become a Main music block. song.wav with length 0 takes its own 1.5 s, tune.mid is
// dropped as not playable, and the old C:\Shows path is found beside the project file with its 700
// ms. Random and repeat carry over, and slide 2's Sound with SoundLength2 900 becomes that slide's
// block. A second conversion leaves the document unchanged.
TEST(LegacyMusicTest, OldKeysBecomeMusicBlocksOnce) {
  TTestWavFolder files("legacy-music");
  const UString song = files.Constant("song.wav", 1.5, 100);
  TRef<TIniFile> project = NewProject({3000, 6000});
  TIniList* main = Section(project.Get(), u"Main");
  IniWriteString(main, u"opt_rndmusic", u"1");
  IniWriteString(main, u"opt_repeatmusic", u"1");
  IniWriteString(main, u"opt_music_count", u"3");
  IniWriteString(main, u"opt_music1", song);
  IniWriteString(main, u"opt_lengthlist1", u"0");  // the file's own length
  IniWriteString(main, u"opt_music2", u"tune.mid");
  IniWriteString(main, u"opt_music3", u"C:\\Shows\\song.wav");
  IniWriteString(main, u"opt_lengthlist3", u"700");
  TIniList* slide2 = IniFindSectionNumbered(project.Get(), u"Slide", 2);
  IniWriteString(slide2, u"Sound", song);
  IniWriteString(slide2, u"SoundLength2", u"900");

  const UString projectFile = files.PathOf("show.zyl");
  ConvertLegacyMusicOptions(project.Get(), projectFile, u"C:\\Shows");
  TRef<TMusicOptionsReader> reader = MakeRef<TMusicOptionsReader>(project.Get());
  reader->ReadMusic(FindMusicBlock(project.Get(), u"Main"), {}, true);
  TRef<TCompositeParams> music = Loaded(reader->CompositionText);
  ASSERT_EQ(music->Count(), 2);
  EXPECT_EQ(music->GetItem(0)->Duration, 1500);
  EXPECT_EQ(music->GetItem(1)->FileName, song);  // found beside the project file
  EXPECT_EQ(music->GetItem(1)->Duration, 700);
  EXPECT_TRUE(reader->RepeatMusic);
  EXPECT_EQ(IniReadString(IniFindObject(FindMusicBlock(project.Get(), u"Main"), u"Track1"), u"IsRandom", {}), u"1");
  EXPECT_EQ(FindMusicBlock(project.Get(), u"Slide1"), nullptr);  // nothing to play there
  reader->ReadMusic(FindMusicBlock(project.Get(), u"Slide2"), {}, true);
  EXPECT_EQ(reader->SoundDuration, 900);

  TByteString before, after;
  ASSERT_TRUE(IniDocumentToValue(project.Get(), before));
  ConvertLegacyMusicOptions(project.Get(), projectFile, u"C:\\Shows");
  ASSERT_TRUE(IniDocumentToValue(project.Get(), after));
  EXPECT_EQ(before.ToText(), after.ToText());
}

// The old folder prefix is matched with or without a trailing backslash, and the rest is looked
// for beside the project file, subfolders included. A path outside the old folder loses its drive
// and gets forward slashes.
TEST(LegacyMusicTest, OldPathsAreRelocated) {
  TTestWavFolder files("legacy-paths");
  const UString projectFile = files.PathOf("show.zyl");
  files.Constant("moved.wav", 0.1, 1);
  std::filesystem::create_directories(ToFileSystemName(files.PathOf("sub")));
  const UString below = files.Constant("sub/deep.wav", 0.1, 1);
  EXPECT_EQ(RelocateLegacyFilePath(u"D:\\old\\moved.wav", projectFile, u"D:\\old"), files.PathOf("moved.wav"));
  EXPECT_EQ(RelocateLegacyFilePath(u"D:\\old\\sub\\deep.wav", projectFile, u"D:\\old\\"), below);
  EXPECT_EQ(RelocateLegacyFilePath(u"D:\\gone\\x.wav", projectFile, u"D:\\old"), u"/gone/x.wav");
}

}  // namespace
}  // namespace tamrel
