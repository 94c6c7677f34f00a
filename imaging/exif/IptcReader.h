// The IPTC reader of JPEG files: finds the Photoshop resource block of the
// APP13 segments before the image data, its IPTC-NAA resource (0x0404), and
// keeps the first value of each dataset of the application record (2) that
// text macros show. Every length is checked against its segment: damaged
// data ends the reading with the values found so far.
#pragma once

#include <cstdint>
#include <map>
#include <span>

#include "core/base/kpTypes.h"

namespace tamrel {

class TStream;

// Application-record datasets.
enum : uint8_t {
  kIptcObjectName = 5,
  kIptcSpecialInstructions = 40,
  kIptcByline = 80,
  kIptcBylineTitle = 85,
  kIptcCity = 90,
  kIptcSublocation = 92,
  kIptcProvinceState = 95,
  kIptcCountry = 101,
  kIptcTransmissionReference = 103,
  kIptcHeadline = 105,
  kIptcCredit = 110,
  kIptcSource = 115,
  kIptcCopyright = 116,
  kIptcCaption = 120,
  kIptcWriter = 122,
};

struct TIptcData {
  // The first value of each kept dataset: repeatable ones (by-line, by-line
  // title, writer) trimmed of every character below 33 at both ends, the
  // others of spaces.
  std::map<uint8_t, UString> Values;

  // Empty when the file had none.
  UString Value(uint8_t dataset) const;
};

// Whole JPEG file bytes; empty data for anything that is not a JPEG.
TIptcData ReadIptc(std::span<const uint8_t> jpeg);
// The stream from its current position to its end (at most 64 MB are read).
TIptcData ReadIptcFromStream(TStream* stream);
// The IIM records of an IPTC-NAA resource.
TIptcData ReadIptcRecords(std::span<const uint8_t> records);

}  // namespace tamrel
