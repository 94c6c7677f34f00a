// Writes JPEG files whose APP1 segment carries an EXIF block, in either byte
// order, for the EXIF reader's tests and fuzz seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tamrel::exiftest {

enum : uint16_t { kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kUndefined = 7 };

class TExifWriter {
public:
  explicit TExifWriter(bool bigEndian) : fBigEndian(bigEndian) {}

  // Entries go into IFD0 (exif false) or the Exif directory (exif true).
  void Short(uint16_t tag, uint16_t value, bool exif = false) { Add(exif, tag, kShort, 1, Bytes16(value)); }
  void Long(uint16_t tag, uint32_t value, bool exif = false) { Add(exif, tag, kLong, 1, Bytes32(value)); }
  void Byte(uint16_t tag, uint8_t value, bool exif = false) { Add(exif, tag, kByte, 1, {value}); }
  void Ascii(uint16_t tag, const std::string& text, bool exif = false) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    Add(exif, tag, kAscii, static_cast<uint32_t>(bytes.size()), bytes);
  }
  void Undefined(uint16_t tag, const std::vector<uint8_t>& bytes, bool exif = true) {
    Add(exif, tag, kUndefined, static_cast<uint32_t>(bytes.size()), bytes);
  }
  void Rational(uint16_t tag, uint32_t numerator, uint32_t denominator, bool exif = true) {
    std::vector<uint8_t> bytes = Bytes32(numerator);
    const std::vector<uint8_t> low = Bytes32(denominator);
    bytes.insert(bytes.end(), low.begin(), low.end());
    Add(exif, tag, kRational, 1, bytes);
  }
  // A rational whose value offset is given as is (one beyond the block, say).
  void RationalAt(uint16_t tag, uint32_t offset, bool exif = true) { Add(exif, tag, kRational, 1, Bytes32(offset)); }
  // The entry count written for IFD0 in place of the real one.
  void SetIfd0CountOverride(int32_t count) { fIfd0Count = count; }

  // Byte order, magic, IFD0, the Exif directory (pointed at from IFD0 when it
  // has entries), then the out-of-line values.
  std::vector<uint8_t> Tiff() const {
    std::vector<TEntry> ifd0 = fIfd0;
    if (!fExif.empty()) ifd0.push_back({0x8769, kLong, 1, {}});
    const uint32_t ifd0Size = 2 + 12 * static_cast<uint32_t>(ifd0.size()) + 4;
    const uint32_t exifAt = 8 + ifd0Size;
    const uint32_t exifSize = fExif.empty() ? 0 : 2 + 12 * static_cast<uint32_t>(fExif.size()) + 4;
    uint32_t dataAt = exifAt + exifSize;
    std::vector<uint8_t> out = fBigEndian ? std::vector<uint8_t>{'M', 'M'} : std::vector<uint8_t>{'I', 'I'};
    Append(out, Bytes16(42));
    Append(out, Bytes32(8));
    std::vector<uint8_t> data;
    auto writeDirectory = [&](std::vector<TEntry> entries, int32_t countOverride) {
      Append(out, Bytes16(static_cast<uint16_t>(countOverride >= 0 ? countOverride : entries.size())));
      for (TEntry& e : entries) {
        if (e.Tag == 0x8769) e.Data = Bytes32(exifAt);
        Append(out, Bytes16(e.Tag));
        Append(out, Bytes16(e.Type));
        Append(out, Bytes32(e.Count));
        if (e.Data.size() <= 4) {
          std::vector<uint8_t> field = e.Data;
          field.resize(4, 0);
          Append(out, field);
        } else {
          Append(out, Bytes32(dataAt + static_cast<uint32_t>(data.size())));
          Append(data, e.Data);
          if (data.size() % 2) data.push_back(0);
        }
      }
      Append(out, Bytes32(0));
    };
    writeDirectory(ifd0, fIfd0Count);
    if (!fExif.empty()) writeDirectory(fExif, -1);
    Append(out, data);
    return out;
  }

  // FF D8, zero filler up to the marker's offset, the APP1 segment.
  std::vector<uint8_t> Jpeg(size_t markerOffset = 2) const {
    std::vector<uint8_t> out = {0xFF, 0xD8};
    out.resize(markerOffset, 0);
    const std::vector<uint8_t> tiff = Tiff();
    const size_t length = 2 + 6 + tiff.size();
    Append(out, {0xFF, 0xE1, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
    Append(out, {'E', 'x', 'i', 'f', 0, 0});
    Append(out, tiff);
    Append(out, {0xFF, 0xD9});
    return out;
  }

  std::vector<uint8_t> Bytes16(uint16_t v) const {
    return fBigEndian ? std::vector<uint8_t>{uint8_t(v >> 8), uint8_t(v)} : std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)};
  }
  std::vector<uint8_t> Bytes32(uint32_t v) const {
    if (fBigEndian) return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  }

private:
  struct TEntry {
    uint16_t Tag, Type;
    uint32_t Count;
    std::vector<uint8_t> Data;
  };

  static void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  void Add(bool exif, uint16_t tag, uint16_t type, uint32_t count, std::vector<uint8_t> data) {
    (exif ? fExif : fIfd0).push_back({tag, type, count, std::move(data)});
  }

  bool fBigEndian;
  std::vector<TEntry> fIfd0, fExif;
  int32_t fIfd0Count = -1;
};

}  // namespace tamrel::exiftest
