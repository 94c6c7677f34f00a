// Message texts of the JPEG decoder.
#pragma once

#include <string>
#include <string_view>

namespace tamrel {

// The text of a fatal decoder error; "%d" stands for libjpeg's message code.
inline constexpr std::string_view kJpegErrorText = "JPEG error #%d";

// The error text with the code in decimal in place of the first "%d"; a
// text without "%d" (a translation that dropped it) gets the code appended
// after a blank.
std::string FormatJpegError(std::string_view text, int code);
// FormatJpegError with kJpegErrorText.
std::string JpegErrorMessage(int code);

}  // namespace tamrel
