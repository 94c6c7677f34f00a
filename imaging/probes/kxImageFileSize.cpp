/*
 * Finds an image file's pixel size, reading only its header where it can. GetImageFileSize chooses
 * a path by the lowercased extension. PNG, GIF and BMP go through ProbeFile to header readers
 * wrapped by Guarded, the cached-image container goes through TGfxImage::LoadHeader, and other
 * extensions go through the full loader. Each path passes its sides through Answer, which rejects
 * nonpositive or out-of-range values, and any std::exception ends as 0 x 0.
 */
#include "imaging/probes/kxImageFileSize.h"

#include <array>
#include <cstring>
#include <exception>

#include "core/files/kpFileUtils.h"
#include "core/streams/kpFileStream.h"
#include "core/text/macStringUtils.h"
#include "imaging/images/kxImage.h"
#include "imaging/loaders/SysGfxLoader.h"

namespace tamrel {

namespace {

bool ReadProbeBytes(TStream* stream, uint8_t* buffer, int32_t count) {
  // This is true only when all count bytes arrived, so a short read counts as damage.
  return stream->Read(std::span<uint8_t>(buffer, static_cast<std::size_t>(count)), count) == count;
}

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
uint16_t LittleEndian16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
int32_t LittleEndian32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
}

// A side of 0 is a damaged header, not a size: callers divide by it.
bool Answer(int64_t w, int64_t h, int32_t& width, int32_t& height) {
  // The sides arrive as int64, so a 32-bit unsigned PNG value above INT32_MAX is refused rather
  // than turning negative.
  if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return false;
  width = static_cast<int32_t>(w);
  height = static_cast<int32_t>(h);
  return true;
}

// Runs a header reader; damage or an exception leaves 0 x 0.
template <class Probe>
bool Guarded(Probe probe, TStream* stream, int32_t& width, int32_t& height) {
  width = 0;
  height = 0;
  bool ok = false;
  try {
    // A null stream fails without calling probe.
    ok = stream && probe(stream, width, height);
  } catch (const std::exception&) {
    ok = false;
  }
  // A reader may have written one side before failing, so both are reset.
  if (!ok) {
    width = 0;
    height = 0;
  }
  return ok;
}

bool ReadPng(TStream* stream, int32_t& width, int32_t& height) {
  static constexpr uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  uint8_t header[24];
  // The 24 bytes are the signature (8), the IHDR length (4), the type (4), then the width and
  // height (4 each).
  if (!ReadProbeBytes(stream, header, 24) || std::memcmp(header, kSignature, 8) != 0 ||
      std::memcmp(header + 12, "IHDR", 4) != 0)
    return false;
  return Answer(BigEndian32(header + 16), BigEndian32(header + 20), width, height);
}

bool SkipBytes(TStream* stream, int32_t count) {
  uint8_t buffer[256];
  while (count > 0) {
    // The stream is only read, never seeked, so bytes are skipped through a 256-byte buffer.
    const int32_t n = std::min<int32_t>(count, 256);
    if (!ReadProbeBytes(stream, buffer, n)) return false;
    count -= n;
  }
  return true;
}

bool ReadGif(TStream* stream, int32_t& width, int32_t& height) {
  uint8_t header[13];
  if (!ReadProbeBytes(stream, header, 13) || std::memcmp(header, "GIF", 3) != 0) return false;
  // Bit 7 of the packed byte flags a global colour table of 3 x 2^(n+1) bytes, where n is the low
  // three bits; n 7 gives 768 bytes.
  if (header[10] & 0x80) {
    if (!SkipBytes(stream, 3 * (1 << ((header[10] & 7) + 1)))) return false;
  }
  uint8_t byte;
  for (;;) {
    if (!ReadProbeBytes(stream, &byte, 1)) return false;
    // 0x2C starts an image descriptor.
    if (byte == 0x2C) {
      uint8_t descriptor[9];
      if (!ReadProbeBytes(stream, descriptor, 9)) return false;
      // Left, top, width, height, packed byte.
      return Answer(LittleEndian16(descriptor + 4), LittleEndian16(descriptor + 6), width, height);
    }
    if (byte == 0x3B) return false;  // the trailer: no frame at all
    if (byte != 0x21) continue;      // stray bytes between blocks are passed over
    // An extension: its label, then data sub-blocks up to an empty one.
    if (!ReadProbeBytes(stream, &byte, 1)) return false;
    for (;;) {
      uint8_t length;
      if (!ReadProbeBytes(stream, &length, 1)) return false;
      // An empty sub-block ends the extension, and the outer loop then reads the next block's
      // introducer.
      if (length == 0) break;
      if (!SkipBytes(stream, length)) return false;
    }
  }
}

bool ReadBmp(TStream* stream, int32_t& width, int32_t& height) {
  uint8_t header[14 + 40];
  // Only the file header and a 12-byte core header are read at first, because the info size
  // decides what follows.
  if (!ReadProbeBytes(stream, header, 14 + 12) || header[0] != 'B' || header[1] != 'M') return false;
  const uint8_t* info = header + 14;
  const int32_t infoSize = LittleEndian32(info);
  if (infoSize == 12)  // the old core header: 16-bit width and height
    return Answer(LittleEndian16(info + 4), LittleEndian16(info + 6), width, height);
  // Larger headers need at least 16 bytes for the 32-bit width and height, and 28 more bytes
  // complete a 40-byte info header.
  if (infoSize < 16 || !ReadProbeBytes(stream, header + 26, 40 - 12)) return false;
  const int32_t w = LittleEndian32(info + 4), h = LittleEndian32(info + 8);
  if (h == INT32_MIN) return false;
  // A negative height marks top-down rows, so -480 answers 480.
  return Answer(w, h < 0 ? -int64_t{h} : h, width, height);
}

bool ProbeFile(const UString& fileName, bool (*probe)(TStream*, int32_t&, int32_t&), int32_t& width,
               int32_t& height) {
  try {
    TRef<TFileStream> stream = OpenFileForReading(fileName);
    return probe(stream.Get(), width, height);
  } catch (const std::exception&) {
    // Open failures raise, and they answer false just as damage does.
    return false;
  }
}

// The cached-image container's header only; a bad header answers none.
bool SizeOfContainer(const UString& fileName, int32_t& width, int32_t& height) {
  TRef<TFileStream> stream = OpenFileForReading(fileName);
  if (!stream) return false;
  TRef<TGfxImage> container = MakeRef<TGfxImage>();
  return container->LoadHeader(stream.Get(), fileName, true) &&
         Answer(container->Width(), container->Height(), width, height);
}

bool SizeThroughLoaders(const UString& fileName, int32_t& width, int32_t& height) {
  TRef<TImage> image = LoadImageFromFile(fileName);
  // A null result answers false.
  return image && Answer(image->Params().Size.X, image->Params().Size.Y, width, height);
}

}  // namespace

