/*
 * Builds and queries the XML node tree. TAnalyzer::Parse hands tokens to an element's
 * ParseContent, which turns attribute tokens into raw attribute records and start tags into
 * children made by CreateElement, recursing through ParseStartTag with the depth counted by the
 * analyser. TBaseXMLElement keeps its children in a counted array holding the owning references,
 * mirrored by sibling links that FindNextChild and Walk follow. Values are decoded only when read,
 * by DecodeText and FindEntity against a lazily built process-wide entity table. Assign copies
 * deeply by having each child make an empty twin with CreateSame and copy into it.
 */
#include "formats/xml/kxDOM.h"

#include <algorithm>
#include <utility>

#include "core/base/BuildOnce.h"
#include "formats/xml/xmlEntity.h"

namespace tamrel {

namespace {

// Shared by XMLEntities, which builds the table once, and FinalizeKxDOM, which tears it down.
TBuildOnce gEntitiesBuild;
TEntityStorage* gEntities = nullptr;

int32_t DigitValue(char16_t c, uint32_t base) {
  int32_t value = -1;
  if (c >= u'0' && c <= u'9')
    value = c - u'0';
  else if (c >= u'A' && c <= u'F')
    value = c - u'A' + 10;
  else if (c >= u'a' && c <= u'f')
    value = c - u'a' + 10;
  // A digit at or above the base counts as none, so 'A' ends a decimal run.
  return value >= 0 && static_cast<uint32_t>(value) < base ? value : -1;
}

// The code of the digits text[first ..] (at most maxDigits, stopping at the
// first non-digit; none give 0). A code beyond Unicode keeps only its low 16
// bits, which stay exact however long the digit run is.
uint32_t ParseCharCode(const UString& text, std::size_t first, int32_t maxDigits, uint32_t base) {
  uint32_t code = 0;
  bool beyondUnicode = false;
  for (std::size_t i = first; maxDigits > 0 && i < text.size(); ++i, --maxDigits) {
    const int32_t digit = DigitValue(text[i], base);
    if (digit < 0) break;
    code = code * base + static_cast<uint32_t>(digit);
    // Before masking the code is at most 0x10FFFF, so the next step cannot overflow 32 bits; after
    // masking only the low 16 bits matter, and those depend only on the previous low 16 bits. Hex
    // "110000" gives 0x110000, which is masked to 0.
    if (beyondUnicode || code > 0x10FFFF) {
      beyondUnicode = true;
      code &= 0xFFFF;
    }
  }
  return code;
}

// Leaves an element level entered in the analyser, also when the parse
// raises.
class TNestingLevel {
public:
  explicit TNestingLevel(TAnalyzer* analyser) : fAnalyser(analyser) {}
  // Constructed only after EnterElement succeeded, so each level is left exactly once.
  ~TNestingLevel() { fAnalyser->LeaveElement(); }
  TNestingLevel(const TNestingLevel&) = delete;
  TNestingLevel& operator=(const TNestingLevel&) = delete;

private:
  TAnalyzer* fAnalyser;
};

template <class TNode>
bool IsInstance(TXMLElement* source) {
  return dynamic_cast<TNode*>(source) != nullptr;
}

}  // namespace

// --- TXMLElement ---

void TXMLElement::Cleanup() {
  // Unlinks this node so the parent's array and siblings keep no pointer to it.
  if (fParent) fParent->RemoveChild(this);
  fAttributes.clear();
  fAttributeCount = 0;
  TRefObject::Cleanup();
}

// Leaf defaults: a plain node has no children and creates none.
TXMLElement* TXMLElement::GetChild(int32_t) { return nullptr; }
int32_t TXMLElement::ChildCount() { return 0; }
int32_t TXMLElement::AttributeCount() { return fAttributeCount; }
TXMLElement* TXMLElement::NextSibling() { return fNextSibling; }
TXMLElement* TXMLElement::PreviousSibling() { return fPreviousSibling; }
TRef<TXMLElement> TXMLElement::CreateElement(const UString&) { return nullptr; }
bool TXMLElement::AcceptsName(const UString&) { return true; }

TXMLEntity* TXMLElement::FindEntity(const UString& text, int32_t ampersand, int32_t length) {
  // A nil table or a reference reaching past the text finds nothing.
  TEntityStorage* entities = XMLEntities();
  if (!entities || ampersand < 1 || length < 1 || static_cast<std::size_t>(ampersand - 1 + length) > text.size())
    return nullptr;
  // 0-based index of the character after the "&".
  const std::size_t afterAmpersand = static_cast<std::size_t>(ampersand);
  // For "&#x41;" (length 6) the hex branch reads at most 3 characters after "x", stopping at ";"
  // with 0x41; "&#65;" (length 5) reads at most 3 after "#" and gives 65.
  if (length > 2 && text[afterAmpersand] == u'#') {
    const char16_t marker = text[afterAmpersand + 1];
    const uint32_t code = marker == u'x' || marker == u'X' ? ParseCharCode(text, afterAmpersand + 2, length - 3, 16)
                                                           : ParseCharCode(text, afterAmpersand + 1, length - 2, 10);
    return entities->CharEntity(code);
  }
  // A "&" that meets no ";" reaches to the end of the text: bounding the
  // lookup keeps decoding such text linear.
  if (length > entities->LongestReference()) return nullptr;
  // The key includes the "&" and ";", as the table's keys do, e.g. "&lt;".
  return entities->FindEntity(text.substr(afterAmpersand - 1, static_cast<std::size_t>(length)));
}

int32_t TXMLElement::AttributeAccess() { return 0; }
bool TXMLElement::AcceptAttribute(const UString&, const UString&) { return true; }
UString TXMLElement::DefaultAttribute(const UString&) { return {}; }

UString TXMLElement::GetText() {
  UString text;
  // Comment and CDATA nodes derive from TXMLText, so their stored markup is part of the result
  // too.
  for (int32_t i = 0, count = ChildCount(); i < count; ++i)
    if (TXMLElement* child = GetChild(i)) text += child->GetText();
  return text;
}

void TXMLElement::SetText(const UString& text) {
  // Appends a new text node after any existing children; empty text adds nothing.
  if (!text.empty()) InsertChild(ChildCount(), MakeRef<TXMLText>(text));
}

void TXMLElement::BeginParse(int64_t) {}

TXMLElement* TXMLElement::InsertParsedChild(TAnalyzer* analyser, UString& name) {
  if (!analyser->GetTagName(name)) return nullptr;
  // Only nodes whose CreateElement makes an element can take parsed children; the base version
  // refuses.
  TRef<TXMLElement> child = CreateElement(name);
  // Taken before the move, which leaves child empty.
  TXMLElement* inserted = child.Get();
  // A refused node is released when the moved reference goes out of scope.
  if (!inserted || !InsertChild(ChildCount(), std::move(child))) return nullptr;
  return inserted;
}

bool TXMLElement::ParseEmptyElement(TAnalyzer* analyser) {
  UString name;
  TXMLElement* child = InsertParsedChild(analyser, name);
  if (!child) return false;
  // The child learns its position before its tag's end is checked.
  child->BeginParse(analyser->Position());
  if (!analyser->IsEndOf(name)) return false;
  ChildParsed(child);
  return true;
}

bool TXMLElement::ParseStartTag(TAnalyzer* analyser) {
  UString name;
  TXMLElement* child = InsertParsedChild(analyser, name);
  if (!child) return false;
  child->BeginParse(analyser->Position());
  // Past kMaxNesting the whole parse fails; the child inserted above stays in the tree.
  if (!analyser->EnterElement()) return false;
  bool parsed = false;
  {
    // Scoped so the level is left before the end-tag check, and also when ParseContent raises.
    const TNestingLevel level(analyser);
    parsed = child->ParseContent(analyser);
  }
  // The child must have been closed by its own end tag or "/>".
  if (!parsed || !analyser->IsEndOf(name)) return false;
  ChildParsed(child);
  return true;
}

bool TXMLElement::ParseContent(TAnalyzer* analyser) {
  for (;;) {
    // Checked before each token, so an override can end the parse between tokens.
    if (ParseStopped()) return true;
    switch (analyser->NextToken()) {
      case xt_End:
        return true;
      case xt_StartTag:
        if (!ParseStartTag(analyser)) return false;
        break;
      case xt_EmptyTag:
        if (!ParseEmptyElement(analyser)) return false;
        break;
      case xt_Attribute: {
        UString name;
        UString value;
        // A malformed attribute ends the parse: the analyser cannot move
        // past it.
        if (!analyser->ReadAttribute(name, value) || !AcceptAttribute(name, value) || AttributeAccess() < 0)
          return false;
        // A repeated attribute name overwrites the earlier value.
        SetAttribute(name, value);
        break;
      }
      case xt_Text:
        AddText(analyser);
        break;
      case xt_Comment:
        AddComment(analyser);
        break;
      case xt_CDATA:
        AddCDATA(analyser);
        break;
      // These tokens are consumed and not kept in the tree.
      default:  // declarations and processing instructions
        break;
    }
  }
}

bool TXMLElement::AddText(TAnalyzer* analyser) {
  TRef<TXMLText> node = MakeRef<TXMLText>();
  analyser->ReadText(node.Get());
  // The insertion result is returned, but ParseContent does not look at it.
  return InsertChild(ChildCount(), std::move(node));
}

bool TXMLElement::AddComment(TAnalyzer* analyser) {
  TRef<TXMLComments> node = MakeRef<TXMLComments>();
  analyser->ReadComment(node.Get());
  return InsertChild(ChildCount(), std::move(node));
}

bool TXMLElement::AddCDATA(TAnalyzer* analyser) {
  TRef<TXMLCDATA> node = MakeRef<TXMLCDATA>();
  analyser->ReadCDATA(node.Get());
  return InsertChild(ChildCount(), std::move(node));
}

bool TXMLElement::ParseStopped() { return false; }
void TXMLElement::ChildParsed(TXMLElement*) {}

TXMLElement* TXMLElement::CreateChildAt(int32_t index, const UString& name) {
  TRef<TXMLElement> child = CreateElement(name);
  TXMLElement* inserted = child.Get();
  // Nil when CreateElement refuses the name or InsertChild refuses the node.
  if (!inserted || !InsertChild(index, std::move(child))) return nullptr;
  return inserted;
}

TXMLElement* TXMLElement::AddChild(const UString& name) { return CreateChildAt(ChildCount(), name); }

void TXMLElement::Assign(TXMLElement* source) {
  if (!source || source == this) return;
  const int32_t count = source->AttributeCount();
  // Raises or lowers the count to the source's; records beyond stay in storage.
  SetAttributeCount(count);
  for (int32_t i = 0; i < count; ++i) fAttributes[static_cast<std::size_t>(i)] = source->GetAttributeAt(i);
}

TXMLElement* TXMLElement::FindChild(const UString& name) { return FindNextChild(name, nullptr); }

TXMLElement* TXMLElement::FindNextChild(const UString& name, TXMLElement* after) {
  // Follows sibling links, so `after` must be a child of this node.
  for (TXMLElement* node = after ? after->NextSibling() : GetChild(0); node; node = node->NextSibling())
    if (node->GetName() == name) return node;
  return nullptr;
}

UString TXMLElement::GetAttribute(const UString& name) {
  const int32_t index = IndexOfAttribute(name);
  if (index < 0) return DefaultAttribute(name);
  // References are decoded on each read; the stored value stays raw.
  return DecodeText(fAttributes[static_cast<std::size_t>(index)].Value);
}

void TXMLElement::SetAttribute(const UString& name, const UString& value) {
  int32_t index = IndexOfAttribute(name);
  if (index >= 0) {
    // Only the value changes; Name and Extra stay.
    fAttributes[static_cast<std::size_t>(index)].Value = value;
    return;
  }
  index = fAttributeCount;
  SetAttributeCount(index + 1);
  // The slot may hold an old record kept after lowering the count, so it is fully overwritten.
  fAttributes[static_cast<std::size_t>(index)] = TAttribute{name, value, {}};
}

int32_t TXMLElement::IndexOfAttribute(const UString& name) {
  // Searching from the end makes the last duplicate win: records "id" at 0 and 2 give 2.
  for (int32_t i = fAttributeCount - 1; i >= 0; --i)
    if (fAttributes[static_cast<std::size_t>(i)].Name == name) return i;
  return -1;
}

bool TXMLElement::RemoveAttribute(const UString& name) {
  const int32_t index = IndexOfAttribute(name);
  if (index < 0) return false;
  const auto first = fAttributes.begin() + index;
  // Shifts the records after the index left by one.
  std::move(first + 1, fAttributes.begin() + fAttributeCount, first);
  --fAttributeCount;
  // Empties the vacated slot so it holds no stale strings.
  fAttributes[static_cast<std::size_t>(fAttributeCount)] = TAttribute{};
  return true;
}

TAttribute TXMLElement::GetAttributeAt(int32_t index) {
  if (index < 0 || index >= fAttributeCount) return {};
  return fAttributes[static_cast<std::size_t>(index)];
}

void TXMLElement::SetAttributeCount(int32_t count) {
  count = std::max(count, 0);
  const auto needed = static_cast<std::size_t>(count);
  if (needed > fAttributes.size()) {
    // Capacity starts at 4 or more and doubles: from size 0, needing 5 gives 4, then 8.
    std::size_t length = std::max<std::size_t>(fAttributes.size(), 4);
    while (length < needed) length *= 2;
    fAttributes.resize(length);
  }
  fAttributeCount = count;
}

bool TXMLElement::RemoveChildByName(const UString& name, bool release) {
  TXMLElement* child = FindChild(name);
  if (!child || !RemoveChild(child)) return false;
  // Without release the caller holds the parent's reference and must drop it.
  if (release) TRefObject::DropReference(child);
  return true;
}

TRef<TXMLElement> TXMLElement::DetachChild(TXMLElement* node) {
  if (!node || !RemoveChild(node)) return nullptr;
  // Adopts the reference RemoveChild handed back instead of adding one.
  return TRef<TXMLElement>::Adopt(node);
}

void TXMLElement::Clear() {
  // Nodes with children also drop their attributes in ClearChildren; others only drop attributes.
  if (auto* withChildren = dynamic_cast<TBaseXMLElement*>(this)) {
    withChildren->ClearChildren();
    return;
  }
  fAttributes.clear();
  fAttributeCount = 0;
}

bool TXMLElement::Walk(TWalkCallback callback, void* data) {
  // A nil callback gives false and skips the loop.
  bool result = callback != nullptr;
  TXMLElement* child = GetChild(0);
  while (child && result) {
    // Taken first: the callback may detach the child it is given.
    TXMLElement* next = child->NextSibling();
    bool descend = true;
    // A false callback return ends the walk at once; a false nested walk stops it through result.
    if (!callback(data, child, descend)) return false;
    if (descend) result = child->Walk(callback, data);
    child = next;
  }
  return result;
}

UString TXMLElement::DecodeText(const UString& text) { return DecodeText(text, 1, static_cast<int32_t>(text.size())); }

UString TXMLElement::DecodeText(const UString& text, int32_t start, int32_t count) {
  const auto size = static_cast<int64_t>(text.size());
  // Clipping example: start 0, count 3 gives first -1, end 2, so indices 0..1 are decoded.
  int64_t first = static_cast<int64_t>(start) - 1;
  int64_t end = first + count;
  first = std::max<int64_t>(first, 0);
  end = std::min(end, size);
  UString decoded;
  if (first >= end) return decoded;
  decoded.reserve(static_cast<std::size_t>(end - first));
  int64_t semicolon = -1;  // cached: text without ";" stays linear
  for (int64_t i = first; i < end;) {
    const char16_t c = text[static_cast<std::size_t>(i)];
    if (c != u'&') {
      decoded += c;
      ++i;
      continue;
    }
    // Searches again only once the cached ";" lies behind i; with no ";" it is set to the size and
    // never searched again.
    if (semicolon < i) {
      const std::size_t found = text.find(u';', static_cast<std::size_t>(i));
      semicolon = found == UString::npos ? size : static_cast<int64_t>(found);
    }
    // A reference without ";" inside the range runs to the range's end, e.g. "a&b" gives "&b" with
    // length 2.
    const int64_t last = std::min(semicolon, end - 1);  // the reference ends here
    const auto length = static_cast<int32_t>(last - i + 1);
    if (TXMLEntity* entity = FindEntity(text, static_cast<int32_t>(i + 1), length)) {
      decoded += entity->Replacement();
      // Skips the whole reference, ";" included.
      i = last + 1;
    } else {
      // Unknown: left as written.
      decoded += c;
      ++i;
    }
  }
  return decoded;
}

// --- TBaseXMLElement ---

void TBaseXMLElement::Cleanup() {
  // Releases each child before the array storage goes.
  ClearChildren();
  fChildren.clear();
  TXMLElement::Cleanup();
}

TXMLElement* TBaseXMLElement::GetChild(int32_t index) {
  if (index < 0 || index >= fChildCount) return nullptr;
  return fChildren[static_cast<std::size_t>(index)];
}

UString TBaseXMLElement::GetName() { return {}; }

bool TBaseXMLElement::InsertChild(int32_t index, TRef<TXMLElement> node) {
  // Text nodes refuse here through SetEmpty; for these nodes it succeeds and clears the empty
  // flag.
  if (!node || !SetEmpty(false)) return false;
  index = std::clamp(index, 0, fChildCount);
  // The capacity always stays above the count.
  if (static_cast<std::size_t>(fChildCount + 1) >= fChildren.size()) {
    std::size_t capacity = std::max<std::size_t>(fChildren.size(), 4);
    while (capacity <= static_cast<std::size_t>(fChildCount + 1)) capacity *= 2;
    fChildren.resize(capacity, nullptr);
  }
  const auto slot = fChildren.begin() + index;
  // Shifts the children at index..count-1 right by one to free the slot.
  std::move_backward(slot, fChildren.begin() + fChildCount, fChildren.begin() + fChildCount + 1);
  ++fChildCount;
  // The array takes over the reference the caller gave.
  TXMLElement* child = node.Detach();
  *slot = child;
  child->fParent = this;
  // Sibling links come from the array neighbours, and both neighbours are pointed back at the new
  // child.
  child->fPreviousSibling = index > 0 ? fChildren[static_cast<std::size_t>(index - 1)] : nullptr;
  child->fNextSibling = index + 1 < fChildCount ? fChildren[static_cast<std::size_t>(index + 1)] : nullptr;
  if (child->fPreviousSibling) child->fPreviousSibling->fNextSibling = child;
  if (child->fNextSibling) child->fNextSibling->fPreviousSibling = child;
  return true;
}

bool TBaseXMLElement::RemoveChild(TXMLElement* node) {
  // Searches from the last child; a node not held here gives false.
  int32_t index = fChildCount - 1;
  while (index >= 0 && fChildren[static_cast<std::size_t>(index)] != node) --index;
  if (index < 0) return false;
  const auto slot = fChildren.begin() + index;
  std::move(slot + 1, fChildren.begin() + fChildCount, slot);
  --fChildCount;
  // The freed slot is nulled so the array keeps no pointer past the count.
  fChildren[static_cast<std::size_t>(fChildCount)] = nullptr;
  if (node->fPreviousSibling) node->fPreviousSibling->fNextSibling = node->fNextSibling;
  if (node->fNextSibling) node->fNextSibling->fPreviousSibling = node->fPreviousSibling;
  // The node keeps the parent's reference, now the caller's, but no links.
  node->fPreviousSibling = node->fNextSibling = node->fParent = nullptr;
  return true;
}

bool TBaseXMLElement::SetEmpty(bool empty) {
  if (empty && fChildCount > 0) return false;
  fEmpty = empty;
  return true;
}

void TBaseXMLElement::ClearChildren() {
  while (fChildCount > 0) {
    // Unlinked before its reference goes, so a child still held elsewhere
    // leaves the list too and keeps its other holder's reference intact.
    TXMLElement* child = fChildren[static_cast<std::size_t>(fChildCount - 1)];
    // The qualified call unlinks with this class's code even when a subclass overrides
    // RemoveChild.
    TBaseXMLElement::RemoveChild(child);
    TRefObject::DropReference(child);
  }
  fAttributes.clear();
  fAttributeCount = 0;
}

TRef<TXMLElement> TBaseXMLElement::CreateSame() { return MakeRef<TBaseXMLElement>(); }

void TBaseXMLElement::Assign(TXMLElement* source) {
  if (!source || source == this) return;
  // Must come first: ClearChildren also drops attributes and would erase the copied ones.
  ClearChildren();
  TXMLElement::Assign(source);
  // Children are copied only from nodes with children; others give attributes only.
  if (!IsSameKind(source)) return;
  const auto* other = static_cast<TBaseXMLElement*>(source);
  for (int32_t i = 0, count = source->ChildCount(); i < count; ++i) {
    TXMLElement* child = source->GetChild(i);
    // Each child makes an empty node of its own class and copies into it, so the copy recurses
    // down the tree.
    TRef<TXMLElement> copy = child->CreateSame();
    copy->Assign(child);
    InsertChild(i, std::move(copy));
  }
  // Set after the inserts, whose SetEmpty(false) calls clear the flag.
  fEmpty = other->fEmpty;
}

bool TBaseXMLElement::IsSameKind(TXMLElement* source) { return IsInstance<TBaseXMLElement>(source); }

// --- TNamedXMLElement ---

TRef<TXMLElement> TNamedXMLElement::CreateElement(const UString& name) {
  // Names refused by AcceptsName give nil; the default accepts every name.
  if (!AcceptsName(name)) return nullptr;
  return MakeRef<TNamedXMLElement>(name);
}

TRef<TXMLElement> TNamedXMLElement::CreateSame() { return MakeRef<TNamedXMLElement>(); }

void TNamedXMLElement::Assign(TXMLElement* source) {
  if (!source || source == this) return;
  TBaseXMLElement::Assign(source);
  // The name is copied only from named sources, after the attributes and children.
  if (IsSameKind(source)) fName = static_cast<TNamedXMLElement*>(source)->fName;
}

bool TNamedXMLElement::IsSameKind(TXMLElement* source) { return IsInstance<TNamedXMLElement>(source); }

// --- TXMLText and its descendants ---

UString TXMLText::GetName() { return u"#text"; }
// Text nodes take no children, and ParseContent fails, so none can be parsed into.
bool TXMLText::InsertChild(int32_t, TRef<TXMLElement>) { return false; }
bool TXMLText::RemoveChild(TXMLElement*) { return false; }
bool TXMLText::SetEmpty(bool) { return false; }
bool TXMLText::AcceptAttribute(const UString&, const UString&) { return true; }
UString TXMLText::GetText() { return DecodeText(fText); }
bool TXMLText::ParseContent(TAnalyzer*) { return false; }
TRef<TXMLElement> TXMLText::CreateSame() { return MakeRef<TXMLText>(); }

void TXMLText::Assign(TXMLElement* source) {
  if (!source || source == this) return;
  TXMLElement::Assign(source);
  // IsSameKind accepts CDATA and comment nodes too, since they derive from TXMLText.
  if (IsSameKind(source)) fText = static_cast<TXMLText*>(source)->fText;
}

bool TXMLText::IsSameKind(TXMLElement* source) { return IsInstance<TXMLText>(source); }

UString TXMLCDATA::GetName() { return u"#CDATA"; }
TRef<TXMLElement> TXMLCDATA::CreateSame() { return MakeRef<TXMLCDATA>(); }
bool TXMLCDATA::IsSameKind(TXMLElement* source) { return IsInstance<TXMLCDATA>(source); }

UString TXMLComments::GetName() { return u"#comment"; }
TRef<TXMLElement> TXMLComments::CreateSame() { return MakeRef<TXMLComments>(); }
bool TXMLComments::IsSameKind(TXMLElement* source) { return IsInstance<TXMLComments>(source); }

// --- TAnalyzer and the unit's functions ---

bool TAnalyzer::Parse(TXMLElement* element) { return element && element->ParseContent(this); }

bool TAnalyzer::EnterElement() noexcept {
  // Refuses once fNesting has reached 1024.
  if (fNesting >= kMaxNesting) return false;
  ++fNesting;
  return true;
}

bool InsertUniqueChild(int32_t index, TXMLElement* parent, TRef<TXMLElement> child) {
  if (!parent || !child || !parent->AcceptsName(child->GetName())) return false;
  // Linear search for the same node pointer; a refused child is released with the moved reference.
  for (int32_t i = parent->ChildCount() - 1; i >= 0; --i)
    if (parent->GetChild(i) == child.Get()) return false;
  return parent->InsertChild(index, std::move(child));
}

TRef<TXMLElement> NewXMLElement(const UString& name) { return MakeRef<TNamedXMLElement>(name); }

TEntityStorage* XMLEntities() {
  gEntitiesBuild.Ensure([] {
    auto* entities = new TEntityStorage(251);
    // Keys carry the "&" and ";" that FindEntity includes in its lookup.
    entities->AddEntity(u"&lt;", u"<");
    entities->AddEntity(u"&gt;", u">");
    entities->AddEntity(u"&amp;", u"&");
    entities->AddEntity(u"&apos;", u"'");
    entities->AddEntity(u"&quot;", u"\"");
    gEntities = entities;
  });
  return gEntities;
}

// Builds the table now instead of on first decode.
void InitializeKxDOM() { XMLEntities(); }

void FinalizeKxDOM() {
  gEntitiesBuild.Reset([] {
    // Clears the entries, drops the table's reference and nils the pointer XMLEntities returns.
    gEntities->Clear(true);
    TRefObject::DropReference(std::exchange(gEntities, nullptr));
  });
}

}  // namespace tamrel
