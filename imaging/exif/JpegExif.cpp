/*
 * Reads EXIF metadata from a JPEG. LoadFromStream clears the TExif, wraps the stream in a cached
 * reader from its start and runs one TExifParser. The parser finds the APP1 marker, takes the byte
 * order from the TIFF header and walks the first directory. If one of that directory's entries
 * gave an Exif directory offset, it walks that directory too. Each entry's handler may seek into
 * the block to read its value, so the walk restores its position after every entry. A short read
 * throws and ends the parse with the fields read so far, except that a failed rational read costs
 * only that one field.
 */
#include "imaging/exif/JpegExif.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "core/files/kpFileUtils.h"
#include "core/streams/kpFileStream.h"
#include "core/streams/kxStream.h"
#include "core/streams/kxStreamUtils.h"
#include "core/text/kxUTF8.h"

namespace tamrel {

namespace {

// Block size of the TCachedReadStream the parser reads through.
constexpr int32_t kCacheBlockSize = 1024;
// Markers are looked for at even offsets 2..66 first, then byte by byte in
// the next 2000 bytes.
constexpr int32_t kMarkerWords = 33;
constexpr int32_t kMarkerSearchBytes = 2000;
// The identifier "Exif" and its zero bytes lie between the segment length
// and the TIFF header.
constexpr int64_t kTiffHeaderOffset = 10;
// Longer text entries give the empty text; this is also the size of Text's buffer.
constexpr uint32_t kMaxTextBytes = 10000;
// A first directory that claims no entries is walked this far, to its
// first entry with tag 0.
constexpr int32_t kEmptyDirectoryEntries = 100;

enum : uint16_t {
  kTypeByte = 1,
  kTypeAscii = 2,
  kTypeShort = 3,
  kTypeSByte = 6,
  kTypeUndefined = 7,
  kTypeSShort = 8,
};

enum : uint16_t {
  kTagImageDescription = 0x010E,
  kTagMake = 0x010F,
  kTagModel = 0x0110,
  kTagOrientation = 0x0112,
  kTagXResolution = 0x011A,
  kTagYResolution = 0x011B,
  kTagSoftware = 0x0131,
  kTagDateTime = 0x0132,
  kTagArtist = 0x013B,
  kTagRightsNotice = 0x8298,
  kTagExposureTime = 0x829A,
  kTagFNumber = 0x829D,
  kTagExifIFD = 0x8769,
  kTagExposureProgram = 0x8822,
  kTagISOSpeed = 0x8827,
  kTagDateTimeOriginal = 0x9003,
  kTagDateTimeDigitized = 0x9004,
  kTagCompressedBitsPerPixel = 0x9102,
  kTagShutterSpeed = 0x9201,
  kTagApertureValue = 0x9202,
  kTagMaxApertureValue = 0x9205,
  kTagMeteringMode = 0x9207,
  kTagLightSource = 0x9208,
  kTagFlash = 0x9209,
  kTagFocalLength = 0x920A,
  kTagUserComment = 0x9286,
  kTagPixelXDimension = 0xA002,
  kTagPixelYDimension = 0xA003,
};

UString AsciiText(std::string_view text) { return UString(text.begin(), text.end()); }

// The value indexes the list; out-of-range values give otherwise, so orientation 9 gives
// "Unknown".
UString NameOf(int32_t value, std::initializer_list<const char*> names, const char* otherwise) {
  if (value >= 0 && value < static_cast<int32_t>(names.size())) return AsciiText(names.begin()[value]);
  return AsciiText(otherwise);
}

// Drops trailing characters up to and including the space, such as line ends and zeros.
void TrimRightControlsInPlace(UString& text) {
  while (!text.empty() && text.back() <= u' ') text.pop_back();
}

// Valid UTF-8 decodes whole; otherwise up to the first byte that does not
// decode.
UString DecodeUtf8Prefix(const uint8_t* bytes, int32_t count) {
  UString text;
  int32_t position = 0;
  while (position < count) {
    const int32_t codePoint = DecodeUtf8Char(bytes, count - 1, position);
    // A negative result ends decoding, keeping the characters already made.
    if (codePoint < 0) break;
    char16_t high = 0, low = 0;
    // A true result gives a surrogate pair; otherwise high alone is the character.
    if (CodePointToSurrogates(static_cast<uint32_t>(codePoint), high, low)) {
      text.push_back(high);
      text.push_back(low);
    } else {
      text.push_back(high);
    }
  }
  return text;
}

// One 12-byte directory entry.
struct TExifEntry {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  // The entry's four value bytes in file order: the value itself when it fits, otherwise its
  // offset from the TIFF header.
  uint8_t Value[4] = {};
};

// One parse over the cached stream; every read raises at the end of data.
class TExifParser {
public:
  TExifParser(TExif& exif, TStream* stream) : fExif(exif), fStream(stream) {}

