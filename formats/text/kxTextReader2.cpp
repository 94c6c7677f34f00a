/*
 * Decodes a byte stream into UTF-16 text through a shared converter and splits that text into
 * lines. The reader binds the converter's byte source to its own ReadBytes and copies the
 * converter's position after every decode. Moving the reader moves the converter and the stream
 * together, and the converter drops its buffered bytes. When a converter meets a byte it cannot
 * decode, the reader steps back to that byte, picks another converter with the failed class left
 * out, and decodes the rest with it.
 */
#include "formats/text/kxTextReader2.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "core/streams/kxStream.h"

namespace tamrel {

namespace {

constexpr char16_t kCRUnit = 0x0D;
constexpr char16_t kLFUnit = 0x0A;
constexpr int32_t kSeekStep = 65536;

// OnProgress takes 32-bit values, so larger stream offsets saturate at the int32 maximum.
int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

bool IsLineEnd(char16_t c) { return c == kCRUnit || c == kLFUnit; }

// Keeps a converter class out of the choice while it is in scope.
class TExcludedConverter {
public:
  // Includes back only what it excluded itself, so a class that was already excluded beforehand
  // stays excluded after the scope ends.
  explicit TExcludedConverter(TConverterClass converterClass)
      : fClass(converterClass), fExcluded(ExcludeConverter(converterClass)) {}
  ~TExcludedConverter() {
    if (fExcluded) IncludeConverter(fClass);
  }
  TExcludedConverter(const TExcludedConverter&) = delete;
  TExcludedConverter& operator=(const TExcludedConverter&) = delete;

private:
  TConverterClass fClass;
  bool fExcluded;
};

}  // namespace

// --- TCustomReader ---

void TCustomReader::Cleanup() {
  Detach();
  TRefObject::Cleanup();
}

void TCustomReader::Detach() {
  // Resetting clears the shared converter's byte source, which is bound to this reader.
  if (fConverter) fConverter->Reset();
  fConverter.Reset();
  fPosition = TTextPosition{};
}

void TCustomReader::ConnectConverter() {
  fConverter->SetByteSource(TByteSource::Bind<&TCustomReader::ReadBytes>(this));
}

bool TCustomReader::AttachConverter(TCommonConverter* converter, const TTextPosition& position) {
  if (fConverter) fConverter->Reset();
  if (!converter) return false;
  // A shared instance may still hold another reader's bytes.
  converter->Reset();
  fConverter = TRef<TCommonConverter>::Share(converter);
  ConnectConverter();
  // The virtual SetPosition runs after the source is bound, and it moves the stream as well.
  SetPosition(position);
  return true;
}

bool TCustomReader::Read(std::span<char16_t> buffer, int32_t& count, int32_t limit) {
  if (!fConverter) return false;
  bool decoded = fConverter->Decode(buffer, count, limit);
  if (!decoded) decoded = ReadWithAnotherConverter(buffer, count, limit);
  // Taken after a possible switch, so it is the position of whichever converter is attached now.
  fPosition = fConverter->Position();
  return decoded;
}

bool TCustomReader::ReadWithAnotherConverter(std::span<char16_t> buffer, int32_t& count, int32_t limit) {
  // Keeps the failed converter alive and readable after AttachConverter replaces fConverter.
  const TRef<TCommonConverter> failed = fConverter;
  // Back to the first byte the failed converter could not decode.
  SetPosition(failed->Position());
  // The exclusion lasts until this function returns, which covers both Detect and the attach.
  const TExcludedConverter excluded(failed->ClassType());
  // Without another choice the failed converter stays attached, reset and
  // without bytes, so the text ends here.
  AttachConverter(Detect(), fPosition);
  return fConverter->Decode(buffer, count, limit);
}

// --- TStreamReader ---

void TStreamReader::SetStream(TStream* stream) {
  Detach();
  fStream = stream;
}

void TStreamReader::SetPosition(const TTextPosition& position) {
  fPosition = position;
  if (fConverter) fConverter->SetPosition(position);
  if (fStream) fStream->SetPosition(position.Bytes);
}

void TStreamReader::Detach() {
  TCustomReader::Detach();
  fStream = nullptr;
}

int32_t TStreamReader::ReadBytes(std::span<uint8_t> buffer, int32_t offset, int32_t count) {
  if (!fStream) return 0;
  const int32_t read = fStream->ReadData(buffer, offset, count);
  if (OnProgress) OnProgress(fStream, ClampToInt32(fStream->GetPosition()), ClampToInt32(fStream->GetSize()));
  return read;
}

TCommonConverter* TStreamReader::Detect() {
  if (!fStream) return nullptr;
  // Restoring the stream position leaves the sampled bytes for the converter to decode; near the
  // stream's end the sample is shorter than 512 bytes.
  std::array<uint8_t, kSampleSize> sample{};
  const int64_t position = fStream->GetPosition();
  const int32_t read = fStream->ReadData(sample, 0, kSampleSize);
  fStream->SetPosition(position);
  return ChooseConverter(sample, 0, read);
}

bool TStreamReader::SeekChars(int64_t target) {
  if (!fConverter) return false;
  const TTextPosition saved = fPosition;
  // Reset clears the byte source, which is why it is bound again after the move.
  fConverter->Reset();
  // Decoding starts over from the stream's first byte when the target lies
  // behind, else from where the reader stands.
  SetPosition(target < fPosition.Characters ? TTextPosition{} : saved);
  ConnectConverter();
  std::vector<char16_t> scratch(static_cast<std::size_t>(kSeekStep));
  // Counting Pending makes a target that falls between the two units of a pair reachable.
  while (fPosition.Characters + fPosition.Pending < target) {
    int32_t count = 0;
    // A step never passes the target; for example, going from 10 to 70000 decodes 65536 units and
    // then 4454.
    const auto step =
        static_cast<int32_t>(std::min<int64_t>(kSeekStep, target - fPosition.Characters - fPosition.Pending));
    if (!Read(scratch, count, step) || count == 0) break;
  }
  if (fPosition.Characters + fPosition.Pending == target) return true;
  // On failure the saved position is taken back, and the stream and converter move back with it.
  SetPosition(saved);
  return false;
}

// --- TLineReader ---

void TLineReader::Detach() {
  TStreamReader::Detach();
  fLineIndex = fLineCount = 0;
}

bool TLineReader::FillLines() {
  // The buffer is sized on first use; unread units move to the front and Read appends behind them.
  if (fLines.size() != static_cast<std::size_t>(kLineBufferSize)) fLines.assign(kLineBufferSize, 0);
  const int32_t unread = fLineCount - fLineIndex;
  if (unread > 0 && fLineIndex > 0)
    std::memmove(fLines.data(), fLines.data() + fLineIndex, static_cast<std::size_t>(unread) * sizeof(char16_t));
  fLineIndex = 0;
  fLineCount = unread;
  Read(fLines, fLineCount, kLineBufferSize);
  return HasUnits();
}

bool TLineReader::ReadLine(UString& line) {
  line.clear();
  if (!HasUnits() && !FillLines()) return false;
  for (;;) {
    const char16_t* first = fLines.data() + fLineIndex;
    const char16_t* last = fLines.data() + fLineCount;
    const char16_t* stop = std::find_if(first, last, IsLineEnd);
    line.append(first, stop);
    fLineIndex += static_cast<int32_t>(stop - first);
    if (stop != last) break;
    if (!FillLines()) return true;  // the last line has no line end
  }
  // For example, 'a' CR CR LF 'b' gives "a", then an empty line, then "b".
  const char16_t end = fLines[static_cast<std::size_t>(fLineIndex++)];
  // CR LF and LF CR are one line end; two of the same kind are two.
  if (!HasUnits()) FillLines();
  if (HasUnits()) {
    const char16_t next = fLines[static_cast<std::size_t>(fLineIndex)];
    if (IsLineEnd(next) && next != end) ++fLineIndex;
  }
  return true;
}

// Counts units, not lines, so it may stop inside a line.
int32_t TLineReader::Skip(int32_t count) {
  int32_t skipped = 0;
  while (skipped < count && (HasUnits() || FillLines())) {
    const int32_t step = std::min(count - skipped, fLineCount - fLineIndex);
    fLineIndex += step;
    skipped += step;
  }
  return skipped;
}

}  // namespace tamrel
