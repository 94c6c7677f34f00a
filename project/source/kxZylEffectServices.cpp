/*
 * Holds the four factory hooks and the built-in reading of a document's slide transitions. Each
 * Create function prefers its installed hook; without one, CreateEffectManager wraps the document
 * in a TPlainEffectManager, while the data and resource versions answer nil. TPlainEffectManager
 * makes one TPlainEffectProp per slide on first request and caches it by slide index. Each prop
 * holds its effect object and reads inherited values through the document's effect library by
 * following "ref" links.
 */
#include "project/source/kxZylEffectServices.h"

#include "core/streams/kxStream.h"
#include "core/text/kxCaseFolding.h"
#include "formats/objtext/kxIni.h"
#include "formats/services/ProjectServices.h"
#include "project/layout/kxZylProjectLayout.h"
#include "project/undo/kxZylFunctions.h"
#include "project/walkers/kxZylUtils.h"

namespace tamrel {

// Each hook starts empty, and every Create function below tests its hook before calling it.
TEffectManagerFactory EffectManagerFactory;
TProjectConverterFactory ProjectConverterFactory;
TDataEffectManagerFactory DataEffectManagerFactory;
TResourceManagerFactory ResourceManagerFactory;

namespace {

// Folds the whole text, from index 0 over its full length.
UString LowerName(const UString& text) { return FoldCase(text, 0, static_cast<int32_t>(text.size())); }

// The library effect an effect's "ref" names, or nil.
TIniList* ReferencedLibraryEffect(const TIniList* effect, const TIniList* library) {
  // An empty "ref" answers nil without searching the library.
  const UString ref = IniGetString(IniFindItem(effect, kEffectRefKey));
  return ref.empty() ? nullptr : IniFindObject(library, ref);
}

}  // namespace

// A hook that answers nil also falls through to the plain manager, so this never answers nil.
TRef<TAbstractEffectManager> CreateEffectManager(TIniFile* document, TEffectDocumentKind kind, const UString& folder) {
  if (EffectManagerFactory)
    if (TRef<TAbstractEffectManager> manager = EffectManagerFactory(document, kind, folder)) return manager;
  return MakeRef<TPlainEffectManager>(document);
}

// Nil data answers nil even when a hook is installed.
TRef<TAbstractEffectManager> CreateEffectManagerOver(TAbstractEffectManagerData* data) {
  return DataEffectManagerFactory && data ? DataEffectManagerFactory(data) : nullptr;
}

TRef<TAbstractResourceManager> CreateResourceManager(TResourcesFolderCallback folderSource) {
  return ResourceManagerFactory ? ResourceManagerFactory(folderSource) : nullptr;
}

// --- TAbstractEffectManager ---

int32_t TAbstractEffectManager::GetDefaultTime() { return TByteString::FromText(GetDefaultTimeText()).ToInt(); }

// Any state other than 0, partly or fully on, counts, and nil effects are skipped; the plain
// manager has no effects, so for it this is false.
bool TAbstractEffectManager::HasEnabledEffect() {
  for (int32_t i = 0; i < GetCount(); ++i)
    if (TAbstractEffectProp* effect = GetEffect(i); effect && effect->GetCheckedState() != 0) return true;
  return false;
}

// A nil section gets nothing; otherwise the keys are written in this order, with the root
// container between them.
void TAbstractEffectManager::InitDefaultEffectSlide(TIniList* section) {
  if (!section) return;
  IniWriteString(section, u"CoverMode", u"1");
  GetOrCreateRootContainer(section);
  IniWriteString(section, u"ScaleMode", u"1");
}

// --- TPlainEffectProp ---

TPlainEffectProp::TPlainEffectProp(TIniList* effect, TIniList* library)
    : fEffect(TRef<TIniList>::Share(effect)), fLibrary(library) {}

// Releases the held effect object before the base cleanup; the borrowed library is left alone.
void TPlainEffectProp::Cleanup() {
  fEffect.Reset();
  TAbstractEffectProp::Cleanup();
}

// With create the item is added on the effect itself; without it a missing key answers nil.
TIniItem* TPlainEffectProp::FindItem(const UString& key, bool create) {
  return create ? IniAddItem(fEffect.Get(), key) : IniFindItem(fEffect.Get(), key);
}

// FindTransitionKey is given the library, so a key the instance lacks can come from the effect it
// refers to.
UString TPlainEffectProp::GetValue(const UString& key) {
  return IniGetString(FindTransitionKey(fEffect.Get(), fLibrary, key));
}

UString TPlainEffectProp::GetRefName() { return LowerName(IniGetString(IniFindItem(fEffect.Get(), kEffectRefKey))); }

UString TPlainEffectProp::GetBaseEffectName() {
  // Follows "ref" through the library; a cycle ends at the effect met twice.
  std::vector<const TIniList*> visited = {fEffect.Get()};
  // The answer starts as the instance's own ref, so a ref with no library match is answered
  // lowered. Example: instance ref "Wipe", library "Wipe" refers to "Base", library "Base" has no
  // ref: the loop sets name to "Base", then answers the lowered key of the "Base" object.
  UString name = IniGetString(IniFindItem(fEffect.Get(), kEffectRefKey));
  for (TIniList* next = ReferencedLibraryEffect(fEffect.Get(), fLibrary);
       next && std::find(visited.begin(), visited.end(), next) == visited.end();
       next = ReferencedLibraryEffect(next, fLibrary)) {
    visited.push_back(next);
    const UString ref = IniGetString(IniFindItem(next, kEffectRefKey));
    // A library effect without a ref of its own ends the chain; its key is the name.
    if (ref.empty()) return LowerName(IniGetKey(next));
    name = ref;
  }
  return LowerName(name);
}

// A missing "checked" item reads as true; this prop never reports partly on (1).
int32_t TPlainEffectProp::GetCheckedState() {
  return IniGetBool(IniFindItem(fEffect.Get(), kEffectCheckedKey), true) ? 2 : 0;
}

TRef<TIniSection> TPlainEffectProp::GetVariantSection(int32_t) { return nullptr; }

// The three named built-ins map to 0, 1 and 2 before the library is searched; another name with a
// library match answers that effect's "stdidx" (-1 when missing), and a name with no match answers
// 3.
int32_t TPlainEffectProp::GetStandardIndex() {
  const UString ref = GetRefName();
  if (ref == kEffectDefault) return 0;
  if (ref == kEffectDefaultOwnTime) return 1;
  if (ref == kEffectQuick) return 2;
  if (TIniList* library = ReferencedLibraryEffect(fEffect.Get(), fLibrary))
    return IniGetInteger(IniFindItem(library, kEffectStdIdxKey), -1);
  return 3;
}

// --- TPlainEffectManager ---

TPlainEffectManager::TPlainEffectManager(TIniFile* document) : fDocument(TRef<TIniFile>::Share(document)) {}

// The cached props are dropped before the document they read from is released.
void TPlainEffectManager::Cleanup() {
  fSlideEffects.clear();
  fDocument.Reset();
  TAbstractEffectManager::Cleanup();
}

TIniList* TPlainEffectManager::Library() const { return EffectLibraryObject(fDocument.Get()); }

TAbstractEffectProp* TPlainEffectManager::GetSlideEffect(int32_t list, int32_t slide) {
  // Lists other than the transitions and negative slides answer nil. The cache grows to slide + 1
  // slots: asking first for slide 4 makes five empty slots and fills only slot 4.
  if (list != kTransitionList || slide < 0) return nullptr;
  if (static_cast<size_t>(slide) >= fSlideEffects.size()) fSlideEffects.resize(static_cast<size_t>(slide) + 1);
  TRef<TAbstractEffectProp>& cached = fSlideEffects[static_cast<size_t>(slide)];
  if (!cached) {
    // A slide without a transition object plays the default one; a missing
    // section gets a detached default instead of a new section.
    TIniList* section = SlideSection(fDocument.Get(), slide + 1);
    // The document's section for slide n is "Slide<n + 1>", hence slide + 1.
    TRef<TIniList> effect = section ? TRef<TIniList>::Share(FindTheEffect(section, true)) : TRef<TIniList>();
    if (!effect) {
      // The object is made without a parent, so nothing is written into the document.
      effect = MakeRef<TIniObject>(nullptr, kEffectObjectName, kEffectClass);
      IniWriteString(effect.Get(), kEffectRefKey, kEffectDefault);
    }
    cached = MakeRef<TPlainEffectProp>(effect.Get(), Library());
  }
  return cached.Get();
}

double TPlainEffectManager::GetSlideEffectTime(int32_t list, int32_t slide) {
  TAbstractEffectProp* effect = GetSlideEffect(list, slide);
  // A quick transition takes no time; a missing or malformed "time" reads as 0.
  if (!effect || effect->GetRefName() == kEffectQuick) return 0;
  return kxZylFunctions::TextToFloatOrZero(effect->GetValue(kEffectTimeKey));
}

UString TPlainEffectManager::GetDefaultTimeText() {
  // The library's own "time" item, with no inheritance.
  return IniGetString(IniFindItem(Library(), kEffectTimeKey));
}

}  // namespace tamrel
