#include "imaging/loaders/SysGfxLoader.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "core/streams/kxStream.h"
#include "core/streams/kxStreamUtils.h"
#include "core/text/kxUTF8.h"
#include "formats/services/ImagingServices.h"
#include "formats/zip/kpZlibUnpack.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/bmp/kxBitmapSaver.h"
#include "imaging/bmp/kxBmpDecoder.h"
#include "imaging/loaders/LoaderUtils.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {

namespace {

constexpr uint16_t kWrittenPairCount = 4;
constexpr int kDeflateLevel = 5;
constexpr int kDeflateMemLevel = 8;
constexpr int32_t kDeflateReadBlock = 1048576;
// Number texts this long never convert.
constexpr std::size_t kMaxNumberText = 256;
// 14-byte file header + 40-byte info header.
constexpr int64_t kBmpHeaderBytes = 54;

bool ReadTag(TStream* stream) {
  std::array<uint8_t, 4> tag{};
  return stream->Read(tag, 4) == 4 && std::memcmp(tag.data(), kGfxTag, 4) == 0;
}

bool ReadWord(TStream* stream, uint16_t& value) {
  std::array<uint8_t, 2> bytes{};
  if (stream->Read(bytes, 2) != 2) return false;
  value = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
  return true;
}

// False when not even the length can be read. A string cut short by the end
// of the stream, or not valid UTF-8, reads as empty.
bool ReadPairString(TStream* stream, UString& text) {
  text.clear();
  uint16_t length = 0;
  if (!ReadWord(stream, length)) return false;
  if (length == 0) return true;
  std::string bytes(length, '\0');
  if (stream->Read(std::span(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()), length) < length) return true;
  text = Utf8ToUtf16(bytes);
  return true;
}

// Decimal digits with one optional sign that fit a signed 32-bit integer.
bool ParseInt32(const UString& text, int32_t& value) {
  if (text.empty() || text.size() >= kMaxNumberText) return false;
  std::size_t i = 0;
  bool negative = false;
  if (text[0] == u'+' || text[0] == u'-') {
    negative = text[0] == u'-';
    i = 1;
  }
  if (i == text.size()) return false;
  int64_t result = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
    result = result * 10 + (text[i] - u'0');
    if (result > int64_t{INT32_MAX} + 1) return false;
  }
  if (negative) result = -result;
  if (result < INT32_MIN || result > INT32_MAX) return false;
  value = static_cast<int32_t>(result);
  return true;
}

UString ExtensionOf(const UString& name) {
  const std::size_t slash = name.find_last_of(u'/');
  const std::size_t dot = name.find_last_of(u'.');
  if (dot == UString::npos || (slash != UString::npos && dot < slash)) return {};
  return name.substr(dot);
}

bool IsPngName(const UString& name) { return LowerAsciiText(ExtensionOf(name)) == ".png"; }

// The largest payload a picture of this size can need: the BMP headers,
// room for bit-field masks, and 64-bit rows padded to 4 bytes.
int64_t MaxBmpBytes(int32_t width, int32_t height) {
  return kBmpHeaderBytes + 16 + int64_t{height} * ((int64_t{width} * 8 + 3) & ~int64_t{3});
}

// Inflates the raw deflate payload, refusing output beyond the limit.
std::vector<uint8_t> InflateCapped(TStream* payload, int64_t limit) {
  payload->SetPosition(0);
  const int64_t size = payload->GetSize();
  std::vector<uint8_t> input(static_cast<std::size_t>(size));
  if (payload->Read(input, static_cast<int32_t>(size)) != size) throw EZDecompressionError("payload cut short");
  std::vector<uint8_t> output(static_cast<std::size_t>(limit));
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw EZDecompressionError("inflate unavailable");
  z.next_in = input.data();
  z.avail_in = static_cast<uInt>(input.size());
  z.next_out = output.data();
  z.avail_out = static_cast<uInt>(output.size());
  const int result = inflate(&z, Z_FINISH);
  const std::size_t produced = z.total_out;
  inflateEnd(&z);
  if (result != Z_STREAM_END) throw EZDecompressionError("payload damaged, cut short or too large");
  output.resize(produced);
  return output;
}

// The stream as it is, or, when the source is a window with a block reader,
// a window over it that reports to the same reader, so that load progress
// goes on while the copy is worked on.
TRef<TStream> WithReaderOf(TRef<TStream> stream, TStream* source) {
  auto* partial = dynamic_cast<TPartialStream*>(source);
  if (!partial || !partial->Reader()) return stream;
  auto window = MakeRef<TPartialStream>(stream.Get(), 0, stream->GetSize(), true);
  window->SetReader(partial->Reader(), partial->BlockSize());
  return window;
}

}  // namespace

// --- TGfxImage ---

TGfxImage::TGfxImage() = default;

void TGfxImage::Cleanup() {
  fFields.clear();
  ReleaseAndClear(fBitmap);
  fPayload.Reset();
  TRefObject::Cleanup();
}

