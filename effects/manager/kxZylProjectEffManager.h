// The effect manager as the project library sees it: adapters from
// TZYLEffectManager and TEffectProp to TAbstractEffectManager and
// TAbstractEffectProp, installed as the project's EffectManagerFactory, so
// the project opener merges stored effects and updates custom slide
// effects through the real manager. The editable project's managers come
// through DataEffectManagerFactory (a manager over the project's own data)
// and ResourceManagerFactory (its resource register).
#pragma once

#include <unordered_map>

#include "core/base/SysObj.h"
#include "project/source/kxZylEffectServices.h"

namespace tamrel {

class TEffectManagerData;
class TEffectProp;
class TZYLEffectManager;
class TZYLResourceManager;

class TZylProjectEffectProp : public TAbstractEffectProp {
public:
  explicit TZylProjectEffectProp(TEffectProp* effect);
  void Cleanup() override;

  TIniItem* FindItem(const UString& key, bool create) override;
  UString GetValue(const UString& key) override;
  UString GetRefName() override;
  UString GetBaseEffectName() override;
  int32_t GetCheckedState() override;
  int32_t GetVariantCount() override;
  TIniItem* GetVariantItem(int32_t index) override;
  bool IsVariantOn(int32_t index) override;
  TRef<TIniSection> GetVariantSection(int32_t index) override;
  int32_t GetStandardIndex() override;
  void SetCheckedState(int32_t state) override;

  TEffectProp* Effect() const noexcept { return fEffect.Get(); }

private:
  TRef<TEffectProp> fEffect;
};

// A manager over a plain document, which it keeps alive, or over a data
// adapter.
class TZylProjectEffectManager : public TAbstractEffectManager {
public:
  explicit TZylProjectEffectManager(TIniFile* document);
  explicit TZylProjectEffectManager(TRef<TEffectManagerData> data);
  // Over a manager made for the document, which it keeps alive.
  TZylProjectEffectManager(TIniFile* document, TRef<TZYLEffectManager> manager);
  void Cleanup() override;

  int32_t GetCount() override;
  TAbstractEffectProp* GetEffect(int32_t index) override;
  TAbstractEffectProp* GetSlideEffect(int32_t list, int32_t slide) override;
  double GetSlideEffectTime(int32_t list, int32_t slide) override;
  UString GetDefaultTimeText() override;
  // Merges only with another manager of this kind (0 otherwise).
  int32_t MergeEffects(TAbstractEffectManager* other) override;
  void UpdateCustomSlideEffects() override;
  // Also forgets the adapter props of the dropped wrappers.
  void ClearCache() override;
  int32_t GetDefaultTime() override;
  void SetDefaultTimeText(const UString& text) override;
  void SetSlideEffectTime(int32_t list, int32_t slide, int32_t time) override;
  bool HasEnabledEffect() override;
  TAbstractEffectProp* FindLibraryEffect(const UString& name) override;
  // Sources of other kinds of managers are not copied (nil).
  TAbstractEffectProp* AddEffectCopy(TAbstractEffectProp* source) override;
  // The variant-slide template of custom effects.
  void InitEffectSlide(TIniList* section) override;

  TZYLEffectManager* Manager() const noexcept { return fManager.Get(); }

private:
  TAbstractEffectProp* Wrap(TEffectProp* effect);

  TRef<TIniFile> fDocument;
  TRef<TZYLEffectManager> fManager;
  // One adapter per wrapper the manager hands out.
  std::unordered_map<TEffectProp*, TRef<TZylProjectEffectProp>> fProps;
};

// The editable project's resource register.
class TZylProjectResourceManager : public TAbstractResourceManager {
public:
  explicit TZylProjectResourceManager(TResourcesFolderCallback folderSource);
  void Cleanup() override;

  int32_t GetResourceCount() override;
  void MoveFolder(const UString& oldFolder, const UString& newFolder) override;
  // Effects of other managers than TZylProjectEffectManager are skipped.
  void RegisterEffectFiles(TAbstractEffectProp* effect, int32_t kind, const UString& basePath) override;
  void MakeEffectPathsRelative(TAbstractEffectProp* effect, const UString& folder, const UString& macro) override;

  TZYLResourceManager* Manager() const noexcept { return fManager.Get(); }

private:
  TRef<TZYLResourceManager> fManager;
};

// The managers of the user effects file and of the common effect store
// (with its resource folder), when a unit installs them; unset, both are
// plain managers.
using TUserEffectsManagerFactory = TMethod<TRef<TZYLEffectManager>(TRef<TEffectManagerData> data)>;
using TEffectStoreManagerFactory =
    TMethod<TRef<TZYLEffectManager>(TRef<TEffectManagerData> data, const UString& folder)>;
extern TUserEffectsManagerFactory UserEffectsManagerFactory;
extern TEffectStoreManagerFactory EffectStoreManagerFactory;

// Installs and removes the project library's EffectManagerFactory,
// DataEffectManagerFactory and ResourceManagerFactory.
void InitializeZylProjectEffManager();
void FinalizeZylProjectEffManager();

}  // namespace tamrel
