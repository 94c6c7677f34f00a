/*
 * Provides the effect manager for user effects and for the effect store, whose effects keep their
 * content in a source document in a folder per effect. TUserEffectProp loads that document lazily
 * on first section access, or starts it from the [Main] of a new one-slide project. Save relocates
 * and copies the referenced files into the store, then writes the document. Slide effects bypass
 * the source document and defer to the base class. Initialize installs both factories and Finalize
 * clears them.
 */
#include "effects/manager/ZylEffManagerEx.h"

#include "core/files/kpFileUtils.h"
#include "effects/manager/kxZylProjectEffManager.h"
#include "effects/resources/zylEffResourceUtils2.h"
#include "formats/objtext/kxIni.h"
#include "project/document/ZylObjectUtils.h"
#include "project/document/ZylProject.h"
#include "project/layout/kxZylProjectLayout.h"

namespace tamrel {
namespace {

constexpr char16_t kTimeKey[] = u"time";

UString UserEffectsFolder() { return ExtractFolderPart(TZYLEffectManager::GetUserEffectsFileName(), true); }

// The [Main] a new one-slide project of that duration starts with.
void CopyNewProjectMain(TIniFile* target, int32_t duration) {
  const TRef<TZylProject> project = OpenUserEffectAsProject(nullptr, duration);
  TIniList* main = IniAddSection(target, kMainSection);
  // Only [Main]'s items are copied; a project without [Main] leaves it empty.
  if (TIniList* source = IniFindSection(project->Document(), kMainSection)) IniCopyItems(main, source);
}

TRef<TZYLEffectManager> MakeUserEffectsManager(TRef<TEffectManagerData> data) {
  return MakeRef<TZYLUserEffectManager>(std::move(data));
}

TRef<TZYLEffectManager> MakeEffectStoreManager(TRef<TEffectManagerData> data, const UString& folder) {
  return MakeRef<TZYLUserEffectManager>(std::move(data), folder);
}

}  // namespace

// --- TZYLUserEffectManager ---

TZYLUserEffectManager::TZYLUserEffectManager(TRef<TEffectManagerData> data, const UString& folder)
    : TZYLEffectManager(std::move(data)) {
  // An empty folder means the user effects folder.
  SetResourceFolder(folder.empty() ? UserEffectsFolder() : folder);
}

TRef<TEffectProp> TZYLUserEffectManager::CreateEffectProp(TIniObject* object) {
  return MakeRef<TUserEffectProp>(object, this);
}

bool TZYLUserEffectManager::DeleteEffect(TEffectProp* effect) {
  // The name is read before the deletion; the effect's folder is found from it afterwards.
  const UString name = effect ? effect->GetRefName() : UString();
  const bool deleted = TZYLEffectManager::DeleteEffect(effect);
  // A name that could leave the resource folder, or a manager without one,
  // has no folder: only the entry goes.
  const UString folder = GetResourceFolder().empty() ? UString() : GetEffectFolder(name);
  // The folder goes even when the base deletion returned false.
  if (!folder.empty() && PathIsFolder(folder)) RemovePathRecursive(folder);
  return deleted;
}

// --- TUserEffectProp ---

void TUserEffectProp::Cleanup() {
  fSourceDocument.Reset();
  TEffectProp::Cleanup();
}

UString TUserEffectProp::GetSourceFileName() {
  // Computed once and cached; SetNameAndKind clears the cache.
  if (fSourceFileName.empty() && Manager() && !Manager()->GetResourceFolder().empty()) {
    const UString name = GetRefName();
    if (const UString folder = Manager()->GetEffectFolder(name); !folder.empty())
      fSourceFileName = folder + name + kEffectSourceExtension;
  }
  return fSourceFileName;
}

bool TUserEffectProp::EnsureSourceLoaded() {
  if (fSourceDocument) return true;
  const UString path = GetSourceFileName();
  if (path.empty()) return false;
  if (PathIsFile(path)) {
    // A source of a newer program is used all the same.
    fSourceDocument = OpenSlideSource(path, true);
    return static_cast<bool>(fSourceDocument);
  }
  // A missing source is built in memory and only its folder is made now; nothing is written before
  // Save.
  CreateFolderPath(ExtractFolderPart(path, false));
  TRef<TIniFile> document = MakeRef<TIniFile>();
  CopyNewProjectMain(document.Get(), GetTime());
  fSourceDocument = std::move(document);
  return true;
}

TIniList* TUserEffectProp::GetEffectSection(const UString& name, bool create) {
  // Slide effects always create through the base, whatever create says.
  if (IsSlideEffect()) return TEffectProp::GetEffectSection(name, true);
  if (!EnsureSourceLoaded()) return nullptr;
  const UString sectionName = UString(u"effect_") + name;
  return create ? IniAddSection(fSourceDocument.Get(), sectionName) : IniFindSection(fSourceDocument.Get(), sectionName);
}

TIniList* TUserEffectProp::GetVariantSlide(int32_t index, bool create) {
  if (IsSlideEffect()) return TEffectProp::GetVariantSlide(index, true);
  TIniItem* item = GetVariantItem(index);
  // The variant item's string value names the effect section.
  return item ? GetEffectSection(IniGetString(item), create) : nullptr;
}

int32_t TUserEffectProp::GetTime() {
  // A library effect's own time key wins over the base time.
  if (!IsSlideEffect())
    if (TIniItem* own = IniFindItem(Object(), kTimeKey)) return IniGetInteger(own, 0);
  return TEffectProp::GetTime();
}

void TUserEffectProp::Save() {
  // A slide effect saves the library effect of the same name instead, never itself or another
  // slide effect.
  if (IsSlideEffect()) {
    TEffectProp* library = Manager() ? Manager()->FindEffect(GetRefName()) : nullptr;
    if (library && library != this && !library->IsSlideEffect()) library->Save();
    return;
  }
  if (fSourceDocument) {
    const UString path = GetSourceFileName();
    if (!PathIsFile(path)) CreateFolderPath(ExtractFolderPart(path, false));
    // The store root is the parent folder of the resource folder.
    const UString storeRoot = ExtractFolderPart(WithoutTrailingSlash(Manager()->GetResourceFolder()), true);
    // These run before IniSaveToFile, so anything they change in the document is saved with it.
    MakeRef<TResEffectHelper>()->RelocateEffectFiles(this, storeRoot);
    MakeRef<TResEffectHelper>()->CopyEffectFilesToStore(this);
    MakeRef<TResEffectHelper>()->StoreEffectReferences(this);
    IniSaveToFile(fSourceDocument.Get(), path);
  }
  if (!fSourceDocument) return;
  // The source's minor version is copied into the effect entry after saving.
  if (TIniItem* version = IniFindItem(IniFindSection(fSourceDocument.Get(), kMainSection), kMinorVersionKey))
    SetValue(kMinorVersionKey, IniGetString(version));
}

void TUserEffectProp::SetNameAndKind(const UString& name, const UString& kind) {
  TEffectProp::SetNameAndKind(name, kind);
  fSourceFileName.clear();
  // Both caches are dropped so the next access loads from the new name's folder.
  fSourceDocument.Reset();
}

bool SaveEffectSource(TEffectProp* effect, const UString& fileName) {
  auto* user = dynamic_cast<TUserEffectProp*>(effect);
  // Only a user effect with a loaded source can be saved elsewhere.
  if (!user || !user->SourceDocument()) return false;
  return IniSaveToFile(user->SourceDocument(), fileName);
}

void InitializeZylEffManagerEx() {
  UserEffectsManagerFactory = TUserEffectsManagerFactory::Of<&MakeUserEffectsManager>();
  EffectStoreManagerFactory = TEffectStoreManagerFactory::Of<&MakeEffectStoreManager>();
}

void FinalizeZylEffManagerEx() {
  // Cleared in the reverse order of installation.
  EffectStoreManagerFactory = TEffectStoreManagerFactory();
  UserEffectsManagerFactory = TUserEffectsManagerFactory();
}

}  // namespace tamrel