  void Run() {
    if (!FindApp1()) return;
    fExif.HasExif = true;
    // The marker, the two length bytes and the six identifier bytes come first: an APP1 at offset
    // 2 puts the TIFF header at 12.
    fBase = fStream->GetPosition() + kTiffHeaderOffset;
    fStream->SetPosition(fBase);
    uint8_t order[2];
    ReadBytes(order, 2);
    // Only "MM" selects big-endian; "II" or anything else is read little-endian.
    fExif.BigEndian = order[0] == 'M' && order[1] == 'M';
    Read16();  // the magic number, not checked
    const uint32_t ifd0 = Read32();
    // The first directory's offset counts from the TIFF header, like every offset below.
    Seek(ifd0);
    int32_t count = Read16();
    if (count == 0) count = kEmptyDirectoryEntries;
    WalkDirectory(count);
    // ExifIFDOffset is filled by the 0x8769 entry during the first walk, so this check must follow
    // that walk; zero means there was no such entry.
    if (fExif.ExifIFDOffset != 0) {
      Seek(fExif.ExifIFDOffset);
      WalkDirectory(Read16());
    }
  }

private:
  // Leaves the stream at the FF of the first FF E1 found.
  bool FindApp1() {
    uint8_t bytes[kMarkerSearchBytes];
    ReadBytes(bytes, 2);
    if (bytes[0] != 0xFF || bytes[1] != 0xD8) return false;
    // Each pass reads the next two bytes, so only pairs starting at even offsets are tested here;
    // a marker at an odd offset is found only by the byte search.
    for (int32_t i = 0; i < kMarkerWords; ++i) {
      const int64_t at = fStream->GetPosition();
      if (fStream->Read(std::span<uint8_t>(bytes, 2), 2) < 2) return false;
      if (bytes[0] == 0xFF && bytes[1] == 0xE1) {
        // The position is put back on the FF so that Run's offset of 10 counts from the marker.
        fStream->SetPosition(at);
        return true;
      }
    }
    const int64_t start = fStream->GetPosition();
    const int32_t got = fStream->Read(std::span<uint8_t>(bytes), kMarkerSearchBytes);
    // The last two bytes of the window take no part: a marker starting
    // after byte 2065 of the file is not looked at.
    for (int32_t i = 0; i + 2 < got; ++i) {
      if (bytes[i] == 0xFF && bytes[i + 1] == 0xE1) {
        fStream->SetPosition(start + i);
        return true;
      }
    }
    return false;
  }

  void WalkDirectory(int32_t count) {
    // Each entry is 12 bytes: tag, type, count and four value bytes, decoded in the block's byte
    // order.
    for (int32_t i = 0; i < count; ++i) {
      TExifEntry entry;
      entry.Tag = Read16();
      entry.Type = Read16();
      entry.Count = Read32();
      ReadBytes(entry.Value, 4);
      // An entry with tag 0 ends the directory; this is what stops the padded walk of an empty
      // first directory.
      if (entry.Tag == 0) return;
      const int64_t next = fStream->GetPosition();
      HandleEntry(entry);
      // Handlers may seek to read values elsewhere; the next entry is read from where this one
      // ended.
      fStream->SetPosition(next);
    }
  }

