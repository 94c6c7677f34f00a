// The record signatures and markers of the zip format that both the reader
// (kxZipper) and the writer (kxZipWriter) use.
#pragma once

#include <cstdint>

namespace tamrel::ziprecords {

constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr uint32_t kEndRecordSignature = 0x06054b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kZip64EndRecordSignature = 0x06064b50;
constexpr uint16_t kZip64ExtraId = 1;
// A 32-bit size or offset field with this value is in the ZIP64 extra field.
constexpr uint32_t kZip64Marker = 0xFFFFFFFF;
constexpr uint16_t kMethodStored = 0;

}  // namespace tamrel::ziprecords
