// Object utilities over document trees: key-point times scaled and
// re-anchored, the undo's section resolver, decimal digits, a user effect
// opened as a one-slide project, and the tree walkers.
#include "project/document/ZylObjectUtils.h"

#include <gtest/gtest.h>

#include "core/text/kxStrings.h"
#include "formats/objtext/kxIni.h"
#include "project/document/ZylProject.h"
#include "project/undo/ZylUndo.h"
#include "slides/keyframes/kxZylKeyFrames.h"
#include "slides/objects/kxZylObjects4.h"
#include "tests/project/EditableProjectKit.h"
#include "tests/project/ProjectTestKit.h"

namespace tamrel {
namespace {

using testing::EditableProjectTest;
using testing::Read;

// Adds nothing to EditableProjectTest; the tests that need NewProject and a folder of their own
// use it.
class ZylObjectUtilsTest : public EditableProjectTest {};

// A parse failure only marks the test as failed, and the document is still returned, so later
// lookups in it may then find nothing.
TRef<TIniFile> Parse(const char16_t* text) {
  TRef<TIniFile> document = MakeRef<TIniFile>();
  EXPECT_TRUE(IniLoadFromValue(document.Get(), TByteString::FromText(text)));
  return document;
}

// Slide1 with an image whose key points carry the given origins and times.
TRef<TIniFile> KeyPointSlide(std::initializer_list<std::pair<const char16_t*, const char16_t*>> points) {
  // The image's DeltaTime1 of 10.5 is there for the rounding check in the normalize test, and
  // every other test built on this slide simply ignores it.
  UString text = u"[Slide1]\nobject Container:Root\n  object a:Image\n    DeltaTime1=10.5\n";
  // Key points are numbered from 1 in the order given, because of the pre-increment, so
  // KeyPoint(document, n) finds the n-th pair of the list.
  int32_t n = 0;
  for (const auto& [origin, time] : points) {
    const UString number = TByteString::FromInt(++n).ToText();
    text += u"    object KeyPoint" + number + u":KeyPoint\n      Origin=" + origin + u"\n      Time=" + time +
            u"\n    end\n";
  }
  text += u"  end\nend\n";
  return Parse(text.c_str());
}

// Follows the same Slide1, Container, a, KeyPointN path that KeyPointSlide writes, and builds the
// name the same way.
TIniObject* KeyPoint(TIniFile* document, int32_t number) {
  TIniObject* root = IniFindObject(IniFindSection(document, u"Slide1"), u"Container");
  return IniFindObject(IniFindObject(root, u"a"), u"KeyPoint" + TByteString::FromInt(number).ToText());
}

// With origin 1000 and factor 2.0, SlideBegin 1500 becomes 3000 and PrevEffectEnd 200 is
// re-anchored to SlideBegin as (1000 + 200) * 2 = 2400. SlideEnd keeps -300. The lowercase
// "slidebegin" is still scaled, 1 to 2, so the origin is matched without regard to case.
TEST(ZylObjectUtils, ScaleKeyPointTimes) {
  TRef<TIniFile> document = KeyPointSlide({{u"SlideBegin", u"1500"}, {u"PrevEffectEnd", u"200"},
                                           {u"SlideEnd", u"-300"}, {u"slidebegin", u"1"}});
  ScaleKeyPointTimes(IniFindSection(document.Get(), u"Slide1"), 1000, 2.0);
  EXPECT_EQ(Read(KeyPoint(document.Get(), 1), u"Time"), u"3000");
  EXPECT_EQ(Read(KeyPoint(document.Get(), 2), u"Origin"), u"SlideBegin");
  EXPECT_EQ(Read(KeyPoint(document.Get(), 2), u"Time"), u"2400");
  EXPECT_EQ(Read(KeyPoint(document.Get(), 3), u"Time"), u"-300") << "other origins stay";
  EXPECT_EQ(Read(KeyPoint(document.Get(), 4), u"Time"), u"2");

  // Halves go to the even neighbour.
  document = KeyPointSlide({{u"SlideBegin", u"5"}, {u"SlideBegin", u"7"}});
  ScaleKeyPointTimes(IniFindSection(document.Get(), u"Slide1"), 0, 0.5);
  EXPECT_EQ(Read(KeyPoint(document.Get(), 1), u"Time"), u"2");
  EXPECT_EQ(Read(KeyPoint(document.Get(), 2), u"Time"), u"4");
}

// Points at time 0 keep their border origin. The others move to SlideBegin: PrevEffectEnd 500
// becomes 1500 and NextEffectBegin -1000 becomes 4000. Under this timing those two anchors
// therefore sit at 1000 and 5000 from the slide's start.
TEST(ZylObjectUtils, NormalizeKeyPointOriginsKeepsBorderPointsAnchored) {
  TRef<TIniFile> document = KeyPointSlide({{u"PrevEffectEnd", u"0"}, {u"NextEffectBegin", u"0"},
                                           {u"SlideEnd", u"0"}, {u"PrevEffectEnd", u"500"},
                                           {u"NextEffectBegin", u"-1000"}});
  const TSlideTimingParams timing{5000, 1000, 2000};
  // The same timing is given as both arguments and the factor is 1.0, so only the re-anchoring
  // shows, without any scaling.
  NormalizeKeyPointOrigins(IniFindSection(document.Get(), u"Slide1"), timing, timing, 1.0);
  struct Case {
    int32_t Point;
    const char16_t* Origin;
    const char16_t* Time;
  };
  for (const Case& c : {Case{1, u"PrevEffectEnd", u"0"}, Case{2, u"NextEffectBegin", u"0"},
                        Case{3, u"SlideEnd", u"0"}, Case{4, u"SlideBegin", u"1500"},
                        Case{5, u"SlideBegin", u"4000"}}) {
    EXPECT_EQ(Read(KeyPoint(document.Get(), c.Point), u"Origin"), c.Origin) << c.Point;
    EXPECT_EQ(Read(KeyPoint(document.Get(), c.Point), u"Time"), c.Time) << c.Point;
  }
  TIniObject* image = IniFindObject(IniFindObject(IniFindSection(document.Get(), u"Slide1"), u"Container"), u"a");
  // Besides the key points, the image's own DeltaTime1 is rounded too, half to even.
  EXPECT_EQ(Read(image, u"DeltaTime1"), u"10") << "10.5 rounds to even";
}

// First is a 1-based position: in "Slide12a" position 6 is the "1". The result is the count of
// digits read, so "007" gives 3 digits with the value 7.
TEST(ZylObjectUtils, ParseDecimalDigitsStopsAtTheFirstNonDigit) {
  struct Case {
    const char16_t* Text;
    int32_t First;
    int32_t Digits;
    int64_t Value;
  };
  for (const Case& c : {Case{u"Slide12a", 6, 2, 12}, Case{u"Slide", 6, 0, 0}, Case{u"42", 1, 2, 42},
                        Case{u"x7", 1, 0, 0}, Case{u"007", 1, 3, 7}}) {
    // The value starts at -1, so the no-digit cases prove the function writes 0 rather than
    // leaving it alone.
    int64_t value = -1;
    EXPECT_EQ(ParseDecimalDigits(c.Text, c.First, value), c.Digits) << ToFileSystemName(c.Text);
    EXPECT_EQ(value, c.Value);
  }
}

// With two slides, "Slide3" and "Slide0" find nothing, while "slide2" is matched without regard to
// case to Item(1). "Slide" without a number and "Slide2a", with a letter after the digits, are not
// slide names and come back as plain document sections.
TEST_F(ZylObjectUtilsTest, SectionResolverOfTheUndo) {
  TRef<TZylProject> project = NewProject({1000, 1000});
  TRef<TCBWrapper> wrapper = MakeRef<TCBWrapper>(project.Get());
  EXPECT_EQ(wrapper->GetProjSection(u"Slide3"), nullptr);
  EXPECT_EQ(wrapper->GetProjSection(u"slide2"), project->Slides->Item(1)->GetSection());
  EXPECT_EQ(wrapper->GetProjSection(u"Slide0"), nullptr);
  TIniList* bare = wrapper->GetProjSection(u"Slide");
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare, IniFindSection(project->Document(), u"Slide")) << "looked up, or added, as a section";
  TIniList* mixed = wrapper->GetProjSection(u"Slide2a");
  EXPECT_EQ(mixed, IniFindSection(project->Document(), u"Slide2a"));
  EXPECT_NE(mixed, project->Slides->Item(1)->GetSection());
  // With no clips in the project, there is no link to update, so the call reports false.
  EXPECT_FALSE(UpdateClipLinks(project.Get())) << "no clips";
}

// A video still flagged WaitForConvert, with no converted file to apply, makes
// ApplyConvertedVideos return false, and both its keys stay as they were.
TEST_F(ZylObjectUtilsTest, WaitingVideosKeepTheirFilesWhileNothingIsConverted) {
  TRef<TZylProject> project = NewProject({1000});
  TIniList* section = project->Slides->Item(0)->GetSection();
  TRef<TIniObject> video = MakeRef<TIniObject>(section, u"v", u"Video");
  IniWriteString(video.Get(), u"FileName", u"/v/old.mov");
  IniWriteString(video.Get(), u"WaitForConvert", u"1");
  EXPECT_FALSE(ApplyConvertedVideos(project.Get(), section));
  EXPECT_EQ(IniReadString(video.Get(), u"FileName", UString()), u"/v/old.mov");
  EXPECT_EQ(IniReadString(video.Get(), u"WaitForConvert", UString()), u"1");
}

TEST_F(ZylObjectUtilsTest, UserEffectWithoutASectionOpensAsOneDefaultSlide) {
  // A null effect section with 4000 still yields one slide of that duration, with cover and scale
  // mode 1, a root container, and a TZylUndo holding one step at index 0.
  TRef<TZylProject> project = OpenUserEffectAsProject(nullptr, 4000);
  ASSERT_EQ(project->Slides->Count(), 1);
  TSlide* slide = project->Slides->Item(0);
  EXPECT_EQ(slide->Duration, 4000);
  EXPECT_EQ(slide->ReadString(u"::CoverMode:0"), u"1");
  EXPECT_EQ(slide->ScaleMode(), 1);
  EXPECT_NE(IniFindObject(slide->GetSection(), u"Container"), nullptr);
  EXPECT_NE(dynamic_cast<TZylUndo*>(project->ProjectUndo.Get()), nullptr);
  EXPECT_EQ(project->ProjectUndo->GetCount(), 1);
  EXPECT_EQ(project->ProjectUndo->CurrentStep(), 0);
  EXPECT_EQ(slide->GetSection(), IniFindSection(project->Document(), u"Slide1"));
  EXPECT_EQ(IniReadSectionString(project->Document(), u"Main", u"globalversion", UString()), u"1");
  EXPECT_EQ(IniReadSectionString(project->Document(), u"Times", u"opt_synchpos1", UString()), u"4000");
}

// CustomEffTime 2000 opened at 3000 gives a factor of 1.5, so the key point at 1000 becomes 1500
// in the project, while the source section keeps 1000.
TEST_F(ZylObjectUtilsTest, UserEffectSectionIsCopiedWithItsTimesScaled) {
  TRef<TIniFile> source = KeyPointSlide({{u"SlideBegin", u"1000"}});
  TIniList* effect = IniFindSection(source.Get(), u"Slide1");
  IniWriteString(effect, u"CustomEffTime", u"2000");
  TRef<TZylProject> project = OpenUserEffectAsProject(effect, 3000);
  TIniList* section = project->Slides->Item(0)->GetSection();
  TIniObject* root = IniFindObject(section, u"Container");
  EXPECT_EQ(Read(IniFindObject(IniFindObject(root, u"a"), u"KeyPoint1"), u"Time"), u"1500");
  EXPECT_EQ(Read(KeyPoint(source.Get(), 1), u"Time"), u"1000") << "the source stays";
}

// LastVideoWithIndex gives {B}, the nested video, which comes after its parent {A} in the walk.
// The GUID lookup ignores case ("{c}" finds {C}), and CollectGUIDs gathers all three.
TEST(ZylObjectUtils, DocumentTreeWalkers) {
  TRef<TIniFile> document = Parse(
      u"[Slide1]\nobject Container:Root\n  object v:Video\n    GUID={A}\n    ImageIndex=1\n"
      u"    object inner:Video\n      GUID={B}\n      ImageIndex=2\n    end\n  end\n"
      u"  object k:KeyPoint\n    object vp:ViewPort\n    end\n  end\n  object t:Text\n    GUID={C}\n  end\nend\n");
  TIniList* slide = IniFindSection(document.Get(), u"Slide1");
  EXPECT_EQ(LastVideoWithIndex(slide), u"{B}");
  EXPECT_NE(FindObjectByGUID(slide, u"{c}"), nullptr);
  EXPECT_EQ(FindObjectByGUID(slide, u"{D}"), nullptr);
  TRef<TStringList> guids = MakeRef<TStringList>();
  CollectGUIDs(slide, guids.Get());
  EXPECT_EQ(guids->ItemCount(), 3);
  EXPECT_TRUE(ContainsViewPort(slide)) << "key points are searched too";

  // A and B have identical keys. C differs both in the case of ref and in lacking EffectParams,
  // and is unequal.
  TRef<TIniFile> effects = Parse(u"[A]\nref=wipe\nEffectParams=1\n[B]\nref=wipe\nEffectParams=1\n[C]\nref=Wipe\n");
  EXPECT_TRUE(EffectsEqual(IniFindSection(effects.Get(), u"A"), IniFindSection(effects.Get(), u"B")));
  EXPECT_FALSE(EffectsEqual(IniFindSection(effects.Get(), u"A"), IniFindSection(effects.Get(), u"C")));
}

}  // namespace
}  // namespace tamrel