  void HandleEntry(const TExifEntry& e) {
    TExif& x = fExif;
    // A later entry with the same tag replaces the earlier value, except for the user comment.
    switch (e.Tag) {
      case kTagImageDescription: x.ImageDescription = Text(e); break;
      case kTagMake: x.Make = Text(e); break;
      case kTagModel: x.Model = Text(e); break;
      case kTagOrientation:
        x.Orientation = static_cast<uint8_t>(Number(e));
        x.OrientationText = ExifOrientationName(x.Orientation);
        break;
      case kTagRightsNotice: x.RightsNotice = Text(e); break;
      case kTagDateTime: x.DateTime = Text(e); break;
      case kTagDateTimeOriginal: x.DateTimeOriginal = Text(e); break;
      case kTagDateTimeDigitized: x.DateTimeDigitized = Text(e); break;
      case kTagUserComment:
        if (x.UserComment.empty()) x.UserComment = CommentText(e);
        break;
      // Exposure 10/2500 is reduced to 1/250 and shown as "1/250 seconds".
      case kTagExposureTime: x.ExposureTime = Rational(e, Fraction, u" seconds"); break;
      case kTagFocalLength: x.FocalLength = Rational(e, Fraction, u" mm"); break;
      // F-number 28/10 prints as 2.80 and loses one trailing zero, giving "2.8".
      case kTagFNumber: x.FNumber = Rational(e, ExifDecimalText); break;
      case kTagShutterSpeed: x.ShutterSpeed = Rational(e, ExifShutterSpeedText); break;
      case kTagApertureValue: x.ApertureValue = Rational(e, ExifDecimalText); break;
      case kTagMaxApertureValue: x.MaxApertureValue = Rational(e, ExifDecimalText); break;
      case kTagCompressedBitsPerPixel: x.CompressedBitsPerPixel = Rational(e, ExifDecimalText); break;
      case kTagExposureProgram:
        x.ExposureProgram = static_cast<uint8_t>(Number(e));
        x.ExposureProgramText = ExifExposureProgramName(x.ExposureProgram);
        break;
      case kTagPixelXDimension: x.PixelXDimension = static_cast<int32_t>(Number(e)); break;
      case kTagPixelYDimension: x.PixelYDimension = static_cast<int32_t>(Number(e)); break;
      // The resolution is a rational stored at an offset; only its numerator is read, so 300/1
      // gives 300.
      case kTagXResolution: x.XResolution = static_cast<int32_t>(NumberAtOffset(e)); break;
      case kTagYResolution: x.YResolution = static_cast<int32_t>(NumberAtOffset(e)); break;
      case kTagMeteringMode:
        x.MeteringMode = static_cast<uint8_t>(Number(e));
        x.MeteringModeText = ExifMeteringModeName(x.MeteringMode);
        break;
      case kTagLightSource:
        x.LightSource = static_cast<uint8_t>(Number(e));
        x.LightSourceText = ExifLightSourceName(x.LightSource);
        break;
      case kTagFlash:
        x.FlashMode = static_cast<uint8_t>(Number(e));
        x.FlashText = ExifFlashName(x.FlashMode);
        break;
      case kTagISOSpeed: x.ISOSpeed = static_cast<uint16_t>(Number(e)); break;
      case kTagSoftware: x.Software = Text(e); break;
      case kTagArtist: x.Artist = Text(e); break;
      // Kept here for Run, which walks the Exif directory after the first one.
      case kTagExifIFD: x.ExifIFDOffset = Number(e); break;
      default: break;
    }
  }

  static UString Fraction(uint32_t numerator, uint32_t denominator) {
    return ExifFractionText(numerator, denominator);
  }

  // An inline number: a byte, a 16-bit or a 32-bit value by the entry type.
  uint32_t Number(const TExifEntry& e) const {
    switch (e.Type) {
      case kTypeByte:
      case kTypeAscii:
      case kTypeSByte:
      // One-byte types take the first value byte, even when the count is larger.
      case kTypeUndefined: return e.Value[0];
      case kTypeShort:
      // For a little-endian SHORT the value bytes 06 00 give 6; the other two value bytes are
      // ignored.
      case kTypeSShort: return Decode16(e.Value);
      default: return Decode32(e.Value);
    }
  }

  uint32_t NumberAtOffset(const TExifEntry& e) {
    // A read error here is not caught, so it ends the whole parse.
    Seek(Decode32(e.Value));
    return Read32();
  }

