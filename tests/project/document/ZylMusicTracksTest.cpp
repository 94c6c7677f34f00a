// The music tracks of a project: reading a music block (start times, the
// comments track, options, append), the compact writing and its round trip,
// slide anchors, and the editing helpers.
#include "project/document/ZylMusicTracks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/text/kxByteString.h"
#include "core/text/kxUTF8.h"
#include "formats/objtext/kxIni.h"
#include "imaging/images/kxImage.h"

namespace tamrel {
namespace {

// A "Music" object read from text; the section keeps it alive.
struct TMusicBlock {
  // Wraps the given children in a Music object and loads the text into a fresh section. Music
  // points at the first object of that section.
  explicit TMusicBlock(const std::string& children) : Section(MakeRef<TIniSection>()) {
    const std::string text = "object Music:Music\n" + children + "end\n";
    EXPECT_TRUE(IniLoadFromBytes(Section.Get(), TByteString::FromText(Utf8ToUtf16(text))));
    Music = IniFirstObject(Section.Get());
  }
  TRef<TIniSection> Section;
  TIniObject* Music = nullptr;
};

// Items are indented four spaces, to sit inside a track, which Track indents two.
std::string Item(const std::string& keys) { return "    object I:TMusicItem\n" + keys + "    end\n"; }
std::string Track(const std::string& name, const std::string& body) {
  return "  object " + name + ":TMusicTrack\n" + body + "  end\n";
}

// The start of each item of the given track, in list order.
std::vector<int32_t> Starts(TTrackList* list, int32_t track) {
  std::vector<int32_t> starts;
  for (const TTrackFile& item : list->Track(track)->Items) starts.push_back(item.Start);
  return starts;
}

TIniObject* ChildNamed(TIniList* list, const char16_t* name) { return IniFindObject(list, name); }

// Keeps the odd indexes. For four items, it keeps items 1 and 3.
bool OddItemsOnly(TTrackFileList*, int32_t index) { return index % 2 == 1; }

// Item a's cross of 300 would put it at -300, so it starts at 0 and ends at 1000. Item b overlaps
// it by 200 and starts at 800, ending at 1800. Item c, in pause mode, waits 250 and runs from 2050
// to 2550.
TEST(ZylMusicTracks, StartsFollowCrossAndPauseAndNeverGoBelowZero) {
  TMusicBlock block(Track("Track0", Item("GUID=a\nFileName=1.mp3\nDuration=1000\nCross=300\n") +
                                        Item("GUID=b\nFileName=2.mp3\nDuration=1000\nCross=200\n") +
                                        Item("GUID=c\nFileName=3.mp3\nDuration=500\nCrossMode=1\nPause=250\n")));
  TRef<TTrackList> list = MakeRef<TTrackList>();
  EXPECT_TRUE(list->LoadFromIni(block.Music, false));
  ASSERT_EQ(list->Count(), 1);
  EXPECT_EQ(Starts(list.Get(), 0), (std::vector<int32_t>{0, 800, 2050}));
  // The track's end and the list's maximum end are both the last item's end: 2050 + 500.
  EXPECT_EQ(list->Track(0)->EndTime, 2550);
  EXPECT_EQ(list->MaxEnd, 2550);
}

// The second item starts exactly where the first ends (1000), so it needs neither cross nor pause.
// The third starts at 1800 against the end at 2000, so it is written with Cross 200. The fourth
// starts at 3000 after an end of 2800, so it gets Pause 200 with CrossMode 1.
TEST(ZylMusicTracks, CompactWritingReadsBackTheSameStarts) {
  TRef<TTrackList> list = MakeRef<TTrackList>();
  TTrackFileList* track = list->InsertTrack(0);
  TTrackFile item;
  item.FileName = u"a.mp3";
  item.GUID = u"g1";
  item.Duration = 1000;
  track->AddItem(item);
  item.GUID = u"g2";
  item.Start = 1000;  // exactly at the previous end
  item.Volume = 80;
  track->AddItem(item);
  item.GUID = u"g3";
  item.Start = 1800;  // overlaps by 200
  track->AddItem(item);
  item.GUID = u"g4";
  item.Start = 3000;  // a gap of 200
  track->AddItem(item);

  TMusicBlock block("");
  list->SaveToIni(block.Music);
  TIniObject* written = ChildNamed(block.Music, u"Track0");
  ASSERT_NE(written, nullptr);
  // An Options object is written only when some option differs from its default.
  EXPECT_EQ(ChildNamed(block.Music, u"Options"), nullptr);  // defaults only
  TIniObject* second = ChildNamed(written, u"Item1");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(IniFindItem(second, u"Cross"), nullptr);
  EXPECT_EQ(IniFindItem(second, u"Pause"), nullptr);
  EXPECT_EQ(IniFindItem(second, u"StartTime"), nullptr);
  EXPECT_EQ(IniReadString(second, u"Volume", u""), u"80");
  EXPECT_EQ(IniReadString(ChildNamed(written, u"Item2"), u"Cross", u""), u"200");
  EXPECT_EQ(IniReadString(ChildNamed(written, u"Item3"), u"Pause", u""), u"200");
  EXPECT_EQ(IniReadString(ChildNamed(written, u"Item3"), u"CrossMode", u""), u"1");

  TRef<TTrackList> read = MakeRef<TTrackList>();
  EXPECT_TRUE(read->LoadFromIni(block.Music, false));
  // Reading the compact form back yields the starts that were set.
  EXPECT_EQ(Starts(read.Get(), 0), (std::vector<int32_t>{0, 1000, 1800, 3000}));
  EXPECT_EQ(read->Track(0)->Item(1).Volume, 80);

  // The filter leaves items out; the rest are numbered from 0.
  list->SaveToIni(block.Music, TItemFilter::Of<&OddItemsOnly>());
  written = ChildNamed(block.Music, u"Track0");
  EXPECT_EQ(IniReadString(ChildNamed(written, u"Item0"), u"GUID", u""), u"g2");
  EXPECT_EQ(IniReadString(ChildNamed(written, u"Item1"), u"GUID", u""), u"g4");
  EXPECT_EQ(ChildNamed(written, u"Item2"), nullptr);
}

TEST(ZylMusicTracks, OptionsCommentsAndBadObjects) {
  struct TCase {
    std::string Options;
    int32_t MuteVolume;
    bool Repeat;
  };
  // MuteVolume is taken only with IsMute=1. Without it, the volume reads 100 although the text
  // says 30.
  const TCase cases[] = {
      {"IsMute=1\nMuteVolume=30\n", 30, false},
      {"MuteVolume=30\nIsRepeat=1\n", 100, true},
  };
  for (const TCase& c : cases) {
    TMusicBlock block("  object Options:TMusicOptions\n" + c.Options + "  end\n");
    TRef<TTrackList> list = MakeRef<TTrackList>();
    EXPECT_TRUE(list->LoadFromIni(block.Music, false));
    EXPECT_EQ(list->MuteVolume, c.MuteVolume);
    EXPECT_EQ(list->IsRepeat, c.Repeat);
  }

  // Two tracks are named Comments, one object has an unknown class, and Track2's item has no file
  // name.
  TMusicBlock block(Track("Comments", Item("GUID=a\nFileName=1.mp3\n")) + Track("Comments", "") +
                    "  object X:Unknown\n  end\n" + Track("Track2", Item("GUID=b\nDuration=5\n")));
  TRef<TTrackList> list = MakeRef<TTrackList>();
  // An unknown object and an item without a file name: what can be read is.
  EXPECT_FALSE(list->LoadFromIni(block.Music, false));
  ASSERT_EQ(list->Count(), 3);
  EXPECT_TRUE(list->Track(0)->IsComments);
  EXPECT_FALSE(list->Track(1)->IsComments);
  EXPECT_EQ(list->Track(2)->Count(), 1);
  TTrackFileList* comments = nullptr;
  // Finds the track marked as comments, here the first one.
  EXPECT_TRUE(list->FindCommentsTrack(comments, false));
  EXPECT_EQ(comments, list->Track(0));

  list->MuteVolume = 40;
  // On writing, the comments track keeps its name, the other track is named by its index
  // ("Track1"), and Options now appears because MuteVolume differs from its default.
  list->SaveToIni(block.Music);
  EXPECT_NE(ChildNamed(block.Music, u"Comments"), nullptr);
  EXPECT_NE(ChildNamed(block.Music, u"Track1"), nullptr);
  EXPECT_EQ(IniReadString(ChildNamed(block.Music, u"Options"), u"MuteVolume", u""), u"40");
}

// Appending continues each track from its own end: item c overlaps track 0's end of 1000 by 100,
// so it starts at 900. Track 1 is untouched. The maximum end becomes 900 + 500 = 1400.
TEST(ZylMusicTracks, AppendContinuesEachTrack) {
  TMusicBlock first(Track("Track0", Item("GUID=a\nFileName=1.mp3\nDuration=1000\n")) +
                    Track("Track1", Item("GUID=b\nFileName=2.mp3\nDuration=400\n")));
  TMusicBlock second(Track("Track0", Item("GUID=c\nFileName=3.mp3\nDuration=500\nCross=100\n")) +
                     "  object Options:TMusicOptions\n  IsRepeat=1\n  end\n");
  TRef<TTrackList> list = MakeRef<TTrackList>();
  ASSERT_TRUE(list->LoadFromIni(first.Music, false));
  // Options are not appended.
  EXPECT_FALSE(list->LoadFromIni(second.Music, true));
  EXPECT_FALSE(list->IsRepeat);
  EXPECT_EQ(Starts(list.Get(), 0), (std::vector<int32_t>{0, 900}));
  EXPECT_EQ(Starts(list.Get(), 1), (std::vector<int32_t>{0}));
  EXPECT_EQ(list->MaxEnd, 1400);
}

TEST(ZylMusicTracks, AnchoredItemsStartAtTheirSlide) {
  const UString guidA = u"{00000000-0000-0000-0000-00000000000A}";
  const UString guidB = u"{00000000-0000-0000-0000-00000000000B}";
  TRef<TTrackListAuto> list = MakeRef<TTrackListAuto>();
  const int32_t starts[] = {0, 5000, 9000};
  // Slides start at 0, 5000 and 9000 ms.
  list->SetSlideStarts(starts, 3);
  EXPECT_FALSE(list->SetSlideGUIDs(0, UString()));
  // The two braced GUIDs of 38 characters each are given as one string and both belong to slide 1.
  // An empty string for slide 0 reports false.
  EXPECT_TRUE(list->SetSlideGUIDs(1, guidA + guidB));
  TMusicBlock block(Track("Comments", Item("GUID=" + Utf16ToUtf8(guidA) + "\nFileName=1.mp3\nDuration=500\nCrossMode=1\nPause=300\n") +
                                          Item("GUID=" + Utf16ToUtf8(guidB) + "\nFileName=2.mp3\nDuration=500\nCross=700\n") +
                                          Item("GUID=free\nFileName=3.mp3\nDuration=100\n")));
  ASSERT_TRUE(list->LoadFromIni(block.Music, false));
  EXPECT_TRUE(list->HasLinkedItems);
  TTrackFileList* track = list->Track(0);
  EXPECT_EQ(track->LinkedCount, 2);
  // Sorted by start: the overlapping item comes first.
  EXPECT_EQ(Starts(list.Get(), 0), (std::vector<int32_t>{4300, 4800, 5300}));
  EXPECT_EQ(track->Item(0).GUID, guidB);
  EXPECT_EQ(track->Item(0).SlideIndex, 1);

  // Writing measures anchored items against their slide.
  list->SaveToIni(block.Music);
  TIniObject* written = ChildNamed(block.Music, u"Comments");
  EXPECT_EQ(IniReadString(ChildNamed(written, u"Item0"), u"Cross", u""), u"700");
  EXPECT_EQ(IniFindItem(ChildNamed(written, u"Item1"), u"Pause"), nullptr);  // the free item follows on
  EXPECT_EQ(IniReadString(ChildNamed(written, u"Item2"), u"Pause", u""), u"300");

  TLinkedCursor cursor;
  int32_t slide = -1;
  int32_t found = 0;
  // The cursor walks the anchored items and reports the slide of each.
  for (bool more = list->FindFirstLinked(cursor, slide); more; more = list->FindNextLinked(cursor, slide)) {
    EXPECT_EQ(slide, 1);
    ++found;
  }
  EXPECT_EQ(found, 2);

  // A new anchored item before the show start is clamped and stored as a pause of 0.
  TTrackFile item;
  item.FileName = u"4.mp3";
  item.Duration = 100;
  item.Cross = 400;
  // The item is anchored to slide 0, which starts at 0, so its cross of 400 would give -400.
  const int32_t index = list->AddLinkedItem(1, 0, item, true, true);
  TTrackFile& added = list->Track(1)->Item(index);
  EXPECT_EQ(added.Start, 0);
  EXPECT_EQ(added.CrossMode, kCrossModePause);
  EXPECT_EQ(added.Pause, 0);
  EXPECT_EQ(list->SlideGUIDs[0], added.GUID);
  EXPECT_TRUE(list->Modified);

  const UString old = added.GUID;
  // A new GUID replaces the old one in the slide's list, and the old key leaves SlideKeys.
  EXPECT_EQ(list->RenewItemGUID(1, index), 0);
  EXPECT_NE(list->Track(1)->Item(index).GUID, old);
  EXPECT_EQ(list->SlideGUIDs[0], list->Track(1)->Item(index).GUID);
  EXPECT_EQ(list->SlideKeys.count(old), 0u);

  // Moving to slide 2 takes the offset against that slide.
  EXPECT_TRUE(list->MoveLinkedItem(1, index, 2));
  EXPECT_EQ(list->Track(1)->Item(index).SlideIndex, 2);
  // The item starts at 0 while slide 2 starts at 9000, so its offset becomes a cross of 9000.
  // Slide 0's list is left empty.
  EXPECT_EQ(list->Track(1)->Item(index).Cross, 9000);
  EXPECT_TRUE(list->SlideGUIDs[0].empty());
  // An invalid slide reports false and leaves the item anchored to no slide (-1).
  EXPECT_FALSE(list->MoveLinkedItem(1, index, -5));
  EXPECT_EQ(list->Track(1)->Item(index).SlideIndex, -1);

  const int32_t slides[] = {1};
  // Both items of slide 1 are unlinked, but they stay in their track, which still holds 3 items.
  // Nothing is left anchored for UnlinkAll to count.
  EXPECT_EQ(list->UnlinkSlides(slides, 1, false, false), 2);
  EXPECT_EQ(list->Track(0)->Count(), 3);
  EXPECT_EQ(list->UnlinkAll(true), 0);
}

// Two anchored items (track 0 on slide 1, track 1 on slide 0) and one plain item in track 0.
TEST(ZylMusicTracks, UnlinkAllDeletesAnchoredItemsAndEmptyTracks) {
  TRef<TTrackListAuto> list = MakeRef<TTrackListAuto>();
  const int32_t starts[] = {0, 1000};
  list->SetSlideStarts(starts, 2);
  TTrackFile item;
  item.FileName = u"a.mp3";
  item.Duration = 100;
  list->AddLinkedItem(0, 1, item, true, false);
  list->Track(0)->AddItem(item);
  list->AddLinkedItem(1, 0, item, true, false);
  // With true, the two anchored items are deleted. Track 1 is left empty and is removed, while
  // track 0 keeps its plain item.
  EXPECT_EQ(list->UnlinkAll(true), 2);
  ASSERT_EQ(list->Count(), 1);
  EXPECT_EQ(list->Track(0)->Count(), 1);
}

TEST(ZylMusicTracks, SplitDuplicateAndTrackHelpers) {
  TRef<TTrackList> list = MakeRef<TTrackList>();
  TTrackFile item;
  item.FileName = u"a.mp3";
  item.GUID = u"g";
  item.Start = 1000;
  item.Duration = 4000;
  item.StartTime = 500;
  item.FadeIn = 300;
  item.FadeOut = 400;
  item.Volume = 70;
  // Inserting at 5 into an empty list puts the track at index 0.
  list->InsertTrack(5)->AddItem(item);

  // Relative: the time is taken less the item's start; else it is the cut.
  EXPECT_FALSE(list->SplitItem(u"g", 1000, true));  // at the item's start
  EXPECT_FALSE(list->SplitItem(u"g", 4000, false));  // at its end
  EXPECT_FALSE(list->SplitItem(u"missing", 10, false));
  // The item spans 1000 to 5000, with its file read from 500. Cutting at 2500 on the timeline is
  // 1500 into the item: the head keeps 1500 ms and its fade in, the tail starts at 2500, reads its
  // file from 500 + 1500 = 2000, lasts 2500 and keeps the fade out.
  ASSERT_TRUE(list->SplitItem(u"g", 2500, true));
  TTrackFileList* track = list->Track(0);
  ASSERT_EQ(track->Count(), 2);
  EXPECT_EQ(track->Item(0).Duration, 1500);
  EXPECT_EQ(track->Item(0).FadeOut, 0);
  EXPECT_EQ(track->Item(0).FadeIn, 300);
  const TTrackFile& tail = track->Item(1);
  EXPECT_EQ(tail.Start, 2500);
  EXPECT_EQ(tail.StartTime, 2000);
  EXPECT_EQ(tail.Duration, 2500);
  EXPECT_EQ(tail.FadeIn, 0);
  EXPECT_EQ(tail.FadeOut, 400);
  // The tail gets a new GUID of 38 characters, the braced form.
  EXPECT_EQ(tail.GUID.size(), 38u);

  int32_t start = 0;
  int32_t end = 0;
  ASSERT_TRUE(list->GetItemSpan(tail.GUID, start, end));
  EXPECT_EQ(start, 2500);
  EXPECT_EQ(end, 5000);
  // 5000, the tail's end, still counts as covered; 5001 does not.
  EXPECT_TRUE(TrackItemCovers(tail, 5000, 2500));
  EXPECT_FALSE(TrackItemCovers(tail, 5001, 2500));

  // The copy of the head goes into a new track, with a new GUID and anchored to no slide.
  EXPECT_TRUE(list->DuplicateItem(u"g"));
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->Track(1)->Item(0).Duration, 1500);
  EXPECT_NE(list->Track(1)->Item(0).GUID, u"g");
  EXPECT_EQ(list->Track(1)->Item(0).SlideIndex, -1);

