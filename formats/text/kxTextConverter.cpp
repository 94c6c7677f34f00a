/*
 * Turns bytes into UTF-16 units through converter objects and picks which converter suits a
 * sample. A process-wide state holds the registry of classes that take part in the choice, seeded
 * with UTF-8, and one shared instance per chosen class. ChooseConverter asks the encoding
 * detection first and falls back to the registry's CanConvert tests only when no UTF-16 byte order
 * is found; it then prepares the shared instance. Each buffered converter pulls bytes through its
 * byte source via Refill, which keeps unread bytes at the buffer's front, and Decode advances the
 * read index together with the text position.
 */
#include "formats/text/kxTextConverter.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/base/BuildOnce.h"
#include "formats/text/kxTextEncoding.h"

namespace tamrel {

namespace {

// Surrogate pairs: the high unit of a supplementary code point.
constexpr uint32_t kHighSurrogateBase = 0xD800;
constexpr uint32_t kLowSurrogateBase = 0xDC00;

// Exists from the first ConverterState call until FinalizeKxTextConverter deletes it; meanwhile
// the instances vector keeps each shared converter referenced.
struct TConverterState {
  TRef<TRegisterConverter> registry;
  // One shared instance per class, made on first choice.
  std::vector<TRef<TCommonConverter>> instances;
};

TBuildOnce gStateBuild;
TConverterState* gState = nullptr;

// Every unit function reaches the state through here, so the registry exists, with UTF-8
// registered, before any register, exclude or choice call uses it.
TConverterState& ConverterState() {
  gStateBuild.Ensure([] {
    auto* state = new TConverterState;
    state->registry = MakeRef<TRegisterConverter>();
    state->registry->Register(ConverterClassOf<TUTF8Converter>());
    gState = state;
  });
  return *gState;
}

// Clips a sample range to the bytes; false when nothing remains.
bool ClipSample(std::span<const uint8_t> sample, int32_t& start, int32_t& count) {
  const auto size = static_cast<int32_t>(sample.size());
  // For example, a 100-byte sample with start 90 and count 50 becomes start 90 and count 10, and a
  // negative start becomes 0.
  start = std::clamp(start, 0, size);
  count = std::clamp(count, 0, size - start);
  return count > 0;
}

// The lookup uses IsClassOf, which also accepts descendants, so an instance of a derived class
// made earlier answers for its base class. Otherwise a new instance is created and kept for later
// choices.
TCommonConverter* SharedInstance(TConverterClass converterClass) {
  std::vector<TRef<TCommonConverter>>& instances = ConverterState().instances;
  for (const TRef<TCommonConverter>& instance : instances)
    if (converterClass->IsClassOf(instance.Get())) return instance.Get();
  instances.push_back(converterClass->Create());
  return instances.back().Get();
}

// UTF-8 lead bytes: the number of continuation bytes and the value bits, or
// -1 for a byte that cannot lead a sequence.
int32_t ContinuationCount(uint8_t lead) {
  // For example, 0xC3 gives 1, 0xE2 gives 2 and 0xF0 gives 3, while 0x80..0xBF and 0xF8 and above
  // give -1.
  if (lead < 0x80) return 0;
  if (lead < 0xC0) return -1;
  if (lead < 0xE0) return 1;
  if (lead < 0xF0) return 2;
  if (lead < 0xF8) return 3;
  return -1;
}

uint32_t LeadValue(uint8_t lead, int32_t continuations) {
  // The table is indexed by the continuation count, so only 0..3 may be passed; for example, 0xE2
  // with 2 keeps 0x02.
  static constexpr uint8_t kValueMask[] = {0x7F, 0x1F, 0x0F, 0x07};
  return lead & kValueMask[continuations];
}

bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Bytes 0x09..0x0D, 0x1A and 0x1C..0x1F are not counted, so tabs and line ends do not push a
// sample towards binary.
bool IsUtf8ControlByte(uint8_t byte) { return byte <= 0x08 || (byte >= 0x0E && byte <= 0x19) || byte == 0x1B; }

}  // namespace

// --- TCommonConverter ---

void TCommonConverter::Reset() {
  // Clearing the byte source cuts the converter off from whichever reader bound it.
  fPosition = TTextPosition{};
  fByteSource = TByteSource{};
}

// Does nothing; none of the converters in this file override it.
void TCommonConverter::Prepare(std::span<const uint8_t>, int32_t, int32_t) {}

void TCommonConverter::SetPosition(const TTextPosition& position) { fPosition = position; }

// --- TCustomConverter ---

void TCustomConverter::Cleanup() {
  // Cleanup releases the 32768-byte buffer, whereas Reset only rewinds the indexes and keeps the
  // buffer.
  fBuffer = {};
  fReadIndex = fValidCount = 0;
  TCommonConverter::Cleanup();
}

void TCustomConverter::Reset() {
  fReadIndex = fValidCount = 0;
  TCommonConverter::Reset();
}

// Moves the unread tail to the front, then asks the source to fill the space behind it. For
// example, with 32768 valid bytes and read index 32767, one byte moves to offset 0 and the source
// is asked for 32767 bytes at offset 1. A negative answer counts as 0, and without a source the
// buffer is left untouched.
int32_t TCustomConverter::Refill() {
  if (!fByteSource) return 0;
  const int32_t unread = Unread();
  if (unread > 0 && fReadIndex > 0)
    std::memmove(fBuffer.data(), fBuffer.data() + fReadIndex, static_cast<std::size_t>(unread));
  fValidCount = unread;
  fReadIndex = 0;
  const int32_t added = std::max(fByteSource(std::span<uint8_t>(fBuffer), fValidCount, kBufferSize - fValidCount), 0);
  fValidCount += added;
  return added;
}

void TCustomConverter::SetPosition(const TTextPosition& position) {
  fReadIndex = fValidCount = 0;
  TCommonConverter::SetPosition(position);
}

// Loops because a source may deliver fewer bytes than asked for; stops at the first refill that
// adds nothing.
bool TCustomConverter::EnsureUnread(int32_t count) {
  while (Unread() < count)
    if (Refill() == 0) return false;
  return true;
}

// --- TUnicodeConverter ---

uint8_t TUnicodeConverter::CanConvert(std::span<const uint8_t> sample, int32_t start, int32_t count) {
  // The mask's low byte 0x0F keeps only the little-endian flags, and its 0x400 bit lets lead bytes
  // weigh the statistics; any flag left over makes the answer sure.
  return DetectTextEncoding(sample, start, count, 0xFF0F) != 0 ? 2 : 0;
}

bool TUnicodeConverter::Decode(std::span<char16_t> buffer, int32_t& count, int32_t limit) {
  limit = std::min(limit, static_cast<int32_t>(buffer.size()));
  // Stops once fewer than two bytes are unread and the source adds none, so a lone trailing byte
  // ends the text.
  while (count < limit && (Unread() >= 2 || Refill() > 0)) {
    // Copies as many whole units as are buffered and fit. For example, 5 unread bytes with room
    // for 10 units give 2 units and leave one byte for the next refill.
    const int32_t units = std::min(Unread() / 2, limit - count);
    for (int32_t i = 0; i < units; ++i)
      buffer[static_cast<std::size_t>(count + i)] = static_cast<char16_t>(ByteAt(2 * i) | ByteAt(2 * i + 1) << 8);
    fReadIndex += 2 * units;
    count += units;
    fPosition.Characters += units;
    fPosition.Bytes += 2 * units;
  }
  // Units are copied one for one, so no unit is ever owed.
  fPosition.Pending = 0;
  return true;
}

// --- TBEConverter ---

uint8_t TBEConverter::CanConvert(std::span<const uint8_t> sample, int32_t start, int32_t count) {
  // The mask 0xF0 keeps only the big-endian flags, and since it lacks 0x400, lead bytes are left
  // out of the weighting.
  return DetectTextEncoding(sample, start, count, 0xF0) != 0 ? 2 : 0;
}

bool TBEConverter::Decode(std::span<char16_t> buffer, int32_t& count, int32_t limit) {
  limit = std::min(limit, static_cast<int32_t>(buffer.size()));
  // Takes one unit per round, refilling whenever fewer than two bytes are buffered.
  while (count < limit && EnsureUnread(2)) {
    buffer[static_cast<std::size_t>(count++)] = static_cast<char16_t>(ByteAt(0) << 8 | ByteAt(1));
    fReadIndex += 2;
    fPosition.Characters += 1;
    fPosition.Bytes += 2;
  }
  fPosition.Pending = 0;
  return true;
}

// --- TUTF8Converter ---

uint8_t TUTF8Converter::CanConvert(std::span<const uint8_t> sample, int32_t start, int32_t count) {
  if (!ClipSample(sample, start, count)) return 0;
  const std::span<const uint8_t> bytes =
      sample.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(count));
  // A range clipped to nothing is rejected, and a UTF-8 byte-order mark at the range's start makes
  // the answer sure.
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) return 2;
  int64_t controlBytes = 0;
  bool multiByte = false;
  int32_t owed = 0;  // continuation bytes still due
  // Any malformed sequence rejects the sample, but a sequence still owing continuation bytes when
  // the sample ends is accepted.
  for (const uint8_t byte : bytes) {
    if (owed > 0) {
      if (!IsContinuation(byte)) return 0;
      --owed;
      continue;
    }
    const int32_t continuations = ContinuationCount(byte);
    if (continuations < 0) return 0;
    if (continuations == 0) {
      if (IsUtf8ControlByte(byte)) ++controlBytes;
      continue;
    }
    multiByte = true;
    owed = continuations;
  }
  // At least one control byte in two hundred: binary, not text.
  if (controlBytes * 200 >= count) return 0;
  // Plain ASCII counts only as possible, so a registered class that is sure of the sample is
  // preferred; any multi-byte sequence makes UTF-8 sure.
  return multiByte ? 2 : 1;
}

