/*
 * Exercises the video preset loader against the bundled Main package and against small XML bodies
 * written through TPresetFolder. A preset holds a tree of properties addressed by colon paths,
 * keys that tie property guids to names, slide and named INI sections, and substitution items.
 * FindProp matches paths regardless of letter case, while FindKeyForProp compares guids exactly. A
 * property's value falls back to its default until one is set. SaveValues and LoadValues carry set
 * values through an INI section, telling same-named siblings apart by their order.
 */
#include "app/presets/kxVideoPreset.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "app/data/vcProgramData.h"
#include "core/files/kpFileUtils.h"
#include "formats/objtext/kxIni.h"
#include "tests/app/presets/PresetTestKit.h"

namespace tamrel {
namespace {

using testing::TPresetFolder;

// The platform's resources folder plus PresetList/, ending in a slash; the bundled packages are
// loaded from here.
UString PresetListFolder() { return PlatformProgramFolders().Resources + u"/PresetList/"; }

TEST(VideoPresetTest, MainPackageOfTheBundleLoadsWithItsPropertiesKeysAndTemplate) {
  TRef<TZYLVideoPreset> preset = LoadPresetPackage(u"Main", PresetListFolder());
  ASSERT_TRUE(preset);
  EXPECT_EQ(preset->GetName(), u"Main");
  // PropCount counts only top-level properties (the twin-guid test shows a nested child left out),
  // so paths such as Trimming:StartTime are reached through FindProp.
  EXPECT_EQ(preset->PropCount(), 6);
  TVCPropItem* resolution = preset->FindProp(u"resolution");
  ASSERT_NE(resolution, nullptr);
  EXPECT_EQ(resolution->GetValue(), u"Auto");
  TVCPropItem* start = preset->FindProp(u"Trimming:StartTime");
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->GetPath(), u"Trimming:StartTime");
  // The key is matched to the property by guid, and its name attribute differs from the property's
  // path.
  TVCKeyItem* key = preset->FindKeyForProp(start);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->GetAttribute(u"name"), u"Clip:StartVideoTime");

  // Slide sections are indexed from 0; Main has just one, so index 1 gives nil instead of failing.
  TRef<TIniList> slide = preset->GetSlideSection(0);
  ASSERT_TRUE(slide);
  EXPECT_NE(IniFindObject(slide.Get(), u"container"), nullptr);
  EXPECT_FALSE(preset->GetSlideSection(1));
  // Named sections are looked up by name, and an unknown name gives nil rather than an empty
  // section.
  TRef<TIniList> main = preset->GetSection(u"Main");
  ASSERT_TRUE(main);
  EXPECT_EQ(IniReadString(main.Get(), u"opt_scr_width", UString()), u"1920");
  EXPECT_FALSE(preset->GetSection(u"NoSuchSection"));
  // Substitution items are addressed by a colon path and read back as their raw string.
  TRef<TIniItem> color = preset->GetSubstItem(u"Background:Color");
  ASSERT_TRUE(color);
  EXPECT_EQ(IniGetString(color.Get()), u"0,0,0,255");
  EXPECT_FALSE(preset->GetSubstItem(u"Background:Missing"));
}

// Each load unpacks the package into a fresh folder, so two presets from one package never share
// files; that folder holds both preset.xml and Main.zyl.
TEST(VideoPresetTest, TwoLoadsOfAPackageExtractIntoTwoFolders) {
  TRef<TZYLVideoPreset> first = LoadPresetPackage(u"Main", PresetListFolder());
  TRef<TZYLVideoPreset> second = LoadPresetPackage(u"Main", PresetListFolder());
  ASSERT_TRUE(first && second);
  // The loaded preset is a TXMLVideoPreset underneath, and its Folder ends in a separator, so file
  // names append to it directly.
  const UString a = static_cast<TXMLVideoPreset*>(first.Get())->Folder();
  const UString b = static_cast<TXMLVideoPreset*>(second.Get())->Folder();
  EXPECT_NE(a, b);
  EXPECT_TRUE(PathIsFile(a + u"preset.xml"));
  EXPECT_TRUE(PathIsFile(b + u"Main.zyl"));
}

