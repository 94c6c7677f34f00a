#include "tests/project/source/EffectStandIns.h"

#include "core/streams/kxStream.h"
#include "core/text/kxCaseFolding.h"
#include "formats/objtext/kxIni.h"
#include "project/layout/kxZylProjectLayout.h"
#include "project/walkers/kxZylUtils.h"

namespace tamrel::standins {

namespace {

// Overwritten by each FindConverter call.
TChainRecord gLastCall;
std::vector<TEffectDocumentKind> gManagersMade;

// Folds the whole text's case, from position 0 to its length.
UString Lower(const UString& text) { return FoldCase(text, 0, static_cast<int32_t>(text.size())); }

// --- Converter chain ---

class TStandInConverter : public TProjectConverter {
public:
  TStandInConverter(TStream* stream, int32_t source, int32_t target)
      : TProjectConverter(source, target), fStream(stream) {}

  TRef<TIniFile> ConvertToDocument() override {
    // FindConverter has already read the stream to probe it, so the text is parsed again from the
    // start.
    fStream->SetPosition(0);
    TRef<TIniFile> document = ParseProjectText(fStream);
    // Only an upgrade changes the document: it adds the minor version key and marks the result
    // with convertedfrom=33.
    if (document && SourceVersion < TargetVersion) {
      // The older layout's one difference: it lacks this key.
      IniWriteSectionInteger(document.Get(), kMainSection, kMinorVersionKey, kMinorVersion);
      IniWriteSectionString(document.Get(), kMainSection, u"convertedfrom", u"33");
    }
    return document;
  }
  // Only a converter whose source layout is the newer one reports a newer version.
  bool IsNewerVersion() const override { return SourceVersion == kNewerLayout; }

private:
  TStream* fStream;
};

// Records the wanted version, then asks the opener's callback for the buttons folder and the
// effect flag. It probes "minorversion": 35 or more gives a newer converter, 34 the current
// layout, 33 the older one, and anything else null.
TRef<TProjectConverter> FindConverter(TStream* stream, int32_t wanted, const UString&, TExtraParamsCallBack callback) {
  // The "?" placeholders remain wherever the callback leaves a value unchanged.
  gLastCall = TChainRecord{wanted, u"?", u"?"};
  callback(TConverterParamType::path_buttons, gLastCall.ButtonsFolder);
  callback(TConverterParamType::is_effect, gLastCall.IsEffect);
  const TRef<TIniFile> probe = ParseProjectText(stream);
  // The probe parse moved the stream, so it is rewound for the converter.
  stream->SetPosition(0);
  const int32_t minor = IniReadSectionInteger(probe.Get(), kMainSection, kMinorVersionKey, 0);
  int32_t source = 0;
  // A newer file returns before the wanted check, so even a program that wants less still gets a
  // converter.
  if (minor >= 35) return MakeRef<TStandInConverter>(stream, kNewerLayout, kNewerLayout);
  if (minor == 34) source = kCurrentLayout;
  else if (minor == 33) source = kOlderLayout;
  else return nullptr;
  // A wanted version below 1100 gets no converter for the current or older layout.
  if (kCurrentLayout > wanted) return nullptr;
  return MakeRef<TStandInConverter>(stream, source, kCurrentLayout);
}

// --- Effects ---

class TStandInEffect : public TPlainEffectProp {
public:
  // variants: the library effect whose variants the effect plays (itself
  // for a library effect, the referenced one for an instance).
  TStandInEffect(TIniList* effect, TIniList* library, TIniFile* document, TIniList* variants, bool isLibraryEffect)
      : TPlainEffectProp(effect, library), fDocument(document), fVariants(variants), fIsLibrary(isLibraryEffect) {}

  // A library effect is named by its own key, case-folded; an instance uses the base class's name.
  UString GetRefName() override { return fIsLibrary ? Lower(IniGetKey(Effect())) : TPlainEffectProp::GetRefName(); }
  UString GetBaseEffectName() override {
    // With no variants source the base class answers. Otherwise "base" is used, or the variants
    // section's key when "base" is empty, lower-cased either way.
    if (!fVariants) return TPlainEffectProp::GetBaseEffectName();
    const UString base = IniReadString(fVariants, u"base", UString());
    return base.empty() ? Lower(IniGetKey(fVariants)) : Lower(base);
  }
  int32_t GetCheckedState() override {
    // A library effect reports 2 when its checked key is true and 0 otherwise.
    return fIsLibrary ? (IniReadBool(Effect(), kEffectCheckedKey, false) ? 2 : 0) : TPlainEffectProp::GetCheckedState();
  }
  int32_t GetStandardIndex() override {
    // A library effect reads its standard index from its own item, with -1 passed as the default.
    return fIsLibrary ? IniGetInteger(IniFindItem(Effect(), kEffectStdIdxKey), -1) : TPlainEffectProp::GetStandardIndex();
  }
  // Counts consecutive slide_N items from slide_1 and stops at the first gap.
  int32_t GetVariantCount() override {
    int32_t count = 0;
    while (GetVariantItem(count)) ++count;
    return count;
  }
  TIniItem* GetVariantItem(int32_t index) override {
    // The zero-based index maps to slide_<index+1>.
    return IniFindItemNumbered(fVariants, u"slide_", index + 1);
  }
  bool IsVariantOn(int32_t index) override {
    const UString on = IniReadString(fVariants, u"variants", UString());
    // A variant is on only when its character is '1'; indexes past the string's end are off. For
    // example, with "101", index 1 and index 3 are both off.
    return static_cast<size_t>(index) < on.size() && on[static_cast<size_t>(index)] == u'1';
  }
  TRef<TIniSection> GetVariantSection(int32_t index) override {
    // Copies the named effect section into a new section rather than returning the document's own.
    TIniList* slide = IniFindSection(fDocument, u"effect_" + IniGetString(GetVariantItem(index)));
    if (!slide) return nullptr;
    TRef<TIniSection> section = MakeRef<TIniSection>();
    IniCopyItems(section.Get(), slide);
    return section;
  }

private:
  TIniFile* fDocument;
  TIniList* fVariants;
  bool fIsLibrary;
};

class TStandInManager : public TPlainEffectManager {
public:
  explicit TStandInManager(TIniFile* document) : TPlainEffectManager(document) {}

