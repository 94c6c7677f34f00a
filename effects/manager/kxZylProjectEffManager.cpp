/*
 * Adapts the effect manager and its effect records to the project library's abstract interfaces,
 * and installs the three factories that hand them out. TZylProjectEffectManager forwards each call
 * to its TZYLEffectManager and wraps each returned TEffectProp in a TZylProjectEffectProp, cached
 * per pointer in fProps. TZylProjectResourceManager does the same for the resource register.
 * TProjectDataAdapter lets a manager run over the project's own data instead of over a document.
 */
#include "effects/manager/kxZylProjectEffManager.h"

#include "effects/manager/kxZylEffManager.h"
#include "effects/resources/zylEffResourceUtils.h"
#include "formats/objtext/kxIni.h"

namespace tamrel {

// Takes a shared reference, so the wrapped effect lives at least as long as this adapter.
TZylProjectEffectProp::TZylProjectEffectProp(TEffectProp* effect) : fEffect(TRef<TEffectProp>::Share(effect)) {}

void TZylProjectEffectProp::Cleanup() {
  fEffect.Reset();
  TAbstractEffectProp::Cleanup();
}

// The members below forward to the wrapped effect under other names: the checked state is its
// enabled state, GetVariantSection builds a section through MakeVariantSection, and the standard
// index is GetStdIndex.
TIniItem* TZylProjectEffectProp::FindItem(const UString& key, bool create) { return fEffect->FindItem(key, create); }
UString TZylProjectEffectProp::GetValue(const UString& key) { return fEffect->GetValue(key); }
UString TZylProjectEffectProp::GetRefName() { return fEffect->GetRefName(); }
UString TZylProjectEffectProp::GetBaseEffectName() { return fEffect->GetBaseEffectName(); }
int32_t TZylProjectEffectProp::GetCheckedState() { return fEffect->GetEnabledState(); }
int32_t TZylProjectEffectProp::GetVariantCount() { return fEffect->GetVariantCount(); }
TIniItem* TZylProjectEffectProp::GetVariantItem(int32_t index) { return fEffect->GetVariantItem(index); }
bool TZylProjectEffectProp::IsVariantOn(int32_t index) { return fEffect->IsVariantEnabled(index); }
TRef<TIniSection> TZylProjectEffectProp::GetVariantSection(int32_t index) { return fEffect->MakeVariantSection(index); }
int32_t TZylProjectEffectProp::GetStandardIndex() { return fEffect->GetStdIndex(); }
void TZylProjectEffectProp::SetCheckedState(int32_t state) { fEffect->SetEnabledState(state); }

// Shares the document and builds the manager over a TIniEffectManagerData that reads it.
TZylProjectEffectManager::TZylProjectEffectManager(TIniFile* document)
    : fDocument(TRef<TIniFile>::Share(document)),
      fManager(MakeRef<TZYLEffectManager>(MakeRef<TIniEffectManagerData>(document))) {}

// Over a data adapter no document is held; fDocument stays empty.
TZylProjectEffectManager::TZylProjectEffectManager(TRef<TEffectManagerData> data)
    : fManager(MakeRef<TZYLEffectManager>(std::move(data))) {}

TZylProjectEffectManager::TZylProjectEffectManager(TIniFile* document, TRef<TZYLEffectManager> manager)
    : fDocument(TRef<TIniFile>::Share(document)), fManager(std::move(manager)) {}

// Both start unset; MakeProjectEffectManager then falls back to a plain manager.
TUserEffectsManagerFactory UserEffectsManagerFactory;
TEffectStoreManagerFactory EffectStoreManagerFactory;

void TZylProjectEffectManager::Cleanup() {
  // The adapter answers for the document: wrappers and manager go first.
  fProps.clear();
  fManager.Reset();
  fDocument.Reset();
  TAbstractEffectManager::Cleanup();
}

// Gives one adapter per TEffectProp pointer: the first request inserts an empty slot in fProps and
// fills it, and later requests find it already filled. Null gives null. The map entry holds the
// adapter's reference.
TAbstractEffectProp* TZylProjectEffectManager::Wrap(TEffectProp* effect) {
  if (!effect) return nullptr;
  TRef<TZylProjectEffectProp>& prop = fProps[effect];
  if (!prop) prop = MakeRef<TZylProjectEffectProp>(effect);
  return prop.Get();
}

int32_t TZylProjectEffectManager::GetCount() { return fManager->GetCount(); }
TAbstractEffectProp* TZylProjectEffectManager::GetEffect(int32_t index) { return Wrap(fManager->GetEffect(index)); }

TAbstractEffectProp* TZylProjectEffectManager::GetSlideEffect(int32_t list, int32_t slide) {
  return Wrap(fManager->GetSlideEffect(list, slide));
}

double TZylProjectEffectManager::GetSlideEffectTime(int32_t list, int32_t slide) {
  return fManager->GetSlideEffectTime(list, slide);
}

UString TZylProjectEffectManager::GetDefaultTimeText() { return fManager->GetDefaultTimeText(); }

// A null other also gives 0, since dynamic_cast of null yields null.
int32_t TZylProjectEffectManager::MergeEffects(TAbstractEffectManager* other) {
  auto* stored = dynamic_cast<TZylProjectEffectManager*>(other);
  return stored ? fManager->MergeEffectsFrom(stored->Manager()) : 0;
}

void TZylProjectEffectManager::UpdateCustomSlideEffects() { fManager->UpdateSlideEffects(); }

// Adapters are dropped along with the manager's cache, so later lookups wrap afresh and earlier
// pointers lose the map's reference.
void TZylProjectEffectManager::ClearCache() {
  fManager->ClearCache();
  fProps.clear();
}

int32_t TZylProjectEffectManager::GetDefaultTime() { return fManager->GetDefaultTime(); }

void TZylProjectEffectManager::SetDefaultTimeText(const UString& text) { fManager->SetDefaultTimeText(text); }

void TZylProjectEffectManager::SetSlideEffectTime(int32_t list, int32_t slide, int32_t time) {
  fManager->SetSlideEffectTime(list, slide, time);
}

bool TZylProjectEffectManager::HasEnabledEffect() { return fManager->HasEnabledEffect(); }

// IndexOfEffect is checked first, so a name the manager does not index gives null without calling
// FindEffect.
TAbstractEffectProp* TZylProjectEffectManager::FindLibraryEffect(const UString& name) {
  return fManager->IndexOfEffect(name) >= 0 ? Wrap(fManager->FindEffect(name)) : nullptr;
}

// The source must be an adapter made by this class so its TEffectProp can be reached. The new
// custom effect is filled by CopyEffectFrom and returned wrapped; a failed AddCustomEffect gives
// null.
TAbstractEffectProp* TZylProjectEffectManager::AddEffectCopy(TAbstractEffectProp* source) {
  auto* prop = dynamic_cast<TZylProjectEffectProp*>(source);
  if (!prop) return nullptr;
  TEffectProp* added = fManager->AddCustomEffect();
  if (!added) return nullptr;
  added->CopyEffectFrom(prop->Effect(), true);
  return Wrap(added);
}

// Calls TEffectProp's static variant-slide setup on the given section, independent of this
// manager's data.
void TZylProjectEffectManager::InitEffectSlide(TIniList* section) { TEffectProp::InitVariantSlide(section); }

// --- TZylProjectResourceManager ---

namespace {

// Unwraps an adapter from TZylProjectEffectManager; any other effect kind, or null, gives null so
// the resource calls below do nothing.
TEffectProp* EffectOf(TAbstractEffectProp* effect) {
  auto* prop = dynamic_cast<TZylProjectEffectProp*>(effect);
  return prop ? prop->Effect() : nullptr;
}

}  // namespace

TZylProjectResourceManager::TZylProjectResourceManager(TResourcesFolderCallback folderSource)
    : fManager(MakeRef<TZYLResourceManager>(folderSource)) {}

void TZylProjectResourceManager::Cleanup() {
  fManager.Reset();
  TAbstractResourceManager::Cleanup();
}

int32_t TZylProjectResourceManager::GetResourceCount() { return fManager->EntryCount(); }

void TZylProjectResourceManager::MoveFolder(const UString& oldFolder, const UString& newFolder) {
  fManager->RebaseCachePaths(oldFolder, newFolder);
}

void TZylProjectResourceManager::RegisterEffectFiles(TAbstractEffectProp* effect, int32_t kind,
                                                     const UString& basePath) {
  if (TEffectProp* found = EffectOf(effect)) EmbedEffectResources(fManager.Get(), found, kind, basePath);
}

void TZylProjectResourceManager::MakeEffectPathsRelative(TAbstractEffectProp* effect, const UString& folder,
                                                         const UString& macro) {
  // The tamrel:: qualifier calls the namespace-level function rather than this member of the same
  // name.
  if (TEffectProp* found = EffectOf(effect)) tamrel::MakeEffectPathsRelative(found, folder, macro);
}

namespace {

// The manager's data adapter over the project library's data, which it
// holds.
class TProjectDataAdapter : public TEffectManagerData {
public:
  // Shares the project's data so the adapter keeps it alive until Cleanup.
  explicit TProjectDataAdapter(TAbstractEffectManagerData* data) : fData(TRef<TAbstractEffectManagerData>::Share(data)) {}
  void Cleanup() override {
    fData.Reset();
    TEffectManagerData::Cleanup();
  }

