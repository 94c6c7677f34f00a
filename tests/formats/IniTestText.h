// Text helpers shared by the object-text tests: byte strings from literals,
// parsing a text into a document and writing any writer back to bytes.
#pragma once

#include <string>

#include "core/text/kxByteString.h"
#include "formats/objtext/kxIni.h"
#include "formats/objtext/kxIniInterfaces.h"
#include "formats/objtext/kxIniParser2.h"

namespace tamrel::testing {

inline TByteString Bs(const std::string& bytes) {
  return ByteStringFromBuffer(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
}

// Parses UTF-8 text into the document at document level.
inline void ParseInto(TIniFile* document, const std::string& text) {
  document->Clear();
  TIniParserParams params;
  params.Reset(Bs(text));
  IniParse(document, params, document);
}

inline TRef<TIniFile> ParseDocument(const std::string& text) {
  TRef<TIniFile> document = MakeRef<TIniFile>();
  ParseInto(document.Get(), text);
  return document;
}

// What the writer writes at indent 0, without a byte-order mark.
inline std::string TextOf(TIniItem* writer) {
  TRef<TBytesTextSaver> saver = MakeRef<TBytesTextSaver>();
  writer->WriteIndented(saver.Get(), 0);
  return saver->TakeResult().ToAnsi();
}

}  // namespace tamrel::testing
