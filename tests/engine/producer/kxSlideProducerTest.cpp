// The slide producer's search, timing, loops and screen geometry, and the
// slide cache's exact update and forward window, over written projects.
#include "engine/producer/kxSlideProducer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "core/files/kpFileUtils.h"
#include "core/streams/kxStream.h"
#include "formats/objtext/kxIni.h"
#include "project/files/kxZylFileAccessor2.h"
#include "project/layout/kxZylProjectLayout.h"
#include "project/source/kxZylSource.h"
#include "slides/objects/kxZylObjects4.h"
#include "tests/projectfiles/ProjectWriter.h"

namespace tamrel {
namespace {

using projectfiles::TProjectWriter;
using projectfiles::TSlide;
using projectfiles::TTransition;

// The default time matches the 1000 ms the library dissolve is given in Show.
TSlide Dissolving(int32_t duration, int32_t time = 1000) {
  return TSlide{.Duration = duration, .Transition = TTransition{.Ref = u"dissolve", .Time = time}};
}

// A producer over the written document; the writer keeps the document.
TRef<TSlideProducer> ProducerOf(TProjectWriter& writer) {
  const TRef<TZylSource> source = MakeRef<TZylSource>(nullptr, writer.Document(), false);
  return MakeRef<TSlideProducer>(source.Get(), true);
}

// Slides of the durations, each entered by a 1000 ms dissolve of the
// project's effect library.
TProjectWriter Show(std::initializer_list<int32_t> durations, int32_t width = 1920, int32_t height = 1080) {
  TProjectWriter writer(width, height);
  writer.LibraryEffect({.Name = u"dissolve", .Keys = {{u"key", u""}, {u"time", u"1000"}}});
  for (int32_t duration : durations) writer.Slide(Dissolving(duration));
  return writer;
}

TProjectWriter TwoSlides() { return Show({5000, 5000}); }

// --- Search and timing ---

TEST(SlideProducerSearch, FindsTheSlidesOfAMomentWithTheLeadInAndAnInclusiveEnd) {
  TProjectWriter writer = TwoSlides();
  const TRef<TSlideProducer> producer = ProducerOf(writer);
  const struct {
    double T;
    int32_t First, Last;
  } cases[] = {{5500, 0, 1}, {6000, 0, 1}, {6001, 1, 1}, {300, -1, 0}, {1000, -1, 0}, {1001, 0, 0},
               // Whole ms, halves to even: 6000.5 is 6000, 6001.5 is 6002.
               {6000.5, 0, 1}, {6001.5, 1, 1}, {2500, 0, 0}};
  // Slide 1 starts at 5000 ms with a 1000 ms dissolve, so slide 0 is held with it up to 6000 ms
  // inclusive and slide 1 alone from 6001; the lead-in, index -1, is held with slide 0 up to 1000
  // ms inclusive.
  for (const auto& c : cases) {
    int32_t first = 0, last = 0;
    producer->FindSlides(c.T, first, last);
    EXPECT_EQ(first, c.First) << c.T;
    EXPECT_EQ(last, c.Last) << c.T;
  }
  // The cursor walks back for earlier times.
  int32_t first = 0, last = 0;
  // Searching 9000 ms first leaves the cursor past both slides, so the search for 300 ms has to
  // start from there.
  producer->FindSlides(9000, first, last);
  producer->FindSlides(300, first, last);
  EXPECT_EQ(first, -1);
  EXPECT_EQ(last, 0);
}

TEST(SlideProducerSearch, SlidesThatTakeNoTimeGiveNoSlideAtAnyMoment) {
  // A file gone or read as 0 ms: the show's loop has no length.
  for (const std::initializer_list<int32_t> durations : {std::initializer_list<int32_t>{0}, {0, 0}}) {
    TProjectWriter writer = Show(durations);  // opt_synchpos<n> = 0
    const TRef<TSlideProducer> producer = ProducerOf(writer);
    // With every duration 0 the loop length is not positive, and every time tried, the negative
    // one too, gives -1 for both ends.
    ASSERT_LE(producer->LoopLength(), 0);
    for (const double t : {0.0, 40.0, 5000.0, -300.0}) {
      int32_t first = 0, last = 0;
      producer->FindSlides(t, first, last);
      EXPECT_EQ(first, -1) << t;
      EXPECT_EQ(last, -1) << t;
    }
  }
}

TEST(SlideProducerSearch, LeadInAndSentinelTimings) {
  TProjectWriter writer = TwoSlides();
  const TRef<TSlideProducer> producer = ProducerOf(writer);
  // Index -1 is the lead-in: it ends at 0 ms and its out duration equals the 1000 ms dissolve that
  // enters slide 0.
  const kxDrawTree::TSlideTiming leadIn = producer->GetTiming(-1);
  EXPECT_EQ(leadIn.Start, -1073741823);
  EXPECT_EQ(leadIn.OwnEnd, 0);
  EXPECT_EQ(leadIn.InDuration, 0);
  EXPECT_EQ(leadIn.OutDuration, 1000);
  // Indexes below -1 give a fixed sentinel whose end equals the lead-in's start.
  const kxDrawTree::TSlideTiming sentinel = producer->GetTiming(-5);
  EXPECT_EQ(sentinel.Start, -2147483647);
  EXPECT_EQ(sentinel.OwnEnd, -1073741823);
  EXPECT_EQ(sentinel.EndTime(), -1073741823);
}

TEST(SlideProducerSearch, IndexesPastTheLastSlideLieInLaterLoops) {
  TProjectWriter writer = Show({5000, 5000, 5000});
  const TRef<TSlideProducer> producer = ProducerOf(writer);
  // Index 7 is 2 × 3 + 1: slide 1 of loop 2, shifted by 2 × 15000 = 30000 ms, so its container
  // starts at 5000 + 30000 = 35000 ms.
  ASSERT_EQ(producer->LoopLength(), 15000);
  const kxDrawTree::TSlideTiming one = producer->GetTiming(1);
  const kxDrawTree::TSlideTiming seven = producer->GetTiming(7);
  EXPECT_EQ(seven.Start, one.Start + 30000);
  EXPECT_EQ(seven.OwnEnd, one.OwnEnd + 30000);
  EXPECT_EQ(seven.InDuration, one.InDuration);
  const TRef<TDrawContainer> container = producer->CreateContainer(7);
  EXPECT_EQ(container->Index, 7);
  EXPECT_EQ(container->LoopOffset, 30000);
  EXPECT_EQ(container->Timing.Start, 35000);
  ASSERT_NE(container->Slide(), nullptr);
  EXPECT_EQ(container->Slide()->SlideIndex, 1);
  EXPECT_EQ(container->Slide()->LoopIndex(), 2);
}

TEST(SlideProducerSearch, AMissingSlideSectionGivesAContainerWithoutSlide) {
  TProjectWriter writer = TwoSlides();
  // The slide count does not drop with the section, so index 1 still exists and keeps its 5000 ms
  // start while its slide and filter stay null.
  ASSERT_TRUE(IniDetachItem(IniFindSection(writer.Document(), u"Slide2")));
  const TRef<TSlideProducer> producer = ProducerOf(writer);
  ASSERT_EQ(producer->SlideCount(), 2);
  const TRef<TDrawContainer> container = producer->CreateContainer(1);
  EXPECT_EQ(container->Slide(), nullptr);
  EXPECT_EQ(container->Filter, nullptr);
  EXPECT_EQ(container->Timing.Start, 5000);
}

// --- Screen geometry ---

TEST(SlideProducerScreen, FitsTheShowIntoTheTarget) {
  const struct {
    TPoint Show, Target;
    bool FullFixed, Upscale, Fill;
    TPoint DrawSize;
    TRect Rect;
  } cases[] = {
      {{1920, 1080}, {1280, 720}, false, false, false, {1280, 720}, {0, 0, 1280, 720}},
      {{1920, 1080}, {1000, 1000}, false, false, false, {1000, 562}, {0, 219, 1000, 781}},
      // Fill covers the target: the area is wider than it and clipped.
      {{1920, 1080}, {1000, 1000}, false, false, true, {1778, 1000}, {0, 0, 1000, 1000}},
      // An odd fitted height below the target's grows to an even one.
      {{1920, 1080}, {1000, 999}, false, false, false, {1000, 562}, {0, 218, 1000, 780}},
      {{1920, 1080}, {3840, 2160}, true, true, false, {3840, 2160}, {0, 0, 3840, 2160}},
      {{1920, 1080}, {3840, 2160}, true, false, false, {1920, 1080}, {960, 540, 2880, 1620}},
      {{1920, 1080}, {1280, 1280}, true, false, false, {1280, 720}, {0, 280, 1280, 1000}},
  };
  // 1920×1080 into 1000×1000 fits to 1000×562 (1080 × 1000 / 1920 = 562.5) with top (1000 − 562) /
  // 2 = 219. Fill makes it 1000 high and 1920 × 1000 / 1080 ≈ 1778 wide. A fixed size without
  // upscale keeps 1920×1080 centred at 960,540 in 3840×2160, yet still shrinks to 1280×720 in a
  // 1280×1280 target.
  for (const auto& c : cases) {
    TProjectWriter writer = Show({3000}, c.Show.X, c.Show.Y);
    if (c.FullFixed) writer.Option(u"opt_scr_fullfixedsize", u"1");
    const TRef<TSlideProducer> producer = ProducerOf(writer);
    producer->AllowUpscale = c.Upscale;
    producer->SetScreen(c.Target, c.Fill, 100, 100);
    const std::string name = std::to_string(c.Target.X) + "x" + std::to_string(c.Target.Y) +
                             (c.FullFixed ? " fixed" : "") + (c.Upscale ? " upscale" : "") + (c.Fill ? " fill" : "");
    EXPECT_EQ(producer->DrawSize.X, c.DrawSize.X) << name;
    EXPECT_EQ(producer->DrawSize.Y, c.DrawSize.Y) << name;
    const TRect r = producer->GetDrawRect();
    EXPECT_EQ(r.Left, c.Rect.Left) << name;
    EXPECT_EQ(r.Top, c.Rect.Top) << name;
    EXPECT_EQ(r.Right, c.Rect.Right) << name;
    EXPECT_EQ(r.Bottom, c.Rect.Bottom) << name;
    EXPECT_EQ(producer->IsFillMode(), c.Fill) << name;
  }
}

TEST(SlideProducerScreen, AspectSizesAndFallbacks) {
  TProjectWriter writer = TwoSlides();
  const TRef<TSlideProducer> producer = ProducerOf(writer);
  // A target without height takes the fallback aspect.
  producer->SetScreen({640, 0}, false, 100, 100);
  EXPECT_DOUBLE_EQ(producer->Aspect, 1.333333333);
  // A zoomed target draws the slide at its logical size times the zoom.
  producer->SetScreen({1280, 720}, false, 200, 200);
  TFloatSize size;
  EXPECT_TRUE(producer->GetSlideSize(size));
  EXPECT_EQ(size.Width, 640);
  EXPECT_EQ(size.Height, 360);
  producer->SetScreen({1280, 720}, false, 100, 100);
  // A draw size this small makes GetSlideSize report false, yet it still writes a size, and that
  // size differs when the width is 0.
  producer->DrawSize = {20, 10};
  EXPECT_FALSE(producer->GetSlideSize(size));
  EXPECT_EQ(size.Width, 32);
  EXPECT_EQ(size.Height, 16);
  producer->DrawSize = {0, 10};
  EXPECT_FALSE(producer->GetSlideSize(size));
  EXPECT_EQ(size.Width, 32);
  EXPECT_EQ(size.Height, 18);
  // The show rectangle of another size, centred and clipped.
  const TRect show = producer->GetShowRect({1000, 1000});
  EXPECT_EQ(show.Top, 219);
  EXPECT_EQ(show.Bottom, 781);
  // SetShowSize passes the size through to the host's screen size.
  producer->SetShowSize({800, 600});
  EXPECT_EQ(producer->Host()->ScreenSize.X, 800);
  EXPECT_EQ(producer->Host()->ScreenSize.Y, 600);
}

TEST(SlideProducerScreen, SizeFittingFunctions) {
  const struct {
    TPoint Size, Target, Inside, NoUpscale, Cover;
  } cases[] = {
      {{1920, 1080}, {1000, 1000}, {1000, 562}, {1000, 562}, {1778, 1000}},
      {{1920, 1080}, {3840, 1000}, {1778, 1000}, {1778, 1000}, {3840, 2160}},
      {{640, 480}, {1920, 1080}, {1440, 1080}, {640, 480}, {1920, 1440}},
  };
  for (const auto& c : cases) {
    // Inside and NoUpscale differ only when the target is larger than the source: 640×480 into
    // 1920×1080 is 1440×1080 inside but stays 640×480 without upscale. Cover scales until both
    // sides reach the target, 480 × 1920 / 640 = 1440.
    const TPoint inside = FitSizeInside(c.Size, c.Target);
    const TPoint noUpscale = FitSizeNoUpscale(c.Size, c.Target);
    const TPoint cover = FitSizeCover(c.Size, c.Target);
    EXPECT_EQ(inside.X, c.Inside.X);
    EXPECT_EQ(inside.Y, c.Inside.Y);
    EXPECT_EQ(noUpscale.X, c.NoUpscale.X);
    EXPECT_EQ(noUpscale.Y, c.NoUpscale.Y);
    EXPECT_EQ(cover.X, c.Cover.X);
    EXPECT_EQ(cover.Y, c.Cover.Y);
  }
}

// --- Dialogs ---

TEST(SlideProducerDialogs, HelpAndNamedDialogsFindTheirSections) {
  TProjectWriter writer = TwoSlides();
  TIniFile* document = writer.Document();
  IniWriteString(IniAddSection(document, u"dialog_1_"), u"help", u"0");
  IniWriteString(IniAddSection(document, u"dialog_2_"), u"help", u"1");
  IniWriteString(IniAddSection(document, u"dialog_2_"), u"DialogPause", u"0");
  IniAddSection(document, u"dialog_Other_");
  // No section carries the name Quiz, so it is found only through the custom_dialog2 option, and
  // asking for QUIZ shows the lookup ignores case.
  writer.Option(u"opt_customdialogscount", u"1").Option(u"custom_dialog2", u"Quiz");
  const TRef<TSlideProducer> producer = ProducerOf(writer);
  producer->SetScreen({1280, 720}, false, 100, 100);
  const TRef<TZylDialog> help = producer->CreateDialog(u"help");
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->DialogName, u"help");
  EXPECT_FALSE(help->Paused);
  // The help dialog's width comes from the 1280-wide screen set just before.
  EXPECT_EQ(help->Size.Width, 1280);
  const TRef<TZylDialog> quiz = producer->CreateDialog(u"QUIZ");
  ASSERT_NE(quiz, nullptr);
  EXPECT_TRUE(quiz->Paused);
  // A dialog_<name>_ section is found without any option naming it; an unknown name gives null.
  EXPECT_NE(producer->CreateDialog(u"Other"), nullptr);
  EXPECT_EQ(producer->CreateDialog(u"Missing"), nullptr);
}

// --- Cache ---

TEST(SlideCache, DepthIsClampedToOneToThree) {
  TProjectWriter writer = TwoSlides();
  const TRef<TSlideProducer> producer = ProducerOf(writer);
  const struct {
    int32_t Asked, Depth;
  } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {2, 2}, {3, 3}, {9, 3}};
  // Asked depths below 1 become 1 and above 3 become 3.
  for (const auto& c : cases) EXPECT_EQ(MakeRef<TSlideCache>(producer.Get(), false, c.Asked)->Depth(), c.Depth);
}

