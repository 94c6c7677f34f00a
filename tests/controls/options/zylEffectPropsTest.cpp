/*
 * Option properties for effect settings are checked here. Number editors convert the stored value
 * string to the unit they show and back, and button tables, check lists and combo buttons map
 * value strings onto pressed cells, checks and chosen items. The fixture sets the decimal
 * separator to '.' for every test and restores the previous one on tear-down, so results do not
 * depend on the locale. It also builds an options list whose line format 1 has two columns of 12
 * and 150. Each Add appends a new line of that format holding one property built by the given
 * factory.
 */
#include "controls/options/zylEffectProps.h"

#include <gtest/gtest.h>

#include <string>

#include "controls/edit/kxFrameEdit.h"
#include "controls/effects/kxEffectControls.h"
#include "controls/popup/kxFrameComboBox.h"
#include "controls/standard/kxStdFrameControls.h"
#include "formats/local/kxLocal.h"
#include "tests/controls/popup/PopupTestKit.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "ui/controls/kxFrameCaption.h"

namespace tamrel {
namespace {

class EffectPropsTest : public PopupWindowTest {
protected:
  void SetUp() override {
    PopupWindowTest::SetUp();
    savedSeparator = DecimalSeparator();
    SetDecimalSeparator(u'.');
    list = NewFrameOptionsList(owner->RootControl());
    const int32_t columns[] = {12, 150};
    list->GetLineFormat(1)->AddColumns(columns, 2);
  }
  void TearDown() override {
    // The list is released before the separator is restored and before the base tear-down resets
    // the owner window it was built in.
    list.Reset();
    SetDecimalSeparator(savedSeparator);
    PopupWindowTest::TearDown();
  }
  // The optional caption is handed to AddProp along with the factory; the caption "1" later
  // changes how a position grid is built.
  TOptionsProp* Add(TOptionsPropFactory factory, std::optional<UString> caption = std::nullopt) {
    return list->AddLine(1)->AddProp(factory, std::move(caption));
  }
  // Both casts assume the control type that the factory creates.
  static TFrameEdit* EditOf(TOptionsProp* prop) { return static_cast<TFrameEdit*>(prop->Control()); }
  static TFrameButtonTable* TableOf(TOptionsProp* prop) { return static_cast<TFrameButtonTable*>(prop->Control()); }
  // "1" per shown cell, row by row.
  static std::string ShownCells(TFrameButtonTable* table) {
    std::string shown;
    for (int32_t i = 0; i < table->ButtonCount(); ++i) shown += table->ButtonAt(i)->IsVisible() ? '1' : '0';
    return shown;
  }
  // DownCells is like ShownCells, but with '1' for each pressed cell.
  static std::string DownCells(TFrameButtonTable* table) {
    std::string down;
    for (int32_t i = 0; i < table->ButtonCount(); ++i) down += table->ButtonAt(i)->Down() ? '1' : '0';
    return down;
  }

  TRef<TFrameOptionsList> list;
  char16_t savedSeparator = u'.';
};

TEST(ParseLooseFloatTest, CommaIsThePointAndMalformedTextsAreZero) {
  struct Case {
    const char16_t* text;
    double value;
  } cases[] = {{u"1.5", 1.5}, {u"1,5", 1.5}, {u"", 0}, {u"abc", 0}, {u"-2", -2}, {u"1,5,5", 0}};
  for (const Case& c : cases) EXPECT_EQ(ParseLooseFloat(c.text), c.value) << Utf8Of(c.text);
}

TEST_F(EffectPropsTest, NumberEditorsShowAndReadTheirUnits) {
  struct Case {
    TOptionsPropFactory factory;
    const char16_t* written;
    const char* shown;
    const char* read;
  } cases[] = {
      {&NewSecondsEditProp, u"1500", "1.5", "1500"},
      {&NewSecondsEditProp, u"abc", "0", "0"},
      {&NewSecondsEditProp, u"", "0", "0"},
      {&NewIntegerEditProp, u"42", "42", "42"},
      {&NewIntegerEditProp, u"x", "0", "0"},
      {&NewPercentProp, u"0.25", "25", "0.25"},
      {&NewPercentProp, u"0,5", "50", "0.5"},
      {&NewSliderValueProp, u"33", "33", "33"},
      {&NewScalePercentProp, u"1.255", "125.5", "1.255"},
  };
  // The seconds editor stores milliseconds and shows seconds (1500 shows "1.5"). The percent
  // editor stores a fraction and shows percent (0.25 shows "25"), and "0,5" reads back as "0.5"
  // under the pinned separator. The scale editor shows 1.255 as "125.5". A text that is not a
  // number becomes 0, both shown and read.
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8Of(c.written));
    TOptionsProp* prop = Add(c.factory);
    prop->SetValue(c.written);
    EXPECT_EQ(Utf8Of(EditOf(prop)->GetText()), c.shown);
    EXPECT_EQ(Utf8Of(prop->GetValue()), c.read);
  }
}

