/*
 * Tests the chain that turns a stored project text into a document of the layout a caller asks
 * for. FindProjectConverter reads the stored MinorVersion from the stream's [main] section and
 * returns a converter whose SourceVersion and TargetVersion the tests check; ConvertToDocument
 * then parses that converter's output into a TIniFile, or gives null. The fixtures replace
 * ConverterFactoryHook with a test factory and call FinalizeZylProjectConverter1 and
 * InitializeZylProjectConverter1 around the swap, so the test converter sits ahead of the
 * program's in the chain. Each test that changes the hook puts the previous one back.
 */
#include "effects/convert/ZylProjectConverter1.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "core/streams/kxStream.h"
#include "core/text/kxStringUtils.h"
#include "formats/objtext/kxIni.h"
#include "formats/objtext/kxIniScanner.h"

namespace tamrel {
namespace {

// A project text whose [main] carries the stored version (none when empty).
std::string ProjectText(const std::string& minorVersion, const std::string& marker = "plain") {
  std::string text = "[main]\n";
  if (!minorVersion.empty()) text += "MinorVersion=" + minorVersion + "\n";
  // Every text ends with a slide holding one complete object block, so it parses, and the marker
  // shows whose text a document came from.
  return text + "Marker=" + marker + "\n[Slide1]\nobject TheEffect:AnEffect\n  ref=quick\nend\n";
}

// Reads Marker from [main], giving an empty string when the key is absent, so a test can tell
// which converter wrote the document.
UString Marker(TIniFile* document) { return IniReadString(IniFindSection(document, u"main"), u"Marker", u""); }

// One stored version and the layout asked for, with the expected outcome: whether a document
// results, whether the converter is a TNewerVersionConverter, and its target layout.
struct TChainCase {
  const char* MinorVersion;
  int32_t Wanted;
  bool HasDocument;
  bool Newer;
  int32_t TargetVersion;
};

class ConverterChain : public ::testing::TestWithParam<TChainCase> {};

TEST_P(ConverterChain, FindsTheConverterAndItsDocument) {
  const TChainCase& c = GetParam();
  TRef<TStringStream> stream = MakeRef<TStringStream>(ProjectText(c.MinorVersion));
  TRef<TZylConverter> converter = FindProjectConverter(stream.Get(), c.Wanted, u"/shows/a.zyl", TConverterQuery());
  TRef<TIniFile> document = ConvertToDocument(converter.Get());
  ASSERT_EQ(document != nullptr, c.HasDocument) << c.MinorVersion;
  // Cases without a document stop here, because the converter may then be null and its fields
  // cannot be read.
  if (!document) return;
  EXPECT_EQ(dynamic_cast<TNewerVersionConverter*>(converter.Get()) != nullptr, c.Newer);
  EXPECT_EQ(converter->TargetVersion, c.TargetVersion);
  // Current and newer files are read as they stand, never converted.
  EXPECT_EQ(converter->SourceVersion, converter->TargetVersion);
  EXPECT_EQ(Marker(document.Get()), u"plain");
  EXPECT_EQ(converter->FileName, u"/shows/a.zyl");
}

// For example, stored "35" maps to layout 1101, which is above the wanted 1100, so a
// TNewerVersionConverter reads it with target 1101, while "34" maps to 1100 and is read by the
// current converter.
INSTANTIATE_TEST_SUITE_P(
    StoredVersions, ConverterChain,
    ::testing::Values(TChainCase{"34", 1100, true, false, 1100}, TChainCase{"35", 1100, true, true, 1101},
                      TChainCase{"120", 1101, true, true, 1101},
                      // Above the newest converter the chain stops there.
                      TChainCase{"34", 1200, true, false, 1100},
                      // Below a converter's target nothing is accepted.
                      TChainCase{"34", 900, false, false, 0}, TChainCase{"0", 1100, false, false, 0},
                      TChainCase{"-4", 1100, false, false, 0}, TChainCase{"abc", 1100, false, false, 0},
                      TChainCase{"", 1100, false, false, 0}));

// Stored versions 1, 5, 20 and 33 map to layouts 448, 448, 799 and 900, and each one converts to a
// document that carries MinorVersion 34, the stored value of layout 1100, with its marker kept.
TEST(ConverterChain, EveryOlderLayoutConvertsToTheCurrentOne) {
  for (const auto& [stored, layout] : {std::pair{"1", 448}, {"5", 448}, {"20", 799}, {"33", 900}}) {
    TRef<TStringStream> stream = MakeRef<TStringStream>(ProjectText(stored));
    TRef<TZylConverter> converter = FindProjectConverter(stream.Get(), 1100, u"/shows/a.zyl", TConverterQuery());
    ASSERT_NE(dynamic_cast<TZylConverter1*>(converter.Get()), nullptr) << stored;
    EXPECT_EQ(converter->SourceVersion, layout) << stored;
    EXPECT_EQ(converter->TargetVersion, 1100) << stored;
    TRef<TIniFile> document = ConvertToDocument(converter.Get());
    ASSERT_NE(document, nullptr) << stored;
    EXPECT_EQ(IniReadSectionInteger(document.Get(), u"main", u"MinorVersion", 0), 34) << stored;
    EXPECT_EQ(Marker(document.Get()), u"plain") << stored;
  }
}

// The version can still be read from [main], so a converter is found, but the cut-off text fails
// to parse and gives no document.
TEST(ConverterChain, ATextThatDoesNotParseGivesNoDocument) {
  // Cut inside an object block, as a file whose writing was interrupted.
  TRef<TStringStream> stream = MakeRef<TStringStream>("[main]\nMinorVersion=34\n[Slide1]\nobject TheEffect:AnEffect\n");
  TRef<TZylConverter> converter = FindProjectConverter(stream.Get(), 1100, u"", TConverterQuery());
  ASSERT_NE(converter, nullptr);
  EXPECT_EQ(ConvertToDocument(converter.Get()), nullptr);
  EXPECT_EQ(ConvertToDocument(nullptr), nullptr);
}

// Stored versions map to layouts in ranges: 0 and below give 0, 1 to 9 give 448, 34 gives 1100,
// and 35 and above all give 1101.
TEST(ConverterChain, StoredVersionsMapToLayouts) {
  const std::pair<int32_t, int32_t> table[] = {{-1, 0},    {0, 0},     {1, 448},   {9, 448},   {10, 500},
                                               {11, 558},  {17, 700},  {19, 752},  {21, 800},  {22, 889},
                                               {33, 900},  {34, 1100}, {35, 1101}, {99, 1101}};
  for (const auto& [stored, layout] : table) EXPECT_EQ(LayoutVersionOfMinorVersion(stored), layout) << stored;
}

// The converter is built directly with source layout 799, so Convert parses the source, keeps the
// result in Document and writes it out.
TEST(ConverterChain, ConvertWritesTheKeptDocumentEveryTime) {
  TRef<TStringStream> source = MakeRef<TStringStream>(ProjectText("20"));
  TRef<TZylConverter1> converter = MakeRef<TZylConverter1>(source.Get(), u"", 799);
  TRef<TStringStream> first = MakeRef<TStringStream>();
  TRef<TStringStream> second = MakeRef<TStringStream>();
  ASSERT_TRUE(converter->Convert(first.Get()));
  // The source is read once: later calls write the kept document.
  source->SetSize(0);
  ASSERT_TRUE(converter->Convert(second.Get()));
  EXPECT_EQ(first->DataString(), second->DataString());
  // The written text begins with the UTF-8 byte order mark.
  EXPECT_EQ(first->DataString().substr(0, 3), "\xEF\xBB\xBF");
  ASSERT_NE(converter->Document, nullptr);
  EXPECT_EQ(Marker(converter->Document.Get()), u"plain");
}

// With source layout 1100 there is nothing to convert, so each of the two calls writes the source
// text unchanged, without a byte order mark.
TEST(ConverterChain, ACurrentConverterCopiesItsSource) {
  const std::string text = ProjectText("34");
  TRef<TStringStream> source = MakeRef<TStringStream>(text);
  TRef<TZylConverter1> converter = MakeRef<TZylConverter1>(source.Get(), u"", 1100);
  for (int i = 0; i < 2; ++i) {
    TRef<TStringStream> dest = MakeRef<TStringStream>();
    ASSERT_TRUE(converter->Convert(dest.Get()));
    EXPECT_EQ(dest->DataString(), text);
  }
}

// A converter of an older program's layout 500 that takes it to 900: it
// marks the text and stores the current "MinorVersion".
class TTestConverter500 : public TZylConverter {
public:
  // The source layout 500 goes to the base class and the target is set to 900; writtenVersion is
  // the MinorVersion that the converted text claims.
  TTestConverter500(TStream* stream, const UString& fileName, std::string writtenVersion = "34")
      : TZylConverter(stream, fileName, 500), fWrittenVersion(std::move(writtenVersion)) {
    TargetVersion = 900;
  }
  // Ignores its own stream and writes a fixed project text marked "from500", counting the calls in
  // Conversions.
  bool Convert(TStream* dest) override {
    ++Conversions;
    const std::string text = ProjectText(fWrittenVersion, "from500");
    dest->WriteData(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0,
                    static_cast<int32_t>(text.size()));
    return true;
  }
  // Counts Convert calls across all instances; tests reset it before use.
  static inline int32_t Conversions = 0;

private:
  std::string fWrittenVersion;
};

// The older program's files carry no "MinorVersion", which this program's
// converter hands on; the marker tells the test converter's files.
TRef<TZylConverter> CreateTestConverter(TStream* stream, const UString& fileName, TConverterQuery) {
  // The stream is rewound after the scan, so the converter that is returned reads the text from
  // its start.
  const UString marker = ScanIniValue(stream, u"main", u"Marker", u"");
  stream->SetPosition(0);
  // A step whose text claims a newer program's layout.
  if (marker == u"layout500-newer") return MakeRef<TTestConverter500>(stream, fileName, "35");
  return marker == u"layout500" ? MakeRef<TTestConverter500>(stream, fileName) : nullptr;
}

// Installs the test converter before the program's, as a unit initialised
// earlier would, and puts the program's hook back afterwards.
class ChainedConverters : public ::testing::Test {
protected:
  // The program's hook is removed first, so fEarlier keeps what was installed before it;
  // re-initialising then puts the program's converter back on top of the test factory.
  void SetUp() override {
    FinalizeZylProjectConverter1();
    fEarlier = ConverterFactoryHook;
    ConverterFactoryHook = TConverterFactoryHook::Of<&CreateTestConverter>();
    InitializeZylProjectConverter1();
  }
  // Removes the program's hook before restoring fEarlier, then re-initialises it, which returns
  // the hook to its state before SetUp.
  void TearDown() override {
    FinalizeZylProjectConverter1();
    ConverterFactoryHook = fEarlier;
    InitializeZylProjectConverter1();
  }
  TConverterFactoryHook fEarlier;
};

// A layout500 text without MinorVersion is converted by the test converter from 500 to 900, then
// by TZylConverter1 from 900 to 1100; the count of 1 shows the first step ran exactly once.
TEST_F(ChainedConverters, AnEarlierConverterLeadsIntoTheCurrentLayout) {
  TTestConverter500::Conversions = 0;
  TRef<TStringStream> stream = MakeRef<TStringStream>(ProjectText("", "layout500"));
  TRef<TZylConverter> converter = FindProjectConverter(stream.Get(), 1100, u"", TConverterQuery());
  ASSERT_NE(converter, nullptr);
  EXPECT_NE(dynamic_cast<TZylConverter1*>(converter.Get()), nullptr);
  EXPECT_EQ(converter->TargetVersion, 1100);
  EXPECT_TRUE(converter->OnOpenFile);
  // The returned converter reads the chain's converted text, which it keeps.
  stream = nullptr;
  TRef<TIniFile> document = ConvertToDocument(converter.Get());
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(Marker(document.Get()), u"from500");
  EXPECT_EQ(TTestConverter500::Conversions, 1);
}

// Asking for 900 stops at the test converter itself, so the document is the step's own output.
TEST_F(ChainedConverters, TheChainStopsAtTheWantedLayout) {
  TRef<TStringStream> stream = MakeRef<TStringStream>(ProjectText("", "layout500"));
  TRef<TZylConverter> converter = FindProjectConverter(stream.Get(), 900, u"", TConverterQuery());
  ASSERT_NE(dynamic_cast<TTestConverter500*>(converter.Get()), nullptr);
  TRef<TIniFile> document = ConvertToDocument(converter.Get());
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(Marker(document.Get()), u"from500");
  // Between the two converters' targets the earlier one is the answer.
  converter = FindProjectConverter(stream.Get(), 1000, u"", TConverterQuery());
  EXPECT_NE(dynamic_cast<TTestConverter500*>(converter.Get()), nullptr);
}

// The test converter's output claims "35", which is newer than the wanted 1100, so the chain ends
// in a TNewerVersionConverter.
TEST_F(ChainedConverters, ANewerTextMetAfterAStepStaysReadable) {
  TRef<TStringStream> stream = MakeRef<TStringStream>(ProjectText("", "layout500-newer"));
  TRef<TZylConverter> converter = FindProjectConverter(stream.Get(), 1100, u"", TConverterQuery());
  ASSERT_NE(dynamic_cast<TNewerVersionConverter*>(converter.Get()), nullptr);
  // The newer-version converter reads the chain's converted text, which must
  // outlive the chain.
  stream = nullptr;
  TRef<TIniFile> document = ConvertToDocument(converter.Get());
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(Marker(document.Get()), u"from500");
}

// A converter that fails while converting.
class TFailingConverter : public TZylConverter {
public:
  // Goes from layout 10 to 20, below any wanted layout, so the chain has to run it.
  TFailingConverter(TStream* stream, const UString& fileName) : TZylConverter(stream, fileName, 10) {
    TargetVersion = 20;
  }
  bool Convert(TStream*) override { throw EConvertError("broken"); }
};

TRef<TZylConverter> CreateFailingConverter(TStream* stream, const UString& fileName, TConverterQuery) {
  return MakeRef<TFailingConverter>(stream, fileName);
}

// The failing factory replaces the installed hook outright and is swapped back after the check, so
// later tests see the previous hook.
TEST(ConverterChain, ExceptionsOfAConverterReachTheCaller) {
  const TConverterFactoryHook installed = ConverterFactoryHook;
  ConverterFactoryHook = TConverterFactoryHook::Of<&CreateFailingConverter>();
  TRef<TStringStream> stream = MakeRef<TStringStream>(ProjectText("3"));
  // The throw comes out of FindProjectConverter itself, which shows that the chain's steps are
  // converted during the search.
  EXPECT_THROW(FindProjectConverter(stream.Get(), 1100, u"", TConverterQuery()), EConvertError);
  ConverterFactoryHook = installed;
}

}  // namespace
}  // namespace tamrel