  // A value whose offset lies outside the block gives the empty text; the
  // entries after it are still read.
  UString Rational(const TExifEntry& e, UString (*format)(uint32_t, uint32_t), const char16_t* suffix = nullptr) {
    uint32_t numerator = 0, denominator = 0;
    try {
      // The rational's numerator and denominator are two 32-bit values at the entry's offset.
      Seek(Decode32(e.Value));
      numerator = Read32();
      denominator = Read32();
    } catch (const EStreamReadError&) {
      return {};
    }
    UString text = format(numerator, denominator);
    if (suffix && !text.empty()) text += suffix;
    return text;
  }

  UString Text(const TExifEntry& e) {
    // Only ASCII and UNDEFINED entries give text; a count above 10000 gives none.
    if (e.Type != kTypeAscii && e.Type != kTypeUndefined) return {};
    if (e.Count > kMaxTextBytes) return {};
    uint8_t bytes[kMaxTextBytes];
    int32_t count = static_cast<int32_t>(e.Count);
    // Up to four bytes sit in the entry itself; longer text lies at the offset held in its value
    // bytes.
    if (count <= 4) {
      std::copy(e.Value, e.Value + count, bytes);
    } else {
      Seek(Decode32(e.Value));
      ReadBytes(bytes, count);
    }
    while (count > 0 && bytes[count - 1] == 0) --count;
    // Trailing zero bytes have been dropped: a count of 4 with "ab\0\0" leaves "ab".
    UString text = DecodeUtf8Prefix(bytes, count);
    TrimRightControlsInPlace(text);
    return text;
  }

  // The 8-byte character code "ASCII" and its three zero bytes go, so the
  // comment reads cleanly.
  UString CommentText(const TExifEntry& e) {
    UString text = Text(e);
    // Only a comment longer than five units that starts with "ASCII" is cleaned; other character
    // codes are returned as Text made them.
    if (text.size() > 5 && text.compare(0, 5, u"ASCII") == 0) {
      text.erase(0, 5);
      // At most the three zeros of the code field are removed, then leading and trailing spaces.
      size_t zeros = 0;
      while (zeros < 3 && zeros < text.size() && text[zeros] == 0) ++zeros;
      text.erase(0, zeros);
      const size_t first = text.find_first_not_of(u' ');
      text.erase(0, first == UString::npos ? text.size() : first);
      while (!text.empty() && text.back() == u' ') text.pop_back();
      TrimRightControlsInPlace(text);
    }
    return text;
  }

  uint16_t Decode16(const uint8_t* b) const {
    // Little-endian bytes 34 12 give 0x1234; big-endian gives 0x3412.
    return fExif.BigEndian ? static_cast<uint16_t>(b[0] << 8 | b[1]) : static_cast<uint16_t>(b[1] << 8 | b[0]);
  }
  uint32_t Decode32(const uint8_t* b) const {
    if (fExif.BigEndian)
      return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
    return uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0];
  }

  void ReadBytes(uint8_t* bytes, int32_t count) {
    // A short read throws EStreamReadError; this is how the end of the data ends the parse.
    if (fStream->Read(std::span<uint8_t>(bytes, static_cast<size_t>(count)), count) != count)
      throw EStreamReadError("EXIF block ends early");
  }
  uint16_t Read16() {
    uint8_t b[2];
    ReadBytes(b, 2);
    return Decode16(b);
  }
  uint32_t Read32() {
    uint8_t b[4];
    ReadBytes(b, 4);
    return Decode32(b);
  }
  // Offsets count from the TIFF header.
  void Seek(uint32_t offset) { fStream->SetPosition(fBase + offset); }

  TExif& fExif;
  TStream* fStream;
  int64_t fBase = 0;
};

}  // namespace

void TExif::LoadFromFile(const UString& path) {
  // A path that is not a file, or one that fails to open, returns before LoadFromStream, so the
  // fields are not cleared then.
  if (!PathIsFile(path)) return;
  TRef<TFileStream> file;
  try {
    file = TFileStream::CreateOpen(path, am_Read, dm_DenyNone, om_OpenExisting);
  } catch (const EFileError&) {
    return;
  }
  LoadFromStream(file.Get());
}

void TExif::LoadFromStream(TStream* stream) {
  *this = TExif();
  // The fields were cleared just before, so a nil stream leaves a cleared TExif.
  if (!stream) return;
  try {
    TRef<TCachedReadStream> cache = MakeRef<TCachedReadStream>(stream, false, kCacheBlockSize);
    // The parse always starts at the first byte of the stream, whatever its position was.
    cache->SetPosition(0);
    TExifParser(*this, cache.Get()).Run();
  } catch (const std::exception&) {
    // Whatever the block holds ends the parse quietly with the values read.
  }
}

