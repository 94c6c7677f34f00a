/*
 * Tests the option stores, which map paths of the form ":section:key[=match][:default]" onto an
 * INI document or onto the list of one section, along with path parsing, option links and the walk
 * over an options list. The IniStore fixture parses kSettings afresh for each test and wraps the
 * result in a TIniOptionsStore, and Text and Stored read the document back so that writes can be
 * checked. A key written with "=match" behaves as a radio button: a read gives "1" or "0", and a
 * true write stores the match. OptionsListStore adds a two-line list of test props to check
 * loading, saving and change detection.
 */
#include "formats/options/kxFrameOptionsUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/formats/IniTestText.h"
#include "formats/options/OptionsList.h"
#include "formats/objtext/kxIni.h"

namespace tamrel {
namespace {

// Holds a key that comes before any header, so it belongs to the empty section, plus a comment,
// malformed numbers and booleans that are not "1", all used by the typed reads.
constexpr char kSettings[] =
    "top=1\r\n"
    "\r\n"
    "[Main]\r\n"
    "; comment\r\n"
    "opt_bstyle=0\r\n"
    "mode=b\r\n"
    "number=42x\r\n"
    "ratio=2.5\r\n"
    "flag=01\r\n"
    "word=true\r\n";

class IniStore : public ::testing::Test {
protected:
  TRef<TIniFile> fDocument = testing::ParseDocument(kSettings);
  TRef<TIniOptionsStore> fStore = MakeRef<TIniOptionsStore>(fDocument);

