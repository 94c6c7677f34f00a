// The shows the program-process tests hand to the encoder mode: one
// picture of one colour, 160 x 90, and the encoder mode's parameter string
// that renders them as small H.264 files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/files/kpFileUtils.h"
#include "formats/objtext/kxIni.h"
#include "tests/kits/media/MediaFixtures.h"
#include "tests/projectfiles/ProjectWriter.h"

namespace tamrel {

// Writes the show of the colour (an ffmpeg colour name), lasting the given
// time, to the project file; the picture and the show have the given size.
inline bool WriteOnePictureShow(const std::filesystem::path& project, const std::string& colour, int32_t durationMs,
                                int32_t width = 160, int32_t height = 90) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string picture =
      MediaFixture("encoder_mode_" + colour + (width == 160 && height == 90 ? "" : "_" + size) + ".png",
                   {"-f", "lavfi", "-i", "color=c=" + colour + ":size=" + size + ":rate=25", "-frames:v", "1"});
  if (picture.empty()) return false;
  projectfiles::TProjectWriter writer(width, height);
  writer.Slide(projectfiles::TSlide{
      .Duration = durationMs,
      .Media = projectfiles::TSlideMedia{.Kind = projectfiles::TMediaKind::Image, .File = FromFileSystemName(picture)},
      .Transition = projectfiles::TTransition{.Ref = u"quick", .Time = 0}});
  return writer.SaveTo(FromFileSystemName(project.string()));
}

// "-encoder"'s parameters: the projects (joined by '?') to the outputs
// (joined likewise) at 160 x 90, 25 frames per second, the fastest x264
// preset.
inline std::string EncoderParameters(const std::string& projects, const std::string& outputs) {
  return projects + "|0|" + outputs + "|0|0|||||160|90|aac|libx264|1000|25|1|128|44100|0|0||-preset ultrafast|test";
}

}  // namespace tamrel
