// The slide list over stand-in managers: taking slides out with and without
// keeping the time line, inserting at a time, the wrap of transitions,
// durations spread evenly, deletion around the current slide, times loaded
// from a project, moves and shifts by time, and sound comments that follow
// their slides.
#include <gtest/gtest.h>

#include <vector>

#include "formats/objtext/kxIni.h"
#include "project/document/ZylMusicTracks.h"
#include "project/document/ZylProject.h"
#include "tests/project/EditableProjectKit.h"
#include "tests/project/ProjectTestKit.h"

namespace tamrel {
namespace {

using testing::EditableProjectTest;
using Ms = std::vector<int32_t>;

class ZylSlidesTest : public EditableProjectTest {};

TEST_F(ZylSlidesTest, ExtractKeepsOrDropsTheTimeLine) {
  TRef<TZylProject> project = NewProject({5000, 5000, 5000});
  // Extract clears the slide's owner and gives its 5000 ms to the slide before, so that slide
  // lasts 10000 and the third still starts at 10000.
  TRef<TSlide> taken = project->Slides->Extract(1);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->Owner, nullptr);
  EXPECT_EQ(Durations(project.Get()), (Ms{10000, 5000}));
  EXPECT_EQ(Starts(project.Get()), (Ms{0, 10000}));
  EXPECT_EQ(project->Slides->Item(1)->Index, 1);