TEST_F(EffectPropsTest, SecondsPropertyHasItsOwnClass) {
  TOptionsProp* prop = Add(&NewSecondsEditProp);
  // Only the seconds editor is a TOptionsPropProxy_; the integer editor is not.
  EXPECT_NE(dynamic_cast<TOptionsPropProxy_*>(prop), nullptr);
  EXPECT_EQ(dynamic_cast<TOptionsPropProxy_*>(Add(&NewIntegerEditProp)), nullptr);
}

TEST_F(EffectPropsTest, CrossShowsFourSidesAndTheCentre) {
  TOptionsProp* prop = Add(&NewCrossPositionProp);
  TFrameButtonTable* table = TableOf(prop);
  ASSERT_EQ(table->ButtonCount(), 9);
  // Read row by row over the 3 x 3 grid, only the top, left, centre, right and bottom cells are
  // shown. The centre, at index 4, is the select-all cell.
  EXPECT_EQ(ShownCells(table), "010111010");
  EXPECT_EQ(table->AllCellIndex(), 4);
  // The value has one character per side, and all four ones press the centre as well.
  prop->SetValue(u"1111");
  EXPECT_EQ(DownCells(table), "010111010") << "all four press the centre too";
  EXPECT_EQ(Utf8Of(prop->GetValue()), "1111");
  // In "0100", the second character maps to the top cell, at index 1.
  prop->SetValue(u"0100");
  EXPECT_EQ(DownCells(table), "010000000") << "only the top";
  EXPECT_EQ(Utf8Of(prop->GetValue()), "0100");
  prop->SetValue(u"");
  EXPECT_EQ(Utf8Of(prop->GetValue()), "0100") << "an empty text changes nothing";
}

TEST_F(EffectPropsTest, NinePositionsCountEightCells) {
  // The value has eight characters, one for each cell but the centre. In "00000001" the last
  // character presses cell 8, so the centre is skipped.
  TOptionsProp* prop = Add(&NewNinePositionProp);
  TFrameButtonTable* table = TableOf(prop);
  EXPECT_EQ(Utf8Of(prop->GetValue()), "00000000");
  prop->SetValue(u"11111111");
  EXPECT_EQ(DownCells(table), "111111111") << "eight ones press the centre too";
  prop->SetValue(u"1");
  EXPECT_EQ(DownCells(table), "100000000") << "missing characters release";
  prop->SetValue(u"00000001");
  EXPECT_EQ(Utf8Of(prop->GetValue()), "00000001");
  EXPECT_TRUE(table->ButtonAt(8)->Down());
}

TEST_F(EffectPropsTest, ReversedBitsCountFromTheLastCell) {
  TOptionsProp* prop = Add(&NewEightPositionProp);
  // With the reversed accessor, the first character of "10000000" presses cell 7 instead of cell
  // 0, and the value still reads back unchanged.
  static_cast<TOptionsPropProxy*>(prop)->ValueAccessor =
      TOptionsValueAccessor::Of<&ButtonBitsReversedValueAccessor>();
  prop->SetValue(u"10000000");
  EXPECT_TRUE(TableOf(prop)->ButtonAt(7)->Down());
  EXPECT_EQ(Utf8Of(prop->GetValue()), "10000000");
}

TEST_F(EffectPropsTest, CaptionOneHidesTheSelectAllCell) {
  // The caption "1" hides the select-all cell but leaves the eight-character value. Any other
  // caption keeps the cell shown.
  TOptionsProp* prop = Add(&NewNinePositionProp, u"1");
  EXPECT_FALSE(TableOf(prop)->GetAllCellButton()->IsVisible());
  EXPECT_EQ(Utf8Of(prop->GetValue()), "00000000");
  TOptionsProp* other = Add(&NewNinePositionProp, u"Position");
  EXPECT_TRUE(TableOf(other)->GetAllCellButton()->IsVisible());
}

TEST_F(EffectPropsTest, DescriptorSetsGridCellsAndIcons) {
  TOptionsProp* prop = Add(&NewButtonTableProp);
  TFrameButtonTable* table = TableOf(prop);
  // An empty descriptor is refused.
  EXPECT_FALSE(ApplyButtonTableDescriptor(table, u""));
  // "used" gives one character per cell: '0' hides the first cell, and the second cell, which has
  // no character, stays shown.
  EXPECT_TRUE(ApplyButtonTableDescriptor(table, u"col:2;row:1;used:0"));
  EXPECT_EQ(ShownCells(table), "01") << "cells beyond the text stay shown";
  EXPECT_TRUE(ApplyButtonTableDescriptor(table, u"row:3;used:111"));
  EXPECT_EQ(table->ButtonCount(), 0) << "a missing column count gives an empty grid";
  EXPECT_EQ(Utf8Of(prop->GetValue()), "");
}

