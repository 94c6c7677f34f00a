// FFmpeg's own words for a failure. Its libraries log why they refuse an
// input ("moov atom not found") but answer only a code, whose text says
// little ("Invalid data found when processing input"). A capture keeps the
// error-level lines FFmpeg logs on its thread while it lives. The log
// callback that feeds the captures hands every line on to FFmpeg's default
// one, so what FFmpeg prints stays as it was.
#pragma once

#include <cstdint>
#include <string>

#include "core/base/kpTypes.h"

namespace tamrel {

// Puts the callback in place once the utility library is bound; later
// calls do nothing until another copy of it is bound. LoadFFmpeg calls it.
void InstallFFmpegLogCallback();

// Captures nest: the innermost of a thread takes the lines.
class TFFmpegLogCapture {
public:
  TFFmpegLogCapture();
  ~TFFmpegLogCapture();
  TFFmpegLogCapture(const TFFmpegLogCapture&) = delete;
  TFFmpegLogCapture& operator=(const TFFmpegLogCapture&) = delete;

  // The last error-level line, trimmed; empty when none came.
  UString LastError() const;
  // That line, or FFmpeg's text for the code when none came.
  UString WordsFor(int32_t code) const;

  // The callback's part; never raises (it runs inside FFmpeg's C code).
  void Add(const char* piece) noexcept;

private:
  TFFmpegLogCapture* fOuter;
  std::string fLine;  // FFmpeg may log a line in pieces
  std::string fLast;
};

}  // namespace tamrel