TEST(SlideCache, UpdateKeepsExactlyTheSlidesOfTheMoment) {
  TProjectWriter writer = TwoSlides();
  const TRef<TSlideProducer> producer = ProducerOf(writer);
  producer->SetScreen({640, 360}, false, 100, 100);
  const TRef<TSlideCache> cache = MakeRef<TSlideCache>(producer.Get(), false, 2);
  std::vector<int32_t> created;
  int32_t changes = 0;
  struct TRecorder {
    std::vector<int32_t>* Created;
    int32_t* Changes;
  } recorder{&created, &changes};
  cache->OnCreate = TSlideCache::TCreateEvent::Of<[](TRecorder* r, TSlideCache*, TDrawContainer* c) {
    r->Created->push_back(c->Index);
  }>(&recorder);
  cache->OnChanged = TSlideCache::TChangedEvent::Of<[](TRecorder* r, TSlideCache*, TDrawContainer* const*, int32_t) {
    ++*r->Changes;
  }>(&recorder);
  // At 2000 ms only slide 0 is shown, yet depth 2 makes slide 1 ahead too.
  EXPECT_TRUE(cache->Update(2000));
  // An update to the same moment changes nothing and reports false.
  EXPECT_FALSE(cache->Update(2000));
  EXPECT_EQ(cache->First(), 0);
  EXPECT_EQ(cache->Count(), 2);
  EXPECT_EQ(created, (std::vector<int32_t>{0, 1}));
  // Into the lead-in: -1 goes in front and 1 leaves.
  EXPECT_TRUE(cache->Update(300));
  EXPECT_EQ(cache->First(), -1);
  ASSERT_EQ(cache->Count(), 2);
  EXPECT_EQ(cache->Container(0)->Index, -1);
  EXPECT_EQ(cache->Container(1)->Index, 0);
  EXPECT_EQ(created.back(), -1);
  EXPECT_EQ(changes, 3);  // added twice, removed once
  // Far ahead, in the second loop.
  EXPECT_TRUE(cache->Update(13000));
  EXPECT_EQ(cache->Container(0)->Index, 2);
  EXPECT_EQ(cache->Container(0)->LoopOffset, 10000);
  // Back past every held slide: the new ones stay in ascending order.
  EXPECT_TRUE(cache->Update(2000));
  ASSERT_EQ(cache->Count(), 2);
  EXPECT_EQ(cache->Container(0)->Index, 0);
  EXPECT_EQ(cache->Container(1)->Index, 1);
  cache->Clear();
  EXPECT_EQ(cache->Count(), 0);
  // After Clear, First holds the empty marker rather than an index.
  EXPECT_EQ(cache->First(), TSlideCache::kEmptyFirst);
}

