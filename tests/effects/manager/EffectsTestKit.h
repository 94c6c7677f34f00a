// Documents and managers for the effect-manager tests: projects written by
// the project writer, library effects of any kind, and the text of a
// document to compare before and after an operation.
#pragma once

#include <string>

#include "effects/manager/kxZylEffManager.h"
#include "formats/objtext/kxIni.h"
#include "project/layout/kxZylProjectLayout.h"
#include "tests/projectfiles/ProjectWriter.h"

namespace tamrel::effectstest {

inline TRef<TZYLEffectManager> ManagerOver(TIniFile* document) {
  return MakeRef<TZYLEffectManager>(MakeRef<TIniEffectManagerData>(document));
}

// A library effect of the kind with the keys (written after the writer's
// own "caption", "key" = its name, "checked" and "stdidx").
inline TIniObject* AddLibraryEffect(projectfiles::TProjectWriter& writer, const UString& name, const UString& kind,
                                    const projectfiles::TKeys& keys = {}) {
  writer.LibraryEffect({name, true, 0, keys});
  TIniObject* object = IniFindObject(EffectLibraryObject(writer.Document()), name);
  IniSetString(object, kind);
  return object;
}

// "n" slides without transitions.
inline void AddSlides(projectfiles::TProjectWriter& writer, int32_t n) {
  for (int32_t i = 0; i < n; ++i) writer.Slide({});
}

inline std::string DocumentText(TIniFile* document) {
  TByteString bytes;
  IniDocumentToValue(document, bytes);
  return bytes.ToAnsi();
}

inline UString ReadValue(TIniList* list, const UString& key) { return IniReadString(list, key, u"<none>"); }

}  // namespace tamrel::effectstest
