// What the project library uses of the effect manager and the project
// converter chain. The manager and the converters live in the effects
// library, which links after this one (it reads the program settings), so
// they are reached through the factory hooks below that the effects library
// installs at its start-up; the chain itself is formats/convert.
// Without hooks a document's own slide transitions are read as they stand
// (TPlainEffectManager: no library effects, no merging) and project files
// are read without conversion.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "formats/convert/kxZylConverter.h"

namespace tamrel {

class TIniFile;
class TIniItem;
class TIniList;
class TIniObject;
class TIniSection;
class TStream;

// --- Effects ---

// One effect of a document: a library effect or a slide's instance.
class TAbstractEffectProp : public TRefObject {
public:
  // The effect's own item (no inheritance); made when asked to create.
  virtual TIniItem* FindItem(const UString& key, bool create) = 0;
  // The value inherited along the "ref" chain and the library; empty when
  // no link of the chain has it.
  virtual UString GetValue(const UString& key) = 0;
  // The lower-case name an instance refers to.
  virtual UString GetRefName() = 0;
  // The library effect at the end of the reference chain.
  virtual UString GetBaseEffectName() = 0;
  // 0 off, 1 partly, 2 on.
  virtual int32_t GetCheckedState() = 0;
  virtual int32_t GetVariantCount() = 0;
  virtual TIniItem* GetVariantItem(int32_t index) = 0;
  virtual bool IsVariantOn(int32_t index) = 0;
  // A new section holding the variant's parameters; nil when it has none.
  virtual TRef<TIniSection> GetVariantSection(int32_t index) = 0;
  // 0 off, 1 partly, 2 on; the base changes nothing.
  virtual void SetCheckedState(int32_t /*state*/) {}
  // An instance: the index of the effect it refers to (0 "default",
  // 1 "defowntime", 2 "quick", 3 other missing names); a library effect:
  // its "stdidx" (-1 when missing).
  virtual int32_t GetStandardIndex() = 0;
};

// The effects of one document (the transitions list is 0).
class TAbstractEffectManager : public TRefObject {
public:
  static constexpr int32_t kTransitionList = 0;

  // Library effects, then the built-ins the library lacks.
  virtual int32_t GetCount() = 0;
  virtual TAbstractEffectProp* GetEffect(int32_t index) = 0;
  // The slide's (section "Slide<slide + 1>") effect instance.
  virtual TAbstractEffectProp* GetSlideEffect(int32_t list, int32_t slide) = 0;
  virtual double GetSlideEffectTime(int32_t list, int32_t slide) = 0;
  // "time" of the document's effect library.
  virtual UString GetDefaultTimeText() = 0;
  // For each effect both hold, the lower "revision" takes the other's
  // content; bit 0 set when this manager changed, bit 1 when other did.
  virtual int32_t MergeEffects(TAbstractEffectManager* other) = 0;
  // Slide instances of "custom" effects below the library's "revision" are
  // brought up to date.
  virtual void UpdateCustomSlideEffects() = 0;

  // --- Editing, for the editable project (the base edits nothing) ---

  // Drops the cached wrappers after slides or the library changed behind
  // the manager's back; pointers handed out before are stale.
  virtual void ClearCache() {}
  // The default transition time: GetDefaultTimeText as an integer, 0 when
  // missing or malformed.
  virtual int32_t GetDefaultTime();
  virtual void SetDefaultTimeText(const UString& /*text*/) {}
  virtual void SetSlideEffectTime(int32_t /*list*/, int32_t /*slide*/, int32_t /*time*/) {}
  // Some library effect is at least partly switched on.
  virtual bool HasEnabledEffect();
  // The library effect of that name (no built-in); nil when none.
  virtual TAbstractEffectProp* FindLibraryEffect(const UString& /*name*/) { return nullptr; }
  // A new library effect with the source's name and content (the source
  // may belong to another manager); nil when it cannot be made.
  virtual TAbstractEffectProp* AddEffectCopy(TAbstractEffectProp* /*source*/) { return nullptr; }
  // The content of a new effect slide; the base writes InitDefaultEffectSlide.
  virtual void InitEffectSlide(TIniList* section) { InitDefaultEffectSlide(section); }
  // "CoverMode" 1, an empty root container and "ScaleMode" 1.
  static void InitDefaultEffectSlide(TIniList* section);
};

// Which document a manager is made over: a project, the user effects file
// or the common effect store (with its folder, trailing '/').
enum class TEffectDocumentKind : uint8_t { Project, UserEffects, EffectStore };

using TEffectManagerFactory =
    TMethod<TRef<TAbstractEffectManager>(TIniFile* document, TEffectDocumentKind kind, const UString& folder)>;
extern TEffectManagerFactory EffectManagerFactory;

// The installed manager, or a TPlainEffectManager over the document.
TRef<TAbstractEffectManager> CreateEffectManager(TIniFile* document,
                                                 TEffectDocumentKind kind = TEffectDocumentKind::Project,
                                                 const UString& folder = UString());

// The built-in reading of a document's transitions: slide instances through
// the layout's inherited keys, no library effects, no variants, no merging.
class TPlainEffectManager : public TAbstractEffectManager {
public:
  // The document is held for the manager's life.
  explicit TPlainEffectManager(TIniFile* document);
  void Cleanup() override;