// Slides made ahead reach a later loop only in a show that repeats: the
// copy of the first slide after the last would open its clips for nothing.
TEST(SlideCache, UpdateMakesSlidesOfALaterLoopAheadOnlyWhenTheShowRepeats) {
  struct TCase {
    const char16_t* Repeat;
    std::vector<int32_t> OnLastSlide;
  };
  // At 7000 ms only slide 1 is shown; index 2, slide 0 of the next loop, is made ahead only in
  // repeat mode.
  const TCase cases[] = {{u"repeat", {1, 2}}, {u"stop", {1}}, {u"close", {1}}};
  for (const TCase& c : cases) {
    // Names the mode by its position in cases.
    SCOPED_TRACE(::testing::Message() << "repeat mode " << (&c - cases));
    TProjectWriter writer = TwoSlides();
    writer.Option(kRepeatKey, c.Repeat);
    const TRef<TSlideProducer> producer = ProducerOf(writer);
    producer->SetScreen({640, 360}, false, 100, 100);
    const TRef<TSlideCache> cache = MakeRef<TSlideCache>(producer.Get(), false, 2);
    const auto held = [&cache] {
      std::vector<int32_t> indexes;
      for (int32_t i = 0; i < cache->Count(); ++i) indexes.push_back(cache->Container(i)->Index);
      return indexes;
    };
    // Before the last slide the next one is made ahead either way.
    EXPECT_TRUE(cache->Update(2000));
    EXPECT_EQ(held(), (std::vector<int32_t>{0, 1}));
    EXPECT_TRUE(cache->Update(7000));
    EXPECT_EQ(held(), c.OnLastSlide);
    EXPECT_EQ(cache->First(), 1);
  }
}

