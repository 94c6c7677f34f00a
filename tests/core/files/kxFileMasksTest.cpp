/*
 * Tests compound file masks: include masks, optionally followed by "|" and exclude masks, compiled
 * by TCompoundFileMask::Compile and checked with Matches, along with single masks through
 * TSingleFileMask. ExpectMatches compiles a new mask for every case, so no state carries over
 * between cases. Other tests walk the compiled part chain through FirstInclude, FirstPart and
 * Next. They also read the EFileMaskParsing message with its 1-based position and check what a
 * mask keeps after a failed compile.
 */
#include "core/files/kxFileMasks.h"

#include <gtest/gtest.h>

#include <string>

namespace tamrel {
namespace {

struct TMatchCase {
  const char16_t* Mask;
  const char16_t* Name;
  bool Expected;
};

void ExpectMatches(std::initializer_list<TMatchCase> cases) {
  for (const TMatchCase& c : cases) {
    // A new mask for every case keeps each result independent of the previous compile.
    auto mask = MakeRef<TCompoundFileMask>();
    mask->Compile(c.Mask);
    EXPECT_EQ(mask->Matches(c.Name), c.Expected)
        << ::testing::PrintToString(UString(c.Mask)) << " on " << ::testing::PrintToString(UString(c.Name));
  }
}

TEST(FileMask, IncludesExcludesAndCase) {
  // ";" and "," separate alternatives, while an inner blank is matched literally ("*.jpg *.png"
  // needs both words). "|" starts the excludes, and an empty include side with "|*.tmp" means
  // everything except what is excluded.
  ExpectMatches({
      {u"*.jpg;*.png", u"A.JPG", true},
      {u"*.jpg;*.png", u"b.png", true},
      {u"*.jpg;*.png", u"c.gif", false},
      {u"*.jpg,*.png", u"c.PnG", true},
      {u"*.jpg|~*", u"a.jpg", true},
      {u"*.jpg|~*", u"~a.jpg", false},
      {u"*.jpg|~*", u"a.png", false},
      {u"|*.tmp", u"a.doc", true},
      {u"|*.tmp", u"a.TMP", false},
      {u"|*.tmp", u"", true},
      {u"|", u"anything", true},
      {u"*.a;;,;*.b", u"x.b", true},
      {u"  *.txt  ", u"notes.txt", true},
      {u"*.jpg *.png", u"x.jpg y.png", true},
      {u"*.jpg *.png", u"x.jpg", false},
      {u"*.jpg *.png", u"y.png", false},
      {u"\u00C9T\u00C9*", u"\u00E9t\u00E9 2024.mov", true},  // case ignored beyond ASCII
      {u"\u00C9T\u00C9*", u"ete.mov", false},
      // Lower-casing, not case folding: the long s lower-cases to itself
      // (a fold would make it 's'), the final sigma stays apart from sigma,
      // and a capital sigma at a word's end lower-cases to the final one.
      {u"s*", u"\u017Fign", false},
      {u"x\u03C3", u"X\u03C2", false},
      {u"x\u03C2", u"X\u03A3", true},
  });
}

TEST(FileMask, WildcardsAndDots) {
  // A "." followed by "*" in the mask may also match the end of the name, so "*.*" accepts
  // "readme" and even the empty name, and "x.*" accepts "x".
  ExpectMatches({
      {u"*.*", u"readme", true},
      {u"*.*", u"a.b", true},
      {u"*.*", u"", true},
      {u"*.", u"readme", true},
      {u"*.", u"a.", true},
      {u"*.", u"a.b", false},
      {u"x.*", u"x", true},
      {u"x.*", u"x.y.z", true},
      {u"x.*", u"xy", false},
      {u"x.?", u"x", false},
      {u"x.y", u"x", false},
      {u"*.*.*", u"a.b", false},
      {u"*.*.*", u"a.b.c", true},
      {u"a.b.", u"a.b", true},  // a trailing dot of the mask also matches the end
      {u"a.b.", u"a.b.", true},
      {u"??", u"ab", true},
      {u"??", u"a", false},
      {u"??", u"abc", false},
      {u"?.?", u"a.b", true},
      {u"*", u"", true},
      {u"**", u"", true},
      {u"*", u"any.thing", true},
      {u"a*b*c", u"aXbYc", true},
      {u"a*b*c", u"aXbYcZ", false},
      {u"*abc", u"ababc", true},
      {u"file?.txt", u"file1.txt", true},
      {u"file?.txt", u"file.txt", false},
      {u"*.tar.gz", u"x.tar.gz", true},
      {u"*.tar.gz", u"x.gz", false},
  });
}

TEST(FileMask, QuotedSections) {
  ExpectMatches({
      {u"\"a b\"*", u"a bc", true},
      {u"\"a b\"*", u"ab", false},
      {u"\"x ", u"X", true},        // open at the end: accepted, trailing blank dropped
      {u"ab\"\"*", u"abz", true},  // an empty section adds nothing
      {u"\"a;b\"", u"a", true},     // separators end the mask inside quotes too
  });
  // The quoted section compiles to one literal part holding "a b", followed by the star part.
  auto mask = MakeRef<TCompoundFileMask>();
  mask->Compile(u"\"a b\"*");
  ASSERT_NE(mask->FirstInclude(), nullptr);
  auto* literal = dynamic_cast<TEqualPart*>(mask->FirstInclude()->FirstPart());
  ASSERT_NE(literal, nullptr);
  EXPECT_EQ(literal->Text(), u"a b");
  EXPECT_NE(dynamic_cast<TAnyChars*>(literal->Next()), nullptr);
}

TEST(FileMask, RepeatedStarsAreOnePart) {
  auto mask = MakeRef<TSingleFileMask>();
  mask->SetMask(u"a***b");
  int parts = 0;
  for (TMaskPart* part = mask->FirstPart(); part; part = part->Next()) ++parts;
  // "a", a single star for the run of three, and "b" make three parts.
  EXPECT_EQ(parts, 3);
  EXPECT_TRUE(mask->Match(u"ab"));
  EXPECT_TRUE(mask->Match(u"aXYb"));
}

TEST(FileMask, EmptyTextMatchesEverything) {
  auto mask = MakeRef<TCompoundFileMask>();
  mask->Compile(u"");
  EXPECT_TRUE(mask->Matches(u"x.y"));
  mask->Compile(u"*.a");
  EXPECT_FALSE(mask->Matches(u"x.y"));
  mask->Compile(u"");
  EXPECT_TRUE(mask->Matches(u"x.y"));
  // After an empty compile no include masks remain, and that still matches everything.
  EXPECT_EQ(mask->FirstInclude(), nullptr);
}

std::string ErrorOf(const char16_t* text) {
  auto mask = MakeRef<TCompoundFileMask>();
  try {
    mask->Compile(text);
  } catch (const EFileMaskParsing& error) {
    // Returns the message of the error, or "(none)" when the compile succeeds.
    return error.what();
  }
  return "(none)";
}

TEST(FileMask, ErrorsAndTheirPositions) {
  struct TCase {
    const char16_t* Mask;
    const char* Message;
  };
  // Positions are 1-based. In "  ,*.jpg" the comma is character 3, and in "*.a|*.b|*.c" the second
  // "|" is character 8.
  const TCase cases[] = {
      {u"*.jpg;", "(none)"},
      {u"*.jpg|", "(none)"},
      {u";*.jpg", "Incorrect separator \";\" at pos: 1"},
      {u"  ,*.jpg", "Incorrect separator \",\" at pos: 3"},
      {u"*.a|;", "Incorrect separator \";\" at pos: 5"},
      {u"*.a;; ;*.b", "Incorrect separator \";\" at pos: 7"},  // a blank ends the run of separators
      {u"*.jpg;|*.tmp", "Incorrect Exclude File Mask Prefix \"|\" at pos: 7"},
      {u"*.a|*.b|*.c", "Duplicate Exclude File Mask Prefix \"|\" at pos: 8"},
      {u"||", "Duplicate Exclude File Mask Prefix \"|\" at pos: 2"},
      {u"   ", "File Mask Expected"},
      {u"\"*\"", " Incorrect File Mask: Brace hasn't been closed "},
      {u"a\"b?\"", " Incorrect File Mask: Brace hasn't been closed "},
      {u"x;\"a.b", " Incorrect File Mask: Brace hasn't been closed "},
  };
  for (const TCase& c : cases) EXPECT_EQ(ErrorOf(c.Mask), c.Message) << ::testing::PrintToString(UString(c.Mask));
}

TEST(FileMask, FailedCompilationKeepsWhatWasBuiltAndTheText) {
  auto mask = MakeRef<TCompoundFileMask>();
  mask->Compile(u"*.old");
  // The "|" right after a separator is character 9 and throws.
  EXPECT_THROW(mask->Compile(u"*.a;*.b;|*.c"), EFileMaskParsing);
  EXPECT_EQ(mask->MaskText(), u"*.a;*.b;|*.c");
  // The two masks compiled before the error stay in effect, and the earlier "*.old" is gone.
  EXPECT_TRUE(mask->Matches(u"x.b"));
  EXPECT_FALSE(mask->Matches(u"x.old"));
  // The same text again is taken as compiled: no second error.
  EXPECT_NO_THROW(mask->Compile(u"*.a;*.b;|*.c"));
}

TEST(SingleFileMask, SetMaskRejectsSeparators) {
  auto mask = MakeRef<TSingleFileMask>();
  EXPECT_FALSE(mask->Match(u"anything"));  // no parts yet
  try {
    mask->SetMask(u"*.a;*.b");
    FAIL() << "no error";
  } catch (const EFileMaskParsing& error) {
    // Position 4 is the ";" in "*.a;*.b".
    EXPECT_STREQ(error.what(), "Incorrect Single File Mask Format at pos: 4");
  }
  EXPECT_THROW(mask->SetMask(u"a|b"), EFileMaskParsing);
  mask->SetMask(u"*.TXT");
  EXPECT_EQ(mask->MaskText(), u"*.TXT");
  // Case is ignored, and the star spans the inner dot.
  EXPECT_TRUE(mask->Match(u"read.me.txt"));
  EXPECT_FALSE(mask->Match(u"readme"));
}

}  // namespace
}  // namespace tamrel
