// The languages and scales a window's layout is checked in: the shipped
// English and Russian documents (the Russian captions run longest) at
// backing scales 1 and 1.5. A case is installed for the duration of a test
// through the program's own translator, before the test opens its windows.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "app/data/vcProgramData.h"
#include "core/text/kxUTF8.h"
#include "formats/local/kxLanguageTexts.h"
#include "formats/local/kxLocal.h"
#include "formats/objtext/kxIni.h"
#include "tests/fakeplatform/FakeScreen.h"
#include "ui/services/kxDrawFormServices.h"

namespace tamrel {

struct TLayoutCase {
  const char16_t* Language;
  double Scale;
};

inline constexpr TLayoutCase kLayoutCases[] = {
    {u"English", 1.0}, {u"English", 1.5}, {u"Russian", 1.0}, {u"Russian", 1.5}};

inline void PrintTo(const TLayoutCase& layoutCase, std::ostream* out) {
  *out << Utf16ToUtf8(layoutCase.Language) << " at scale " << layoutCase.Scale;
}

// "English_1", "Russian_1_5": the case's name in the test's name.
inline std::string LayoutCaseName(const ::testing::TestParamInfo<TLayoutCase>& info) {
  std::string scale = std::to_string(info.param.Scale);
  scale.erase(scale.find_last_not_of('0') + 1);
  if (scale.back() == '.') scale.pop_back();
  for (char& c : scale)
    if (c == '.') c = '_';
  return Utf16ToUtf8(info.param.Language) + "_" + scale;
}

// The windows' shared styles hold the scale of the first window made with
// them: they start again for windows of another scale.
inline void ResetSharedStyles() {
  FinalizeDrawFormServices();
  InitializeDrawFormServices();
}

// Loads the case's language document from the bundle and translates through
// it, and sets the fake screen's backing scale; puts back the documents, the
// translator and scale 1 at the end. Made before the test's windows and
// released after them.
class TScopedLayoutCase {
public:
  TScopedLayoutCase(TFakeScreen* screen, const TLayoutCase& layoutCase)
      : fScreen(screen),
        fLanguage(CurrentLanguage()),
        fDocument(TRef<TIniFile>::Share(CurrentLanguageDocument())),
        fFallback(TRef<TIniFile>::Share(FallbackLanguageDocument())) {
    ProgramData()->SetLanguage(layoutCase.Language);
    ProgramData()->LoadLanguage(layoutCase.Language);
    fPreviousTranslator = InstallTranslator(TTranslateProc::Of<&LanguageTranslator>());
    fScreen->Scale = layoutCase.Scale;
    ResetSharedStyles();
  }
  ~TScopedLayoutCase() {
    fScreen->Scale = 1.0;
    ResetSharedStyles();
    InstallTranslator(fPreviousTranslator);
    SetCurrentLanguage(fLanguage);
    SetCurrentLanguageDocument(fDocument);
    SetFallbackLanguageDocument(fFallback);
  }
  TScopedLayoutCase(const TScopedLayoutCase&) = delete;
  TScopedLayoutCase& operator=(const TScopedLayoutCase&) = delete;

private:
  TFakeScreen* fScreen;
  UString fLanguage;
  TRef<TIniFile> fDocument;
  TRef<TIniFile> fFallback;
  TTranslateProc fPreviousTranslator;
};

}  // namespace tamrel
