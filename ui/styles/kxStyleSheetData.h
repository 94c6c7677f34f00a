// The built-in style sheet, used when no "styles.txt" is found; written by
// tools/gen_style_sheet.py together with resources/styles.txt.
#pragma once

#include <string_view>

namespace tamrel {

// Static text with CR LF line ends, valid for the life of the program.
std::string_view BuiltInStyleSheet() noexcept;

}  // namespace tamrel