  // Tracks are added up to index 3, making four. The copy's volume is 100, not the item's 70.
  const UString added = list->AddTrackWithItem(3, item);
  ASSERT_EQ(list->Count(), 4);
  EXPECT_EQ(list->Track(3)->Item(0).Volume, 100);
  EXPECT_EQ(list->ItemGUID(3, 0), added);
  // An item index past the end gives an empty GUID.
  EXPECT_EQ(list->ItemGUID(3, 1), UString());

  list->SetCommentsTrack(list->Track(1), true);
  // Only one track is the comments track, so marking track 3 unmarks track 1.
  list->SetCommentsTrack(list->Track(3), true);
  EXPECT_FALSE(list->Track(1)->IsComments);
  EXPECT_TRUE(list->Track(3)->IsComments);

  // Trailing removes nothing because the last track has items. All removes the one empty track
  // (index 2), leaving 3.
  EXPECT_EQ(list->RemoveEmptyTracks(TRemoveEmptyMode::Trailing), 0);  // the last track has items
  EXPECT_EQ(list->RemoveEmptyTracks(TRemoveEmptyMode::All), 1);
  EXPECT_EQ(list->Count(), 3);
}

// The icon is 16 pixels at scale 1, so scale 2 gives 32. Later calls return the cached icon
// whatever their scale, until FinalizeZylMusicTracks drops it. The calls before and after keep the
// cache from leaking into or out of this test.
TEST(ZylMusicTracks, LinkIconIsMadeOnceAtTheFirstCallersScale) {
  FinalizeZylMusicTracks();
  TImage* icon = GetLinkIcon(2.0f);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->Params().Size.X, 32);
  EXPECT_EQ(icon->Params().Size.Y, 32);
  EXPECT_EQ(GetLinkIcon(1.0f), icon);
  FinalizeZylMusicTracks();
  // A scale of 1.00005 still gives 16 pixels.
  icon = GetLinkIcon(1.00005f);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->Params().Size.X, 16);
  FinalizeZylMusicTracks();
}

TEST(ZylMusicTracks, SmallHelpers) {
  // Non-ASCII characters become the given '?', ASCII letters are upper-cased, and digits stay.
  EXPECT_EQ(UpperCaseAscii(u"ab\u00e9C1", '?'), "AB?C1");
  TMusicBlock block(Track("Track0", Item("GUID=x\nFileName=1.mp3\n") + Item("FileName=2.mp3\n")));
  // Both items get a GUID, including the one that had none. The two GUIDs of 38 characters are
  // joined in order, making 76.
  const UString guids = RenewMusicItemGUIDs(block.Music);
  EXPECT_EQ(guids.size(), 76u);
  TIniObject* first = IniFirstObject(IniFirstObject(block.Music));
  EXPECT_EQ(IniReadString(first, u"GUID", u""), guids.substr(0, 38));
}

}  // namespace
}  // namespace tamrel
