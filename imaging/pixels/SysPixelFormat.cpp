/*
 * Parses pixel format names such as "A8R8G8B8" into channel lists, keeps one TCommonPixelFormat
 * per name in a registry of 16 hash buckets, and hands out converters cached on each source
 * format. The bucket chains and the converter lists are both read without a lock from an atomic
 * head. On a miss, the lock is taken, only the entries pushed since the first read are searched,
 * and a new entry is prepended, so entries are added but never removed before cleanup.
 * NewConverter picks a plain copy for identical formats, a bit-field converter when either side
 * has channels that are not whole bytes, and a byte converter otherwise; the last two work from
 * plans built by BuildChannelPlans. InitializeSysPixelFormat installs the hooks and registers
 * hand-written converters, which shadow any generic converter for the same pair because lists are
 * searched newest first; FinalizeSysPixelFormat undoes this.
 */
#include "imaging/pixels/SysPixelFormat.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/threads/SysLock.h"

namespace tamrel {

namespace {

// Names with channels wider than this, or pixels wider than this, are
// refused as invalid: no converter reads such pixels and a bitmap of them
// would be mostly padding.
constexpr int32_t kMaxPartBits = 64;
// Checked against the running sum, so four 64-bit channels pass and a fifth fails.
constexpr int32_t kMaxPixelBits = 256;

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The channels of a name from the least significant upward; empty for an
// invalid name.
std::vector<TPixelPart> ParsePixelFormatName(const TByteString& name) {
  // Each part is one letter followed by decimal digits, most significant first; for example
  // "X1R5G5B5" yields B5, G5, R5, X1 from bit 0 upward. A leading digit, a zero or oversized
  // width, or an unknown letter (lowercase 'a' and 'x' included) makes the name invalid. A
  // trailing letter with no digits is dropped, so "R8G" gives R8 alone.
  const int32_t length = name.ByteCount();
  std::vector<TPixelPart> parts;
  parts.reserve(static_cast<std::size_t>(std::max(16, length)));
  TPixelPart current;
  int32_t totalBits = 0;
  int32_t i = 0;
  while (i < length) {
    const uint8_t c = name.ByteAt(i);
    if (IsDigit(c)) {
      // A leading digit, as in "8R8", has no letter to belong to.
      if (current.Letter == 0) return {};
      int32_t bits = 0;
      while (i < length && IsDigit(name.ByteAt(i))) {
        bits = bits * 10 + (name.ByteAt(i) - '0');
        // Checked digit by digit, so a long run of digits stops before bits can overflow.
        if (bits > kMaxPartBits) return {};
        ++i;
      }
      // A width of 0, as in "R0", is refused.
      if (bits == 0) return {};
      totalBits += bits;
      if (totalBits > kMaxPixelBits) return {};
      current.Bits = bits;
      parts.push_back(current);
      current = TPixelPart();
      continue;
    }
    // A letter starts the part, or replaces one that got no digits.
    current = TPixelPart();
    current.Letter = static_cast<char>(c);
    switch (c) {
      // Lowercase colour and luminance letters mark the part as premultiplied.
      case 'b': case 'g': case 'r': case 'y': current.LowerCase = true; break;
      default: break;
    }
    switch (c) {
      // 'A', 'Y' and 'y' share one kind; IsAlphaPart and IsLuminancePart tell them apart by their
      // letter.
      case 'A': case 'Y': case 'y': current.Kind = kPartAlphaOrLuminance; break;
      case 'B': case 'b': current.Kind = kPartBlue; break;
      case 'G': case 'g': current.Kind = kPartGreen; break;
      case 'R': case 'r': current.Kind = kPartRed; break;
      case 'X': current.Kind = kPartPadding; break;
      default: return {};
    }
    ++i;
  }
  // After the reversal, index 0 is the least significant channel, which is the order in which the
  // converters accumulate shifts.
  std::reverse(parts.begin(), parts.end());
  return parts;
}

bool IsAlphaPart(const TPixelPart& part) { return part.Kind == kPartAlphaOrLuminance && part.Letter == 'A'; }
bool IsLuminancePart(const TPixelPart& part) { return part.Kind == kPartAlphaOrLuminance && part.Letter != 'A'; }

}  // namespace

// --- TCommonPixelFormat ---

TCommonPixelFormat::TCommonPixelFormat(const TByteString& name)
    : TPixelFormat(name), fParts(ParsePixelFormatName(name)), fLock(MakeRef<TCriticalSection>()) {
  // One lowercase part marks the whole format premultiplied, and one width that is not a multiple
  // of 8 marks it bit-packed, which sends its conversions to TBitConvertor.
  for (const TPixelPart& part : fParts) {
    if (part.LowerCase) fPremultiplied = true;
    if (part.Bits % 8 != 0) fBitPacked = true;
    if (part.Kind >= kPartRed && part.Kind <= kPartBlue) fHasColor = true;
    if (IsAlphaPart(part)) fHasAlpha = true;
    if (IsLuminancePart(part)) fHasLuminance = true;
    fBitsPerPixel += part.Bits;
  }
  // Bytes are rounded up, so 16 bits and 12 bits both give 2; a format with no valid parts still
  // reports 1.
  fBytesPerPixel = fBitsPerPixel > 0 ? (fBitsPerPixel - 1) / 8 + 1 : 1;
}

void TCommonPixelFormat::Cleanup() {
  // The whole list is taken in one exchange. Each entry holds the reference that Push detached,
  // and the entries are released newest first.
  TConvertOperator* converter = fConverters.exchange(nullptr);
  while (converter) {
    TConvertOperator* next = converter->Next();
    TRefObject::DropReference(converter);
    converter = next;
  }
  fLock.Reset();
  // The rest of the bucket chain goes with its head.
  if (TCommonPixelFormat* next = std::exchange(fNext, nullptr)) TRefObject::DropReference(next);
  TPixelFormat::Cleanup();
}

// --- The registry: 16 buckets of newest-first chains ---

struct TPixelFormatRegistry {
  // The low four bits of the name's hash pick the bucket.
  static constexpr uint32_t kBucketMask = 15;
  static inline std::array<std::atomic<TCommonPixelFormat*>, 16> Buckets{};
  static inline TSysLock Lock;