bool ProbePngSize(TStream* stream, int32_t& width, int32_t& height) {
  return Guarded(ReadPng, stream, width, height);
}

bool ProbeGifSize(TStream* stream, int32_t& width, int32_t& height) {
  return Guarded(ReadGif, stream, width, height);
}

bool ProbeBmpSize(TStream* stream, int32_t& width, int32_t& height) {
  return Guarded(ReadBmp, stream, width, height);
}

void GetImageFileSize(const UString& fileName, int32_t& width, int32_t& height) {
  width = 0;
  height = 0;
  try {
    // A missing file answers 0 x 0 without being opened.
    if (!PathIsFile(fileName)) return;
    // The case is folded so that .PNG and .png are probed alike.
    const UString ext = LocaleLowerCase(ExtractExtension(fileName));
    // ProbeFile's result is ignored because a failed probe has already left 0 x 0.
    if (ext == u".png")
      ProbeFile(fileName, ProbePngSize, width, height);
    else if (ext == u".gif")
      ProbeFile(fileName, ProbeGifSize, width, height);
    else if (ext == u".bmp")
      ProbeFile(fileName, ProbeBmpSize, width, height);
    else if (ext == u".kxgfx")
      SizeOfContainer(fileName, width, height);
    else  // JPEG stores read only their headers until a bitmap is asked for
      SizeThroughLoaders(fileName, width, height);
  } catch (const std::exception&) {
    // Exceptions from the container and loader paths land here, and any partial answer is reset.
    width = 0;
    height = 0;
  }
}

}  // namespace tamrel
