// Helpers the media suite's clip tests share: argument lists for the ffmpeg
// tool, streams over files and bytes, clips opened as frame sources, and
// test pictures packed plane by plane.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/files/kpFileUtils.h"
#include "core/streams/kpFileStream.h"
#include "core/streams/kxStream.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "media/video/kxVideoSource.h"
#include "tests/kits/media/TestYUVImage.h"

namespace tamrel {

inline std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The ffmpeg tool's arguments for a fast H.264 encode in 4:2:0.
inline const std::vector<std::string> kX264 = {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};

inline TRef<TStream> FileStreamOf(const std::string& path) {
  return TFileStream::CreateOpen(FromFileSystemName(path), am_Read, dm_DenyNone, om_OpenExisting);
}

inline TRef<TStream> MemoryStreamOf(const std::vector<uint8_t>& bytes) {
  TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
  stream->WriteData(bytes, 0, static_cast<int32_t>(bytes.size()));
  stream->SetPosition(0);
  return stream;
}

// The clip through the default frame source, which owns its file stream.
inline TRef<TFrameSource> OpenClip(const std::string& path) {
  TRef<TStream> stream = TFileStream::CreateOpen(FromFileSystemName(path), am_Read, dm_DenyNone, om_OpenExisting);
  return CreateFrameSourceDefault(stream.Detach(), true, FromFileSystemName(path));
}

// The picture's Y, U and V planes one after the other, row by row.
inline std::vector<uint8_t> Packed(const TTestYUVImage& image) {
  std::vector<uint8_t> bytes;
  for (const TFrameComponent component : {fc_y, fc_u, fc_v}) {
    const TSysBitmap* plane = image.Planes[component].Get();
    for (int32_t y = 0; y < plane->Height(); ++y)
      bytes.insert(bytes.end(), plane->Row(y), plane->Row(y) + plane->Width());
  }
  return bytes;
}

}  // namespace tamrel
