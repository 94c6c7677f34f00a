/*
 * Reads IPTC text from JPEG bytes in three stages. ReadIptc walks the markers up to the image data
 * and joins the payloads of Photoshop APP13 segments. FindIptcResource walks the 8BIM resources of
 * that block for the IPTC-NAA one. ReadIptcRecords walks its 0x1C-tagged datasets into a map.
 * Every stage reads through TReader, whose reads fail rather than pass the end, so each stage
 * stops at the first short or malformed item and keeps what it has.
 */
#include "imaging/exif/IptcReader.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/streams/kxStream.h"
#include "core/text/kxStringUtils.h"
#include "core/text/kxUTF8.h"

namespace tamrel {
namespace {

constexpr uint8_t kApplicationRecord = 2;
constexpr uint16_t kIptcResource = 0x0404;
// 64 MiB, the most ReadIptcFromStream reads; it also keeps the byte count within the int32_t
// passed to Read.
constexpr int64_t kMaxStreamBytes = 64 << 20;
// The explicit length keeps the terminating zero byte as part of the 14-byte signature.
constexpr std::string_view kPhotoshopSignature{"Photoshop 3.0\0", 14};
constexpr std::string_view kResourceSignature{"8BIM"};

constexpr uint8_t kKeptDatasets[] = {kIptcObjectName, kIptcSpecialInstructions, kIptcByline, kIptcBylineTitle,
                                     kIptcCity, kIptcSublocation, kIptcProvinceState, kIptcCountry,
                                     kIptcTransmissionReference, kIptcHeadline, kIptcCredit, kIptcSource,
                                     kIptcCopyright, kIptcCaption, kIptcWriter};

bool IsKept(uint8_t dataset) {
  return std::find(std::begin(kKeptDatasets), std::end(kKeptDatasets), dataset) != std::end(kKeptDatasets);
}

bool IsRepeatable(uint8_t dataset) {
  return dataset == kIptcByline || dataset == kIptcBylineTitle || dataset == kIptcWriter;
}

// A cursor over bytes that refuses to move past their end.
class TReader {
public:
  explicit TReader(std::span<const uint8_t> bytes) : fBytes(bytes) {}
  // fPos only moves after Take has checked the count, so it never passes the size and this never
  // wraps.
  size_t Left() const noexcept { return fBytes.size() - fPos; }
  bool Take(size_t count, std::span<const uint8_t>& out) {
    if (count > Left()) return false;
    out = fBytes.subspan(fPos, count);
    fPos += count;
    return true;
  }
  bool Skip(size_t count) {
    std::span<const uint8_t> ignored;
    return Take(count, ignored);
  }
  bool Byte(uint8_t& value) {
    std::span<const uint8_t> b;
    if (!Take(1, b)) return false;
    value = b[0];
    return true;
  }
  // Reads count bytes, most significant first: bytes 01 02 with count 2 give 0x0102. Callers pass
  // 1 to 4.
  bool BigEndian(size_t count, uint64_t& value) {
    std::span<const uint8_t> b;
    if (!Take(count, b)) return false;
    value = 0;
    for (uint8_t byte : b) value = value << 8 | byte;
    return true;
  }
  bool StartsWith(std::string_view text) const {
    return Left() >= text.size() && std::equal(text.begin(), text.end(), fBytes.begin() + static_cast<ptrdiff_t>(fPos),
                                               [](char c, uint8_t b) { return static_cast<uint8_t>(c) == b; });
  }

private:
  std::span<const uint8_t> fBytes;
  size_t fPos = 0;
};

// UTF-8 when the bytes are valid UTF-8, else Latin-1 (the older files).
UString DecodeText(std::span<const uint8_t> bytes) {
  const TUTF8String utf8(bytes.begin(), bytes.end());
  UString text = Utf8ToUtf16(utf8);
  // An empty conversion of non-empty bytes is taken as not UTF-8; each byte then becomes the
  // character with the same code.
  if (!text.empty() || bytes.empty()) return text;
  text.reserve(bytes.size());
  for (uint8_t b : bytes) text.push_back(static_cast<char16_t>(b));
  return text;
}

UString TrimBelow33(const UString& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && text[begin] < 33) ++begin;
  while (end > begin && text[end - 1] < 33) --end;
  return text.substr(begin, end - begin);
}

// The IPTC-NAA resource of a Photoshop resource block, or nothing.
std::span<const uint8_t> FindIptcResource(std::span<const uint8_t> block) {
  TReader reader(block);
  // Resources are read back to back; the first one not starting with 8BIM ends the search with
  // nothing.
  while (reader.StartsWith(kResourceSignature)) {
    uint64_t id = 0, nameLength = 0, size = 0;
    std::span<const uint8_t> data;
    if (!reader.Skip(kResourceSignature.size()) || !reader.BigEndian(2, id) || !reader.BigEndian(1, nameLength))
      return {};
    // The Pascal name with its length byte is padded to an even size.
    if (!reader.Skip(nameLength + (nameLength % 2 == 0 ? 1 : 0)) || !reader.BigEndian(4, size) ||
        !reader.Take(size, data))
      return {};
    if (id == kIptcResource) return data;
    // Resource data is padded to an even size: a size of 7 is followed by one pad byte.
    if (size % 2 == 1 && !reader.Skip(1)) return {};
  }
  return {};
}

}  // namespace