bool TUTF8Converter::Decode(std::span<char16_t> buffer, int32_t& count, int32_t limit) {
  limit = std::min(limit, static_cast<int32_t>(buffer.size()));
  while (count < limit && EnsureUnread(1)) {
    const uint8_t lead = ByteAt(0);
    const int32_t continuations = ContinuationCount(lead);
    // Returning here leaves the position just before the bad byte, which is where the reader
    // restarts with another converter.
    if (continuations < 0) return false;
    // Whether all bytes arrived is judged by Unread below, not by this result.
    EnsureUnread(continuations + 1);
    // A sequence cut off by the end of the bytes keeps the value built so far.
    const int32_t length = std::min(continuations + 1, Unread());
    uint32_t value = LeadValue(lead, continuations);
    for (int32_t i = 1; i < length; ++i) {
      // Fails before anything of the sequence is delivered or consumed, so the position still
      // stands at its lead byte.
      if (!IsContinuation(ByteAt(i))) return false;
      value = value << 6 | (ByteAt(i) & 0x3F);
    }
    // Values up to 0xFFFF, including a surrogate encoded on its own, give a single unit.
    if (value <= 0xFFFF) {
      buffer[static_cast<std::size_t>(count++)] = static_cast<char16_t>(value);
      fPosition.Pending = 0;
    } else {
      // For example, U+1F600 gives (0x1F600 >> 10) - 0x40 = 0x3D, so the high unit is 0xD83D, and
      // 0x1F600 & 0x3FF = 0x200, so the low unit is 0xDE00.
      const auto high = static_cast<char16_t>(kHighSurrogateBase + ((value >> 10) - 0x40));
      const auto low = static_cast<char16_t>(kLowSurrogateBase + (value & 0x3FF));
      if (fPosition.Pending != 0) {
        // The high unit went out with the previous block.
        buffer[static_cast<std::size_t>(count++)] = low;
        fPosition.Pending = 0;
      } else if (limit - count == 1) {
        // Room for the high unit only: the sequence is decoded again next time.
        buffer[static_cast<std::size_t>(count++)] = high;
        fPosition.Pending = 1;
        fPosition.Characters += 1;
        return true;
      } else {
        buffer[static_cast<std::size_t>(count++)] = high;
        buffer[static_cast<std::size_t>(count++)] = low;
        fPosition.Characters += 1;
      }
    }
    // Together with the count above, a pair adds two characters in either path, and the bytes
    // advance only once the whole sequence has gone out.
    fPosition.Characters += 1;
    fPosition.Bytes += length;
    fReadIndex += length;
  }
  return true;
}

