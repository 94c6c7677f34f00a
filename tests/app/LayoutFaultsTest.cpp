// The layout check on small windows of the fake platform, each showing one
// fault the check must report, beside a like control it must pass.
#include "tests/app/LayoutFaults.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/popup/kxFrameComboBox.h"
#include "controls/standard/kxStdFrameControls.h"
#include "tests/controls/popup/PopupTestKit.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameScrollBar.h"
#include "ui/frames/kxDrawFrames.h"

namespace tamrel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class LayoutFaultsTest : public PopupWindowTest {
protected:
  static TFrameCaption* Caption(TFrameControl* parent, const UString& text, TRect bounds) {
    TFrameCaption* caption = NewFrameCaption(parent->NewChildFrame(), TByteString::FromText(u"label"));
    TRefObject::DropReference(caption);
    caption->SetText(text);
    caption->SetBoundsRect(bounds);
    return caption;
  }
  // A child of parent that moves with it and holds its rows.
  static TFrameControl* Child(TFrameControl* parent, TRect bounds) {
    auto* control = new TFrameControl(parent->NewChildFrame());
    TRefObject::DropReference(control);
    control->SetBoundsRect(bounds);
    return control;
  }
  std::vector<std::string> Faults(const TLayoutSkip& skip = {}) { return LayoutFaults(owner->RootControl(), skip); }
};

// A clipping view over rows scrolled up: the rows above the view lie
// outside the client area by design, but a caption of a row cut to an
// ellipsis is a fault like any other.
TEST_F(LayoutFaultsTest, ACaptionCutInScrolledRowsIsReportedAndRowsOutOfViewAreNot) {
  TFrameControl* view = Panel({10, 10, 210, 110});
  TDrawFrame::SetClipping(view->Frame(), true);
  TFrameControl* rows = Child(view, {0, -200, 200, 300});
  Caption(rows, u"Above the view", {0, 0, 150, 20});
  Caption(rows, u"Whole", {0, 210, 150, 230});
  TFrameCaption* cut = Caption(rows, u"A label far longer than its place", {0, 240, 60, 260});
  ASSERT_EQ(cut->LayoutMode(), kCaptionEllipsis);
  EXPECT_THAT(Faults(), ElementsAre("label \"A label far longer than its place\" needs " +
                                    std::to_string(cut->GetWidth()) + " pixels, has 60"));
}

// A drop-down's text may end in an ellipsis a gap before its arrow; a text
// box that reaches under the arrow is a fault even where the text fits it.
TEST_F(LayoutFaultsTest, ADropDownTextUnderItsArrowIsReportedAndOneKeptClearIsNot) {
  TFrameButton* kept = NewButton(owner->RootControl()->NewChildFrame(), TByteString::FromText(u"kept"));
  TRefObject::DropReference(kept);
  kept->SetBoundsRect({10, 10, 110, 34});
  kept->GetCaption()->SetText(u"A choice far longer than the list is wide");
  AttachButtonCombo(nullptr, kept, true);
  ASSERT_EQ(kept->GetCaption()->LayoutMode(), kCaptionEllipsis);
  EXPECT_THAT(Faults(), IsEmpty());

  // The arrow keeps clear only the caption its control had when it came.
  TFrameControl* chooser = Panel({10, 50, 130, 74});
  NewDropDownArrow(chooser);
  TFrameCaption* late = Caption(chooser, u"MP3", {4, 0, 116, 24});
  ASSERT_EQ(late->LayoutMode(), kCaptionWholeText);
  EXPECT_THAT(Faults(), ElementsAre("label \"MP3\" reaches under its drop-down arrow"));
}

// A shown scroll bar is reported unless the caller passes over the bars of
// a container that scrolls by design, along the axis it names.
TEST_F(LayoutFaultsTest, AShownScrollBarIsReportedUnlessPassedOver) {
  TFrameControl* list = Panel({10, 10, 210, 110});
  TFrameScrollBar* vertical = NewVerticalScrollBar(list->NewChildFrame(), TByteString::FromText(u"down"));
  TRefObject::DropReference(vertical);
  vertical->SetBoundsRect({184, 0, 200, 100});
  const std::string name = typeid(*list).name();
  EXPECT_THAT(Faults(), ElementsAre(name + " shows a vertical scroll bar"));
  EXPECT_THAT(Faults(ScrollBarsOf(list)), IsEmpty());
  EXPECT_THAT(Faults(ScrollBarsOf(list, TScrollAxis::Vertical)), IsEmpty());
  EXPECT_THAT(Faults(ScrollBarsOf(Panel({0, 200, 10, 210}))), ElementsAre(name + " shows a vertical scroll bar"));

  TFrameScrollBar* horizontal = NewHorizontalScrollBar(list->NewChildFrame(), TByteString::FromText(u"across"));
  TRefObject::DropReference(horizontal);
  horizontal->SetBoundsRect({0, 84, 184, 100});
  EXPECT_THAT(Faults(ScrollBarsOf(list, TScrollAxis::Vertical)), ElementsAre(name + " shows a horizontal scroll bar"));
  // A bar hidden while its content fits shows nothing.
  horizontal->SetVisible(false);
  vertical->SetVisible(false);
  EXPECT_THAT(Faults(), IsEmpty());
}

}  // namespace
}  // namespace tamrel