UString TIptcData::Value(uint8_t dataset) const {
  const auto found = Values.find(dataset);
  return found == Values.end() ? UString() : found->second;
}

TIptcData ReadIptcRecords(std::span<const uint8_t> records) {
  TIptcData result;
  TReader reader(records);
  uint8_t tag = 0, record = 0, dataset = 0;
  // Each dataset starts with the tag byte 0x1C, a record number and a dataset number; any other
  // byte, or too few bytes, ends the records.
  while (reader.Byte(tag) && tag == 0x1C && reader.Byte(record) && reader.Byte(dataset)) {
    uint64_t length = 0;
    if (!reader.BigEndian(2, length)) break;
    // An extended dataset gives the count of its length bytes instead.
    if (length & 0x8000) {
      // For example, 0x8002 means the next 2 bytes hold the length; counts of 0 or above 4 end the
      // reading.
      const size_t count = length & 0x7FFF;
      if (count == 0 || count > 4 || !reader.BigEndian(count, length)) break;
    }
    std::span<const uint8_t> data;
    if (!reader.Take(length, data)) break;
    // The data of unwanted or repeated datasets has already been taken, so skipping it keeps the
    // reader aligned; the first value of each dataset wins.
    if (record != kApplicationRecord || !IsKept(dataset) || result.Values.contains(dataset)) continue;
    const UString text = DecodeText(data);
    result.Values[dataset] = IsRepeatable(dataset) ? TrimBelow33(text) : StripSpaces(text);
  }
  return result;
}

TIptcData ReadIptc(std::span<const uint8_t> jpeg) {
  TReader reader(jpeg);
  uint64_t marker = 0;
  // 0xFFD8 is the start-of-image marker; without it the data is not read as a JPEG.
  if (!reader.BigEndian(2, marker) || marker != 0xFFD8) return {};
  std::vector<uint8_t> block;
  // Each segment must begin with the byte 0xFF; anything else ends the walk with the block
  // gathered so far.
  while (reader.BigEndian(2, marker) && (marker & 0xFF00) == 0xFF00) {
    // Start of scan and end of image: no metadata follows.
    if (marker == 0xFFDA || marker == 0xFFD9) break;
    uint64_t length = 0;
    std::span<const uint8_t> segment;
    // The length counts its own two bytes, so a length of 2 is an empty segment and anything below
    // 2 is damaged.
    if (!reader.BigEndian(2, length) || length < 2 || !reader.Take(length - 2, segment)) break;
    // Only APP13 (0xFFED) segments carrying the Photoshop signature add to the block, and the
    // signature itself is left out.
    if (marker != 0xFFED) continue;
    TReader content(segment);
    if (!content.StartsWith(kPhotoshopSignature)) continue;
    // A long resource block continues in the following APP13 segments.
    block.insert(block.end(), segment.begin() + static_cast<ptrdiff_t>(kPhotoshopSignature.size()), segment.end());
  }
  return ReadIptcRecords(FindIptcResource(block));
}

TIptcData ReadIptcFromStream(TStream* stream) {
  if (!stream) return {};
  const int64_t left = std::min(stream->GetSize() - stream->GetPosition(), kMaxStreamBytes);
  if (left <= 0) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(left));
  const int32_t read = stream->Read(bytes, static_cast<int32_t>(left));
  // The read may return fewer bytes, or a negative count, which counts as none; only what was read
  // is parsed.
  bytes.resize(static_cast<size_t>(std::max(read, 0)));
  return ReadIptc(bytes);
}

}  // namespace tamrel
