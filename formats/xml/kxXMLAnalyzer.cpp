/*
 * Splits XML into tokens while pulling UTF-16 characters in blocks from a character source into a
 * buffer that grows only when one token fills it. NextToken picks the token kind from the
 * character at the scan position and hands off to ScanText, ScanMarkup, ScanTag or ScanAttribute.
 * Each of these looks ahead by offsets from fScan through Have and ends its token with Take.
 * fInTag carries a start tag across calls, so its attributes and its closing "/>" or ">" come as
 * later tokens. Fill drops the consumed characters, so a token's text is only readable until the
 * next NextToken. XMLLoadFromStream connects a stream reader as the source and runs Parse.
 */
#include "formats/xml/kxXMLAnalyzer.h"

#include <cstring>
#include <utility>

#include "formats/text/kxTextReader2.h"

namespace tamrel {

namespace {

bool IsWhitespace(char16_t c) { return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20; }

// XML 1.0's name classes up to U+00FF; every higher unit is admitted.
bool IsNameStart(char16_t c) {
  return c == u':' || (c >= u'A' && c <= u'Z') || c == u'_' || (c >= u'a' && c <= u'z') || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || c >= 0xF8;
}

// Adds "-", ".", digits and U+00B7 to the name starts; units above U+00FF are already admitted by
// IsNameStart.
bool IsNameChar(char16_t c) {
  return IsNameStart(c) || c == u'-' || c == u'.' || (c >= u'0' && c <= u'9') || c == 0xB7;
}

// Where a token kind is decided, names start more narrowly.
bool StartsAttribute(char16_t c) { return IsNameStart(c) && c <= 0xD7A3; }
bool StartsTagName(char16_t c) { return IsNameStart(c) && c <= 0xFF; }

// Compared unit by unit after "<!"; the length leaves out the terminating null.
constexpr char16_t kCDATAOpening[] = u"[CDATA[";
constexpr int32_t kCDATAOpeningLength = 7;

}  // namespace

void TXMLAnalyzer::ForwardProgress(TRefObject*, int32_t position, int32_t maxValue) {
  if (OnProgress) OnProgress(this, position, maxValue);
}

// Returns false without a source, on a decoding failure, or when the source adds nothing, which
// marks the end of input. Example: fScan 60000, fValid 65536 and capacity 65536 leave 5536 unread
// units; they move to the front and the source fills units 5536 to 65535. When fScan is 0 and the
// buffer is full, the capacity doubles to 131072 instead.
bool TXMLAnalyzer::Fill() {
  if (!fSource) return false;
  // The units before fScan leave the buffer; counting them keeps Position absolute.
  fDiscarded += fScan;
  const int32_t unread = fValid - fScan;
  const auto unreadBytes = static_cast<std::size_t>(unread) * sizeof(char16_t);
  if (!fBuffer || unread >= fCapacity) {
    // First fill, or one token fills the whole buffer: make room for the rest of it.
    const int32_t capacity = fBuffer ? fCapacity * 2 : kInitialBufferSize;
    auto buffer = std::make_unique_for_overwrite<char16_t[]>(static_cast<std::size_t>(capacity));
    if (unread > 0) std::memcpy(buffer.get(), fBuffer.get() + fScan, unreadBytes);
    fBuffer = std::move(buffer);
    fCapacity = capacity;
  } else if (unread > 0 && fScan > 0) {
    std::memmove(fBuffer.get(), fBuffer.get() + fScan, unreadBytes);
  }
  fScan = 0;
  fValid = unread;
  int32_t count = fValid;
  // The source writes from buffer[count] up to fCapacity and raises count by what it added.
  const bool filled =
      fSource(std::span<char16_t>(fBuffer.get(), static_cast<std::size_t>(fCapacity)), count, fCapacity);
  const bool grew = count > fValid;
  fValid = count;
  return filled && grew;
}

// Loops because one Fill may add fewer units than are needed. After a Fill, fScan is 0, so any
// pointer into the buffer goes stale; callers keep offsets instead.
bool TXMLAnalyzer::Have(int32_t offset) {
  while (fScan + offset >= fValid)
    if (!Fill()) return false;
  return true;
}

int32_t TXMLAnalyzer::SkipWhitespace(int32_t offset) {
  while (Have(offset) && IsWhitespace(At(offset))) ++offset;
  return offset;
}

int32_t TXMLAnalyzer::SkipName(int32_t offset) {
  while (Have(offset) && IsNameChar(At(offset))) ++offset;
  return offset;
}

uint8_t TXMLAnalyzer::Take(int32_t length, uint8_t kind) {
  // A buffer index: the next Fill discards it, together with everything before fScan.
  fTokenStart = fScan;
  fTokenLength = length;
  fScan += length;
  fKind = kind;
  return kind;
}

UString TXMLAnalyzer::TokenText() const {
  return UString(fBuffer.get() + fTokenStart, static_cast<std::size_t>(fTokenLength));
}

uint8_t TXMLAnalyzer::NextToken() {
  // Inside a tag, whitespace only separates attributes. Outside a tag it belongs to the text.
  if (fInTag) fScan += SkipWhitespace(0);
  // Returns without Take, so fKind and fTagName keep the last token's values.
  if (!Have(0)) return xt_End;
  const char16_t c = At(0);
  if (IsWhitespace(c)) return ScanText();
  if (c == u'/') {
    if (!fInTag) return ScanText();
    fInTag = false;
    // Takes two units whenever a second one is buffered. fTagName still holds the tag's name, so
    // for <a x='1'/> this token makes IsEndOf("a") true.
    return Take(Have(1) ? 2 : 1, xt_End);
  }
  if (StartsAttribute(c)) return fInTag ? ScanAttribute() : ScanText();
  // Zero-length token: nothing is consumed.
  if (c == u'<') return fInTag ? Take(0, xt_End) : ScanMarkup();
  if (c == u'>') {
    if (!fInTag) return ScanText();
    fInTag = false;
    fScan += 1;
    // Recurses at most one level, since with fInTag false a ">" becomes text.
    return NextToken();
  }
  // Nothing can start here inside a tag: the element ends.
  return fInTag ? Take(0, xt_End) : ScanText();
}

uint8_t TXMLAnalyzer::ScanText() {
  // Only the buffered characters: a long text arrives as several tokens.
  int32_t length = 0;
  for (;;) {
    while (fScan + length < fValid && At(length) != u'<') ++length;
    if (fScan + length < fValid) break;  // at the "<"
    // Text nodes are decoded one by one, so a reference cut here would stay
    // undecoded in both halves: the token ends before it, and a token that
    // starts with it takes in more characters.
    const int32_t reference = UnfinishedReference(length);
    if (reference > 0) {
      length = reference;
      break;
    }
    // A negative result ends the token at the buffer's end without reading more. A result of 0
    // means the "&" opens this token, so Have pulls more units and the scan goes on. Example: a
    // buffer ending in "abc &am" yields "abc " (reference 4), and the next token starts at "&am".
    if (reference < 0 || !Have(length)) break;
  }
  return Take(length, xt_Text);
}

int32_t TXMLAnalyzer::UnfinishedReference(int32_t offset) const noexcept {
  // Looks back at most kMaxCarriedReference units and never before the token's start. A ";" met
  // first means the last reference is complete.
  for (int32_t i = offset - 1; i >= 0 && i >= offset - kMaxCarriedReference; --i) {
    if (At(i) == u';') return -1;
    if (At(i) == u'&') return i;
  }
  return -1;
}

uint8_t TXMLAnalyzer::ScanMarkup() {
  // A "<" that ends the input ends it like the end of the input.
  if (!Have(1)) return xt_End;
  const char16_t next = At(1);
  if (next == u'!') {
    // "<!" at the end of the input becomes a two-unit text token.
    if (!Have(2)) return Take(2, xt_Text);
    const char16_t decider = At(2);
    // Scans from offset 4, past "<!--". The token keeps its delimiters.
    if (decider == u'-') return Take(ScanToEndOfComment(4), xt_Comment);
    if (decider == u'[') {
      for (int32_t i = 0; i < kCDATAOpeningLength; ++i)
        if (!Have(2 + i) || At(2 + i) != kCDATAOpening[i]) return Take(2, xt_CDATA);
      // Scans from offset 9, just past "<![CDATA[", for "]]>".
      return Take(ScanToEndOfCDATA(2 + kCDATAOpeningLength), xt_CDATA);
    }
    // For example "<!DOCTYPE": scanned with nesting so that an internal subset stays inside the
    // token.
    if (StartsTagName(decider)) return Take(ScanToEndOfDeclaration(2), xt_Declaration);
    return Take(2, xt_Text);
  }
  if (next == u'/' || StartsTagName(next)) return ScanTag();
  if (next == u'?') return Take(ScanToEndOfInstruction(2), xt_Instruction);
  // Any other "<" is consumed alone as an end token.
  return Take(1, xt_End);
}

uint8_t TXMLAnalyzer::ScanTag() {
  fInTag = true;
  uint8_t kind = xt_StartTag;
  int32_t offset = 1;
  // At(1) is buffered because ScanMarkup checked Have(1). An end tag shares the kind xt_End;
  // IsEndOf tells which element it closes by fTagName.
  if (At(1) == u'/') {
    kind = xt_End;
    offset = 2;
  }
  const int32_t nameStart = offset;
  // The name may be empty, as in "</>".
  if (Have(offset) && IsNameStart(At(offset))) offset = SkipName(offset);
  // Uses fScan again after the Have calls, because a Fill may have moved the characters.
  fTagName.assign(fBuffer.get() + fScan + nameStart, static_cast<std::size_t>(offset - nameStart));
  offset = SkipWhitespace(offset);
  if (Have(offset)) {
    // Whitespace may stand between "/" and ">". An end tag written as "</a/>" is reported as an
    // empty tag.
    if (At(offset) == u'/') {
      offset = SkipWhitespace(offset + 1);
      if (Have(offset) && At(offset) == u'>') ++offset;
      fInTag = false;
      kind = xt_EmptyTag;
    } else if (At(offset) == u'>') {
      ++offset;
      fInTag = false;
    }
    // Anything else: attributes follow, the tag stays open.
  }
  return Take(offset, kind);
}

uint8_t TXMLAnalyzer::ScanAttribute() {
  // The first unit is an attribute start, checked by NextToken, so the name has at least one unit.
  int32_t offset = SkipWhitespace(SkipName(0));
  fAttributeValid = Have(offset) && At(offset) == u'=';
  if (fAttributeValid) {
    offset = SkipWhitespace(offset + 1);
    fAttributeValid = Have(offset) && (At(offset) == u'"' || At(offset) == u'\'');
  }
  // Not a name, "=" and a quoted value: nothing is consumed, and reading the
  // attribute fails.
  if (!fAttributeValid) return Take(0, xt_Attribute);
  const char16_t quote = At(offset++);
  while (Have(offset) && At(offset) != quote) ++offset;
  if (Have(offset)) ++offset;  // the closing quote
  return Take(offset, xt_Attribute);
}

// Counts the dashes in a row, so "--->" closes a comment too. Example: "a-->" has two dashes when
// the ">" comes and returns the offset after it. Without a closing run, the token reaches the end
// of the input.
int32_t TXMLAnalyzer::ScanToEndOfComment(int32_t offset) {
  int32_t dashes = 0;
  for (; Have(offset); ++offset) {
    const char16_t c = At(offset);
    if (c == u'>' && dashes >= 2) return offset + 1;
    dashes = c == u'-' ? dashes + 1 : 0;
  }
  return fValid - fScan;
}

// The same scan as for comments, with "]]>" as the closing run.
int32_t TXMLAnalyzer::ScanToEndOfCDATA(int32_t offset) {
  int32_t brackets = 0;
  for (; Have(offset); ++offset) {
    const char16_t c = At(offset);
    if (c == u'>' && brackets >= 2) return offset + 1;
    brackets = c == u']' ? brackets + 1 : 0;
  }
  return fValid - fScan;
}

int32_t TXMLAnalyzer::ScanToEndOfInstruction(int32_t offset) {
  bool question = false;
  for (; Have(offset); ++offset) {
    const char16_t c = At(offset);
    if (c == u'>' && question) return offset + 1;
    question = c == u'?';
  }
  return fValid - fScan;
}

int32_t TXMLAnalyzer::ScanToEndOfDeclaration(int32_t offset) {
  // Nested constructs (an internal subset's declarations, comments) are
  // skipped whole with their own closing ">"; brackets need no matching.
  int32_t depth = 1;
  for (; Have(offset); ++offset) {
    const char16_t c = At(offset);
    if (c == u'>') {
      if (--depth == 0) return offset + 1;
    } else if (c == u'<') {
      if (Have(offset + 3) && At(offset + 1) == u'!' && At(offset + 2) == u'-' && At(offset + 3) == u'-')
        offset = ScanToEndOfComment(offset + 4) - 1;
      else
        ++depth;
    }
  }
  return fValid - fScan;
}

bool TXMLAnalyzer::GetTagName(UString& name) {
  name = fTagName;
  // The name is copied for any kind of token, but only a start or empty tag reports true.
  return fKind == xt_StartTag || fKind == xt_EmptyTag;
}

bool TXMLAnalyzer::IsEndOf(const UString& name) {
  // An empty tag counts as its own end.
  return fTagName == name && (fKind == xt_End || fKind == xt_EmptyTag);
}

bool TXMLAnalyzer::ReadAttribute(UString& name, UString& value) {
  name.clear();
  value.clear();
  // Fails for the zero-length token of a malformed attribute. A valid token always holds a name,
  // "=" and an opening quote.
  if (fKind != xt_Attribute || !fAttributeValid) return false;
  const char16_t* token = fBuffer.get() + fTokenStart;
  const int32_t length = fTokenLength;
  int32_t i = 0;
  const auto skipWhitespace = [&] {
    while (i < length && IsWhitespace(token[i])) ++i;
  };
  skipWhitespace();
  const int32_t nameStart = i;
  while (i < length && IsNameChar(token[i])) ++i;
  name.assign(token + nameStart, static_cast<std::size_t>(i - nameStart));
  skipWhitespace();
  if (i < length && token[i] == u'=') {
    ++i;
    skipWhitespace();
    const char16_t quote = i < length ? token[i++] : u'>';
    const int32_t valueStart = i;
    while (i < length && token[i] != quote) ++i;
    // The value leaves out both quotes.
    value.assign(token + valueStart, static_cast<std::size_t>(i - valueStart));
  }
  return true;
}

void TXMLAnalyzer::ReadText(TXMLText* node) { node->SetText(TokenText()); }
// The text keeps the delimiters "<!--" and "-->"; CDATA keeps its delimiters the same way.
void TXMLAnalyzer::ReadComment(TXMLComments* node) { node->SetText(TokenText()); }
void TXMLAnalyzer::ReadCDATA(TXMLCDATA* node) { node->SetText(TokenText()); }

uint8_t XMLLoadFromStream(TStream* stream, TXMLElement* container) {
  if (!container) return xl_NoContainer;
  const TRef<TXMLAnalyzer> analyser = MakeRef<TXMLAnalyzer>();
  const TRef<TStreamReader> reader = MakeRef<TStreamReader>();
  reader->SetStream(stream);
  // The reader's progress reaches OnProgress with the analyser as sender.
  reader->OnProgress = TOnProgress::Bind<&TXMLAnalyzer::ForwardProgress>(analyser.Get());
  // The choice looks at the bytes ahead; decoding starts from the first byte.
  if (!reader->AttachConverter(reader->Detect(), TTextPosition{})) return xl_NoConverter;
  // Parse drives NextToken. The two references keep the reader and the analyser alive until it
  // returns.
  analyser->SetSource(TCharacterSource::Bind<&TCustomReader::Read>(reader.Get()));
  return analyser->Parse(container) ? xl_Loaded : xl_ParseFailed;
}

}  // namespace tamrel
