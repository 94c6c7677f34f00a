/*
 * Holds a task's key/value strings in an array found through a hash index, and reads and writes
 * them in a binary form: a 16-byte GUID stamp, then for each pair its LEB128 key and value lengths
 * followed by their bytes. Parse does nothing when the stamp equals the last one seen, so
 * rereading an unchanged file keeps the values; otherwise it empties every value, keeps the keys,
 * and sets those the file holds. SaveToStream gives each save a new stamp and writes only
 * non-empty values, so an empty value reads as an absent key.
 */
#include "app/queue/kxTaskData.h"

#include <array>
#include <cstring>

#include "core/streams/kxStream.h"

namespace tamrel::taskqueue {

namespace {

constexpr int32_t kStampSize = 16;
constexpr int32_t kFirstCapacity = 16;
// Files up to this size are read without an allocation.
constexpr int64_t kSmallFileSize = 3072;

// D1, D2 and D3 are little-endian and D4 is copied as its 8 bytes; bytes 01 02 03 04 give D1 =
// 0x04030201.
TFileStamp StampFromBytes(const uint8_t* bytes) {
  TFileStamp stamp{};
  stamp.D1 = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
             static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  stamp.D2 = static_cast<uint16_t>(bytes[4] | bytes[5] << 8);
  stamp.D3 = static_cast<uint16_t>(bytes[6] | bytes[7] << 8);
  std::memcpy(stamp.D4, bytes + 8, sizeof(stamp.D4));
  return stamp;
}

// Unsigned LEB128 at pos; false when the bytes end first or the number
// does not fit in 64 bits.
bool ReadLength(const uint8_t* bytes, int64_t size, int64_t& pos, uint64_t& length) {
  length = 0;
  // At most 10 bytes are taken; bytes 0xAC 0x02 give 0x2C | 2 << 7 = 300.
  for (int shift = 0; shift < 64; shift += 7) {
    if (pos >= size) return false;
    const uint8_t byte = bytes[pos++];
    length |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

void WriteLength(TStream* stream, uint64_t length) {
  do {
    // Low 7 bits first, high bit set while more follow: 300 is written as 0xAC 0x02, and 0 as a
    // single 0x00.
    uint8_t byte = length & 0x7F;
    length >>= 7;
    if (length != 0) byte |= 0x80;
    stream->WriteUInt8(byte);
  } while (length != 0);
}

void WriteBytes(TStream* stream, const std::string& bytes) {
  if (bytes.empty()) return;
  stream->Write(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                static_cast<int32_t>(bytes.size()));
}

}  // namespace

TTaskData::TTaskData() { HashIndexInit(fIndex); }

int32_t TTaskData::IndexOf(const std::string& key) const { return HashIndexFind(fIndex, key, -1); }

int32_t TTaskData::IndexOfOrAdd(const std::string& key) {
  int32_t index = IndexOf(key);
  if (index >= 0) return index;
  // Slots grow from 16 by doubling; fCount tells how many are in use.
  if (fCount == static_cast<int32_t>(fItems.size()))
    fItems.resize(fItems.empty() ? kFirstCapacity : fItems.size() * 2);
  index = fCount++;
  // A new key starts empty, which reads the same as absent.
  fItems[index] = TDataItem{key, std::string()};
  HashIndexAdd(fIndex, key, index);
  return index;
}

std::string TTaskData::GetValue(const std::string& key) const {
  const int32_t index = IndexOf(key);
  return index < 0 ? std::string() : fItems[index].Value;
}

void TTaskData::SetValue(const std::string& key, const std::string& value) {
  fItems[IndexOfOrAdd(key)].Value = value;
}

bool TTaskData::LoadFromStream(TStream* stream) {
  // From the current position to the end; a position past the end gives 0 bytes.
  const int64_t size = std::max<int64_t>(0, stream->GetSize() - stream->GetPosition());
  std::array<uint8_t, kSmallFileSize> smallBuffer;
  std::vector<uint8_t> largeBuffer;
  uint8_t* bytes = smallBuffer.data();
  // Up to 3072 bytes use the stack buffer; larger contents get a heap buffer of the exact size.
  if (size > kSmallFileSize) {
    largeBuffer.resize(static_cast<size_t>(size));
    bytes = largeBuffer.data();
  }
  const int64_t read = size == 0 ? 0 : stream->Read(std::span(bytes, static_cast<size_t>(size)), static_cast<int32_t>(size));
  // Parses only the bytes actually read, which may be fewer than asked.
  return Parse(bytes, read);
}

bool TTaskData::Parse(const uint8_t* bytes, int64_t size) {
  // Anything shorter than the stamp is rejected without touching the values.
  if (size < kStampSize) return false;
  const TFileStamp stamp = StampFromBytes(bytes);
  // The same stamp means this save was already loaded, so the current values stay.
  if (stamp == fStamp) return true;
  fStamp = stamp;
  // Values are emptied but keys keep their slots until Compact.
  for (int32_t i = 0; i < fCount; ++i) fItems[i].Value.clear();
  int32_t valuesRead = 0;
  int64_t pos = kStampSize;
  while (pos < size) {
    uint64_t keyLength = 0;
    uint64_t valueLength = 0;
    if (!ReadLength(bytes, size, pos, keyLength) || !ReadLength(bytes, size, pos, valueLength)) return false;
    const auto left = static_cast<uint64_t>(size - pos);
    // Lengths are checked against the bytes left without overflow: with 10 left, key 6 and value 5
    // fail since 5 > 10 - 6.
    if (keyLength > left || valueLength > left - keyLength) return false;
    std::string key(reinterpret_cast<const char*>(bytes + pos), keyLength);
    pos += static_cast<int64_t>(keyLength);
    std::string value(reinterpret_cast<const char*>(bytes + pos), valueLength);
    pos += static_cast<int64_t>(valueLength);
    if (!value.empty()) {
      SetValue(key, value);
      ++valuesRead;
    }
  }
  // When at least half the slots ended empty they are dropped: 10 keys with 4 values read
  // compacts, 10 with 6 does not.
  if (fCount >= 2 * valuesRead) Compact();
  return true;
}

void TTaskData::Compact() {
  int32_t kept = 0;
  for (int32_t i = 0; i < fCount; ++i) {
    TDataItem& item = fItems[i];
    if (item.Value.empty()) {
      // A dropped key maps to -1, which IndexOf reports as not found.
      HashIndexAdd(fIndex, item.Key, -1);
      continue;
    }
    // Kept items move down in order and each is indexed at its new position.
    if (kept != i) fItems[kept] = std::move(item);
    HashIndexAdd(fIndex, fItems[kept].Key, kept);
    ++kept;
  }
  for (int32_t i = kept; i < fCount; ++i) fItems[i] = TDataItem{};
  fCount = kept;
}

void TTaskData::SaveToStream(TStream* stream) {
  // A fresh stamp per save makes every later Parse of this file load it, except this object's own,
  // whose stamp already matches.
  fStamp = NewGUID();
  stream->WriteGUID(fStamp);
  for (int32_t i = 0; i < fCount; ++i) {
    const TDataItem& item = fItems[i];
    if (item.Value.empty()) continue;
    WriteLength(stream, item.Key.size());
    WriteLength(stream, item.Value.size());
    WriteBytes(stream, item.Key);
    WriteBytes(stream, item.Value);
  }
}

void TTaskData::Clear() {
  fItems.clear();
  fCount = 0;
  HashIndexInit(fIndex);
}

}  // namespace tamrel::taskqueue