// --- TRegisterConverter ---

int32_t TRegisterConverter::Find(TConverterClass converterClass) const {
  // Searches from the end so that a class registered again after exclusion is found at its newest
  // entry.
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (fClasses[static_cast<std::size_t>(i)] == converterClass) return i;
  return -1;
}

int32_t TRegisterConverter::IndexOf(TConverterClass converterClass) const {
  const int32_t index = Find(converterClass);
  return index >= 0 && !IsExcluded(index) ? index : -1;
}

TConverterClass TRegisterConverter::ItemAt(int32_t index) const {
  return index >= 0 && index < Count() ? fClasses[static_cast<std::size_t>(index)] : nullptr;
}

bool TRegisterConverter::IsExcluded(int32_t index) const {
  return index >= 0 && index < Count() && fExcluded[static_cast<std::size_t>(index)] != 0;
}

int32_t TRegisterConverter::Register(TConverterClass converterClass) {
  // An excluded class is registered afresh, so registering it takes it back
  // into the choice.
  if (!converterClass || IndexOf(converterClass) >= 0) return -1;
  fClasses.push_back(converterClass);
  fExcluded.push_back(0);
  return Count() - 1;
}

int32_t TRegisterConverter::Exclude(TConverterClass converterClass) {
  // Because IndexOf skips excluded entries, excluding a class that is already excluded answers -1
  // and changes nothing.
  const int32_t index = IndexOf(converterClass);
  if (index >= 0) fExcluded[static_cast<std::size_t>(index)] = 1;
  return index;
}

