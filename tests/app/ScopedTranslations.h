// A translator over a table of "section/key" texts for the duration of a
// test; keys not in the table answer the caller's default. The table may be
// changed while installed.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "core/base/kpTypes.h"
#include "formats/local/kxLocal.h"

namespace tamrel {

class ScopedTranslations {
public:
  using TTable = std::map<std::u16string, UString>;

  explicit ScopedTranslations(TTable texts = {}) : Texts(std::move(texts)) {
    fPrevious = InstallTranslator(TTranslateProc::Of<&ScopedTranslations::Lookup>(this));
  }
  ~ScopedTranslations() { InstallTranslator(fPrevious); }
  ScopedTranslations(const ScopedTranslations&) = delete;
  ScopedTranslations& operator=(const ScopedTranslations&) = delete;

  TTable Texts;

private:
  static void Lookup(ScopedTranslations* self, UString& result, const UString& section, const UString& key,
                     const UString& defaultText) {
    const auto found = self->Texts.find(section + u"/" + key);
    result = found != self->Texts.end() ? found->second : defaultText;
  }

  TTranslateProc fPrevious;
};

}  // namespace tamrel
