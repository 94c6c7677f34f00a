/*
 * Builds the message of a fatal JPEG decoder error by putting the decimal code into the template
 * text.
 */
#include "imaging/jpeg/kxjconsts.h"

namespace tamrel {

std::string FormatJpegError(std::string_view text, int code) {
  const std::string number = std::to_string(code);
  std::string result(text);
  const std::size_t at = result.find("%d");
  if (at == std::string::npos) return result + " " + number;
  // Example: code 42 turns "JPEG error #%d" into "JPEG error #42".
  return result.replace(at, 2, number);
}

std::string JpegErrorMessage(int code) { return FormatJpegError(kJpegErrorText, code); }

}  // namespace tamrel
