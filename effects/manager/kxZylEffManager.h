// The effect manager: the one authority on the transition effects of a
// project-style document (a project, the effect store, the user effects
// file). It keeps the document's effect library (the child objects of the
// effects object "TheEffect" in [Main]), answers which effect each slide's
// transition uses and how long it lasts, offers the built-in effects
// "default", "defowntime" and "quick", and serves the variant slides of
// "custom" effects.
//
// The manager never looks into the document itself: a data adapter
// (TEffectManagerData) says where the slides, the effects object and named
// sections are, and learns through three hooks what the manager changed.
//
// Every effect is handled through a wrapper (TEffectProp) that stands for a
// library effect or for a slide's effect instance ("TheEffect" of class
// "AnEffect" in the slide's section, naming its effect in "ref"); values an
// instance does not hold are read from the effect it names. Effect names
// compare without regard to case and are handed out folded to lower case.
//
// Wrappers are made on first request and cached (library effects by
// child-object position, instances by list and slide); operations return
// the cached wrapper without adding a reference. The cache follows the
// document only through the manager's own operations: whoever inserts or
// removes slides or edits the library behind its back calls ClearCache.
// A manager and its wrappers belong to one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/containers/kxHashLists.h"

namespace tamrel {

class TIniFile;
class TIniItem;
class TIniList;
class TIniObject;
class TIniSection;
class TEffectProp;

// A hash list whose keys compare equal after simple case folding and hash
// with the ELF hash over the low byte of each folded UTF-16 unit. The file
// lists of the resource scans and effect packages compare and hash alike:
// THashFileList is this class.
class THashListIgnoreCase : public THashList {
public:
  using THashList::THashList;
  uint32_t Hash(const UString& key) override;
  bool SameKey(const UString& a, const UString& b) override;
};
using THashFileList = THashListIgnoreCase;

// --- Data adapters ---

// What the manager asks of a document. The list index selects a slide list
// (a project has one, 0); slides count from 0.
class TEffectManagerData : public TRefObject {
public:
  // The folder under which each effect may keep a folder of its own.
  virtual UString GetResourceFolder();
  virtual void SetResourceFolder(const UString& folder);
  virtual int32_t GetListCount();
  virtual int32_t GetSlideCount(int32_t listIndex) = 0;
  // "Slide<n>" (the prefix in any case) gives list 0 and slide n - 1, an
  // unreadable number counting as 0; any other name gives false and 0, 0.
  virtual bool ParseSlideSectionName(const UString& name, int32_t& listIndex, int32_t& slideIndex);
  virtual TIniList* GetSlideSection(int32_t listIndex, int32_t slideIndex) = 0;
  virtual TIniObject* GetEffectsObject() = 0;
  virtual TIniList* GetSection(const UString& name, bool create) = 0;
  virtual bool SaveToFile(const UString& fileName) = 0;
  // Whether the slide is followed by a transition: the next slide's, or the
  // first slide's when the show starts again after the last.
  virtual bool HasEffectAfterSlide(int32_t listIndex, int32_t slideIndex) = 0;
  // Hooks for documents that keep undo steps.
  virtual void SlideChanged(int32_t listIndex, int32_t slideIndex);
  virtual void EffectsChanged();
  virtual void SectionChanged(const UString& name);
  virtual int32_t GetScreenWidth() = 0;
  virtual int32_t GetScreenHeight() = 0;

private:
  UString fResourceFolder;
};

// The adapter over a plain project-style document, which it neither
// references nor releases: the creator keeps the document alive as long as
// the adapter and its manager. [Main] and [Times] are created, empty, when
// a read needs them.
class TIniEffectManagerData : public TEffectManagerData {
public:
  explicit TIniEffectManagerData(TIniFile* document) : fDocument(document) {}

  TIniFile* Document() const noexcept { return fDocument; }

