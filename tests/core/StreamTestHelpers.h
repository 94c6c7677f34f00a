// Byte buffers, memory streams over them, and the message of whatever an
// action raises: the common ground of the stream, zlib and ZIP tests.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "core/streams/kxStream.h"

namespace tamrel {

using TBytes = std::vector<uint8_t>;

// A memory stream holding the bytes, positioned at the start.
inline TRef<TMemoryStream> StreamOf(const TBytes& bytes) {
  auto stream = MakeRef<TMemoryStream>();
  if (!bytes.empty()) stream->Write(bytes, static_cast<int32_t>(bytes.size()));
  stream->SetPosition(0);
  return stream;
}

// All bytes of the stream; its position is left where it was.
inline TBytes ContentsOf(TStream& stream) {
  TBytes bytes(static_cast<std::size_t>(stream.GetSize()));
  const int64_t position = stream.GetPosition();
  stream.SetPosition(0);
  stream.Read(bytes, static_cast<int32_t>(bytes.size()));
  stream.SetPosition(position);
  return bytes;
}

// Every byte the stream reads from its position on, asked for in chunks
// of the given size.
inline TBytes ReadAll(TStream& stream, int32_t chunk = 4096) {
  TBytes all;
  TBytes buffer(static_cast<std::size_t>(chunk));
  while (const int32_t got = stream.Read(buffer, chunk)) all.insert(all.end(), buffer.begin(), buffer.begin() + got);
  return all;
}

// The message of the exception the action raises, or "no exception".
inline std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "no exception";
}

}  // namespace tamrel
