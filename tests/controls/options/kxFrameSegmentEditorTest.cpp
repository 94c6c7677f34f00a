/*
 * Tests for the segment editor: a horizontal control with a play marker above a track, a body
 * between the start and end values, and two handles below. The fixture makes the editor in a test
 * window at (10, 10) and binds the three callbacks to methods that append a line each to Log, so
 * the tests can check the order of start, change and end. The mouse driver works in window
 * coordinates, so Press, Move and Release add the editor's offset. Paint draws onto a recording
 * surface, and BufferPixel reads the editor's offscreen image.
 */
#include "controls/options/kxFrameSegmentEditor.h"

#include <gtest/gtest.h>

#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/fakeplatform/RecordingDrawSurface.h"
#include "ui/controls/kxFrameControlStyles.h"

namespace tamrel {
namespace {

// An editor at (10, 10) whose track is 200 pixels long between its two
// 8-pixel handles; rows: marker 0..7, track 7..16, handles 16..24. The
// callbacks write what they are told.
struct TSegmentFixture {
  // 216 wide is the 200-pixel track plus the two 8-pixel handles.
  explicit TSegmentFixture(TPoint size = {216, 24}) {
    Editor = NewFrameSegmentEditor(Window.Root->NewChildFrame(), size);
    Editor->SetPosition(10, 10);
    Editor->OnDragStart = TSegmentDragStart::Bind<&TSegmentFixture::Started>(this);
    Editor->OnChange = TSegmentEditorNotify::Bind<&TSegmentFixture::Changed>(this);
    Editor->OnDragEnd = TSegmentEditorNotify::Bind<&TSegmentFixture::Ended>(this);
  }
  void Started(kxDrawFrameUtils::TMouseData* mouse) { Log.push_back("start " + std::to_string(mouse->Pos.X)); }
  void Changed(TFrameSegmentEditor* editor) { Log.push_back("change " + std::to_string(editor->Start()) + "-" +
                                                              std::to_string(editor->End())); }
  void Ended(TFrameSegmentEditor*) { Log.push_back("end"); }
  // Local coordinates of the editor.
  void Press(int32_t x, int32_t y) { Mouse.Press(x + 10, y + 10); }
  void Move(int32_t x, int32_t y) { Mouse.Move(x + 10, y + 10); }
  void Release(int32_t x, int32_t y) { Mouse.Release(x + 10, y + 10); }
  void Drag(int32_t x, int32_t y, int32_t toX) {
    Press(x, y);
    Move(toX, y);
    Release(toX, y);
  }
  TRef<TRecordingDrawSurface> Paint() {
    // The surface is larger than the editor, so the whole editor fits on it.
    auto surface = TRef<TRecordingDrawSurface>::Adopt(new TRecordingDrawSurface(240, 40));
    Editor->Paint(surface.Get());
    return surface;
  }
  TColor BufferPixel(int32_t x, int32_t y) { return PixelOf(Editor->Buffer(), x, y); }