  // Drops the cached effect wrappers, then lets the base class clean up.
  void Cleanup() override {
    fEffects.clear();
    fSlideEffects.clear();
    TPlainEffectManager::Cleanup();
  }

  // The library is walked again on each call, so the count follows the document's current objects.
  int32_t GetCount() override { return static_cast<int32_t>(LibraryEffects().size()); }
  TAbstractEffectProp* GetEffect(int32_t index) override {
    const std::vector<TIniObject*> objects = LibraryEffects();
    if (index < 0 || static_cast<size_t>(index) >= objects.size()) return nullptr;
    // The cache grows to the current number of effects, and each wrapper is made on first request
    // and then reused. A library effect is its own variants source.
    if (fEffects.size() < objects.size()) fEffects.resize(objects.size());
    TRef<TAbstractEffectProp>& effect = fEffects[static_cast<size_t>(index)];
    if (!effect) effect = MakeRef<TStandInEffect>(objects[index], Library(), Document(), objects[index], true);
    return effect.Get();
  }
  TAbstractEffectProp* GetSlideEffect(int32_t list, int32_t slide) override {
    // Slides are zero-based here and one-based in the section lookup. Lists other than
    // transitions, and slides without a section, go to the base class.
    TIniList* section = SlideSection(Document(), slide + 1);
    if (list != kTransitionList || !section) return TPlainEffectManager::GetSlideEffect(list, slide);
    if (fSlideEffects.size() <= static_cast<size_t>(slide)) fSlideEffects.resize(static_cast<size_t>(slide) + 1);
    TRef<TAbstractEffectProp>& effect = fSlideEffects[static_cast<size_t>(slide)];
    if (!effect) {
      TIniObject* instance = FindTheEffect(section, true);
      // The referenced library effect is found by the instance's reference key and may be null.
      TIniObject* referenced = IniFindObject(Library(), IniReadString(instance, kEffectRefKey, UString()));
      effect = MakeRef<TStandInEffect>(instance, Library(), Document(), referenced, false);
    }
    return effect.Get();
  }
  int32_t MergeEffects(TAbstractEffectManager* other) override {
    auto* stored = dynamic_cast<TStandInManager*>(other);
    if (!stored) return 0;
    int32_t changed = 0;
    for (TIniObject* mine : LibraryEffects()) {
      TIniObject* theirs = IniFindObject(stored->Library(), IniGetKey(mine));
      if (!theirs) continue;
      const int32_t a = IniReadSectionRevision(mine), b = IniReadSectionRevision(theirs);
      if (a < b) {
        mine->Assign(theirs);
        changed |= 1;
      } else if (b < a) {
        theirs->Assign(mine);
        changed |= 2;
      }
    }
    return changed;
  }

private:
  static int32_t IniReadSectionRevision(TIniList* effect) {
    return IniGetInteger(IniFindItem(effect, u"revision"), 0);
  }
  // A snapshot of the library's objects in document order.
  std::vector<TIniObject*> LibraryEffects() const {
    std::vector<TIniObject*> objects;
    for (TIniObject* object = IniFirstObject(Library()); object; object = IniNextObject(object))
      objects.push_back(object);
    return objects;
  }

  std::vector<TRef<TAbstractEffectProp>> fEffects;
  std::vector<TRef<TAbstractEffectProp>> fSlideEffects;
};

// Records the kind of document each manager is made for, in order.
TRef<TAbstractEffectManager> MakeManager(TIniFile* document, TEffectDocumentKind kind, const UString&) {
  gManagersMade.push_back(kind);
  return MakeRef<TStandInManager>(document);
}

TEffectManagerFactory gSavedManagerFactory;
TProjectConverterFactory gSavedConverterFactory;

}  // namespace

TInstalledStandIns::TInstalledStandIns() {
  gManagersMade.clear();
  // The previous hooks are kept so the destructor can put them back.
  gSavedManagerFactory = InstallHook(EffectManagerFactory, TEffectManagerFactory::Of<&MakeManager>());
  gSavedConverterFactory = InstallHook(ProjectConverterFactory, TProjectConverterFactory::Of<&FindConverter>());
}

TInstalledStandIns::~TInstalledStandIns() {
  EffectManagerFactory = gSavedManagerFactory;
  ProjectConverterFactory = gSavedConverterFactory;
}

TChainRecord& LastChainCall() { return gLastCall; }
std::vector<TEffectDocumentKind>& ManagersMade() { return gManagersMade; }

}  // namespace tamrel::standins