  // [Times] "opt_slidescount", 0 when absent or not a number, at most the
  // document's section count.
  int32_t GetSlideCount(int32_t listIndex) override;
  // "Slide<slideIndex + 1>", found but never created.
  TIniList* GetSlideSection(int32_t listIndex, int32_t slideIndex) override;
  // "TheEffect" of [Main] (found by name); made of class "AnEffect" with
  // "time" = 2000 when missing.
  TIniObject* GetEffectsObject() override;
  TIniList* GetSection(const UString& name, bool create) override;
  bool SaveToFile(const UString& fileName) override;
  // The last slide has one only when [Main] "opt_repeat" is 0 (absent or
  // not a number counts as 2).
  bool HasEffectAfterSlide(int32_t listIndex, int32_t slideIndex) override;
  // [Main] "opt_scr_width" and "opt_scr_height"; 1920 x 1080 by default.
  int32_t GetScreenWidth() override;
  int32_t GetScreenHeight() override;

protected:
  TIniList* MainSection();
  TIniList* TimesSection();

private:
  TIniFile* fDocument;
};

// The same with a fixed screen size (X the width, Y the height).
class TEffManagerData_Size : public TIniEffectManagerData {
public:
  TEffManagerData_Size(TIniFile* document, TPoint size)
      : TIniEffectManagerData(document), fWidth(size.X), fHeight(size.Y) {}

  int32_t GetScreenWidth() override { return fWidth; }
  int32_t GetScreenHeight() override { return fHeight; }

private:
  int32_t fWidth;
  int32_t fHeight;
};

// --- The manager ---

class TZYLEffectManager : public TRefObject {
public:
  // Owns the adapter from now on.
  explicit TZYLEffectManager(TRef<TEffectManagerData> data);

  void Cleanup() override;

  // Forwarded to the adapter.
  virtual int32_t GetSlideCount(int32_t listIndex);
  virtual int32_t GetScreenWidth();
  virtual int32_t GetScreenHeight();
  // The wrapper factory; user-effect managers make wrappers of their own.
  virtual TRef<TEffectProp> CreateEffectProp(TIniObject* object);
  // Tells the adapter that the library changed.
  virtual void EffectsChanged();
  // Releases every cached wrapper of library effects and slide instances;
  // the built-ins stay.
  virtual void ClearCache();
  // Takes the library effect out of the document and releases its wrapper
  // (the caller's pointer is stale afterwards); false when it is none.
  virtual bool DeleteEffect(TEffectProp* effect);

  TEffectManagerData* Data() const noexcept { return fData.Get(); }
  bool BuiltinsEnabled() const noexcept { return fBuiltinsEnabled; }

  // The real paths of "effectstore.ini" and "effectuser.ini" in "%effects%".
  static UString GetEffectStoreFileName();
  static UString GetUserEffectsFileName();

  // Library effects plus, with built-ins on, each built-in no library effect
  // is named after.
  int32_t GetCount();
  int32_t CountEffects(bool includeBuiltins);
  // Library effects in child-object order, then the missing built-ins in the
  // order "default", "defowntime", "quick"; nil outside.
  TEffectProp* GetEffect(int32_t index);
  // The position of the library effect among the effects object's child
  // objects; -1 when none.
  int32_t IndexOfEffect(const UString& name);
  // The library effect, else the built-in of that name (a library effect
  // hides the built-in it is named after); nil when neither.
  TEffectProp* FindEffect(const UString& name);
  TEffectProp* GetBuiltinEffect(const UString& name);
  // A new "custom" library effect named by a braced GUID, with one variant.
  TEffectProp* AddCustomEffect();

  TIniObject* GetEffectsObject();
  // The effects object's "time": the default transition time in ms.
  int32_t GetDefaultTime();
  UString GetDefaultTimeText();
  void SetDefaultTimeText(const UString& text);
  // Some effect of the library (built-ins included) is at least partly on.
  bool HasEnabledEffect();

  UString GetResourceFolder();
  void SetResourceFolder(const UString& folder);
  // The resource folder, '/', the name and '/'. Names come from documents
  // others write, so one that could leave the folder (empty, "." or "..",
  // holding '/', '\' or a control character) has none: empty.
  UString GetEffectFolder(const UString& name);