TEST_F(EffectPropsTest, CheckListFollowsItsCharacters) {
  // The value has one character per check box, in the order the boxes were added. A shorter text
  // unchecks the boxes it leaves out.
  TOptionsProp* prop = Add(&NewCheckListProp);
  auto* checks = static_cast<TFrameCheckList*>(prop->Control());
  for (const char16_t* name : {u"a", u"b", u"c"}) checks->AddCheckBox(TByteString::FromText(name));
  prop->SetValue(u"101");
  EXPECT_EQ(Utf8Of(prop->GetValue()), "101");
  prop->SetValue(u"01");
  EXPECT_EQ(Utf8Of(prop->GetValue()), "010") << "missing characters uncheck";
}

TEST_F(EffectPropsTest, ComboIndexIsOneBased) {
  TOptionsProp* prop = Add(&NewComboIndexProp);
  auto* button = static_cast<TFrameButton*>(prop->Control());
  TComboHelper* combo = GetComboHelper(button);
  ASSERT_NE(combo, nullptr);
  const UString items[] = {u"Left", u"Centre", u"Right"};
  combo->AddStrings(items);
  // The value is the 1-based position of the caption among the items: "Centre" reads "2".
  EXPECT_EQ(Utf8Of(prop->GetValue()), "") << "an empty caption is no item";
  prop->SetValue(u"");
  EXPECT_EQ(button->GetCaption()->Text(), u"Left") << "empty with an empty caption counts as 1";
  button->GetCaption()->SetText(u"Centre");
  EXPECT_EQ(Utf8Of(prop->GetValue()), "2");
  prop->SetValue(u"");
  EXPECT_EQ(button->GetCaption()->Text(), u"Centre") << "empty with a caption changes nothing";
  // "junk" writes the first item. "9" is past the three items and empties the caption.
  prop->SetValue(u"junk");
  EXPECT_EQ(button->GetCaption()->Text(), u"Left");
  prop->SetValue(u"3");
  EXPECT_EQ(Utf8Of(prop->GetValue()), "3");
  prop->SetValue(u"9");
  EXPECT_EQ(button->GetCaption()->Text(), u"") << "out of range gives an empty caption";
}

TEST_F(EffectPropsTest, IconTablesSizeTheirCellsByTheFirstIcon) {
  struct Case {
    TOptionsPropFactory factory;
    int32_t columns, rows, cell;
  } cases[] = {{&NewTwoButtonTableProp, 2, 1, 22 + 10}, {&NewNineButtonTableProp, 3, 3, 27}, {&NewThreeButtonTableProp, 3, 1, 21}};
  for (const Case& c : cases) {
    TFrameButtonTable* table = TableOf(Add(c.factory));
    EXPECT_EQ(table->Columns(), c.columns);
    EXPECT_EQ(table->Rows(), c.rows);
    EXPECT_EQ(table->CellSize().X, c.cell);
    EXPECT_EQ(table->CellSize().Y, c.cell);
    EXPECT_NE(table->GetCellImage(c.columns - 1, c.rows - 1), nullptr) << "every cell shows its icon";
  }
}

TEST_F(EffectPropsTest, PositionGridsTakeTheirIconsFromTheStrip) {
  TFrameButtonTable* table = TableOf(Add(&NewNinePositionProp));
  EXPECT_NE(table->GetCellImage(0, 0), nullptr);
  EXPECT_EQ(table->GetCellImage(1, 1), nullptr) << "the select-all cell has none";
  TFrameButtonTable* cross = TableOf(Add(&NewCrossPositionProp));
  EXPECT_EQ(cross->GetCellImage(0, 0), nullptr) << "an empty field means no icon";
  EXPECT_NE(cross->GetCellImage(1, 0), nullptr);
  TFrameButtonTable* far = TableOf(Add(&NewButtonTableProp));
  // The "icons" field lists one icon per cell in order, separated by '-'. Here the first cell gets
  // 24 and the second gets 3.
  ApplyButtonTableDescriptor(far, u"col:2;row:1;icons:24-3");
  EXPECT_EQ(far->GetCellImage(0, 0), nullptr) << "24 and above mean no icon";
  EXPECT_NE(far->GetCellImage(1, 0), nullptr);
}

}  // namespace
}  // namespace tamrel
