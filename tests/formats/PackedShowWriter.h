// Writes packed shows for the reader's tests: entries stored, raw-deflated or
// enciphered, the structure document with its protection section, the
// trailer with or without the distance field, and knobs that damage any of
// it. It encodes names and enciphers on its own, so the reader's versions
// are checked against an independent writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/kpTypes.h"
#include "core/text/kxUTF8.h"
#include "formats/zip/kpZlibPack.h"

namespace tamrel::testing_support {

struct TPackedShowEntry {
  UString Name;
  std::string Bytes;
  int32_t Method = 0;  // 0 stored, 1 raw deflate, 2 enciphered
  bool WritePosition = true;
  bool WriteSize = true;
  bool WriteMethod = true;
  // Put in the file in place of the encoded bytes (a damaged entry).
  std::optional<std::string> StoredOverride;
  // Written as "_ps" in place of the real position.
  std::optional<int64_t> PositionOverride;
};

struct TPackedShow {
  std::vector<TPackedShowEntry> Entries;
  std::string Key;  // the cipher key of method 2
  // Bytes of other data in front of the packed data, and where the writer
  // believed the packed data started: positions are recorded from there.
  std::string Prefix;
  int64_t WrittenAt = 0;
  bool WriteDistance = false;  // the optional M field after the marker
  // "strucpos": the recorded position by default; a text of its own, or none.
  bool WriteStrucPos = true;
  std::optional<std::string> StrucPosText;
  std::optional<std::string> AllowModify;
  std::string Version = "7.5.0";
  std::string Marker = ".dne";
  std::optional<int64_t> QOverride;
  std::optional<int64_t> DistanceOverride;
  std::optional<std::string> StructureBlockOverride;
  bool Utf16Structure = false;  // UTF-16 LE with its mark instead of UTF-8

  std::string Build() const {
    std::string data;  // the packed data, from D
    std::string structure = "\xEF\xBB\xBF[$protection$]\r\n";
    std::string sections;
    for (const TPackedShowEntry& entry : Entries) {
      const std::string stored = entry.StoredOverride ? *entry.StoredOverride : Encode(entry);
      sections += "[" + EncodeName(entry.Name) + "]\r\n";
      if (entry.WritePosition)
        sections += "_ps=" + std::to_string(entry.PositionOverride.value_or(WrittenAt + int64_t(data.size()))) + "\r\n";
      if (entry.WriteSize) sections += "_sz=" + std::to_string(stored.size()) + "\r\n";
      if (entry.WriteMethod) sections += "_pm=" + std::to_string(entry.Method) + "\r\n";
      data += stored;
    }
    const int64_t blockOffset = static_cast<int64_t>(data.size());
    if (WriteStrucPos) structure += "strucpos=" + StrucPosText.value_or(std::to_string(WrittenAt + blockOffset)) + "\r\n";
    if (AllowModify) structure += "allowmodify=" + *AllowModify + "\r\n";
    structure += "zylversion=" + Version + "\r\n" + sections;
    if (Utf16Structure) structure = ToUtf16Bytes(structure.substr(3));
    data += StructureBlockOverride ? *StructureBlockOverride : Deflate(structure);
    AppendInt64(data, QOverride.value_or(blockOffset));
    data += Marker;
    const auto dataLength = static_cast<int64_t>(data.size());
    if (WriteDistance) AppendInt64(data, DistanceOverride.value_or(dataLength));
    return Prefix + data;
  }

  static std::string EncodeName(const UString& name) {
    UString encoded;
    for (char16_t c : name) {
      if (c == u'[') encoded += u'<';
      else if (c == u']') encoded += u'>';
      else if (c < 32) encoded += u'#', encoded += u"0123456789ABCDEF"[c >> 4], encoded += u"0123456789ABCDEF"[c & 15];
      else encoded += c;
    }
    return Utf16ToUtf8(encoded);
  }

  static std::string Deflate(const std::string& bytes) {
    const auto packed = RawCompressBuffer(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), zcDefault);
    return std::string(packed.begin(), packed.end());
  }

  static void AppendInt64(std::string& data, int64_t value) {
    for (int i = 0; i < 8; ++i) data += static_cast<char>(static_cast<uint64_t>(value) >> (8 * i));
  }

private:
  static std::string ToUtf16Bytes(const std::string& utf8) {
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : Utf8ToUtf16(utf8)) bytes += static_cast<char>(unit & 0xFF), bytes += static_cast<char>(unit >> 8);
    return bytes;
  }

  std::string Encode(const TPackedShowEntry& entry) const {
    switch (entry.Method) {
      case 1:
        return Deflate(entry.Bytes);
      case 2: {
        std::string enciphered = entry.Bytes;
        for (size_t i = 0; i < enciphered.size(); ++i) enciphered[i] ^= Key[i % Key.size()];
        return enciphered;
      }
      default:
        return entry.Bytes;
    }
  }
};

}  // namespace tamrel::testing_support
