// The files of user effects and of the common effect store.
//
// TEffResourceManager counts the files an effect's variant slides use,
// copies them into one folder (a second file of a taken name becomes
// base_N.ext) or points the references at such copies. TResEffectHelper
// moves a user effect's files into the resource store under
// "Transitions/<effect>/", rewrites its references to those store paths and
// deletes store files no user effect uses. OpenEffectPackage reads an
// effect package: a zip archive (".zip", ".zyleff") or a bare slide source
// (".zylf").
//
// Everything runs on the thread that opens or edits the effects; no locks.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "effects/manager/kxZylEffManager.h"
#include "project/files/kxVirtFileResSys.h"
#include "project/walkers/kxZylUtils.h"

namespace tamrel {

class TIniFile;
class TIniObject;

inline constexpr char16_t kEffectSourceExtension[] = u".effsrc";
inline constexpr char16_t kUserEffectsFileName[] = u"effectuser.ini";

// The version text slide sources are opened with: the layout the converter
// chain brings documents up to ("11.00").
UString SlideSourceLayoutText();
// A slide source opened through the project opener as an effect source,
// without the merge of stored effects (older layouts converted); nil when
// it cannot be read, or is of a newer program and acceptNewer is off.
TRef<TIniFile> OpenSlideSource(const UString& fileName, bool acceptNewer);

class TEffResourceManager : public TRefObject {
public:
  enum class TMode : uint8_t { Count = 0, Copy = 1, Relocate = 2 };

  // Copies every file the effect uses into the folder (made when missing);
  // the number of different files. An error while copying propagates.
  int32_t CopyEffectResources(TEffectProp* effect, const UString& folder);
  bool HasEffectResources(TEffectProp* effect);
  // Points references at their names in the folder: all of them with
  // always, else only those whose file is missing. The number of files.
  int32_t RelocateEffectResources(TEffectProp* effect, const UString& folder, bool always);

  int32_t Count() const noexcept { return fCount; }

private:
  int32_t Scan(TEffectProp* effect, TMode mode, const UString& folder, bool always);
  void FoundFile(TZylFileScanner* sender, TIniObject* object, UString& path, bool& replace, bool replaceOnly,
                 bool mainClip);
  // The target folder's path for the file's name, free among those given.
  UString ReserveName(const UString& path);

  // Path to its new name (empty until one is given).
  std::unordered_map<UString, UString> fSeen;
  std::unordered_set<UString> fUsedNames;
  int32_t fCount = 0;
  UString fTargetFolder;
  bool fAlways = false;
  TMode fMode = TMode::Count;
};

class TResEffectHelper : public TRefObject {
public:
  void Cleanup() override;

  // A non-nil manager also looks the store up again.
  void SetManager(TZYLEffectManager* manager);
  void SetTargetFolder(const UString& folder);
  void SetStore(TVirtFileSystem* store);
  // The store rooted at the target folder, else at the folder above the
  // manager's resource folder; nil when neither is a store's root.
  void UpdateStore();

  // Bare file names become paths in the folder (or the resource folder),
  // missing files resolve through the store. Works on prepared copies of
  // the variant slides, so the slides themselves stay as they are.
  bool RelocateEffectFiles(TEffectProp* effect, const UString& folder);
  // The files the variant slides use, written into the store as
  // "%store%/Transitions/<effect>/<file name>".
  bool CopyEffectFilesToStore(TEffectProp* effect);
  // The variant slides' references turned into those store paths.
  bool StoreEffectReferences(TEffectProp* effect);
  // Deletes the store files below the manager's resource folder that none
  // of its effects use ("effectuser.ini", slide sources and link files stay).
  void DeleteUnusedEffectFiles(TZYLEffectManager* manager);

  // Adds every file below the folder whose extension (no dot) is the given
  // one, ignoring case; the number added.
  static int32_t FindFilesByExtension(const UString& folder, std::vector<UString>& list, const UString& extension);
  // The package's slide source with its references made absolute; nil for
  // another extension, a package without a slide source, one that cannot
  // be read or one of a newer program. The caller owns the document.
  static TRef<TIniFile> OpenEffectPackage(const UString& fileName);

  TVirtFileSystem* Store() const noexcept { return fStore.Get(); }
  const UString& TargetFolder() const noexcept { return fTargetFolder; }

private:
  // Runs the handler over prepared copies of every variant slide.
  void ScanVariantCopies(TEffectProp* effect, const TOnFindFile& handler);
  UString StorePathOf(const UString& path) const;
  bool SeenBefore(const UString& path);

  void Relocate(TZylFileScanner*, TIniObject*, UString& path, bool& replace, bool, bool);
  void CopyToStore(TZylFileScanner*, TIniObject*, UString& path, bool& replace, bool, bool);
  void StoreReference(TZylFileScanner*, TIniObject*, UString& path, bool& replace, bool, bool);
  void RecordUsed(TZylFileScanner*, TIniObject*, UString& path, bool& replace, bool, bool);
  void RecordStorePath(const UString& path);
  void DeleteUnlisted(const UString& subFolder);

  TRef<TZYLEffectManager> fManager;
  TEffectProp* fEffect = nullptr;
  TRef<TVirtFileSystem> fStore;
  UString fTargetFolder;
  TRef<THashFileList> fSeenFiles;
};

}  // namespace tamrel