// Failures split in two: a missing package, an XML file without a template root, broken markup or
// a missing XML file all give nil, while a package file that exists but is no zip archive throws.
TEST(VideoPresetTest, MissingPackageXmlOrTemplateGivesNilAndABrokenArchiveRaises) {
  TPresetFolder folder;
  EXPECT_FALSE(LoadPresetPackage(u"Absent", folder.Path()));
  // The package for the name Broken is looked up as Broken.zylvc.
  folder.Write("Broken.zylvc", "this is no zip archive");
  EXPECT_ANY_THROW(LoadPresetPackage(u"Broken", folder.Path()));
  // Well-formed XML whose root element is not template is refused.
  folder.Write("noroot.xml", "<?xml version=\"1.0\"?>\n<other name=\"x\"/>\n");
  EXPECT_FALSE(LoadPresetXml(folder.Path("noroot.xml")));
  folder.Write("bad.xml", "<template><body></template>");
  EXPECT_FALSE(LoadPresetXml(folder.Path("bad.xml")));
  EXPECT_FALSE(LoadPresetXml(folder.Path("absent.xml")));
  // Without "body" the preset exists with empty trees.
  folder.Write("empty.xml", "<template name=\"E\"/>");
  TRef<TZYLVideoPreset> empty = LoadPresetXml(folder.Path("empty.xml"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->PropCount(), 0);
  EXPECT_EQ(empty->KeyCount(), 0);
  EXPECT_EQ(empty->FindProp(u"Any"), nullptr);
  EXPECT_FALSE(empty->GetSlideSection(0));
}

// A list property joins its children's values with its separator attribute, starting at the first
// non-empty child. With a, b and c empty, d at 4 and e empty the value is "4;", and after setting
// c to 3 it is "3;4;", so the empty last child leaves a trailing separator. The subtype matches
// regardless of case.
TEST(VideoPresetTest, ListValueSkipsLeadingEmptyChildrenAndKeepsATrailingSeparator) {
  TPresetFolder folder;
  TRef<TZYLVideoPreset> preset = folder.Load(
      "<properties><prop guid=\"L\" subtype=\"list\" separator=\";\">"
      "<prop guid=\"a\"/><prop guid=\"b\"/><prop guid=\"c\"/><prop guid=\"d\" default=\"4\"/><prop guid=\"e\"/>"
      "</prop><prop guid=\"C\" subtype=\"LIST\"><prop guid=\"x\" default=\"1\"/><prop guid=\"y\" default=\"2\"/></prop>"
      "</properties>\n");
  ASSERT_TRUE(preset);
  TVCPropItem* list = preset->FindProp(u"L");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetValue(), u"4;");
  preset->FindProp(u"L:c")->SetValue(u"3");
  EXPECT_EQ(list->GetValue(), u"3;4;");
  EXPECT_EQ(preset->FindProp(u"C")->GetValue(), u"1,2");  // "," without a separator
}

// Group holds two children and Plain has no default. The substitution section holds a key whose
// guid differs from Group:Child only in letter case, plus an unnamed key that nests the key for
// Plain; KeyCount counts the two top-level keys.
const char* const kValueProps =
    "<properties>"
    "<prop guid=\"Size\" default=\"Auto\"/>"
    "<prop guid=\"Group\"><prop guid=\"Child\"/><prop guid=\"Other\" default=\"d\"/></prop>"
    "<prop guid=\"Plain\"/>"
    "</properties>\n"
    "<slide><subst section=\"S\"><key guid=\"group:Child\" name=\"X\"/><key><key guid=\"Plain\" name=\"P\"/></key>"
    "</subst></slide>\n";

// A clone turns every default into a stored value and keeps values set on the source; a property
// with neither stays empty.
TEST(VideoPresetTest, DefaultsReadAsValuesAndACloneStoresThem) {
  TPresetFolder folder;
  TRef<TZYLVideoPreset> preset = folder.Load(kValueProps);
  ASSERT_TRUE(preset);
  TVCPropItem* size = preset->FindProp(u"Size");
  EXPECT_EQ(size->GetValue(), u"Auto");
  // A default is not a stored value: StoredValue stays empty until something is set or loaded.
  EXPECT_TRUE(size->StoredValue().empty());
  preset->FindProp(u"Group:Child")->SetValue(u"v");

  TRef<TZYLVideoPreset> clone = ClonePreset(preset.Get());
  ASSERT_TRUE(clone);
  EXPECT_EQ(clone->GetName(), u"Test");
  EXPECT_EQ(clone->FindProp(u"Size")->StoredValue(), u"Auto");
  EXPECT_EQ(clone->FindProp(u"Group:Other")->StoredValue(), u"d");
  EXPECT_EQ(clone->FindProp(u"Group:Child")->StoredValue(), u"v");
  EXPECT_TRUE(clone->FindProp(u"Plain")->StoredValue().empty());
  // Independent: changing the clone leaves the original alone.
  clone->FindProp(u"Group:Child")->SetValue(u"w");
  EXPECT_EQ(preset->FindProp(u"Group:Child")->GetValue(), u"v");
  EXPECT_EQ(clone->KeyCount(), 2);
  // A null source gives a nil clone instead of failing.
  EXPECT_FALSE(ClonePreset(nullptr));
}

