/*
 * Tests the soundtrack parser and GetSlideClipAudio on projects built as INI objects. The parser
 * lays music tracks end to end up to the show's length and repeats them when asked, gives each
 * slide a track of its clips' audio, and drops everything when a file is missing or MIDI.
 * GetSlideClipAudio is checked for silent videos, clip lengths that run into the next transition,
 * store clips referenced by GUID and custom transition sections. A small effect manager answers
 * the seam's queries from its public fields. Init must come before Parse, and Shapes reduces the
 * tracks to position, duration and kind so they can be compared.
 */
#include "media/audio/kxZylAudioParser.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "media/audio/kxCompositeClasses.h"
#include "tests/media/audio/CompositeTestFiles.h"
#include "tests/media/audio/SoundtrackProjects.h"

namespace tamrel {
namespace {

// Transitions of chosen lengths, and one custom transition whose library
// effect has variants.
class TTestEffectManager : public TEffectManagerSeam {
public:
  int32_t SlideCount() override { return Count; }
  // The first argument is ignored; slides without an entry in Times get a transition of 0 ms.
  int32_t GetSlideEffectTime(int32_t, int32_t slide) override {
    const auto found = Times.find(slide);
    return found == Times.end() ? 0 : found->second;
  }
  // Only CustomSlide reports the base name "Custom" and the library reference "lib1"; every other
  // slide reports "fade" with an empty reference.
  UString GetSlideEffectBaseName(int32_t, int32_t slide) override { return slide == CustomSlide ? u"Custom" : u"fade"; }
  UString GetSlideEffectRefName(int32_t, int32_t slide) override { return slide == CustomSlide ? u"lib1" : UString(); }
  // Only "lib1" is found; it hands back Variants and LibraryDuration.
  bool FindLibraryEffect(const UString& name, std::vector<UString>& variants, int32_t& duration) override {
    if (name != u"lib1") return false;
    variants = Variants;
    duration = LibraryDuration;
    return true;
  }

  int32_t Count = 0;
  std::map<int32_t, int32_t> Times;
  int32_t CustomSlide = -1;
  std::vector<UString> Variants;
  int32_t LibraryDuration = 0;
};

// In these tests Kind is 0 for music tracks and 1 for clip-audio tracks.
struct TTrackShape {
  int32_t Position, Duration, Kind;
  bool operator==(const TTrackShape&) const = default;
};

std::vector<TTrackShape> Shapes(const TZylAudioParser& parser) {
  std::vector<TTrackShape> shapes;
  for (int32_t i = 0; i < parser.Count(); ++i)
    shapes.push_back({parser.Tracks(i)->Position, parser.Tracks(i)->Duration, parser.Tracks(i)->Kind});
  return shapes;
}

// gtest calls PrintTo to show shapes in failure messages.
void PrintTo(const TTrackShape& s, std::ostream* os) { *os << "{" << s.Position << ", " << s.Duration << ", " << s.Kind << "}"; }

TIniObject* Video(TIniList* parent, TKeys keys) { return AddObject(parent, u"Video", u"Video", keys); }

class ZylAudioParserTest : public ::testing::Test {
protected:
  // A show of the slide ends whose "Main" music is one track of a file of
  // the length, repeating or not.
  TRef<TIniFile> ShowWithMusic(const std::vector<int32_t>& slideEnds, int32_t musicMs, bool repeat,
                               const UString& file = UString()) {
    // The music sits under "Main" as one track of one item, with IsRepeat set from repeat; the
    // file defaults to fSong.
    TRef<TIniFile> project = NewProject(slideEnds);
    TIniObject* music = AddObject(Section(project.Get(), u"Main"), u"Music", u"Music");
    TIniObject* track = AddObject(music, u"Track1", u"TMusicTrack");
    AddObject(track, u"Item1", u"TMusicItem",
              {{u"FileName", file.empty() ? fSong : file}, {u"Duration", IntegerToText(musicMs)}});
    AddObject(music, u"MusicOptions", u"TMusicOptions", {{u"IsRepeat", repeat ? u"1" : u"0"}});
    return project;
  }

