#include "imaging/gif/kxFPReadGIF.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "core/log/kxLog.h"
#include "core/streams/kxStream.h"

namespace tamrel {

namespace {

constexpr int32_t kMaxCodes = 4096;
constexpr int32_t kMaxMinCodeSize = 11;
constexpr int32_t kReadAheadBytes = 4096;

// Extension bytes must be there: a short read raises, as a typed read would.
void ReadGifBytes(TStream* stream, void* buffer, int32_t count) {
  if (stream->Read(std::span<uint8_t>(static_cast<uint8_t*>(buffer), static_cast<std::size_t>(count)), count) !=
      count) {
    throw EStreamReadError();
  }
}

// Image data is read without raising: a byte, or -1 at the end.
int32_t ReadByteOrEnd(TStream* stream) {
  uint8_t value = 0;
  return stream->Read(std::span<uint8_t>(&value, 1), 1) == 1 ? value : -1;
}

// Data sub-blocks up to the terminator, without raising.
void SkipDataSubBlocks(TStream* stream) {
  for (;;) {
    const int32_t count = ReadByteOrEnd(stream);
    if (count <= 0) return;
    const int64_t target = stream->GetPosition() + count;
    if (target > stream->GetSize()) {
      stream->SetPosition(stream->GetSize());
      return;
    }
    stream->SetPosition(target);
  }
}

}  // namespace

// --- TFPCustomImageReader, TFPPalette ---

bool TFPCustomImageReader::Progress(uint8_t stage, uint8_t percent, bool redraw, const TRect& rect,
                                    const UString& message) {
  bool continueReading = true;
  if (OnProgress) OnProgress(this, stage, percent, redraw, rect, message, continueReading);
  return continueReading;
}

void TFPPalette::Clear() noexcept {
  fColors.clear();
  fCount = 0;
}

void TFPPalette::Add(uint32_t color) {
  if (static_cast<std::size_t>(fCount) == fColors.size()) fColors.resize(fColors.empty() ? 16 : fColors.size() * 2);
  fColors[static_cast<std::size_t>(fCount++)] = color;
}

void TFPPalette::SetCount(int32_t count) {
  count = std::max(count, 0);
  if (static_cast<std::size_t>(count) > fColors.size()) fColors.resize(static_cast<std::size_t>(count), 0);
  // Entries that come back into use after a shrink are transparent black.
  for (int32_t i = fCount; i < count; ++i) fColors[static_cast<std::size_t>(i)] = 0;
  fCount = count;
}

// --- LZW ---

// Decodes one frame's variable-length codes, least significant bit first,
// from its data sub-blocks. The bit buffer keeps the last two bytes of the
// previous sub-block in front of the next one, so a code may straddle them.
struct TGifLzw {
  TGifLzw(TFPReaderGif& reader, TStream* stream, int32_t minCodeSize)
      : Reader(reader), Stream(stream), MinCodeSize(minCodeSize), Clear(1 << minCodeSize), End(Clear + 1) {
    for (int32_t i = 0; i < Clear; ++i) Suffix[static_cast<std::size_t>(i)] = static_cast<uint16_t>(i);
    Reset();
  }

  void Reset() {
    // Entries below the clear code map to themselves; the rest are unset.
    std::fill(Prefix.begin(), Prefix.end(), 0);
    std::fill(Suffix.begin() + Clear, Suffix.end(), 0);
    CodeSize = MinCodeSize + 1;
    Limit = 2 * Clear;
    NextFree = Clear + 2;
    AfterClear = true;
  }

  // Reads the next sub-block behind the two kept bytes; 0 at the terminator
  // or the end of the stream.
  int32_t ReadSubBlock() {
    const int32_t count = ReadByteOrEnd(Stream);
    if (count <= 0) return 0;
    const int64_t left = Stream->GetSize() - Stream->GetPosition();
    int32_t wanted = count;
    if (left < count) {
      Log(u"GIFWarning: OutOfData! ");
      wanted = static_cast<int32_t>(std::max<int64_t>(left, 0));
    }
    return Stream->Read(std::span<uint8_t>(Buffer.data() + 2, 255), wanted);
  }

