// The main pictures of a slide (kxZylUtils): the objects that carry an
// "ImageIndex", the file and video settings of the main one, and the
// renumbering of one slide's pictures after another's.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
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
using projectfiles::TSlide;
using projectfiles::TSlideMedia;
using projectfiles::TVideoClip;

// Builds one slide media entry of the given kind; a nullopt index leaves ImageIndex unset, which
// the cases below use for objects without the "ImageIndex" key, and the keys are moved in as extra
// settings of the written object.
TSlideMedia Picture(TMediaKind kind, const UString& file, std::optional<int32_t> index, TKeys keys = {}) {
  TSlideMedia media{kind, file};
  media.ImageIndex = index;
  media.Keys = std::move(keys);
  return media;
}

TSlideMedia Image(const UString& file, std::optional<int32_t> index) { return Picture(TMediaKind::Image, file, index); }

TSlideMedia Video(const UString& file, std::optional<int32_t> index, TKeys keys = {}) {
  return Picture(TMediaKind::Video, file, index, std::move(keys));
}

// A one-slide project with the pictures in its root container, in order.
struct TOneSlide {
  // The clips go to the writer first and the one slide after them, so Slide() later finds the
  // pictures as slide number 1 and ClipStore() finds the clips.
  explicit TOneSlide(std::vector<TSlideMedia> pictures, std::vector<TVideoClip> clips = {}) {
    for (const TVideoClip& clip : clips) Writer.Clip(clip);
    TSlide slide;
    slide.MoreMedia = std::move(pictures);
    Writer.Slide(slide);
  }
  // Both lookups go back to the writer's document on each call instead of keeping a pointer.
  TIniList* Slide() const { return SlideSection(Writer.Document(), 1); }
  TIniList* ClipStore() const { return ClipStoreSection(Writer.Document()); }
  // The objects of the root container, in order.
  TIniObject* Object(int32_t position) const {
    // The position counts from 0 in the order the pictures were passed, so Object(0) is the first
    // picture given to the constructor.
    return IniObjectListItem(GetOrCreateRootContainer(Slide())->ChildObjects(), position);
  }

  // Owns the document that every lookup of this fixture reads.
  TProjectWriter Writer;
};

// The video names "{C}" while the store holds "{c}", and the clip's file still wins, so the GUID
// match ignores case; the image is not main because its index 2 is above the video's 1.
TEST(ZylMainPictures, VideoOfAClipNamesTheClipsFileOnlyWithTheStore) {
  TSlideMedia video = Video(u"/v/own.mp4", 1);
  video.ClipGUID = u"{C}";
  const TOneSlide slide({Image(u"/i/later.jpg", 2), video}, {{u"{c}", u"/v/clip.mp4"}});
  EXPECT_EQ(GetMainFileName(slide.Slide(), slide.ClipStore()), u"/v/clip.mp4");
  // With no store, the clip cannot be found and the video's own FileName is the main file.
  EXPECT_EQ(GetMainFileName(slide.Slide(), nullptr), u"/v/own.mp4");
}

