#include "formats/services/ProjectServices.h"

#include <cstdint>

#include "core/streams/kxStream.h"
#include "core/text/kxUTF8.h"

namespace tamrel {

TExpandPathMacrosHook ExpandPathMacrosHook;

namespace {

void WriteCountedText(TStream* stream, const UString& text) {
  const std::string bytes = Utf16ToUtf8(text);
  if (bytes.size() > UINT16_MAX) throw EStreamWriteError();
  stream->WriteUInt16(static_cast<uint16_t>(bytes.size()));
  stream->WriteAnsiText(bytes);
}

}  // namespace

UString ExpandPathMacros(const UString& path) { return ExpandPathMacrosHook ? ExpandPathMacrosHook(path) : path; }

UString KeySourcePart(const UString& key) { return key.substr(0, key.find(u'|')); }

void WriteTagPair(TStream* stream, const UString& name, const UString& value) {
  WriteCountedText(stream, name);
  WriteCountedText(stream, value);
}

}  // namespace tamrel