  project = NewProject({5000, 5000, 5000});
  project->Slides->Item(1)->SetSelected(true);
  // ExtractPlain drops the slide's time instead, so later slides start earlier. Taking out the
  // selected slide also brings SelectedCount back to 0.
  taken = project->Slides->ExtractPlain(1);
  EXPECT_EQ(Durations(project.Get()), (Ms{5000, 5000}));
  EXPECT_EQ(Starts(project.Get()), (Ms{0, 5000}));
  EXPECT_EQ(project->Slides->SelectedCount, 0);
  // Delete returns the removed slide. The remaining slide keeps the list as its owner.
  EXPECT_EQ(project->Slides->Delete(1)->Index, 1) << "the bare removal keeps the invariants too";
  EXPECT_EQ(project->Slides->Count(), 1);
  EXPECT_EQ(project->Slides->Item(0)->Owner, project->Slides.Get());
}

TEST_F(ZylSlidesTest, InsertAtTimeSplitsTheRunningSlide) {
  TRef<TZylProject> project = NewProject({5000, 5000, 5000});
  TRef<TSlide> slide = MakeRef<TSlide>(false);
  slide->SetDuration(3000);
  // Time 7000 falls in the second slide, which runs 5000 to 10000. That slide is cut to 2000, the
  // new slide starts at 7000 with its 3000, and the next slide still starts at 10000. The result
  // is index 2.
  EXPECT_EQ(project->Slides->InsertAtTime(7000, slide.Get()), 2);
  EXPECT_EQ(Durations(project.Get()), (Ms{5000, 2000, 3000, 5000}));
  EXPECT_EQ(Starts(project.Get()), (Ms{0, 5000, 7000, 10000}));

  // Past the end the last slide stretches to the new one.
  TRef<TSlide> late = MakeRef<TSlide>(false);
  late->SetDuration(1000);
  // At 20000, the fourth slide starting at 10000 stretches to 10000 ms, and the new slide is
  // appended at index 4.
  EXPECT_EQ(project->Slides->InsertAtTime(20000, late.Get()), 4);
  EXPECT_EQ(Durations(project.Get()), (Ms{5000, 2000, 3000, 10000, 1000}));

  TRef<TZylProject> empty = NewProject();
  TRef<TSlide> first = MakeRef<TSlide>(false);
  // In an empty list a positive time inserts nothing and returns -1, while -5 inserts at index 0.
  EXPECT_EQ(empty->Slides->InsertAtTime(100, first.Get()), -1);
  EXPECT_EQ(empty->Slides->Count(), 0);
  EXPECT_EQ(empty->Slides->InsertAtTime(-5, first.Get()), 0);
}

TEST_F(ZylSlidesTest, TransitionIntoTheSlideAfterTheLast) {
  struct Case {
    const char16_t* Repeat;
    bool NoWrap;
    int32_t Expected;
  };
  // Asking past the last slide wraps to slide 0's 1500 only when opt_repeat is Repeat and NoWrap
  // is false. Close, NoWrap, or no stored value give 0.
  for (const Case& c : {Case{u"Repeat", false, 1500}, Case{u"Close", false, 0}, Case{u"Repeat", true, 0},
                        Case{u"", false, 0}}) {
    TRef<TZylProject> project = NewProject({5000, 5000, 5000});
    project->Slides->Item(0)->SetTransitionTime(1500);
    if (*c.Repeat) project->WriteString(u"::opt_repeat:Close", c.Repeat);
    EXPECT_EQ(project->Slides->TransitionTimeAt(3, c.NoWrap), c.Expected) << ToFileSystemName(c.Repeat);
  }
  TRef<TZylProject> project = NewProject({5000, 5000});
  project->Slides->Item(1)->SetTransitionTime(700);
  EXPECT_EQ(project->Slides->TransitionTimeAt(1), 700);
  EXPECT_EQ(project->Slides->TransitionTimeAt(-1), 0);
  // A slide's full duration adds the transition of the slide after it: 5000 + 700 = 5700.
  EXPECT_EQ(project->Slides->Item(0)->GetFullDuration(), 5700);
}

TEST_F(ZylSlidesTest, DistributeDurationsRoundsHalvesToEven) {
  struct Case {
    std::vector<int32_t> Slides;
    int32_t Total;
    int32_t Each;
  };
  // The total is split evenly, with halves rounded to even: 10000/4 gives 2500 and 10000/3 gives
  // 3333. 10/4 = 2.5 becomes 2, and 14/4 = 3.5 becomes 4. A total of 0 uses the current sum, so
  // 4000/2 gives 2000.
  for (const Case& c : {Case{{1000, 1000, 1000, 1000}, 10000, 2500}, Case{{1000, 1000, 1000}, 10000, 3333},
                        Case{{1000, 1000, 1000, 1000}, 10, 2}, Case{{1000, 1000, 1000, 1000}, 14, 4},
                        Case{{1000, 3000}, 0, 2000}}) {
    TRef<TZylProject> project = NewProject();
    for (int32_t duration : c.Slides) project->Slides->AddNew(false)->SetDuration(duration);
    EXPECT_TRUE(project->Slides->DistributeDurations(true, c.Total));
    EXPECT_EQ(Durations(project.Get()), Ms(c.Slides.size(), c.Each)) << c.Total;
  }
  // Over a selection: the span from the first selected slide to the start
  // of the last one.
  TRef<TZylProject> project = NewProject({1000, 2000, 6000, 500});
  EXPECT_FALSE(project->Slides->DistributeDurations(false, 0)) << "nothing selected";
  project->Slides->Item(0)->SetSelected(true);
  project->Slides->Item(2)->SetSelected(true);
  // With slides 0 and 2 selected, the span from 0 to slide 2's start at 3000 is spread over slides
  // 0 and 1, 1500 each. Slides 2 and 3 keep their lengths.
  EXPECT_TRUE(project->Slides->DistributeDurations(false, 0));
  EXPECT_EQ(Durations(project.Get()), (Ms{1500, 1500, 6000, 500}));
  // An empty list has nothing to distribute and returns false.
  EXPECT_FALSE(NewProject()->Slides->DistributeDurations(true, 1000));

  // One slide takes the total; no total leaves it as long as the show.
  project = NewProject({3000});
  EXPECT_TRUE(project->Slides->DistributeDurations(true, 0));
  EXPECT_EQ(Durations(project.Get()), (Ms{3000}));
  // A single slide keeps its length when no total is given, and takes the whole total otherwise.
  EXPECT_TRUE(project->Slides->DistributeDurations(true, 7000));
  EXPECT_EQ(Durations(project.Get()), (Ms{7000}));
}

TEST_F(ZylSlidesTest, DeletingBeforeTheCurrentSlideMovesItDown) {
  TRef<TZylProject> project = NewProject({1000, 2000, 3000, 4000});
  int32_t deleted = 0;
  struct TCounter {
    int32_t* Count;
    void Deleted(TSlides*) { ++*Count; }
  } counter{&deleted};
  // The counter shows that OnDeleted fires once per DeleteSelected call, here once for one slide.
  project->Slides->OnDeleted = TMethod<void(TSlides*)>::Bind<&TCounter::Deleted>(&counter);
  project->Slides->CurrentIndex = 2;
  TSlide* current = project->Slides->Item(2);
  project->Slides->Item(0)->SetSelected(true);
  // Deleting slide 0 before current slide 2 moves CurrentIndex to 1, so it still names the same
  // slide, which becomes selected. With false the deleted time is dropped, and the starts close up
  // to 0, 2000, 5000.
  EXPECT_TRUE(project->Slides->DeleteSelected(false, false));
  EXPECT_EQ(project->Slides->CurrentIndex, 1);
  EXPECT_EQ(project->Slides->Item(1), current);
  EXPECT_TRUE(current->Selected);
  EXPECT_EQ(project->Slides->SelectedCount, 1);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(Starts(project.Get()), (Ms{0, 2000, 5000}));

  project->Slides->SelectAll(false);
  EXPECT_FALSE(project->Slides->DeleteSelected(true, false)) << "nothing selected";
  project->Slides->Item(1)->SetSelected(true);
  // With true, the deleted slide's 3000 ms goes to the slide before it: 2000 + 3000 = 5000.
  EXPECT_TRUE(project->Slides->DeleteSelected(true, false));
  EXPECT_EQ(Durations(project.Get()), (Ms{5000, 4000})) << "the time line kept";
}

TEST_F(ZylSlidesTest, LoadTimesFromAProject) {
  MakeFile("times.zyl", "[Times]\nopt_slidescount=2\nopt_synchpos1=4000\nopt_synchpos2=9000\n");
  MakeFile("bad.zyl", "[Times]\nopt_slidescount=3\nopt_synchpos1=4000\nopt_synchpos2=3000\nopt_synchpos3=8000\n");
  TRef<TZylProject> project = NewProject({1000, 1000, 1000});
  // The sync points 4000 and 9000 become the starts of the second and third slides, giving lengths
  // 4000 and 5000. The third slide keeps its 1000.
  EXPECT_TRUE(project->Slides->LoadTimesFromFile(Path("times.zyl")));
  EXPECT_EQ(Durations(project.Get()), (Ms{4000, 5000, 1000}));
  // A point not after the one before leaves its slide as it is, and the
  // next point counts from that slide's end.
  EXPECT_TRUE(project->Slides->LoadTimesFromFile(Path("bad.zyl")));
  EXPECT_EQ(Durations(project.Get()), (Ms{4000, 5000, 1000}));
  // A missing file fails, and so does a project with only one slide.
  EXPECT_FALSE(project->Slides->LoadTimesFromFile(Path("missing.zyl")));
  EXPECT_FALSE(NewProject({1000})->Slides->LoadTimesFromFile(Path("times.zyl"))) << "one slide";
}

TEST_F(ZylSlidesTest, MovesAndShiftsByTime) {
  TRef<TZylProject> project = NewProject({5000, 5000, 5000});
  TSlide* last = project->Slides->Item(2);
  // The moved last slide is placed second at 2500. The first slide is cut to 2500, and the moved
  // slide runs up to the old second slide's start at 5000.
  EXPECT_EQ(project->Slides->MoveSlideToTime(last, 2500), 1);
  EXPECT_EQ(project->Slides->Item(1), last);
  EXPECT_EQ(Durations(project.Get()), (Ms{2500, 2500, 5000}));
  EXPECT_EQ(project->Slides->MoveSlideToTime(last, 2500), -1) << "it starts there already";
  EXPECT_EQ(project->Slides->MoveSlideToTime(project->Slides->Item(0), 1000), -1) << "before its own end";
  // An index past the end gives -1.
  EXPECT_EQ(project->Slides->MoveSlideToTimeAt(7, 1000), -1);

  // The first slide moves through second place: the old second slide
  // fills the opening and the last keeps its length.
  project = NewProject({5000, 5000, 5000});
  TSlide* first = project->Slides->Item(0);
  TSlide* second = project->Slides->Item(1);
  // The old second slide now runs from 0 to 7000, and the moved slide from 7000 to the third
  // slide's start at 10000.
  EXPECT_EQ(project->Slides->MoveSlideToTime(first, 7000), 1);
  EXPECT_EQ(project->Slides->Item(0), second);
  EXPECT_EQ(Durations(project.Get()), (Ms{7000, 3000, 5000}));

  // Shifting with no selection moves every slide but the first.
  project = NewProject({5000, 5000, 5000});
  // Every slide but the first is selected and moved 1000 later, so the starts go from 5000 and
  // 10000 to 6000 and 11000. A zero shift changes nothing and returns false.
  EXPECT_TRUE(project->Slides->ShiftSelected(1000));
  EXPECT_EQ(Starts(project.Get()), (Ms{0, 6000, 11000}));
  EXPECT_FALSE(project->Slides->Item(0)->Selected);
  EXPECT_TRUE(project->Slides->Item(1)->Selected);
  EXPECT_FALSE(project->Slides->ShiftSelected(0));

  // A new position splits the time line where it falls.
  project = NewProject({5000, 5000, 5000});
  // A position at 2000, inside the first slide, returns index 1. A time where a slide already
  // starts, or one after the last start, returns -1.
  EXPECT_EQ(project->Slides->InsertPosition(2000), 1);
  EXPECT_EQ(Durations(project.Get()), (Ms{2000, 3000, 5000}));
  EXPECT_EQ(project->Slides->InsertPosition(2000), -1) << "a slide starts there";
  EXPECT_EQ(project->Slides->InsertPosition(60000), -1) << "after the last start";

  // Positions become durations only when the view agrees.
  project = NewProject({1000, 2000, 3000});
  project->Slides->Item(1)->SetSelected(true);
  // Without an OnQueryApply handler the call still returns true but leaves the durations alone.
  // Once the bound handler answers true, the change is applied, here giving each slide 3000.
  EXPECT_TRUE(project->Slides->RemoveSelectedPositions());
  EXPECT_EQ(Durations(project.Get()), (Ms{1000, 2000, 3000}));
  struct TAgree {
    bool Apply(TSlides*) { return true; }
  } agree;
  project->Slides->OnQueryApply = TMethod<bool(TSlides*)>::Bind<&TAgree::Apply>(&agree);
  EXPECT_TRUE(project->Slides->RemoveSelectedPositions());
  EXPECT_EQ(Durations(project.Get()), (Ms{3000, 3000, 3000}));
}

TEST_F(ZylSlidesTest, MoveSelectedKeepsTheirOrder) {
  TRef<TZylProject> project = NewProject({1000, 2000, 3000, 4000});
  std::vector<TSlide*> before;
  for (auto& slide : project->Slides->Items) before.push_back(slide.Get());
  project->Slides->Item(2)->SetSelected(true);
  project->Slides->Item(3)->SetSelected(true);
  int32_t target = 1;
  // The target is passed by reference and here comes back unchanged. Slides 2 and 3 go before
  // slide 1 in their own order, the indices are renumbered, and each duration travels with its
  // slide.
  project->Slides->MoveSelected(target);
  EXPECT_EQ(target, 1);
  const std::vector<TSlide*> order{before[0], before[2], before[3], before[1]};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(project->Slides->Item(i), order[static_cast<size_t>(i)]);
    EXPECT_EQ(project->Slides->Item(i)->Index, i);
  }
  EXPECT_EQ(Durations(project.Get()), (Ms{1000, 3000, 4000, 2000})) << "no one asked to apply positions";
  EXPECT_EQ(project->Slides->SelectedCount, 2);