// The main file comes from the last object in order among those with the smallest index, while the
// video check succeeds if any of them is a video: in the second case the image wins the file but
// HasVideo is still true.
TEST(ZylMainPictures, MainFileAndVideoByTheSmallestIndex) {
  struct TCase {
    const char* Name;
    std::vector<TSlideMedia> Pictures;
    UString MainFile;
    bool HasVideo;
  };
  // Traces: -4 is below 0 so n.jpg wins; a video without the key does not beat a.jpg at 3; with no
  // indexed picture the file is empty and there is no video.
  const std::vector<TCase> cases = {
      {"the later of two with the smallest index",
       {Image(u"/i/a.jpg", 1), Image(u"/i/b.jpg", 2), Video(u"/v/v.mp4", 1)},
       u"/v/v.mp4",
       true},
      {"an image after the video", {Video(u"/v/v.mp4", 1), Image(u"/i/a.jpg", 1)}, u"/i/a.jpg", true},
      {"only images share the smallest index",
       {Image(u"/i/a.jpg", 1), Video(u"/v/v.mp4", 2), Image(u"/i/b.jpg", 1)},
       u"/i/b.jpg",
       false},
      {"zero and negatives take part", {Image(u"/i/a.jpg", 0), Image(u"/i/n.jpg", -4)}, u"/i/n.jpg", false},
      {"objects without the key do not", {Image(u"/i/a.jpg", 3), Video(u"/v/v.mp4", std::nullopt)}, u"/i/a.jpg", false},
      {"no picture takes part", {Image(u"/i/a.jpg", std::nullopt)}, u"", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TOneSlide slide(c.Pictures);
    EXPECT_EQ(GetMainFileName(slide.Slide(), slide.ClipStore()), c.MainFile);
    TVideoIniParams params;
    EXPECT_EQ(GetMainVideoParams(slide.Slide(), slide.ClipStore(), params), c.HasVideo);
  }
}

// Only a whole integer counts: empty, letters and "2x" are dropped, while " 3" with a leading
// space reads as 3 and "0" and "-5" take part.
TEST(ZylMainPictures, ImageIndexTextsTable) {
  struct TCase {
    std::string Value;
    bool TakesPart;
    int32_t Index;
  };
  const std::vector<TCase> cases = {{"", false, 0},   {"abc", false, 0}, {"2x", false, 0}, {"0", true, 0},
                                    {"-5", true, -5}, {"7", true, 7},    {" 3", true, 3}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Value);
    const TRef<TIniFile> document = testing::ParseDocument(
        "[Slide1]\r\nobject a:Image\r\n  ImageName=/i/a.jpg\r\n  ImageIndex=" + c.Value + "\r\nend\r\n");
    TIniList* slide = IniFindSection(document.Get(), u"Slide1");
    std::vector<TIniObjectWrapper> wrappers;
    // The caller seeds the running minimum; with nothing collected it stays at kMaxImageIndex, the
    // same value GetMinImageIndex returns for a slide with no indexed picture.
    int32_t minIndex = kMaxImageIndex;
    CollectIndexedObjects(slide, nullptr, wrappers, minIndex);
    ASSERT_EQ(wrappers.size(), c.TakesPart ? 1u : 0u);
    EXPECT_EQ(GetMinImageIndex(slide), c.TakesPart ? c.Index : kMaxImageIndex);
    if (!c.TakesPart) continue;
    EXPECT_EQ(wrappers[0].ImageIndex, c.Index);
    EXPECT_EQ(wrappers[0].FileName, u"/i/a.jpg");
    EXPECT_EQ(minIndex, c.Index);
  }
}

// Walks depth first: the container has no index and is skipped, yet its video v (2) and the image
// inside that video (3) are both collected; the image under the KeyPoint and the Text object with
// index 1 are left out.
TEST(ZylMainPictures, CollectsDepthFirstWithoutKeyFrames) {
  const TRef<TIniFile> document = testing::ParseDocument(
      "[Slide1]\r\n"
      "object outer:Container\r\n"
      "  object v:Video\r\n    FileName=/v/v.mp4\r\n    ClipGUID={C}\r\n    ImageIndex=2\r\n"
      "    object inner:Image\r\n      ImageName=/i/inner.jpg\r\n      ImageIndex=3\r\n    end\r\n"
      "    object KeyPoint1:KeyPoint\r\n"
      "      object k:Image\r\n        ImageName=/i/k.jpg\r\n        ImageIndex=1\r\n      end\r\n"
      "    end\r\n"
      "  end\r\n"
      "end\r\n"
      "object t:Text\r\n  ImageIndex=1\r\nend\r\n"
      "[Tracks]\r\nobject clip:VideoClip\r\n  ClipGUID={C}\r\n  FileName=/v/clip.mp4\r\nend\r\n");
  TIniList* slide = IniFindSection(document.Get(), u"Slide1");
  TIniList* store = IniFindSection(document.Get(), u"Tracks");
  std::vector<TIniObjectWrapper> wrappers;
  // Seeded at 10 so that the result 2 shows the call lowering it.
  int32_t minIndex = 10;
  CollectIndexedObjects(slide, store, wrappers, minIndex);
  ASSERT_EQ(wrappers.size(), 2u);
  EXPECT_EQ(IniGetKey(wrappers[0].Obj), u"v");
  // With a store, a video's Clip is the store object with the same ClipGUID and its FileName is
  // taken from the clip, not from the object.
  EXPECT_EQ(IniGetKey(wrappers[0].Clip), u"clip");
  EXPECT_EQ(wrappers[0].FileName, u"/v/clip.mp4");
  EXPECT_EQ(IniGetKey(wrappers[1].Obj), u"inner");
  // An image has no clip, so Clip stays null.
  EXPECT_EQ(wrappers[1].Clip, nullptr);
  EXPECT_EQ(minIndex, 2);  // the key frame's picture and the text do not count

  // Appends, and only lowers the smallest index.
  int32_t lower = 1;
  // A second call appends to the same vector, 2 + 2 = 4 entries, and with no store the video at
  // wrappers[2] keeps its own file; the minimum stays 1 because 2 is not below it.
  CollectIndexedObjects(slide, nullptr, wrappers, lower);
  EXPECT_EQ(wrappers.size(), 4u);
  EXPECT_EQ(wrappers[2].Clip, nullptr);
  EXPECT_EQ(wrappers[2].FileName, u"/v/v.mp4");
  EXPECT_EQ(lower, 1);
}