  // The next code, or -1 when the data has run out.
  int32_t GetCode() {
    while (CurBit + CodeSize > LastBit) {
      if (Done) {
        if (CurBit >= LastBit) Log(u"GIFWarning: DecodeTooFewBits! ");
        Reader.ReportRunning(Stream);
        return -1;
      }
      Buffer[0] = Buffer[static_cast<std::size_t>(LastByte - 2)];
      Buffer[1] = Buffer[static_cast<std::size_t>(LastByte - 1)];
      const int32_t count = ReadSubBlock();
      if (count == 0) Done = true;
      CurBit = CurBit - LastBit + 16;
      LastByte = 2 + count;
      LastBit = LastByte * 8;
    }
    int32_t code = 0;
    for (int32_t bit = 0; bit < CodeSize; ++bit, ++CurBit) {
      if (Buffer[static_cast<std::size_t>(CurBit >> 3)] & (1 << (CurBit & 7))) code |= 1 << bit;
    }
    return code;
  }

  // Pushes the string of the next code onto the stack (in reverse); false
  // at the end code, a code beyond the table or the end of the data.
  bool DecodeNextString() {
    for (;;) {
      int32_t code = GetCode();
      if (code < 0) return false;
      if (code == Clear) {
        Reset();
        continue;
      }
      if (code == End) {
        // Fewer pixels than the picture's size.
        SkipDataSubBlocks(Stream);
        Done = true;
        return false;
      }
      if (AfterClear) {
        if (code > End) return false;  // only the roots exist yet
        AfterClear = false;
        First = Old = code;
        Stack[Top++] = Suffix[static_cast<std::size_t>(code)];
        return true;
      }
      if (code > NextFree) return false;  // beyond the table
      const int32_t incoming = code;
      if (code == NextFree) {
        Stack[Top++] = static_cast<uint16_t>(First);
        code = Old;
      }
      while (code >= Clear) {
        if (Prefix[static_cast<std::size_t>(code)] == code) {
          Log(u"GIF Warning: DecodeCircular! ");
          return false;
        }
        if (Top >= kMaxCodes) return false;
        Stack[Top++] = Suffix[static_cast<std::size_t>(code)];
        code = Prefix[static_cast<std::size_t>(code)];
      }
      First = Suffix[static_cast<std::size_t>(code)];
      Stack[Top++] = static_cast<uint16_t>(First);
      if (NextFree < kMaxCodes) {
        Prefix[static_cast<std::size_t>(NextFree)] = static_cast<uint16_t>(Old);
        Suffix[static_cast<std::size_t>(NextFree)] = static_cast<uint16_t>(First);
        ++NextFree;
        if (NextFree >= Limit && Limit < kMaxCodes) {
          Limit *= 2;
          ++CodeSize;
        }
      }
      Old = incoming;
      return true;
    }
  }

  // Fills count indexes; false when the data gives fewer. Indexes above 255
  // (minimum code sizes 9 to 11) keep their low byte.
  bool Decode(uint8_t* out, std::size_t count) {
    std::size_t pos = 0;
    while (pos < count) {
      if (Top == 0 && !DecodeNextString()) return false;
      while (Top > 0 && pos < count) out[pos++] = static_cast<uint8_t>(Stack[--Top]);
    }
    return true;
  }

  TFPReaderGif& Reader;
  TStream* Stream;
  const int32_t MinCodeSize;
  const int32_t Clear;
  const int32_t End;
  int32_t CodeSize = 0;
  int32_t Limit = 0;
  int32_t NextFree = 0;
  int32_t First = 0;
  int32_t Old = 0;
  bool AfterClear = true;

  std::array<uint8_t, 2 + 255> Buffer{};
  int32_t CurBit = 0;
  int32_t LastBit = 0;
  int32_t LastByte = 2;
  bool Done = false;  // the terminator (or the end of the stream) has been read