void TRegisterConverter::Include(TConverterClass converterClass) {
  const int32_t index = Find(converterClass);
  // Find does not skip excluded entries, so this clears the flag of the class's newest entry.
  if (index >= 0) fExcluded[static_cast<std::size_t>(index)] = 0;
}

bool TRegisterConverter::IncludeAll() {
  // Always answers true.
  std::fill(fExcluded.begin(), fExcluded.end(), 0);
  return true;
}

// --- The unit's functions ---

int32_t RegisterConverter(TConverterClass converterClass) { return ConverterState().registry->Register(converterClass); }

// False also when the class was already excluded, which lets a caller tell whether it must include
// the class back afterwards.
bool ExcludeConverter(TConverterClass converterClass) { return ConverterState().registry->Exclude(converterClass) >= 0; }

void IncludeConverter(TConverterClass converterClass) { ConverterState().registry->Include(converterClass); }

bool IncludeAllConverters() { return ConverterState().registry->IncludeAll(); }

TConverterClass PickConverterClass(std::span<const TConverterClass> classes, std::span<const uint8_t> sample,
                                   int32_t start, int32_t count) {
  TConverterClass possible = nullptr;
  for (TConverterClass converterClass : classes) {
    if (!converterClass) continue;
    const uint8_t answer = converterClass->CanConvert(sample, start, count);
    // The first sure answer ends the loop, so later classes are not asked.
    if (answer == 2) return converterClass;
    if (answer == 1 && !possible) possible = converterClass;
  }
  return possible;
}

TCommonConverter* ChooseConverter(std::span<const uint8_t> sample, int32_t start, int32_t count) {
  TConverterClass chosen = nullptr;
  // Mask 0 leaves the result unmasked and keeps lead bytes out of the weighting. A byte-order mark
  // or clear UTF-16 statistics bypass the registry, so exclusions never affect the UTF-16 choices.
  const uint32_t flags = DetectTextEncoding(sample, start, count, 0);
  if (flags & te_LittleEndianFlags) {
    chosen = ConverterClassOf<TUnicodeConverter>();
  } else if (flags & te_BigEndianFlags) {
    chosen = ConverterClassOf<TBEConverter>();
  } else {
    const TRegisterConverter& registry = *ConverterState().registry;
    std::vector<TConverterClass> candidates;
    // Registration order decides between answers of equal strength.
    for (int32_t i = 0; i < registry.Count(); ++i)
      if (!registry.IsExcluded(i)) candidates.push_back(registry.ItemAt(i));
    chosen = PickConverterClass(candidates, sample, start, count);
  }
  if (!chosen) return nullptr;
  // The instance is shared, so a reader attaching it resets it first.
  TCommonConverter* converter = SharedInstance(chosen);
  converter->Prepare(sample, start, count);
  return converter;
}

void InitializeKxTextConverter() { ConverterState(); }

void FinalizeKxTextConverter() {
  // Deletes the state, its registry and its references to the shared instances.
  gStateBuild.Reset([] { delete std::exchange(gState, nullptr); });
}

}  // namespace tamrel