  TControlWindow Window;
  TMouseDriver Mouse{Window};
  TRef<TFrameSegmentEditor> Editor;
  TLines Log;
};

TEST(SegmentEditor, StartsWithTheDefaultRangeAndScaledParts) {
  TSegmentFixture f;
  EXPECT_EQ(f.Editor->Max(), 10000);
  EXPECT_EQ(f.Editor->Start(), 1000);
  EXPECT_EQ(f.Editor->End(), 5000);
  EXPECT_EQ(f.Editor->PlayPosition(), 0);
  EXPECT_EQ(f.Editor->DragPart(), kSegmentNone);
  EXPECT_EQ(f.Editor->BackgroundColor(), f.Window.Root->Styles->DefaultBackground);
  EXPECT_EQ(f.Editor->PartSize(kSegmentMarker), (TPoint{12, 7}));
  EXPECT_EQ(f.Editor->PartSize(kSegmentStartHandle), (TPoint{8, 8}));
  EXPECT_EQ(f.Editor->PartSize(kSegmentEndHandle), (TPoint{8, 8}));
  EXPECT_EQ(f.Editor->PartSize(kSegmentTrack), (TPoint{9, 9}));
  EXPECT_EQ(f.Editor->PartSize(kSegmentBody), (TPoint{9, 9}));
}

TEST(SegmentEditor, PartsFollowTheWindowScale) {
  TControlWindow window(144);
  TRef<TFrameSegmentEditor> editor = NewFrameSegmentEditor(window.Root->NewChildFrame(), {300, 40});
  // Every part grows by half in this window: handles from 8 to 12, the marker from 12 by 7 to 18
  // by 10.
  EXPECT_EQ(editor->PartSize(kSegmentMarker), (TPoint{18, 10}));  // 10.5 rounds to even
  EXPECT_EQ(editor->PartSize(kSegmentStartHandle), (TPoint{12, 12}));
  EXPECT_EQ(editor->PartSize(kSegmentTrack), (TPoint{14, 14}));   // 13.5 rounds to even
  // The track starts one scaled handle width in from the left and ends one handle width before the
  // right edge.
  EXPECT_EQ(editor->ValueToX(0), 12);
  EXPECT_EQ(editor->ValueToX(10000), 300 - 12);
}

TEST(SegmentEditor, ValuesMapOntoTheTrackBetweenTheHandles) {
  TSegmentFixture f;
  f.Editor->SetPlayPosition(5000);
  // 100 pixels right of the track's left end, the marker centred there.
  EXPECT_EQ(f.Editor->ValueToX(5000), 8 + 100);
  const TRect marker = f.Editor->PartRect(kSegmentMarker);
  EXPECT_EQ((marker.Left + marker.Right) / 2, 108);
  EXPECT_EQ(marker.Top, 0);
  EXPECT_EQ(marker.Bottom, 7);
  EXPECT_EQ(f.Editor->XToValue(108), 5000);
  // An x left of the track gives 0, but one right of it is not clamped: (400 - 8) / 200 * 10000 =
  // 19600.
  EXPECT_EQ(f.Editor->XToValue(0), 0);
  EXPECT_EQ(f.Editor->XToValue(400), 19600);
  const TRect start = f.Editor->PartRect(kSegmentStartHandle), end = f.Editor->PartRect(kSegmentEndHandle);
  // Start 1000 sits at x 28, and its handle takes the 8 pixels to the left of it (20..28); End
  // 5000 sits at x 108 with its handle to the right (108..116); the body spans 28..108.
  EXPECT_TRUE(SameRect(start, MakeRect(20, 16, 28, 24)));
  EXPECT_TRUE(SameRect(end, MakeRect(108, 16, 116, 24)));
  EXPECT_TRUE(SameRect(f.Editor->PartRect(kSegmentTrack), MakeRect(8, 7, 208, 16)));
  EXPECT_TRUE(SameRect(f.Editor->PartRect(kSegmentBody), MakeRect(28, 7, 108, 16)));
}

TEST(SegmentEditor, SettersClampAndNeverCallBack) {
  TSegmentFixture f;
  // SetStart keeps the start between 0 and End; SetEnd keeps the end between Start and Max.
  f.Editor->SetStart(-5);
  EXPECT_EQ(f.Editor->Start(), 0);
  f.Editor->SetStart(7000);
  EXPECT_EQ(f.Editor->Start(), 5000);
  f.Editor->SetEnd(20000);
  EXPECT_EQ(f.Editor->End(), 10000);
  f.Editor->SetEnd(10);
  EXPECT_EQ(f.Editor->End(), 5000);
  f.Editor->SetPlayPosition(12000);
  EXPECT_EQ(f.Editor->PlayPosition(), 10000);
  // The start clamps up to 0 first, then the end up to that start, so both end up 0.
  f.Editor->SetRange(-3, -10, 500);
  EXPECT_EQ(f.Editor->Start(), 0);
  EXPECT_EQ(f.Editor->End(), 0);
  EXPECT_EQ(f.Editor->Max(), 500);
  f.Editor->SetRange(100, 900, 500);  // not limited to Max
  EXPECT_EQ(f.Editor->End(), 900);
  f.Editor->SetMax(50);
  // Lowering Max leaves the play position where it was.
  EXPECT_EQ(f.Editor->PlayPosition(), 10000);
  f.Editor->EndDrag();
  // Setters and an EndDrag without a running drag reach none of the callbacks.
  EXPECT_TRUE(f.Log.empty());
}

TEST(SegmentEditor, HandlesStopAtEachOtherAndTheMarkerFollowsThem) {
  TSegmentFixture f;
  // x 24 hits the start handle (20..28); dragged to 200, the start stops at the end, 5000, and the
  // marker follows it.
  f.Drag(24, 20, 200);
  EXPECT_EQ(f.Editor->Start(), 5000);
  EXPECT_EQ(f.Editor->PlayPosition(), 5000);
  // The logged press is at x 24, in the editor's own coordinates.
  EXPECT_EQ(f.Log, (TLines{"start 24", "change 5000-5000", "end"}));
  EXPECT_EQ(f.Editor->DragPart(), kSegmentNone);

  f.Editor->SetStart(1000);
  // x 110 hits the end handle (108..116); dragged left past the track, the end stops at the start,
  // 1000.
  f.Drag(110, 20, -50);
  EXPECT_EQ(f.Editor->End(), 1000);
  EXPECT_EQ(f.Editor->PlayPosition(), 1000);
  // An end handle dragged within the track lands where the pointer went.
  f.Drag(30, 20, 160);
  EXPECT_EQ(f.Editor->End(), 7500);  // x 160 less the 2-pixel grab: 150 of 200 pixels
}

TEST(SegmentEditor, TheBodyKeepsItsLengthAtEitherEnd) {
  TSegmentFixture f;
  // x 60 lies in the body (28..108); the drag moves both ends by the same amount, so when the end
  // stops at 10000 the start stays 4000 below it.
  f.Drag(60, 10, 400);
  EXPECT_EQ(f.Editor->End(), 10000);
  EXPECT_EQ(f.Editor->Start(), 6000);
  EXPECT_EQ(f.Editor->PlayPosition(), 6000);
  // The body now spans x 128..208, so x 150 grabs it again; dragged left, the start stops at 0 and
  // the end follows to 4000.
  f.Drag(150, 10, -300);
  EXPECT_EQ(f.Editor->Start(), 0);
  EXPECT_EQ(f.Editor->End(), 4000);
  EXPECT_EQ(f.Editor->PlayPosition(), 0);
}

TEST(SegmentEditor, TheMarkerDragsThePlayPosition) {
  TSegmentFixture f;
  f.Editor->SetPlayPosition(5000);
  f.Press(108, 3);  // the marker's centre: grabbed 6 pixels from its left
  EXPECT_EQ(f.Editor->DragPart(), kSegmentMarker);
  f.Move(61, 3);
  EXPECT_EQ(f.Editor->PlayPosition(), f.Editor->XToValue(61 - 3));
  f.Release(61, 3);
  // A press beside every part grabs nothing.
  f.Press(150, 3);
  EXPECT_EQ(f.Editor->DragPart(), kSegmentNone);
  f.Release(150, 3);
}

TEST(SegmentEditor, APressEndsTheRunningDragFirst) {
  TSegmentFixture f;
  f.Press(24, 20);
  // The driver is told the button is up again, so the next Press arrives as a fresh press while
  // the editor still drags.
  f.Mouse.Held = false;  // the release got lost
  f.Press(60, 10);
  EXPECT_EQ(f.Editor->DragPart(), kSegmentBody);
  // The running drag is ended, with its "end" logged, before the new one starts.
  EXPECT_EQ(f.Log, (TLines{"start 24", "end", "start 60"}));
  f.Release(60, 10);
}

TEST(SegmentEditor, DrawsTheTrackBodyMarkerAndHandlesIntoItsBuffer) {
  TSegmentFixture f;
  f.Editor->SetPlayPosition(5000);
  auto surface = f.Paint();
  ASSERT_NE(f.Editor->Buffer(), nullptr);
  // The first image drawn is the whole 216-by-24 buffer at the editor's origin.
  EXPECT_EQ(surface->CallsOf("DrawImage").at(0), "DrawImage 0,0 216,24 at 0,0");
  const TColor background = f.Editor->BackgroundColor();
  EXPECT_EQ(f.BufferPixel(2, 2), background);
  // The sample points follow the layout above: (150, 11) is track outside the body, (60, 11) is
  // body, (108, 1) is marker, (26, 22) and (110, 22) are the handles.
  EXPECT_NE(f.BufferPixel(150, 11), background);  // track
  EXPECT_NE(f.BufferPixel(60, 11), f.BufferPixel(150, 11));  // body over the track
  EXPECT_NE(f.BufferPixel(108, 1), background);  // marker
  EXPECT_NE(f.BufferPixel(26, 22), background);  // start handle
  EXPECT_NE(f.BufferPixel(110, 22), background);  // end handle

  // Unchanged, the buffer is kept; a change redraws it.
  TImage* first = f.Editor->Buffer();
  f.Paint();
  // Painting again without a change reuses the same buffer image.
  EXPECT_EQ(f.Editor->Buffer(), first);
  f.Editor->SetBackgroundColor(0xFF102030u);
  f.Paint();
  EXPECT_EQ(f.BufferPixel(2, 2), 0xFF102030u);
}

TEST(SegmentEditor, ADisabledEditorDrawsTheTrackOnlyAndIgnoresTheMouse) {
  TSegmentFixture f;
  f.Editor->SetEnabled(false);
  f.Paint();
  const TColor background = f.Editor->BackgroundColor();
  EXPECT_NE(f.BufferPixel(150, 11), background);
  // Disabled, the body is drawn like the rest of the track.
  EXPECT_EQ(f.BufferPixel(60, 11), f.BufferPixel(150, 11));
  EXPECT_EQ(f.BufferPixel(26, 22), background);
  // The marker at play position 0 would cover x 6 at y 1, so background there means no marker is
  // drawn.
  EXPECT_EQ(f.BufferPixel(6, 1), background);
  f.Drag(24, 20, 200);
  EXPECT_EQ(f.Editor->Start(), 1000);
  // The drag moves nothing and reaches none of the callbacks.
  EXPECT_TRUE(f.Log.empty());

  // Disabling during a drag ends it.
  f.Editor->SetEnabled(true);
  f.Press(24, 20);
  f.Editor->SetEnabled(false);
  // Disabling ends the drag and reports its end through OnDragEnd.
  EXPECT_EQ(f.Editor->DragPart(), kSegmentNone);
  EXPECT_EQ(f.Log, (TLines{"start 24", "end"}));
}

TEST(SegmentEditor, DegenerateSizesAndRangesNeitherFailNorDivideByZero) {
  TSegmentFixture empty({0, 0});
  auto surface = empty.Paint();
  // A 0-by-0 editor makes no drawing calls and has no buffer.
  EXPECT_TRUE(surface->Calls.empty());
  EXPECT_EQ(empty.Editor->Buffer(), nullptr);

  // Max 0: every value at the track's left end, every x at 0.
  TSegmentFixture zero;
  zero.Editor->SetRange(0, 0, 0);
  EXPECT_EQ(zero.Editor->ValueToX(0), 8);
  EXPECT_EQ(zero.Editor->ValueToX(5000), 8);
  EXPECT_EQ(zero.Editor->XToValue(150), 0);
  zero.Paint();
  // The press hits the start handle, which sits at 0..8 for value 0; the press below it hits the
  // marker at value 0.
  zero.Drag(4, 20, 100);
  zero.Drag(10, 3, 100);
  EXPECT_EQ(zero.Editor->Start(), 0);
  EXPECT_EQ(zero.Editor->End(), 0);
  EXPECT_EQ(zero.Editor->PlayPosition(), 0);

  // Narrower than its handles: the track has no span.
  TSegmentFixture narrow({10, 24});
  // Ten pixels are fewer than the two handles' 16, so every value maps to x 8.
  EXPECT_EQ(narrow.Editor->ValueToX(5000), 8);
  EXPECT_EQ(narrow.Editor->XToValue(9), 0);
  narrow.Paint();
  ASSERT_NE(narrow.Editor->Buffer(), nullptr);
  narrow.Drag(2, 3, 9);
  narrow.Drag(9, 10, 0);
  // Only 0 <= Start <= End is checked after these drags.
  EXPECT_GE(narrow.Editor->Start(), 0);
  EXPECT_LE(narrow.Editor->Start(), narrow.Editor->End());
}

}  // namespace
}  // namespace tamrel