  // Walks from from up to, but not including, stop, comparing byte counts before bytes.
  static TCommonPixelFormat* Find(TCommonPixelFormat* from, TCommonPixelFormat* stop, const TByteString& name) {
    for (TCommonPixelFormat* f = from; f && f != stop; f = f->fNext) {
      if (f->Name().ByteCount() == name.ByteCount() && f->Name().EqualsSlice(name)) return f;
    }
    return nullptr;
  }

  static TCommonPixelFormat* FindOrAdd(const TByteString& name) {
    std::atomic<TCommonPixelFormat*>& bucket = Buckets[name.Hash() & kBucketMask];
    // First pass without the lock: chains grow only at the head, so the chain read here stays
    // valid.
    TCommonPixelFormat* seen = bucket.load(std::memory_order_acquire);
    if (TCommonPixelFormat* found = Find(seen, nullptr, name)) return found;
    std::lock_guard guard(Lock);
    TCommonPixelFormat* head = bucket.load(std::memory_order_acquire);
    // Entries from seen onward were searched above, so only those pushed in between need checking.
    if (TCommonPixelFormat* found = Find(head, seen, name)) return found;
    // The format keeps its own copy of the name bytes instead of referring to the caller's string.
    auto* format = new TCommonPixelFormat(TByteString::CopyRange(name, 0, name.ByteCount(), true));
    // The format is linked before it is published with release, so a reader that acquires the new
    // head sees a constructed format and its fNext.
    format->fNext = head;
    bucket.store(format, std::memory_order_release);
    return format;
  }

  static void Clear() {
    std::lock_guard guard(Lock);
    for (auto& bucket : Buckets) {
      // Dropping a head releases the rest of its chain through Cleanup.
      if (TCommonPixelFormat* head = bucket.exchange(nullptr)) TRefObject::DropReference(head);
    }
  }
};

// --- The converter cache: newest-first lists per source format ---

namespace {
TRef<TConvertOperator> NewConverter(TCommonPixelFormat* dst, TCommonPixelFormat* src);
}

struct TConverterCache {
  // Matches on destination alone, since each list belongs to one source format.
  static TConvertOperator* Find(TConvertOperator* from, TConvertOperator* stop, TCommonPixelFormat* dst) {
    for (TConvertOperator* c = from; c && c != stop; c = c->fNext) {
      if (c->fDst == dst) return c;
    }
    return nullptr;
  }

  // Uses the registry's pattern under the source's critical section, so concurrent calls for the
  // same pair create only one converter.
  static TConvertOperator* Get(TCommonPixelFormat* dst, TCommonPixelFormat* src) {
    TConvertOperator* seen = src->fConverters.load(std::memory_order_acquire);
    if (TConvertOperator* found = Find(seen, nullptr, dst)) return found;
    TCriticalSectionGuard guard(src->fLock.Get());
    TConvertOperator* head = src->fConverters.load(std::memory_order_acquire);
    if (TConvertOperator* found = Find(head, seen, dst)) return found;
    return Push(src, NewConverter(dst, src));
  }

  static TConvertOperator* Push(TCommonPixelFormat* src, TRef<TConvertOperator> converter) {
    // The caller holds src->fLock. The list takes over the reference, and the returned pointer is
    // borrowed from it.
    TConvertOperator* raw = converter.Detach();
    raw->fNext = src->fConverters.load(std::memory_order_acquire);
    src->fConverters.store(raw, std::memory_order_release);
    return raw;
  }

