// The in-memory XML tree: node classes with their attributes, the decoding
// of entity and character references, the abstract token source TAnalyzer,
// and the tree building by which an element consumes tokens into attributes
// and children. Nothing writes a tree back as XML text.
//
// All texts are UTF-16; node and attribute names compare exactly, unit by
// unit. Attribute values and text nodes keep their references undecoded and
// are decoded each time they are read.
//
// Ownership: a parent owns one reference to each child. InsertChild takes
// over the reference it is given; RemoveChild hands the parent's reference
// back to the caller without releasing it. A node whose last reference goes
// first detaches itself from its parent. Sibling and parent links are not
// references.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TAnalyzer;
class TEntityStorage;
class TXMLCDATA;
class TXMLComments;
class TXMLEntity;
class TXMLText;

// The token kinds an analyser's NextToken returns.
enum TXMLTokenKind : uint8_t {
  xt_End = 0,        // closes the element being parsed
  xt_StartTag = 1,   // "<name", possibly followed by attribute tokens
  xt_EmptyTag = 2,   // "<name/>" without attributes
  xt_Attribute = 3,  // one attribute inside a start tag
  xt_Text = 4,       // character data
  xt_Comment = 5,
  xt_CDATA = 6,
  xt_Declaration = 7,  // "<!NAME ...>"
  xt_Instruction = 8,  // "<?...?>", the XML declaration included
};

struct TAttribute {
  UString Name;
  // Exactly as written between the quotes.
  UString Value;
  // Carried through copies, never filled.
  UString Extra;
};

// Progress of a load: sender, position and maximum (bytes of the stream).
using TAnalyzerProgress = TMethod<void(TRefObject* sender, int32_t position, int32_t maxValue)>;

class TXMLElement : public TRefObject {
public:
  // Called for each node of a walk; clearing descend skips the node's
  // descendants, returning false stops the whole walk.
  using TWalkCallback = bool (*)(void* data, TXMLElement* node, bool& descend);

  // Detaches from the parent and drops the attributes.
  void Cleanup() override;

  // Nil outside 0..ChildCount-1.
  virtual TXMLElement* GetChild(int32_t index);
  virtual int32_t ChildCount();
  virtual int32_t AttributeCount();
  virtual TXMLElement* NextSibling();
  virtual TXMLElement* PreviousSibling();
  virtual UString GetName() = 0;
  // A new element for a tag name, or nil when this node makes none.
  virtual TRef<TXMLElement> CreateElement(const UString& name);
  virtual bool AcceptsName(const UString& name);
  // The entity of the reference text[ampersand .. ampersand+length-1]
  // (1-based ampersand); nil when unknown.
  virtual TXMLEntity* FindEntity(const UString& text, int32_t ampersand, int32_t length);
  // Takes over the node's reference (released when refused). The node must
  // have no parent. An index outside 0..ChildCount is clipped to it.
  virtual bool InsertChild(int32_t index, TRef<TXMLElement> node) = 0;
  // Unlinks the node; on success the parent's reference passes to the caller.
  virtual bool RemoveChild(TXMLElement* node) = 0;
  virtual bool SetEmpty(bool empty) = 0;
  // A negative value refuses parsed attributes.
  virtual int32_t AttributeAccess();
  virtual bool AcceptAttribute(const UString& name, const UString& value);
  virtual UString DefaultAttribute(const UString& name);
  // The decoded text of the node and its descendants.
  virtual UString GetText();
  virtual void SetText(const UString& text);
  // Document position of the new child's tag.
  virtual void BeginParse(int64_t position);
  virtual bool ParseEmptyElement(TAnalyzer* analyser);
  virtual bool ParseStartTag(TAnalyzer* analyser);
  // Consumes tokens into attributes and children until the element ends.
  virtual bool ParseContent(TAnalyzer* analyser);
  virtual bool AddText(TAnalyzer* analyser);
  virtual bool AddComment(TAnalyzer* analyser);
  virtual bool AddCDATA(TAnalyzer* analyser);
  // Lets a descendant end a parse early (the parse then counts as complete).
  virtual bool ParseStopped();
  virtual void ChildParsed(TXMLElement* child);
  // The new child, owned by this node, or nil.
  virtual TXMLElement* CreateChildAt(int32_t index, const UString& name);
  virtual TXMLElement* AddChild(const UString& name);
  // A new empty node of this node's class.
  virtual TRef<TXMLElement> CreateSame() = 0;
  // Copies the source's attributes (and, in the descendants, its content).
  virtual void Assign(TXMLElement* source);

