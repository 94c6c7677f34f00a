/*
 * Exercises the XML DOM: reference decoding, the entity table, attributes, child insertion and
 * removal with sibling links, the text-like node kinds, deep copies and tree walks. The helpers
 * build trees out of named children and text nodes. ExpectLinksConsistent compares each child's
 * parent and sibling pointers with GetChild by index. Several tests compare LiveObjectCount before
 * and after a scope to show that every node is released once its last TRef goes, including copies
 * and children that are held elsewhere. Ownership moves through TRef, and a parent holds one
 * reference to each of its children.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/xml/kxDOM.h"
#include "formats/xml/xmlEntity.h"
#include "tests/formats/xml/XMLTestTree.h"

namespace tamrel {
namespace {

// Returns a standalone element; the caller's TRef is its only reference.
TRef<TXMLElement> Named(const UString& name) { return NewXMLElement(name); }

// Appends a new named child and returns it (owned by the parent).
TXMLElement* AddNamed(TXMLElement* parent, const UString& name) { return parent->AddChild(name); }

// Inserting at ChildCount appends the text node at the end, after any existing children.
void AddTextNode(TXMLElement* parent, const UString& text) {
  parent->InsertChild(parent->ChildCount(), MakeRef<TXMLText>(text));
}

// Sibling links agree with the child array in both directions.
void ExpectLinksConsistent(TXMLElement* parent) {
  const int32_t count = parent->ChildCount();
  for (int32_t i = 0; i < count; ++i) {
    TXMLElement* child = parent->GetChild(i);
    EXPECT_EQ(child->Parent(), parent);
    // For the first and last child this relies on GetChild returning null at index -1 and at index
    // count.
    EXPECT_EQ(child->PreviousSibling(), parent->GetChild(i - 1)) << i;
    EXPECT_EQ(child->NextSibling(), parent->GetChild(i + 1)) << i;
  }
}

// One DecodeText input and the string it must decode to.
struct DecodeCase {
  std::u16string input;
  std::u16string expected;
};

class DecodeTextTest : public ::testing::TestWithParam<DecodeCase> {};

// DecodeText reads only its argument, so any element can serve as the host.
TEST_P(DecodeTextTest, DecodesReferences) {
  TRef<TXMLElement> element = Named(u"e");
  EXPECT_EQ(element->DecodeText(GetParam().input), GetParam().expected);
}

// 128512 is 0x1F600, so the decimal and hex forms decode alike; 0x11F600 keeps only its low 16
// bits, 0xF600. "&amp;lt;" is decoded once, giving "&lt;" rather than "<". After the digits,
// characters up to the ";" are dropped, so "&#66x;" gives "B".
INSTANTIATE_TEST_SUITE_P(
    References, DecodeTextTest,
    ::testing::Values(DecodeCase{u"&#65;", u"A"}, DecodeCase{u"&#x41;", u"A"}, DecodeCase{u"&#X41;", u"A"},
                      DecodeCase{u"&#xff;", u"\u00FF"}, DecodeCase{u"&#xFF;", u"\u00FF"},
                      // Astral characters become their surrogate pair.
                      DecodeCase{u"&#x1F600;", u"\U0001F600"}, DecodeCase{u"&#128512;", u"\U0001F600"},
                      DecodeCase{u"&#x10FFFF;", u"\U0010FFFF"},
                      // Beyond Unicode only the low 16 bits count.
                      DecodeCase{u"&#x11F600;", u"\uF600"}, DecodeCase{u"&lt;b&gt;", u"<b>"},
                      DecodeCase{u"&quot;&apos;&amp;", u"\"'&"}, DecodeCase{u"&amp;lt;", u"&lt;"},
                      // Names are case-sensitive; unknown ones stay as written.
                      DecodeCase{u"&LT;", u"&LT;"}, DecodeCase{u"a&nbsp;b", u"a&nbsp;b"},
                      DecodeCase{u"a & b &amp; c", u"a & b & c"}, DecodeCase{u"tail &", u"tail &"},
                      DecodeCase{u"&amp", u"&amp"},
                      // The end of the text ends a character reference.
                      DecodeCase{u"x&#66", u"xB"}, DecodeCase{u"&#66x;", u"B"},
                      DecodeCase{u"\u00E9t\u00E9 &#233;", u"\u00E9t\u00E9 \u00E9"}, DecodeCase{u"", u""}));

// In "ab&lt;cd", position 3 is "&" and 4 characters reach the ";". Start 0 with count 3 covers
// positions 0 to 2, clipped to "ab". A count that runs past the end is cut at the end, and a start
// beyond the text yields "".
TEST(DecodeText, RangeIsOneBasedAndClipped) {
  TRef<TXMLElement> element = Named(u"e");
  const UString text = u"ab&lt;cd";
  EXPECT_EQ(element->DecodeText(text, 3, 4), u"<");
  EXPECT_EQ(element->DecodeText(text, 3, 3), u"&lt");  // the reference is cut by the range
  EXPECT_EQ(element->DecodeText(text, 0, 3), u"ab");
  EXPECT_EQ(element->DecodeText(text, 7, 100), u"cd");
  EXPECT_EQ(element->DecodeText(text, 20, 2), u"");
}

// A second AddEntity under the same name replaces the first and still returns true. Lookups are
// case-sensitive, and removing a name that is gone returns false.
TEST(EntityStorage, NamedEntitiesAndCharacterSlots) {
  TRef<TEntityStorage> table = MakeRef<TEntityStorage>(7);
  EXPECT_TRUE(table->AddEntity(u"&x;", u"one"));
  EXPECT_TRUE(table->AddEntity(u"&x;", u"two"));
  ASSERT_NE(table->FindEntity(u"&x;"), nullptr);
  EXPECT_EQ(table->FindEntity(u"&x;")->Replacement(), u"two");
  EXPECT_EQ(table->FindEntity(u"&X;"), nullptr);
  EXPECT_TRUE(table->RemoveEntity(u"&x;"));
  EXPECT_FALSE(table->RemoveEntity(u"&x;"));
  EXPECT_EQ(table->FindEntity(u"&x;"), nullptr);

  TXMLEntity* a = table->CharEntity(65);
  EXPECT_EQ(a->Reference(), u"65");
  EXPECT_EQ(a->Replacement(), u"A");
  // 65 + 0x200000 has the same low 16 bits as 65, so it returns the same slot.
  EXPECT_EQ(table->CharEntity(65 + 0x10000 * 0x20), a);  // beyond Unicode: the low 16 bits
  EXPECT_EQ(table->CharEntity(0x1F600)->Replacement(), u"\U0001F600");
  EXPECT_EQ(table->CharEntity(0x1F600), table->CharEntity(0x1F600));
  // The first use names the entity after the code it was asked for.
  TXMLEntity* b = table->CharEntity(0x200042);
  // 0x200042 is 2097152 + 66 = 2097218, and its low 16 bits, 0x42, give "B"; asking for 66 later
  // finds this same slot.
  EXPECT_EQ(b->Reference(), u"2097218");
  EXPECT_EQ(b->Replacement(), u"B");
  EXPECT_EQ(table->CharEntity(66), b);
}

TEST(XMLEntities, HoldsTheFivePredefinedEntities) {
  // A shared table of the predefined entities; names outside it, such as nbsp, are not found.
  TEntityStorage* table = XMLEntities();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->FindEntity(u"&lt;")->Replacement(), u"<");
  EXPECT_EQ(table->FindEntity(u"&gt;")->Replacement(), u">");
  EXPECT_EQ(table->FindEntity(u"&amp;")->Replacement(), u"&");
  EXPECT_EQ(table->FindEntity(u"&apos;")->Replacement(), u"'");
  EXPECT_EQ(table->FindEntity(u"&quot;")->Replacement(), u"\"");
  EXPECT_EQ(table->FindEntity(u"&nbsp;"), nullptr);
}

// A missing attribute reads as "", has index -1, and cannot be removed.
TEST(XMLAttributes, SetGetRemove) {
  TRef<TXMLElement> element = Named(u"e");
  EXPECT_EQ(element->GetAttribute(u"missing"), u"");
  EXPECT_EQ(element->IndexOfAttribute(u"missing"), -1);
  EXPECT_FALSE(element->RemoveAttribute(u"missing"));

  element->SetAttribute(u"a", u"1");
  element->SetAttribute(u"b", u"x &amp; y");
  element->SetAttribute(u"c", u"3");
  element->SetAttribute(u"a", u"4");  // replaces, keeps one record
  EXPECT_EQ(element->AttributeCount(), 3);
  EXPECT_EQ(element->GetAttribute(u"a"), u"4");
  EXPECT_EQ(element->GetAttribute(u"A"), u"");                // names are case-sensitive
  EXPECT_EQ(element->GetAttribute(u"b"), u"x & y");           // decoded on reading
  EXPECT_EQ(element->GetAttributeAt(1).Value, u"x &amp; y");  // stored raw
  // An index past the last record gives a record with an empty name instead of failing.
  EXPECT_EQ(element->GetAttributeAt(3).Name, u"");

  // Removing "a" moves the later records down, so "b" moves to index 0.
  EXPECT_TRUE(element->RemoveAttribute(u"a"));
  EXPECT_EQ(element->AttributeCount(), 2);
  EXPECT_EQ(element->GetAttributeAt(0).Name, u"b");
  EXPECT_EQ(element->GetAttributeAt(1).Name, u"c");
}

// Lowering the count only hides the later records, so raising it again brings "b" back; a negative
// count is clamped to 0.
TEST(XMLAttributes, LoweringTheCountKeepsTheRecords) {
  TRef<TXMLElement> element = Named(u"e");
  element->SetAttribute(u"a", u"1");
  element->SetAttribute(u"b", u"2");
  element->SetAttributeCount(1);
  EXPECT_EQ(element->GetAttribute(u"b"), u"");
  element->SetAttributeCount(2);
  EXPECT_EQ(element->GetAttribute(u"b"), u"2");
  element->SetAttributeCount(-3);
  EXPECT_EQ(element->AttributeCount(), 0);
}

// CreateChildAt clips its index, so 99 appends at the end and -5 inserts at the front.
TEST(XMLChildren, InsertAndRemoveKeepSiblingLinks) {
  TRef<TXMLElement> root = Named(u"root");
  AddNamed(root.Get(), u"a");
  AddNamed(root.Get(), u"c");
  TXMLElement* b = root->CreateChildAt(1, u"b");
  ASSERT_NE(b, nullptr);
  root->CreateChildAt(99, u"d");  // clipped to the end
  root->CreateChildAt(-5, u"first");
  EXPECT_EQ(ChildNames(root.Get()), (std::vector<UString>{u"first", u"a", u"b", u"c", u"d"}));
  ExpectLinksConsistent(root.Get());
  EXPECT_EQ(root->GetChild(5), nullptr);
  EXPECT_EQ(root->GetChild(-1), nullptr);

  // DetachChild hands the parent's reference over as a TRef and clears all three links of the
  // child; afterwards RemoveChild fails because b is no longer a child.
  TRef<TXMLElement> removed = root->DetachChild(b);
  ASSERT_EQ(removed.Get(), b);
  EXPECT_EQ(b->Parent(), nullptr);
  EXPECT_EQ(b->NextSibling(), nullptr);
  EXPECT_EQ(b->PreviousSibling(), nullptr);
  EXPECT_EQ(ChildNames(root.Get()), (std::vector<UString>{u"first", u"a", u"c", u"d"}));
  ExpectLinksConsistent(root.Get());
  EXPECT_FALSE(root->RemoveChild(b));
}

// Dropping the only reference to a child unlinks it from its parent, and its neighbours link to
// each other directly.
TEST(XMLChildren, ReleasingAChildRemovesItFromItsParent) {
  TRef<TXMLElement> root = Named(u"root");
  AddNamed(root.Get(), u"a");
  TXMLElement* b = AddNamed(root.Get(), u"b");
  AddNamed(root.Get(), u"c");
  TRefObject::DropReference(b);  // the parent's reference, the only one
  EXPECT_EQ(ChildNames(root.Get()), (std::vector<UString>{u"a", u"c"}));
  ExpectLinksConsistent(root.Get());
}

// Share adds a second reference to the child. Clear drops only the parent's, leaving the child
// alive and detached with its own subtree intact, and releasing the kept TRef later frees
// everything.
TEST(XMLChildren, ClearingKeepsAChildHeldElsewhereAlive) {
  const int32_t before = LiveObjectCount();
  TRef<TXMLElement> kept;
  {
    TRef<TXMLElement> root = Named(u"root");
    TXMLElement* child = AddNamed(root.Get(), u"kept");
    AddNamed(child, u"grandchild");
    AddNamed(root.Get(), u"other");
    kept = TRef<TXMLElement>::Share(child);
    root->Clear();
    EXPECT_EQ(root->ChildCount(), 0);
    EXPECT_EQ(kept->Parent(), nullptr);
    EXPECT_EQ(kept->RefCount(), 1);
    EXPECT_EQ(kept->ChildCount(), 1);
  }
  EXPECT_EQ(kept->GetName(), u"kept");
  kept.Reset();
  EXPECT_EQ(LiveObjectCount(), before);
}

// With false, RemoveChildByName unlinks the child without dropping the parent's reference, so the
// caller must Adopt it. With true the reference is released, and a second call fails because no
// child of that name is left.
TEST(XMLChildren, RemoveChildByNameReleasesOnlyWhenAsked) {
  TRef<TXMLElement> root = Named(u"root");
  TXMLElement* keep = AddNamed(root.Get(), u"template");
  AddNamed(root.Get(), u"drop");
  EXPECT_TRUE(root->RemoveChildByName(u"template", false));
  TRef<TXMLElement> owned = TRef<TXMLElement>::Adopt(keep);  // the parent's reference passed to us
  EXPECT_EQ(owned->Parent(), nullptr);
  EXPECT_TRUE(root->RemoveChildByName(u"drop", true));
  EXPECT_FALSE(root->RemoveChildByName(u"drop", true));
  EXPECT_EQ(root->ChildCount(), 0);
}

// The second insert of the same object is refused, so the parent holds only one reference to it.
TEST(XMLChildren, InsertUniqueChildRefusesDuplicates) {
  TRef<TXMLElement> root = Named(u"root");
  TRef<TXMLElement> child = Named(u"c");
  EXPECT_TRUE(InsertUniqueChild(0, root.Get(), child));
  EXPECT_FALSE(InsertUniqueChild(0, root.Get(), child));
  EXPECT_EQ(root->ChildCount(), 1);
  EXPECT_EQ(child->RefCount(), 2);  // ours and the parent's
}

// SetEmpty(true) succeeds only while there are no children; once a child exists it fails and
// IsEmpty turns false, but SetEmpty(false) still succeeds.
TEST(XMLChildren, EmptyFlag) {
  TRef<TXMLElement> root = Named(u"root");
  auto* base = static_cast<TBaseXMLElement*>(root.Get());
  EXPECT_TRUE(root->SetEmpty(true));
  EXPECT_TRUE(base->IsEmpty());
  AddNamed(root.Get(), u"a");
  EXPECT_FALSE(base->IsEmpty());
  EXPECT_FALSE(root->SetEmpty(true));
  EXPECT_TRUE(root->SetEmpty(false));
}

// A text node refuses children, refuses SetEmpty, and reports -1 from AttributeAccess.
TEST(XMLChildren, TextNodesTakeNoChildren) {
  TRef<TXMLElement> text = MakeRef<TXMLText>(u"t");
  EXPECT_EQ(text->AddChild(u"a"), nullptr);
  EXPECT_FALSE(text->SetEmpty(false));
  EXPECT_EQ(text->AttributeAccess(), -1);
  EXPECT_EQ(text->ChildCount(), 0);
}

// FindNextChild searches after the node it is given, so the loop visits each "key" once, skipping
// text nodes and "other"; text nodes match the name "#text", and names are case-sensitive.
TEST(XMLChildren, FindNextChildVisitsEveryMatchInOrder) {
  TRef<TXMLElement> root = Named(u"root");
  AddTextNode(root.Get(), u"\n  ");
  AddNamed(root.Get(), u"key")->SetAttribute(u"n", u"1");
  AddTextNode(root.Get(), u"\n  ");
  AddNamed(root.Get(), u"other");
  AddNamed(root.Get(), u"key")->SetAttribute(u"n", u"2");
  AddTextNode(root.Get(), u"\n");
  std::vector<UString> found;
  for (TXMLElement* key = root->FindChild(u"key"); key; key = root->FindNextChild(u"key", key))
    found.push_back(key->GetAttribute(u"n"));
  EXPECT_EQ(found, (std::vector<UString>{u"1", u"2"}));
  EXPECT_EQ(root->FindChild(u"#text"), root->GetChild(0));
  EXPECT_EQ(root->FindChild(u"Key"), nullptr);
}

// Text nodes are named "#text", comments "#comment" and CDATA sections "#CDATA". GetText joins
// decoded text, the raw text of comments and CDATA, and the text of nested elements, in child
// order.
TEST(XMLText, NamesAndJoinedText) {
  TRef<TXMLElement> root = Named(u"root");
  AddTextNode(root.Get(), u"a&amp;");
  root->InsertChild(1, MakeRef<TXMLComments>());
  root->GetChild(1)->SetText(u"<!-- c -->");
  TXMLElement* inner = AddNamed(root.Get(), u"inner");
  inner->SetText(u"b");
  inner->SetText(u"");  // no node for empty text
  root->InsertChild(3, MakeRef<TXMLCDATA>());
  root->GetChild(3)->SetText(u"<![CDATA[x]]>");
  EXPECT_EQ(ChildNames(root.Get()), (std::vector<UString>{u"#text", u"#comment", u"inner", u"#CDATA"}));
  // The node created by SetText("b") stays after SetText(""), as GetText still contains "b".
  EXPECT_EQ(inner->ChildCount(), 1);
  EXPECT_EQ(root->GetText(), u"a&<!-- c -->b<![CDATA[x]]>");
  // A base element has no name of its own.
  EXPECT_EQ(MakeRef<TBaseXMLElement>()->GetName(), u"");
}

// CreateSame makes an element of the same class, and Assign then copies the name, attributes and
// the whole subtree into it.
TEST(XMLAssign, DeepCopyKeepsClassesAndIsIndependent) {
  TRef<TXMLElement> source = Named(u"preset");
  source->SetAttribute(u"id", u"7");
  AddTextNode(source.Get(), u"lead");
  TXMLElement* child = AddNamed(source.Get(), u"child");
  child->SetAttribute(u"v", u"&lt;");
  AddNamed(child, u"leaf");
  source->InsertChild(source->ChildCount(), MakeRef<TXMLComments>());

  TRef<TXMLElement> copy = source->CreateSame();
  copy->Assign(source.Get());
  EXPECT_EQ(copy->GetName(), u"preset");
  EXPECT_EQ(copy->GetAttribute(u"id"), u"7");
  EXPECT_EQ(ChildNames(copy.Get()), (std::vector<UString>{u"#text", u"child", u"#comment"}));
  TXMLElement* copiedChild = copy->FindChild(u"child");
  // The copied child is a new node, with its own parent links and its own attribute records.
  ASSERT_NE(copiedChild, child);
  EXPECT_EQ(copiedChild->GetAttribute(u"v"), u"<");
  EXPECT_EQ(copiedChild->FindChild(u"leaf")->Parent(), copiedChild);
  // The copied comment node keeps the TXMLComments class.
  EXPECT_NE(dynamic_cast<TXMLComments*>(copy->GetChild(2)), nullptr);
  ExpectLinksConsistent(copy.Get());

  // Changing the source after the copy leaves the copy untouched.
  child->SetAttribute(u"v", u"changed");
  EXPECT_EQ(copiedChild->GetAttribute(u"v"), u"<");

  // A base element copies content, not the name it lacks.
  TRef<TXMLElement> plain = MakeRef<TBaseXMLElement>();
  plain->Assign(source.Get());
  EXPECT_EQ(plain->ChildCount(), 3);
  // A named element copies only the attributes of a plain base element.
  TRef<TXMLElement> named = Named(u"kept");
  named->Assign(plain.Get());
  EXPECT_EQ(named->GetName(), u"kept");
  EXPECT_EQ(named->ChildCount(), 0);
  EXPECT_EQ(named->GetAttribute(u"id"), u"7");
}

// visited records the order of the callback calls; the callback stops the walk at stopAt and skips
// the descendants of skipBelow.
struct WalkLog {
  std::vector<UString> visited;
  UString stopAt;
  UString skipBelow;
};

// A Walk callback: returning false ends the entire walk, and clearing descend skips the children
// of this node only.
bool LogNode(void* data, TXMLElement* node, bool& descend) {
  auto* log = static_cast<WalkLog*>(data);
  log->visited.push_back(node->GetName());
  if (node->GetName() == log->skipBelow) descend = false;
  return node->GetName() != log->stopAt;
}

class XMLWalk : public ::testing::Test {
protected:
  void SetUp() override {
    // root: a(a1, a2(deep)), b(b1)
    TXMLElement* a = AddNamed(fRoot.Get(), u"a");
    AddNamed(a, u"a1");
    AddNamed(AddNamed(a, u"a2"), u"deep");
    AddNamed(AddNamed(fRoot.Get(), u"b"), u"b1");
  }
  TRef<TXMLElement> fRoot = Named(u"root");
};

// Children are visited before the next sibling, and the root itself is not passed to the callback;
// a null callback makes Walk return false.
TEST_F(XMLWalk, PreOrderDepthFirst) {
  WalkLog log;
  EXPECT_TRUE(fRoot->Walk(&LogNode, &log));
  EXPECT_EQ(log.visited, (std::vector<UString>{u"a", u"a1", u"a2", u"deep", u"b", u"b1"}));
  EXPECT_FALSE(fRoot->Walk(nullptr, nullptr));
}

// Walk returns false once a callback stops it, so "b" and "b1" are never visited.
TEST_F(XMLWalk, StopDeepInsideEndsTheWholeWalk) {
  WalkLog log;
  log.stopAt = u"deep";
  EXPECT_FALSE(fRoot->Walk(&LogNode, &log));
  EXPECT_EQ(log.visited, (std::vector<UString>{u"a", u"a1", u"a2", u"deep"}));
}

// Skipping the children of "a" still leaves its sibling "b" and b's child to be visited.
TEST_F(XMLWalk, ClearedDescendFlagSkipsDescendants) {
  WalkLog log;
  log.skipBelow = u"a";
  EXPECT_TRUE(fRoot->Walk(&LogNode, &log));
  EXPECT_EQ(log.visited, (std::vector<UString>{u"a", u"b", u"b1"}));
}

// Pushing the detached TRef into the vector keeps the node alive while the walk is still on it;
// clearing descend keeps the walk out of its children.
bool DetachEveryA(void* data, TXMLElement* node, bool& descend) {
  if (node->GetName() == u"a") {
    static_cast<std::vector<TRef<TXMLElement>>*>(data)->push_back(node->Parent()->DetachChild(node));
    descend = false;
  }
  return true;
}

TEST_F(XMLWalk, CallbackMayDetachTheCurrentNode) {
  std::vector<TRef<TXMLElement>> detached;
  // The walk goes on to "b" after "a" is detached, and "b" does not match.
  EXPECT_TRUE(fRoot->Walk(&DetachEveryA, &detached));
  ASSERT_EQ(detached.size(), 1u);
  EXPECT_EQ(ChildNames(fRoot.Get()), (std::vector<UString>{u"b"}));
}

// Twenty children, each with a text node and an attribute, plus a deep copy of the tree, are all
// freed once both roots go out of scope.
TEST(XMLTree, ReleasingTheRootReleasesEveryNode) {
  const int32_t before = LiveObjectCount();
  {
    TRef<TXMLElement> root = Named(u"root");
    for (int i = 0; i < 20; ++i) {
      TXMLElement* child = AddNamed(root.Get(), u"c");
      AddTextNode(child, u"t");
      child->SetAttribute(u"i", u"v");
    }
    TRef<TXMLElement> copy = root->CreateSame();
    copy->Assign(root.Get());
  }
  EXPECT_EQ(LiveObjectCount(), before);
}

}  // namespace
}  // namespace tamrel