  std::string Text() { return testing::TextOf(fDocument.Get()); }
  UString Stored(const UString& section, const UString& key) {
    return IniReadSectionString(fDocument.Get(), section, key, u"<none>");
  }
};

TEST_F(IniStore, PathsReadValuesMatchesAndDefaults) {
  struct Case {
    const char16_t* Path;
    const char16_t* Value;
  };
  // An absent key, or one in a missing section, yields the path's default text as it stands, even
  // with a match; a present key with a match yields "1" when its stored text equals the match and
  // "0" otherwise.
  const Case cases[] = {
      {u":Main:sav_autorecovery:1", u"1"},    // absent: the default
      {u":Main:sav_autorecovery", u""},       // absent, no default
      {u":Main:opt_bstyle:1", u"0"},          // stored value wins
      {u":main:OPT_BSTYLE", u"0"},            // sections and keys ignore case
      {u":Main:opt_bstyle=1:1", u"0"},
      {u":Main:opt_bstyle=0:1", u"1"},
      {u":Main:absent=1:1", u"1"},            // no value: the default, unmatched
      {u":Main:absent=1", u""},
      {u":Main:mode = b:0", u"1"},            // blanks around '=' go
      {u":Main:mode=B", u"0"},                // matches are case-sensitive
      {u"::top:0", u"1"},                     // empty section: the lines before the first header
      {u":Other:top:7", u"7"},
      // Invalid paths read empty, whatever their default.
      {u"Main:opt_bstyle", u""},
      {u":a", u""},
      {u":Main:opt_bstyle:1:2", u""},
      {u"", u""},
      {u":Main:=0:5", u""},                   // no key
      {u":Main: =x:5", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(fStore->ReadString(c.Path), c.Value) << ::testing::PrintToString(UString(c.Path));

  // Matches compare byte for byte: "1 " is not "1".
  fStore->WriteString(u":Main:blank", u"1 ");
  EXPECT_EQ(fStore->ReadString(u":Main:blank=1"), u"0");
  // A match loses only its leading blanks, so this one keeps the trailing one.
  EXPECT_EQ(fStore->ReadString(u":Main:blank= 1 "), u"1");
}

TEST_F(IniStore, WritingPlainValuesFindsOrAddsSectionAndKey) {
  EXPECT_TRUE(fStore->ReadBool(u":Main:sav_autorecovery:1"));
  // A write to an absent key appends it after the last entry of its section, with CRLF line ends,
  // as the search on Text shows.
  fStore->WriteBool(u":Main:sav_autorecovery:1", false);
  EXPECT_EQ(fStore->ReadString(u":Main:sav_autorecovery:1"), u"0");
  EXPECT_EQ(Stored(u"Main", u"sav_autorecovery"), u"0");
  EXPECT_NE(Text().find("word=true\r\nsav_autorecovery=0\r\n"), std::string::npos) << Text();

  fStore->WriteInteger(u":virt:virtdefduration:5000", 4000);
  EXPECT_EQ(Stored(u"virt", u"virtdefduration"), u"4000");
  // Floats are written without trailing zeros: 1.250 is stored as "1.25", and 1/3 as sixteen
  // digits after the point.
  fStore->WriteFloat(u":virt:speed", 1.250);
  EXPECT_EQ(Stored(u"virt", u"speed"), u"1.25");
  fStore->WriteFloat(u":virt:third", 1.0 / 3);
  EXPECT_EQ(Stored(u"virt", u"third"), u"0.3333333333333333");
  // The value is stored as UTF-8 and replaces the existing top value in place, at the start of the
  // document and before any header.
  fStore->WriteString(u"::top", u"caf\u00E9");
  EXPECT_EQ(Stored(u"", u"top"), u"caf\u00E9");
  EXPECT_EQ(Text().substr(0, 11), "top=caf\xC3\xA9\r\n");

  // Reset writes the path's default into the document, so a later read with no default still gives
  // 5000.
  fStore->ResetToDefault(u":virt:virtdefduration:5000");
  EXPECT_EQ(fStore->ReadInteger(u":virt:virtdefduration"), 5000);
}

TEST_F(IniStore, MatchPathsActAsRadioButtons) {
  // A true write to a match path stores the match itself, so "c" replaces "b" and the "b" button
  // then reads false.
  fStore->WriteBool(u":Main:mode=c", true);
  EXPECT_EQ(Stored(u"Main", u"mode"), u"c");
  EXPECT_FALSE(fStore->ReadBool(u":Main:mode=b"));
  EXPECT_TRUE(fStore->ReadBool(u":Main:mode=c"));
  // Clearing a button leaves the stored value alone.
  fStore->WriteBool(u":Main:mode=c", false);
  EXPECT_EQ(Stored(u"Main", u"mode"), u"c");

  // WriteString on a match path acts like WriteBool: "1" stores the match "0", not the text "1".
  fStore->WriteString(u"::opt_bstyle=0:0", u"1");
  EXPECT_EQ(Stored(u"", u"opt_bstyle"), u"0");
  fDocument = testing::ParseDocument("opt_bstyle=1\r\n");
  // SetDocument rebinds the store, so later reads and writes go to the new one-line document.
  fStore->SetDocument(fDocument);
  EXPECT_EQ(fStore->ReadString(u"::opt_bstyle=1:1"), u"1");
  fStore->WriteString(u"::opt_bstyle=0:0", u"0");
  // Neither "0" nor "true" sets the button, so the stored "1" survives both writes.
  fStore->WriteString(u"::opt_bstyle=0:0", u"true");
  EXPECT_EQ(Stored(u"", u"opt_bstyle"), u"1");
}

TEST_F(IniStore, InvalidPathsWriteNothing) {
  const std::string before = Text();
  // Paths without a leading colon, with too many or too few parts, or with a blank key leave the
  // document unchanged for every kind of write, reset included.
  for (const UString& path : {UString(u"Main:key"), UString(u":a:b:c:d"), UString(u":a"), UString(u""),
                              UString(u":Main:=1"), UString(u":Main:  =x")}) {
    fStore->WriteString(path, u"1");
    fStore->WriteBool(path, true);
    fStore->ResetToDefault(path);
  }
  EXPECT_EQ(Text(), before);
}

TEST_F(IniStore, TypedReads) {
  // "42x" does not parse completely and reads as 0; ReadBool gives false for "01" and "true" but
  // true for "1".
  EXPECT_EQ(fStore->ReadInteger(u":Main:number"), 0);  // malformed
  EXPECT_EQ(fStore->ReadInteger(u":Main:absent:-3"), -3);
  EXPECT_EQ(fStore->ReadFloat(u":Main:ratio"), 2.5);
  EXPECT_EQ(fStore->ReadFloat(u":Main:word"), 0.0);
  EXPECT_FALSE(fStore->ReadBool(u":Main:flag"));
  EXPECT_FALSE(fStore->ReadBool(u":Main:word"));
  EXPECT_TRUE(fStore->ReadBool(u"::top"));
}

TEST(OptionStores, WithoutADocumentReadsGiveTheDefaultAndWritesVanish) {
  // With no document or list bound, writes are dropped and reads fall back to the path's default,
  // or to empty text when there is none.
  TRef<TIniOptionsStore> store = MakeRef<TIniOptionsStore>();
  store->WriteString(u":Main:x", u"1");
  EXPECT_EQ(store->ReadString(u":Main:x"), u"");
  EXPECT_EQ(store->ReadString(u":Main:x:5"), u"5");
  TRef<TItemOptionsStore> items = MakeRef<TItemOptionsStore>();
  items->WriteString(u"::x", u"1");
  EXPECT_EQ(items->ReadString(u"::x:d"), u"d");
}

TEST(OptionStores, AnItemStoreServesOnlyTheEmptySection) {
  TRef<TIniFile> document = testing::ParseDocument("[Slide1]\r\nduration=3000\r\n");
  // The item store wraps the Slide1 list, so its writes appear in the document. Paths that name a
  // section read their default and write nothing, which the Count of 1 confirms.
  TRef<TIniList> slide = TRef<TIniList>::Share(IniFindSection(document.Get(), u"Slide1"));
  TRef<TItemOptionsStore> store = MakeRef<TItemOptionsStore>(slide);
  EXPECT_EQ(store->ReadInteger(u"::duration:5000"), 3000);
  EXPECT_EQ(store->ReadString(u":Slide1:duration:5000"), u"5000");
  store->WriteInteger(u":Slide1:duration", 1);
  store->WriteInteger(u":Slide1:other", 1);
  EXPECT_EQ(IniReadSectionString(document.Get(), u"Slide1", u"duration", u""), u"3000");
  EXPECT_EQ(IniFindSection(document.Get(), u"Slide1")->Count(), 1);
  store->WriteInteger(u"::transition", 7);
  EXPECT_EQ(IniReadSectionString(document.Get(), u"Slide1", u"transition", u""), u"7");
}

TEST(OptionStores, PathPartsAndDefaults) {
  UString section, keySpec, defaultText, match;
  // PathParts splits a path into section, key spec and default. SplitKeyMatch then cuts the key
  // spec at its first '=', trims blanks from the end of the key and from the start of the match,
  // and returns false with the spec left unchanged when there is no '='.
  ASSERT_TRUE(PathParts(u"::opt_runapponexitiflastslide=1:1", section, keySpec, defaultText));
  EXPECT_EQ(section, u"");
  EXPECT_EQ(keySpec, u"opt_runapponexitiflastslide=1");
  EXPECT_EQ(defaultText, u"1");
  ASSERT_TRUE(SplitKeyMatch(keySpec, match));
  EXPECT_EQ(keySpec, u"opt_runapponexitiflastslide");
  EXPECT_EQ(match, u"1");

  keySpec = u"a \t= =b ";
  ASSERT_TRUE(SplitKeyMatch(keySpec, match));
  EXPECT_EQ(keySpec, u"a");
  EXPECT_EQ(match, u"=b ");
  keySpec = u"plain";
  EXPECT_FALSE(SplitKeyMatch(keySpec, match));
  EXPECT_EQ(keySpec, u"plain");

  ASSERT_TRUE(PathParts(u":Main:key", section, keySpec, defaultText));
  EXPECT_EQ(section, u"Main");
  EXPECT_EQ(defaultText, u"");
  // A path without the leading colon is refused.
  EXPECT_FALSE(PathParts(u"Main:key:1", section, keySpec, defaultText));

  EXPECT_EQ(PathDefaultText(u":virt:virtdefduration:5000"), u"5000");
  EXPECT_EQ(PathDefaultInteger(u":virt:virtdefduration:5000"), 5000);
  // A default that is not a number yields 0, and a bool default of "true" gives false while "1"
  // gives true.
  EXPECT_EQ(PathDefaultInteger(u":virt:x:abc"), 0);
  EXPECT_TRUE(PathDefaultBool(u":Main:sav_autorecovery:1"));
  EXPECT_FALSE(PathDefaultBool(u":Main:sav_autorecovery:true"));
  // An invalid path and a path with no default both give empty default bytes.
  EXPECT_TRUE(PathDefaultBytes(u":a:b:c:d").IsEmpty());
  EXPECT_TRUE(PathDefaultBytes(u":Main:k").IsEmpty());
}

TEST(OptionStores, LinksHoldTheirStore) {
  TRef<TIniFile> document = MakeRef<TIniFile>();
  TRef<TIniOptionsStore> store = MakeRef<TIniOptionsStore>(document);
  TRef<TOptionLink> link = MakeRef<TOptionLink>(store, u":Main:volume:80");
  // The link keeps a reference to its store, which raises the count to 2 until the link is reset.
  EXPECT_EQ(store->RefCount(), 2);
  // Each link call goes through the same path, so every write replaces the last whatever its type;
  // the document ends up holding the "y" from WriteValue.
  EXPECT_EQ(link->ReadInteger(), 80);
  link->WriteFloat(0.5);
  EXPECT_EQ(link->ReadFloat(), 0.5);
  EXPECT_EQ(link->ReadString(), u"0.5");
  link->WriteBool(true);
  EXPECT_TRUE(link->ReadBool());
  link->WriteInteger(3);
  EXPECT_EQ(link->ReadValue().ToText(), u"3");
  link->WriteString(u"x");
  link->WriteValue(TByteString::FromText(u"y"));
  EXPECT_EQ(IniReadSectionString(document.Get(), u"Main", u"volume", u""), u"y");
  link.Reset();
  EXPECT_EQ(store->RefCount(), 1);
}

// --- An options list of plain editors ---

class TTestProp : public IOptionsProp {
public:
  // Counts each SetValue in fSetCount, so a test can tell a prop that was loaded from one that was
  // skipped.
  TTestProp(UString name, UString value, bool holdsValue)
      : fName(std::move(name)), fValue(std::move(value)), fHoldsValue(holdsValue) {}
  UString GetNameText() override { return fName; }
  UString GetValue() override { return fValue; }
  void SetValue(const UString& text) override {
    fValue = text;
    ++fSetCount;
  }
  bool HoldsValue() override { return fHoldsValue; }

  UString fName;
  UString fValue;
  bool fHoldsValue;
  int32_t fSetCount = 0;
};

class TTestLine : public IOptionsLine {
public:
  int32_t PropCount() override { return static_cast<int32_t>(fProps.size()); }
  // Holds pointers to props owned by the fixture, which must outlive the list.
  IOptionsProp* PropAt(int32_t index) override { return fProps[static_cast<std::size_t>(index)]; }
  std::vector<TTestProp*> fProps;
};

class TTestOptionsList : public IFrameOptionsList {
public:
  int32_t LineCount() override { return static_cast<int32_t>(fLines.size()); }
  IOptionsLine* LineAt(int32_t index) override { return &fLines[static_cast<std::size_t>(index)]; }
  std::vector<TTestLine> fLines;
};

class OptionsListStore : public IniStore {
protected:
  void SetUp() override {
    // The first line pairs a prop that holds a value with one that holds none; the second pairs an
    // unnamed prop with one whose key is absent from the document.
    fList.fLines.resize(2);
    fList.fLines[0].fProps = {&fStyle, &fLabel};
    fList.fLines[1].fProps = {&fUnnamed, &fDuration};
  }

  TTestProp fStyle{u":Main:opt_bstyle:1", u"", true};
  TTestProp fLabel{u":Main:label:x", u"", false};  // holds no value
  TTestProp fUnnamed{u"", u"v", true};
  TTestProp fDuration{u":virt:virtdefduration:5000", u"", true};
  TTestOptionsList fList;
};

TEST_F(OptionsListStore, LoadSaveAndCompare) {
  // Loading sets only props that have a name and hold a value: opt_bstyle gets its stored "0" and
  // virtdefduration its default "5000", while label and the unnamed prop are never set.
  fStore->LoadOptionsList(&fList);
  EXPECT_EQ(fStyle.fValue, u"0");
  EXPECT_EQ(fDuration.fValue, u"5000");
  EXPECT_EQ(fLabel.fSetCount, 0);
  EXPECT_EQ(fUnnamed.fSetCount, 0);
  EXPECT_FALSE(fStore->OptionsListChanged(&fList));

  fDuration.fValue = u"2500";
  // A change is found when a prop's value differs from what the store reads for its path; saving
  // writes the edited duration and nothing for label.
  EXPECT_TRUE(fStore->OptionsListChanged(&fList));
  fStore->SaveOptionsList(&fList);
  EXPECT_EQ(Stored(u"virt", u"virtdefduration"), u"2500");
  EXPECT_EQ(Stored(u"Main", u"label"), u"<none>");
  EXPECT_FALSE(fStore->OptionsListChanged(&fList));
}

struct TVisitLog {
  std::vector<UString> Names;
  UString StopAt;
  void Visit(IOptionsProp* prop, bool& stop) {
    Names.push_back(prop->GetNameText());
    // Setting stop makes ForEachProp end the walk after this prop.
    if (prop->GetNameText() == StopAt) stop = true;
  }
};

TEST_F(OptionsListStore, TheWalkKeepsOrderAndStops) {
  TVisitLog log{{}, u"-"};
  // With the last flag false, every prop is visited in line order and then prop order, label
  // included; StopAt "-" matches no name.
  EXPECT_TRUE(ForEachProp(&fList, TOptionsPropVisitor::Bind<&TVisitLog::Visit>(&log), false));
  EXPECT_EQ(log.Names, (std::vector<UString>{u":Main:opt_bstyle:1", u":Main:label:x", u"", u":virt:virtdefduration:5000"}));

  TVisitLog stopping{{}, u""};
  // With the flag true, props that hold no value are skipped, so this walk sees opt_bstyle, then
  // the unnamed prop, stops there and returns false. A null list visits nothing and returns true.
  EXPECT_FALSE(ForEachProp(&fList, TOptionsPropVisitor::Bind<&TVisitLog::Visit>(&stopping), true));
  EXPECT_EQ(stopping.Names, (std::vector<UString>{u":Main:opt_bstyle:1", u""}));
  EXPECT_TRUE(ForEachProp(nullptr, TOptionsPropVisitor::Bind<&TVisitLog::Visit>(&log), true));
}

}  // namespace
}  // namespace tamrel