bool TGfxImage::LoadHeader(TStream* stream, const UString& loadName, bool headerOnly) {
  if (!stream) return false;
  TStreamPositionGuard guard(stream);
  try {
    if (!ReadTag(stream)) return false;
    uint16_t count = 0;
    if (!ReadWord(stream, count)) return false;
    std::unordered_map<UString, std::vector<TFieldValue>> fields;
    for (uint16_t i = 0; i < count; ++i) {
      UString key, value;
      if (!ReadPairString(stream, key) || !ReadPairString(stream, value)) return false;
      fields[key].push_back({std::move(value)});
    }
    fFields = std::move(fields);
    const auto file = fFields.find(u"File");
    if (file == fFields.end()) return false;
    int32_t width = 0, height = 0, originalSize = 0;
    if (!ParseInt32(GetFieldText(u"Width"), width) || !ParseInt32(GetFieldText(u"Height"), height) ||
        !ParseInt32(GetFieldText(u"OriginalSize"), originalSize))
      return false;
    // Sizes no real picture has would only lead to huge allocations later.
    if (width <= 0 || height <= 0 || int64_t{width} * height > kMaxBmpPixels) return false;
    if (originalSize <= kBmpHeaderBytes || originalSize > MaxBmpBytes(width, height)) return false;

    if (!headerOnly) {
      const int64_t length = stream->GetSize() - stream->GetPosition();
      if (length <= 0) return false;
      auto copy = MakeRef<TMemoryStream>();
      if (copy->CopyFrom(stream, length) < length) return false;
      copy->SetPosition(0);
      fPayload = WithReaderOf(copy, stream);
    }
    fWidth = width;
    fHeight = height;
    fOriginalSize = originalSize;
    fFileText = file->second.front().Text;
    fPixelFormat = FormatA8R8G8B8;
    fLoadName = loadName;
    guard.Keep();
    return true;
  } catch (...) {
    return false;
  }
}

TDirectBitmap* TGfxImage::GetBitmap() {
  if (!fBitmap && fPayload) fBitmap = DecodePayload();
  return fBitmap;
}

TDirectBitmap* TGfxImage::DecodePayload() {
  TRef<TDirectBitmap> bitmap;
  try {
    // The declared size bounds the inflation: a payload inflating to more is
    // damaged (or hostile), never a reason to allocate without end.
    std::vector<uint8_t> bmp = InflateCapped(fPayload.Get(), fOriginalSize);
    auto memory = MakeRef<TMemoryStream>();
    memory->Write(bmp, static_cast<int32_t>(bmp.size()));
    memory->SetPosition(0);
    TRef<TStream> source = WithReaderOf(memory, fPayload.Get());
    source->SetPosition(0);
    bitmap = LoadBmpBitmap(source.Get(), OpaqueIfNoAlpha);
  } catch (...) {
    bitmap.Reset();
  }
  fPayload.Reset();
  // A picture of another size than the header's is as damaged as one that
  // does not decode: the store reports the header's size.
  if (!bitmap || bitmap->Width() != fWidth || bitmap->Height() != fHeight) bitmap = GreenPicture();
  return bitmap.Detach();
}

TRef<TDirectBitmap> TGfxImage::GreenPicture() const {
  auto green = MakeRef<TDirectBitmap>(fWidth, fHeight, FormatA8R8G8B8);
  for (int32_t y = 0; y < fHeight; ++y) {
    TFColorA* row = green->Row32(y);
    std::fill(row, row + fWidth, TFColorA{0, 255, 0, 255});
  }
  return green;
}

UString TGfxImage::GetFieldText(const UString& key) const {
  const auto found = fFields.find(key);
  return found == fFields.end() || found->second.empty() ? UString{} : found->second.front().Text;
}

int32_t TGfxImage::GetFieldInt(const UString& key, int32_t defaultValue) const {
  int32_t value = 0;
  return ParseInt32(GetFieldText(key), value) ? value : defaultValue;
}

// --- TGfxBitmapStore ---

TGfxBitmapStore::TGfxBitmapStore(TGfxImage* image, const TLoadFilter& loadFilter)
    : TSysBitmapStore(image->LoadName(), TPoint{image->Width(), image->Height()}, FormatA8R8G8B8, loadFilter),
      fImage(image) {}

void TGfxBitmapStore::Cleanup() {
  ReleaseAndClear(fImage);
  TSysBitmapStore::Cleanup();
}

TMipLevelResult TGfxBitmapStore::DecodeLevel(int32_t level) {
  if (level != 0 || !fImage) return {};
  TDirectBitmap* bitmap = fImage->GetBitmap();
  if (!bitmap) return {};
  return {TRef<TBitmap>::Share(bitmap), false, 0};
}

// --- TDumpColorProfile ---

TDumpColorProfile::TDumpColorProfile(const UString& name) : TColorProfile({}, name) {}

// --- The loader ---

