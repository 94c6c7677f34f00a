/*
 * Expands a byte-level Mustache subset in a single forward scan. FindTag finds the next pair of
 * double braces and trims the tag's name. Expand keeps a stack of open sections, and the top of
 * that stack decides whether template text and values are written. Values and section answers come
 * from GetValue and GetSection. The template must be filled by LoadTemplate,
 * LoadTemplateFromStream or SetTemplateText before Expand runs, and SaveResult writes whatever the
 * last Expand produced.
 */
#include "formats/text/kxMustacheTemplates.h"

#include <cstring>
#include <exception>
#include <limits>
#include <vector>

#include "core/streams/kxStream.h"
#include "core/text/kxUTF8.h"

namespace tamrel {
namespace {

// Bytes below '!' (blanks and control characters) around a tag's name are
// not part of it.
constexpr bool IsNamePadding(uint8_t byte) { return byte < '!'; }

// Only these five bytes are replaced; any other byte passes through unchanged, including UTF-8
// multi-byte sequences, whose bytes are all 0x80 or above.
const char* HtmlEntity(uint8_t byte) {
  switch (byte) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\'':
      return "&#39;";
    default:
      return nullptr;
  }
}

}  // namespace

// A tag covers [Start, End); its trimmed name is [NameStart, NameStart + NameCount).
struct TMustacheParser::TTag {
  int32_t Start;
  int32_t End;
  int32_t NameStart;
  int32_t NameCount;
};

// A section being expanded: the name after its '#' or '^', and whether its
// body is written.
struct TMustacheParser::TOpenSection {
  int32_t NameStart;
  int32_t NameCount;
  bool Output;
};

UString TMustacheParser::GetValue(const UString& name) { return OnGetValue ? OnGetValue(this, name) : UString(); }

bool TMustacheParser::GetSection(const UString& name) { return OnGetSection ? OnGetSection(this, name) : false; }

bool TMustacheParser::LoadTemplate(const UString& fileName) {
  if (!OpenReadStream) return false;
  try {
    const TRef<TStream> stream = OpenReadStream(fileName);
    return stream && LoadTemplateFromStream(stream.Get());
  } catch (const std::exception&) {
    fTemplate.Clear();
    return false;
  }
}

bool TMustacheParser::LoadTemplateFromStream(TStream* stream) {
  fTemplate.Clear();
  const int64_t remaining = stream->Remaining();
  // Offsets are 32-bit throughout, so a negative remainder or more than 2147483647 bytes left is
  // refused, and the template has already been cleared.
  if (remaining < 0 || remaining > std::numeric_limits<int32_t>::max()) return false;
  const auto count = static_cast<int32_t>(remaining);
  TByteArray bytes(count);
  if (count > 0 && stream->Read(std::span<uint8_t>(bytes.Data(), count), count) != count) return false;
  fTemplate.AssignBytes(std::move(bytes));
  return true;
}

bool TMustacheParser::HasByteOrderMark() const {
  return fTemplate.ByteCount() >= 3 && std::memcmp(fTemplate.Data(), kUtf8ByteOrderMark, 3) == 0;
}

bool TMustacheParser::FindTag(int32_t position, TTag& tag) const {
  const int32_t length = fTemplate.ByteCount();
  const uint8_t* bytes = fTemplate.Data();
  const auto findPair = [&](int32_t from, uint8_t brace) {
    // i + 1 < length keeps the second byte in range, so a brace at the last byte starts no pair.
    for (int32_t i = from; i + 1 < length; ++i)
      if (bytes[i] == brace && bytes[i + 1] == brace) return i;
    return -1;
  };
  const int32_t open = findPair(position, '{');
  if (open < 0) return false;
  // The close search starts after the opening pair, so in "{{}}" open is 0, close is 2 and the
  // name is empty.
  const int32_t close = findPair(open + 2, '}');
  if (close < 0) return false;
  int32_t nameStart = open + 2;
  int32_t nameEnd = close;
  while (nameStart < nameEnd && IsNamePadding(bytes[nameStart])) ++nameStart;
  while (nameEnd > nameStart && IsNamePadding(bytes[nameEnd - 1])) --nameEnd;
  // For "{{ name }}" at offset 0: Start 0, End 10, NameStart 3, NameCount 4.
  tag = {open, close + 2, nameStart, nameEnd - nameStart};
  return true;
}

