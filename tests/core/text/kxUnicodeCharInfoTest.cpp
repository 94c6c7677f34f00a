/*
 * Checks the per-character table that CharInfo answers for each UTF-16 unit: general category,
 * simple upper and lower forms, case flags, title-case and decomposition spans, combining class
 * and the compositions a mark takes part in. It also checks BaseCharacter, which walks
 * decompositions down to a base. The expectations follow Unicode 3.0. Later characters, surrogates
 * and the insides of the ideograph and Hangul ranges come back as kCharNotListed, with
 * IsClassified false, and map to themselves. Spans are copied into vectors by Units so gtest can
 * compare and print them.
 */
#include "core/text/kxUnicodeCharInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tamrel {
namespace {

// Copies a span into a vector, because std::span has no operator== for EXPECT_EQ to use and
// nothing gtest can print on a failure.
std::vector<uint16_t> Units(std::span<const uint16_t> span) { return {span.begin(), span.end()}; }

TEST(CharInfo, CategoriesAndCaseForms) {
  struct TCase {
    char16_t Char;
    uint8_t Category;
    char16_t Upper;
    char16_t Lower;
  };
  // Each row pairs one character with its expected category and simple case forms; a character
  // without case repeats itself in both form columns, so the loop checks that it maps to itself.
  const TCase cases[] = {
      {u'a', kCharLetter, u'A', u'a'},         {u'A', kCharLetter, u'A', u'a'},
      {u'0', kCharNumber, u'0', u'0'},         {0x00A0, kCharSpaceSeparator, 0x00A0, 0x00A0},
      {0x0301, kCharMark, 0x0301, 0x0301},     {u'\n', kCharControl, u'\n', u'\n'},
      {0x200E, kCharControl, 0x200E, 0x200E},  {u'!', kCharPunctuation, u'!', u'!'},
      {u'+', kCharSymbol, u'+', u'+'},         {0x00E9, kCharLetter, 0x00C9, 0x00E9},
      {0x03C2, kCharLetter, 0x03A3, 0x03C2},   {0x00DF, kCharLetter, 0x00DF, 0x00DF},
      {0x212A, kCharLetter, 0x212A, u'k'},     {0x2160, kCharNumber, 0x2160, 0x2170},
      {0x24D0, kCharSymbol, 0x24B6, 0x24D0},   {0x05D0, kCharLetter, 0x05D0, 0x05D0},
      {0x13A0, kCharLetter, 0x13A0, 0x13A0},   // Cherokee: no case in 3.0
      {0x0345, kCharMark, 0x0345, 0x0345},     // a composing mark keeps itself
      // Later than Unicode 3.0: not listed, mapping to themselves.
      {0x2C00, kCharNotListed, 0x2C00, 0x2C00}, {0x0220, kCharNotListed, 0x0220, 0x0220},
      {0x03F4, kCharNotListed, 0x03F4, 0x03F4}, {0x0378, kCharNotListed, 0x0378, 0x0378},
      {0xD800, kCharNotListed, 0xD800, 0xD800},
  };
  for (const TCase& c : cases) {
    const TWideCharInfo info = CharInfo(c.Char);
    // The streamed hex code point names the failing row, which the loop would otherwise hide.
    EXPECT_EQ(info.Category, c.Category) << std::hex << int(c.Char);
    // IsClassified must be the exact complement of kCharNotListed: a listed character never
    // reports false and an unlisted one never reports true.
    EXPECT_EQ(info.IsClassified, c.Category != kCharNotListed) << std::hex << int(c.Char);
    EXPECT_EQ(info.UpperCase, c.Upper) << std::hex << int(c.Char);
    EXPECT_EQ(info.LowerCase, c.Lower) << std::hex << int(c.Char);
  }
}

TEST(CharInfo, IdeographAndHangulBlocksListOnlyTheirEnds) {
  // Only the first and last code point of each range carry a letter entry; the second loop checks
  // neighbours just inside and just past each range, e.g. 0x3401 inside and 0x4DB6 past the end.
  for (char16_t end : {0x3400, 0x4DB5, 0x4E00, 0x9FA5, 0xAC00, 0xD7A3}) {
    EXPECT_EQ(CharInfo(end).Category, kCharLetter) << std::hex << int(end);
    EXPECT_EQ(CharInfo(end).UpperCase, end);
  }
  for (char16_t inner : {0x3401, 0x4DB4, 0x4DB6, 0x4E01, 0x9FA4, 0x9FA6, 0xAC01, 0xD7A2}) {
    EXPECT_EQ(CharInfo(inner).Category, kCharNotListed) << std::hex << int(inner);
    EXPECT_EQ(CharInfo(inner).LowerCase, inner);
  }
}

TEST(CharInfo, CaseFlags) {
  const TWideCharInfo upperA = CharInfo(u'A');
  EXPECT_TRUE(upperA.IsUpper);
  // IsPaired needs the mapping to lead back: A lowers to a and a uppers to A, so both ends of the
  // pair report it.
  EXPECT_TRUE(upperA.IsPaired);
  const TWideCharInfo lowerA = CharInfo(u'a');
  EXPECT_FALSE(lowerA.IsUpper);
  EXPECT_TRUE(lowerA.IsPaired);
  // Mappings that do not lead back are not pairs.
  EXPECT_FALSE(CharInfo(0x00B5).IsPaired);  // micro sign -> capital mu -> mu
  EXPECT_FALSE(CharInfo(0x212A).IsPaired);  // Kelvin -> k -> K
  EXPECT_TRUE(CharInfo(0x212A).IsUpper);
  EXPECT_TRUE(CharInfo(0x03D2).IsUpper);    // upper case without a lower-case form
  EXPECT_FALSE(CharInfo(0x2160).IsUpper);   // a number, whatever its case forms
  EXPECT_FALSE(CharInfo(0x00DF).IsPaired);
}

// Lower-case letters whose upper-case form lowers to another letter, as
// Unicode 3.0 lists them; the lunate sigma still upper-cased to the capital
// sigma then.
TEST(CharInfo, UnpairedLowerCaseLetters) {
  std::vector<char16_t> unpaired;
  // Scans all 65536 units, surrogates included; the loop variable is uint32_t so it can reach
  // 0x10000 and stop, where a char16_t would wrap to 0.
  for (uint32_t code = 0; code <= 0xFFFF; ++code) {
    const auto c = static_cast<char16_t>(code);
    const TWideCharInfo info = CharInfo(c);
    // A hit is a lower-case letter (not upper, not title, its own lower form) whose upper form
    // lowers to some other character, e.g. the micro sign, whose capital lowers to mu.
    if (info.Category == kCharLetter && !info.IsUpper && !info.IsTitle && info.LowerCase == c &&
        info.UpperCase != c && CharInfo(info.UpperCase).LowerCase != c)
      unpaired.push_back(c);
  }
  const std::vector<char16_t> expected = {0x00B5, 0x0131, 0x017F, 0x03C2, 0x03D0, 0x03D1, 0x03D5,
                                          0x03D6, 0x03F0, 0x03F1, 0x03F2, 0x1E9B, 0x1FBE};
  // Comparing the whole ordered vector also fails on an extra or a missing entry, not only on a
  // wrong one.
  EXPECT_EQ(unpaired, expected);
  const TWideCharInfo lunateSigma = CharInfo(0x03F2);
  EXPECT_EQ(lunateSigma.UpperCase, 0x03A3);
  EXPECT_FALSE(lunateSigma.IsPaired);
  // The fourteenth, the ypogegrammeni, is a composing mark and keeps itself.
  EXPECT_EQ(CharInfo(0x0345).UpperCase, 0x0345);
}

TEST(CharInfo, TitleCaseLetters) {
  const TWideCharInfo title = CharInfo(0x01C5);  // Dž
  EXPECT_TRUE(title.IsTitle);
  EXPECT_FALSE(title.IsUpper);
  EXPECT_EQ(title.UpperCase, 0x01C4);
  EXPECT_EQ(title.LowerCase, 0x01C6);
  // A title-case letter is its own title form, so its span is empty, while its upper and lower
  // partners each point to it with a one-unit span.
  EXPECT_TRUE(title.TitleCase.empty());
  EXPECT_EQ(Units(CharInfo(0x01C4).TitleCase), std::vector<uint16_t>{0x01C5});
  EXPECT_EQ(Units(CharInfo(0x01C6).TitleCase), std::vector<uint16_t>{0x01C5});
  EXPECT_EQ(CharInfo(0x01C6).UpperCase, 0x01C4);
  EXPECT_TRUE(CharInfo(u'a').TitleCase.empty());

  const TWideCharInfo greek = CharInfo(0x1F88);
  EXPECT_TRUE(greek.IsTitle);
  EXPECT_EQ(greek.LowerCase, 0x1F80);
  // The title-case letter decomposes onto the upper-case base, while its lower form 0x1F80 uses
  // the lower-case base in the next test.
  EXPECT_EQ(Units(greek.Decomposition), (std::vector<uint16_t>{0x1F08, 0x0345}));
}

TEST(CharInfo, DecompositionsOfCasedLetters) {
  EXPECT_EQ(Units(CharInfo(0x00C0).Decomposition), (std::vector<uint16_t>{u'A', 0x0300}));
  // Lower-case letters decompose onto the lower-case base.
  EXPECT_EQ(Units(CharInfo(0x00E0).Decomposition), (std::vector<uint16_t>{u'a', 0x0300}));
  EXPECT_EQ(Units(CharInfo(0x1F80).Decomposition), (std::vector<uint16_t>{0x1F00, 0x0345}));
  EXPECT_EQ(Units(CharInfo(0x0130).Decomposition), (std::vector<uint16_t>{u'I', 0x0307}));
  EXPECT_TRUE(CharInfo(u'i').Decomposition.empty());
  // Only decompositions of two or more units are given, so an empty span does not mean that the
  // character has none.
  EXPECT_TRUE(CharInfo(0x212B).Decomposition.empty());  // one-character decomposition
  EXPECT_TRUE(CharInfo(u'A').Decomposition.empty());
}

TEST(CharInfo, MarksCarryCombiningClassesAndCompositions) {
  const TWideCharInfo acute = CharInfo(0x0301);
  EXPECT_EQ(acute.CombiningClass, 230);
  EXPECT_TRUE(acute.IsComposingMark);
  // has looks for an exact base and composite pair, because a base can occur with other
  // composites; the 0x00C0 check shows that both fields must match.
  const auto has = [&](TCharMap map) {
    return std::any_of(acute.Compositions.begin(), acute.Compositions.end(),
                       [&](TCharMap c) { return c.Base == map.Base && c.Composite == map.Composite; });
  };
  EXPECT_TRUE(has({u'A', 0x00C1}));
  EXPECT_TRUE(has({u'a', 0x00E1}));
  EXPECT_TRUE(has({0x00C7, 0x1E08}));
  EXPECT_FALSE(has({u'A', 0x00C0}));
  EXPECT_EQ(CharInfo(0x0327).CombiningClass, 202);  // cedilla
  EXPECT_EQ(CharInfo(0x0345).CombiningClass, 240);
  EXPECT_FALSE(CharInfo(u'a').IsComposingMark);
  EXPECT_TRUE(CharInfo(u'a').Compositions.empty());
  EXPECT_EQ(CharInfo(u'a').CombiningClass, 0);
}

TEST(BaseCharacter, FollowsDecompositionsToTheBase) {
  EXPECT_EQ(BaseCharacter(0x1E08), u'C');  // C cedilla acute -> C cedilla -> C
  EXPECT_EQ(BaseCharacter(0x1E09), u'c');
  EXPECT_EQ(BaseCharacter(0x1F88), 0x0391);  // -> 1F08 -> Alpha
  EXPECT_EQ(BaseCharacter(u'x'), u'x');
  // An unlisted unit inside the ideograph range has no decomposition and is its own base.
  EXPECT_EQ(BaseCharacter(0x4E01), 0x4E01);
}

}  // namespace
}  // namespace tamrel