  // The WAV files are written into this folder, and their paths are used as song and clip.
  TTestWavFolder fFiles{"audio-parser-test"};
  UString fSong = fFiles.Constant("song.wav", 0.5, 100);
  UString fClip = fFiles.Constant("clip.wav", 0.5, 100);
};

TEST_F(ZylAudioParserTest, MusicIsLaidEndToEndAndRepeatsToTheShowsEnd) {
  struct TCase {
    int32_t showMs, musicMs;
    bool repeat;
    std::vector<TTrackShape> tracks;
  };
  // A 4000 ms song repeated through a 10000 ms show gives 0, 4000 and 8000, with the last cut to
  // the 2000 ms left. A remainder of 1 or 2 ms adds no track, while 3 ms does. Without repeat
  // there is a single copy, and a song longer than the show is cut to the show, 3000 ms.
  const TCase cases[] = {
      {10000, 4000, true, {{0, 4000, 0}, {4000, 4000, 0}, {8000, 2000, 0}}},
      {10000, 4000, false, {{0, 4000, 0}}},
      {8002, 4000, true, {{0, 4000, 0}, {4000, 4000, 0}}},  // 2 ms left: no more
      {8001, 4000, true, {{0, 4000, 0}, {4000, 4000, 0}}},
      {8003, 4000, true, {{0, 4000, 0}, {4000, 4000, 0}, {8000, 3, 0}}},
      {3000, 4000, false, {{0, 3000, 0}}},
  };
  for (const TCase& c : cases) {
    // Two slides ending at half and at the full length make the show's duration exactly showMs.
    TRef<TIniFile> project = ShowWithMusic({c.showMs / 2, c.showMs}, c.musicMs, c.repeat);
    TRef<TZylAudioParser> parser = MakeRef<TZylAudioParser>();
    parser->Init(project.Get(), nullptr);
    parser->Parse();
    EXPECT_EQ(parser->Duration, c.showMs);
    EXPECT_EQ(Shapes(*parser), c.tracks) << c.showMs << (c.repeat ? " repeating" : "");
    EXPECT_FALSE(parser->HasBadFile);
    ASSERT_GT(parser->Count(), 0);
    EXPECT_TRUE(IsCompositionText(parser->Tracks(0)->Text));
  }
}

TEST_F(ZylAudioParserTest, MissingOrMidiMusicDropsTheWholeSoundtrack) {
  // A missing WAV and a .kar file each set HasBadFile and leave no tracks at all, not even the
  // slide clip's track.
  for (const UString& bad : {fFiles.PathOf("missing.wav"), fFiles.Constant("song.kar", 0.1, 1)}) {
    TRef<TIniFile> project = ShowWithMusic({5000}, 1000, true, bad);
    Video(IniFindSectionNumbered(project.Get(), u"Slide", 1), {{u"FileName", fClip}, {u"Duration", u"400"}});
    TRef<TZylAudioParser> parser = MakeRef<TZylAudioParser>();
    parser->Init(project.Get(), nullptr);
    parser->Parse();
    EXPECT_TRUE(parser->HasBadFile);
    EXPECT_EQ(parser->Count(), 0);
    // Init alone clears HasBadFile.
    parser->Init(project.Get(), nullptr);  // Init starts afresh
    EXPECT_FALSE(parser->HasBadFile);
  }
  EXPECT_TRUE(IsMidiFile(u"a.KAR"));
  EXPECT_TRUE(IsMidiFile(u"a.rmi"));
  EXPECT_FALSE(IsMidiFile(u"a.mp3"));
}

TEST_F(ZylAudioParserTest, NoSlidesNoTracksAndOneParsePerInit) {
  // A project without slides has a duration of 0 and yields no tracks, even though it has music.
  TRef<TIniFile> empty = ShowWithMusic({}, 1000, true);
  TRef<TZylAudioParser> parser = MakeRef<TZylAudioParser>();
  parser->Init(empty.Get(), nullptr);
  parser->Parse();
  EXPECT_EQ(parser->Duration, 0);
  EXPECT_EQ(parser->Count(), 0);

  TRef<TIniFile> project = ShowWithMusic({2000}, 1000, false);
  parser->Init(project.Get(), nullptr);
  parser->Parse();
  ASSERT_EQ(parser->Count(), 1);
  // After Parse has run, a second Parse does not rebuild the tracks, so the hand-added track
  // survives and Count is 2; indexes out of range give null.
  parser->AddTrack(u"x", 0, 1, 0);
  parser->Parse(project.Get());  // not pending: nothing happens
  EXPECT_EQ(parser->Count(), 2);
  EXPECT_EQ(parser->Tracks(2), nullptr);
  EXPECT_EQ(parser->Tracks(-1), nullptr);
}

TEST_F(ZylAudioParserTest, EachSlideGetsATrackOfItsClipAudio) {
  TRef<TIniFile> project = NewProject({3000, 7000});
  TIniList* slide2 = IniFindSectionNumbered(project.Get(), u"Slide", 2);
  TIniObject* root = AddObject(slide2, u"Container", u"Root");
  // The clip sits on slide 2, which starts at 3000. StartZYLTime 500 plus Duration 1200 gives a
  // track of 1700 ms, and Volume 50 becomes a fade point of 500.
  Video(root, {{u"FileName", fClip}, {u"StartZYLTime", u"500"}, {u"Duration", u"1200"}, {u"Volume", u"50"}});
  TRef<TZylAudioParser> parser = MakeRef<TZylAudioParser>();
  parser->Init(project.Get(), nullptr);
  parser->Parse();
  ASSERT_EQ(Shapes(*parser), (std::vector<TTrackShape>{{3000, 1700, 1}}));
  TRef<TCompositeParams> sound = MakeRef<TCompositeParams>();
  ASSERT_TRUE(sound->LoadFromText(parser->Tracks(0)->Text));
  ASSERT_EQ(sound->Count(), 1);
  EXPECT_EQ(sound->GetItem(0)->FileName, fClip);
  EXPECT_EQ(sound->GetItem(0)->TimeLine, 500);
  EXPECT_EQ(sound->GetItem(0)->Fades->GetFade(0)->Points[0]->Volume, 500);
}

TEST_F(ZylAudioParserTest, VideoObjectsThatAreSilentGiveNoAudio) {
  struct TCase {
    const char* what;
    TKeys keys;
    std::size_t heard;
  };
  const UString gif = fFiles.Constant("anim.GIF", 0.1, 1);
  // Only the plain video is heard; muting it, speeding it up, a GIF file or a volume of 0 each
  // leave no audio.
  const TCase cases[] = {
      {"plain", {{u"FileName", fClip}, {u"Duration", u"400"}}, 1},
      {"muted", {{u"FileName", fClip}, {u"Duration", u"400"}, {u"Mute", u"1"}}, 0},
      {"speed clip", {{u"FileName", fClip}, {u"Duration", u"400"}, {u"FPSMultiplier", u"2"}}, 0},
      {"gif", {{u"FileName", gif}, {u"Duration", u"400"}}, 0},
      {"volume 0", {{u"FileName", fClip}, {u"Duration", u"400"}, {u"Volume", u"0"}}, 0},
  };
  for (const TCase& c : cases) {
    TRef<TIniFile> project = NewProject({3000});
    Video(IniFindSectionNumbered(project.Get(), u"Slide", 1), c.keys);
    TRef<TTestEffectManager> effects = MakeRef<TTestEffectManager>();
    // The arguments are the project, the effect manager, the slide's section, 0 and the slide's
    // number.
    EXPECT_EQ(GetSlideClipAudio(project.Get(), effects.Get(), IniFindSectionNumbered(project.Get(), u"Slide", 1), 0, 1)
                  .size(),
              c.heard)
        << c.what;
  }
}

TEST_F(ZylAudioParserTest, ClipsPlayToTheEndOfTheNextTransition) {
  TRef<TIniFile> project = NewProject({4000, 12000, 15000});
  // opt_repeat set to "Repeat" makes the show repeat, which matters for the last slide below.
  IniWriteSectionString(project.Get(), u"Main", u"opt_repeat", u"Repeat");
  TIniList* slide2 = IniFindSectionNumbered(project.Get(), u"Slide", 2);
  TIniObject* root = AddObject(slide2, u"Container", u"Root");
  TIniObject* video = Video(root, {{u"FileName", fClip},
                                   {u"StartZYLTime", u"3000"},
                                   {u"StartVideoTime", u"250.4"},
                                   {u"Duration", u"10000"},
                                   {u"Reverse", u"1"},
                                   {u"LoadFromDisk", u"1"}});
  AddObject(video, u"Key", u"KeyPoint");
  // The video under the second key point is not collected, so only the outer clip yields an item.
  Video(AddObject(video, u"Key2", u"KeyPoint"), {{u"FileName", fClip}, {u"Duration", u"100"}});  // skipped
  Video(IniFindSectionNumbered(project.Get(), u"Slide", 3), {{u"FileName", fClip}, {u"Duration", u"9000"}});
  TRef<TTestEffectManager> effects = MakeRef<TTestEffectManager>();
  effects->Count = 3;
  // These are transition times keyed by slide index: slide index 2 has 1000 ms, slide index 0 has
  // 500 ms.
  effects->Times = {{2, 1000}, {0, 500}};

  const std::vector<TClipAudioItem> items =
      GetSlideClipAudio(project.Get(), effects.Get(), slide2, 0, 2);  // 8 000 ms, then 1 000 ms of transition
  ASSERT_EQ(items.size(), 1u);
  // Slide 2 spans 8000 ms and the transition adds 1000; the clip starts 3000 ms in, so it plays
  // 8000 + 1000 - 3000 = 6000 ms, not its own 10000. StartVideoTime 250.4 becomes an offset of
  // 250.
  EXPECT_EQ(items[0].Duration, 6000);
  EXPECT_EQ(items[0].Position, 3000);
  EXPECT_EQ(items[0].StartOffset, 250);
  EXPECT_TRUE(items[0].Reverse);
  // LoadFromDisk puts the "LoadFromDisk:" prefix in front of the file name.
  EXPECT_EQ(items[0].FileName, u"LoadFromDisk:" + fClip);
  // The last slide of a repeating show overlaps the first transition.
  const std::vector<TClipAudioItem> last =
      GetSlideClipAudio(project.Get(), effects.Get(), IniFindSectionNumbered(project.Get(), u"Slide", 3), 0, 3);
  ASSERT_EQ(last.size(), 1u);
  // Slide 3 spans 3000 ms, and with repeat the first transition's 500 ms is added, so the 9000 ms
  // clip is cut to 3500.
  EXPECT_EQ(last[0].Duration, 3500);
}

TEST_F(ZylAudioParserTest, AStoreClipIsHeardOnlyOnTheFirstSlideThatUsesIt) {
  TRef<TIniFile> project = NewProject({1000, 2000, 3000, 4000, 5000});
  // The clip is stored once under "Tracks" with GUID {C1}. The slides refer to it as both {c1} and
  // {C1} and are still matched to it, and the store's file and length replace the slide's own
  // ignored.wav and 50.
  AddObject(Section(project.Get(), u"Tracks"), u"Clip1", u"VideoClip",
            {{u"ClipGUID", u"{C1}"}, {u"FileName", fClip}, {u"StartZYLTime", u"100"}, {u"Duration", u"300"}});
  for (int32_t n : {2, 5}) {
    TIniList* slide = IniFindSectionNumbered(project.Get(), u"Slide", n);
    TIniObject* root = AddObject(slide, u"Container", u"Root");
    Video(root, {{u"ClipGUID", u"{c1}"}, {u"FileName", u"ignored.wav"}, {u"Duration", u"50"}});
    Video(root, {{u"ClipGUID", u"{C1}"}});  // the same clip twice on a slide: heard once
  }
  TRef<TZylAudioParser> parser = MakeRef<TZylAudioParser>();
  parser->Init(project.Get(), nullptr);
  parser->Parse();
  // Only slide 2, which starts at 1000, gets a track. Its length is 400, from StartZYLTime 100
  // plus Duration 300; slide 5 hears nothing.
  EXPECT_EQ(Shapes(*parser), (std::vector<TTrackShape>{{1000, 400, 1}}));
  TRef<TTestEffectManager> effects = MakeRef<TTestEffectManager>();
  const std::vector<TClipAudioItem> items =
      GetSlideClipAudio(project.Get(), effects.Get(), IniFindSectionNumbered(project.Get(), u"Slide", 2), 0, 2);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].FileName, fClip);  // the store's values
  EXPECT_EQ(items[0].Duration, 300);
}

