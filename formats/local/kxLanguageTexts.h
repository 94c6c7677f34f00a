// The interface language: its name, the document of its texts and the
// English document behind it, the lookup with English fallback that the
// project model uses (GetLanguageText), the choice of a language from the
// system's preferred one, and the message captions of the project model
// (ZylLngConsts). The application loads the documents at start-up and on a
// change of language; everything here is main-thread state.
#pragma once

#include <array>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TIniFile;

inline constexpr char16_t kEnglishLanguage[] = u"English";

// The name, or "English" when it is empty.
UString LanguageNameOrEnglish(const UString& name);
// The system's preferred language as one of the names the program knows,
// from the base and qualifier of the platform's language name: a known base
// alone ("German"); "Chinese" with the qualifier "Simplified" or
// "Traditional" (any other qualifier counts as "Simplified"); else English.
UString SystemInterfaceLanguage();

// The current language name; empty until the application sets it.
const UString& CurrentLanguage();
void SetCurrentLanguage(const UString& name);

// The current language's document and the English one; nil until loaded.
TIniFile* CurrentLanguageDocument();
TIniFile* FallbackLanguageDocument();
void SetCurrentLanguageDocument(TRef<TIniFile> document);
void SetFallbackLanguageDocument(TRef<TIniFile> document);

// The text of a key: empty section and key give the current language name
// (the default when there is none); otherwise the current document's text,
// else the English document's, else the default. Before both documents are
// loaded, the default. Shortcut texts keep "Ctrl+": on Linux the Ctrl key
// is the command key and shows as such.
UString GetLanguageText(const UString& section, const UString& key, const UString& defaultText);

// The message texts and captions of the project model's messages. The
// converter fills the three captions; the other entries stay empty.
struct TZylLngConsts {
  UString CaptionConfirm;
  UString CaptionInfo;
  UString CaptionError;
  std::array<UString, 106> Messages;
};
extern TZylLngConsts ZylLngConsts;

// Releases both documents, the captions and the current language name.
void FinalizeLanguageTexts();

}  // namespace tamrel