TRef<TBitmapStore> LoadGfxContainer(TStream* src, const UString& fileName, bool takeOwnership,
                                    const TLoadFilter& filter) {
  if (!src) return nullptr;
  {
    TStreamPositionGuard guard(src);
    try {
      if (!ReadTag(src)) return nullptr;
    } catch (...) {
      return nullptr;
    }
  }
  auto image = MakeRef<TGfxImage>();
  if (IsPngName(fileName)) image->OpaqueIfNoAlpha = false;
  if (!image->LoadHeader(src, fileName, false)) return nullptr;
  auto store = MakeRef<TGfxBitmapStore>(image.Detach(), filter);
  if (!store->ColorProfile()) store->SetColorProfile(new TDumpColorProfile(fileName));
  // The payload has been copied: the store keeps nothing of the stream.
  if (takeOwnership) TRefObject::DropReference(src);
  return store;
}

// --- The writer ---

namespace {

// Raw deflate (32 KiB window, no header) of the whole source, appended to
// the destination.
void DeflateInto(TStream* source, TStream* destination) {
  z_stream z{};
  if (deflateInit2(&z, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, kDeflateMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
    throw EZLibError("deflate unavailable");
  struct TEnd {
    z_stream* Z;
    ~TEnd() { deflateEnd(Z); }
  } end{&z};
  std::vector<uint8_t> input(kDeflateReadBlock);
  std::vector<uint8_t> output(65536);
  source->SetPosition(0);
  int flush = Z_NO_FLUSH;
  do {
    const int32_t got = source->Read(input, kDeflateReadBlock);
    flush = got < kDeflateReadBlock ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = input.data();
    z.avail_in = static_cast<uInt>(got);
    do {
      z.next_out = output.data();
      z.avail_out = static_cast<uInt>(output.size());
      deflate(&z, flush);
      const auto produced = static_cast<int32_t>(output.size() - z.avail_out);
      if (destination->Write(output, produced) != produced) throw EStreamWriteError("container write failed");
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
}

void WritePairString(TStream* stream, const UString& text) {
  const TUTF8String bytes = Utf16ToUtf8(text);
  // Longer texts cannot be stored; they are cut at a whole byte count.
  const std::size_t length = std::min<std::size_t>(bytes.size(), UINT16_MAX);
  stream->WriteUInt16(static_cast<uint16_t>(length));
  stream->WriteAnsiText(std::string_view(bytes).substr(0, length));
}

TSaveGfxContainerHook gPreviousSaveHook;

TRef<TStream> SaveHook(TBitmapRoot* bitmap, const UString& name) {
  auto* imaging = dynamic_cast<TBitmap*>(bitmap);
  if (!imaging) return gPreviousSaveHook ? gPreviousSaveHook(bitmap, name) : nullptr;
  return SaveGfxContainer(imaging, name);
}

}  // namespace

TRef<TStream> SaveGfxContainer(TBitmap* bitmap, const UString& name) {
  if (!bitmap) return nullptr;
  TRef<TBitmap> source = TRef<TBitmap>::Share(bitmap);
  if (bitmap->PixelFormat() && bitmap->PixelFormat()->HasAlpha() && bitmap->Width() >= 2 && bitmap->Height() >= 2) {
    // The colours are bled into a copy: the caller's bitmap may be shared.
    auto copy = MakeRef<TDirectBitmap>(bitmap->Width(), bitmap->Height(), FormatA8R8G8B8);
    copy->CopyFromBitmap(bitmap);
    FillTransparentColors(copy.Get());
    source = copy;
  }
  auto bmp = MakeRef<TMemoryStream>();
  if (!SaveBitmapAsBmp(source.Get(), bmp.Get())) return nullptr;

  auto output = MakeRef<TMemoryStream>();
  output->WriteAnsiText(std::string_view(kGfxTag, 4));
  output->WriteUInt16(kWrittenPairCount);
  WritePairString(output.Get(), u"File");
  WritePairString(output.Get(), name);
  WritePairString(output.Get(), u"Width");
  WritePairString(output.Get(), IntegerToText(bitmap->Width()));
  WritePairString(output.Get(), u"Height");
  WritePairString(output.Get(), IntegerToText(bitmap->Height()));
  WritePairString(output.Get(), u"OriginalSize");
  WritePairString(output.Get(), IntegerToText(static_cast<int32_t>(bmp->GetSize())));
  DeflateInto(bmp.Get(), output.Get());
  return output;
}

void InitializeSysGfxLoader() {
  RegisterImageLoader(&LoadGfxContainer, {u".kxgfx", u".bmp", u".dib", u".png", u".gif|framesatlas"});
  gPreviousSaveHook = InstallHook(SaveGfxContainerHook, TSaveGfxContainerHook::Of<&SaveHook>());
}

void FinalizeSysGfxLoader() { SaveGfxContainerHook = gPreviousSaveHook; }

}  // namespace tamrel
