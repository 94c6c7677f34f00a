// The clip store of kxZylUtils: lookups in [Tracks], the normalisation of
// clip masters and the removal of orphaned clips, over documents written by
// the tests' project writer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/objtext/kxIni.h"
#include "project/layout/kxZylProjectLayout.h"
#include "project/walkers/kxZylUtils.h"
#include "tests/formats/IniTestText.h"
#include "tests/projectfiles/ProjectWriter.h"

namespace tamrel {
namespace {

using projectfiles::TKeys;
using projectfiles::TMediaKind;
using projectfiles::TProjectWriter;
using TWriterSlide = projectfiles::TSlide;  // the project library has a TSlide too
using projectfiles::TSlideMedia;
using projectfiles::TVideoClip;

// The sections of a document, recording which were asked for.
struct TSectionSource {
  // Every lookup goes through Section, so Asked lists the requested names in order, including
  // names whose section does not exist.
  TIniFile* Document = nullptr;
  std::vector<UString> Asked{};

  // The name is recorded before the lookup, so a miss is still listed;
  // SlidesAreReadUpToTheFirstMissing relies on this to see the request for "Slide3".
  TIniList* Section(const UString& name) {
    Asked.push_back(name);
    return IniFindSection(Document, name);
  }
  // The callback keeps a pointer to this source, so the source must stay alive for every call an
  // operation makes through it.
  TGetProjSectionCallBack Callback() { return TGetProjSectionCallBack::Bind<&TSectionSource::Section>(this); }
};

// Each call builds a new source, so Asked starts empty; the tests read the result as "something
// changed".
bool Normalize(TIniFile* document) {
  TSectionSource source{document};
  return NormalizeClipMasters(source.Callback());
}

// The tests expect true when at least one clip was removed and false when the clip store was left
// as it was.
bool RemoveOrphans(TIniFile* document) {
  TSectionSource source{document};
  return RemoveOrphanClips(source.Callback());
}

// A video object with its identifier that shows a clip.
TSlideMedia ClipVideo(const UString& guid, const UString& clipGUID, bool master = false) {
  TSlideMedia video{TMediaKind::Video, u"/v/own.mp4"};
  video.ClipGUID = clipGUID;
  video.ImageIndex.reset();
  video.Keys = {{u"GUID", guid}};
  if (master) video.Keys.emplace_back(u"Master", u"1");
  return video;
}

// The videos go into MoreMedia; the slide's own Media is left as constructed.
TWriterSlide SlideWith(std::vector<TSlideMedia> videos) {
  TWriterSlide slide;
  slide.MoreMedia = std::move(videos);
  return slide;
}

// This slide shows no clip, so it only shifts the later videos to higher slide indexes.
TWriterSlide StillSlide() {
  TWriterSlide slide;
  slide.Media = TSlideMedia{TMediaKind::Image, u"/i/still.jpg"};
  return slide;
}

// Returns nullptr once the clip has been removed from the store; the tests compare against that.
TIniObject* ClipOf(TIniFile* document, const UString& guid) {
  return FindVideoClipByGUID(ClipStoreSection(document), guid);
}

UString MasterIDOf(TIniFile* document, const UString& guid) {
  return IniReadString(ClipOf(document, guid), u"MasterID", u"");
}

// -1 stands for "no StartSlideIdx item", the same meaning TCase::StartSlide gives it.
int32_t StartSlideOf(TIniFile* document, const UString& guid) {
  return IniGetInteger(IniFindItem(ClipOf(document, guid), u"StartSlideIdx"), -1);
}

// The clip's master video was deleted; two later slides still show it.
TRef<TIniFile> DeletedMasterProject() {
  // {GONE} matches no video. Slide sections are numbered from 1 and StartSlideIdx from 0, so the
  // still is index 0 and the videos {V2} and {V3} sit at indexes 1 and 2.
  TProjectWriter writer;
  writer.Clip({u"{C}", u"/v/long.mp4", u"", false, {{u"MasterID", u"{GONE}"}, {u"StartSlideIdx", u"0"}}})
      .Slide(StillSlide())
      .Slide(SlideWith({ClipVideo(u"{V2}", u"{C}")}))
      .Slide(SlideWith({ClipVideo(u"{V3}", u"{C}")}));
  return writer.Take();
}

// Before normalising, the clip's master ID names no video, so it is removed. After normalising,
// the master becomes the first video that shows the clip, and the clip survives the same removal.
TEST(ZylClipStore, ClipOfADeletedMasterIsKeptOnlyAfterNormalising) {
  const TRef<TIniFile> orphaned = DeletedMasterProject();
  EXPECT_TRUE(RemoveOrphans(orphaned.Get()));
  EXPECT_EQ(ClipOf(orphaned.Get(), u"{C}"), nullptr);

  // A new document is built because the first one has already lost its clip.
  const TRef<TIniFile> document = DeletedMasterProject();
  EXPECT_TRUE(Normalize(document.Get()));
  EXPECT_EQ(MasterIDOf(document.Get(), u"{C}"), u"{V2}");  // the first in slide order
  EXPECT_EQ(StartSlideOf(document.Get(), u"{C}"), 1);
  EXPECT_FALSE(RemoveOrphans(document.Get()));
  EXPECT_NE(ClipOf(document.Get(), u"{C}"), nullptr);
  // Consistent now: nothing more to change.
  EXPECT_FALSE(Normalize(document.Get()));
}

// Each row gives the clip's keys, the slides, the expected result, and the MasterID and
// StartSlideIdx afterwards.
TEST(ZylClipStore, NormalisationTable) {
  struct TCase {
    const char* Name;
    TKeys ClipKeys;
    std::vector<TWriterSlide> Slides;
    bool Changed;
    UString MasterID;
    int32_t StartSlide;  // -1: not written
  };
  // In "master on the third slide", two stills come first, so StartSlideIdx becomes 2. In
  // "identifiers match ignoring case", "{c}" counts as {C}, and the index 1 is corrected to 0.
  // When no video shows the clip, the dead MasterID stays and nothing is written.
  const std::vector<TCase> cases = {
      {"two marked masters: the first wins",
       {{u"MasterID", u"{B}"}, {u"StartSlideIdx", u"1"}},
       {SlideWith({ClipVideo(u"{A}", u"{C}", true)}), SlideWith({ClipVideo(u"{B}", u"{C}", true)})},
       true,
       u"{A}",
       0},
      {"a marked master always counts as a change",
       {{u"MasterID", u"{A}"}, {u"StartSlideIdx", u"0"}},
       {SlideWith({ClipVideo(u"{A}", u"{C}", true)})},
       true,
       u"{A}",
       0},
      {"master on the third slide",
       {{u"MasterID", u"{V}"}},
       {StillSlide(), StillSlide(), SlideWith({ClipVideo(u"{V}", u"{C}")})},
       true,
       u"{V}",
       2},
      {"already in step",
       {{u"MasterID", u"{V}"}, {u"StartSlideIdx", u"1"}},
       {SlideWith({ClipVideo(u"{F}", u"{C}")}), SlideWith({ClipVideo(u"{V}", u"{C}")})},
       false,
       u"{V}",
       1},
      {"master shows another clip: the first video takes over",
       {{u"MasterID", u"{X}"}},
       {SlideWith({ClipVideo(u"{X}", u"{OTHER}"), ClipVideo(u"{F}", u"{C}")})},
       true,
       u"{F}",
       0},
      {"identifiers match ignoring case",
       {{u"MasterID", u"{X}"}, {u"StartSlideIdx", u"1"}},
       {SlideWith({ClipVideo(u"{X}", u"{c}")})},
       true,
       u"{X}",
       0},
      {"no video shows the clip", {{u"MasterID", u"{GONE}"}}, {StillSlide()}, false, u"{GONE}", -1},
  };
  // Each case gets its own writer, so no document state carries from one row to the next.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TProjectWriter writer;
    // The clip is written before the slides, in the same order DeletedMasterProject uses.
    writer.Clip({u"{C}", u"/v/long.mp4", u"", false, c.ClipKeys});
    for (const TWriterSlide& slide : c.Slides) writer.Slide(slide);
    EXPECT_EQ(Normalize(writer.Document()), c.Changed);
    EXPECT_EQ(MasterIDOf(writer.Document(), u"{C}"), c.MasterID);
    EXPECT_EQ(StartSlideOf(writer.Document(), u"{C}"), c.StartSlide);
  }
}

// The only video showing {C} sits inside an image's key frame. It is not taken as a master, so
// Normalize changes nothing and RemoveOrphans drops the clip.
TEST(ZylClipStore, VideosInKeyFramesAreNoMasters) {
  TSlideMedia image{TMediaKind::Image, u"/i/a.jpg"};
  TProjectWriter writer;
  writer.Clip({u"{C}", u"/v/long.mp4"}).Slide(SlideWith({image}));
  // The key frame is built by hand: KeyPoint1 under the first slide's Image object, then a Video
  // inside it.
  TIniObject* keyFrame =
      MakeRef<TIniObject>(IniFindObjectByClass(GetOrCreateRootContainer(SlideSection(writer.Document(), 1)), u"Image"),
                          u"KeyPoint1", u"KeyPoint")
          .Get();
  TIniObject* video = MakeRef<TIniObject>(keyFrame, u"v", u"Video").Get();
  IniWriteString(video, u"GUID", u"{K}");
  IniWriteString(video, u"ClipGUID", u"{C}");
  EXPECT_FALSE(Normalize(writer.Document()));
  EXPECT_TRUE(RemoveOrphans(writer.Document()));
}

// {GONE}'s master does not exist. {WRONG}'s master {A} shows {KEPT} instead. The clip with an
// empty GUID is removed even though its master {E} exists, because {E} has an empty ClipGUID.
// {LOWER} stays because "{lower}" matches ignoring case.
TEST(ZylClipStore, RemovesOnlyClipsWithoutAVideoThatShowsThem) {
  TProjectWriter writer;
  writer.Clip({u"{KEPT}", u"/v/a.mp4", u"", false, {{u"MasterID", u"{A}"}}})
      .Clip({u"{GONE}", u"/v/b.mp4", u"", false, {{u"MasterID", u"{NONE}"}}})
      .Clip({u"{WRONG}", u"/v/c.mp4", u"", false, {{u"MasterID", u"{A}"}}})  // {A} shows another clip
      .Clip({u"", u"/v/d.mp4", u"noid", false, {{u"MasterID", u"{E}"}}})
      .Clip({u"{LOWER}", u"/v/e.mp4", u"", false, {{u"MasterID", u"{L}"}}})
      .Slide(SlideWith({ClipVideo(u"{A}", u"{KEPT}"), ClipVideo(u"{E}", u""), ClipVideo(u"{L}", u"{lower}")}));
  TIniFile* document = writer.Document();
  EXPECT_TRUE(RemoveOrphans(document));
  std::vector<UString> left;
  // The clips left are listed by key, in store order.
  for (TIniObject* clip = IniFirstObject(ClipStoreSection(document)); clip; clip = IniNextObject(clip))
    left.push_back(IniGetKey(clip));
  EXPECT_EQ(left, (std::vector<UString>{u"a", u"e"}));
  // A second pass finds nothing more to remove and reports false.
  EXPECT_FALSE(RemoveOrphans(document));
}

// With an empty clip store, both operations stop after reading [Tracks] and report false; an empty
// callback and a project with no [Tracks] also give false.
TEST(ZylClipStore, WithoutClipsNoSlideIsRead) {
  TProjectWriter writer;
  writer.Slide(SlideWith({ClipVideo(u"{A}", u"{C}", true)})).Slide(StillSlide());
  // Both operations are called through plain function pointers, each with a new source, so Asked
  // holds only that operation's reads.
  for (const auto operation : {&NormalizeClipMasters, &RemoveOrphanClips}) {
    TSectionSource source{writer.Document()};
    EXPECT_FALSE(operation(source.Callback()));
    EXPECT_EQ(source.Asked, std::vector<UString>{u"Tracks"});
  }
  EXPECT_FALSE(NormalizeClipMasters({}));
  EXPECT_FALSE(RemoveOrphanClips({}));
  // A project without [Tracks] at all.
  const TRef<TIniFile> bare = testing::ParseDocument("[Slide1]\r\nobject v:Video\r\n  ClipGUID={C}\r\nend\r\n");
  EXPECT_FALSE(Normalize(bare.Get()));
  EXPECT_FALSE(RemoveOrphans(bare.Get()));
}

// Slides are requested as Slide1, Slide2 and so on until a lookup fails; two slides were written,
// so Slide3 is the last request.
TEST(ZylClipStore, SlidesAreReadUpToTheFirstMissing) {
  TProjectWriter writer;
  writer.Clip({u"{C}", u"/v/long.mp4"}).Slide(StillSlide()).Slide(StillSlide());
  TSectionSource source{writer.Document()};
  NormalizeClipMasters(source.Callback());
  EXPECT_EQ(source.Asked, (std::vector<UString>{u"Tracks", u"Slide1", u"Slide2", u"Slide3"}));
}

// [Tracks] with objects that are no clips between the clips.
constexpr const char* kMixedStore =
    "[Tracks]\r\n"
    "object one:VideoClip\r\n  ClipGUID={A}\r\n  ClipCaption=Beach\r\nend\r\n"
    "object note:Image\r\n  ClipGUID={B}\r\n  ClipCaption=Sea\r\nend\r\n"
    "object two:VIDEOCLIP\r\n  ClipGUID={B}\r\n  ClipCaption=Sea\r\nend\r\n"
    "object three:VideoClip\r\n  ClipGUID={c}\r\nend\r\n";

// Only objects of class VideoClip count, with the class name compared ignoring case (VIDEOCLIP
// counts). The Image object "note" is skipped even though it carries a ClipGUID and a ClipCaption.
TEST(ZylClipStore, LookupsCountOnlyClips) {
  const TRef<TIniFile> document = testing::ParseDocument(kMixedStore);
  TIniList* store = IniFindSection(document.Get(), u"Tracks");

  // GUIDs match ignoring case. "two" is at index 1 because "note" is not counted, and "three"
  // ("{c}") is at index 2. An empty GUID and a null store both give -1.
  EXPECT_EQ(IndexOfVideoClip(store, u"{a}"), 0);
  EXPECT_EQ(IndexOfVideoClip(store, u"{B}"), 1);  // the image before it does not count
  EXPECT_EQ(IndexOfVideoClip(store, u"{C}"), 2);
  EXPECT_EQ(IndexOfVideoClip(store, u"{D}"), -1);
  EXPECT_EQ(IndexOfVideoClip(store, u""), -1);
  EXPECT_EQ(IndexOfVideoClip(nullptr, u"{A}"), -1);

  // Captions match ignoring case. "sea" also matches "note", but only the clip "two" is returned.
  EXPECT_EQ(IniGetKey(FindVideoClipByCaption(store, u"sea")), u"two");
  EXPECT_EQ(IniGetKey(FindVideoClipByCaption(store, u"BEACH")), u"one");
  EXPECT_EQ(FindVideoClipByCaption(store, u"Lake"), nullptr);

  struct TAt {
    int32_t Index;
    UString Caption;
    UString GUID;
  };
  // Index 2 is a clip with no ClipCaption, so its caption comes back empty. Index 3 is past the
  // last clip and -1 is negative, so both give empty outputs.
  for (const TAt& at :
       {TAt{0, u"Beach", u"{A}"}, TAt{1, u"Sea", u"{B}"}, TAt{2, u"", u"{c}"}, TAt{3, u"", u""}, TAt{-1, u"", u""}}) {
    // Both outputs start as "old", to show they are overwritten even when no clip sits at the
    // index.
    UString caption = u"old";
    UString guid = u"old";
    GetVideoClipAt(store, at.Index, caption, guid);
    EXPECT_EQ(caption, at.Caption) << at.Index;
    EXPECT_EQ(guid, at.GUID) << at.Index;
  }
}

// Slide1's top-level videos show {b}, {A} and {B}; {b} and {B} both name the clip "two". The
// key-frame video k shows {c}, but clip "three" is not moved. [Target] already holds "old" and a
// plain key.
TEST(ZylClipStore, MovesTheClipsThatVideosShow) {
  const TRef<TIniFile> document = testing::ParseDocument(
      std::string("[Slide1]\r\n"
                  "object v1:Video\r\n  ClipGUID={b}\r\nend\r\n"
                  "object v2:Video\r\n  ClipGUID={A}\r\n"
                  "  object KeyPoint1:KeyPoint\r\n    object k:Video\r\n      ClipGUID={c}\r\n    end\r\n  end\r\n"
                  "end\r\n"
                  "object v3:Video\r\n  ClipGUID={B}\r\nend\r\n"
                  "[Target]\r\nkey=1\r\nobject old:VideoClip\r\n  ClipGUID={OLD}\r\nend\r\n") +
      kMixedStore);
  TIniList* store = IniFindSection(document.Get(), u"Tracks");
  TIniList* target = IniFindSection(document.Get(), u"Target");
  MoveUsedClips(IniFindSection(document.Get(), u"Slide1"), store, target);

  std::vector<UString> moved;
  for (TIniObject* clip = IniFirstObject(target); clip; clip = IniNextObject(clip)) moved.push_back(IniGetKey(clip));
  // Moved clips are added after the objects already in [Target]; "two" moves only once although
  // two videos show it.
  EXPECT_EQ(moved, (std::vector<UString>{u"old", u"two", u"one"}));  // in the order the videos show them
  std::vector<UString> stayed;
  for (TIniObject* clip = IniFirstObject(store); clip; clip = IniNextObject(clip)) stayed.push_back(IniGetKey(clip));
  EXPECT_EQ(stayed, (std::vector<UString>{u"note", u"three"}));  // a key frame's video moves nothing
}

// A source clip moves only if the target has no clip with the same GUID, ignoring case. "a" stays
// because of {a}. "b" moves. "b2" stays because {b} is already in the target once "b" has moved.
// "c" moves. Moved clips keep their source order.
TEST(ZylClipStore, MergesClipsTheTargetLacks) {
  const TRef<TIniFile> document = testing::ParseDocument(
      "[Source]\r\n"
      "object a:VideoClip\r\n  ClipGUID={A}\r\nend\r\n"
      "object b:VideoClip\r\n  ClipGUID={B}\r\nend\r\n"
      "object b2:VideoClip\r\n  ClipGUID={b}\r\nend\r\n"
      "object c:VideoClip\r\n  ClipGUID={C}\r\nend\r\n"
      "[Target]\r\n"
      "object ta:VideoClip\r\n  ClipGUID={a}\r\nend\r\n");
  TIniList* source = IniFindSection(document.Get(), u"Source");
  TIniList* target = IniFindSection(document.Get(), u"Target");
  MergeVideoClips(source, target);

  std::vector<UString> merged;
  for (TIniObject* clip = IniFirstObject(target); clip; clip = IniNextObject(clip)) merged.push_back(IniGetKey(clip));
  EXPECT_EQ(merged, (std::vector<UString>{u"ta", u"b", u"c"}));
  std::vector<UString> left;
  for (TIniObject* clip = IniFirstObject(source); clip; clip = IniNextObject(clip)) left.push_back(IniGetKey(clip));
  EXPECT_EQ(left, (std::vector<UString>{u"a", u"b2"}));
}

// MakeIndexedName puts "index:" in front of the name, even for a negative index.
// ExtractIndexedName returns what follows the first colon, or empty text when there is no colon.
// The round trip keeps a name that itself holds a colon.
TEST(ZylClipStore, IndexedNames) {
  EXPECT_EQ(MakeIndexedName(u"clip.mov", 3), u"3:clip.mov");
  EXPECT_EQ(MakeIndexedName(u"a:b", -1), u"-1:a:b");
  struct TCase {
    UString Text;
    UString Name;
  };
  for (const TCase& c : {TCase{u"3:clip.mov", u"clip.mov"}, TCase{u"3:a:b", u"a:b"}, TCase{u"clip.mov", u""},
                         TCase{u"3:", u""}, TCase{u":x", u"x"}, TCase{u"", u""}})
    EXPECT_EQ(ExtractIndexedName(c.Text), c.Name);
  EXPECT_EQ(ExtractIndexedName(MakeIndexedName(u"12:00.mov", 7)), u"12:00.mov");
}

}  // namespace
}  // namespace tamrel