  // The slide's effect instance, made with "ref" = "default" when the slide
  // section has none; nil for a slide or list outside the document or a
  // slide without a section.
  TEffectProp* GetSlideEffect(int32_t listIndex, int32_t slideIndex);
  TRef<TEffectProp> CreateSlideEffect(int32_t listIndex, int32_t slideIndex);
  // The transition time in ms; a negative slide asks for the default time.
  int32_t GetSlideEffectTime(int32_t listIndex, int32_t slideIndex);
  // A negative slide sets the default time; an instance of "default" or
  // "defowntime" switches between them as the time leaves or meets the
  // default; "quick" keeps no time.
  void SetSlideEffectTime(int32_t listIndex, int32_t slideIndex, int32_t time);

  // --- Moving effects between documents ---

  // Gives the slide the effect source (of this or any manager): the library
  // effect is brought over under its own name when this library lacks it or
  // holds another revision (keeping its variant selection), and the slide's
  // instance is rewritten from the source and switched on when it was off.
  void AssignSlideEffect(int32_t listIndex, int32_t slideIndex, TEffectProp* source, bool withVariants);
  // Effect by effect the higher "revision" wins; a stored copy that loses
  // is disabled, this library's copy keeps its enable state. Empty variant
  // slides are filled from the other side. Bit 0: this library changed;
  // bit 1: other's.
  int32_t MergeEffectsFrom(TZYLEffectManager* other);
  // Brings instances of custom effects older than their library effect up
  // to it, keeping their time, smoothing and variant selection.
  void UpdateSlideEffects();
  void UpdateSlideEffect(int32_t listIndex, int32_t slideIndex, TEffectProp* lib);

  // --- Further editing of the library ---

  // Each library effect into other: over its effect of that name, else
  // into a new custom effect there.
  void ExportEffectsTo(TZYLEffectManager* other, bool withVariants);
  // A new custom effect in the source's manager with the source's content
  // and folder, and copies of its variant slides under new GUID names; nil
  // for an instance whose effect is missing.
  static TEffectProp* DuplicateEffect(TEffectProp* source, const UString& caption);
  // Enabled, or referred to by some slide.
  bool IsEffectInUse(const UString& name);
  bool IsEffectIndexOutOfRange(int32_t index);
  int32_t IndexOfEffectProp(TEffectProp* effect);
  // A standard effect's settings are its content (the target keeps its
  // group and caption); a custom one's are its time, variant keys and user
  // properties.
  static bool CopyEffectSettings(TEffectProp* source, TEffectProp* target);
  // A detached section with the effect's own items of the comma list.
  static TRef<TIniSection> MakeSectionFromKeys(TEffectProp* effect, const UString& keys);
  static void ApplySectionValues(TEffectProp* effect, TIniList* list);
  // "revision" := now (UTC days since 1899-12-30); a local effect stamps the
  // library effect it refers to. The stamped item.
  TIniItem* TouchRevision(TEffectProp* effect);
  static void CopyMissingItems(TIniList* source, TIniList* target);
  // Removes every item of the effect's object not named in the list; the
  // number removed.
  static int32_t DeleteUnlistedItems(TEffectProp* effect, const std::vector<UString>& names);
  // Folder/Name, or Folder/base_N.ext with the first N >= 1 that is free.
  static UString UniqueFileName(const UString& folder, const UString& name);
  // "a.b.key": the keyed item below the child objects a and b; nil when a
  // segment is missing or empty.
  static TIniItem* FindItemByPath(TIniList* list, const UString& path);

private:
  TRef<TEffectProp>& BuiltinSlot(int32_t builtin);

  std::vector<TRef<TEffectProp>> fEffects;
  std::vector<std::vector<TRef<TEffectProp>>> fSlideEffects;
  TRef<TEffectProp> fDefaultEffect;
  TRef<TEffectProp> fDefOwnTimeEffect;
  TRef<TEffectProp> fQuickEffect;
  TRef<TEffectManagerData> fData;
  bool fBuiltinsEnabled = true;
};

// --- The wrapper ---

// A library effect (any class but "AnEffect") or a slide's effect instance.
// The wrapper holds one reference to its object, so an object taken out of
// the document stays usable through it.
class TEffectProp : public TRefObject {
public:
  TEffectProp(TIniObject* object, TZYLEffectManager* manager);

