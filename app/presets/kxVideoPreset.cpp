/*
 * Holds a video preset read from an XML template. It has a tree of properties whose values are
 * edited, and a tree of substitution keys taken from the first slide's subst element. Both trees
 * are built over the template's XML elements. Property values live in the prop items rather than
 * in the XML. SaveValues and LoadValues move them to and from INI blocks named by guid, and Clone
 * copies them onto a rebuilt tree. Sections of the template's INI file are loaded from disk on
 * each call and handed out detached. LoadPresetPackage unzips a package into a temporary folder
 * whose hold the preset keeps.
 */
#include "app/presets/kxVideoPreset.h"

#include "core/files/kpFileUtils.h"
#include "core/files/kxTempFolders.h"
#include "core/streams/kpFileStream.h"
#include "core/text/kxCaseFolding.h"
#include "formats/objtext/kxIni.h"
#include "formats/xml/kxDOM.h"
#include "formats/xml/kxXMLAnalyzer.h"
#include "formats/zip/kxFileUnzipper.h"
#include "project/walkers/kxTemplateIniUtils.h"

namespace tamrel {

namespace {

constexpr char16_t kPropItemClass[] = u"propitem";
constexpr char16_t kValueKey[] = u"Value";
constexpr char16_t kContainerObject[] = u"container";

// The named children of an element, in document order.
template <typename TVisit>
void ForEachChildNamed(TXMLElement* element, const UString& name, TVisit visit) {
  for (TXMLElement* child = element->FindNextChild(name, nullptr); child; child = element->FindNextChild(name, child))
    visit(child);
}

// Splits at every ':' and keeps empty parts: "a:b" gives {"a","b"}, "a:" gives {"a",""} and ""
// gives {""}.
std::vector<UString> SplitPath(const UString& path) {
  std::vector<UString> parts;
  size_t start = 0;
  for (;;) {
    const size_t colon = path.find(u':', start);
    parts.push_back(path.substr(start, colon == UString::npos ? UString::npos : colon - start));
    if (colon == UString::npos) return parts;
    start = colon + 1;
  }
}

// Writes the property's block into the list; false (and nothing left) when
// neither it nor a descendant has a value.
// Blocks are named by guid, compared as the object lookup compares names.
bool SameBlockName(const UString& a, const UString& b) { return TByteString::FromText(a).CompareTextIgnoreCase(b) == 0; }

// How many siblings before the child share its guid: a preset may hold twins,
// and the n-th twin's values are in the n-th block of the name.
int32_t TwinIndex(const TVCPropItem* parent, int32_t child) {
  const UString guid = parent->ChildAt(child)->GetGuid();
  int32_t twins = 0;
  // For guids A, B, A the second A counts one earlier twin and gets index 1.
  for (int32_t i = 0; i < child; ++i) twins += SameBlockName(parent->ChildAt(i)->GetGuid(), guid) ? 1 : 0;
  return twins;
}

bool HasLaterTwin(const TVCPropItem* parent, int32_t child) {
  const UString guid = parent->ChildAt(child)->GetGuid();
  for (int32_t i = child + 1; i < parent->ChildCount(); ++i)
    if (SameBlockName(parent->ChildAt(i)->GetGuid(), guid)) return true;
  return false;
}

// The n-th object block of the name (0 the first); nil when there are fewer.
TIniObject* NthBlockNamed(const TIniList* list, const UString& name, int32_t n) {
  if (!list) return nullptr;
  for (TIniObject* block = IniFirstObject(list); block; block = IniNextObject(block))
    if (block->Key().CompareTextIgnoreCase(name) == 0 && n-- == 0) return block;
  return nullptr;
}

// A prop's block: the last of its name, or for twins the one of its order.
const TIniObject* BlockOf(const TVCPropItem* parent, int32_t child, const TIniList* list) {
  const UString guid = parent->ChildAt(child)->GetGuid();
  const int32_t twin = TwinIndex(parent, child);
  // A guid with no twins uses the plain lookup by name. Twins are picked by position among the
  // blocks of that name.
  if (twin == 0 && !HasLaterTwin(parent, child)) return list ? IniFindObject(list, guid) : nullptr;
  return NthBlockNamed(list, guid, twin);
}

// The children's blocks into the list; true when any holds a value. A twin
// followed by another keeps its block, empty or not, so that the order tells
// them apart.
bool SaveChildBlocks(const TVCPropItem* parent, TIniList* list) {
  bool wrote = false;
  for (int32_t i = 0; i < parent->ChildCount(); ++i) {
    TVCPropItem* prop = parent->ChildAt(i);
    // The block is made without a parent and is added to the list only when kept.
    TRef<TIniObject> block = MakeRef<TIniObject>(nullptr, prop->GetGuid(), kPropItemClass);
    bool holds = false;
    if (const UString value = prop->GetValue(); !value.empty()) {
      IniWriteString(block.Get(), kValueKey, value);
      holds = true;
    }
    // The recursion is written first so that it always runs. With holds || ... it would be skipped
    // once a value was found, and the descendants' blocks would be lost.
    holds = SaveChildBlocks(prop, block.Get()) || holds;
    // For guids A, B, A with only the second A set, the first A's empty block is still added, so
    // the second A's block sits at index 1, where BlockOf looks for it.
    if (holds || HasLaterTwin(parent, i)) list->Add(block.Get());
    wrote = wrote || holds;
  }
  return wrote;
}

void LoadChildBlocks(TVCPropItem* parent, const TIniList* list) {
  for (int32_t i = 0; i < parent->ChildCount(); ++i) {
    TVCPropItem* prop = parent->ChildAt(i);
    const TIniObject* block = BlockOf(parent, i, list);
    // A missing block clears the value, so GetValue falls back to the "default" attribute.
    prop->SetValue(block ? IniReadString(block, kValueKey, UString()) : UString());
    // A null block clears the whole subtree, since BlockOf returns nil for a null list.
    LoadChildBlocks(prop, block);
  }
}

void CopyPropValues(TVCPropItem* source, TVCPropItem* target) {
  // Only non-empty values are copied. Children are paired by index, up to the shorter of the two
  // lists.
  if (const UString value = source->GetValue(); !value.empty()) target->SetValue(value);
  for (int32_t i = 0; i < source->ChildCount() && i < target->ChildCount(); ++i)
    CopyPropValues(source->ChildAt(i), target->ChildAt(i));
}

// Takes the item out of its document so that it outlives it.
template <typename T>
TRef<T> DetachedReference(T* item) {
  if (!item) return nullptr;
  // The reference is taken before detaching, so the item survives once its document is released.
  TRef<T> kept = TRef<T>::Share(item);
  IniDetachItem(item);
  return kept;
}

}  // namespace

// --- TVCPropItem ---------------------------------------------------------------

void TVCPropItem::Cleanup() {
  fChildren.clear();
  TRefObject::Cleanup();
}

UString TVCPropItem::GetValue() {
  UString value;
  // A "list" property's value is its children's values joined by "separator", default ",":
  // children "a" and "b" give "a,b".
  if (SameTextIgnoreCase(GetSubtype(), u"list")) {
    UString separator = GetAttribute(u"separator");
    if (separator.empty()) separator = u",";
    for (const TRef<TVCPropItem>& child : fChildren) {
      if (!value.empty()) value += separator;
      value += child->GetValue();
    }
  } else {
    value = fValue;
  }
  // An empty result, including a list with no children, falls back to the "default" attribute.
  if (value.empty()) value = GetAttribute(u"default");
  return value;
}

UString TVCPropItem::GetPath() {
  if (fParent)
    if (const UString parentPath = fParent->GetPath(); !parentPath.empty()) return parentPath + u':' + GetGuid();
  return GetGuid();
}

TVCPropItem* TVCPropItem::ChildAt(int32_t index) const noexcept {
  return index >= 0 && index < ChildCount() ? fChildren[index].Get() : nullptr;
}

TVCPropItem* TVCPropItem::FindChildByGuid(const UString& guid) {
  for (const TRef<TVCPropItem>& child : fChildren)
    if (SameTextIgnoreCase(child->GetGuid(), guid)) return child.Get();
  return nullptr;
}

TXMLVCPropItem::TXMLVCPropItem(TXMLElement* element, TVCPropItem* parent, TZYLVideoPreset* preset)
    : TVCPropItem(parent, preset), fElement(element) {
  ForEachChildNamed(element, u"prop", [this, preset](TXMLElement* child) {
    fChildren.push_back(MakeRef<TXMLVCPropItem>(child, this, preset));
  });
}

UString TXMLVCPropItem::GetAttribute(const UString& name) { return fElement->GetAttribute(name); }

// --- TVCKeyItem -------------------------------------------------------------------

void TVCKeyItem::Cleanup() {
  fChildren.clear();
  TRefObject::Cleanup();
}

TVCKeyItem* TVCKeyItem::ChildAt(int32_t index) const noexcept {
  return index >= 0 && index < ChildCount() ? fChildren[index].Get() : nullptr;
}

TVCKeyItem* TVCKeyItem::FindByGuid(const UString& guid) {
  // The "guid" attribute is compared exactly, with case. The key itself is checked before its
  // children, depth first.
  if (GetAttribute(u"guid") == guid) return this;
  for (const TRef<TVCKeyItem>& child : fChildren)
    if (TVCKeyItem* found = child->FindByGuid(guid)) return found;
  return nullptr;
}

TXMLVCKeyItem::TXMLVCKeyItem(TXMLElement* element, TVCKeyItem* parent) : TVCKeyItem(parent), fElement(element) {
  ForEachChildNamed(element, u"key", [this](TXMLElement* child) {
    fChildren.push_back(MakeRef<TXMLVCKeyItem>(child, this));
  });
}

UString TXMLVCKeyItem::GetAttribute(const UString& name) { return fElement->GetAttribute(name); }

// --- TZYLVideoPreset -----------------------------------------------------------------

void TZYLVideoPreset::Cleanup() {
  fPropRoot.Reset();
  fKeyRoot.Reset();
  TRefObject::Cleanup();
}

TVCPropItem* TZYLVideoPreset::FindProp(const UString& path) {
  TVCPropItem* prop = fPropRoot.Get();
  // An empty path names the root property.
  if (!prop || path.empty()) return prop;
  for (const UString& guid : SplitPath(path)) {
    prop = prop->FindChildByGuid(guid);
    if (!prop) return nullptr;
  }
  return prop;
}

TVCKeyItem* TZYLVideoPreset::FindKeyForProp(TVCPropItem* prop) {
  if (!prop) return nullptr;
  // Keys are matched against the property's full ':' path, not just its own guid.
  const UString path = prop->GetPath();
  for (int32_t i = 0; i < KeyCount(); ++i)
    if (TVCKeyItem* found = KeyAt(i)->FindByGuid(path)) return found;
  return nullptr;
}

void TZYLVideoPreset::SaveValues(TIniList* list) {
  if (!list) return;
  list->Clear();
  // The list is cleared first, so properties without values leave no block behind.
  if (fPropRoot) SaveChildBlocks(fPropRoot.Get(), list);
}

void TZYLVideoPreset::LoadValues(TIniList* list) {
  if (fPropRoot) LoadChildBlocks(fPropRoot.Get(), list);
}

// --- TXMLVideoPreset -------------------------------------------------------------------

TXMLVideoPreset::TXMLVideoPreset(const UString& folder, TRef<TXMLElement> templateElement)
    : fFolder(WithTrailingSlash(folder)), fTemplate(std::move(templateElement)) {
  // Without a body the preset keeps no trees, and FindProp and KeyCount find nothing.
  TXMLElement* body = fTemplate ? fTemplate->FindChild(u"body") : nullptr;
  if (!body) return;
  if (TXMLElement* properties = body->FindChild(u"properties"))
    fPropRoot = MakeRef<TXMLVCPropItem>(properties, nullptr, this);
  if (TXMLElement* slide = body->FindChild(u"slide"))
    if (TXMLElement* subst = slide->FindChild(u"subst")) fKeyRoot = MakeRef<TXMLVCKeyItem>(subst, nullptr);
}

void TXMLVideoPreset::Cleanup() {
  // The trees point into the template element: they go first.
  TZYLVideoPreset::Cleanup();
  fTemplate.Reset();
  fFolderHold.Reset();
}

UString TXMLVideoPreset::GetName() { return fTemplate ? fTemplate->GetAttribute(u"name") : UString(); }

UString TXMLVideoPreset::TemplateFileName() {
  return fTemplate ? fFolder + fTemplate->GetAttribute(u"filename") : UString();
}

TRef<TZYLVideoPreset> TXMLVideoPreset::Clone() {
  TRef<TXMLElement> copy;
  if (fTemplate) {
    // The template element is deep-copied, so the clone's trees point into its own XML.
    copy = fTemplate->CreateSame();
    copy->Assign(fTemplate.Get());
  }
  TRef<TXMLVideoPreset> clone = MakeRef<TXMLVideoPreset>(fFolder, std::move(copy));
  // Sharing the hold keeps the unpacked package folder in place for as long as the clone exists.
  clone->ShareFolderHold(fFolderHold);
  // Values are held in the prop items, not the XML, so they are copied onto the clone's freshly
  // built tree.
  for (int32_t i = 0; i < PropCount() && i < clone->PropCount(); ++i) CopyPropValues(PropAt(i), clone->PropAt(i));
  return clone;
}

TRef<TIniList> TXMLVideoPreset::GetSection(const UString& name) {
  TRef<TIniFile> document = MakeRef<TIniFile>();
  // Each call reads the template file anew. A file that fails to load gives nil.
  if (!document->LoadFromFile(TemplateFileName())) return nullptr;
  return DetachedReference(IniFindSection(document.Get(), name));
}

TRef<TIniList> TXMLVideoPreset::GetSlideSection(int32_t index) {
  TXMLElement* body = fTemplate ? fTemplate->FindChild(u"body") : nullptr;
  if (!body || index < 0) return nullptr;
  TXMLElement* slide = body->FindNextChild(u"slide", nullptr);
  // Walks to the index-th slide element. Past the last slide, the result is nil.
  for (int32_t i = 0; slide && i < index; ++i) slide = body->FindNextChild(u"slide", slide);
  TXMLElement* link = slide ? slide->FindChild(u"sectionlink") : nullptr;
  return link ? GetSection(link->GetAttribute(u"section")) : nullptr;
}

TRef<TIniItem> TXMLVideoPreset::GetSubstItem(const UString& path) {
  TXMLElement* body = fTemplate ? fTemplate->FindChild(u"body") : nullptr;
  TXMLElement* slide = body ? body->FindChild(u"slide") : nullptr;
  TXMLElement* subst = slide ? slide->FindChild(u"subst") : nullptr;
  // The source items come from the container object of the section that the first slide's subst
  // names.
  if (!subst) return nullptr;
  TRef<TIniFile> document = MakeRef<TIniFile>();
  if (!document->LoadFromFile(TemplateFileName())) return nullptr;
  TIniList* section = IniFindSection(document.Get(), subst->GetAttribute(u"section"));
  TIniObject* container = section ? IniFindObject(section, kContainerObject) : nullptr;
  // An empty path would name the container itself, which is no source.
  if (!container || path.empty()) return nullptr;
  // Passing false to FindIniPath, where ApplyPresetKey passes true, looks the path up in the
  // source container.
  return DetachedReference(kxTemplateIniUtils::FindIniPath(container, path, false));
}

// --- Loading ---------------------------------------------------------------------------

TRef<TZYLVideoPreset> ClonePreset(TZYLVideoPreset* preset) { return preset ? preset->Clone() : nullptr; }

TRef<TZYLVideoPreset> LoadPresetPackage(const UString& name, const UString& folder) {
  // The package is "<folder>/<name>.zylvc". A missing package gives nil before anything is
  // unpacked.
  const UString package = WithTrailingSlash(folder) + name + u".zylvc";
  if (!PathIsFile(package)) return nullptr;
  TRef<TTempFolderHold> hold = MakeRef<TTempFolderHold>();
  // Each load unpacks into a new GUID-named folder under the temporary hold, so two loads never
  // share files.
  const UString target = hold->Path() + GUIDToText(NewGUID()) + u'/';
  CreateFolderPath(target);
  MakeRef<TFileUnzipper>()->UnzipAll(package, target);
  const UString xml = target + u"preset.xml";
  TRef<TZYLVideoPreset> preset = PathIsFile(xml) ? LoadPresetXml(xml) : nullptr;
  // The preset keeps the hold. If loading failed, the hold is released when this function returns.
  if (auto* loaded = dynamic_cast<TXMLVideoPreset*>(preset.Get())) loaded->ShareFolderHold(std::move(hold));
  return preset;
}

TRef<TZYLVideoPreset> LoadPresetXml(const UString& path) {
  TRef<TXMLElement> root = NewXMLElement(u"root");
  try {
    TRef<TFileStream> stream = TFileStream::CreateOpen(path, am_Read, dm_DenyNone, om_OpenExisting);
    // The file is parsed under a synthetic root. Stream errors thrown while opening or reading
    // give nil.
    if (XMLLoadFromStream(stream.Get(), root.Get()) != xl_Loaded) return nullptr;
  } catch (const std::exception&) {
    return nullptr;
  }
  TXMLElement* element = root->FindChild(u"template");
  if (!element) return nullptr;
  // Detaching the template element lets it outlive the root. Its "filename" attribute is later
  // resolved against this XML's folder.
  TRef<TXMLElement> templateElement = root->DetachChild(element);
  return MakeRef<TXMLVideoPreset>(ExtractFolderPart(path, true), std::move(templateElement));
}

}  // namespace tamrel