TEST_F(ZylAudioParserTest, ACustomTransitionsSectionsAreWalkedWithTheEffectsLength) {
  TRef<TIniFile> project = NewProject({4000, 9000});
  Video(Section(project.Get(), u"effect_left"), {{u"FileName", fClip}, {u"Duration", u"5000"}});
  Video(Section(project.Get(), u"effect_unused"), {{u"FileName", fClip}, {u"Duration", u"5000"}});
  TRef<TTestEffectManager> effects = MakeRef<TTestEffectManager>();
  effects->Count = 2;
  effects->CustomSlide = 1;
  // Only the variant "left" names an existing effect_left section; the empty and "missing"
  // variants add nothing, and effect_unused is never read.
  effects->Variants = {u"left", u"", u"missing"};
  effects->LibraryDuration = 1500;
  const std::vector<TClipAudioItem> items =
      GetSlideClipAudio(project.Get(), effects.Get(), IniFindSectionNumbered(project.Get(), u"Slide", 2), 0, 2);
  ASSERT_EQ(items.size(), 1u);
  // The clip's own 5000 ms is cut to the library effect's 1500 ms.
  EXPECT_EQ(items[0].Duration, 1500);
  // Without an effect manager nothing is looked into.
  EXPECT_TRUE(
      GetSlideClipAudio(project.Get(), CreateEffectManager(project.Get()).Get(),
                        IniFindSectionNumbered(project.Get(), u"Slide", 2), 0, 2)
          .empty());
}

}  // namespace
}  // namespace tamrel