// SaveValues empties the section first. It then writes one object per property that has a value
// somewhere below it, tagged propitem, with a Value item only where that property has one itself.
// LoadValues sets stored values from such a section and clears every property the section lacks.
TEST(VideoPresetTest, SavedValuesLoadBackAndAnEmptyListClearsEveryValue) {
  TPresetFolder folder;
  TRef<TZYLVideoPreset> preset = folder.Load(kValueProps);
  ASSERT_TRUE(preset);
  preset->FindProp(u"Group:Child")->SetValue(u"v");
  preset->FindProp(u"Size")->SetValue(u"1280x720");

  TRef<TIniSection> stored = MakeRef<TIniSection>();
  IniWriteString(stored.Get(), u"Stale", u"1");
  preset->SaveValues(stored.Get());
  EXPECT_EQ(IniFindItem(stored.Get(), u"Stale"), nullptr);
  TIniObject* group = IniFindObject(stored.Get(), u"Group");
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(IniGetString(group), u"propitem");
  EXPECT_EQ(IniFindItem(group, u"Value"), nullptr);
  EXPECT_EQ(IniReadString(IniFindObject(group, u"Child"), u"Value", UString()), u"v");
  EXPECT_EQ(IniFindObject(stored.Get(), u"Plain"), nullptr);  // no value below it

  TRef<TZYLVideoPreset> other = folder.Load(kValueProps);
  other->LoadValues(stored.Get());
  EXPECT_EQ(other->FindProp(u"Size")->StoredValue(), u"1280x720");
  EXPECT_EQ(other->FindProp(u"Group:Child")->StoredValue(), u"v");
  EXPECT_EQ(other->FindProp(u"Group:Other")->StoredValue(), u"d");  // the default was saved as value

  TRef<TIniSection> empty = MakeRef<TIniSection>();
  other->LoadValues(empty.Get());
  for (const char16_t* path : {u"Size", u"Group:Child", u"Group:Other", u"Plain"})
    EXPECT_TRUE(other->FindProp(path)->StoredValue().empty()) << std::string(path, path + 5);
  // With the stored value cleared, GetValue falls back to the default again.
  EXPECT_EQ(other->FindProp(u"Size")->GetValue(), u"Auto");

  // Nothing with a value: the list stays empty.
  TRef<TZYLVideoPreset> bare = folder.Load("<properties><prop guid=\"A\"><prop guid=\"B\"/></prop></properties>");
  TRef<TIniSection> none = MakeRef<TIniSection>();
  // Neither A nor its child B has a default or a set value, so SaveValues writes no object at all.
  bare->SaveValues(none.Get());
  EXPECT_EQ(none->Count(), 0);
}

// Three siblings are spelled Mute, mute and MUTE. After the round trip, position 0 keeps its
// default 10, position 2 keeps its default 0 with child On at yes, and position 3 has third, so
// each saved value lands on the sibling at the same position rather than on the first
// case-insensitive match.
TEST(VideoPresetTest, TwinGuidsKeepTheirOwnValuesThroughASave) {
  // Siblings of one guid (letter case aside) are told apart by their order.
  TPresetFolder folder;
  const std::string body =
      "<properties><prop guid=\"Mute\" default=\"10\"/><prop guid=\"Size\"/>"
      "<prop guid=\"mute\" default=\"0\"><prop guid=\"On\"/></prop><prop guid=\"MUTE\"/></properties>";
  TRef<TZYLVideoPreset> preset = folder.Load(body);
  ASSERT_TRUE(preset);
  // Four top-level properties; On, nested under the second Mute, is not among them.
  ASSERT_EQ(preset->PropCount(), 4);
  preset->PropAt(2)->ChildAt(0)->SetValue(u"yes");
  preset->PropAt(3)->SetValue(u"third");
  TRef<TIniSection> stored = MakeRef<TIniSection>();
  preset->SaveValues(stored.Get());
  TRef<TZYLVideoPreset> other = folder.Load(body);
  other->LoadValues(stored.Get());
  const std::vector<UString> values{other->PropAt(0)->GetValue(), other->PropAt(1)->GetValue(),
                                    other->PropAt(2)->GetValue(), other->PropAt(2)->ChildAt(0)->GetValue(),
                                    other->PropAt(3)->GetValue()};
  EXPECT_EQ(values, (std::vector<UString>{u"10", u"", u"0", u"yes", u"third"}));
}

// The key's guid reads group:Child, so FindKeyForProp on Group:Child finds nothing, yet FindProp
// with that same guid reaches the property because paths ignore case.
TEST(VideoPresetTest, FindKeyForPropIsCaseSensitiveWhileFindPropIsNot) {
  TPresetFolder folder;
  TRef<TZYLVideoPreset> preset = folder.Load(kValueProps);
  ASSERT_TRUE(preset);
  TVCPropItem* child = preset->FindProp(u"group:child");
  ASSERT_NE(child, nullptr);
  // GetPath reports the spelling from the properties, not the spelling passed in.
  EXPECT_EQ(child->GetPath(), u"Group:Child");
  EXPECT_EQ(preset->FindKeyForProp(child), nullptr);
  EXPECT_EQ(preset->FindProp(preset->KeyAt(0)->GetAttribute(u"guid")), child);
  // Nested keys are searched too.
  TVCKeyItem* plain = preset->FindKeyForProp(preset->FindProp(u"Plain"));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->GetAttribute(u"name"), u"P");
  EXPECT_EQ(preset->FindProp(u"Group:Missing"), nullptr);
  // An empty path resolves to the root of the property tree rather than to nil.
  EXPECT_EQ(preset->FindProp(UString()), preset->PropRoot());
}

}  // namespace
}  // namespace tamrel