UString TExif::ISOText(const UString& otherwise) const {
  if (!HasExif) return otherwise;
  // An ISO speed of 0 is shown as "Auto"; without EXIF the caller's text is used.
  return ISOSpeed == 0 ? UString(u"Auto") : IntegerToText(ISOSpeed);
}

UString ExifOrientationName(int32_t value) {
  return NameOf(value,
                {"Unknown", "Normal", "Mirrored", "Rotated 180", "Rotated 180, mirrored", "Rotated 90 left, mirrored",
                 "Rotated 90 right", "Rotated 90 right, mirrored", "Rotated 90 left"},
                "Unknown");
}

UString ExifExposureProgramName(int32_t value) {
  return NameOf(value,
                {"Unknown", "Manual Control", "Normal Program", "Aperture Priority", "Shutter Priority",
                 "Creative Program", "Action Program", "Portrait Mode", "Landscape Mode"},
                "Unknown");
}

UString ExifMeteringModeName(int32_t value) {
  return NameOf(value,
                {"Unknown", "Average", "Center Weighted Average", "Spot", "Multi Spot", "Pattern", "Partial", "Other"},
                "Unknown");
}

UString ExifLightSourceName(int32_t value) {
  switch (value) {
    case 1: return u"Daylight";
    case 2: return u"Flourescent";
    case 3: return u"Tungsten";
    case 10: return u"Flash";
    case 17: return u"Standard Light A";
    case 18: return u"Standard Light B";
    case 19: return u"Standard Light C";
    case 20: return u"D55";
    case 21: return u"D65";
    case 22: return u"D75";
    case 255: return u"Other";
    // Any code not listed, including 0, gives Unknown.
    default: return u"Unknown";
  }
}

UString ExifFlashName(int32_t value) {
  switch (value) {
    case 1: return u"Flash";
    case 5: return u"Flash No Strobe";
    case 7: return u"Flash Strobe";
    case 25: return u"Flash (Auto)";
    // Every other value, including 0, gives "No Flash".
    default: return u"No Flash";
  }
}

UString ExifDecimalText(uint32_t numerator, uint32_t denominator) {
  if (denominator == 0) return {};
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(numerator) / denominator);
  std::string text = buffer;
  // Only one trailing zero goes: 5/1 gives "5.0" and 3/2 gives "1.5".
  if (text.back() == '0') text.pop_back();
  return AsciiText(text);
}

UString ExifFractionText(uint32_t numerator, uint32_t denominator) {
  // A denominator of 1000000 gives "0" whatever the numerator.
  if (denominator == 1000000) return u"0";
  // Reduction happens only when the numerator divides the denominator: 10/2500 becomes 1/250,
  // while 3/4 and 0/5 stay as they are.
  if (numerator != 0 && denominator % numerator == 0) {
    denominator /= numerator;
    numerator = 1;
  }
  return Int64ToText(numerator) + u"/" + Int64ToText(denominator);
}

UString ExifShutterSpeedText(uint32_t numerator, uint32_t denominator) {
  // The value is an APEX shutter speed s, shown as 1/2^s: 7/1 gives 2^7 = 128 and "1/128 seconds".
  const float s = static_cast<float>(static_cast<double>(numerator) / denominator);
  // Values above 16000 and below 65535 give the empty text; 65535 and above, or a value that
  // compares false with 16000, give "1 seconds".
  if (s > 16000.0f && s < 65535.0f) return {};
  if (!(s <= 16000.0f)) return u"1 seconds";
  // Extended precision holds 2^16000; the digits are printed whole.
  const long double speed = std::nearbyint(std::pow(2.0L, static_cast<long double>(s)));
  // 2^16000 has 4817 decimal digits, so 5000 characters hold the printed number and its
  // terminator.
  std::string digits(5000, '\0');
  // The buffer is cut to the length snprintf reports.
  digits.resize(static_cast<size_t>(std::snprintf(digits.data(), digits.size(), "%.0Lf", speed)));
  return u"1/" + AsciiText(digits) + u" seconds";
}

}  // namespace tamrel
