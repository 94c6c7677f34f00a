// Sections for the conversion tests, written as object text the way 4.x
// slides and converted slides store them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/streams/kxStream.h"
#include "core/text/kxByteString.h"
#include "formats/objtext/kxIni.h"

namespace tamrel::converttest {

// The screen the converted projects are laid out for.
inline constexpr TPoint kScreen{1024, 768};

inline UString U(const char* text) { return UString(text, text + std::strlen(text)); }

// A detached section holding the text's keys and objects.
inline TRef<TIniSection> Section(const char* text) {
  TRef<TIniSection> section = MakeRef<TIniSection>();
  if (*text) {
    EXPECT_TRUE(IniLoadFromBytes(section.Get(), TByteString::FromText(U(text))));
  }
  return section;
}

inline std::string Value(const TIniList* list, const UString& key) {
  const TIniItem* item = IniFindItem(list, key);
  return item ? IniGetRawValue(item).ToAnsi() : std::string("<none>");
}

// A project document read from its object text.
inline TRef<TIniFile> Document(const std::string& text) {
  TRef<TIniFile> document = MakeRef<TIniFile>();
  TRef<TStringStream> stream = MakeRef<TStringStream>(text);
  EXPECT_TRUE(IniLoadFromStream(document.Get(), stream.Get()));
  return document;
}

// The document's object text as it would be saved.
inline std::string Text(TIniFile* document) {
  TRef<TStringStream> stream = MakeRef<TStringStream>();
  IniSaveToStream(document, stream.Get(), false);
  return stream->DataString();
}

// The object at a ':'-separated path of object names below the list.
inline TIniObject* ObjectAt(const TIniList* list, const char* path) {
  TIniObject* object = nullptr;
  const UString whole = U(path);
  std::size_t from = 0;
  while (from <= whole.size()) {
    std::size_t colon = whole.find(u':', from);
    if (colon == UString::npos) colon = whole.size();
    object = IniFindObject(object ? object : list, whole.substr(from, colon - from));
    if (!object) return nullptr;
    from = colon + 1;
  }
  return object;
}

// A PNG file that holds only its signature and header chunk.
inline void WritePngHeader(const std::filesystem::path& path, uint32_t width, uint32_t height) {
  const uint8_t bytes[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                           uint8_t(width >> 24), uint8_t(width >> 16), uint8_t(width >> 8), uint8_t(width),
                           uint8_t(height >> 24), uint8_t(height >> 16), uint8_t(height >> 8), uint8_t(height),
                           8, 2, 0, 0, 0, 0, 0, 0, 0};
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof(bytes));
}

}  // namespace tamrel::converttest
