/*
 * Wraps a TZYLEffectManager over an INI project document as media's TEffectManagerSeam and
 * installs the factory that builds it. The seam shares the document and gives the manager a
 * TIniEffectManagerData over that same document. Every query forwards to the manager, and Cleanup
 * releases the manager before the document.
 */
#include "effects/manager/kxZylEffManagerSeam.h"

#include "effects/manager/kxZylEffManager.h"
#include "formats/objtext/kxIni.h"

namespace tamrel {
namespace {

TRef<TEffectManagerSeam> MakeSeam(TIniFile* project) {
  // A null project gives the factory no seam, so the caller gets an empty reference.
  if (!project) return nullptr;
  return MakeRef<TZylEffectManagerSeam>(project);
}

}  // namespace

TZylEffectManagerSeam::TZylEffectManagerSeam(TIniFile* project)
    : fProject(TRef<TIniFile>::Share(project)),
      fManager(MakeRef<TZYLEffectManager>(MakeRef<TIniEffectManagerData>(project))) {}

void TZylEffectManagerSeam::Cleanup() {
  // The adapter answers for the document: the manager goes first.
  fManager.Reset();
  fProject.Reset();
  TEffectManagerSeam::Cleanup();
}

// Only slide list 0 is counted.
int32_t TZylEffectManagerSeam::SlideCount() { return fManager->GetSlideCount(0); }

int32_t TZylEffectManagerSeam::GetSlideEffectTime(int32_t effectIndex, int32_t slideIndex) {
  return fManager->GetSlideEffectTime(effectIndex, slideIndex);
}

UString TZylEffectManagerSeam::GetSlideEffectBaseName(int32_t effectIndex, int32_t slideIndex) {
  TEffectProp* effect = fManager->GetSlideEffect(effectIndex, slideIndex);
  // When there is no effect at those indices, the name is empty.
  return effect ? effect->GetBaseEffectName() : UString();
}

UString TZylEffectManagerSeam::GetSlideEffectRefName(int32_t effectIndex, int32_t slideIndex) {
  TEffectProp* effect = fManager->GetSlideEffect(effectIndex, slideIndex);
  return effect ? effect->GetRefName() : UString();
}

bool TZylEffectManagerSeam::FindLibraryEffect(const UString& name, std::vector<UString>& variantItems,
                                              int32_t& durationMs) {
  // The list is cleared first, so a failed lookup returns false with an empty list and leaves
  // durationMs untouched.
  variantItems.clear();
  TEffectProp* effect = fManager->FindEffect(name);
  if (!effect) return false;
  const int32_t count = effect->GetVariantCount();
  for (int32_t i = 0; i < count; ++i) variantItems.push_back(IniGetString(effect->GetVariantItem(i)));
  durationMs = effect->GetTime();
  return true;
}

void InitializeZylEffManagerSeam() { EffectManagerSeamFactory = TEffectManagerSeamFactory::Of<&MakeSeam>(); }

void FinalizeZylEffManagerSeam() { EffectManagerSeamFactory = TEffectManagerSeamFactory(); }

}  // namespace tamrel