// The free index is the smallest positive integer not in use: 1, 2, 4 give 3; 0, -1, 2 leave 1
// free; 2, 1, 1 give 3; no indexes give 1.
TEST(ZylMainPictures, FreeIndexTable) {
  struct TCase {
    const char* Name;
    std::vector<TSlideMedia> Pictures;
    int32_t Free;
  };
  const std::vector<TCase> cases = {
      {"gap", {Image(u"/i/a.jpg", 1), Video(u"/v/b.mp4", 2), Image(u"/i/c.jpg", 4)}, 3},
      {"none in use", {Image(u"/i/a.jpg", std::nullopt)}, 1},
      {"only others", {Image(u"/i/a.jpg", 0), Image(u"/i/b.jpg", -1), Image(u"/i/c.jpg", 2)}, 1},
      {"dense", {Image(u"/i/a.jpg", 2), Image(u"/i/b.jpg", 1), Image(u"/i/c.jpg", 1)}, 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TOneSlide slide(c.Pictures);
    EXPECT_EQ(GetFreeImageIndex(slide.Slide()), c.Free);
  }
  // A null slide reads as empty: 1 is free and the minimum is kMaxImageIndex.
  EXPECT_EQ(GetFreeImageIndex(nullptr), 1);
  EXPECT_EQ(GetMinImageIndex(nullptr), kMaxImageIndex);
}

// Gathers the keys of the objects that ForEachMainObject reports, in call order.
struct TCollector {
  std::vector<UString> Names;
  void Found(TIniObject* object) { Names.push_back(IniGetKey(object)); }
};

// With -1 the walk uses the slide's smallest index, here 2, which matches first and last; an
// explicit index such as 5 selects only the objects at that index.
TEST(ZylMainPictures, ForEachMainObject) {
  TSlideMedia first = Image(u"/i/a.jpg", 2);
  first.Name = u"first";
  TSlideMedia other = Image(u"/i/b.jpg", 5);
  other.Name = u"other";
  TSlideMedia last = Video(u"/v/c.mp4", 2);
  last.Name = u"last";
  const TOneSlide slide({first, other, last});

  TCollector collector;
  // The handler holds a pointer to the collector, so the collector has to outlive every call
  // below.
  const auto handler = TMainObjReplaceCallBack::Bind<&TCollector::Found>(&collector);
  // With a handler the call reports every match and returns null.
  EXPECT_EQ(ForEachMainObject(slide.Slide(), handler, -1), nullptr);
  EXPECT_EQ(collector.Names, (std::vector<UString>{u"first", u"last"}));
  collector.Names.clear();
  ForEachMainObject(slide.Slide(), handler, 5);
  EXPECT_EQ(collector.Names, std::vector<UString>{u"other"});

  // Without a handler the call returns one object, the last match (last rather than first for 2),
  // or null when no object has the index or the slide is null.
  EXPECT_EQ(IniGetKey(ForEachMainObject(slide.Slide(), {}, -1)), u"last");
  EXPECT_EQ(IniGetKey(ForEachMainObject(slide.Slide(), {}, 5)), u"other");
  EXPECT_EQ(ForEachMainObject(slide.Slide(), {}, 3), nullptr);
  EXPECT_EQ(ForEachMainObject(nullptr, {}, -1), nullptr);
}

TEST(ZylMainPictures, VideoParamsFromTheClipOrTheObject) {
  // StartZYLTime is read into the field StartZUDTime, and the other keys keep their names.
  const TKeys videoKeys = {{u"StartVideoTime", u"1500"},
                           {u"StartZYLTime", u"250"},
                           {u"Duration", u"4000"},
                           {u"Mute", u"1"},
                           {u"FPSMultiplier", u"0.5"}};
  {
    const TOneSlide slide({Image(u"/i/a.jpg", 1), Video(u"/v/v.mp4", 1, videoKeys)});
    TVideoIniParams params;
    // Preset to true to show that the call overwrites IsClip when the main video has no clip.
    params.IsClip = true;
    ASSERT_TRUE(GetMainVideoParams(slide.Slide(), slide.ClipStore(), params));
    EXPECT_FALSE(params.IsClip);
    EXPECT_EQ(params.FileName, u"/v/v.mp4");
    EXPECT_EQ(params.StartVideoTime, 1500);
    EXPECT_EQ(params.StartZUDTime, 250);
    EXPECT_EQ(params.Duration, 4000);
    EXPECT_TRUE(params.Mute);
    EXPECT_EQ(params.FPSMultiplier, 0.5);
  }
  {
    // The clip's settings count, and missing keys read their defaults.
    TSlideMedia video = Video(u"/v/own.mp4", 1, videoKeys);
    video.ClipGUID = u"{C}";
    const TOneSlide slide({video}, {{u"{C}", u"/v/clip.mp4", u"", false, {{u"Duration", u"900"}}}});
    TVideoIniParams params;
    ASSERT_TRUE(GetMainVideoParams(slide.Slide(), slide.ClipStore(), params));
    EXPECT_TRUE(params.IsClip);
    EXPECT_EQ(params.FileName, u"/v/clip.mp4");
    EXPECT_EQ(params.StartVideoTime, 0);
    EXPECT_EQ(params.Duration, 900);
    EXPECT_FALSE(params.Mute);
    EXPECT_EQ(params.FPSMultiplier, 1);
  }
}

// Index 1 is the smallest, so the plain video and the clip video are written and the image at 1
// and the video at 2 are not; a video with a clip gets the values in its clip object instead of in
// itself.
TEST(ZylMainPictures, SetVideoParamsWritesEveryMainVideoOrItsClip) {
  TSlideMedia clipVideo = Video(u"/v/own.mp4", 1, {{u"Duration", u"10"}});
  clipVideo.ClipGUID = u"{C}";
  const TOneSlide slide({Video(u"/v/plain.mp4", 1), Image(u"/i/a.jpg", 1), clipVideo, Video(u"/v/second.mp4", 2)},
                        {{u"{C}", u"/v/clip.mp4"}});
  TVideoIniParams params;
  params.FileName = u"/v/new.mp4";
  params.StartVideoTime = 100;
  params.StartZUDTime = 200;
  params.Duration = 3000;
  params.Mute = true;
  params.FPSMultiplier = 2;
  // IsClip is input only; it is never written as a key (checked at 263).
  params.IsClip = true;
  SetMainVideoParams(slide.Slide(), slide.ClipStore(), params);

  TIniObject* plain = slide.Object(0);
  EXPECT_EQ(IniReadString(plain, u"FileName", u""), u"/v/new.mp4");
  EXPECT_EQ(IniReadString(plain, u"StartVideoTime", u""), u"100");
  EXPECT_EQ(IniReadString(plain, u"StartZYLTime", u""), u"200");
  EXPECT_EQ(IniReadString(plain, u"Duration", u""), u"3000");
  EXPECT_EQ(IniReadString(plain, u"Mute", u""), u"1");
  // Booleans are written as "1" and the multiplier as "2", the same text the reader parses back.
  EXPECT_EQ(IniReadString(plain, u"FPSMultiplier", u""), u"2");
  EXPECT_EQ(IniFindItem(plain, u"IsClip"), nullptr);
  EXPECT_EQ(IniFindItem(slide.Object(1), u"FileName"), nullptr);  // an image is left alone

  TIniObject* clip = FindVideoClipByGUID(slide.ClipStore(), u"{C}");
  EXPECT_EQ(IniReadString(clip, u"FileName", u""), u"/v/new.mp4");
  EXPECT_EQ(IniReadString(clip, u"Duration", u""), u"3000");
  EXPECT_EQ(IniReadString(slide.Object(2), u"FileName", u""), u"/v/own.mp4");  // the clip took them
  EXPECT_EQ(IniReadString(slide.Object(2), u"Duration", u""), u"10");
  EXPECT_EQ(IniReadString(slide.Object(3), u"FileName", u""), u"/v/second.mp4");

  // Reading back after the write shows that the written keys round-trip through
  // GetMainVideoParams.
  TVideoIniParams back;
  ASSERT_TRUE(GetMainVideoParams(slide.Slide(), slide.ClipStore(), back));
  EXPECT_EQ(back.FileName, params.FileName);
  EXPECT_EQ(back.Duration, params.Duration);
  EXPECT_EQ(back.FPSMultiplier, params.FPSMultiplier);
  EXPECT_TRUE(back.Mute);
  EXPECT_FALSE(back.IsClip);  // the first main video shows no clip
}

// Records the indexed objects and cancels at the named ones.
struct TIndexedRecorder {
  std::vector<UString> Names;
  std::vector<UString> CancelAt;
  TRefObject* Sender = nullptr;

  void Found(TRefObject* sender, TIniObject* object, bool& cancel) {
    EXPECT_FALSE(cancel);
    Sender = sender;
    Names.push_back(IniGetKey(object));
    cancel = std::find(CancelAt.begin(), CancelAt.end(), IniGetKey(object)) != CancelAt.end();
  }
};

// ForEachIndexedObject reports any object whose ImageIndex is non-empty, even the non-numeric "x"
// of b1, and skips the empty one and the Text object; unlike CollectIndexedObjects it also enters
// key frames, so k is reported.
TEST(ZylMainPictures, ForEachIndexedObjectCancelStopsOneContainer) {
  const TRef<TIniFile> document = testing::ParseDocument(
      "[Slide1]\r\n"
      "object a:Image\r\n  ImageIndex=1\r\nend\r\n"
      "object box:Container\r\n"
      "  object b1:Video\r\n    ImageIndex=x\r\n"
      "    object b1child:Image\r\n      ImageIndex=4\r\n    end\r\n"
      "  end\r\n"
      "  object b2:Image\r\n    ImageIndex=2\r\n  end\r\n"
      "end\r\n"
      "object none:Image\r\n  ImageIndex=\r\nend\r\n"
      "object text:Text\r\n  ImageIndex=1\r\nend\r\n"
      "object c:Image\r\n  ImageIndex=3\r\n"
      "  object KeyPoint1:KeyPoint\r\n    object k:Image\r\n      ImageIndex=1\r\n    end\r\n  end\r\n"
      "end\r\n");
  TIniList* slide = IniFindSection(document.Get(), u"Slide1");
  // The sender is only passed through; the recorder checks that each call gets this same pointer.
  const TRef<TRefObject> sender = MakeRef<TRefObject>();

  TIndexedRecorder all;
  ForEachIndexedObject(sender.Get(), slide, TOnFindIniObject::Bind<&TIndexedRecorder::Found>(&all));
  EXPECT_EQ(all.Names, (std::vector<UString>{u"a", u"b1", u"b1child", u"b2", u"c", u"k"}));
  EXPECT_EQ(all.Sender, sender.Get());

  // Cancelling at the container's first picture skips its children and the
  // rest of the container, never the objects after it.
  TIndexedRecorder cancelling;
  cancelling.CancelAt = {u"b1"};
  ForEachIndexedObject(sender.Get(), slide, TOnFindIniObject::Bind<&TIndexedRecorder::Found>(&cancelling));
  EXPECT_EQ(cancelling.Names, (std::vector<UString>{u"a", u"b1", u"c", u"k"}));

  // Cancelling at an object of the root container ends the whole walk, since the root is the
  // container that stops.
  TIndexedRecorder atTop;
  atTop.CancelAt = {u"a"};
  ForEachIndexedObject(sender.Get(), slide, TOnFindIniObject::Bind<&TIndexedRecorder::Found>(&atTop));
  EXPECT_EQ(atTop.Names, std::vector<UString>{u"a"});
}

// Reads the ImageIndex of each root object in order, with 0 for a missing key; the const_cast is
// needed because GetOrCreateRootContainer takes a non-const list.
std::vector<int32_t> IndexesOf(const TIniList* slide) {
  std::vector<int32_t> indexes;
  for (TIniObject* object = IniFirstObject(GetOrCreateRootContainer(const_cast<TIniList*>(slide))); object;
       object = IniNextObject(object))
    indexes.push_back(IniGetInteger(IniFindItem(object, u"ImageIndex"), 0));
  return indexes;
}

// A's picture keeps its index when B has the same file at that index or B does not use it; it
// takes B's index for the same file; otherwise it gets one above the highest index in use.
TEST(ZylMainPictures, RenumberTable) {
  struct TCase {
    const char* Name;
    std::vector<TSlideMedia> A;
    std::vector<TSlideMedia> B;
    std::vector<int32_t> Expected;  // A's indexes afterwards
  };
  // For "taken indexes count": x clashes with B's 1 and gets 2, y keeps the free 6, then z clashes
  // with y's new 6 and gets 7; "A.jpg" differs from "a.jpg", so the comparison is case-sensitive.
  const std::vector<TCase> cases = {
      {"same index and file kept",
       {Image(u"/i/a.jpg", 1), Video(u"/v/b.mp4", 2)},
       {Image(u"/i/a.jpg", 1), Video(u"/v/b.mp4", 2)},
       {1, 2}},
      {"a free index is taken", {Image(u"/i/x.jpg", 3)}, {Image(u"/i/a.jpg", 1)}, {3}},
      {"the file's index in B", {Image(u"/i/b.jpg", 1)}, {Image(u"/i/a.jpg", 1), Image(u"/i/b.jpg", 2)}, {2}},
      {"a new number after B's", {Image(u"/i/x.jpg", 1)}, {Image(u"/i/a.jpg", 1), Image(u"/i/b.jpg", 4)}, {5}},
      {"taken indexes count for the next",
       {Image(u"/i/x.jpg", 1), Image(u"/i/y.jpg", 6), Image(u"/i/z.jpg", 6)},
       {Image(u"/i/a.jpg", 1)},
       {2, 6, 7}},
      {"files match exactly", {Image(u"/i/A.jpg", 1)}, {Image(u"/i/a.jpg", 1)}, {2}},
      {"no positive index or no file: untouched",
       {Image(u"/i/x.jpg", 0), Image(u"", 1), Image(u"/i/y.jpg", std::nullopt)},
       {Image(u"/i/a.jpg", 1)},
       {0, 1, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TProjectWriter writer;
    TSlide a;
    a.MoreMedia = c.A;
    TSlide b;
    b.MoreMedia = c.B;
    writer.Slide(a).Slide(b);
    // B's indexes are kept from before the call so the check below can see that B was not changed.
    const std::vector<int32_t> before = IndexesOf(SlideSection(writer.Document(), 2));
    RenumberMainImages(SlideSection(writer.Document(), 1), SlideSection(writer.Document(), 2));
    EXPECT_EQ(IndexesOf(SlideSection(writer.Document(), 1)), c.Expected);
    EXPECT_EQ(IndexesOf(SlideSection(writer.Document(), 2)), before);  // B is only read
  }
}

// A's image clashes with B's 1 and becomes 2; the video in its key frame, also at 1, then becomes
// 3, so renumbering, unlike collecting main pictures, visits key frames and counts the indexes
// already handed out.
TEST(ZylMainPictures, RenumberReadsKeyFrames) {
  const TRef<TIniFile> document = testing::ParseDocument(
      "[A]\r\nobject a:Image\r\n  ImageName=/i/x.jpg\r\n  ImageIndex=1\r\n"
      "  object KeyPoint1:KeyPoint\r\n    object k:Video\r\n      FileName=/v/k.mp4\r\n      ImageIndex=1\r\n"
      "    end\r\n  end\r\nend\r\n"
      "[B]\r\nobject b:Image\r\n  ImageName=/i/b.jpg\r\n  ImageIndex=1\r\nend\r\n");
  RenumberMainImages(IniFindSection(document.Get(), u"A"), IniFindSection(document.Get(), u"B"));
  TIniObject* a = IniFindObject(IniFindSection(document.Get(), u"A"), u"a");
  EXPECT_EQ(IniReadString(a, u"ImageIndex", u""), u"2");
  EXPECT_EQ(IniReadString(IniFindObject(IniFindObject(a, u"KeyPoint1"), u"k"), u"ImageIndex", u""), u"3");
}

}  // namespace
}  // namespace tamrel
