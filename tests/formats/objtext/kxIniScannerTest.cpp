/*
 * Tests the INI scanner, which reads a stream forward to find one key in one section, together
 * with its byte reader and its ASCII name comparison. Section and key names match with ASCII-only
 * case folding. Values lose the blanks and tabs around them, and each byte becomes one character.
 * When the key is absent the caller's default comes back, and an empty stream raises an error.
 * ScanIniFileValue turns open and read failures into the default.
 */
#include "formats/objtext/kxIniScanner.h"

#include <gtest/gtest.h>

#include <string>

#include "core/streams/kxStream.h"
#include "tests/core/TestFolder.h"

namespace tamrel {
namespace {

// The default "<default>" lets the cases tell a missing key from an empty value.
UString Scan(const std::string& file, const UString& section, const UString& key) {
  TRef<TStringStream> stream = MakeRef<TStringStream>(file);
  return ScanIniValue(stream.Get(), section, key, u"<default>");
}

TEST(IniScanner, ScanIniValueCases) {
  struct TCase {
    std::string File;
    UString Section;
    UString Key;
    UString Value;
  };
  const TCase cases[] = {
      {"[main]\r\nKey=value\r\n", u"main", u"Key", u"value"},
      {"[main]\r\nKey = some value  \r\n", u"main", u"key", u"some value"},
      {"[main]\nKey=\n", u"main", u"Key", u""},  // empty, not the default
      {"[main]\r\nKey=", u"main", u"Key", u""},
      {"[main]\r\nKey=last", u"main", u"Key", u"last"},  // no line end after the value
      {"[main]\r\n  Other=1\r\n\tKey=\t2\r\n", u"MAIN", u"KEY", u"2"},
      {"[ main ]\r\nKey=1\r\n", u"main", u"Key", u"<default>"},
      {"[a]\r\nx=1\r\n[b]\r\nKey=2\r\n[a]\r\nKey=3\r\n", u"a", u"Key", u"<default>"},  // first [a] ends the search
      {"[main]\r\nOther=1\r\n", u"main", u"Key", u"<default>"},
      {"[main]\r\nOther=1", u"main", u"Key", u"<default>"},
      {"[other]\r\nKey=1\r\n", u"main", u"Key", u"<default>"},
      {"[main]\r\nKeyless\r\nKey=5\r\n", u"main", u"Keyless", u""},  // a key line without '=' (CR LF)
      {"x [main] y\r\nKey=6\r\n", u"main", u"Key", u"6"},             // any '[' starts a candidate
      {"\xEF\xBB\xBF[main]\r\nKey=7\r\n", u"main", u"Key", u"7"},
      {"[main]\r\nKey=caf\xC3\xA9\r\n", u"main", u"Key", u"caf\u00C3\u00A9"},  // one character per byte
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Scan(c.File, c.Section, c.Key), c.Value) << ::testing::PrintToString(c.File);
}

TEST(IniScanner, ByteOrderMarkIsSkippedOnlyWhenWhole) {
  // Without the full mark the first bytes are text: "\xEF\xBB[main]" still
  // holds a '[' that starts the section.
  EXPECT_EQ(Scan("\xEF\xBB[main]\r\nKey=1\r\n", u"main", u"Key"), u"1");
  TRef<TStringStream> stream = MakeRef<TStringStream>("[s]");
  // The scanner starts on the first character, '[' here, or on the one after a whole mark.
  TRef<TTextScanner> scanner = NewIniScanner(stream.Get());
  EXPECT_EQ(scanner->Current(), u'[');
  TRef<TStringStream> marked = MakeRef<TStringStream>("\xEF\xBB\xBFz");
  EXPECT_EQ(NewIniScanner(marked.Get())->Current(), u'z');
}

TEST(IniScanner, EmptyStreamRaisesAndTheFileFormGivesTheDefault) {
  TRef<TStringStream> empty = MakeRef<TStringStream>("");
  // The stream form raises on an empty stream instead of answering the default; the file form
  // below catches this.
  EXPECT_THROW(ScanIniValue(empty.Get(), u"a", u"b", u"d"), EStreamReadError);
}

TEST(IniScanner, ValuesAcrossScanBufferRefills) {
  std::string file = "[pad]\r\n";
  // 300 filler lines and a 3000-byte value make the scanner refill its buffer within the file and
  // inside the value.
  for (int i = 0; i < 300; ++i) file += "filler" + std::to_string(i) + "=xxxxxxxxxx\r\n";
  std::string longValue(3000, 'v');
  file += "[main]\r\nKey=" + longValue + "\r\n";
  EXPECT_EQ(Scan(file, u"main", u"Key"), UString(longValue.begin(), longValue.end()));
}

TEST(IniScanner, AsciiReaderPositions) {
  TRef<TStringStream> stream = MakeRef<TStringStream>("0123456789");
  stream->SetPosition(2);
  TRef<TAsciiTextReader> reader = MakeRef<TAsciiTextReader>(stream.Get(), false, 4);
  UString text(5, u'-');
  // The reader starts at stream position 2, and the 1-based index 2 puts three characters at text
  // positions 2 to 4.
  EXPECT_EQ(reader->ReadChars(text, 2, 3), 3);
  EXPECT_EQ(text, u"-234-");
  EXPECT_EQ(reader->GetPosition(), 5);  // buffered bytes not yet read do not count
  // Positions count from where the reader began: 5 - 2 = 3.
  EXPECT_EQ(reader->RelativePosition(reader->GetPosition()), 3);
  // Only "56789" is left, so skipping 100 skips 5.
  EXPECT_EQ(reader->SkipChars(100), 5);
  EXPECT_EQ(reader->ReadChars(text, 1, 5), 0);
  EXPECT_EQ(reader->ReadChars(text, 5, 10), 0);  // clipped to the text, nothing left anyway
  EXPECT_TRUE(reader->Reset());
  // Reset goes back to position 2. Only text positions 4 and 5 exist, so 2 characters are read.
  EXPECT_EQ(reader->ReadChars(text, 4, 10), 2);  // never beyond the text's length
  EXPECT_EQ(text, u"-2323");
  EXPECT_FALSE(reader->SetPosition(10));
}

TEST(IniScanner, SameTextAsciiFoldsOnlyAsciiLetters) {
  EXPECT_TRUE(SameTextAscii(u"Main", u"mAIN"));
  EXPECT_FALSE(SameTextAscii(u"\u00C9", u"\u00E9"));
  EXPECT_FALSE(SameTextAscii(u"main", u"main "));
  // '[' and '{' differ by the same bit as upper- and lower-case letters, but only A to Z are
  // folded.
  EXPECT_FALSE(SameTextAscii(u"[", u"{"));  // '[' is not 'A'-'Z' lowered
}

using IniFileScanTest = TestFolder;

TEST_F(IniFileScanTest, FileValuesAndDefaults) {
  MakeFile("project.ini", "\xEF\xBB\xBF[Project]\r\nVersion=12\r\n");
  // The file form skips the mark and matches names case-insensitively.
  EXPECT_EQ(ScanIniFileValue(Path("project.ini"), u"project", u"version", u"0"), u"12");
  EXPECT_EQ(ScanIniFileValue(Path("missing.ini"), u"project", u"version", u"0"), u"0");
  MakeFile("empty.ini", "");
  EXPECT_EQ(ScanIniFileValue(Path("empty.ini"), u"project", u"version", u"0"), u"0");  // the read error
  std::filesystem::create_directory(Native("folder.ini"));
  // A missing file, an empty file and a folder all give the default instead of raising.
  EXPECT_EQ(ScanIniFileValue(Path("folder.ini"), u"project", u"version", u"0"), u"0");
}

}  // namespace
}  // namespace tamrel
