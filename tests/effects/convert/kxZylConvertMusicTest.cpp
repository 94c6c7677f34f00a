// The music steps of the old-layout conversion on projects written here.
#include "effects/convert/kxZylConvertMusic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/streams/kxStream.h"
#include "effects/convert/ZylProjectConverter1.h"
#include "formats/objtext/kxIni.h"
#include "tests/effects/convert/ConvertTestKit.h"

namespace tamrel {
namespace {

using converttest::Document;
using converttest::ObjectAt;
using converttest::Value;

// Collects the keys of a list's direct child objects in their order, so tests can check both
// membership and order.
std::vector<std::string> ChildNames(const TIniList* list) {
  std::vector<std::string> names;
  for (TIniObject* object = IniFirstObject(list); object; object = IniNextObject(object))
    names.push_back(object->Key().ToAnsi());
  return names;
}

// Slide 1 has a Music object without a sound. Slide 2 has an empty LinkedAudio and a Music holding
// one TSoundComment, whose file name has a backslash and a space and whose VolumeParams holds a
// literal backslash-n. Slide 3 is empty.
const std::string kThreeSlides =
    "[Slide1]\nobject Music:Music\nend\n"
    "[Slide2]\nLinkedAudio=\nobject Music:Music\nobject S:TSoundComment\nFileName=C:\\a b.mp3\nStartTime=250\n"
    "Duration=4000\nFadeIn=100\nVolume=80\nVolumeParams=0:65536\\n100:0\nend\nend\n"
    "[Slide3]\n";

TEST(ConvertSoundComments, SoundsBecomeItemsOfTheCommentsTrack) {
  // Each case gives opt_fullyplaysound and the item Duration expected. With 1 the sound's own 4000
  // is kept. With 0 or an empty value it is 7000, which equals opt_synchpos2 12000 minus
  // opt_synchpos1 5000.
  const struct {
    const char* FullyPlay;
    const char* Duration;
  } cases[] = {{"0", "7000"}, {"1", "4000"}, {"", "7000"}};
  for (const auto& c : cases) {
    TRef<TIniFile> document =
        Document(std::string("[main]\nopt_fullyplaysound=") + c.FullyPlay +
                 "\nopt_synchpos1=5000\nopt_synchpos2=12000\nobject Music:Music\nobject Track1:TMusicTrack\nend\nend\n" +
                 kThreeSlides);
    ConvertSoundComments(document.Get());
    TIniList* main = IniFindSection(document.Get(), u"main");
    EXPECT_EQ(Value(main, u"opt_fullyplaysound"), "<none>") << c.FullyPlay;
    // A Comments track is appended after the show's existing Track1, with an empty FileName and a
    // single item.
    EXPECT_EQ(ChildNames(ObjectAt(main, "Music")), (std::vector<std::string>{"Track1", "Comments"}));
    TIniObject* track = ObjectAt(main, "Music:Comments");
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->Value().ToAnsi(), "TMusicTrack");
    EXPECT_EQ(Value(track, u"FileName"), "");
    EXPECT_EQ(ChildNames(track), std::vector<std::string>{"Item1"});
    TIniObject* item = ObjectAt(track, "Item1");
    EXPECT_EQ(item->Value().ToAnsi(), "TMusicItem");
    EXPECT_EQ(Value(item, u"Duration"), c.Duration) << c.FullyPlay;
    EXPECT_EQ(Value(item, u"FileName"), "C:\\a b.mp3");
    EXPECT_EQ(Value(item, u"StartTime"), "250");
    EXPECT_EQ(Value(item, u"FadeIn"), "100");
    EXPECT_EQ(Value(item, u"FadeOut"), "0");
    EXPECT_EQ(Value(item, u"Pause"), "0");
    EXPECT_EQ(Value(item, u"Volume"), "80");
    EXPECT_EQ(Value(item, u"VolumeParams"), "0:65536\\n100:0");
    // The item gets a fresh 38-character GUID text, and slide 2's LinkedAudio is set to it, so the
    // slide refers to its sound.
    const std::string guid = Value(item, u"GUID");
    EXPECT_EQ(guid.size(), 38u);
    EXPECT_EQ(Value(IniFindSection(document.Get(), u"Slide2"), u"LinkedAudio"), guid);
    // Every slide's Music object goes, including slide 1's soundless one, and slide 1 gains no
    // LinkedAudio.
    for (const char16_t* slide : {u"Slide1", u"Slide2", u"Slide3"})
      EXPECT_EQ(IniFindObjectByClass(IniFindSection(document.Get(), slide), u"Music"), nullptr);
    EXPECT_EQ(Value(IniFindSection(document.Get(), u"Slide1"), u"LinkedAudio"), "<none>");
  }
}

// Without a Music object in [main] there is no track to join. Slide 2's sound stays inside its
// Music and its LinkedAudio stays empty, though the option key is still removed.
TEST(ConvertSoundComments, WithoutTheShowsMusicTheSoundStaysOnItsSlide) {
  TRef<TIniFile> document = Document("[main]\nopt_fullyplaysound=1\n" + kThreeSlides);
  ConvertSoundComments(document.Get());
  EXPECT_EQ(Value(IniFindSection(document.Get(), u"main"), u"opt_fullyplaysound"), "<none>");
  TIniList* second = IniFindSection(document.Get(), u"Slide2");
  EXPECT_NE(ObjectAt(second, "Music:S"), nullptr);
  EXPECT_EQ(Value(second, u"LinkedAudio"), "");
  // A slide's music without a sound loses nothing by going.
  EXPECT_EQ(ObjectAt(IniFindSection(document.Get(), u"Slide1"), "Music"), nullptr);
}

// Items lying directly in Music (A, B and C, with the class matched regardless of case) move in
// their order into the last track, Track2, even though an Options object follows it. Track1 keeps
// its own Item1.
TEST(GatherMusicItems, LooseItemsMoveIntoTheLastTrackInOrder) {
  TRef<TIniFile> document = Document(
      "[main]\nobject Music:Music\nobject A:tmusicitem\nend\nobject Track1:TMusicTrack\nobject Item1:TMusicItem\n"
      "end\nend\nobject B:TMusicItem\nend\nobject Track2:tmusictrack\nend\nobject Options:TMusicOptions\nend\n"
      "object C:TMusicItem\nend\nend\n");
  TIniList* main = IniFindSection(document.Get(), u"main");
  GatherMusicItems(main);
  EXPECT_EQ(ChildNames(ObjectAt(main, "Music")), (std::vector<std::string>{"Track1", "Track2", "Options"}));
  EXPECT_EQ(ChildNames(ObjectAt(main, "Music:Track2")), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(ChildNames(ObjectAt(main, "Music:Track1")), std::vector<std::string>{"Item1"});

  // Without a track the items stay.
  TRef<TIniFile> loose = Document("[main]\nobject Music:Music\nobject A:TMusicItem\nend\nend\n");
  GatherMusicItems(IniFindSection(loose.Get(), u"main"));
  EXPECT_NE(ObjectAt(IniFindSection(loose.Get(), u"main"), "Music:A"), nullptr);
}

// The numbered music options become a Music, TMusicTrack and TMusicItem chain in [main]. The
// Windows path, which is not found, is rewritten with its drive letter as the first folder, and
// opt_lengthlist1 gives the Duration.
TEST(ConvertMusicOptions, OldPathsAreRepairedWithTheirDrive) {
  TRef<TIniFile> document =
      Document("[main]\nopt_music_count=1\nopt_music1=C:\\Music\\song.mp3\nopt_lengthlist1=3000\n");
  TRef<TZylConverter1> converter = MakeRef<TZylConverter1>(nullptr, u"/nowhere/show.zyl", 448);
  ConvertMusicOptions(converter.Get(), document.Get());
  TIniObject* music = IniFindObjectByClass(IniFindSection(document.Get(), u"main"), u"Music");
  ASSERT_NE(music, nullptr);
  TIniObject* track = IniFindObjectByClass(music, u"TMusicTrack");
  ASSERT_NE(track, nullptr);
  TIniObject* item = IniFindObjectByClass(track, u"TMusicItem");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(Value(item, u"FileName"), "/C/Music/song.mp3");
  EXPECT_EQ(Value(item, u"Duration"), "3000");
}

}  // namespace
}  // namespace tamrel