  std::vector<int32_t> indices;
  // SelectedIndices fills the vector and returns the count. SelectionNeighbour gives the index
  // before the first selected slide, 0, or after the last, 4, which is one past the end.
  EXPECT_EQ(project->Slides->SelectedIndices(indices), 2);
  EXPECT_EQ(indices, (Ms{1, 2}));
  EXPECT_EQ(project->Slides->SelectionNeighbour(false), 0);
  EXPECT_EQ(project->Slides->SelectionNeighbour(true), 4);
}

TEST_F(ZylSlidesTest, InsertSlidesAtTakeDefaultsAndFullDurations) {
  TRef<TZylProject> project = NewProject({5000, 5000});
  project->Slides->Item(1)->SetTransitionTime(1000);
  TRef<TSlide> plain = MakeRef<TSlide>(false);
  TRef<TSlide> keeping = MakeRef<TSlide>(false);
  keeping->SetKFSD(true);
  keeping->SetMetaFullTime(6000);
  IniWriteString(keeping->GetSection(), u"undoid", u"7");
  TSlide* slides[] = {plain.Get(), keeping.Get()};
  // Both slides go in at index 1 and end up selected. The plain slide gets the 5000 default. The
  // KFSD slide's full time of 6000 becomes 6000 less the 1000 transition of the slide after it,
  // its stored full time is cleared, and its undoid is stripped.
  project->Slides->InsertSlidesAt(slides, 1, false, false);
  ASSERT_EQ(project->Slides->Count(), 4);
  EXPECT_EQ(project->Slides->Item(1), plain.Get());
  EXPECT_EQ(plain->Duration, 5000) << "the default duration";
  EXPECT_EQ(keeping->Duration, 5000) << "its full time less the transition after it";
  EXPECT_EQ(keeping->MetaFullTime(), 0);
  EXPECT_EQ(IniFindItem(keeping->GetSection(), u"undoid"), nullptr);
  EXPECT_EQ(project->Slides->SelectedCount, 2);
}

