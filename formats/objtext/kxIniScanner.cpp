/*
 * Looks up one key's value in INI-style text without parsing the whole text. A byte reader feeds a
 * TTextScanner, giving it each byte as one char16_t with no UTF-8 decoding. A leading UTF-8 byte
 * order mark is skipped first. The scanner then finds the section header, walks its key lines,
 * compares each key to the wanted one (ignoring ASCII case) and reads that key's value. If the
 * file is missing, cannot be opened, the section or key is absent, or an error is raised, the
 * default value is returned.
 */
#include "formats/objtext/kxIniScanner.h"

#include <algorithm>
#include <exception>

#include "core/streams/kpFileStream.h"
#include "core/streams/kxStream.h"
#include "core/text/kxUTF8.h"

namespace tamrel {
namespace {

constexpr int32_t kScanBufferSize = 1024;

// A set of bytes from explicit members and inclusive ranges.
constexpr TByteSet ByteSetOf(std::initializer_list<std::pair<uint8_t, uint8_t>> ranges) {
  TByteSet set;
  for (const auto& [first, last] : ranges)
    for (int byte = first; byte <= last; ++byte) set.Include(static_cast<uint8_t>(byte));
  return set;
}

constexpr TByteSet kSectionOpen = ByteSetOf({{'[', '['}});
constexpr TByteSet kSectionClose = ByteSetOf({{']', ']'}});
// A key ends at the first byte up to 0x20 or at '=', so keys cannot contain blanks.
constexpr TByteSet kKeyEnd = ByteSetOf({{0x00, 0x20}, {'=', '='}});
constexpr TByteSet kValueStart = ByteSetOf({{0x0A, 0x0A}, {0x0D, 0x0D}, {'=', '='}});
// Every byte up to 0x20 except LF, CR and 0x0B.
constexpr TByteSet kScannerBlanks = ByteSetOf({{0x00, 0x09}, {0x0C, 0x0C}, {0x0E, 0x20}});
constexpr TByteSet kLineEnds = ByteSetOf({{0x0A, 0x0A}, {0x0D, 0x0D}});

constexpr char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Moves the scanner to the first character after the header of the wanted
// section; false when the text ends first.
bool FindSection(TTextScanner& scanner, const UString& section) {
  for (;;) {
    // The name between the brackets is compared exactly as it stands, with no trimming, so "[ Main
    // ]" does not match "Main".
    if (!scanner.SkipUntil(kSectionOpen) || !scanner.Next()) return false;
    scanner.Mark();
    if (!scanner.SkipUntil(kSectionClose)) return false;
    if (SameTextAscii(scanner.TakeMarked(), section)) return true;
  }
}

// Moves the scanner to the first key of the next line in the section; false
// at the end of the text or of the section.
bool NextKeyLine(TTextScanner& scanner) {
  // Every line end in a row is skipped, so blank lines are passed over. The first call also skips
  // the rest of the header line.
  if (!scanner.SkipUntil(kLineEnds) || !scanner.SkipWhile(kLineEnds) || !scanner.SkipWhile(kScannerBlanks)) return false;
  return scanner.Current() != u'[';
}

// From the key's end: the text after '=' and blanks up to the line end (or
// the text's end), without trailing characters up to 0x20.
UString ReadValue(TTextScanner& scanner) {
  if (!scanner.SkipUntil(kValueStart) || !scanner.Next() || !scanner.SkipWhile(kScannerBlanks)) return UString();
  scanner.Mark();
  scanner.SkipUntil(kLineEnds);
  UString value = scanner.TakeMarked();
  // Trailing characters up to 0x20 are removed. For example, "abc \t" becomes "abc".
  const auto kept = std::find_if(value.rbegin(), value.rend(), [](char16_t c) { return c > 0x20; });
  value.erase(kept.base(), value.end());
  return value;
}

}  // namespace

// --- TAsciiTextReader ---

TAsciiTextReader::TAsciiTextReader(TStream* stream, bool ownsStream, int32_t bufferSize)
    : fStream(stream),
      fOwnsStream(ownsStream),
      fBuffer(static_cast<size_t>(std::max(bufferSize, 1))),
      fStartPosition(stream->GetPosition()) {
  // An owned stream gets its own reference here, and Cleanup drops that reference.
  if (fOwnsStream) TRefObject::AddReference(fStream);
  Reset();
}

void TAsciiTextReader::Cleanup() {
  // std::exchange sets fStream to null before the reference is dropped, so a repeated Cleanup does
  // nothing.
  if (fOwnsStream && fStream) TRefObject::DropReference(std::exchange(fStream, nullptr));
  TTextReader::Cleanup();
}

bool TAsciiTextReader::StreamAtEnd() { return fStream->GetPosition() >= fStream->GetSize(); }

// fStartPosition is the stream position at construction, so Reset goes back there, not to offset
// 0.
bool TAsciiTextReader::Reset() { return SetPosition(fStartPosition); }

bool TAsciiTextReader::SetPosition(int64_t position) {
  fBufferIndex = 0;
  fBufferFill = 0;
  fStream->SetPosition(position);
  return !StreamAtEnd();
}

// Bytes still in the buffer have not been used yet. For example, after reading 1024 bytes with 100
// consumed, the result is the stream position minus 924.
int64_t TAsciiTextReader::GetPosition() { return fStream->GetPosition() - (fBufferFill - fBufferIndex); }

bool TAsciiTextReader::EnsureBuffered() {
  if (fBufferIndex < fBufferFill) return true;
  fBufferIndex = 0;
  // A negative Read result counts as 0 and so reads as the end of the stream.
  fBufferFill = std::max(fStream->Read(fBuffer, static_cast<int32_t>(fBuffer.size())), 0);
  return fBufferFill > 0;
}

// index is 1-based. The count is cut to the text's length: with 10 characters, index 4 and count
// 20, at most 7 are stored. Fewer come back at the end of the stream.
int32_t TAsciiTextReader::ReadChars(UString& text, int32_t index, int32_t count) {
  if (index < 1) return 0;
  count = static_cast<int32_t>(std::min<int64_t>(count, int64_t(text.size()) - index + 1));
  int32_t stored = 0;
  while (stored < count && EnsureBuffered()) {
    const int32_t chunk = std::min(count - stored, fBufferFill - fBufferIndex);
    // Each byte becomes one char16_t with the same value, with no UTF-8 decoding.
    for (int32_t i = 0; i < chunk; ++i) text[index - 1 + stored + i] = fBuffer[fBufferIndex + i];
    fBufferIndex += chunk;
    stored += chunk;
  }
  return stored;
}

int32_t TAsciiTextReader::SkipChars(int32_t count) {
  int32_t skipped = 0;
  while (skipped < count && EnsureBuffered()) {
    const int32_t chunk = std::min(count - skipped, fBufferFill - fBufferIndex);
    fBufferIndex += chunk;
    skipped += chunk;
  }
  return skipped;
}

// --- Scanning ---

TRef<TTextScanner> NewIniScanner(TStream* stream) {
  const int64_t start = stream->GetPosition();
  uint8_t mark[3] = {stream->ReadByte(), 0, 0};
  const int32_t rest = stream->Read(std::span<uint8_t>(mark + 1, 2), 2);
  // If the first three bytes are not the byte order mark, the stream goes back to where it
  // started, so those bytes are read as text.
  if (!(rest == 2 && std::equal(mark, mark + 3, kUtf8ByteOrderMark))) stream->SetPosition(start);
  // The reader does not own the stream; it is created after the mark is skipped, so its start
  // position lies past the mark.
  const TRef<TAsciiTextReader> reader = MakeRef<TAsciiTextReader>(stream, false, kScanBufferSize);
  return MakeRef<TTextScanner>(reader.Get(), true, kScanBufferSize);
}

UString ScanIniValue(TStream* stream, const UString& section, const UString& key, const UString& defaultValue) {
  const TRef<TTextScanner> scanner = NewIniScanner(stream);
  if (!FindSection(*scanner, section)) return defaultValue;
  while (NextKeyLine(*scanner)) {
    scanner->Mark();
    // If the text ends inside the key, the default value is returned.
    if (!scanner->SkipUntil(kKeyEnd)) return defaultValue;
    if (SameTextAscii(scanner->TakeMarked(), key)) return ReadValue(*scanner);
  }
  return defaultValue;
}

UString ScanIniFileValue(const UString& fileName, const UString& section, const UString& key,
                         const UString& defaultValue) {
  // A missing file gives the default value without any attempt to open it.
  if (!PathIsFile(fileName)) return defaultValue;
  try {
    const TRef<TFileStream> stream = TFileStream::CreateOpen(fileName, am_Read, dm_DenyWrite, om_OpenExisting);
    return ScanIniValue(stream.Get(), section, key, defaultValue);
  } catch (const std::exception&) {
    return defaultValue;
  }
}

bool SameTextAscii(const UString& a, const UString& b) {
  // Only A to Z are folded to lower case, and strings of different lengths never match.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return AsciiLower(x) == AsciiLower(y); });
}

}  // namespace tamrel