  TXMLElement* Parent() const noexcept { return fParent; }

  TXMLElement* FindChild(const UString& name);
  // The first node after `after` (or from the first child when nil) whose
  // name matches; nil when none.
  TXMLElement* FindNextChild(const UString& name, TXMLElement* after);
  // The decoded value of the last attribute with the name, else
  // DefaultAttribute.
  UString GetAttribute(const UString& name);
  // Sets the raw value of the last attribute with the name, or appends one.
  void SetAttribute(const UString& name, const UString& value);
  int32_t IndexOfAttribute(const UString& name);
  bool RemoveAttribute(const UString& name);
  // An empty record outside 0..AttributeCount-1.
  TAttribute GetAttributeAt(int32_t index);
  // Grows the storage as needed; lowering keeps the records beyond.
  void SetAttributeCount(int32_t count);
  // Removes the first child with the name, releasing it when asked; with
  // release clear the parent's reference passes to the caller.
  bool RemoveChildByName(const UString& name, bool release);
  // RemoveChild in owning form: the removed node, or nil.
  TRef<TXMLElement> DetachChild(TXMLElement* node);
  // Removes every attribute and every child.
  void Clear();
  // Depth-first, pre-order over the descendants. False when the callback
  // stopped the walk or none was given.
  bool Walk(TWalkCallback callback, void* data);
  // The text with every known reference replaced; unknown references stay as
  // written.
  UString DecodeText(const UString& text);
  // The same over text[start .. start+count-1] (1-based, clipped).
  UString DecodeText(const UString& text, int32_t start, int32_t count);

protected:
  // True when the source is an instance of this node's class or of a
  // descendant of it (Assign copies content only then).
  virtual bool IsSameKind(TXMLElement* source) = 0;

  TXMLElement* fNextSibling = nullptr;
  TXMLElement* fPreviousSibling = nullptr;
  TXMLElement* fParent = nullptr;
  // The vector's size is the capacity; the first fAttributeCount are in use.
  std::vector<TAttribute> fAttributes;
  int32_t fAttributeCount = 0;

private:
  friend class TBaseXMLElement;
  // Steps shared by both tag kinds: the element for the current tag,
  // inserted as the last child; nil when refused.
  TXMLElement* InsertParsedChild(TAnalyzer* analyser, UString& name);
};

// A node with children.
class TBaseXMLElement : public TXMLElement {
public:
  void Cleanup() override;

  TXMLElement* GetChild(int32_t index) override;
  int32_t ChildCount() override { return fChildCount; }
  UString GetName() override;
  bool InsertChild(int32_t index, TRef<TXMLElement> node) override;
  bool RemoveChild(TXMLElement* node) override;
  // Setting the flag is refused while children exist.
  bool SetEmpty(bool empty) override;
  TRef<TXMLElement> CreateSame() override;
  void Assign(TXMLElement* source) override;

  bool IsEmpty() const noexcept { return fEmpty; }
  // Detaches and releases every child, then drops the attributes.
  void ClearChildren();

protected:
  bool IsSameKind(TXMLElement* source) override;

private:
  std::vector<TXMLElement*> fChildren;  // owning references
  int32_t fChildCount = 0;
  bool fEmpty = false;
};