TEST_F(ZylSlidesTest, BadIndicesAndEmptyLists) {
  TRef<TZylProject> project = NewProject({1000});
  // Out-of-range indices give null and leave the list unchanged.
  EXPECT_EQ(project->Slides->Item(-1), nullptr);
  EXPECT_EQ(project->Slides->Item(1), nullptr);
  EXPECT_EQ(project->Slides->Extract(3), nullptr);
  EXPECT_EQ(project->Slides->ExtractPlain(-1), nullptr);
  EXPECT_EQ(project->Slides->ReplaceWithNew(5), nullptr);
  EXPECT_EQ(project->Slides->Count(), 1);
  TRef<TZylProject> empty = NewProject();
  // On an empty list, queries return false, -1 or 0 instead of failing.
  EXPECT_FALSE(empty->Slides->SelectAll(true));
  EXPECT_EQ(empty->Slides->GetCurrentIndex(), -1);
  EXPECT_EQ(empty->Slides->InsertPosition(0), -1);
  EXPECT_FALSE(empty->Slides->SetDurationOfSelected(1000));
  EXPECT_FALSE(empty->Slides->RemoveSelectedPositions());
  EXPECT_EQ(empty->GetEndTime(), 0);
  UString file, guid;
  int32_t duration = 0;
  // Linking audio to index 4 of a one-slide list fails, and slide 0, having no comment, reports
  // none.
  EXPECT_FALSE(project->Slides->SetLinkedAudio(4, u"/a.mp3", 100, true, false));
  EXPECT_FALSE(project->Slides->GetLinkedAudio(0, file, duration, guid));
}