  int32_t GetCount() override { return 0; }
  TAbstractEffectProp* GetEffect(int32_t) override { return nullptr; }
  TAbstractEffectProp* GetSlideEffect(int32_t list, int32_t slide) override;
  double GetSlideEffectTime(int32_t list, int32_t slide) override;
  UString GetDefaultTimeText() override;
  int32_t MergeEffects(TAbstractEffectManager*) override { return 0; }
  void UpdateCustomSlideEffects() override {}

protected:
  TIniFile* Document() const noexcept { return fDocument.Get(); }
  TIniList* Library() const;

private:
  TRef<TIniFile> fDocument;
  // Slide instances by slide number, made on first use.
  std::vector<TRef<TAbstractEffectProp>> fSlideEffects;
};

// An effect object of a document read through the layout: inherited values
// follow "ref" into the library. Variants are the effects library's.
class TPlainEffectProp : public TAbstractEffectProp {
public:
  // The effect object is held; the library is borrowed from the document
  // that holds both.
  TPlainEffectProp(TIniList* effect, TIniList* library);
  void Cleanup() override;

  TIniItem* FindItem(const UString& key, bool create) override;
  UString GetValue(const UString& key) override;
  UString GetRefName() override;
  UString GetBaseEffectName() override;
  int32_t GetCheckedState() override;
  int32_t GetVariantCount() override { return 0; }
  TIniItem* GetVariantItem(int32_t) override { return nullptr; }
  bool IsVariantOn(int32_t) override { return false; }
  TRef<TIniSection> GetVariantSection(int32_t index) override;
  int32_t GetStandardIndex() override;

  TIniList* Effect() const noexcept { return fEffect.Get(); }
  TIniList* Library() const noexcept { return fLibrary; }

private:
  TRef<TIniList> fEffect;
  TIniList* fLibrary;
};

// --- The editable project's managers ---

// What an effect manager asks of a document whose slides the project
// library keeps (the editable project: a slide may hold a section of its
// own before it reaches the document). The effects library wraps it in its
// data adapter; slides count from 0.
class TAbstractEffectManagerData : public TRefObject {
public:
  virtual UString GetEffectsFolder() = 0;
  virtual int32_t GetSlideCount() = 0;
  // Nil outside the slides.
  virtual TIniList* GetSlideSection(int32_t index) = 0;
  // The effect library object, made when missing.
  virtual TIniObject* GetMainEffectObject() = 0;
  virtual TIniList* GetSection(const UString& name, bool create) = 0;
  virtual bool SaveToFile(const UString& fileName) = 0;
  virtual bool HasNextSlide(int32_t index) = 0;
  // What the manager changed, for the document's undo.
  virtual void SlideChanged(int32_t index) = 0;
  virtual void LibraryChanged() = 0;
  virtual void SectionChanged(const UString& name) = 0;
  virtual int32_t GetScreenWidth() = 0;
  virtual int32_t GetScreenHeight() = 0;
};

// Makes the manager over such data; the data lives as long as the manager.
using TDataEffectManagerFactory = TMethod<TRef<TAbstractEffectManager>(TAbstractEffectManagerData* data)>;
extern TDataEffectManagerFactory DataEffectManagerFactory;
// Nil without the hook: the project then has no effects to edit.
TRef<TAbstractEffectManager> CreateEffectManagerOver(TAbstractEffectManagerData* data);

// The register of a project's private resource copies.
class TAbstractResourceManager : public TRefObject {
public:
  virtual int32_t GetResourceCount() = 0;
  // The recorded copies moved from the old folder to the new one.
  virtual void MoveFolder(const UString& oldFolder, const UString& newFolder) = 0;
  // Every file the effect refers to is recorded (and copied) as a resource
  // of the kind below the base path.
  virtual void RegisterEffectFiles(TAbstractEffectProp* effect, int32_t kind, const UString& basePath) = 0;
  // The effect's absolute references below the folder become references
  // through the macro.
  virtual void MakeEffectPathsRelative(TAbstractEffectProp* effect, const UString& folder,
                                       const UString& macro) = 0;
};

// Answers the project's resources folder.
using TResourcesFolderCallback = TMethod<UString()>;
using TResourceManagerFactory = TMethod<TRef<TAbstractResourceManager>(TResourcesFolderCallback folderSource)>;
extern TResourceManagerFactory ResourceManagerFactory;
// Nil without the hook: the project then keeps no resource copies.
TRef<TAbstractResourceManager> CreateResourceManager(TResourcesFolderCallback folderSource);

// --- Converter chain ---

// The questions a converter may ask its opener.
enum class TConverterParamType : int32_t { path_buttons = 0, is_effect = 1 };
// Answers into text; a question it does not know leaves the text as it is.
using TExtraParamsCallBack = TMethod<void(TConverterParamType type, UString& text)>;

// One accepted converter of the chain, bound to its source stream.
class TProjectConverter : public TRefObject {
public:
  TProjectConverter(int32_t sourceVersion, int32_t targetVersion)
      : SourceVersion(sourceVersion), TargetVersion(targetVersion) {}
  // The document at TargetVersion; nil when the text does not parse.
  virtual TRef<TIniFile> ConvertToDocument() = 0;
  // True for the marker of a document written by a newer program.
  virtual bool IsNewerVersion() const { return false; }

  int32_t SourceVersion;
  int32_t TargetVersion;
};

using TProjectConverterFactory = TMethod<TRef<TProjectConverter>(
    TStream* stream, int32_t wantedVersion, const UString& fileName, TExtraParamsCallBack callback)>;
extern TProjectConverterFactory ProjectConverterFactory;


}  // namespace tamrel
