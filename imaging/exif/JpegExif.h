// The EXIF reader of JPEG files: finds the first APP1 segment near the start
// of the file, walks the first image directory (IFD0) and the Exif directory
// of the TIFF structure inside it, and keeps about thirty values, most of them
// formatted for display (camera, dates, exposure, lens, flash). Text macros,
// file lists and the media information read its fields; the project model
// reads Orientation to turn photographs upright.
#pragma once

#include <cstdint>

#include "core/base/kpTypes.h"

namespace tamrel {

class TStream;

// A plain object owned by its holder. Every field is cleared by the
// constructor and at the start of each LoadFromStream.
class TExif {
public:
  TExif() = default;

  // Reads the named file when it is an existing file (not a folder) that can
  // be opened; otherwise every field keeps its value.
  void LoadFromFile(const UString& path);
  // Clears every field and reads the EXIF block from the stream's first
  // byte. Never raises: a damaged block keeps the values read before it.
  void LoadFromStream(TStream* stream);

  // With EXIF, the decimal ISOSpeed, or "Auto" for 0; without, otherwise.
  UString ISOText(const UString& otherwise = {}) const;

  UString ImageDescription;
  UString Make;
  UString Model;
  uint8_t Orientation = 0;
  UString OrientationText;
  UString RightsNotice;
  bool HasExif = false;
  UString DateTime;
  UString DateTimeOriginal;
  UString DateTimeDigitized;
  UString UserComment;
  UString ExposureTime;  // fraction + " seconds"
  UString FocalLength;   // fraction + " mm"
  UString FNumber;
  UString ShutterSpeed;
  UString ApertureValue;
  UString MaxApertureValue;
  uint8_t ExposureProgram = 0;
  UString ExposureProgramText;
  int32_t PixelXDimension = 0;
  int32_t PixelYDimension = 0;
  int32_t XResolution = 0;  // numerator only
  int32_t YResolution = 0;
  uint8_t MeteringMode = 0;
  UString MeteringModeText;
  uint8_t LightSource = 0;
  UString LightSourceText;
  uint8_t FlashMode = 0;
  UString FlashText;
  uint16_t ISOSpeed = 0;
  UString Software;
  UString Artist;
  UString CompressedBitsPerPixel;
  uint32_t ExifIFDOffset = 0;
  bool BigEndian = false;
};

// The name tables, also for values outside them.
UString ExifOrientationName(int32_t value);
UString ExifExposureProgramName(int32_t value);
UString ExifMeteringModeName(int32_t value);
UString ExifLightSourceName(int32_t value);
UString ExifFlashName(int32_t value);

// Rational texts: numerator / denominator with two decimals, one trailing
// "0" dropped (28/10 "2.8", 4/1 "4.0"); and the fraction form, reduced to
// 1/n when the numerator divides the denominator ("0" for a denominator of
// 1000000). A zero denominator gives the empty text in decimal form.
UString ExifDecimalText(uint32_t numerator, uint32_t denominator);
UString ExifFractionText(uint32_t numerator, uint32_t denominator);
// The APEX shutter speed s as "1/" 2^s " seconds"; empty for s above 16000
// and below 65535, "1 seconds" from 65535 up or when s is not a number.
UString ExifShutterSpeedText(uint32_t numerator, uint32_t denominator);

}  // namespace tamrel