// An element with a tag name; every element made by parsing is one.
class TNamedXMLElement : public TBaseXMLElement {
public:
  TNamedXMLElement() = default;
  explicit TNamedXMLElement(const UString& name) : fName(name) {}

  UString GetName() override { return fName; }
  TRef<TXMLElement> CreateElement(const UString& name) override;
  TRef<TXMLElement> CreateSame() override;
  void Assign(TXMLElement* source) override;

protected:
  bool IsSameKind(TXMLElement* source) override;

private:
  UString fName;
};

// Character data, kept raw as read.
class TXMLText : public TXMLElement {
public:
  TXMLText() = default;
  explicit TXMLText(const UString& text) : fText(text) {}

  int32_t AttributeCount() override { return 0; }
  UString GetName() override;
  bool InsertChild(int32_t index, TRef<TXMLElement> node) override;
  bool RemoveChild(TXMLElement* node) override;
  bool SetEmpty(bool empty) override;
  int32_t AttributeAccess() override { return -1; }
  bool AcceptAttribute(const UString& name, const UString& value) override;
  UString GetText() override;
  void SetText(const UString& text) override { fText = text; }
  bool ParseContent(TAnalyzer* analyser) override;
  TRef<TXMLElement> CreateSame() override;
  void Assign(TXMLElement* source) override;

  // The stored text, references undecoded.
  const UString& RawText() const noexcept { return fText; }

protected:
  bool IsSameKind(TXMLElement* source) override;

private:
  UString fText;
};

// A CDATA section; holds its whole markup.
class TXMLCDATA : public TXMLText {
public:
  UString GetName() override;
  TRef<TXMLElement> CreateSame() override;

protected:
  bool IsSameKind(TXMLElement* source) override;
};

// A comment; holds its whole markup.
class TXMLComments : public TXMLText {
public:
  UString GetName() override;
  TRef<TXMLElement> CreateSame() override;

protected:
  bool IsSameKind(TXMLElement* source) override;
};

// A source of XML tokens for the parse operations of the elements.
class TAnalyzer : public TRefObject {
public:
  // Elements nest at most this deep in a parse: the parse recurses once per
  // level, and a deeper document fails instead of exhausting the stack.
  static constexpr int32_t kMaxNesting = 1024;

  TAnalyzerProgress OnProgress;

  // Document position, in characters, of the current token.
  virtual int64_t Position() = 0;
  virtual int32_t TokenLength() = 0;
  // Reads the next token and returns its kind (TXMLTokenKind).
  virtual uint8_t NextToken() = 0;
  // True when the current token is a start or empty-element tag.
  virtual bool GetTagName(UString& name) = 0;
  // True when the current tag name is the name and the token closed it.
  virtual bool IsEndOf(const UString& name) = 0;
  // Name and raw value of the current attribute token; false when the
  // current token is no well-formed attribute.
  virtual bool ReadAttribute(UString& name, UString& value) = 0;
  // Store the current token's characters, unchanged, as the node's text.
  virtual void ReadText(TXMLText* node) = 0;
  virtual void ReadComment(TXMLComments* node) = 0;
  virtual void ReadCDATA(TXMLCDATA* node) = 0;
  // The element's ParseContent with this analyser.
  virtual bool Parse(TXMLElement* element);

  // Counts an element opened by the parse; false when that is one too many.
  bool EnterElement() noexcept;
  void LeaveElement() noexcept { --fNesting; }

private:
  int32_t fNesting = 0;
};

// Adds a new child to the parent when the parent accepts the child's name
// and does not hold it already; false otherwise (the reference given is
// then dropped).
bool InsertUniqueChild(int32_t index, TXMLElement* parent, TRef<TXMLElement> child);

// A new element of the class every parse makes; the caller owns it.
TRef<TXMLElement> NewXMLElement(const UString& name);

// The process-wide entity table (the five predefined entities of XML), built
// at initialisation or on first use.
TEntityStorage* XMLEntities();

void InitializeKxDOM();
void FinalizeKxDOM();

}  // namespace tamrel
