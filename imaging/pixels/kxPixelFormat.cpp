/*
 * Holds the two hook slots that serve formats and converters, and the fifteen well-known format
 * pointers. CreateStandardPixelFormats fills the pointers by name through PixelFormatByNameHook,
 * so that hook must be assigned before it runs.
 */
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {

namespace kxPixelFormat {

// Every flag and size keeps its default here, so a format without channels reports 1 byte and 0
// bits.
TPixelFormat::TPixelFormat(TByteString name) : fName(std::move(name)) {}

}  // namespace kxPixelFormat

TPixelFormatByNameFunc PixelFormatByNameHook;
TGetConverterFunc GetConverterHook;

TPixelFormat* FormatY8 = nullptr;
TPixelFormat* FormatA8 = nullptr;
TPixelFormat* FormatY16 = nullptr;
TPixelFormat* FormatR8G8B8 = nullptr;
TPixelFormat* FormatA8R8G8B8 = nullptr;
TPixelFormat* FormatA16R16G16B16 = nullptr;
TPixelFormat* FormatB8G8R8 = nullptr;
TPixelFormat* FormatA8B8G8R8 = nullptr;
TPixelFormat* FormatB5G6R5 = nullptr;
TPixelFormat* FormatB5G5R5X1 = nullptr;
TPixelFormat* FormatX8B8G8R8 = nullptr;
TPixelFormat* FormatA8r8g8b8 = nullptr;
TPixelFormat* FormatA8b8g8r8 = nullptr;
TPixelFormat* FormatR5G6B5 = nullptr;
TPixelFormat* FormatX1R5G5B5 = nullptr;

void CreateStandardPixelFormats() {
  FormatY8 = PixelFormatByNameHook(u"Y8");
  FormatA8 = PixelFormatByNameHook(u"A8");
  FormatY16 = PixelFormatByNameHook(u"Y16");
  FormatR8G8B8 = PixelFormatByNameHook(u"R8G8B8");
  FormatA8R8G8B8 = PixelFormatByNameHook(u"A8R8G8B8");
  FormatA16R16G16B16 = PixelFormatByNameHook(u"A16R16G16B16");
  FormatB8G8R8 = PixelFormatByNameHook(u"B8G8R8");
  FormatA8B8G8R8 = PixelFormatByNameHook(u"A8B8G8R8");
  FormatB5G6R5 = PixelFormatByNameHook(u"B5G6R5");
  FormatB5G5R5X1 = PixelFormatByNameHook(u"B5G5R5X1");
  FormatX8B8G8R8 = PixelFormatByNameHook(u"X8B8G8R8");
  FormatA8r8g8b8 = PixelFormatByNameHook(u"A8r8g8b8");
  FormatA8b8g8r8 = PixelFormatByNameHook(u"A8b8g8r8");
  FormatR5G6B5 = PixelFormatByNameHook(u"R5G6B5");
  FormatX1R5G5B5 = PixelFormatByNameHook(u"X1R5G5B5");
  // The two lower-case formats are marked premultiplied here, which the friend declaration allows.
  // This relies on the hook never returning nil.
  FormatA8r8g8b8->fPremultiplied = true;
  FormatA8b8g8r8->fPremultiplied = true;
}

bool PixelFormatHasName(const TPixelFormat* format, const UString& text) {
  // A nil format is treated as having an empty name.
  if (!format) return text.empty();
  return format->Name().CompareText(text) == 0;
}

// The stored byte-string name is converted with ToText, and nil gives an empty text.
UString PixelFormatName(const TPixelFormat* format) { return format ? format->Name().ToText() : UString(); }

}  // namespace tamrel