TEST_F(ZylSlidesTest, SoundCommentsFollowTheirSlide) {
  TRef<TZylProject> project = NewProject({5000, 5000, 5000});
  TSlides* slides = project->Slides.Get();
  // The comment is recorded in slide 1's LinkedAudio text, which contains the returned guid. File
  // and duration read back both through GetLinkedAudio and through the slide's virtual key and
  // field.
  EXPECT_TRUE(slides->SetLinkedAudio(1, u"/voice/hello.mp3", 3000, true, false));
  TSlide* commented = slides->Item(1);
  EXPECT_FALSE(commented->LinkedAudio().empty());
  UString file, guid;
  int32_t duration = 0;
  ASSERT_TRUE(slides->GetLinkedAudio(1, file, duration, guid));
  EXPECT_EQ(file, u"/voice/hello.mp3");
  EXPECT_EQ(duration, 3000);
  EXPECT_NE(commented->LinkedAudio().find(guid), UString::npos);
  EXPECT_EQ(commented->ReadString(u":virt:audiofn"), u"/voice/hello.mp3");
  EXPECT_EQ(commented->LinkedAudioDuration, 3000);

  // Moved to the front, the comment goes along.
  commented->SetSelected(true);
  int32_t target = 0;
  // After the move, the comment is found at index 0 and no longer at index 1.
  slides->MoveSelected(target);
  ASSERT_EQ(slides->Item(0), commented);
  ASSERT_TRUE(slides->GetLinkedAudio(0, file, duration, guid));
  EXPECT_EQ(file, u"/voice/hello.mp3");
  EXPECT_FALSE(slides->GetLinkedAudio(1, file, duration, guid));

  // Rewritten in place with another file, then deleted with its slide.
  EXPECT_TRUE(slides->SetLinkedAudio(0, u"/voice/other.mp3", 2000, false, false));
  ASSERT_TRUE(slides->GetLinkedAudio(0, file, duration, guid));
  EXPECT_EQ(file, u"/voice/other.mp3");
  EXPECT_TRUE(slides->DeleteSelected(false, true));
  EXPECT_EQ(slides->Count(), 2);
  // After the deletion no remaining slide reports a comment, and no track of the rebuilt track
  // list holds anything.
  for (int32_t i = 0; i < slides->Count(); ++i) EXPECT_FALSE(slides->GetLinkedAudio(i, file, duration, guid));
  TRef<TTrackListAuto> list = slides->BuildTrackList();
  for (int32_t t = 0; t < list->Count(); ++t) EXPECT_EQ(list->Track(t)->Count(), 0);
}

TEST_F(ZylSlidesTest, SoundCommentRemovedByAnEmptyFile) {
  TRef<TZylProject> project = NewProject({5000, 5000});
  TSlides* slides = project->Slides.Get();
  slides->SetLinkedAudio(0, u"/voice/a.mp3", 1000, true, false);
  // An empty file name removes the comment and clears the slide's LinkedAudio text.
  EXPECT_TRUE(slides->SetLinkedAudio(0, UString(), 0, false, false));
  EXPECT_EQ(slides->Item(0)->LinkedAudio(), u"");
  UString file, guid;
  int32_t duration = 0;
  EXPECT_FALSE(slides->GetLinkedAudio(0, file, duration, guid));

  slides->SetLinkedAudio(1, u"/voice/b.mp3", 1000, true, false);
  slides->Item(1)->SetSelected(true);
  // The comment of the one selected slide is removed.
  EXPECT_TRUE(slides->RemoveLinkedAudioOfSelected());
  EXPECT_EQ(slides->Item(1)->LinkedAudio(), u"");
  // Clear empties the slide list.
  slides->Clear(false, true);
  EXPECT_EQ(slides->Count(), 0);
}

}  // namespace
}  // namespace tamrel
