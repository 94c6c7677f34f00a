// The effect manager of the user effects file and of the common effect
// store. Their effects keep their variant slides not in the library but in
// a slide source of their own: "<name>.effsrc", a project-style document in
// the effect's resource folder ("<resource folder>/<name>/"), whose sections
// "effect_<slide>" are the variant slides. The source is loaded at the first
// variant request (older layouts converted by the project opener), made in
// memory when missing, and written back with the effect's resources only by
// Save. Deleting an effect deletes its resource folder.
//
// InitializeZylEffManagerEx installs the factory hooks through which the
// project opener's merge of stored effects makes these managers.
#pragma once

#include "effects/manager/kxZylEffManager.h"

namespace tamrel {

class TZYLUserEffectManager : public TZYLEffectManager {
public:
  // Without a folder the resource folder is that of the user effects file.
  TZYLUserEffectManager(TRef<TEffectManagerData> data, const UString& folder = UString());

  TRef<TEffectProp> CreateEffectProp(TIniObject* object) override;
  // Also deletes the effect's resource folder when it exists.
  bool DeleteEffect(TEffectProp* effect) override;
};

class TUserEffectProp : public TEffectProp {
public:
  using TEffectProp::TEffectProp;

  void Cleanup() override;

  TIniList* GetVariantSlide(int32_t index, bool create) override;
  TIniList* GetEffectSection(const UString& name, bool create) override;
  int32_t GetTime() override;
  void Save() override;
  void SetNameAndKind(const UString& name, const UString& kind) override;

  // "<effect folder><name>.effsrc"; empty for a name that has no folder.
  UString GetSourceFileName();
  TIniFile* SourceDocument() const noexcept { return fSourceDocument.Get(); }

private:
  // Loads the slide source, or makes it in memory when there is no file;
  // false when it cannot be read.
  bool EnsureSourceLoaded();

  UString fSourceFileName;
  TRef<TIniFile> fSourceDocument;
};

// Writes the user effect's loaded slide source to the file; false for
// another kind of effect, an unloaded source or a failed write.
bool SaveEffectSource(TEffectProp* effect, const UString& fileName);

void InitializeZylEffManagerEx();
void FinalizeZylEffManagerEx();

}  // namespace tamrel