TEST(SlideCache, UpdateWindowMakesOneContainerPerCallAndRebuildsAfterASizeChangeAtMostEvery100Ms) {
  TProjectWriter writer = Show({5000, 5000, 5000});
  const TRef<TSlideProducer> producer = ProducerOf(writer);
  producer->SetScreen({640, 360}, false, 100, 100);
  const TRef<TSlideCache> cache = MakeRef<TSlideCache>(producer.Get(), false, 3);
  // Static so the captureless tick source can read it while the test moves time by hand.
  static uint32_t ticks = 1000;
  cache->Ticks = TSlideCache::TTickSource::Of<[] { return ticks; }>();
  // Each call creates at most one container, so the window of depth 3 fills over three calls and
  // the fourth reports no change.
  for (int32_t expected = 1; expected <= 3; ++expected) {
    EXPECT_TRUE(cache->UpdateWindow(2000));
    EXPECT_EQ(cache->Count(), expected);
  }
  EXPECT_FALSE(cache->UpdateWindow(2000));
  EXPECT_EQ(cache->Container(0)->Index, 0);
  EXPECT_EQ(cache->Container(2)->Index, 2);
  // Moving on drops slide 0 and adds slide 3 on the next call.
  EXPECT_TRUE(cache->UpdateWindow(7000));
  ASSERT_EQ(cache->Count(), 3);
  EXPECT_EQ(cache->Container(0)->Index, 1);
  EXPECT_EQ(cache->Container(2)->Index, 3);
  // A new size rebuilds, but not within 100 ms of the last rebuild.
  producer->SetScreen({1280, 720}, false, 100, 100);
  // Only 99 ticks have passed since the last rebuild, so the new size is not applied yet.
  cache->LastRefresh = ticks - 99;
  EXPECT_FALSE(cache->UpdateWindow(7000));
  ticks += 1;
  const TDrawContainer* before = cache->Container(0);
  // At 100 ticks the rebuild runs: containers are made anew at 1280 wide and LastRefresh takes the
  // current tick.
  EXPECT_TRUE(cache->UpdateWindow(7000));
  EXPECT_NE(cache->Container(0), before);
  EXPECT_EQ(cache->Container(0)->Index, 1);
  EXPECT_EQ(cache->Container(0)->Size.Width, 1280);
  EXPECT_EQ(cache->LastRefresh, ticks);
  // The rebuild already applied the size, so the next call has nothing to do.
  EXPECT_FALSE(cache->UpdateWindow(7000));
  // A jump past the whole window keeps one held slide for the drawing side
  // and adds the first slide of the new window beside it.
  EXPECT_TRUE(cache->UpdateWindow(37000));
  ASSERT_EQ(cache->Count(), 2);
  EXPECT_EQ(cache->Container(0)->Index, 1);
  EXPECT_EQ(cache->Container(1)->Index, 7);
  EXPECT_TRUE(cache->UpdateWindow(37000));
  ASSERT_EQ(cache->Count(), 2);
  EXPECT_EQ(cache->Container(0)->Index, 7);
  EXPECT_EQ(cache->Container(1)->Index, 8);
}

