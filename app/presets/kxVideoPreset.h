// Video presets: what a conversion may change (a tree of properties read
// from a package's "preset.xml"), the slide template each converted file is
// built from, and the substitution keys that carry property values into
// that template. A package is a zip "<name>.zylvc"; loading extracts it into
// a fresh temporary folder, and the template document is read from there on
// every lookup (nothing of it is cached, so presets never share state). The
// folder goes with the last preset (the loaded one or a clone) reading it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TIniItem;
class TIniList;
class TXMLElement;
class TZYLVideoPreset;

// One property. Its stored value is empty until set; GetValue applies the
// list joining and the default.
class TVCPropItem : public TRefObject {
public:
  TVCPropItem(TVCPropItem* parent, TZYLVideoPreset* preset) : fParent(parent), fPreset(preset) {}
  void Cleanup() override;

  // The attribute's text, empty when absent.
  virtual UString GetAttribute(const UString& name) = 0;

  UString GetGuid() { return GetAttribute(u"guid"); }
  UString GetCaption() { return GetAttribute(u"caption"); }
  UString GetSubtype() { return GetAttribute(u"subtype"); }
  // A "list" joins its children's values with its separator (none before
  // the first non-empty text); an empty result falls back to "default".
  UString GetValue();
  const UString& StoredValue() const noexcept { return fValue; }
  void SetValue(const UString& value) { fValue = value; }
  // The guids from the top level down, joined by ':'.
  UString GetPath();

  int32_t ChildCount() const noexcept { return static_cast<int32_t>(fChildren.size()); }
  TVCPropItem* ChildAt(int32_t index) const noexcept;
  // Guids compared ignoring case; nil when none.
  TVCPropItem* FindChildByGuid(const UString& guid);
  TVCPropItem* Parent() const noexcept { return fParent; }
  TZYLVideoPreset* Preset() const noexcept { return fPreset; }

protected:
  std::vector<TRef<TVCPropItem>> fChildren;

private:
  TVCPropItem* fParent;
  TZYLVideoPreset* fPreset;
  UString fValue;
};

// A property over its "prop" element (the root over "properties"); the
// element belongs to the preset's template element.
class TXMLVCPropItem : public TVCPropItem {
public:
  TXMLVCPropItem(TXMLElement* element, TVCPropItem* parent, TZYLVideoPreset* preset);
  UString GetAttribute(const UString& name) override;

private:
  TXMLElement* fElement;
};

// One substitution key with its child keys.
class TVCKeyItem : public TRefObject {
public:
  explicit TVCKeyItem(TVCKeyItem* parent) : fParent(parent) {}
  void Cleanup() override;

  virtual UString GetAttribute(const UString& name) = 0;

  int32_t ChildCount() const noexcept { return static_cast<int32_t>(fChildren.size()); }
  TVCKeyItem* ChildAt(int32_t index) const noexcept;
  // This key or a descendant, depth first, whose "guid" equals the text
  // exactly (case-sensitive); nil when none.
  TVCKeyItem* FindByGuid(const UString& guid);
  TVCKeyItem* Parent() const noexcept { return fParent; }

protected:
  std::vector<TRef<TVCKeyItem>> fChildren;

private:
  TVCKeyItem* fParent;
};

// A key over its "key" element (the root over "subst").
class TXMLVCKeyItem : public TVCKeyItem {
public:
  TXMLVCKeyItem(TXMLElement* element, TVCKeyItem* parent);
  UString GetAttribute(const UString& name) override;

private:
  TXMLElement* fElement;
};

class TZYLVideoPreset : public TRefObject {
public:
  void Cleanup() override;

  virtual UString GetName() = 0;
  // An independent preset of the same definition whose stored values are
  // this one's effective values (defaults included).
  virtual TRef<TZYLVideoPreset> Clone() = 0;
  // The item or object at the ':'-path inside the subst section's
  // "container"; nil when any part is missing. Detached from its document.
  virtual TRef<TIniItem> GetSubstItem(const UString& path) = 0;
  // The slide template of the slide (0-based); nil when missing.
  virtual TRef<TIniList> GetSlideSection(int32_t index) = 0;
  // A section of the template document; nil when missing.
  virtual TRef<TIniList> GetSection(const UString& name) = 0;

  int32_t PropCount() const noexcept { return fPropRoot ? fPropRoot->ChildCount() : 0; }
  TVCPropItem* PropAt(int32_t index) const noexcept { return fPropRoot ? fPropRoot->ChildAt(index) : nullptr; }
  int32_t KeyCount() const noexcept { return fKeyRoot ? fKeyRoot->ChildCount() : 0; }
  TVCKeyItem* KeyAt(int32_t index) const noexcept { return fKeyRoot ? fKeyRoot->ChildAt(index) : nullptr; }
  TVCPropItem* PropRoot() const noexcept { return fPropRoot.Get(); }

  // Guids compared ignoring case; an empty path gives the property root.
  TVCPropItem* FindProp(const UString& path);
  // The first key, depth first, whose "guid" is the property's path
  // (case-sensitive); nil when none.
  TVCKeyItem* FindKeyForProp(TVCPropItem* prop);

  // Replaces the list's content by nested "propitem" objects named by guid,
  // each with its "Value" when not empty; subtrees without values are left
  // out.
  void SaveValues(TIniList* list);
  // Stored values from such objects; whatever is missing becomes empty, so
  // an empty list clears every value.
  void LoadValues(TIniList* list);

protected:
  TRef<TVCPropItem> fPropRoot;
  TRef<TVCKeyItem> fKeyRoot;
};

class TXMLVideoPreset : public TZYLVideoPreset {
public:
  // Takes the "template" element; the folder gets a final '/'.
  TXMLVideoPreset(const UString& folder, TRef<TXMLElement> templateElement);
  void Cleanup() override;

  UString GetName() override;
  TRef<TZYLVideoPreset> Clone() override;
  TRef<TIniItem> GetSubstItem(const UString& path) override;
  TRef<TIniList> GetSlideSection(int32_t index) override;
  TRef<TIniList> GetSection(const UString& name) override;

  const UString& Folder() const noexcept { return fFolder; }
  // The template document's path in the package folder.
  UString TemplateFileName();
  // Keeps the holder of the folder (shared with the clones): the last
  // preset to go lets it go.
  void ShareFolderHold(TRef<TRefObject> hold) { fFolderHold = std::move(hold); }

private:
  UString fFolder;
  TRef<TXMLElement> fTemplate;
  TRef<TRefObject> fFolderHold;
};

// Nil for a nil preset.
TRef<TZYLVideoPreset> ClonePreset(TZYLVideoPreset* preset);

// Extracts folder/name.zylvc into a new temporary folder and reads its
// "preset.xml"; nil when the package or "preset.xml" is missing or the
// document is no preset. An unreadable archive raises the reader's error.
TRef<TZYLVideoPreset> LoadPresetPackage(const UString& name, const UString& folder);
// Nil when the file cannot be read or parsed or has no "template" element.
TRef<TZYLVideoPreset> LoadPresetXml(const UString& path);

}  // namespace tamrel