void TMustacheParser::CopyTemplate(int32_t start, int32_t end) {
  // An empty or reversed range adds nothing to the result.
  if (end > start) fResult.InsertBytes(-1, fTemplate, start, end - start);
}

void TMustacheParser::AppendValue(const UString& value) {
  const TUTF8String bytes = Utf16ToUtf8(value);
  for (char c : bytes) {
    const uint8_t byte = static_cast<uint8_t>(c);
    // Escaping is applied to the UTF-8 bytes one at a time; with TValueEscaping::None every byte
    // is copied as it is.
    const char* entity = ValueEscaping == TValueEscaping::Html ? HtmlEntity(byte) : nullptr;
    if (!entity) {
      fResult.AppendByte(byte);
      continue;
    }
    for (; *entity; ++entity) fResult.AppendByte(static_cast<uint8_t>(*entity));
  }
}

// The template is read once, front to back. The innermost open section
// decides whether text is written; a section opened while output is off is
// not looked at, so its close tag is dropped like any unmatched one.
void TMustacheParser::Expand(int32_t start) {
  fResult.Reset(0);
  const int32_t length = fTemplate.ByteCount();
  // Any negative start means the default, 3 past a byte-order mark or else 0; a start beyond the
  // template is clamped to its end, so no text is copied.
  if (start < 0) start = HasByteOrderMark() ? 3 : 0;
  int32_t position = start < length ? start : length;

  // The bottom entry is never popped, because its NameCount of -1 matches no close tag, whose rest
  // count is at least 0.
  std::vector<TOpenSection> open{{0, -1, true}};  // the top level has no name
  TTag tag;
  while (FindTag(position, tag)) {
    // Taken as a copy, because the push_back below may move the stack's storage.
    const TOpenSection current = open.back();
    if (current.Output) CopyTemplate(position, tag.Start);
    position = tag.End;
    // An empty tag such as "{{ }}" is dropped and writes nothing.
    if (tag.NameCount == 0) continue;

    const uint8_t kind = fTemplate.ByteAt(tag.NameStart);
    const int32_t restStart = tag.NameStart + 1;
    const int32_t restCount = tag.NameCount - 1;
    if (kind == '/') {
      const uint8_t* bytes = fTemplate.Data();
      // Only a close that matches the innermost open name pops it; in "{{#a}}x{{/b}}" the /b is
      // ignored and a stays open until the end.
      if (current.NameCount == restCount && std::memcmp(bytes + current.NameStart, bytes + restStart, restCount) == 0)
        open.pop_back();
      continue;
    }
    // Nothing inside a silent section is asked of the owner, neither values nor section answers.
    if (!current.Output) continue;
    switch (kind) {
      case '#':
      case '^': {
        const bool answer = GetSection(fTemplate.ToText(restStart, restCount));
        // A '#' section writes its body when the answer is true, and a '^' section when it is
        // false.
        open.push_back({restStart, restCount, kind == '#' ? answer : !answer});
        break;
      }
      case '!':
        break;
      default:
        // Any other first byte makes the whole trimmed name, that byte included, the name that is
        // looked up.
        AppendValue(GetValue(fTemplate.ToText(tag.NameStart, tag.NameCount)));
        break;
    }
  }
  // Text after the last tag is written only if the section still open at the end is on, so an
  // unclosed false section silences the rest of the template.
  if (open.back().Output) CopyTemplate(position, length);
}

bool TMustacheParser::SaveResult(const UString& fileName) {
  if (!OpenWriteStream) return false;
  try {
    const TRef<TStream> stream = OpenWriteStream(fileName, true);
    return stream && SaveResultToStream(stream.Get());
  } catch (const std::exception&) {
    return false;
  }
}

bool TMustacheParser::SaveResultToStream(TStream* stream) {
  // The mark is taken from the template, because Expand left it out of the result.
  if (HasByteOrderMark() && stream->Write(kUtf8ByteOrderMark, 3) != 3) return false;
  const int32_t count = fResult.Length();
  // An empty result still succeeds and writes at most the mark.
  return count == 0 || stream->Write(std::span<const uint8_t>(fResult.Data(), count), count) == count;
}

}  // namespace tamrel