  std::array<uint16_t, kMaxCodes> Prefix{};
  std::array<uint16_t, kMaxCodes> Suffix{};
  std::array<uint16_t, kMaxCodes + 1> Stack{};
  int32_t Top = 0;
};

// --- TFPReaderGif ---

TFPReaderGif::TFPReaderGif() : fGlobalPalette(MakeRef<TFPPalette>()), fLocalPalette(MakeRef<TFPPalette>()) {}

void TFPReaderGif::Cleanup() {
  fPalette = nullptr;
  fSavedPalette = nullptr;
  fGlobalPalette.Reset();
  fLocalPalette.Reset();
  fIndexes.clear();
  fReadAhead.clear();
  TFPCustomImageReader::Cleanup();
}

bool TFPReaderGif::CheckSignature(TStream* stream) {
  try {
    const int64_t start = stream->GetPosition();
    uint8_t bytes[13];
    const int32_t got = stream->Read(bytes, 13);
    stream->SetPosition(start);
    return got == 13 && (std::memcmp(bytes, "GIF87a", 6) == 0 || std::memcmp(bytes, "GIF89a", 6) == 0);
  } catch (...) {
    return false;
  }
}

void TFPReaderGif::ReportRunning(TStream* stream) {
  const int64_t size = stream->GetSize();
  const int64_t percent = size > 0 ? std::clamp<int64_t>(stream->GetPosition() * 100 / size, 0, 100) : 0;
  Progress(kGifProgressRunning, static_cast<uint8_t>(percent), false, {}, {});
}

void TFPReaderGif::SkipSubBlocks(TStream* stream) {
  for (uint8_t count = stream->ReadUInt8(); count != 0; count = stream->ReadUInt8()) {
    stream->SetPosition(stream->GetPosition() + count);
  }
}

void TFPReaderGif::ReadExtension(TStream* stream) {
  const uint8_t label = stream->ReadUInt8();
  switch (label) {
    case 0xF9:
      ReadGifBytes(stream, &fGraphicControl, sizeof(fGraphicControl));
      fHasGraphicControl = true;
      break;
    case 0xFE: SkipSubBlocks(stream); break;
    case 0x01: {
      const uint8_t header = stream->ReadUInt8();
      stream->SetPosition(stream->GetPosition() + header);
      SkipSubBlocks(stream);
      break;
    }
    case 0xFF: {
      const uint8_t size = stream->ReadUInt8();
      char identifier[11] = {};
      if (size == 11) ReadGifBytes(stream, identifier, 11);
      else stream->SetPosition(stream->GetPosition() + size);
      if (size == 11 && std::memcmp(identifier, "NETSCAPE2.0", 11) == 0) {
        const uint8_t count = stream->ReadUInt8();
        if (count == 0) break;
        uint8_t block[255];
        ReadGifBytes(stream, block, count);
        if (count == 3 && block[0] == 1) {
          fAnimated = true;
          fHasLoopBlock = true;
          const int32_t loops = block[1] | (block[2] << 8);
          fLoopCount = loops == 65535 ? 0 : loops;
        }
      }
      SkipSubBlocks(stream);
      break;
    }
    default: break;  // an unknown label: its bytes are read as introducers
  }
}

int32_t TFPReaderGif::NextBlock(TStream* stream, bool& present) {
  for (;;) {
    const int32_t value = ReadByteOrEnd(stream);
    if (value == kNoByte) {
      present = false;
      return ';';
    }
    if (value == '!') ReadExtension(stream);
    else if (value == ',' || value == ';') {
      present = true;
      return value;
    }
    // Zero bytes and stray bytes are passed over.
  }
}

void TFPReaderGif::ReadColorTable(TStream* stream, TFPPalette* palette, int32_t entries) {
  palette->Clear();
  std::vector<uint8_t> bytes(static_cast<std::size_t>(entries) * 3);
  const int32_t got = stream->Read(bytes, static_cast<int32_t>(bytes.size()));
  for (int32_t i = 0; i + 2 < got; i += 3) {
    const auto at = [&](int32_t k) { return static_cast<uint32_t>(bytes[static_cast<std::size_t>(k)]); };
    palette->Add(0xFF000000u | (at(i) << 16) | (at(i + 1) << 8) | at(i + 2));
  }
  palette->SetCount(256);
}

bool TFPReaderGif::ReadFrameHead(TStream* stream) {
  if (stream->Read(std::span<uint8_t>(reinterpret_cast<uint8_t*>(&fDescriptor), sizeof(fDescriptor)),
                   sizeof(fDescriptor)) != static_cast<int32_t>(sizeof(fDescriptor))) {
    return false;
  }
  if (fDescriptor.Packed & 0x80) {
    ReadColorTable(stream, fLocalPalette.Get(), 1 << ((fDescriptor.Packed & 7) + 1));
    fPalette = fLocalPalette.Get();
    fHasColorTable = true;
  } else {
    fPalette = fGlobalPalette.Get();
    fHasColorTable = (fHeader.Packed & 0x80) != 0;
  }
  return true;
}

void TFPReaderGif::PrepareFrame() {
  fWidth = fDescriptor.Width;
  fHeight = fDescriptor.Height;
  fInterlaced = (fDescriptor.Packed & 0x40) != 0;
  // Only a graphic control extension makes an index transparent: the
  // background index of the header is no transparency (GIF87a pictures
  // use it for the screen's background).
  fTransparent = fHasGraphicControl && (fGraphicControl.Packed & 1) != 0;
  fTransparentIndex = fGraphicControl.TransparentColor;
  if (fTransparent && fHasColorTable && fPalette) {
    fSavedPalette = fPalette;
    fSavedColor = (*fPalette)[fTransparentIndex];
    (*fPalette)[fTransparentIndex] = fSavedColor & 0x00FFFFFFu;
  }
}

void TFPReaderGif::RestoreTransparentColor() noexcept {
  if (fSavedPalette) (*fSavedPalette)[fTransparentIndex] = fSavedColor;
  fSavedPalette = nullptr;
}

bool TFPReaderGif::DecodeFrame(TStream* stream) {
  const int32_t minCodeSize = ReadByteOrEnd(stream);
  bool decoded = false;
  bool done = minCodeSize < 0;
  if (minCodeSize >= 0 && minCodeSize <= kMaxMinCodeSize && fHasColorTable) {
    // The decoder's tables are 24 KB: kept off the stack.
    auto lzw = std::make_unique<TGifLzw>(*this, stream, minCodeSize);
    decoded = lzw->Decode(fIndexes.data(), static_cast<std::size_t>(fWidth) * static_cast<std::size_t>(fHeight));
    done = lzw->Done;
  }
  // The end code and any padding sub-blocks are passed here, so that their
  // bytes are never taken for block introducers.
  if (!done) SkipDataSubBlocks(stream);
  return decoded;
}

TRef<TDirectBitmap> TFPReaderGif::DecodeToBitmap(TStream* stream, bool& decoded) {
  decoded = false;
  if (int64_t{fDescriptor.Width} * fDescriptor.Height > kMaxGifFramePixels) {
    ReadByteOrEnd(stream);
    SkipDataSubBlocks(stream);
    return nullptr;
  }
  PrepareFrame();
  fIndexes.assign(static_cast<std::size_t>(fHeight + 1) * static_cast<std::size_t>(fWidth), 0);
  auto bitmap = MakeRef<TDirectBitmap>(fWidth, fHeight, FormatA8R8G8B8);
  decoded = DecodeFrame(stream);
  if (decoded) WriteFrame(bitmap.Get());
  return bitmap;
}

void TFPReaderGif::WriteFrame(TDirectBitmap* bitmap) {
  // Interlaced rows arrive in four passes: every 8th row from 0, every 8th
  // from 4, every 4th from 2, every 2nd from 1.
  std::vector<int32_t> targets;
  targets.reserve(static_cast<std::size_t>(fHeight));
  if (fInterlaced) {
    for (const auto& [start, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}}) {
      for (int32_t y = start; y < fHeight; y += step) targets.push_back(y);
    }
  } else {
    for (int32_t y = 0; y < fHeight; ++y) targets.push_back(y);
  }
  for (int32_t row = 0; row < fHeight; ++row) {
    const uint8_t* src = fIndexes.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(fWidth);
    auto* dst = reinterpret_cast<uint32_t*>(bitmap->Row32(targets[static_cast<std::size_t>(row)]));
    for (int32_t x = 0; x < fWidth; ++x) dst[x] = (*fPalette)[src[x]];
  }
}

