// Shows for the music tests: written projects whose slides last 3000 ms
// each, with "Music" objects (show music, slide sound comments) added
// through TIniFile as the program's documents hold them.
#pragma once

#include <initializer_list>
#include <utility>

#include "core/base/kpTypes.h"
#include "formats/objtext/kxIni.h"
#include "formats/services/ProjectServices.h"
#include "project/source/kxZylSource.h"
#include "tests/projectfiles/ProjectWriter.h"

namespace tamrel {
namespace musictests {

using TObjectKeys = std::initializer_list<std::pair<const char16_t*, UString>>;

inline constexpr int32_t kSlideMs = 3000;

inline projectfiles::TProjectWriter Show(int32_t slides) {
  projectfiles::TProjectWriter writer;
  for (int32_t i = 0; i < slides; ++i) writer.Slide(projectfiles::TSlide{.Duration = kSlideMs});
  return writer;
}

// A new object block under the parent, with its keys.
inline TIniObject* AddObject(TIniList* parent, const UString& name, const UString& className, TObjectKeys keys = {}) {
  const TRef<TIniObject> object = MakeRef<TIniObject>(parent, name, className);
  for (const auto& [key, value] : keys) IniWriteString(object.Get(), key, value);
  return object.Get();
}

// The "Music" object of a list, made when missing.
inline TIniObject* MusicOf(TIniList* list) {
  if (TIniObject* music = FindMusicObject(list)) return music;
  return AddObject(list, u"Music", u"Music");
}

// A sound comment of the file on slide n (from 1), Duration ms long.
inline void AddSoundComment(TIniFile* document, int32_t n, const UString& file, int32_t duration) {
  TIniList* slide = IniFindSectionNumbered(document, u"Slide", n);
  AddObject(MusicOf(slide), u"Comment", u"TSoundComment",
            {{u"FileName", file}, {u"Duration", IntegerToText(duration)}});
}

inline TRef<TZylSource> SourceOf(const projectfiles::TProjectWriter& writer) {
  return MakeRef<TZylSource>(nullptr, writer.Document(), false);
}

}  // namespace musictests
}  // namespace tamrel