namespace tamrel {
namespace {

TEST(ZylObjectUtilsLive, SortObjectsByTreeOrderDropsOtherTrees) {
  TRef<TZylObjectProps> props = MakeRef<TZylObjectProps>();
  // The returned pointer stays valid after the local TRef goes out of scope only because the
  // parent keeps its own reference to the child.
  auto child = [&props](TZylObject* parent) {
    TRef<TZylObject> object = MakeRef<TZylObject>(parent, props.Get());  // the parent holds it
    return object.Get();
  };
  TRef<TZylObject> slide = MakeRef<TZylObject>(nullptr, props.Get());
  TRef<TZylObject> other = MakeRef<TZylObject>(nullptr, props.Get());
  TZylObject* first = child(slide.Get());
  TZylObject* second = child(slide.Get());
  TZylObject* nested = child(second);
  TZylObject* foreign = child(other.Get());
  std::vector<TZylObject*> objects{nested, foreign, first};
  // Both dropped and kept objects follow the slide's tree: foreign lies under another root and is
  // removed, and first precedes nested, which sits under second.
  SortObjectsByTreeOrder(slide.Get(), objects);
  EXPECT_EQ(objects, (std::vector<TZylObject*>{first, nested}));
  EXPECT_EQ(IsInTree(nested, slide.Get()), nested);
  EXPECT_EQ(IsInTree(foreign, slide.Get()), nullptr);
  // IsInTree returns the object itself when it lies under the root, and null for the root or
  // anything outside it.
  EXPECT_EQ(IsInTree(slide.Get(), slide.Get()), nullptr) << "the root is not below itself";
  int32_t visited = 0;
  struct TCounter {
    int32_t* Count;
    void Visit(TZylObject*) { ++*Count; }
  } counter{&visited};
  // The counter is bound as a member callback. Three visits out of the four objects show the root
  // itself is not visited, only first, second and nested.
  ForEachObject(slide.Get(), TObjectCallback::Bind<&TCounter::Visit>(&counter));
  EXPECT_EQ(visited, 3);
}

// FindFlaggedText looks for a text whose IsComment is set: it checks the object itself, then its
// subtree. Plain has no children, and null gives null.
TEST(ZylObjectUtilsLive, TheCommentTextIsFoundInTheTree) {
  TRef<TZylObjectProps> props = MakeRef<TZylObjectProps>();
  TRef<TZylObject> slide = MakeRef<TZylObject>(nullptr, props.Get());
  TRef<TZylObject> group = MakeRef<TZylObject>(slide.Get(), props.Get());
  TRef<TZylText> plain = MakeRef<TZylText>(group.Get(), props.Get());
  EXPECT_EQ(FindFlaggedText(slide.Get()), nullptr);
  TRef<TZylText> comment = MakeRef<TZylText>(group.Get(), props.Get());
  comment->IsComment = true;
  EXPECT_EQ(FindFlaggedText(slide.Get()), comment.Get());
  EXPECT_EQ(FindFlaggedText(comment.Get()), comment.Get()) << "the object itself first";
  EXPECT_EQ(FindFlaggedText(plain.Get()), nullptr);
  EXPECT_EQ(FindFlaggedText(nullptr), nullptr);
}

// Slide1's comment text is skipped, and dialog_2_ is past opt_customdialogscount=1. The four keys
// left are Hello, World, Hello and Help me, so keys 0 and 2 are equal.
TEST_F(ZylObjectUtilsTest, TextKeysOfSlidesAndDialogs) {
  TRef<TIniFile> document = Parse(
      u"[Main]\nopt_customdialogscount=1\n[Times]\nopt_slidescount=2\n"
      u"[Slide1]\nobject Container:Root\n  object a:Text\n    Text=Hello\n  end\n"
      u"  object n:Text\n    Text=Note\n    IsComment=1\n  end\nend\n"
      u"[Slide2]\nobject Container:Root\n  object b:Text\n    Text=World\n  end\n"
      u"  object c:Text\n    Text=Hello\n  end\nend\n"
      u"[dialog_1_]\nobject Container:Root\n  object d:Text\n    Text=Help me\n  end\nend\n"
      u"[dialog_2_]\nobject Container:Root\n  object e:Text\n    Text=Beyond the count\n  end\nend\n");
  TRef<TStringList> keys = CollectProjectTextKeys(document.Get());
  ASSERT_EQ(keys->ItemCount(), 4) << "the comment text and a dialog beyond the count are left out";
  EXPECT_EQ(keys->TextAt(0), keys->TextAt(2)) << "equal texts give equal keys";
  EXPECT_NE(keys->TextAt(0), keys->TextAt(1));
  EXPECT_NE(keys->TextAt(3), keys->TextAt(1));

  TRef<TTextToExeHelper> first = MakeRef<TTextToExeHelper>(1);
  // With the helper's count of 1 the result has 2 keys instead of 4.
  EXPECT_EQ(CollectDocumentTextKeys(first.Get(), document.Get())->ItemCount(), 2) << "slides up to the helper's count";
}

TEST(ZylObjectUtilsLive, KeyFrameAtATime) {
  TRef<TIniFile> document = Parse(u"[S]\nobject a:Image\n  object KeyPoint1:KeyPoint\n    Origin=SlideBegin\n"
                                  u"    Time=0\n  end\n  object KeyPoint2:KeyPoint\n    Origin=SlideBegin\n"
                                  u"    Time=700\n  end\nend\n");
  TRef<TZylObjectProps> plain = MakeRef<TZylObjectProps>();
  TRef<TZylObjectProps> timed = MakeRef<TZylObjectProps>();
  // Only the props loaded from the key points at 0 and 700 are timed; the plain props carry no key
  // frames.
  timed->Load(IniFindObject(IniFindSection(document.Get(), u"S"), u"a"), kxZylKeyFrames::TSlideTiming{});
  TRef<TZylObject> root = MakeRef<TZylObject>(nullptr, plain.Get());
  // The temporary TRef dies at the end of the line, and the parent's reference keeps each object
  // alive.
  TZylObject* first = MakeRef<TZylObject>(root.Get(), plain.Get()).Get();
  TZylObject* keyed = MakeRef<TZylObject>(first, timed.Get()).Get();
  int32_t index = -1;
  // The keyed grandchild is found below root, and index 1 is the second key point, the one at 700.
  // At 699.5 no key frame matches.
  EXPECT_EQ(FindKeyFrameAtTime(root.Get(), index, 700.0), keyed);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(FindKeyFrameAtTime(root.Get(), index, 699.5), nullptr);
}

// The uppercase ".OGG" is detected and the mp4 among the music items counts as video, so
// extensions are compared without regard to case.
TEST(ZylObjectUtilsMedia, MusicReplacedByOneAudioFile) {
  TRef<TIniFile> document = Parse(
      u"[Main]\nobject Music:Music\n  object Track1:TMusicTrack\n    object Item1:TMusicItem\n"
      u"      FileName=/m/song.OGG\n    end\n    object Item2:TMusicItem\n      FileName=/m/clip.mp4\n    end\n  end\nend\n"
      u"[Slide1]\nobject Music:Music\nend\nobject Container:Root\n  object v:Video\n    FileName=/v/a.mp4\n  end\nend\n"
      u"[Tracks]\nobject c:VideoClip\n  FileName=/v/a.mp4\nend\n");
  const TMusicFormats formats = DetectMusicFormats(document.Get());
  EXPECT_TRUE(formats.Ogg);
  EXPECT_TRUE(formats.Video);
  EXPECT_FALSE(formats.Wma || formats.M4a || formats.Flac);
  EXPECT_TRUE(ProjectContainsVideo(document.Get(), false)) << "a video among the music";

  // The slide's own Music goes away. Main's Track1 keeps only Item1, rewritten with the file, its
  // duration 9000 and volume 100, and the video clip in [Tracks] is muted.
  ReplaceMusicWithAudioFile(document.Get(), u"/a/voice.wav", 9000);
  EXPECT_EQ(IniFindObject(IniFindSection(document.Get(), u"Slide1"), u"Music"), nullptr);
  TIniObject* music = IniFindObject(IniFindSection(document.Get(), u"Main"), u"Music");
  ASSERT_NE(music, nullptr);
  TIniObject* item = IniFindObject(IniFindObject(music, u"Track1"), u"Item1");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(Read(item, u"FileName"), u"/a/voice.wav");
  EXPECT_EQ(Read(item, u"Duration"), u"9000");
  EXPECT_EQ(Read(item, u"Volume"), u"100");
  EXPECT_EQ(IniFindObject(IniFindObject(music, u"Track1"), u"Item2"), nullptr);
  EXPECT_EQ(Read(IniFindObject(IniFindSection(document.Get(), u"Tracks"), u"c"), u"Mute"), u"1");
  EXPECT_FALSE(DetectMusicFormats(document.Get()).Video);
  // Slide videos are only counted for slides within opt_slidescount in [Times], so the Slide1
  // video counts once the count is written as 1.
  EXPECT_FALSE(ProjectContainsVideo(document.Get(), false)) << "no slide counted in [Times]";
  IniWriteSectionInteger(document.Get(), u"Times", u"opt_slidescount", 1);
  EXPECT_TRUE(ProjectContainsVideo(document.Get(), false));
}

}  // namespace
}  // namespace tamrel
