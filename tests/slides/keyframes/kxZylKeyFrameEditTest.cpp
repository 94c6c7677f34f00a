/*
 * Tests the editing side of key frames and object props. Each test builds an object block with
 * TBlockText, loads it through TBlockDocument and LoadProps, and changes times, values, key frames
 * or children. It then reads the raw keys left in the same document blocks with Raw and
 * NestedNames, so an edit is judged by the text it would save, not only by the value held in
 * memory. The last test saves the edited document, reads it into a new tree and compares evaluated
 * values over the whole slide.
 */
#include "slides/keyframes/kxZylKeyFrameEdit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/streams/kxStream.h"
#include "formats/objtext/kxIni.h"
#include "tests/slides/keyframes/KeyFrameDocuments.h"

namespace tamrel {
namespace {

using namespace tamrel::testing;

std::string Raw(TIniList* block, const char16_t* key) {
  const TIniItem* item = IniFindItem(block, key);
  return item ? IniGetRawValue(item).ToAnsi() : "<none>";
}

// Names of the nested blocks in block order.
std::vector<std::string> NestedNames(TIniList* block) {
  std::vector<std::string> names;
  for (TIniObject* nested = IniFirstObject(block); nested; nested = IniNextObject(nested))
    names.push_back(nested->Key().ToAnsi());
  return names;
}

// Each case stores one key frame time and checks the chosen origin, the stored relative time and
// that RelativeTime equals the time minus its origin's time.
TEST(ZylKeyFrameEdit, StoringATimePicksTheOriginItLiesOn) {
  const struct {
    const char* Name;
    kxZylKeyFrames::TSlideTiming Timing;
    double Time;
    bool FromBegin;
    const char* Origin;
    const char* Stored;
  } cases[] = {
      {"zero-length transition at 0", Timing(5000), 0, false, "PrevEffectEnd", "0"},
      {"end of the transition in", Timing(5000, 500), 500.00005, false, "PrevEffectEnd", "0"},
      {"next effect begin", Timing(5000, 0, 300), 4700, false, "NextEffectBegin", "0"},
      {"slide end", Timing(5000, 0, 300), 5000, false, "SlideEnd", "0"},
      {"next effect of length 0 first", Timing(5000), 5000, false, "NextEffectBegin", "0"},
      {"between", Timing(5000, 500, 300), 1234.5, false, "SlideBegin", "1234"},
      {"store from begin", Timing(5000, 0, 300), 4700, true, "SlideBegin", "4700"},
  };
  // A fresh document per case keeps earlier stores from leaking into later cases.
  for (const auto& c : cases) {
    const TBlockDocument document(Block("Image").Add(KeyPoint("0")));
    const TRef<TZylObjectProps> props = LoadProps(document, c.Timing);
    // Only the store-from-begin case makes this call, and the test then expects 4700 to be stored
    // against SlideBegin although it lies exactly on the next effect's begin.
    if (c.FromBegin) props->SetSlideTiming(c.Timing, false, 1);
    TZylKeyFrame* keyFrame = props->KeyFrames().At(0);
    keyFrame->SetTime(c.Time);
    // With Timing(5000, 500) the time 500.00005 is expected to count as the end of the transition
    // in, so it is stored as 0 after PrevEffectEnd. With no next effect, 5000 is both the next
    // effect's begin and the slide end, and NextEffectBegin is expected to win. The between case
    // is expected to write 1234.5 as 1234.
    keyFrame->StoreTime();
    EXPECT_EQ(Raw(keyFrame->Ini(), u"Origin"), c.Origin) << c.Name;
    EXPECT_EQ(Raw(keyFrame->Ini(), u"Time"), c.Stored) << c.Name;
    EXPECT_NEAR(keyFrame->RelativeTime(), c.Time - TZylKeyFrame::OriginTime(c.Timing, keyFrame->Origin()), 1e-9);
  }
}

// A position is stored as one "x,y" key, so writing one half must leave the other half's slot in
// place; each write also updates the grps mask and the change counter.
TEST(ZylKeyFrameEdit, SetValueWritesPlainAndPairKeysAndTheGroup) {
  const TBlockDocument document(Block("Image").Add(KeyPoint("0").Key("grps", "0").Key("Position", "")));
  const TRef<TZylObjectProps> props = LoadProps(document, Timing(5000));
  TZylKeyFrame* keyFrame = props->KeyFrames().At(0);
  const int32_t before = props->KeyFrames().ChangeCount;
  keyFrame->SetValue(kParamPosY, 12.5);
  // Only Y is known so far, so the X slot stays empty before the comma.
  EXPECT_EQ(Raw(keyFrame->Ini(), u"Position"), ",12.5");
  EXPECT_EQ(Raw(keyFrame->Ini(), u"grps"), "2");
  EXPECT_GT(props->KeyFrames().ChangeCount, before);
  keyFrame->SetValue(kParamPosX, -3);
  EXPECT_EQ(Raw(keyFrame->Ini(), u"Position"), "-3,12.5");
  keyFrame->SetValue(kParamCenterY, 0.1);
  EXPECT_EQ(Raw(keyFrame->Ini(), u"CenterPos"), ",0.1");
  keyFrame->SetValue(kParamOpacity, 33.1234567);
  // Opacity is written with six decimals.
  EXPECT_EQ(Raw(keyFrame->Ini(), u"Opacity"), "33.123457");
  EXPECT_EQ(Raw(keyFrame->Ini(), u"grps"), "19");  // Opacity, Pos, Center
  // Reading the keys back must give the values just written.
  keyFrame->ReloadValues();
  EXPECT_FLOAT_EQ(keyFrame->ValueOf(kParamPosX), -3);
  EXPECT_FLOAT_EQ(keyFrame->ValueOf(kParamPosY), 12.5);

  // Narrowing the groups makes position read as its default even though the Position key is still
  // in the block.
  keyFrame->SetGroups(1);
  EXPECT_EQ(Raw(keyFrame->Ini(), u"grps"), "1");
  EXPECT_FLOAT_EQ(keyFrame->ValueOf(kParamPosX), ParamInfo(kParamPosX).Default);
}

// A MaskStencil object accepts neither value writes nor new key frames.
TEST(ZylKeyFrameEdit, KindsWithoutValuesAreNotEdited) {
  const TBlockDocument document(Block("MaskStencil").Add(KeyPoint("0").Key("grps", "0")));
  const TRef<TZylObjectProps> props = LoadProps(document, Timing(5000));
  props->KeyFrames().At(0)->SetValue(kParamOpacity, 5);
  EXPECT_EQ(Raw(props->KeyFrames().At(0)->Ini(), u"Opacity"), "<none>");
  EXPECT_EQ(props->InsertKeyFrame(nullptr, 100), nullptr);
}

// The Child block before the key frames checks that insertion and renumbering count only key frame
// blocks.
TEST(ZylKeyFrameEdit, AnInsertedKeyFrameTakesItsPlaceAndTheBlocksAreRenumbered) {
  const TBlockDocument document(Block("Image")
                                    .Add(Child("Box", GuidText(1)))
                                    .Add(Block("KeyPoint", "KeyPoint1").Key("Time", "0").Key("Opacity", "0"))
                                    .Add(Block("KeyPoint", "KeyPoint2").Key("Time", "1000").Key("Opacity", "100")));
  const TRef<TZylObjectProps> props = LoadProps(document, Timing(5000));
  TZylKeyFrame* source = props->KeyFrames().At(1);
  // Time 400 lies between the key frames at 0 and 1000, so the new key frame is expected at index
  // 1. It takes its values, such as Opacity 100, from the source key frame.
  TZylKeyFrame* inserted = props->InsertKeyFrame(source, 400);
  ASSERT_NE(inserted, nullptr);
  EXPECT_EQ(inserted->Index(), 1);
  // After renumbering, the key frame blocks are named KeyPoint1 to KeyPoint3 in time order, and
  // the Child block keeps its place.
  EXPECT_EQ(NestedNames(document.Root()), (std::vector<std::string>{"Child", "KeyPoint1", "KeyPoint2", "KeyPoint3"}));
  std::vector<std::string> times;
  // Starts at the second nested block to skip the Child block.
  for (TIniObject* block = IniNextObject(IniFirstObject(document.Root())); block; block = IniNextObject(block))
    times.push_back(Raw(block, u"Time"));
  EXPECT_EQ(times, (std::vector<std::string>{"0", "400", "1000"}));
  EXPECT_EQ(Raw(inserted->Ini(), u"Opacity"), "100");
  // substr(0, 0) is empty, so this compares the stored grps with the source's Groups() written in
  // decimal.
  EXPECT_EQ(Raw(inserted->Ini(), u"grps"), Raw(source->Ini(), u"grps").substr(0, 0) + std::to_string(source->Groups()));

  // Before every key frame: its block goes before the first of them.
  props->InsertKeyFrame(nullptr, -50);
  // A new first key frame at -50 takes the name KeyPoint1, and the other key frame blocks are
  // renumbered after it.
  EXPECT_EQ(NestedNames(document.Root()),
            (std::vector<std::string>{"Child", "KeyPoint1", "KeyPoint2", "KeyPoint3", "KeyPoint4"}));
  EXPECT_EQ(Raw(IniFindObject(document.Root(), u"KeyPoint1"), u"Time"), "-50");
  // A key frame inserted without a source is expected to carry no groups.
  EXPECT_EQ(Raw(IniFindObject(document.Root(), u"KeyPoint1"), u"grps"), "0");
}

TEST(ZylKeyFrameEdit, AddedKeyFramesAreSortedIntoTheList) {
  const TBlockDocument document(Block("Image").Add(KeyPoint("1000")));
  const TRef<TZylObjectProps> props = LoadProps(document, Timing(5000));
  // The new key frame is written at once as 200 after SlideBegin and sorted before the one at
  // 1000. Its block name is only fixed when StoreKeyFrameTimes renumbers, which clears
  // NeedsRenumber.
  TZylKeyFrame* added = props->AddKeyFrame(200.4);
  EXPECT_EQ(Raw(added->Ini(), u"Time"), "200");
  EXPECT_EQ(Raw(added->Ini(), u"Origin"), "SlideBegin");
  EXPECT_EQ(props->KeyFrames().At(0), added);
  EXPECT_TRUE(props->KeyFrames().NeedsRenumber);
  props->StoreKeyFrameTimes(false, false);
  EXPECT_EQ(added->Ini()->Key().ToAnsi(), "KeyPoint1");
  EXPECT_FALSE(props->KeyFrames().NeedsRenumber);
}

// Object-level keys that are not key frames: tree node flags, selected frames, text transform and
// delta times.
TEST(ZylKeyFrameEdit, ObjectKeysAndEditorState) {
  const TBlockDocument document(Block("Image").Key("TreeNode", "5").Key("DeltaTime1", "100"));
  const TRef<TZylObjectProps> props = LoadProps(document, Timing(5000));
  TIniList* block = document.Root();

  // 5 already has flag 4, so setting it reports no change, while clearing it does. The return
  // value tells whether the flags changed.
  EXPECT_FALSE(props->SetTreeNodeFlags(4, true));
  EXPECT_TRUE(props->SetTreeNodeFlags(4, false));
  EXPECT_EQ(Raw(block, u"TreeNode"), "<none>");  // 1 is the default
  EXPECT_TRUE(props->SetTreeNodeFlags(2, true));
  // Setting flag 2 on the remaining 1 gives 3, which is written because it differs from the
  // default.
  EXPECT_EQ(Raw(block, u"TreeNode"), "3");

  UString selection;
  EXPECT_FALSE(props->GetSelFrames(selection));
  props->SetSelFrames(u"1,3");
  EXPECT_TRUE(props->GetSelFrames(selection));
  EXPECT_EQ(selection, u"1,3");
  // An empty selection removes the $SelFrames key instead of writing it empty.
  props->SetSelFrames(u"");
  EXPECT_EQ(Raw(block, u"$SelFrames"), "<none>");

  EXPECT_TRUE(props->SetTextTransform(true, u"letters", 1234.6));
  UString params;
  int64_t baseTime = 0;
  props->GetTextTransform(params, baseTime);
  EXPECT_EQ(params, u"letters");
  // The base time 1234.6 is expected back as 1235.
  EXPECT_EQ(baseTime, 1235);

  props->SetDeltaTime(0, 100.00001);  // the same within 1e-4: nothing written
  EXPECT_EQ(Raw(block, u"DeltaTime1"), "100");
  // Delta time index 1 is stored under DeltaTime2, since the key names count from 1.
  props->SetDeltaTime(1, 250);
  EXPECT_EQ(Raw(block, u"DeltaTime2"), "250");

  // Baking a doubled time scale writes the scaled delta times.
  props->SetSlideTiming(Timing(10000), true, 2);
  // The doubled scale multiplies DeltaTime1 from 100 to 200 and then resets TimeScale to 1, so the
  // scale is not applied twice.
  props->StoreKeyFrameTimes(false, true);
  EXPECT_EQ(props->TimeScale(), 1);
  EXPECT_EQ(Raw(block, u"DeltaTime1"), "200");
}

// Builds two Box children with a Text grandchild under the second, whose GUIDs come from GuidText
// 1 to 3.
TEST(ZylKeyFrameEdit, ChildrenAreInsertedFoundAndMatchedAcrossTrees) {
  const TBlockDocument document(
      Block("Image").Add(Child("Box", GuidText(1))).Add(Child("Box", GuidText(2)).Add(Child("Text", GuidText(3)))));
  const TRef<TZylObjectProps> props = LoadProps(document, Timing(5000));
  // With two children, index 3 and index -1 are both out of range and insert nothing.
  EXPECT_EQ(props->InsertChild(3, u"Late", u"Box"), nullptr);
  EXPECT_EQ(props->InsertChild(-1, u"Early", u"Box"), nullptr);
  // Inserting at 1 shifts the old second child to index 2, and the kind follows the class name
  // given. The new child gets a GUID of the same 38-character shape as GuidText.
  TZylObjectProps* middle = props->InsertChild(1, u"Middle", u"Image");
  ASSERT_NE(middle, nullptr);
  EXPECT_EQ(middle->IndexInParent(), 1);
  EXPECT_EQ(props->Children().At(2)->IndexInParent(), 2);
  EXPECT_EQ(middle->Kind(), kKindImage);
  EXPECT_EQ(middle->GUID().ByteCount(), 38);
  EXPECT_EQ(NestedNames(document.Root()), (std::vector<std::string>{"Child", "Middle", "Child"}));
  // AddChild appends after the three existing children.
  TZylObjectProps* last = props->AddChild(u"Last", u"Text");
  EXPECT_EQ(props->Children().At(3), last);

  // The search reaches the grandchild, not only direct children.
  TZylObjectProps* deep = props->FindByGUID(TByteString::FromText(UString(u"{00000000-0000-0000-0000-000000000003}")));
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(deep->Parent()->GUID().ToAnsi(), GuidText(2));
  EXPECT_EQ(props->FindByGUID(TByteString::FromText(u"{nowhere}")), nullptr);

  // The same document read into a second tree.
  const TRef<TZylObjectProps> twin = LoadProps(document, Timing(5000));
  // FindCounterpart matches by GUID across trees: it returns the twin's own object with that GUID,
  // and the twin root for the other root.
  EXPECT_EQ(twin->FindCounterpart(deep)->GUID(), deep->GUID());
  EXPECT_NE(twin->FindCounterpart(deep), deep);
  EXPECT_EQ(twin->FindCounterpart(props.Get()), twin.Get());
  const TBlockDocument other(Block("Image").Add(Child("Box", GuidText(9))));
  const TRef<TZylObjectProps> stranger = LoadProps(other, Timing(5000));
  // A GUID that only exists in an unrelated document has no counterpart.
  EXPECT_EQ(twin->FindCounterpart(stranger->Children().At(0)), nullptr);
}

TEST(ZylKeyFrameEdit, AnEditedDocumentWrittenAndReadAgainGivesTheSameValues) {
  const TBlockDocument document(Block("Image")
                                    .Add(KeyPoint("0").Key("Opacity", "0").Key("Position", "0,0"))
                                    .Add(KeyPoint("2000").Key("Opacity", "100").Key("Position", "50,10")));
  const TRef<TZylObjectProps> props = LoadProps(document, Timing(5000, 300, 400));
  TZylKeyFrame* inserted = props->InsertKeyFrame(nullptr, 1000);
  inserted->SetValue(kParamPosY, 77.25);
  inserted->SetValue(kParamScaleX, 150);
  // 4600 is the slide length 5000 less the next effect's 400, so after the reload this key frame
  // is expected to be stored after NextEffectBegin.
  props->KeyFrames().At(2)->SetTime(4600);
  // Sorting before storing puts the moved key frame back in time order.
  props->SortKeyFrames();
  props->StoreKeyFrameTimes(true, false);

  // Saves the edited blocks to memory and parses the bytes into a new section, so the comparison
  // goes through the text form.
  TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
  ASSERT_TRUE(IniSaveToStream(document.Root(), stream.Get(), false));
  const TRef<TIniSection> reread = MakeRef<TIniSection>();
  ASSERT_TRUE(IniLoadFromBytes(
      reread.Get(), TByteString::FromText(UString(reinterpret_cast<const char*>(stream->Memory()),
                                                  reinterpret_cast<const char*>(stream->Memory()) + stream->GetSize()))));
  const TRef<TZylObjectProps> again = MakeRef<TZylObjectProps>();
  again->Load(IniFirstObject(reread.Get()), Timing(5000, 300, 400));
  ASSERT_EQ(again->KeyFrames().Count(), 3);
  EXPECT_EQ(Raw(again->KeyFrames().At(2)->Ini(), u"Origin"), "NextEffectBegin");
  // Steps of 125 over the whole slide compare every parameter of both trees.
  for (double time = 0; time <= 5000; time += 125) {
    props->SetTime(time, false);
    again->SetTime(time, false);
    for (int32_t param = 0; param < kParamCount; ++param)
      EXPECT_FLOAT_EQ(again->Value(param), props->Value(param)) << time << " " << param;
  }
}

}  // namespace
}  // namespace tamrel