void TFPReaderGif::ReadFirstFrame(TStream* stream, TRef<TDirectBitmap>& bitmap) {
  bitmap.Reset();
  fAnimated = false;
  fHasLoopBlock = false;
  fLoopCount = 1;
  fHasGraphicControl = false;
  fSavedPalette = nullptr;
  fGlobalPalette->Clear();
  fLocalPalette->Clear();
  fPalette = nullptr;
  fIndexes.clear();
  if (!Progress(kGifProgressStart, 0, false, {}, {})) return;

  stream->SetPosition(0);
  if (stream->Read(std::span<uint8_t>(reinterpret_cast<uint8_t*>(&fHeader), sizeof(fHeader)), sizeof(fHeader)) !=
      static_cast<int32_t>(sizeof(fHeader))) {
    return;
  }
  const int64_t size = stream->GetSize();
  const uint8_t percent = static_cast<uint8_t>(size > 0 ? std::clamp<int64_t>(stream->GetPosition() * 100 / size, 0, 100) : 0);
  if (!Progress(kGifProgressRunning, percent, false, {}, {})) return;
  if (fHeader.Packed & 0x80) ReadColorTable(stream, fGlobalPalette.Get(), 1 << ((fHeader.Packed & 7) + 1));

  bool present = false;
  if (NextBlock(stream, present) == ';') {
    if (present) stream->SetPosition(stream->GetPosition() - 1);
    return;
  }
  if (!ReadFrameHead(stream)) return;
  bool decoded = false;
  bitmap = DecodeToBitmap(stream, decoded);
  // A frame that does not decode stays blank, and reading stops there.
  if (!bitmap || !decoded) return;

  // Look ahead for a second frame unless a looping block already told.
  // What the look-ahead reads of the next frame (its graphic control
  // extension) is not kept: the stream goes back to the start of that
  // frame's blocks and the first frame's extension stays current.
  if (!fAnimated) {
    const int64_t next = stream->GetPosition();
    const TGifGraphicControl control = fGraphicControl;
    const bool hadControl = fHasGraphicControl;
    if (NextBlock(stream, present) == ',') fAnimated = true;
    fGraphicControl = control;
    fHasGraphicControl = hadControl;
    stream->SetPosition(next);
  }
  Progress(kGifProgressEnd, 100, false, {0, 0, fWidth, fHeight}, {});
}

