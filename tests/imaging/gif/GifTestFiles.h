// GIF fixtures: a small LZW writer and a file builder, so every test file
// is made from indexes and a few switches.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tamrel::giftest {

// Codes packed least significant bit first.
class TBitWriter {
public:
  void Put(int32_t code, int32_t size) {
    for (int32_t i = 0; i < size; ++i) {
      if (fBit == 0) Bytes.push_back(0);
      if (code & (1 << i)) Bytes.back() |= static_cast<uint8_t>(1 << fBit);
      fBit = (fBit + 1) & 7;
    }
  }
  // Bits used in the last byte (0: it is full).
  int32_t BitInByte() const { return fBit; }
  std::vector<uint8_t> Bytes;

private:
  int32_t fBit = 0;
};

struct TLzwOptions {
  int32_t MinCodeSize = 8;
  bool WriteEnd = true;
  // The dictionary is cleared when it is full (or never grows with
  // NoDictionary: every code is a root, as simple encoders do).
  bool NoDictionary = false;
};

// The LZW code stream of the indexes: a clear code first, the end code last.
inline std::vector<uint8_t> LzwEncode(const std::vector<uint8_t>& indexes, const TLzwOptions& options = {}) {
  const int32_t clear = 1 << options.MinCodeSize;
  const int32_t end = clear + 1;
  int32_t next = clear + 2;
  int32_t size = options.MinCodeSize + 1;
  std::map<std::pair<int32_t, int32_t>, int32_t> dictionary;
  TBitWriter out;
  out.Put(clear, size);
  if (indexes.empty()) {
    if (options.WriteEnd) out.Put(end, size);
    return out.Bytes;
  }
  int32_t prefix = indexes[0];
  for (std::size_t i = 1; i < indexes.size(); ++i) {
    const int32_t c = indexes[i];
    if (!options.NoDictionary) {
      auto found = dictionary.find({prefix, c});
      if (found != dictionary.end()) {
        prefix = found->second;
        continue;
      }
    }
    out.Put(prefix, size);
    if (options.NoDictionary) {
      // Keep the code size: clear before the decoder would grow it.
      if (++next >= (1 << size)) {
        out.Put(clear, size);
        next = clear + 2;
      }
    } else if (next == 4096) {
      out.Put(clear, size);
      dictionary.clear();
      next = clear + 2;
      size = options.MinCodeSize + 1;
    } else {
      dictionary[{prefix, c}] = next++;
      if (next > (1 << size) && size < 12) ++size;
    }
    prefix = c;
  }
  out.Put(prefix, size);
  if (options.WriteEnd) out.Put(end, size);
  return out.Bytes;
}

inline void PutWord(std::vector<uint8_t>& out, int32_t value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

// Colours as 0xRRGGBB; a table is padded to a power of two of at least 2.
inline void PutColorTable(std::vector<uint8_t>& out, const std::vector<uint32_t>& colors, int32_t sizeBits) {
  for (int32_t i = 0; i < (2 << sizeBits); ++i) {
    const uint32_t c = i < static_cast<int32_t>(colors.size()) ? colors[static_cast<std::size_t>(i)] : 0;
    out.insert(out.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)});
  }
}

inline int32_t TableSizeBits(std::size_t count) {
  int32_t bits = 0;
  while ((std::size_t{2} << bits) < count) ++bits;
  return bits;
}

inline void PutSubBlocks(std::vector<uint8_t>& out, const std::vector<uint8_t>& data, std::size_t blockSize,
                         bool terminate) {
  for (std::size_t i = 0; i < data.size(); i += blockSize) {
    const std::size_t n = std::min(blockSize, data.size() - i);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
               data.begin() + static_cast<std::ptrdiff_t>(i + n));
  }
  if (terminate) out.push_back(0);
}

struct TGifFrame {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 1;
  int32_t Height = 1;
  bool Interlaced = false;
  // In stored order (interlaced frames: in pass order).
  std::vector<uint8_t> Indexes{};
  std::vector<uint32_t> LocalColors{};
  // A graphic control extension: packed byte, delay, transparent index.
  std::optional<uint8_t> ControlPacked{};
  uint16_t Delay = 0;
  uint8_t TransparentIndex = 0;
  TLzwOptions Lzw{};
  // The code stream instead of encoding the indexes.
  std::optional<std::vector<uint8_t>> Codes{};
  std::size_t SubBlockSize = 255;
  // Sub-blocks after the code stream, before the terminator (padding that
  // some encoders write).
  std::vector<std::vector<uint8_t>> ExtraSubBlocks{};
};

struct TGifSpec {
  std::string Version = "89a";
  int32_t ScreenWidth = 1;
  int32_t ScreenHeight = 1;
  std::vector<uint32_t> GlobalColors{0x000000, 0xFFFFFF};
  bool GlobalTable = true;
  uint8_t Background = 0;
  std::optional<int32_t> Loops{};
  std::vector<TGifFrame> Frames{};
  bool Trailer = true;
};

inline std::vector<uint8_t> EncodeGif(const TGifSpec& spec) {
  std::vector<uint8_t> out = {'G', 'I', 'F'};
  out.insert(out.end(), spec.Version.begin(), spec.Version.end());
  PutWord(out, spec.ScreenWidth);
  PutWord(out, spec.ScreenHeight);
  const int32_t globalBits = TableSizeBits(spec.GlobalColors.size());
  out.push_back(static_cast<uint8_t>(spec.GlobalTable ? 0x80 | globalBits : 0));
  out.push_back(spec.Background);
  out.push_back(0);
  if (spec.GlobalTable) PutColorTable(out, spec.GlobalColors, globalBits);
  if (spec.Loops) {
    out.insert(out.end(), {0x21, 0xFF, 11});
    const std::string id = "NETSCAPE2.0";
    out.insert(out.end(), id.begin(), id.end());
    out.insert(out.end(), {3, 1});
    PutWord(out, *spec.Loops);
    out.push_back(0);
  }
  for (const auto& frame : spec.Frames) {
    if (frame.ControlPacked) {
      out.insert(out.end(), {0x21, 0xF9, 4, *frame.ControlPacked});
      PutWord(out, frame.Delay);
      out.insert(out.end(), {frame.TransparentIndex, 0});
    }
    out.push_back(',');
    PutWord(out, frame.Left);
    PutWord(out, frame.Top);
    PutWord(out, frame.Width);
    PutWord(out, frame.Height);
    const int32_t localBits = TableSizeBits(frame.LocalColors.size());
    uint8_t packed = frame.Interlaced ? 0x40 : 0;
    if (!frame.LocalColors.empty()) packed |= static_cast<uint8_t>(0x80 | localBits);
    out.push_back(packed);
    if (!frame.LocalColors.empty()) PutColorTable(out, frame.LocalColors, localBits);
    out.push_back(static_cast<uint8_t>(frame.Lzw.MinCodeSize));
    PutSubBlocks(out, frame.Codes ? *frame.Codes : LzwEncode(frame.Indexes, frame.Lzw), frame.SubBlockSize, false);
    for (const auto& block : frame.ExtraSubBlocks) PutSubBlocks(out, block, 255, false);
    out.push_back(0);
  }
  if (spec.Trailer) out.push_back(';');
  return out;
}

}  // namespace tamrel::giftest