  static void Register(TCommonPixelFormat* dst, TCommonPixelFormat* src, TRef<TConvertOperator> converter) {
    // The converter's formats are overwritten with the pair it is filed under.
    converter->fDst = dst;
    converter->fSrc = src;
    TCriticalSectionGuard guard(src->fLock.Get());
    Push(src, std::move(converter));
  }
};

// --- TConvertOperator ---

TConvertOperator::TConvertOperator(TCommonPixelFormat* dst, TCommonPixelFormat* src) : fDst(dst), fSrc(src) {}

void TConvertOperator::ConvertRow(uint8_t* dstRow, std::size_t dstBytes, std::size_t dstByteIndex,
                                  std::span<const uint8_t> src, int32_t srcOffset, int32_t count) {
  // A non-positive count, a negative offset or a null row writes nothing.
  if (count <= 0 || srcOffset < 0 || !dstRow) return;
  const auto dstStep = static_cast<std::size_t>(fDst->BytesPerPixel());
  const auto srcStep = static_cast<std::size_t>(fSrc->BytesPerPixel());
  const auto offset = static_cast<std::size_t>(srcOffset);
  if (dstByteIndex >= dstBytes || offset >= src.size()) return;
  std::size_t n = static_cast<std::size_t>(count);
  // count is cut to the whole pixels left in both buffers. Example: 10 destination bytes from
  // index 4 at 3 bytes per pixel allow 2 pixels; 9 source bytes at 4 bytes per pixel also allow 2.
  n = std::min(n, (dstBytes - dstByteIndex) / dstStep);
  n = std::min(n, (src.size() - offset) / srcStep);
  if (n > 0) ConvertPixels(dstRow + dstByteIndex, src.data() + offset, static_cast<int32_t>(n));
}

void TConvertOperator::ConvertRow8(std::span<uint8_t> dst, int32_t dstIndex, std::span<const uint8_t> src,
                                   int32_t srcOffset, int32_t count) {
  // dstIndex counts whole elements of the span, and each variant turns it into a byte offset with
  // its own element size (1, 2, 3, 4 or 8); srcOffset is already in bytes.
  if (dstIndex < 0) return;
  ConvertRow(dst.data(), dst.size_bytes(), static_cast<std::size_t>(dstIndex), src, srcOffset, count);
}
void TConvertOperator::ConvertRow16(std::span<uint16_t> dst, int32_t dstIndex, std::span<const uint8_t> src,
                                    int32_t srcOffset, int32_t count) {
  if (dstIndex < 0) return;
  ConvertRow(reinterpret_cast<uint8_t*>(dst.data()), dst.size_bytes(), static_cast<std::size_t>(dstIndex) * 2, src,
             srcOffset, count);
}
void TConvertOperator::ConvertRow24(std::span<TFColor> dst, int32_t dstIndex, std::span<const uint8_t> src,
                                    int32_t srcOffset, int32_t count) {
  if (dstIndex < 0) return;
  ConvertRow(reinterpret_cast<uint8_t*>(dst.data()), dst.size_bytes(), static_cast<std::size_t>(dstIndex) * 3, src,
             srcOffset, count);
}
void TConvertOperator::ConvertRow32(std::span<TFColorA> dst, int32_t dstIndex, std::span<const uint8_t> src,
                                    int32_t srcOffset, int32_t count) {
  if (dstIndex < 0) return;
  ConvertRow(reinterpret_cast<uint8_t*>(dst.data()), dst.size_bytes(), static_cast<std::size_t>(dstIndex) * 4, src,
             srcOffset, count);
}
void TConvertOperator::ConvertRow64(std::span<TFColor16> dst, int32_t dstIndex, std::span<const uint8_t> src,
                                    int32_t srcOffset, int32_t count) {
  if (dstIndex < 0) return;
  ConvertRow(reinterpret_cast<uint8_t*>(dst.data()), dst.size_bytes(), static_cast<std::size_t>(dstIndex) * 8, src,
             srcOffset, count);
}

namespace {

// --- Channel plans shared by the generic converters ---

// What one destination channel is made of.
enum class TChannelSource : uint8_t { Constant, Copy, Luma };

struct TChannelPlan {
  TChannelSource Source = TChannelSource::Constant;
  int32_t DstShift = 0;  // bits below the channel in the destination pixel
  int32_t DstBits = 0;
  uint64_t Constant = 0;
  // Copy: the source channel; Luma: red, green, blue (Bits 0 when absent).
  std::array<int32_t, 3> SrcShift{};
  std::array<int32_t, 3> SrcBits{};
};

// Handles the 64-bit case separately, because shifting by 64 is undefined. For example, LowMask(5)
// is 31.
uint64_t LowMask(int32_t bits) { return bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1; }

// Widening fills the new low bits with ones (0 stays 0): 5-bit 31 gives 255.
uint64_t ScaleChannel(uint64_t v, int32_t srcBits, int32_t dstBits) {
  // Narrowing keeps the high bits, so 8-bit 255 becomes 31 at 5 bits. Widening 1 from 5 to 8 bits
  // gives (1 << 3) | 7 = 15.
  if (srcBits == dstBits) return v;
  if (srcBits > dstBits) return v >> (srcBits - dstBits);
  if (v == 0) return 0;
  const int32_t d = dstBits - srcBits;
  return ((v << d) | LowMask(d)) & LowMask(dstBits);
}

// Whole-byte channels widen by repeating their bits (8 to 16: 0xAB to
// 0xABAB), so full scale stays full scale.
uint64_t ScaleByteChannel(uint64_t v, int32_t srcBits, int32_t dstBits) {
  // A partial copy fills the end: 16 to 24 bits turns 0x1234 into 0x123412.
  if (srcBits >= dstBits) return v >> (srcBits - dstBits);
  uint64_t out = 0;
  int32_t filled = 0;
  while (filled < dstBits) {
    const int32_t take = std::min(srcBits, dstBits - filled);
    out = (out << take) | (v >> (srcBits - take));
    filled += take;
  }
  return out;
}

// BT.601 luma of 8-bit channels.
uint64_t Luma8(uint64_t r, uint64_t g, uint64_t b) { return (19595 * r + 38470 * g + 7471 * b + 32768) >> 16; }

// Resolves each destination channel against the source's channels. Alpha and
// luminance are told apart by their letters: grey becomes red = green =
// blue, colour becomes luma, and a lone alpha or luminance byte moves into
// the other's lone byte unchanged.
std::vector<TChannelPlan> BuildChannelPlans(const TCommonPixelFormat& dst, const TCommonPixelFormat& src) {
  struct TFound {
    int32_t Shift = 0;
    int32_t Bits = 0;
  };
  // Index by kind 1-3; 4 alpha, 5 luminance. The more significant part wins.
  std::array<TFound, 6> found{};
  int32_t shift = 0;
  for (const TPixelPart& part : src.Parts()) {
    int32_t slot = part.Kind;
    if (IsLuminancePart(part)) slot = 5;
    // Shifts accumulate from bit 0 because the parts run least significant first. Padding advances
    // the shift but is never recorded.
    if (slot != kPartPadding) found[static_cast<std::size_t>(slot)] = {shift, part.Bits};
    shift += part.Bits;
  }
  const bool srcHasColor = found[1].Bits || found[2].Bits || found[3].Bits;
  // True for a format such as "A8"; it lets a grey source fill alpha.
  const bool dstAlphaOnly = !dst.HasColor() && !dst.HasLuminance();
  const bool dstLuminanceOnly = !dst.HasColor() && !dst.HasAlpha();

  std::vector<TChannelPlan> plans;
  shift = 0;
  for (const TPixelPart& part : dst.Parts()) {
    TChannelPlan plan;
    plan.DstShift = shift;
    plan.DstBits = part.Bits;
    shift += part.Bits;
    auto copyFrom = [&plan](const TFound& f) {
      plan.Source = TChannelSource::Copy;
      plan.SrcShift[0] = f.Shift;
      plan.SrcBits[0] = f.Bits;
    };
    if (part.Kind == kPartPadding) {
      plan.Constant = 0;
    } else if (part.Kind <= kPartBlue) {
      if (found[part.Kind].Bits) copyFrom(found[part.Kind]);
      else if (found[5].Bits) copyFrom(found[5]);
    } else if (IsAlphaPart(part)) {
      plan.Constant = LowMask(part.Bits);
      if (found[4].Bits) copyFrom(found[4]);
      else if (dstAlphaOnly && found[5].Bits) copyFrom(found[5]);
    } else {
      plan.Constant = LowMask(part.Bits);
      if (found[5].Bits) {
        copyFrom(found[5]);
      } else if (srcHasColor) {
        plan.Source = TChannelSource::Luma;
        for (int k = 0; k < 3; ++k) {
          plan.SrcShift[k] = found[k + 1].Shift;
          plan.SrcBits[k] = found[k + 1].Bits;
        }
      } else if (dstLuminanceOnly && found[4].Bits) {
        copyFrom(found[4]);
      }
    }
    plans.push_back(plan);
  }
  return plans;
}

uint64_t Extract(uint64_t pixel, int32_t shift, int32_t bits) {
  // A zero-width channel, or one shifted past the 64 bits that are read, gives 0.
  if (bits == 0 || shift >= 64) return 0;
  return (pixel >> shift) & LowMask(bits);
}

// Each present colour is scaled to 8 bits and an absent one counts as 0; the 8-bit luma is then
// scaled to the destination's width.
uint64_t LumaOf(const TChannelPlan& plan, uint64_t pixel) {
  uint64_t rgb[3];
  for (int k = 0; k < 3; ++k) {
    rgb[k] = plan.SrcBits[k] ? ScaleChannel(Extract(pixel, plan.SrcShift[k], plan.SrcBits[k]), plan.SrcBits[k], 8) : 0;
  }
  return ScaleChannel(Luma8(rgb[0], rgb[1], rgb[2]), 8, plan.DstBits);
}

uint64_t ReadLittleEndian(const uint8_t* p, int32_t bytes) {
  uint64_t v = 0;
  // Byte 0 is the least significant, and at most 8 bytes are read.
  for (int32_t i = std::min(bytes, 8) - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void WriteLittleEndian(uint8_t* p, uint64_t v, int32_t bytes) {
  for (int32_t i = 0; i < bytes; ++i) {
    // Bytes past the eighth are written as 0.
    p[i] = static_cast<uint8_t>(i < 8 ? v >> (8 * i) : 0);
  }
}

// --- The converters ---

class TDirectConvertor : public TConvertOperator {
public:
  using TConvertOperator::TConvertOperator;
  void ConvertPixels(void* dst, const void* src, int32_t count) override {
    // Used for identical formats: a byte copy that tolerates overlapping buffers.
    std::memmove(dst, src, static_cast<std::size_t>(count) * static_cast<std::size_t>(Source()->BytesPerPixel()));
  }
};

// Formats whose channels are whole bytes: byte moves and constant fills per
// channel. A channel of another width is scaled (16 to 8 bits keeps the high
// byte, 8 to 16 repeats the byte).
class TByteConvertor : public TConvertOperator {
public:
  TByteConvertor(TCommonPixelFormat* dst, TCommonPixelFormat* src)
      : TConvertOperator(dst, src), fPlans(BuildChannelPlans(*dst, *src)) {
    for (const TChannelPlan& plan : fPlans) {
      if (plan.Source != TChannelSource::Copy || plan.SrcBits[0] != 8 || plan.DstBits != 8) fAllBytes = false;
    }
  }

  void ConvertPixels(void* dst, const void* src, int32_t count) override {
    auto* d = static_cast<uint8_t*>(dst);
    const auto* s = static_cast<const uint8_t*>(src);
    const int32_t dstStep = Destination()->BytesPerPixel();
    const int32_t srcStep = Source()->BytesPerPixel();
    // A destination with no parts, such as an invalid name, gets nothing written.
    if (Destination()->Parts().empty()) return;
    for (int32_t i = 0; i < count; ++i, d += dstStep, s += srcStep) {
      for (const TChannelPlan& plan : fPlans) {
        // Channels here are whole bytes, so DstShift / 8 is exact.
        uint8_t* out = d + plan.DstShift / 8;
        const int32_t outBytes = plan.DstBits / 8;
        if (fAllBytes) {
          *out = s[plan.SrcShift[0] / 8];
          continue;
        }
        uint64_t value = plan.Constant;
        if (plan.Source == TChannelSource::Copy) {
          value = ScaleByteChannel(ReadChannel(s, plan.SrcShift[0], plan.SrcBits[0]), plan.SrcBits[0], plan.DstBits);
        } else if (plan.Source == TChannelSource::Luma) {
          uint64_t rgb[3];
          for (int k = 0; k < 3; ++k) {
            rgb[k] = plan.SrcBits[k] ? ScaleByteChannel(ReadChannel(s, plan.SrcShift[k], plan.SrcBits[k]),
                                                        plan.SrcBits[k], 8)
                                     : 0;
          }
          value = ScaleByteChannel(Luma8(rgb[0], rgb[1], rgb[2]), 8, plan.DstBits);
        }
        WriteLittleEndian(out, value, outBytes);
      }
    }
  }

private:
  static uint64_t ReadChannel(const uint8_t* pixel, int32_t shift, int32_t bits) {
    return ReadLittleEndian(pixel + shift / 8, bits / 8);
  }

  std::vector<TChannelPlan> fPlans;
  bool fAllBytes = true;
};

// Formats with channels that are not whole bytes: the pixel is read as one
// little-endian integer (up to 8 bytes), channels are taken out as bit
// fields, mapped through tables and packed again.
class TBitConvertor : public TConvertOperator {
public:
  TBitConvertor(TCommonPixelFormat* dst, TCommonPixelFormat* src)
      : TConvertOperator(dst, src), fPlans(BuildChannelPlans(*dst, *src)) {
    for (const TChannelPlan& plan : fPlans) {
      if (plan.Source == TChannelSource::Copy && plan.SrcBits[0] <= kMaxTableBits) {
        Table(plan.SrcBits[0], plan.DstBits);
      }
    }
  }

  void ConvertPixels(void* dst, const void* src, int32_t count) override {
    auto* d = static_cast<uint8_t*>(dst);
    const auto* s = static_cast<const uint8_t*>(src);
    const int32_t dstStep = Destination()->BytesPerPixel();
    const int32_t srcStep = Source()->BytesPerPixel();
    if (Destination()->Parts().empty()) return;
    for (int32_t i = 0; i < count; ++i, d += dstStep, s += srcStep) {
      // The whole source pixel becomes one integer, so its channels can be taken out by shift and
      // mask.
      const uint64_t pixel = ReadLittleEndian(s, srcStep);
      uint64_t out = 0;
      for (const TChannelPlan& plan : fPlans) {
        uint64_t value = plan.Constant;
        if (plan.Source == TChannelSource::Copy) {
          const uint64_t v = Extract(pixel, plan.SrcShift[0], plan.SrcBits[0]);
          const std::vector<uint64_t>* table = FindTable(plan.SrcBits[0], plan.DstBits);
          // Extract masks v to SrcBits, so v always indexes inside a table of 2^SrcBits entries.
          value = table ? (*table)[v] : ScaleChannel(v, plan.SrcBits[0], plan.DstBits);
        } else if (plan.Source == TChannelSource::Luma) {
          value = LumaOf(plan, pixel);
        }
        // The value is masked to its width so it cannot spill into neighbouring channels; a
        // channel starting at bit 64 or beyond is dropped.
        if (plan.DstShift < 64) out |= (value & LowMask(plan.DstBits)) << plan.DstShift;
      }
      WriteLittleEndian(d, out, dstStep);
    }
  }

private:
  // 12 bits give tables of 4096 entries.
  static constexpr int32_t kMaxTableBits = 12;
  struct TTable {
    int32_t SrcBits;
    int32_t DstBits;
    std::vector<uint64_t> Values;
  };

  // Channels with the same pair of widths share one table.
  void Table(int32_t srcBits, int32_t dstBits) {
    if (FindTable(srcBits, dstBits)) return;
    TTable table{srcBits, dstBits, std::vector<uint64_t>(std::size_t{1} << srcBits)};
    for (std::size_t v = 0; v < table.Values.size(); ++v) table.Values[v] = ScaleChannel(v, srcBits, dstBits);
    fTables.push_back(std::move(table));
  }
  const std::vector<uint64_t>* FindTable(int32_t srcBits, int32_t dstBits) const {
    for (const TTable& t : fTables) {
      if (t.SrcBits == srcBits && t.DstBits == dstBits) return &t.Values;
    }
    return nullptr;
  }

  std::vector<TChannelPlan> fPlans;
  std::vector<TTable> fTables;
};

// "A8" or "Y8" to a 3-byte colour format: the byte three times.
class TAYtoRGBConvertor : public TConvertOperator {
public:
  using TConvertOperator::TConvertOperator;
  void ConvertPixels(void* dst, const void* src, int32_t count) override {
    auto* d = static_cast<uint8_t*>(dst);
    const auto* s = static_cast<const uint8_t*>(src);
    // One source byte per pixel is written to all three bytes, so the order of red and blue does
    // not matter.
    for (int32_t i = 0; i < count; ++i, d += 3) d[0] = d[1] = d[2] = s[i];
  }
};

// "A8" or "Y8" to a 2-byte colour format: the grey level in every colour
// channel, narrowed to its width.
class TAYtoPackedRGBConvertor : public TConvertOperator {
public:
  using TConvertOperator::TConvertOperator;
  void ConvertPixels(void* dst, const void* src, int32_t count) override {
    auto* d = static_cast<uint8_t*>(dst);
    const auto* s = static_cast<const uint8_t*>(src);
    for (int32_t i = 0; i < count; ++i, d += 2) {
      uint32_t value = 0;
      int32_t shift = 0;
      for (const TPixelPart& part : Destination()->Parts()) {
        // Example: grey 200 into B5G6R5 puts 25 in the 5-bit fields and 50 in the 6-bit field;
        // padding bits stay 0.
        if (part.Kind != kPartPadding) value |= static_cast<uint32_t>(ScaleChannel(s[i], 8, part.Bits)) << shift;
        shift += part.Bits;
      }
      d[0] = static_cast<uint8_t>(value);
      d[1] = static_cast<uint8_t>(value >> 8);
    }
  }
};

// Three colour bytes and alpha 255.
class TRGBToRGBA : public TConvertOperator {
public:
  using TConvertOperator::TConvertOperator;
  void ConvertPixels(void* dst, const void* src, int32_t count) override {
    auto* d = static_cast<uint8_t*>(dst);
    const auto* s = static_cast<const uint8_t*>(src);
    int32_t i = 0;
    // Four-byte loads overlap the next pixel; the last pixel reads only its own.
    for (; i + 1 < count; ++i) {
      uint32_t v;
      std::memcpy(&v, s + 3 * i, 4);
      // Sets the high byte of the native value, which is byte 3, the alpha, on a little-endian
      // machine.
      v |= 0xFF000000u;
      std::memcpy(d + 4 * i, &v, 4);
    }
    for (; i < count; ++i) {
      d[4 * i] = s[3 * i];
      d[4 * i + 1] = s[3 * i + 1];
      d[4 * i + 2] = s[3 * i + 2];
      d[4 * i + 3] = 255;
    }
  }
};

// The low three bytes; alpha dropped.
class TRGBAToRGB : public TConvertOperator {
public:
  using TConvertOperator::TConvertOperator;
  void ConvertPixels(void* dst, const void* src, int32_t count) override {
    auto* d = static_cast<uint8_t*>(dst);
    const auto* s = static_cast<const uint8_t*>(src);
    int32_t i = 0;
    // Four-byte stores overlap the next pixel, which overwrites the extra byte.
    for (; i + 1 < count; ++i) std::memcpy(d + 3 * i, s + 4 * i, 4);
    // The last pixel writes only 3 bytes, so nothing lands past the destination.
    for (; i < count; ++i) std::memcpy(d + 3 * i, s + 4 * i, 3);
  }
};

class TBGRAToPremulBGRA : public TConvertOperator {
public:
  using TConvertOperator::TConvertOperator;
  void ConvertPixels(void* dst, const void* src, int32_t count) override {
    auto* d = static_cast<uint8_t*>(dst);
    const auto* s = static_cast<const uint8_t*>(src);
    for (int32_t i = 0; i < count; ++i, d += 4, s += 4) {
      const uint32_t a = s[3];
      // Opaque pixels are copied and transparent ones become all zero. The others have their
      // colours scaled by a / 256, truncated, so colour 200 at alpha 128 gives 100.
      if (a == 255) {
        std::memmove(d, s, 4);
      } else if (a == 0) {
        std::memset(d, 0, 4);
      } else {
        d[0] = static_cast<uint8_t>(s[0] * a >> 8);
        d[1] = static_cast<uint8_t>(s[1] * a >> 8);
        d[2] = static_cast<uint8_t>(s[2] * a >> 8);
        d[3] = static_cast<uint8_t>(a);
      }
    }
  }
};

class TPremulBGRAToBGRA : public TConvertOperator {
public:
  using TConvertOperator::TConvertOperator;
  void ConvertPixels(void* dst, const void* src, int32_t count) override {
    auto* d = static_cast<uint8_t*>(dst);
    const auto* s = static_cast<const uint8_t*>(src);
    for (int32_t i = 0; i < count; ++i, d += 4, s += 4) {
      const uint32_t a = s[3];
      // Alpha 0 and 255 are copied unchanged. Otherwise colours are scaled by 65280 / a: alpha 128
      // gives 510, so colour 100 becomes 199.
      if (a == 0 || a == 255) {
        std::memmove(d, s, 4);
      } else {
        const uint32_t k = 65280 / a;
        d[0] = static_cast<uint8_t>(s[0] * k >> 8);
        d[1] = static_cast<uint8_t>(s[1] * k >> 8);
        d[2] = static_cast<uint8_t>(s[2] * k >> 8);
        d[3] = static_cast<uint8_t>(a);
      }
    }
  }
};

class TR5G6B5ToBGR8 : public TConvertOperator {
public:
  using TConvertOperator::TConvertOperator;
  void ConvertPixels(void* dst, const void* src, int32_t count) override {
    auto* d = static_cast<uint8_t*>(dst);
    const auto* s = static_cast<const uint8_t*>(src);
    for (int32_t i = 0; i < count; ++i, d += 3, s += 2) {
      const uint32_t v = s[0] | (uint32_t{s[1]} << 8);
      // Fields widen by a plain left shift with zero low bits, so 0xFFFF gives 248, 252, 248,
      // where ScaleChannel would give 255.
      d[0] = static_cast<uint8_t>((v & 31) << 3);
      d[1] = static_cast<uint8_t>(((v >> 5) & 63) << 2);
      d[2] = static_cast<uint8_t>((v >> 11) << 3);
    }
  }
};

class TX1R5G5B5ToBGR8 : public TConvertOperator {
public:
  using TConvertOperator::TConvertOperator;
  void ConvertPixels(void* dst, const void* src, int32_t count) override {
    auto* d = static_cast<uint8_t*>(dst);
    const auto* s = static_cast<const uint8_t*>(src);
    for (int32_t i = 0; i < count; ++i, d += 3, s += 2) {
      const uint32_t v = s[0] | (uint32_t{s[1]} << 8);
      // The same as the 5-6-5 case but with 5-bit green; the top bit is ignored.
      d[0] = static_cast<uint8_t>((v & 31) << 3);
      d[1] = static_cast<uint8_t>(((v >> 5) & 31) << 3);
      d[2] = static_cast<uint8_t>(((v >> 10) & 31) << 3);
    }
  }
};

TRef<TConvertOperator> NewConverter(TCommonPixelFormat* dst, TCommonPixelFormat* src) {
  if (dst == src) return MakeRef<TDirectConvertor>(dst, src);
  if (dst->BitPacked() || src->BitPacked()) return MakeRef<TBitConvertor>(dst, src);
  return MakeRef<TByteConvertor>(dst, src);
}

template <class T>
void RegisterSpecial(const char16_t* dst, const char16_t* src) {
  // Both formats are created if they are not yet registered.
  TCommonPixelFormat* d = FindOrAddPixelFormat(TByteString::FromText(dst));
  TCommonPixelFormat* s = FindOrAddPixelFormat(TByteString::FromText(src));
  RegisterConverter(d, s, MakeRef<T>(d, s));
}

void RegisterSpecialConverters() {
  // The A8 and Y8 sources get the same converters.
  for (const char16_t* grey : {u"A8", u"Y8"}) {
    RegisterSpecial<TAYtoRGBConvertor>(u"B8G8R8", grey);
    RegisterSpecial<TAYtoRGBConvertor>(u"R8G8B8", grey);
    RegisterSpecial<TAYtoPackedRGBConvertor>(u"B5G6R5", grey);
    RegisterSpecial<TAYtoPackedRGBConvertor>(u"B5G5R5X1", grey);
  }
  RegisterSpecial<TRGBToRGBA>(u"A8B8G8R8", u"B8G8R8");
  RegisterSpecial<TRGBToRGBA>(u"A8R8G8B8", u"R8G8B8");
  RegisterSpecial<TRGBToRGBA>(u"A8r8g8b8", u"R8G8B8");
  RegisterSpecial<TRGBToRGBA>(u"A8b8g8r8", u"B8G8R8");
  RegisterSpecial<TRGBAToRGB>(u"B8G8R8", u"A8B8G8R8");
  RegisterSpecial<TRGBAToRGB>(u"R8G8B8", u"A8R8G8B8");
  RegisterSpecial<TBGRAToPremulBGRA>(u"A8r8g8b8", u"A8R8G8B8");
  RegisterSpecial<TBGRAToPremulBGRA>(u"A8b8g8r8", u"A8B8G8R8");
  RegisterSpecial<TPremulBGRAToBGRA>(u"A8R8G8B8", u"A8r8g8b8");
  RegisterSpecial<TPremulBGRAToBGRA>(u"A8B8G8R8", u"A8b8g8r8");
  RegisterSpecial<TR5G6B5ToBGR8>(u"R8G8B8", u"R5G6B5");
  RegisterSpecial<TX1R5G5B5ToBGR8>(u"R8G8B8", u"X1R5G5B5");
}

}  // namespace

// --- Entry points ---

TCommonPixelFormat* FindOrAddPixelFormat(const TByteString& name) { return TPixelFormatRegistry::FindOrAdd(name); }

// Never returns null: an unknown or invalid name still gets a registry entry, with no parts.
TPixelFormat* PixelFormatByName(const UString& name) { return FindOrAddPixelFormat(TByteString::FromText(name)); }

TCommonPixelFormat* AsCommonPixelFormat(TPixelFormat* format) {
  if (!format) return nullptr;
  // A format of another class is replaced by the registry entry with the same name.
  if (auto* common = dynamic_cast<TCommonPixelFormat*>(format)) return common;
  return FindOrAddPixelFormat(format->Name());
}

TPixelConverter* GetConverter(TPixelFormat* dst, TPixelFormat* src) {
  TCommonPixelFormat* d = AsCommonPixelFormat(dst);
  TCommonPixelFormat* s = AsCommonPixelFormat(src);
  // Null only when a format is null; otherwise a converter is generated if none is cached.
  if (!d || !s) return nullptr;
  return TConverterCache::Get(d, s);
}

void RegisterConverter(TPixelFormat* dst, TPixelFormat* src, TRef<TConvertOperator> converter) {
  TCommonPixelFormat* d = AsCommonPixelFormat(dst);
  TCommonPixelFormat* s = AsCommonPixelFormat(src);
  if (!d || !s || !converter) return;
  TConverterCache::Register(d, s, std::move(converter));
}

void ConvertPixelRun(TPixelConverter* converter, TPixelFormat* dst, void* dstPixels, TPixelFormat* src,
                     const void* srcPixels, int32_t count) {
  if (!converter || count <= 0) return;
  // Converters of this module convert directly, with no bounds checks. Others go through
  // ConvertRow8, with spans sized from count and each format's pixel size.
  if (auto* op = dynamic_cast<TConvertOperator*>(converter)) {
    op->ConvertPixels(dstPixels, srcPixels, count);
    return;
  }
  const auto n = static_cast<std::size_t>(count);
  converter->ConvertRow8(std::span(static_cast<uint8_t*>(dstPixels), n * static_cast<std::size_t>(dst->BytesPerPixel())),
                         0,
                         std::span(static_cast<const uint8_t*>(srcPixels), n * static_cast<std::size_t>(src->BytesPerPixel())),
                         0, count);
}

void InitializeSysPixelFormat() {
  InstallHook(GetConverterHook, TGetConverterFunc::Of<&GetConverter>());
  InstallHook(PixelFormatByNameHook, TPixelFormatByNameFunc::Of<&PixelFormatByName>());
  CreateStandardPixelFormats();
  RegisterSpecialConverters();
}

void FinalizeSysPixelFormat() {
  GetConverterHook = {};
  PixelFormatByNameHook = {};
  // The global format pointers are cleared before the registry drops the formats they refer to.
  for (TPixelFormat** global : {&FormatY8, &FormatA8, &FormatY16, &FormatR8G8B8, &FormatA8R8G8B8,
                                &FormatA16R16G16B16, &FormatB8G8R8, &FormatA8B8G8R8, &FormatB5G6R5, &FormatB5G5R5X1,
                                &FormatX8B8G8R8, &FormatA8r8g8b8, &FormatA8b8g8r8, &FormatR5G6B5, &FormatX1R5G5B5}) {
    *global = nullptr;
  }
  // Dropping the bucket heads releases every format and, through Cleanup, its converters.
  TPixelFormatRegistry::Clear();
}

}  // namespace tamrel