  void Cleanup() override;

  // The variant slide: the section "effect_" + the variant item's value,
  // made from the default template with create. An instance answers for the
  // effect it refers to.
  virtual TIniList* GetVariantSlide(int32_t index, bool create);
  // The section "effect_" + name.
  virtual TIniList* GetEffectSection(const UString& name, bool create);
  virtual int32_t GetTime();
  // Copies the source's items and child objects (name and class stay) and,
  // between library effects with withVariants, their variant slides.
  virtual void Assign(TEffectProp* source, bool withVariants);
  virtual void Save() {}
  // Writes the background and screen keys of the played slide.
  virtual void PrepareVariantSection(TIniList* section);
  virtual void SetNameAndKind(const UString& name, const UString& kind);

  TIniObject* Object() const noexcept { return fObject.Get(); }
  TZYLEffectManager* Manager() const noexcept { return fManager; }

  bool IsSlideEffect();
  // "ref" of an instance, the name of a library effect; lower case.
  UString GetRefName();
  // The kind: a library effect's class; for an instance, the kind of the
  // library effect it refers to, else its "ref" as stored.
  UString GetBaseEffectName();
  bool IsLocal();
  int32_t GetStdIndex();
  double GetRevision();

  TIniItem* FindItem(const UString& key, bool create);
  UString GetValue(const UString& key);
  bool SetValue(const UString& key, const UString& value);

  // An instance answers with the keys of the effect it refers to; the list
  // lives as long as that wrapper.
  const std::vector<UString>& GetEnableKeys();
  // 0 off, 1 partly on, 2 on.
  int32_t GetEnabledState();
  bool IsEnabled() { return GetEnabledState() != 0; }
  void SetEnabledState(int32_t state);
  void Disable() { SetEnabledState(0); }
  // The digit state of an enable key's value, and its digits rewritten for
  // a state (an empty value counting as "0").
  static int32_t DigitState(const UString& digits);
  static UString RewriteDigits(const UString& digits, int32_t state);

  // Makes this a library effect of the source's name, kind and content.
  void CopyEffectFrom(TEffectProp* source, bool withVariants);
  UString GetEffectFolder();

  // --- Variants of custom effects ---

  // The comma list of "sectionfield" ("checked" or none: no variant keys).
  std::vector<UString> GetVariantKeys();
  int32_t GetVariantCount();
  // The item "slide_" + one digit group per variant key (the last key the
  // fastest-changing); "slide_1" without variant keys.
  TIniItem* GetVariantItem(int32_t index);
  bool IsVariantEnabled(int32_t index);
  // A detached copy of the variant slide with the user properties and the
  // background applied, for playing; nil when there is no such slide.
  TRef<TIniSection> MakeVariantSection(int32_t index);
  void ApplyUserProperties(TIniList* section);
  TIniItem* FindUserProperty(const UString& id);
  // Keeps the selection of variants by slide name across a replacement.
  void SaveVariantSelection(TIniList* list);
  void RestoreVariantSelection(TIniList* list);
  // The default template of a new variant slide.
  static void InitVariantSlide(TIniList* section);
  static void AddEffectBufferImage(TIniObject* root, int32_t buffer);

private:
  // The library effect an instance refers to (nil when none or for a
  // library effect).
  TEffectProp* ReferencedEffect();
  TEffectProp* ReferencedLibraryEffect();
  bool IsCustom();
  UString OwnValueOr(const UString& key, const UString& fallback);
  void CopyVariantSlides(TEffectProp* source);
  void RefreshEnableKeys();

  std::vector<UString> fEnableKeys;
  int32_t fKindCache = 0;  // 0 unknown, 1 instance, -1 library effect
  TZYLEffectManager* fManager;
  TRef<TIniObject> fObject;
};

}  // namespace tamrel