  UString GetResourceFolder() override { return fData->GetEffectsFolder(); }
  // The project has one slide list: index 0 maps to its slides, and any other list has none.
  int32_t GetSlideCount(int32_t listIndex) override { return listIndex == 0 ? fData->GetSlideCount() : 0; }
  TIniList* GetSlideSection(int32_t listIndex, int32_t slideIndex) override {
    return listIndex == 0 ? fData->GetSlideSection(slideIndex) : nullptr;
  }
  TIniObject* GetEffectsObject() override { return fData->GetMainEffectObject(); }
  TIniList* GetSection(const UString& name, bool create) override { return fData->GetSection(name, create); }
  bool SaveToFile(const UString& fileName) override { return fData->SaveToFile(fileName); }
  // The list index is ignored here, unlike in the count and section calls, and the slide index
  // goes straight to the project's data.
  bool HasEffectAfterSlide(int32_t /*listIndex*/, int32_t slideIndex) override {
    return fData->HasNextSlide(slideIndex);
  }
  void SlideChanged(int32_t /*listIndex*/, int32_t slideIndex) override { fData->SlideChanged(slideIndex); }
  void EffectsChanged() override { fData->LibraryChanged(); }
  void SectionChanged(const UString& name) override { fData->SectionChanged(name); }
  int32_t GetScreenWidth() override { return fData->GetScreenWidth(); }
  int32_t GetScreenHeight() override { return fData->GetScreenHeight(); }

private:
  TRef<TAbstractEffectManagerData> fData;
};

TRef<TAbstractEffectManager> MakeDataEffectManager(TAbstractEffectManagerData* data) {
  return MakeRef<TZylProjectEffectManager>(MakeRef<TProjectDataAdapter>(data));
}

TRef<TAbstractResourceManager> MakeProjectResourceManager(TResourcesFolderCallback folderSource) {
  return MakeRef<TZylProjectResourceManager>(folderSource);
}

// Picks the manager by document kind. A user-effects or effect-store document goes through its
// installed factory, given a TIniEffectManagerData over the document. Otherwise, or when that
// factory is unset, a plain manager is built and a non-empty folder becomes its resource folder. A
// null document gives null.
TRef<TAbstractEffectManager> MakeProjectEffectManager(TIniFile* document, TEffectDocumentKind kind,
                                                      const UString& folder) {
  if (!document) return nullptr;
  if (kind == TEffectDocumentKind::UserEffects && UserEffectsManagerFactory)
    return MakeRef<TZylProjectEffectManager>(document,
                                             UserEffectsManagerFactory(MakeRef<TIniEffectManagerData>(document)));
  if (kind == TEffectDocumentKind::EffectStore && EffectStoreManagerFactory)
    return MakeRef<TZylProjectEffectManager>(
        document, EffectStoreManagerFactory(MakeRef<TIniEffectManagerData>(document), folder));
  TRef<TZylProjectEffectManager> manager = MakeRef<TZylProjectEffectManager>(document);
  if (!folder.empty()) manager->Manager()->SetResourceFolder(folder);
  return manager;
}

}  // namespace

// Installs the three project factories; Finalize resets them to empty factories in reverse order.
void InitializeZylProjectEffManager() {
  EffectManagerFactory = TEffectManagerFactory::Of<&MakeProjectEffectManager>();
  DataEffectManagerFactory = TDataEffectManagerFactory::Of<&MakeDataEffectManager>();
  ResourceManagerFactory = TResourceManagerFactory::Of<&MakeProjectResourceManager>();
}

void FinalizeZylProjectEffManager() {
  ResourceManagerFactory = TResourceManagerFactory();
  DataEffectManagerFactory = TDataEffectManagerFactory();
  EffectManagerFactory = TEffectManagerFactory();
}

}  // namespace tamrel
