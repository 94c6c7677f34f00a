/*
 * Exercises TStringList: reads and writes out of range, sorted and unsorted searches in both case
 * modes, objects attached to items, nil slots made by Resize, conversion to and from UTF-8 text
 * with line breaks, and the IStrings interface reached through a list and through a TStrings
 * wrapper. Each fixture test starts from a new, empty list.
 */
#include "core/text/kxStrings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "tests/core/TextHelpers.h"

namespace tamrel {
namespace {

std::vector<UString> Texts(TStringList& list) {
  std::vector<UString> texts;
  // Reads each item's text in order through TextAt.
  for (int32_t i = 0; i < list.ItemCount(); ++i) texts.push_back(list.TextAt(i));
  return texts;
}

using V = std::vector<UString>;

// An attached object that records when it goes.
struct TTracked : TRefObject {
  explicit TTracked(int* released) : Released(released) {}
  // Bumps the shared counter, then lets the base class finish its cleanup.
  void Cleanup() override {
    ++*Released;
    TRefObject::Cleanup();
  }
  int* Released;
};

class StringList : public ::testing::Test {
protected:
  TRef<TStringList> List = MakeRef<TStringList>();
};

TEST_F(StringList, NewListIsEmptyUnsortedAndCaseSensitive) {
  // Out-of-range reads give empty text or null, TakeAt and InsertString past the end do nothing,
  // and SetTextAt past the end adds no item.
  EXPECT_EQ(List->ItemCount(), 0);
  EXPECT_FALSE(List->Sorted());
  EXPECT_FALSE(List->IgnoreCase());
  EXPECT_EQ(List->TextAt(0), u"");
  EXPECT_EQ(List->ObjectAt(0), nullptr);
  EXPECT_EQ(List->ItemAt(-1), nullptr);
  EXPECT_EQ(List->TakeAt(0), nullptr);
  EXPECT_FALSE(List->InsertString(1, u"x"));
  List->SetTextAt(3, u"ignored");
  EXPECT_EQ(List->ItemCount(), 0);
}

TEST_F(StringList, SortedCaseSensitiveOrdersByCodeUnitAndKeepsDuplicates) {
  // Case-sensitive order compares code units, so "A" comes before "a".
  List->SetSorted(true);
  for (const char16_t* s : {u"b", u"A", u"a"}) List->AppendString(s);
  EXPECT_EQ(Texts(*List), (V{u"A", u"a", u"b"}));
  EXPECT_EQ(List->AppendString(u"b"), 2);  // the search position, beside its equal
  EXPECT_EQ(Texts(*List), (V{u"A", u"a", u"b", u"b"}));
  EXPECT_EQ(List->PositionOf(u"a"), 1);
  EXPECT_EQ(List->PositionOf(u"B"), -1);
  int32_t index = -1;
  // A failed Search leaves index at the insertion point, between "a" and the two "b" items.
  EXPECT_FALSE(List->Search(u"ab", index));
  EXPECT_EQ(index, 2);
  // A surrogate pair sorts by its code units, after U+E000.
  List->AppendString(u"\U0001F600");
  List->AppendString(u"\uE000");
  // Six items are present, so index 5 is the last one: U+E000 goes after the pair, whose first
  // unit 0xD83D is below 0xE000.
  EXPECT_EQ(List->TextAt(5), u"\uE000");
}

TEST_F(StringList, SortedIgnoringCaseFindsAnyCasing) {
  List->SetIgnoreCase(true);
  List->SetSorted(true);
  for (const char16_t* s : {u"b", u"C", u"a", u"\u00C9t\u00E9"}) List->AppendString(s);
  // Letters compare without regard to case, so C sorts after b, and both accented spellings find
  // index 3.
  EXPECT_EQ(Texts(*List), (V{u"a", u"b", u"C", u"\u00C9t\u00E9"}));
  EXPECT_EQ(List->PositionOf(u"B"), 1);
  EXPECT_EQ(List->PositionOf(u"c"), 2);
  EXPECT_EQ(List->PositionOf(u"\u00E9T\u00C9"), 3);
  // Canonically equivalent texts are equal: e + combining acute.
  EXPECT_EQ(List->PositionOf(u"e\u0301t\u00E9"), 3);
  EXPECT_EQ(List->PositionOf(u"d"), -1);

  List->SetIgnoreCase(false);  // a sorted list re-sorts in the new order
  // Once case counts, "C" moves ahead of the lowercase letters and "B" no longer matches.
  EXPECT_EQ(Texts(*List), (V{u"C", u"a", u"b", u"\u00C9t\u00E9"}));
  EXPECT_EQ(List->PositionOf(u"B"), -1);
}

TEST_F(StringList, UnsortedPositionOfScansInBothModes) {
  for (const char16_t* s : {u"x", u"Y", u"y"}) List->AppendString(s);
  // An unsorted list scans from the front and returns the first match: "y" at 2 when case counts,
  // "Y" at 1 when it does not, and the order is never changed.
  EXPECT_EQ(List->PositionOf(u"y"), 2);
  List->SetIgnoreCase(true);
  EXPECT_EQ(List->PositionOf(u"y"), 1);
  EXPECT_EQ(Texts(*List), (V{u"x", u"Y", u"y"}));  // unsorted: order kept
  List->Resize(4);
  EXPECT_EQ(List->PositionOf(u""), 3);  // a nil slot matches the empty text
}

TEST_F(StringList, AttachedObjectsFollowTheirStringsThroughSorting) {
  int tags[4] = {0, 1, 2, 3};
  List->AppendWithObject(u"delta", &tags[3]);
  List->AppendWithObject(u"alpha", &tags[0]);
  List->AppendWithObject(u"charlie", &tags[2]);
  List->AppendWithObject(u"bravo", &tags[1]);
  // Sorting moves each pointer with its text, so tag i ends up at index i.
  List->SetSorted(true);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(List->ObjectAt(i), &tags[i]) << i;
  EXPECT_EQ(List->ObjectAt(List->PositionOf(u"charlie")), &tags[2]);
  List->SetTextAt(0, u"zulu");  // re-sorted: alpha's object moves to the end
  EXPECT_EQ(List->ObjectAt(3), &tags[0]);
  // TakeAt hands back the object and removes the item.
  EXPECT_EQ(List->TakeAt(3), &tags[0]);
  EXPECT_EQ(List->ItemCount(), 3);
}

TEST_F(StringList, NilSlotsSortFirstAndReadAsEmpty) {
  List->AppendString(u"b");
  List->Resize(3);
  List->AppendString(u"");
  List->AppendString(u"a");
  // Slots 1 and 2 are nil here, and slot 3 holds a present empty text.
  List->SetSorted(true);
  // Two nil slots, then the present empty text, then the others.
  int32_t index = -1;
  EXPECT_TRUE(List->Search(u"", index));
  // The empty key equals the nil slots, so Search may land on either of them.
  EXPECT_LE(index, 1);
  EXPECT_EQ(List->CompareKeyWithItem(u"", 2), -1) << "an empty key sorts before a present empty text";
  EXPECT_EQ(List->CompareKeyWithItem(u"x", 0), 1);
  // A nil slot sorts before a present empty text, two nil slots compare equal, and any nonempty
  // key is above a nil slot.
  EXPECT_EQ(List->CompareItems(0, 2), -1);
  EXPECT_EQ(List->CompareItems(0, 1), 0);
  EXPECT_EQ(Texts(*List), (V{u"", u"", u"", u"a", u"b"}));
  // Reading made the items: the empty key now precedes all of them.
  EXPECT_FALSE(List->Search(u"", index));
  EXPECT_EQ(index, 0);
}

TEST_F(StringList, ResizeAndUtf8Text) {
  List->Resize(3);
  // Resize adds nil slots that read as empty. ToUtf8Text joins items with CR LF and adds no break
  // after the last, so three empty items give two breaks, and Resize(2) drops the last item.
  EXPECT_EQ(Texts(*List), (V{u"", u"", u""}));
  EXPECT_EQ(List->ToUtf8Text().ToAnsi(), "\r\n\r\n");
  List->SetTextAt(1, u"\u00E9");
  List->Resize(2);
  EXPECT_EQ(List->ToUtf8Text().ToAnsi(), "\r\n\xC3\xA9");
}

TEST_F(StringList, SetFromUtf8TextSplitsEveryBreakKind) {
  struct TCase {
    std::string Bytes;
    V Expected;
  };
  for (const TCase& c : {TCase{"a\r\nb\n", {u"a", u"b", u""}}, TCase{"a\n\rb", {u"a", u"b"}},
                         TCase{"a\r\rb", {u"a", u"", u"b"}}, TCase{"", {}},
                         TCase{"ok\n\xC3(\nend", {u"ok", u"", u"end"}}}) {
    // SetFromUtf8Text replaces the whole list, dropping the "old" item each round. CR LF and LF CR
    // each make one break and two CRs make two. A final LF leaves an empty last item, and a line
    // with an invalid sequence becomes an empty item without stopping the lines that follow.
    List->AppendString(u"old");
    List->SetFromUtf8Text(Bs(c.Bytes));
    EXPECT_EQ(Texts(*List), c.Expected);
  }
  List->SetFromUtf8Text(Bs("x\r\ny"));
  EXPECT_EQ(List->ToUtf8Text().ToAnsi(), "x\r\ny");
}

TEST_F(StringList, InsertDeleteAndTake) {
  for (const char16_t* s : {u"a", u"c"}) List->AppendString(s);
  EXPECT_TRUE(List->InsertString(1, u"b"));
  // Inserting at the count appends, and DeleteAt past the end is ignored.
  EXPECT_TRUE(List->InsertString(3, u"d"));
  EXPECT_EQ(Texts(*List), (V{u"a", u"b", u"c", u"d"}));
  List->DeleteAt(0);
  List->DeleteAt(9);
  EXPECT_EQ(Texts(*List), (V{u"b", u"c", u"d"}));

  TRef<TStringList> single = MakeRef<TStringList>();
  int tag = 0;
  single->AppendWithObject(u"only", &tag);
  // TakeAt on the only item returns its object and empties the list.
  EXPECT_EQ(single->TakeAt(0), &tag);
  EXPECT_EQ(single->ItemCount(), 0);
}

TEST_F(StringList, ReleaseItemsAndObjectsDropsAttachedReferences) {
  int released = 0;
  TTracked* kept = new TTracked(&released);
  TTracked* dropped = new TTracked(&released);
  TRefObject::AddReference(dropped);  // the test keeps one to look at it
  List->AppendWithObject(u"kept", kept);
  // ReleaseItems drops the items but leaves their objects alone, which is why kept can be attached
  // again below.
  List->ReleaseItems();
  EXPECT_EQ(released, 0);
  EXPECT_EQ(List->ItemCount(), 0);

  List->AppendWithObject(u"a", kept);
  List->AppendWithObject(u"b", dropped);
  List->Resize(3);  // a nil slot is skipped
  // Drops one reference per attached object and skips the nil slot. kept is cleaned up at once,
  // while dropped lives on through the test's own reference until it is dropped at the end.
  List->ReleaseItemsAndObjects(true);
  EXPECT_EQ(List->ItemCount(), 0);
  EXPECT_EQ(released, 1);
  EXPECT_EQ(dropped->RefCount(), 1);
  TRefObject::DropReference(dropped);
  EXPECT_EQ(released, 2);
}

TEST_F(StringList, CopyAndAppendFromListsAndInterfaces) {
  TRef<TStringList> source = MakeRef<TStringList>();
  int tag = 0;
  source->AppendWithObject(u"y", &tag);
  source->AppendString(u"x");
  List->AppendString(u"a");

  // AppendFrom copies texts together with their objects after the existing items.
  List->AppendFrom(source.Get());
  EXPECT_EQ(Texts(*List), (V{u"a", u"y", u"x"}));
  EXPECT_EQ(List->ObjectAt(1), &tag);
  List->SetSorted(true);
  // CopyFrom replaces the contents, and because the list is sorted they are ordered, carrying y's
  // object to index 1.
  List->CopyFrom(source.Get());
  EXPECT_EQ(Texts(*List), (V{u"x", u"y"}));
  EXPECT_EQ(List->ObjectAt(1), &tag);

  List->SetSorted(false);
  // Copying through IStrings brings the texts, and the copied y arrives without its object.
  List->AppendFromInterface(source.Get());
  EXPECT_EQ(Texts(*List), (V{u"x", u"y", u"y", u"x"}));
  EXPECT_EQ(List->ObjectAt(2), nullptr);
}

TEST(Strings, TakingStringsAppendsThroughTStringsAndReplacesThroughTheList) {
  TRef<TStringList> source = MakeRef<TStringList>();
  source->AppendString(u"x");
  source->AppendString(u"y");

  TRef<TStrings> wrapper = MakeRef<TStrings>();
  IStrings* wrapped = wrapper.Get();
  wrapped->AppendString(u"a");
  // Through the TStrings wrapper, AssignStrings appends after what is already there. Through the
  // list itself (below) it replaces the contents.
  wrapped->AssignStrings(source.Get());
  EXPECT_EQ(Texts(*wrapper->List()), (V{u"a", u"x", u"y"}));

  TRef<TStringList> list = MakeRef<TStringList>();
  IStrings* direct = list.Get();
  direct->AppendString(u"a");
  direct->AssignStrings(source.Get());
  EXPECT_EQ(Texts(*list), (V{u"x", u"y"}));

  // The list becomes first, a, x, y; SetTextAt then turns a into A, DeleteAt(3) removes y leaving
  // three items, and Resize(1) keeps only "first".
  EXPECT_TRUE(wrapped->InsertString(0, u"first"));
  wrapped->SetTextAt(1, u"A");
  wrapped->DeleteAt(3);
  EXPECT_EQ(wrapped->ItemCount(), 3);
  EXPECT_EQ(wrapped->TextAt(1), u"A");
  wrapped->Resize(1);
  EXPECT_EQ(wrapped->TextAt(0), u"first");
  wrapped->ReleaseItems();
  EXPECT_EQ(wrapped->ItemCount(), 0);
}

TEST(Strings, QueryInterfaceHandsOutAReferencedInterface) {
  TRef<TStringList> list = MakeRef<TStringList>();
  void* out = nullptr;
  // A successful QueryInterface adds a reference, so the count reaches 2, and the test drops it
  // again through StringsObject.
  ASSERT_EQ(list->QueryInterface(IStrings::IID, &out), S_OK);
  IStrings* strings = static_cast<IStrings*>(out);
  EXPECT_EQ(strings->StringsObject(), list.Get());
  EXPECT_EQ(list->RefCount(), 2);
  TRefObject::DropReference(strings->StringsObject());

  TRef<TStrings> wrapper = MakeRef<TStrings>();
  ASSERT_EQ(wrapper->QueryInterface(IStrings::IID, &out), S_OK);
  EXPECT_EQ(static_cast<IStrings*>(out)->StringsObject(), wrapper.Get());
  TRefObject::DropReference(wrapper.Get());
  // IID_IUnknown succeeds too, and each reference handed out is dropped right after.
  EXPECT_EQ(wrapper->QueryInterface(IID_IUnknown, &out), S_OK);
  TRefObject::DropReference(wrapper.Get());
}

}  // namespace
}  // namespace tamrel
