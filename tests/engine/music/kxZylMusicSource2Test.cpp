// The play list's growth, wrapping and shuffles, and what the music source
// reads of written shows: the show music, the slides' sounds and how long a
// slide's sound may last.
#include "engine/music/kxZylMusicSource2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <unistd.h>

#include "core/files/kpFileUtils.h"
#include "core/text/kxUTF8.h"
#include "media/audio/kxCompositeClasses.h"
#include "project/files/kxZylFileAccessor2.h"
#include "tests/engine/music/MusicTestShows.h"

namespace tamrel {
namespace {

using musictests::AddObject;
using musictests::AddSoundComment;
using musictests::kSlideMs;
using musictests::MusicOf;
using musictests::Show;
using musictests::SourceOf;

// --- TPlayList ---

TEST(PlayListTest, StorageGrowsFromOneToEightThenDoubles) {
  // The argument is the flag that CopyFrom carries over as Loop; a new list has no storage yet, so
  // Capacity starts at 0.
  TRef<TPlayList> list = MakeRef<TPlayList>(false);
  EXPECT_EQ(list->Capacity(), 0);
  std::vector<int32_t> capacities;
  for (int32_t i = 0; i < 17; ++i) {
    list->AddTrack(u"t", 100);
    capacities.push_back(list->Capacity());
  }
  // Traced over 17 adds, the capacity goes 1 on the first add, 8 on the second, stays 8 through
  // the eighth, is 16 on the ninth and 32 on the seventeenth.
  EXPECT_EQ(capacities[0], 1);
  EXPECT_EQ(capacities[1], 8);
  EXPECT_EQ(capacities[7], 8);
  EXPECT_EQ(capacities[8], 16);
  EXPECT_EQ(capacities[16], 32);
  // Clear empties the list but keeps its storage, so Count drops to 0 while Capacity stays 32.
  list->Clear();
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(list->Capacity(), 32);
}

// AddTrack returns the new index and starts each track at the current Total, so b starts at 4000
// and Total becomes 4000 + 6000 = 10000.
TEST(PlayListTest, TracksFollowEachOtherAndAddRaisesTotalOnlyToTheLatestEnd) {
  TRef<TPlayList> list = MakeRef<TPlayList>(false);
  EXPECT_EQ(list->AddTrack(u"a", 4000), 0);
  EXPECT_EQ(list->AddTrack(u"b", 6000), 1);
  EXPECT_EQ(list->EntryAt(1).Start, 4000);
  EXPECT_EQ(list->Total, 10000);
  // This entry ends at 1000 + 2000 = 3000, before the current Total of 10000, so Total stays; Add
  // keeps the given Start and FileOffset.
  list->Add(TPlayEntry{.Name = u"early", .Start = 1000, .FileOffset = 50, .Length = 2000});
  EXPECT_EQ(list->Total, 10000);
  EXPECT_EQ(list->EntryAt(2).FileOffset, 50);
}

// An index past the end maps onto the list and adds one Total per whole pass: 3 is b in the second
// pass (4000 + 10000 = 14000), and 4 is a in the third pass (0 + 2 × 10000 = 20000).
TEST(PlayListTest, EntryAtWrapsByWholeLists) {
  TRef<TPlayList> list = MakeRef<TPlayList>(true);
  list->AddTrack(u"a", 4000);
  list->AddTrack(u"b", 6000);
  ASSERT_EQ(list->Total, 10000);
  const TPlayEntry third = list->EntryAt(3);
  EXPECT_EQ(third.Name, u"b");
  EXPECT_EQ(third.Start, 14000);
  EXPECT_EQ(third.Length, 6000);
  EXPECT_EQ(list->EntryAt(4).Start, 20000);

  // On an empty list any index gives an empty entry with zero Start and Length.
  TRef<TPlayList> empty = MakeRef<TPlayList>(true);
  const TPlayEntry none = empty->EntryAt(5);
  EXPECT_TRUE(none.Name.empty());
  EXPECT_EQ(none.Start, 0);
  EXPECT_EQ(none.Length, 0);
}

TEST(PlayListTest, CopyAndShuffledCopiesKeepEveryTrack) {
  TRef<TPlayList> tracks = MakeRef<TPlayList>(true);
  for (const char16_t* name : {u"a", u"b", u"c", u"d"}) tracks->AddTrack(name, 1000);
  TRef<TPlayList> copy = MakeRef<TPlayList>(false);
  // CopyFrom takes the tracks, the Total and the Loop flag of its source.
  copy->CopyFrom(tracks.Get());
  EXPECT_EQ(copy->Count(), 4);
  EXPECT_EQ(copy->Total, 4000);
  EXPECT_TRUE(copy->Loop);

  TRef<TPlayList> shuffled = MakeRef<TPlayList>(true);
  // This entry shows that FillShuffled replaces earlier content: the result has 12 entries, not
  // 13, and a Total of 12000, not 12500.
  shuffled->AddTrack(u"left over", 500);
  shuffled->FillShuffled(tracks.Get(), 3);
  ASSERT_EQ(shuffled->Count(), 12);
  EXPECT_EQ(shuffled->Total, 12000);
  // Every round holds each track once, laid end to end.
  for (int32_t round = 0; round < 3; ++round) {
    std::vector<UString> names;
    for (int32_t i = 0; i < 4; ++i) {
      const TPlayEntry entry = shuffled->EntryAt(round * 4 + i);
      // Starts run end to end across rounds, so entry k starts at k × 1000 whatever order the
      // shuffle chose.
      EXPECT_EQ(entry.Start, (round * 4 + i) * 1000.0);
      names.push_back(entry.Name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<UString>{u"a", u"b", u"c", u"d"}));
  }
  // Zero rounds still gives one full round of the four tracks, not an empty list.
  shuffled->FillShuffled(tracks.Get(), 0);
  EXPECT_EQ(shuffled->Count(), 4);
}

// --- TZylMusicSource ---

TEST(MusicSourceTest, AShowWithoutMusicObjectHasMusicOnAndOneInfoPerSlide) {
  // With no music object the source falls back to the defaults checked below; ShowLength 9000 over
  // three slides puts each slide at kSlideMs = 3000.
  auto writer = Show(3);
  TRef<TZylMusicSource> music = MakeRef<TZylMusicSource>(SourceOf(writer).Get());
  EXPECT_TRUE(music->Enabled);
  EXPECT_FALSE(music->SyncMode);
  EXPECT_TRUE(music->CutSlideSounds);
  EXPECT_TRUE(music->RandomDisabled);
  EXPECT_EQ(music->Tracks->Count(), 0);
  ASSERT_EQ(music->SlideCount(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    const TSlideMusicInfo* info = music->SlideInfo(i);
    EXPECT_EQ(info->Timing.Start, i * kSlideMs);
    EXPECT_EQ(info->Timing.End, (i + 1) * kSlideMs);
    // The last slide's NextSlide wraps to 0.
    EXPECT_EQ(info->NextSlide, i < 2 ? i + 1 : 0);
    EXPECT_TRUE(info->SoundFile.empty());
  }
  // An index past the last slide gives nullptr.
  EXPECT_EQ(music->SlideInfo(3), nullptr);
  EXPECT_EQ(music->ShowLength(), 9000);
}

TEST(MusicSourceTest, DisabledMusicReadsNothingElse) {
  auto writer = Show(3);
  writer.MusicTrack({{.FileName = u"a.wav", .Duration = 4000}});
  // music_disable in Main's music object stops all further reading, so neither the track nor the
  // slide 1 comment is loaded.
  IniWriteString(MusicOf(IniFindSection(writer.Document(), u"Main")), u"music_disable", u"1");
  AddSoundComment(writer.Document(), 1, u"s.wav", 1000);
  TRef<TZylMusicSource> music = MakeRef<TZylMusicSource>(SourceOf(writer).Get());
  EXPECT_FALSE(music->Enabled);
  EXPECT_EQ(music->SlideCount(), 0);
  EXPECT_EQ(music->Tracks->Count(), 0);
}

TEST(MusicSourceTest, TheShowMusicIsOneCompositionWithTheOptionsOfMain) {
  auto writer = Show(2);
  // The two files become one composition entry whose length is their sum, 4000 + 2500 = 6500.
  writer.MusicTrack({{.FileName = u"a.wav", .Duration = 4000}, {.FileName = u"b.wav", .Duration = 2500}});
  // IsRepeat in Main's music options sets Loop on both the source and its Tracks.
  AddObject(MusicOf(IniFindSection(writer.Document(), u"Main")), u"Options", u"TMusicOptions", {{u"IsRepeat", u"1"}});
  // opt_syncmode turns SyncMode on, and opt_fullyplaysound = 1 turns CutSlideSounds off.
  writer.Option(u"opt_syncmode", u"1").Option(u"opt_fullyplaysound", u"1");
  TRef<TZylMusicSource> music = MakeRef<TZylMusicSource>(SourceOf(writer).Get());
  ASSERT_EQ(music->Tracks->Count(), 1);
  const TPlayEntry entry = music->Tracks->EntryAt(0);
  EXPECT_TRUE(IsCompositionText(entry.Name));
  EXPECT_EQ(entry.Start, 0);
  EXPECT_EQ(entry.Length, 6500);
  EXPECT_TRUE(music->Loop);
  EXPECT_TRUE(music->Tracks->Loop);
  EXPECT_TRUE(music->SyncMode);
  EXPECT_FALSE(music->CutSlideSounds);
}

// Slides 1 and 3 of four bring a 20 s comment: cut, each sounds for its own
// slide; played fully, slide 1's runs to the end of slide 2 (the slide
// before the next comment) and slide 3's to the end of the last slide.
TEST(MusicSourceTest, ASlideSoundLastsItsSlideOrUntilTheNextSlideWithASound) {
  const struct {
    const char16_t* FullyPlay;
    double First, Third;
  } cases[] = {{u"0", 3000, 3000}, {u"1", 6000, 6000}};
  for (const auto& c : cases) {
    // The trace labels a failure with the case's option value.
    SCOPED_TRACE(Utf16ToUtf8(c.FullyPlay));
    auto writer = Show(4);
    writer.Option(u"opt_fullyplaysound", c.FullyPlay);
    // AddSoundComment counts slides from 1, so this sound lands in SlideInfo(0).
    AddSoundComment(writer.Document(), 1, u"one.wav", 20000);
    AddSoundComment(writer.Document(), 3, u"three.wav", 20000);
    TRef<TZylMusicSource> music = MakeRef<TZylMusicSource>(SourceOf(writer).Get());
    ASSERT_EQ(music->SlideCount(), 4);
    EXPECT_TRUE(IsCompositionText(music->SlideInfo(0)->SoundFile));
    EXPECT_EQ(music->SlideInfo(0)->SoundLength, c.First);
    EXPECT_EQ(music->SlideInfo(0)->SoundOffset, 0);
    EXPECT_TRUE(music->SlideInfo(1)->SoundFile.empty());
    EXPECT_EQ(music->SlideInfo(2)->SoundLength, c.Third);
    EXPECT_TRUE(music->SlideInfo(3)->SoundFile.empty());
    // FindSoundEnd takes the same 1-based slide number and gives the same end in both cases: slide
    // 1 ends at 2 × 3000 = 6000, before slide 3's sound, and slide 3 ends at 4 × 3000 = 12000, the
    // end of the show.
    EXPECT_EQ(music->FindSoundEnd(1).End, 6000);
    EXPECT_EQ(music->FindSoundEnd(3).End, 12000);
  }
}

TEST(MusicSourceTest, ACommentShorterThanItsSlideKeepsItsOwnLength) {
  auto writer = Show(2);
  // The 1200 ms comment is shorter than the 3000 ms slide, so it keeps its own length; slide 1 has
  // no comment and gets no sound.
  AddSoundComment(writer.Document(), 2, u"short.wav", 1200);
  TRef<TZylMusicSource> music = MakeRef<TZylMusicSource>(SourceOf(writer).Get());
  EXPECT_TRUE(music->SlideInfo(0)->SoundFile.empty());
  EXPECT_EQ(music->SlideInfo(1)->SoundLength, 1200);
}

TEST(MusicSourceTest, WithoutTheReaderTheSlideSoundKeysAreRead) {
  auto writer = Show(3);
  TIniFile* document = writer.Document();
  IniWriteString(IniFindSectionNumbered(document, u"Slide", 1), u"Sound", u"long.wav");
  IniWriteString(IniFindSectionNumbered(document, u"Slide", 1), u"SoundLength", u"5000");
  IniWriteString(IniFindSectionNumbered(document, u"Slide", 2), u"Sound", u"@");
  IniWriteString(IniFindSectionNumbered(document, u"Slide", 3), u"Sound", u"short.wav");
  IniWriteString(IniFindSectionNumbered(document, u"Slide", 3), u"SoundLength", u"800");
  TRef<TZylMusicSource> music = MakeRef<TZylMusicSource>(SourceOf(writer).Get());
  // The constructor has already filled Slides, so they are emptied before they are read again from
  // the Sound and SoundLength keys.
  music->Slides.clear();
  music->ReadSlideSounds(false);
  ASSERT_EQ(music->SlideCount(), 3);
  EXPECT_EQ(music->SlideInfo(0)->SoundFile, u"long.wav");
  // The 5000 ms SoundLength is cut to the 3000 ms slide, since CutSlideSounds defaults to true.
  EXPECT_EQ(music->SlideInfo(0)->SoundLength, 3000);
  // A Sound value of "@" yields no sound file.
  EXPECT_TRUE(music->SlideInfo(1)->SoundFile.empty());
  EXPECT_EQ(music->SlideInfo(2)->SoundLength, 800);
}

TEST(MusicSourceTest, TheOldMusicListAppendsItsTracks) {
  auto writer = Show(1);
  // The old list names tracks through opt_musicN and lengths through opt_lengthlistN, numbered
  // from 1 up to opt_music_count.
  writer.Option(u"opt_music_count", u"2")
      .Option(u"opt_music1", u"a.mp3")
      .Option(u"opt_lengthlist1", u"4000")
      .Option(u"opt_music2", u"b.mp3");
  TRef<TZylMusicSource> music = MakeRef<TZylMusicSource>(SourceOf(writer).Get());
  music->ReadMusicList();
  ASSERT_EQ(music->Tracks->Count(), 2);
  EXPECT_EQ(music->Tracks->EntryAt(0).Name, u"a.mp3");
  // b starts where a's 4000 ms end, and with no opt_lengthlist2 its length is 0.
  EXPECT_EQ(music->Tracks->EntryAt(1).Start, 4000);
  EXPECT_EQ(music->Tracks->EntryAt(1).Length, 0);
}

TEST(MusicSourceTest, ASoundIsExtractedIntoTheMusicTemporaryFolder) {
  // The process id in the folder name keeps test runs that happen at the same time from sharing
  // the folder.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("music-extract-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string file = (folder / "sound.bin").string();
  std::ofstream(file, std::ios::binary) << "RIFF-sound-bytes";
  TRef<TZylFileAccessor> accessor = NewDefaultAccessor();
  // The sound's bytes are copied to a file with the given name in the music temporary folder, and
  // its full path is returned.
  const UString extracted = ExtractSoundToTemp(accessor.Get(), Utf8ToUtf16(file), u"copy.bin");
  ASSERT_FALSE(extracted.empty());
  EXPECT_TRUE(extracted.ends_with(u"/copy.bin"));
  std::ifstream in(Utf16ToUtf8(extracted), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "RIFF-sound-bytes");
  // A source file that does not exist gives an empty path.
  EXPECT_TRUE(ExtractSoundToTemp(accessor.Get(), Utf8ToUtf16((folder / "missing.bin").string()), u"x.bin").empty());
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tamrel
