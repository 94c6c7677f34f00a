/*
 * Compiles mask text into chains of parts and matches names by recursion. Each part tests the name
 * at a 1-based position and hands the rest to its successor, carrying the count of dots already
 * passed. Compile splits the text at ',', ';' and '|' into single masks linked into an include
 * list and an exclude list. Parse turns each single mask into literal, '*', '?' and '.' parts. For
 * every tested name a TCheckParams is built, and the name is lower-cased only when a literal first
 * needs it.
 */
#include "core/files/kxFileMasks.h"

#include <algorithm>
#include <string>

#include "core/text/macStringUtils.h"
#include "core/text/kxUTF8.h"

namespace tamrel {

namespace {

bool IsMaskSeparator(char16_t c) noexcept { return c == u',' || c == u';'; }
bool EndsSingleMask(char16_t c) noexcept { return IsMaskSeparator(c) || c == u'|'; }

// The character between double quotes, as UTF-8 for the message.
std::string Quoted(char16_t c) { return "\"" + Utf16ToUtf8(UString(1, c)) + "\""; }

// Messages name 1-based positions of the mask text.
[[noreturn]] void RaiseAt(const char* what, char16_t c, std::size_t index) {
  // Example: "Incorrect separator " with ';' at index 0 gives the message Incorrect separator ";"
  // at pos: 1.
  throw EFileMaskParsing(what + Quoted(c) + " at pos: " + std::to_string(index + 1));
}

int32_t CountDots(const UString& name, int32_t first, int32_t count) {
  return static_cast<int32_t>(std::count(name.begin() + first, name.begin() + first + count, u'.'));
}

}  // namespace

TCheckParams::TCheckParams(const UString& name) : Name(name), NameLength(static_cast<int32_t>(name.size())) {}

const UString& TCheckParams::LoweredName() {
  if (!LoweredMade) {
    Lowered = LocaleLowerCase(Name);
    LoweredLength = static_cast<int32_t>(Lowered.size());
    LoweredMade = true;
  }
  return Lowered;
}

TEqualPart::TEqualPart(const UString& text)
    : fText(LocaleLowerCase(text)), fLength(static_cast<int32_t>(fText.size())) {}

bool TEqualPart::Match(TCheckParams& check, int32_t position, int32_t dots) {
  const int32_t first = position - 1;
  const UString& lowered = check.LoweredName();
  // Both lengths are checked because lower-casing can lengthen the name; a literal that would run
  // past either copy fails.
  if (first + fLength > check.NameLength || first + fLength > check.LoweredLength) return false;
  if (lowered.compare(static_cast<std::size_t>(first), static_cast<std::size_t>(fLength), fText) != 0) return false;
  // Dots are counted in the original name, since only that one is indexed by the positions that
  // later parts receive.
  if (TMaskPart* next = Next()) return next->Match(check, position + fLength, dots + CountDots(check.Name, first, fLength));
  // As the last part, the literal must end exactly at the end of the name.
  return first + fLength == check.NameLength;
}

bool TAnyChars::Match(TCheckParams& check, int32_t position, int32_t dots) {
  TMaskPart* next = Next();
  // A trailing '*' takes the rest of the name whatever it holds.
  if (!next) return true;
  // The loop tries every start up to one past the end, so that a following '.' can take its
  // end-of-name case, and counts the dots it skips. With "*." on "a.b", the end is reached with
  // one dot passed, so TDotChar refuses.
  for (int32_t p = position; p <= check.NameLength + 1; ++p) {
    if (next->Match(check, p, dots)) return true;
    if (p <= check.NameLength && check.Name[static_cast<std::size_t>(p - 1)] == u'.') ++dots;
  }
  return false;
}

bool TSingleChar::Match(TCheckParams& check, int32_t position, int32_t dots) {
  if (position > check.NameLength) return false;
  TMaskPart* next = Next();
  // As the last part, this must sit on the final character.
  if (!next) return position == check.NameLength;
  const bool onDot = check.Name[static_cast<std::size_t>(position - 1)] == u'.';
  return next->Match(check, position + 1, dots + (onDot ? 1 : 0));
}

bool TDotChar::Match(TCheckParams& check, int32_t position, int32_t dots) {
  TMaskPart* next = Next();
  if (position <= check.NameLength) {
    if (check.Name[static_cast<std::size_t>(position - 1)] != u'.') return false;
    if (!next) return position == check.NameLength;
    return next->Match(check, position + 1, dots + 1);
  }
  if (position > check.NameLength + 1) return false;
  // At the end of the name: "name." and "name.*" accept a name without a dot.
  if (fOrdinal != 0) return !next;
  if (dots != 0) return false;
  // Example: "x.*" on "x": the dot is at position 2 of a one-character name with no dots passed,
  // and the trailing '*' then matches the empty rest.
  return !next || next->Match(check, position + 1, dots);
}

void TSingleFileMask::SetMask(const UString& text) {
  if (text == fMaskText) return;
  Parse(text, 0, text.size());
}

bool TSingleFileMask::Match(const UString& name) {
  TCheckParams check(name);
  return Match(check);
}

// A mask without parts matches no name.
bool TSingleFileMask::Match(TCheckParams& check) { return fFirstPart && fFirstPart->Match(check, 1, 0); }

void TSingleFileMask::Parse(const UString& text, std::size_t start, std::size_t stop) {
  // The text and an empty chain are set before parsing, so a mask that fails keeps its text and
  // the parts built so far.
  fMaskText = text.substr(start, stop - start);
  fFirstPart.Reset();
  TMaskPart* last = nullptr;
  auto append = [&](TRef<TMaskPart> part) {
    TMaskPart* added = part.Get();
    if (last)
      last->SetNext(std::move(part));
    else
      fFirstPart = std::move(part);
    last = added;
  };
  UString literal;
  // A literal that ends the mask loses its trailing blanks; one that ends at
  // a quote or a wildcard keeps them.
  auto endLiteral = [&](bool endsMask) {
    // When the literal is all blanks, find_last_not_of gives npos and npos + 1 is 0, so the whole
    // literal goes.
    if (endsMask) literal.erase(literal.find_last_not_of(u' ') + 1);
    if (!literal.empty()) append(MakeRef<TEqualPart>(literal));
    literal.clear();
  };
  bool quoted = false;
  int32_t dotOrdinal = 0;
  for (std::size_t i = start; i < stop; ++i) {
    const char16_t c = text[i];
    if (EndsSingleMask(c))
      throw EFileMaskParsing("Incorrect Single File Mask Format at pos: " + std::to_string(i + 1));
    // Quotes only switch the mode and end the current literal; text between them stays literal,
    // and a wildcard inside them raises.
    if (c == u'"') {
      endLiteral(false);
      quoted = !quoted;
      continue;
    }
    if (c != u'*' && c != u'?' && c != u'.') {
      literal.push_back(c);
      continue;
    }
    if (quoted) throw EFileMaskParsing(" Incorrect File Mask: Brace hasn't been closed ");
    endLiteral(false);
    if (c == u'*') {
      // Adjacent '*' collapse into one part; an empty quoted pair between them does not separate
      // them, since it appends nothing.
      if (!dynamic_cast<TAnyChars*>(last)) append(TRef<TMaskPart>(MakeRef<TAnyChars>()));
    } else if (c == u'?') {
      append(TRef<TMaskPart>(MakeRef<TSingleChar>()));
    } else {
      // Dots are numbered per single mask, so only the first one gets ordinal 0.
      append(TRef<TMaskPart>(MakeRef<TDotChar>(dotOrdinal++)));
    }
  }
  endLiteral(true);
}

void TCompoundFileMask::Compile(const UString& text) {
  if (text == fMaskText) return;
  fMaskText = text;
  fIncludes.Reset();
  fExcludes.Reset();
  if (text.empty()) return;

  // The flags say what may come next. In "*.jpg;*.png|~*", the first mask allows ';' or '|', the
  // separator allows another mask, and '|' moves to the exclude list for good. After it, a second
  // '|' raises the duplicate error.
  TSingleFileMask* lastInList = nullptr;
  bool maskMayFollow = true;
  bool separatorMayFollow = false;
  bool barMayFollow = true;
  bool excluding = false;
  bool maskGiven = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    // Blanks between masks are skipped; blanks inside a mask stay with it, because a mask runs up
    // to the next separator or '|'.
    if (c == u' ') {
      ++i;
    } else if (IsMaskSeparator(c)) {
      if (!separatorMayFollow) RaiseAt("Incorrect separator ", c, i);
      while (i < text.size() && IsMaskSeparator(text[i])) ++i;
      maskMayFollow = true;
      separatorMayFollow = barMayFollow = false;
    } else if (c == u'|') {
      if (excluding) RaiseAt("Duplicate Exclude File Mask Prefix ", c, i);
      if (!barMayFollow) RaiseAt("Incorrect Exclude File Mask Prefix ", c, i);
      ++i;
      excluding = maskMayFollow = true;
      separatorMayFollow = barMayFollow = false;
      // Resetting the link makes the next mask start the exclude list instead of extending the
      // include list.
      lastInList = nullptr;
    } else {
      if (!maskMayFollow) RaiseAt("Incorrect char ", c, i);
      std::size_t stop = i;
      while (stop < text.size() && !EndsSingleMask(text[stop])) ++stop;
      // Linked before parsing, so that a failure leaves the lists as built.
      auto mask = MakeRef<TSingleFileMask>();
      TSingleFileMask* added = mask.Get();
      if (lastInList)
        lastInList->fNext = std::move(mask);
      else
        (excluding ? fExcludes : fIncludes) = std::move(mask);
      lastInList = added;
      added->Parse(text, i, stop);
      i = stop;
      maskGiven = true;
      maskMayFollow = false;
      separatorMayFollow = true;
      barMayFollow = !excluding;
    }
  }
  // Text of blanks alone raises here; a lone "|" passes with both lists empty and then matches
  // every name.
  if (!maskGiven && !excluding) throw EFileMaskParsing("File Mask Expected");
}

bool TCompoundFileMask::Matches(const UString& name) {
  // One TCheckParams serves every mask, so the name is lower-cased at most once per test.
  TCheckParams check(name);
  for (TSingleFileMask* mask = fExcludes.Get(); mask; mask = mask->Next())
    if (mask->Match(check)) return false;
  if (!fIncludes) return true;
  for (TSingleFileMask* mask = fIncludes.Get(); mask; mask = mask->Next())
    if (mask->Match(check)) return true;
  return false;
}

}  // namespace tamrel
