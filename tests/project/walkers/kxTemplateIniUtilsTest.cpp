/*
 * Exercises the template INI helpers: lookups along colon-separated object paths, path splitting
 * and escaping, slide end times and key point moments, depth-first walks with cancellation, moving
 * objects and copying section keys, XML child lookup, type and reference parsing, aspect
 * parameters, project-relative file paths, and small text utilities. Each test parses a CRLF INI
 * text with ParseDocument and checks the outcome through the Ini accessors, so every expectation
 * describes the document after a call rather than any internal state.
 */
#include "project/walkers/kxTemplateIniUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/kxStrings.h"
#include "formats/objtext/kxIni.h"
#include "formats/xml/kxDOM.h"
#include "tests/formats/IniTestText.h"

namespace tamrel::kxTemplateIniUtils {
namespace {

using testing::ParseDocument;
using testing::TextOf;

// Two sibling objects share the key Video1: the first holds only the FileName key and the second
// only the Inner object, so reaching Inner proves a lookup keeps searching past the first match.
constexpr const char* kSlide =
    "[Slide1]\r\n"
    "object Container:Root\r\n"
    "  object Video1:Video\r\n"
    "    FileName=/v/a.mp4\r\n"
    "  end\r\n"
    "  object Video1:Video\r\n"
    "    object Inner:Image\r\n"
    "    end\r\n"
    "  end\r\n"
    "end\r\n";

// Every path test starts its lookups from the Slide1 section, not from the document.
TIniList* Slide(TIniFile* document) { return IniFindSection(document, u"Slide1"); }

TEST(TemplateIniPaths, FindIniPathSearchesEveryMatchingObjectAndAddsOnlyKeys) {
  const TRef<TIniFile> document = ParseDocument(kSlide);
  TIniList* slide = Slide(document.Get());
  TIniObject* root = IniFindObject(slide, u"Container");

  // The key of the first Video1; lookups ignore case.
  TIniItem* fileName = FindIniPath(slide, u"container:VIDEO1:FileName", true);
  ASSERT_TRUE(fileName);
  EXPECT_EQ(IniGetString(fileName), u"/v/a.mp4");
  // Only the second Video1 holds Inner: every matching object is searched.
  EXPECT_EQ(IniGetKey(FindObjectByIniPath(slide, u"Container:Video1:Inner")), u"Inner");
  // Inner names an object, not a key, so the item lookup finds nothing, and with false it also
  // adds nothing.
  EXPECT_FALSE(FindItemByIniPath(slide, u"Container:Video1:Inner", false));
  // An empty path names the list it starts from.
  EXPECT_EQ(FindIniPath(slide, u"", false), slide);
  // A null start list yields null even when adding is allowed.
  EXPECT_FALSE(FindIniPath(nullptr, u"a", true));

  // A missing object is never made: the rest of the path becomes a key of
  // the deepest object reached.
  EXPECT_FALSE(FindIniPath(slide, u"Container:Video2:FileName", false));
  TIniItem* added = FindIniPath(slide, u"Container:Video2:FileName", true);
  ASSERT_TRUE(added);
  // The new key lands in Container, the deepest object that matched, and its name is the whole
  // unmatched tail "Video2:FileName".
  EXPECT_EQ(added->Owner(), root);
  EXPECT_EQ(IniGetKey(added), u"Video2:FileName");
  EXPECT_FALSE(IniFindObject(root, u"Video2"));
  // The key's name contains a ':', yet the second call finds it, so an unmatched tail is first
  // tried as one key name before anything is added.
  EXPECT_EQ(FindIniPath(slide, u"Container:Video2:FileName", true), added);  // found, not added twice

  TIniObject* inner = FindObjectByIniPath(slide, u"Container:Video1:Inner");
  // The path is rebuilt upward from the object and stops below the section, so the section name is
  // not part of it.
  EXPECT_EQ(GetIniPath(inner), u"Container:Video1:Inner");
  EXPECT_EQ(GetRootItem(inner), document.Get());
  // A chain that ends outside a section names nothing.
  const TRef<TIniObject> detached = MakeRef<TIniObject>(nullptr, u"Loose", u"Box");
  const TRef<TIniObject> child = MakeRef<TIniObject>(detached.Get(), u"Child", u"Box");
  EXPECT_EQ(GetIniPath(child.Get()), u"");
  // For a chain with no section above it, the root item is the topmost object, and that object,
  // having no owner, has no root item.
  EXPECT_EQ(GetRootItem(child.Get()), detached.Get());
  EXPECT_EQ(GetRootItem(detached.Get()), nullptr);
  EXPECT_EQ(FindChildObjectByName(slide, u"container"), nullptr);  // exact
  EXPECT_EQ(FindChildObjectByName(slide, u"Container"), root);
}

TEST(TemplateIniPaths, SplitSegmentAndParent) {
  std::vector<UString> parts;
  // The return value is the number of segments, and parts is refilled on each call.
  EXPECT_EQ(SplitIniPath(u"a:b", parts), 2);
  EXPECT_EQ(parts, (std::vector<UString>{u"a", u"b"}));
  // A trailing ':' yields an empty last segment, which still counts.
  EXPECT_EQ(SplitIniPath(u"a:", parts), 2);
  EXPECT_EQ(parts, (std::vector<UString>{u"a", u""}));
  // An empty path is one empty segment, not zero segments.
  EXPECT_EQ(SplitIniPath(u"", parts), 1);
  // Any number of segments: nothing has a capacity to overrun.
  UString longPath = u"s";
  for (int i = 0; i < 300; ++i) longPath += u":s";
  // One leading "s" plus 300 appended ":s" gives 301 segments.
  EXPECT_EQ(SplitIniPath(longPath, parts), 301);

  // The segment starting at position 3 runs only to the next ':' at position 5, however far the
  // bound reaches.
  EXPECT_EQ(IniPathSegment(u"ab:cd:ef", 3, 7), u"cd");
  EXPECT_EQ(IniPathSegment(u"ab:cd", 3, 100), u"cd");  // past the end: clipped
  // A start past the text's length yields an empty segment.
  EXPECT_EQ(IniPathSegment(u"ab", 5, 9), u"");
  // The parent is the text up to the last ':' inside the bound; with false the ':' is dropped, as
  // in "ab:cd".
  EXPECT_EQ(IniPathParent(u"ab:cd:ef", 0, 7, false), u"ab:cd");
  // With the bound at 4 the text considered is "ab:c", and true keeps the ':' of the parent.
  EXPECT_EQ(IniPathParent(u"ab:cd:ef", 0, 4, true), u"ab:");
  // Text without any ':' has no parent.
  EXPECT_EQ(IniPathParent(u"abcd", 0, 40, true), u"");
  // '/' is escaped as "//" and ':' as "/:", so escaped separators stay apart from real ones.
  EXPECT_EQ(EscapeIniPath(u"a:b/c"), u"a/:b//c");
}

TEST(TemplateIniTimes, SlideEndTimesAndDurations) {
  const TRef<TIniFile> document =
      ParseDocument("[Times]\r\nopt_synchpos1=4000\r\nopt_synchpos2=9000\r\nopt_synchpos3=7000\r\nopt_synchpos5=1\r\n");
  // The keys opt_synchpos1 to opt_synchpos3 run without a gap; opt_synchpos4 is absent, and
  // opt_synchpos5 sits after that gap.
  TIniList* times = IniFindSection(document.Get(), u"Times");
  EXPECT_EQ(CountSlideEndTimes(times), 3);  // stops at the gap
  EXPECT_EQ(GetSlideEndTime(times, 2), 9000);
  // An index past the counted run reads as 0.
  EXPECT_EQ(GetSlideEndTime(times, 4), 0);
  // Slide 1 has no previous end, so its duration is its own end time, 4000.
  EXPECT_EQ(GetSlideDuration(times, 1), 4000);
  // Slide 2 lasts 9000 - 4000 = 5000.
  EXPECT_EQ(GetSlideDuration(times, 2), 5000);
  EXPECT_EQ(GetSlideDuration(times, 3), 0);  // ends before slide 2: never negative
}

TEST(TemplateIniTimes, KeyPointMomentsByOrigin) {
  // The expected moments place the previous effect end at 1000, the next effect begin at 5000 and
  // the slide end at 7000, which is the sum of the last two fields; the slide begin is 0.
  const TSlideTimes times{1000, 5000, 2000};
  struct TCase {
    const char* Keys;
    int32_t Moment;
  };
  // Origin names are compared without regard to case, an unknown origin counts from the slide
  // begin, and a missing Time counts as 0.
  const std::vector<TCase> cases = {
      {"Time=300\r\n", 300},                              // no origin: the slide's begin
      {"Origin=SlideBegin\r\nTime=300\r\n", 300},
      {"Origin=prevEffectEnd\r\nTime=300\r\n", 1300},
      {"Origin=NextEffectBegin\r\nTime=-200\r\n", 4800},
      {"Origin=slideend\r\nTime=500\r\n", 7500},
      {"Origin=Elsewhere\r\nTime=20\r\n", 20},
      {"Origin=SlideEnd\r\n", 7000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Keys);
    const TRef<TIniFile> document = ParseDocument(std::string("[K]\r\n") + c.Keys);
    EXPECT_EQ(KeyPointTime(IniFindSection(document.Get(), u"K"), times), c.Moment);
  }
}

TEST(TemplateIniTimes, SetKeyPointTimePrefersTheSlideEndAndNeverAZeroPreviousEnd) {
  struct TCase {
    int32_t Moment;
    TSlideTimes Times;
    const char16_t* Origin;
    int32_t Time;
  };
  // A moment equal to the slide end becomes SlideEnd with Time 0, one equal to a non-zero previous
  // end becomes PrevEffectEnd with Time 0, and anything else becomes SlideBegin with the moment as
  // Time.
  const std::vector<TCase> cases = {
      {7000, {1000, 5000, 2000}, u"SlideEnd", 0},
      {1000, {1000, 5000, 2000}, u"PrevEffectEnd", 0},
      {0, {0, 5000, 2000}, u"SlideBegin", 0},          // a previous end of 0 is never chosen
      {3000, {3000, 1000, 2000}, u"SlideEnd", 0},      // both: the slide end wins
      {2500, {1000, 5000, 2000}, u"SlideBegin", 2500},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Moment);
    // The section starts as SlideEnd with Time 9, so each case shows both keys being overwritten.
    const TRef<TIniFile> document = ParseDocument("[K]\r\nOrigin=SlideEnd\r\nTime=9\r\n");
    TIniList* keyPoint = IniFindSection(document.Get(), u"K");
    EXPECT_TRUE(SetKeyPointTime(c.Moment, c.Times, keyPoint));
    EXPECT_EQ(IniGetString(IniFindItem(keyPoint, u"Origin")), c.Origin);
    EXPECT_EQ(IniGetInteger(IniFindItem(keyPoint, u"Time"), -1), c.Time);
    // Reading the written keys back gives the same moment, so the write and the read agree.
    EXPECT_EQ(KeyPointTime(keyPoint, c.Times), c.Moment);
  }
}

TEST(TemplateIniTimes, ParserMakesAbsoluteAndAnchorsOnlyBeginTimes) {
  // k1 counts -100 from the slide end; k2 has no origin and Time 7000, and its class name
  // "keypoint" is lowercase.
  const TRef<TIniFile> document = ParseDocument(
      "[S]\r\nobject i:Image\r\n"
      "  object k1:KeyPoint\r\n    Origin=SlideEnd\r\n    Time=-100\r\n  end\r\n"
      "  object k2:keypoint\r\n    Time=7000\r\n  end\r\nend\r\n");
  TIniList* slide = IniFindSection(document.Get(), u"S");
  const TSlideTimes times{1000, 5000, 2000};
  // Only a begin-based time that equals the slide end (7000 = 5000 + 2000) is rewritten as
  // SlideEnd with Time 0; k1, already relative to the end, keeps its keys, and the lowercase class
  // is still found.
  TKeyPointParser::AnchorTimes(slide, times);
  TIniObject* k1 = FindObjectByIniPath(slide, u"i:k1");
  TIniObject* k2 = FindObjectByIniPath(slide, u"i:k2");
  EXPECT_EQ(IniGetString(IniFindItem(k1, u"Origin")), u"SlideEnd");  // left alone
  EXPECT_EQ(IniGetInteger(IniFindItem(k1, u"Time"), 0), -100);
  EXPECT_EQ(IniGetString(IniFindItem(k2, u"Origin")), u"SlideEnd");  // 7000 is the slide end
  EXPECT_EQ(IniGetInteger(IniFindItem(k2, u"Time"), -1), 0);

  // Moments become SlideBegin times: k1 gets 7000 - 100 = 6900 and k2 returns to 7000.
  TKeyPointParser::MakeTimesAbsolute(slide, times);
  EXPECT_EQ(IniGetString(IniFindItem(k1, u"Origin")), u"SlideBegin");
  EXPECT_EQ(IniGetInteger(IniFindItem(k1, u"Time"), 0), 6900);
  EXPECT_EQ(IniGetInteger(IniFindItem(k2, u"Time"), 0), 7000);
}

// Records the handler's calls and cancels at a named object.
struct TWalkLog {
  std::vector<UString> Calls;
  UString CancelAt;
  void Handle(void* /*data*/, TIniObject* object, bool& cancel) {
    // A "!" marks a call made with cancel already set, which shows the walk calling a handler
    // after a cancel.
    Calls.push_back(IniGetKey(object) + (cancel ? u"!" : u""));
    if (IniGetKey(object) == CancelAt) cancel = true;
  }
};

TEST(TemplateIniWalks, ChildrenFirstAndTheCancelRules) {
  // The tree is a (Box) holding b (Text) and c (Box), followed by d (Box) at the top level.
  const TRef<TIniFile> document = ParseDocument(
      "[S]\r\n"
      "object a:Box\r\n  object b:Text\r\n  end\r\n  object c:Box\r\n  end\r\nend\r\n"
      "object d:Box\r\nend\r\n");
  TIniList* list = IniFindSection(document.Get(), u"S");
  struct TCase {
    const char16_t* ClassName;  // nil: ForEachObject
    const char16_t* CancelAt;
    std::vector<UString> Calls;
    bool Cancelled;
  };
  // Children are visited before their parents, giving b, c, a, d; the class name "box" matches Box
  // without regard to case.
  const std::vector<TCase> cases = {
      {u"box", u"", {u"c", u"a", u"d"}, false},
      {nullptr, u"", {u"b", u"c", u"a", u"d"}, false},
      // The class walk still calls the handler of an object whose subtree
      // cancelled (it sees the cancel), then stops.
      {u"Box", u"c", {u"c", u"a!"}, true},
      {nullptr, u"c", {u"b", u"c"}, true},
      // A non-matching object cancelling in its subtree ends the walk too.
      {u"Text", u"b", {u"b"}, true},
  };
  for (const TCase& c : cases) {
    TWalkLog log;
    log.CancelAt = c.CancelAt;
    const auto handler = TObjectHandler::Bind<&TWalkLog::Handle>(&log);
    // Both walks return true exactly when a handler set cancel.
    const bool cancelled =
        c.ClassName ? ForEachObjectOfClass(list, c.ClassName, handler, nullptr) : ForEachObject(list, handler, nullptr);
    EXPECT_EQ(cancelled, c.Cancelled);
    EXPECT_EQ(log.Calls, c.Calls);
  }
  // A null start gives the first match and a previous match continues the search; c, the Box
  // nested in a, is skipped, since the search after a returns d.
  TIniObject* first = FindNextObjectOfClass(list, u"BOX", nullptr);
  EXPECT_EQ(IniGetKey(first), u"a");
  EXPECT_EQ(IniGetKey(FindNextObjectOfClass(list, u"box", first)), u"d");
}

TEST(TemplateIniWalks, MoveChildObjectsAndCopySectionKeys) {
  const TRef<TIniFile> document = ParseDocument(
      "[A]\r\nk=1\r\nobject x:Box\r\nend\r\nobject y:Box\r\nend\r\n"
      "[B]\r\nk=old\r\nj=2\r\nobject z:Box\r\nend\r\n");
  TIniList* a = IniFindSection(document.Get(), u"A");
  TIniList* b = IniFindSection(document.Get(), u"B");
  // The moved objects are appended after the destination's own objects, so z comes first.
  MoveChildObjects(a, b);
  MoveChildObjects(b, b);  // onto itself: nothing lost, no endless walk
  EXPECT_FALSE(IniFirstObject(a));
  std::vector<UString> names;
  for (TIniObject* o = IniFirstObject(b); o; o = IniNextObject(o)) names.push_back(IniGetKey(o));
  EXPECT_EQ(names, (std::vector<UString>{u"z", u"x", u"y"}));

  // Keys of A overwrite keys of the same name in B, as k shows, while keys found only in B stay.
  CopySectionKeys(a, b);
  EXPECT_EQ(IniGetString(IniFindItem(b, u"k")), u"1");
  EXPECT_EQ(IniGetString(IniFindItem(b, u"j")), u"2");
}

TEST(TemplateIniWalks, XmlChildByAttribute) {
  // Children in order are item/A, other/b and item/b; only the last matches both the tag and the
  // value, so it is found at index 2.
  const TRef<TNamedXMLElement> root = MakeRef<TNamedXMLElement>(u"preset");
  for (const auto& [tag, id] : {std::pair{u"item", u"A"}, std::pair{u"other", u"b"}, std::pair{u"item", u"b"}})
    root->AddChild(tag)->SetAttribute(u"id", id);
  TXMLElement* found = FindXmlChildByAttribute(root.Get(), u"item", u"id", u"b");
  ASSERT_TRUE(found);
  EXPECT_EQ(found, root->GetChild(2));
  // The attribute value is compared with case, so "a" does not match "A".
  EXPECT_FALSE(FindXmlChildByAttribute(root.Get(), u"item", u"id", u"a"));  // exact
  EXPECT_FALSE(FindXmlChildByAttribute(nullptr, u"item", u"id", u"b"));
}

TEST(TemplateIniTypes, NamesClassesAndReferences) {
  // Type names are matched without regard to case, as "slide" and "Mask" show.
  EXPECT_EQ(ObjectTypeByName(u"slide"), zylSlide);
  EXPECT_EQ(ObjectTypeByName(u"MainVideo"), zylVideo);  // table position, as documented
  EXPECT_EQ(ObjectTypeByName(u"video"), zylMainVideo);
  EXPECT_EQ(ObjectTypeByName(u"Mask"), zylMask);
  // "Root" is not in the table and maps to zylUnknown.
  EXPECT_EQ(ObjectTypeByName(u"Root"), zylUnknown);
  TZYLObjectTypes type = zylUnknown;
  // Class names are matched with case and success is reported by the return value, so "box" fails.
  EXPECT_TRUE(ObjectTypeByClass(u"Box", type));
  EXPECT_EQ(type, zylBox);
  EXPECT_FALSE(ObjectTypeByClass(u"box", type));
  UString name = u"kept";
  // A known type writes its name; the value 9 leaves the name as the previous call set it, and
  // rtUnknown clears it.
  ReferenceTypeName(rtViewPort, name);
  EXPECT_EQ(name, u"ViewPort");
  ReferenceTypeName(static_cast<TReferenceType>(9), name);
  EXPECT_EQ(name, u"ViewPort");
  ReferenceTypeName(rtUnknown, name);
  EXPECT_EQ(name, u"");

  struct TRefCase {
    const char16_t* Text;
    bool Ok;
    int32_t First;
    int32_t Second;
  };
  // After the prefix "%reference%", matched in any case, comes one number and an optional
  // ",second"; a missing or empty second reads 0, and on failure both outputs keep their starting
  // values.
  for (const TRefCase& c : std::vector<TRefCase>{{u"%reference%12", true, 12, 0},
                                                  {u"%REFERENCE%3,4", true, 3, 4},
                                                  {u"%reference%5,", true, 5, 0},
                                                  {u"%reference%x", false, -1, -1},
                                                  {u"%reference%", false, -1, -1},
                                                  {u"%refer", false, -1, -1},
                                                  {u"", false, -1, -1}}) {
    int32_t first = -1;
    int32_t second = -1;
    EXPECT_EQ(ParseReference(c.Text, first, second), c.Ok) << std::string(c.Text, c.Text + 3);
    EXPECT_EQ(first, c.First);
    EXPECT_EQ(second, c.Second);
  }

  struct TContainerCase {
    const char16_t* Text;
    bool Ok;
    int32_t Index;
    TReferenceType Type;
  };
  // A "container" prefix in any case is followed by ':' or '.', a type name, and an index after
  // ':' or in parentheses; digits end at the first non-digit, as "7.x" shows. The type is written
  // before the index is checked, so a failure can still set it, as the Video and Image cases show,
  // while the index keeps its starting value.
  for (const TContainerCase& c : std::vector<TContainerCase>{{u"Container:Image:3", true, 3, rtImage},
                                                              {u"container.viewport(12)", true, 12, rtViewPort},
                                                              {u"CONTAINER:Text:7.x", true, 7, rtText},
                                                              {u"container:Video:1", false, -1, rtVideo},
                                                              {u"container:Image:", false, -1, rtImage},
                                                              {u"container:Image", false, -1, rtImage},
                                                              {u"container:", false, -1, rtUnknown},
                                                              {u"contain", false, -1, rtUnknown},
                                                              {u"box:Image:3", false, -1, rtUnknown}}) {
    int32_t index = -1;
    TReferenceType type = rtUnknown;
    EXPECT_EQ(ParseContainerReference(c.Text, index, type), c.Ok);
    EXPECT_EQ(index, c.Index);
    EXPECT_EQ(type, c.Type);
  }

  // The prefix "PresetedMask:" is matched in any case, and the ':' is part of it.
  EXPECT_TRUE(IsPresetedMaskName(u"PresetedMask:circle"));
  EXPECT_TRUE(IsPresetedMaskName(u"PRESETEDMASK:"));
  EXPECT_FALSE(IsPresetedMaskName(u"PresetedMask"));  // 12 characters
  EXPECT_FALSE(IsPresetedMaskName(u"PresetedMask;x"));
}

TEST(TemplateIniAspect, ParamsAndRatios) {
  // AspectParams holds the aspect, then percentages that are read as fractions: 50 becomes 0.5 and
  // 25 becomes 0.25.
  const TRef<TIniFile> document = ParseDocument("[O]\r\nEnableAspect=1\r\nAspectParams=1.5,50,25\r\n");
  TIniList* object = IniFindSection(document.Get(), u"O");
  double aspect = 0, x = 0, y = 0, z = 9;
  // The fourth value is missing, so z is reset from 9 to 0.
  ASSERT_TRUE(GetAspectParams(object, aspect, x, y, z));
  EXPECT_DOUBLE_EQ(aspect, 1.5);
  EXPECT_DOUBLE_EQ(x, 0.5);
  EXPECT_DOUBLE_EQ(y, 0.25);
  EXPECT_DOUBLE_EQ(z, 0);  // missing number
  // The aspect is written with three decimals (1.77777 becomes 1.778) and the fractions as
  // percentages (0.1, 0.5 and 1 become 10, 50 and 100).
  SetAspectParams(object, 1.77777, 0.1, 0.5, 1);
  EXPECT_EQ(IniGetString(IniFindItem(object, u"AspectParams")), u"1.778,10,50,100");
  IniWriteString(object, u"EnableAspect", u"0");
  // With EnableAspect set to 0 the parameters are not reported.
  EXPECT_FALSE(GetAspectParams(object, aspect, x, y, z));

  struct TCase {
    const char16_t* Text;
    bool Ok;
    double Ratio;
  };
  // Only "W:H" with numeric parts and a non-zero height succeeds; every failure sets the ratio to
  // 4/3.
  for (const TCase& c : std::vector<TCase>{
           {u"16:9", true, 16.0 / 9.0}, {u"16:0", false, 4.0 / 3.0}, {u"169", false, 4.0 / 3.0},
           {u"a:9", false, 4.0 / 3.0}, {u":", false, 4.0 / 3.0}}) {
    double ratio = 0;
    EXPECT_EQ(ParseAspectRatio(c.Text, ratio), c.Ok);
    EXPECT_DOUBLE_EQ(ratio, c.Ratio);
  }
}

TEST(TemplateIniPathsOnDisk, RelativeAndAbsoluteFilePaths) {
  // A leading '/' marks an absolute path, a "%...%" placeholder counts as not relative, and an
  // empty path is not relative either.
  EXPECT_TRUE(IsRelativePath(u"pics/a.png"));
  EXPECT_FALSE(IsRelativePath(u"/pics/a.png"));
  EXPECT_FALSE(IsRelativePath(u"%styles%:a"));
  EXPECT_FALSE(IsRelativePath(u""));

  // The project folder is /home/u/show/, taken from ProjectFilePath; Slide3 is absent on purpose.
  const TRef<TIniFile> document = ParseDocument(
      "[Main]\r\nProjectFilePath=/home/u/show/p.zyl\r\n"
      "[Slide1]\r\nobject a:Image\r\n  ImageName=/home/u/show/pics/a.png\r\n"
      "  object v:Video\r\n    FileName=/home/u/clips/v.mp4\r\n  end\r\nend\r\n"
      "[Slide2]\r\nobject b:Image\r\n  ImageName=/home/u/show/b.png\r\nend\r\n"
      "[Slide4]\r\nobject c:Image\r\n  ImageName=/home/u/show/c.png\r\nend\r\n");
  // Paths inside the project folder drop its prefix, paths outside it climb with "..", and keys of
  // nested objects are rewritten as well.
  EXPECT_TRUE(MakeProjectPathsRelative(document.Get()));
  TIniList* slide1 = IniFindSection(document.Get(), u"Slide1");
  EXPECT_EQ(IniGetString(IniFindItem(FindObjectByIniPath(slide1, u"a"), u"ImageName")), u"pics/a.png");
  EXPECT_EQ(IniGetString(IniFindItem(FindObjectByIniPath(slide1, u"a:v"), u"FileName")), u"../clips/v.mp4");
  EXPECT_EQ(IniGetString(IniFindItem(FindObjectByIniPath(IniFindSection(document.Get(), u"Slide2"), u"b"),
                                     u"ImageName")),
            u"b.png");
  // Slide3 is missing: Slide4 is not reached.
  EXPECT_EQ(IniGetString(IniFindItem(FindObjectByIniPath(IniFindSection(document.Get(), u"Slide4"), u"c"),
                                     u"ImageName")),
            u"/home/u/show/c.png");

  // Making the paths absolute undoes the step above for one slide, so "../clips" resolves back to
  // /home/u/clips.
  TZYLFilePathParser::MakeAbsolute(slide1, u"/home/u/show/");
  EXPECT_EQ(IniGetString(IniFindItem(FindObjectByIniPath(slide1, u"a"), u"ImageName")), u"/home/u/show/pics/a.png");
  EXPECT_EQ(IniGetString(IniFindItem(FindObjectByIniPath(slide1, u"a:v"), u"FileName")), u"/home/u/clips/v.mp4");
}

TEST(TemplateIniTexts, DoubleHash) {
  struct TCase {
    const char16_t* Text;
    const char16_t* Result;
  };
  // Only a run of exactly two '#' is replaced, and only when it is the first run of '#' in the
  // text.
  for (const TCase& c : std::vector<TCase>{{u"and ## file(-s)", u"and 7 file(-s)"},
                                           {u"## left", u"7 left"},
                                           {u"at the end ##", u"at the end 7"},
                                           {u"three ### here", u"three ### here"},
                                           {u"one # here ##", u"one # here ##"},  // only the first run counts
                                           {u"none", u"none"}})
    EXPECT_EQ(ReplaceDoubleHash(c.Text, u"7"), c.Result);
}

TEST(TemplateIniTexts, ObjectNamesEncodeAndDecode) {
  // A space becomes '_', and '&' becomes '&' followed by four hex digits of its code.
  EXPECT_EQ(EncodeObjectName(u"a b&c"), u"a_b&0026c");
  EXPECT_EQ(DecodeObjectName(u"a_b&0026c"), u"a b&c");
  // Underscores, ampersands, tabs, separators and non-ASCII characters all survive a round trip.
  for (const UString& name : {UString(u"x_y;z=[1]\t"), UString(u"ä&"), UString(u"&&__")}) {
    EXPECT_EQ(DecodeObjectName(EncodeObjectName(name)), name);
  }
  // A literal '_' is escaped too, so it cannot be read back as a space.
  EXPECT_EQ(EncodeObjectName(u"_"), u"&005F");
  EXPECT_EQ(DecodeObjectName(u"ab&0026"), u"ab&");  // an escape at the very end
  // A shortened escape is decoded from the hex digits that are present.
  EXPECT_EQ(DecodeObjectName(u"ab&26"), u"ab&");    // cut short: the digits present
  EXPECT_EQ(DecodeObjectName(u"ab&"), u"ab&");
  EXPECT_EQ(DecodeObjectName(u"&00zz"), UString(1, u'\0'));  // other characters count as 0
}

TEST(TemplateIniTexts, ListsAndTrimming) {
  std::vector<UString> parts;
  // Blanks before each piece are dropped while blanks after it stay, as "b " shows, and the empty
  // piece between ";;" counts.
  EXPECT_EQ(SplitList(u" a;\tb ;;c", parts, u';'), 4);
  EXPECT_EQ(parts, (std::vector<UString>{u"a", u"b ", u"", u"c"}));
  // Blanks on both sides are removed, including tabs and CR/LF.
  EXPECT_EQ(TrimBlanks(u" \t a b\r\n"), u"a b");

  const TRef<TStringList> strings = MakeRef<TStringList>();
  // "a||b|" splits into "a", "" and "b|".
  SplitBarList(u"a||b|", strings.Get());
  ASSERT_EQ(strings->ItemCount(), 3);
  EXPECT_EQ(strings->TextAt(1), u"");
  EXPECT_EQ(strings->TextAt(2), u"b|");  // a '|' at the very end stays with the last piece
  // Joining with '|' rebuilds the original text, trailing bar included.
  EXPECT_EQ(JoinBarList(strings.Get()), u"a||b|");
  // The list is refilled on each call, so the empty text leaves no items.
  SplitBarList(u"", strings.Get());
  EXPECT_EQ(strings->ItemCount(), 0);
  SplitBarList(u"|", strings.Get());
  EXPECT_EQ(strings->ItemCount(), 1);
}

TEST(TemplateIniTables, PropertyKeysAndTexts) {
  // The sizes of the file key and shadow property tables are fixed here, and ptAutoKey has no
  // property keys.
  EXPECT_EQ(FileKeys().size(), 3u);
  EXPECT_EQ(UString(PropertyText(ptAutoMainImage)), u"AutoMainImage");
  EXPECT_EQ(UString(KeyTypeText(ktAutoKey)), u"AutoKey");
  EXPECT_EQ(PropertyKeys(ptShadow).size(), 7u);
  EXPECT_TRUE(PropertyKeys(ptAutoKey).empty());
  EXPECT_EQ(UString(PropertyKeys(ptAutoMainImage)[0]), u"Picture");
}

}  // namespace
}  // namespace tamrel::kxTemplateIniUtils