void TFPReaderGif::ReadNextFrame(TStream* stream, TRef<TDirectBitmap>& bitmap) {
  bitmap.Reset();
  fIndexes.clear();
  RestoreTransparentColor();
  fHasGraphicControl = false;
  bool present = false;
  if (NextBlock(stream, present) == ';') {
    if (present) stream->SetPosition(stream->GetPosition() - 1);
    return;
  }
  if (!ReadFrameHead(stream)) return;
  bool decoded = false;
  bitmap = DecodeToBitmap(stream, decoded);
}

bool TFPReaderGif::SkipImageData(TStream* stream) {
  int64_t pos = stream->GetPosition();
  bool codeSizeRead = false;
  if (fReadAhead.empty()) fReadAhead.resize(kReadAheadBytes);
  for (;;) {
    if (pos < fReadAheadPos || pos >= fReadAheadPos + fReadAheadLength) {
      if (pos >= stream->GetSize()) return false;
      stream->SetPosition(pos);
      fReadAheadPos = pos;
      fReadAheadLength = stream->Read(fReadAhead, kReadAheadBytes);
      if (fReadAheadLength <= 0) return false;
    }
    const uint8_t value = fReadAhead[static_cast<std::size_t>(pos - fReadAheadPos)];
    ++pos;
    if (!codeSizeRead) {
      codeSizeRead = true;
      continue;
    }
    if (value == 0) {
      stream->SetPosition(pos);
      return true;
    }
    pos += value;
  }
}

bool TFPReaderGif::SkipFrame(TStream* stream) {
  fHasGraphicControl = false;
  bool present = false;
  if (NextBlock(stream, present) == ';') {
    if (present) stream->SetPosition(stream->GetPosition() - 1);
    return false;
  }
  if (stream->Read(std::span<uint8_t>(reinterpret_cast<uint8_t*>(&fDescriptor), sizeof(fDescriptor)),
                   sizeof(fDescriptor)) != static_cast<int32_t>(sizeof(fDescriptor))) {
    return false;
  }
  if (fDescriptor.Packed & 0x80) {
    const int64_t tableEnd = stream->GetPosition() + 3 * (int64_t{1} << ((fDescriptor.Packed & 7) + 1));
    if (tableEnd > stream->GetSize()) return false;
    stream->SetPosition(tableEnd);
  }
  return SkipImageData(stream);
}

}  // namespace tamrel
