// Small project documents for the soundtrack tests: slides with their sync
// positions, object blocks with their keys, written through TIniFile.
#pragma once

#include <initializer_list>
#include <utility>
#include <vector>

#include "core/base/kpTypes.h"
#include "formats/objtext/kxIni.h"
#include "formats/services/ProjectServices.h"

namespace tamrel {

using TKeys = std::initializer_list<std::pair<const char16_t*, UString>>;

// [Main], [Times] with the slide count and the end of each slide (ms), and
// one empty [Slide<n>] per slide.
inline TRef<TIniFile> NewProject(const std::vector<int32_t>& slideEnds) {
  TRef<TIniFile> project = MakeRef<TIniFile>();
  IniAddSection(project.Get(), u"Main");
  const auto count = static_cast<int32_t>(slideEnds.size());
  IniWriteSectionInteger(project.Get(), u"Times", u"opt_slidescount", count);
  for (int32_t n = 1; n <= count; ++n) {
    IniWriteSectionInteger(project.Get(), u"Times", u"opt_synchpos" + IntegerToText(n), slideEnds[n - 1]);
    IniAddSectionNumbered(project.Get(), u"Slide", n);
  }
  return project;
}

// A new object block under the parent (which holds it), with its keys.
inline TIniObject* AddObject(TIniList* parent, const UString& name, const UString& className, TKeys keys = {}) {
  const TRef<TIniObject> object = MakeRef<TIniObject>(parent, name, className);
  for (const auto& [key, value] : keys) IniWriteString(object.Get(), key, value);
  return object.Get();
}

// The "Music" block of a section, or nil.
inline TIniObject* FindMusicBlock(TIniFile* project, const UString& section) {
  return FindMusicObject(IniFindSection(project, section));
}

inline TIniList* Section(TIniFile* project, const UString& name) { return IniAddSection(project, name); }

}  // namespace tamrel