// A project without [Times] slides has no slides: nothing divides and the
// search ends.
TEST(SlideCache, AShowWithoutSlidesLeavesTheCacheEmpty) {
  TProjectWriter writer(640, 360);
  const TRef<TSlideProducer> producer = ProducerOf(writer);
  ASSERT_EQ(producer->SlideCount(), 0);
  producer->SetScreen({640, 360}, false, 100, 100);
  const TRef<TSlideCache> cache = MakeRef<TSlideCache>(producer.Get(), false, 2);
  // Both update paths report false and create nothing, and a timing past the end takes the
  // sentinel end seen for index -5.
  EXPECT_FALSE(cache->Update(1000));
  EXPECT_FALSE(cache->UpdateWindow(1000));
  EXPECT_EQ(cache->Count(), 0);
  EXPECT_EQ(producer->GetTiming(3).EndTime(), -1073741823);
}

// --- Producers over stored projects ---

std::string ReadBytes(const std::string& path) {
  // Reads the whole file; a file that cannot be opened gives an empty string.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SlideProducerFromStream, AProjectGivesAProducerAndBadFilesGiveNilUntouched) {
  const std::string folder = ::testing::TempDir() + "producer_streams";
  std::filesystem::create_directories(folder);
  TProjectWriter writer = TwoSlides();
  const std::string good = folder + "/good.zyl";
  // The written project goes through a file into a producer that still has both slides.
  ASSERT_TRUE(writer.SaveTo(FromFileSystemName(good)));
  const TRef<TZylFileAccessor> accessor = NewDefaultAccessor();
  const TRef<TSlideProducer> producer = NewProducerFromResource(accessor.Get(), FromFileSystemName(good));
  ASSERT_NE(producer, nullptr);
  EXPECT_EQ(producer->SlideCount(), 2);

  const std::string whole = ReadBytes(good);
  const std::string binary = folder + "/binary.zyl";
  const std::string cut = folder + "/cut.zyl";
  {
    std::ofstream(binary, std::ios::binary) << std::string("\x00\x01\xFF\xFE\x89PNG\x00\x00garbage\x7F", 18);
    // The cut file keeps the first third of a valid project, so it begins like one.
    std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() / 3);
  }
  for (const std::string& path : {binary, cut}) {
    const std::string bytes = ReadBytes(path);
    EXPECT_EQ(NewProducerFromResource(accessor.Get(), FromFileSystemName(path)), nullptr) << path;
    // Loading fails with null and leaves the file's bytes as they were.
    EXPECT_EQ(ReadBytes(path), bytes) << path;
  }
  // A path with no file also gives null.
  EXPECT_EQ(NewProducerFromResource(accessor.Get(), FromFileSystemName(folder + "/missing.zyl")), nullptr);
}

TEST(LoadSemaphore, CountsAndClosing) {
  const TRef<TLoadSemaphore> semaphore = MakeRef<TLoadSemaphore>(0);
  // Asking for 0 slots still gives one available slot.
  EXPECT_EQ(semaphore->Available(), 1);
  EXPECT_TRUE(semaphore->Acquire());
  EXPECT_EQ(semaphore->InUse(), 1);
  semaphore->Release();
  EXPECT_EQ(semaphore->Available(), 1);
  semaphore->Terminate();
  // After Terminate, Acquire returns false.
  EXPECT_FALSE(semaphore->Acquire());
  const TRef<TLoadSemaphore> shared = GetLoadSemaphore();
  // GetLoadSemaphore returns the same instance on repeated calls.
  EXPECT_EQ(shared.Get(), GetLoadSemaphore().Get());
}

}  // namespace
}  // namespace tamrel
