// Hand-made ZIP archives for the reader's tests: every field can be set to
// what a damaged or hostile archive would hold. Real archives of Debian's
// zip program cover the ordinary cases.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "formats/zip/kpZlibPack.h"
#include "formats/zip/kxZipper.h"

namespace tamrel::ziptest {

constexpr uint32_t kUnixFileMode = 0100644;
constexpr uint32_t kUnixFolderMode = 040755;
constexpr uint32_t kUnixLinkMode = 0120777;

struct TEntry {
  std::string Name{};
  std::string Data{};
  // 8 deflates the data; any other method stores it as it is.
  uint16_t Method = 0;
  uint16_t Flags = 0;
  uint8_t Host = kZipHostUnix;
  uint32_t Mode = kUnixFileMode;  // the external attributes' high half on Unix hosts
  uint32_t FatAttributes = 0;     // the external attributes on other hosts
  uint16_t Date = (44 << 9) | (6 << 5) | 15;  // 2024-06-15
  uint16_t Time = (12 << 11) | (30 << 5) | 5;  // 12:30:10
  std::optional<std::string> LocalName = std::nullopt;
  std::optional<uint32_t> Crc = std::nullopt;
};

inline void Put16(std::string& out, uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}
inline void Put32(std::string& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}
inline void Put64(std::string& out, uint64_t value) {
  Put32(out, static_cast<uint32_t>(value));
  Put32(out, static_cast<uint32_t>(value >> 32));
}
inline void Patch32(std::string& bytes, std::size_t at, uint32_t value) {
  std::string field;
  Put32(field, value);
  bytes.replace(at, 4, field);
}
inline void Patch64(std::string& bytes, std::size_t at, uint64_t value) {
  std::string field;
  Put64(field, value);
  bytes.replace(at, 8, field);
}

inline std::string Packed(const TEntry& entry) {
  if (entry.Method != 8) return entry.Data;
  const auto packed = RawCompressString(entry.Data, zcDefault);
  return packed;
}

// Local headers and data in order, then the central directory and the end
// record. With a data descriptor flag the local sizes and CRC are 0 and the
// descriptor follows the data.
inline std::string BuildArchive(const std::vector<TEntry>& entries, const std::string& comment = "") {
  std::string archive;
  std::string directory;
  for (const TEntry& entry : entries) {
    const std::string data = Packed(entry);
    const uint32_t crc = entry.Crc.value_or(
        ZipCRC32({reinterpret_cast<const uint8_t*>(entry.Data.data()), entry.Data.size()}));
    const bool descriptor = (entry.Flags & 8) != 0;
    const std::string localName = entry.LocalName.value_or(entry.Name);
    const auto offset = static_cast<uint32_t>(archive.size());
    Put32(archive, 0x04034b50);
    Put16(archive, 20);
    Put16(archive, entry.Flags);
    Put16(archive, entry.Method);
    Put16(archive, entry.Time);
    Put16(archive, entry.Date);
    Put32(archive, descriptor ? 0 : crc);
    Put32(archive, descriptor ? 0 : static_cast<uint32_t>(data.size()));
    Put32(archive, descriptor ? 0 : static_cast<uint32_t>(entry.Data.size()));
    Put16(archive, static_cast<uint32_t>(localName.size()));
    Put16(archive, 0);
    archive += localName;
    archive += data;
    if (descriptor) {
      Put32(archive, 0x08074b50);
      Put32(archive, crc);
      Put32(archive, static_cast<uint32_t>(data.size()));
      Put32(archive, static_cast<uint32_t>(entry.Data.size()));
    }
    Put32(directory, 0x02014b50);
    Put16(directory, (uint32_t{entry.Host} << 8) | 30);
    Put16(directory, 20);
    Put16(directory, entry.Flags);
    Put16(directory, entry.Method);
    Put16(directory, entry.Time);
    Put16(directory, entry.Date);
    Put32(directory, crc);
    Put32(directory, static_cast<uint32_t>(data.size()));
    Put32(directory, static_cast<uint32_t>(entry.Data.size()));
    Put16(directory, static_cast<uint32_t>(entry.Name.size()));
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, 0);
    const bool unixHost = entry.Host == kZipHostUnix || entry.Host == kZipHostOSX;
    Put32(directory, unixHost ? entry.Mode << 16 : entry.FatAttributes);
    Put32(directory, offset);
    directory += entry.Name;
  }
  const auto directoryOffset = static_cast<uint32_t>(archive.size());
  archive += directory;
  Put32(archive, 0x06054b50);
  Put16(archive, 0);
  Put16(archive, 0);
  Put16(archive, static_cast<uint32_t>(entries.size()));
  Put16(archive, static_cast<uint32_t>(entries.size()));
  Put32(archive, static_cast<uint32_t>(directory.size()));
  Put32(archive, directoryOffset);
  Put16(archive, static_cast<uint32_t>(comment.size()));
  archive += comment;
  return archive;
}

// Offsets of the end record's fields from the archive's end (no comment).
constexpr std::size_t kEndEntriesOnDisk = 22 - 8;
constexpr std::size_t kEndTotalEntries = 22 - 10;

}  // namespace tamrel::ziptest
