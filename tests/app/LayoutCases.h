// The languages and scales a window's layout is checked in: the shipped
// English and Russian documents (the Russian captions run longest) at
// backing scales 1 and 1.5, each installed for the duration of a test.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>
#include <string>

#include "app/data/vcProgramData.h"
#include "core/text/kxUTF8.h"
#include "formats/local/kxLanguageTexts.h"
#include "formats/local/kxLocal.h"
#include "formats/objtext/kxIni.h"
#include "tests/fakeplatform/FakeScreen.h"
#include "ui/controls/kxFrameControls.h"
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

// The fake screen's backing scale for windows made while it lives; scale 1
// again at the end. Made before the windows and released after them.
class TScopedScale {
public:
  TScopedScale(TFakeScreen* screen, double scale) : fScreen(screen) {
    fScreen->Scale = scale;
    ResetSharedStyles();
  }
  ~TScopedScale() {
    fScreen->Scale = 1.0;
    ResetSharedStyles();
  }
  TScopedScale(const TScopedScale&) = delete;
  TScopedScale& operator=(const TScopedScale&) = delete;

private:
  TFakeScreen* fScreen;
};

// The shipped document of a language, loaded from the bundle as the program
// loads it, translating through the program's translator; the documents
// and the translator before it come back at the end.
class TScopedLanguage {
public:
  explicit TScopedLanguage(const UString& language)
      : fLanguage(CurrentLanguage()),
        fDocument(TRef<TIniFile>::Share(CurrentLanguageDocument())),
        fFallback(TRef<TIniFile>::Share(FallbackLanguageDocument())) {
    ProgramData()->SetLanguage(language);
    ProgramData()->LoadLanguage(language);
    fPreviousTranslator = InstallTranslator(TTranslateProc::Of<&LanguageTranslator>());
  }
  ~TScopedLanguage() {
    InstallTranslator(fPreviousTranslator);
    SetCurrentLanguage(fLanguage);
    SetCurrentLanguageDocument(fDocument);
    SetFallbackLanguageDocument(fFallback);
  }
  TScopedLanguage(const TScopedLanguage&) = delete;
  TScopedLanguage& operator=(const TScopedLanguage&) = delete;

private:
  UString fLanguage;
  TRef<TIniFile> fDocument;
  TRef<TIniFile> fFallback;
  TTranslateProc fPreviousTranslator;
};

// Runs the tests of a fixture (with a fake platform named platform) in one
// layout case: the scale before the fixture's set-up opens any window, the
// language after it, so that it wins over a language the set-up chose.
template <class Fixture>
class LayoutCaseTest : public Fixture, public ::testing::WithParamInterface<TLayoutCase> {
protected:
  void SetUp() override {
    fScale.emplace(this->platform.Screen.Get(), GetParam().Scale);
    Fixture::SetUp();
    fLanguage.emplace(GetParam().Language);
  }
  void TearDown() override {
    fLanguage.reset();
    Fixture::TearDown();
    fScale.reset();
  }
  // The window that holds control is laid out at the case's scale.
  void ExpectCaseScale(TFrameControl* control) {
    EXPECT_EQ(control->ScaleX(100), static_cast<int32_t>(std::lround(100 * GetParam().Scale)));
  }

private:
  std::optional<TScopedScale> fScale;
  std::optional<TScopedLanguage> fLanguage;
};

}  // namespace tamrel
