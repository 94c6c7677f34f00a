#include "effects/manager/kxZylProjectEffManager.h"

#include "effects/manager/kxZylEffManager.h"
#include "formats/objtext/kxIni.h"

namespace tamrel {

TZylProjectEffectProp::TZylProjectEffectProp(TEffectProp* effect) : fEffect(TRef<TEffectProp>::Share(effect)) {}

void TZylProjectEffectProp::Cleanup() {
  fEffect.Reset();
  TAbstractEffectProp::Cleanup();
}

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

TZylProjectEffectManager::TZylProjectEffectManager(TIniFile* document)
    : fDocument(TRef<TIniFile>::Share(document)),
      fManager(MakeRef<TZYLEffectManager>(MakeRef<TIniEffectManagerData>(document))) {}

void TZylProjectEffectManager::Cleanup() {
  // The adapter answers for the document: wrappers and manager go first.
  fProps.clear();
  fManager.Reset();
  fDocument.Reset();
  TAbstractEffectManager::Cleanup();
}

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

int32_t TZylProjectEffectManager::MergeEffects(TAbstractEffectManager* other) {
  auto* stored = dynamic_cast<TZylProjectEffectManager*>(other);
  return stored ? fManager->MergeEffectsFrom(stored->Manager()) : 0;
}

void TZylProjectEffectManager::UpdateCustomSlideEffects() { fManager->UpdateSlideEffects(); }

namespace {

TRef<TAbstractEffectManager> MakeProjectEffectManager(TIniFile* document, TEffectDocumentKind, const UString& folder) {
  if (!document) return nullptr;
  TRef<TZylProjectEffectManager> manager = MakeRef<TZylProjectEffectManager>(document);
  if (!folder.empty()) manager->Manager()->SetResourceFolder(folder);
  return manager;
}

}  // namespace

void InitializeZylProjectEffManager() { EffectManagerFactory = TEffectManagerFactory::Of<&MakeProjectEffectManager>(); }

void FinalizeZylProjectEffManager() { EffectManagerFactory = TEffectManagerFactory(); }

}  // namespace tamrel
