// The shadow producer with a test project (file accessor) and test shadow
// services whose image shadows can be held at a gate, so that the tests
// decide when the worker is busy.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "core/base/kpTypes.h"
#include "core/text/kxStringUtils.h"
#include "core/events/kxAppPostman.h"
#include "core/threads/kpThreads2.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "tests/core/PumpApplication.h"
#include "tests/text/images/TestFileAccessor.h"
#include "tests/text/images/TestShadowServices.h"
#include "text/images/kxTextImage.h"
#include "text/producers/kxZylTextThread.h"

namespace tamrel {
namespace {

// Holds image shadows while closed; counts the shadows that entered.
struct TShadowGate {
  std::mutex Lock;
  std::condition_variable Changed;
  // Closed holds each Pass; Entered counts every Pass call, whether held or not.
  bool Closed = false;
  int32_t Entered = 0;

  // Called from the worker inside the image-shadow hook. It counts the entry, wakes WaitEntered
  // and then blocks while the gate is closed.
  void Pass() {
    std::unique_lock lock(Lock);
    ++Entered;
    Changed.notify_all();
    Changed.wait(lock, [this] { return !Closed; });
  }
  // Needs no notify, since nothing waits for the gate to close.
  void Close() {
    std::lock_guard lock(Lock);
    Closed = true;
  }
  // Wakes every Pass blocked on the closed gate.
  void Open() {
    std::lock_guard lock(Lock);
    Closed = false;
    Changed.notify_all();
  }
  // The limit only guards against a hang.
  bool WaitEntered(int32_t count) {
    std::unique_lock lock(Lock);
    // Returns false only on timeout, which the callers' ASSERT turns into a failure.
    return Changed.wait_for(lock, std::chrono::seconds(30), [&] { return Entered >= count; });
  }
};

// The hooks are plain functions, so the fixture publishes its gate here; while this is null, image
// shadows pass through without being held.
TShadowGate* gGate = nullptr;

// Shadow texts "w:h:px:py": the rectangle (0, 0, w, h) and the point.
TRef<TShadowParams> ParseRectAndPoint(const UString& text) {
  auto params = MakeRef<TTestShadowParams>();
  params->Text = text;
  double v[4] = {0, 0, 0, 0};
  std::vector<double> numbers;
  UString part;
  // The appended colon flushes the last field. Empty fields count as 0, missing ones stay 0 and
  // any beyond four are ignored, so 100:50:10:20 gives the rectangle 0,0,100,50 and the point
  // 10,20.
  for (char16_t c : text + u":") {
    if (c == u':') {
      numbers.push_back(part.empty() ? 0 : TextToFloat(part));
      part.clear();
    } else {
      part += c;
    }
  }
  for (size_t k = 0; k < 4 && k < numbers.size(); ++k) v[k] = numbers[k];
  params->SetRect({0, 0, static_cast<float>(v[0]), static_cast<float>(v[1])});
  params->SetPointParam({static_cast<float>(v[2]), static_cast<float>(v[3])});
  params->Changes = 0;
  return params;
}

// Copies the name, blur scale and parameters into a TTestShadow for the tests to inspect; without
// params, those fields keep their defaults.
TRef<TShadow> RecordShadow(TShadowParams* params, bool withImage, const UString& name, float blurScale) {
  auto shadow = MakeRef<TTestShadow>();
  auto* p = static_cast<TTestShadowParams*>(params);
  shadow->ImageName = name;
  shadow->WithImage = withImage;
  shadow->BlurScale = blurScale;
  if (p) {
    shadow->Rect = p->Rect();
    shadow->ByteParam = p->ByteParam;
    shadow->IntParam = p->IntParam;
  }
  return shadow;
}

// Runs on the worker; passing the gate first lets a test hold a task while it is in progress.
TRef<TShadow> GatedImageShadow(TImage*, const UString& name, TShadowParams* params, TFileAccessor*, float blur) {
  if (gGate) gGate->Pass();
  return RecordShadow(params, true, name, blur);
}

TRef<TShadow> ShadowWithoutImage(TShadowParams* params, TFileAccessor*) {
  return RecordShadow(params, false, u"", 0);
}

struct TReport {
  intptr_t Data;
  UString Name;
  bool HasImage;
  TRef<TTestShadow> Shadow;
  bool OnMainThread;
};

void Collect(std::vector<TReport>* reports, void* data, const UString& name, TRef<TImage> image,
             TRef<TShadow> shadow) {
  // The dynamic_cast yields null for a shadow of another type, and IsMainThread records which
  // thread the callback ran on.
  reports->push_back({reinterpret_cast<intptr_t>(data), name, image != nullptr,
                      TRef<TTestShadow>::Share(dynamic_cast<TTestShadow*>(shadow.Get())), IsMainThread()});
}

// SetUp installs the test hooks and keeps the hooks they replace, which TearDown restores.
struct ProducerTest : ::testing::Test {
  void SetUp() override {
    gGate = &gate;
    fParse = InstallHook(ParseShadowParamsHook, TParseShadowParamsHook::Of<&ParseRectAndPoint>());
    fWithImage = InstallHook(MakeImageShadowHook, TMakeImageShadowHook::Of<&GatedImageShadow>());
    fWithout = InstallHook(MakeShadowWithoutImageHook, TMakeShadowWithoutImageHook::Of<&ShadowWithoutImage>());
    // A 40 by 30 picture named pic; fBitmap keeps its bitmap alive for the whole test.
    auto bitmap = MakeRef<TDirectBitmap>(40, 30, FormatA8R8G8B8);
    accessor->Images[u"pic"] = ImageFromBitmap(bitmap.Get(), false, u"pic");
    fBitmap = bitmap;
  }
  void TearDown() override {
    // Opening the gate first lets a worker held in Pass finish, so Stop does not wait on a blocked
    // shadow.
    gate.Open();
    if (producer) producer->Stop();
    producer.Reset();
    ParseShadowParamsHook = fParse;
    MakeImageShadowHook = fWithImage;
    MakeShadowWithoutImageHook = fWithout;
    gGate = nullptr;
  }

  void Add(intptr_t data, const UString& key, const UString& image, const UString& shadow, bool release = false) {
    producer->AddTask(TImageTaskCallback::Of<&Collect>(&reports), reinterpret_cast<void*>(data), key, image, shadow,
                      release);
  }
  // Main-thread pumping delivers the callbacks. The result is PumpUntil's, false if the task count
  // never reaches zero.
  bool PumpUntilIdle() {
    return app->PumpUntil([&] { return producer->TaskCount() == 0; });
  }

  TShadowGate gate;
  TRef<TPumpApplication> app = MakeRef<TPumpApplication>();
  TTestFileAccessor* accessor = new TTestFileAccessor();
  // holder owns the accessor through Adopt, while the producers get the raw pointer, so RefCount
  // can show when they let it go.
  TRef<TFileAccessor> holder = TRef<TFileAccessor>::Adopt(accessor);
  TRef<TAsynTextProducer> producer = MakeRef<TAsynTextProducer>(accessor);
  std::vector<TReport> reports;

private:
  TRef<TDirectBitmap> fBitmap;
  TParseShadowParamsHook fParse;
  TMakeImageShadowHook fWithImage;
  TMakeShadowWithoutImageHook fWithout;
};

TEST_F(ProducerTest, ShadowsReachTheCallbackOnTheMainThread) {
  // Reports arrive in the order the tasks were added. An empty image name and an unknown one both
  // take the path without an image.
  Add(1, u"a", u"pic", u"100:50:10:20");
  Add(2, u"b", u"", u"5:5:0:0");
  Add(3, u"c", u"missing", u"5:5:0:0");
  ASSERT_TRUE(PumpUntilIdle());
  ASSERT_EQ(reports.size(), 3u);
  const TReport& withImage = reports[0];
  EXPECT_EQ(withImage.Data, 1);
  EXPECT_EQ(withImage.Name, u"pic");
  EXPECT_TRUE(withImage.HasImage);
  ASSERT_TRUE(withImage.Shadow);
  EXPECT_TRUE(withImage.Shadow->WithImage);
  EXPECT_EQ(withImage.Shadow->ImageName, u"pic");
  // sqrt((2 x 10 + 100) x (2 x 20 + 50)) / 400
  EXPECT_FLOAT_EQ(withImage.Shadow->BlurScale, std::sqrt(120.0f * 90.0f) / 400);
  EXPECT_TRUE(withImage.OnMainThread);
  for (const TReport* without : {&reports[1], &reports[2]}) {
    EXPECT_EQ(without->Name, u"");
    EXPECT_FALSE(without->HasImage);
    ASSERT_TRUE(without->Shadow);
    EXPECT_FALSE(without->Shadow->WithImage);
  }
  EXPECT_EQ(reports[2].Data, 3);
}

TEST_F(ProducerTest, TextPicturesGetTheirOwnShadowParameters) {
  GlyphCaches()->Clear();
  // Builds a text picture for Hi from its key and registers it as the image text. Its shadow is
  // expected to carry its own values instead of the parsed ones: a blur from the line height, the
  // fixed parameters 0 and 255, and a rectangle from 2,2 to the picture size.
  const UString key = EncodeTextImageKey(EncodeCasePreservingText({u"Hi"}), false, DefaultTextParams);
  TRef<TVectorText> text;
  TTextParams params;
  bool transform = false;
  const TPoint size = LoadVectorTextForKey(key, accessor, text, params, transform);
  auto store = MakeRef<TTextBitmapStore>(key, size, FormatA8R8G8B8, std::move(text), TLoadFilter(), params, false);
  const float lineHeight = store->GetLineHeight();
  ASSERT_GT(lineHeight, 0);
  accessor->Images[u"text"] = MakeRef<TImage>(store.Get());
  Add(1, u"t", u"text", u"100:50:10:20");
  ASSERT_TRUE(PumpUntilIdle());
  ASSERT_EQ(reports.size(), 1u);
  const TTestShadow& shadow = *reports[0].Shadow;
  EXPECT_FLOAT_EQ(shadow.BlurScale, lineHeight / 400 * 1.1f);
  EXPECT_EQ(shadow.IntParam, 0);
  EXPECT_EQ(shadow.ByteParam, 255);
  EXPECT_EQ(shadow.Rect.Left, 2);
  EXPECT_EQ(shadow.Rect.Top, 2);
  EXPECT_EQ(shadow.Rect.Right, size.X);
  EXPECT_EQ(shadow.Rect.Bottom, size.Y);
  EXPECT_EQ(reports[0].Name, key);
  // Removing the image and clearing the glyph caches keeps this picture from leaking into other
  // tests.
  accessor->Images.erase(u"text");
  GlyphCaches()->Clear();
}

TEST_F(ProducerTest, ReleasedImageIsReportedAsNil) {
  // With release set, the shadow is still made with the image, but the callback gets no image and
  // no name.
  Add(1, u"a", u"pic", u"1:1:0:0", true);
  ASSERT_TRUE(PumpUntilIdle());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_FALSE(reports[0].HasImage);
  EXPECT_EQ(reports[0].Name, u"");
  ASSERT_TRUE(reports[0].Shadow);
  EXPECT_TRUE(reports[0].Shadow->WithImage);
}

TEST_F(ProducerTest, ANewerTaskOfTheSameKeyReplacesTheQueuedOne) {
  // The closed gate holds task 1 in the worker, so the tasks that follow stay queued.
  gate.Close();
  Add(1, u"busy", u"pic", u"1:1:0:0");
  ASSERT_TRUE(gate.WaitEntered(1));
  Add(2, u"a", u"pic", u"1:1:0:0");
  Add(3, u"other", u"", u"1:1:0:0");
  Add(4, u"a", u"", u"1:1:0:0");
  // Task 4 replaced task 2 under key a, leaving three tasks: the running one, other and a.
  EXPECT_EQ(producer->TaskCount(), 3);
  gate.Open();
  ASSERT_TRUE(PumpUntilIdle());
  std::vector<intptr_t> reported;
  for (const TReport& r : reports) reported.push_back(r.Data);
  // The replacement goes to the back of the queue, after other, rather than into the old task's
  // place.
  EXPECT_EQ(reported, (std::vector<intptr_t>{1, 3, 4}));
}

TEST_F(ProducerTest, CancelledTasksAreNeverReported) {
  gate.Close();
  Add(1, u"running", u"pic", u"1:1:0:0");
  ASSERT_TRUE(gate.WaitEntered(1));
  Add(2, u"queued", u"pic", u"1:1:0:0");
  Add(3, u"kept", u"", u"1:1:0:0");
  // Cancelling the running task only suppresses its report. The queued task is dropped, and an
  // unknown key is ignored.
  producer->CancelTask(u"running");
  producer->CancelTask(u"queued");
  producer->CancelTask(u"nothing");
  EXPECT_EQ(producer->TaskCount(), 2);  // the running one and "kept"
  gate.Open();
  ASSERT_TRUE(PumpUntilIdle());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].Data, 3);
  // Only task 1 ever reached the shadow hook, so the cancelled queued task never started.
  EXPECT_EQ(gate.Entered, 1);
}

TEST_F(ProducerTest, NothingIsAcceptedAfterStop) {
  producer->Stop();
  EXPECT_TRUE(producer->IsStopped());
  EXPECT_EQ(producer->State(), as_Closed);
  // Once the producer is stopped, AddTask and CancelTask are ignored, and pumping delivers
  // nothing.
  Add(1, u"a", u"pic", u"1:1:0:0");
  producer->CancelTask(u"a");
  EXPECT_EQ(producer->TaskCount(), 0);
  app->Pump();
  EXPECT_TRUE(reports.empty());
}

TEST_F(ProducerTest, TheWorkerOutlivesItsOwnerUntilTheSlowShadowIsDone) {
  // The clean-up lets go of the file accessor, so its count tells when the
  // clean-up ran.
  TRef<TAsynTextProducer> watched = MakeRef<TAsynTextProducer>(accessor);
  // Counts the accessor's references while watched still holds it.
  const int32_t whileWatched = accessor->RefCount();
  gate.Close();
  watched->AddTask(TImageTaskCallback::Of<&Collect>(&reports), nullptr, u"slow", u"pic", u"1:1:0:0", false);
  ASSERT_TRUE(gate.WaitEntered(1));
  // Stop gives up after its wait; the worker is still making the shadow.
  watched->Stop();
  EXPECT_TRUE(watched->IsStopped());
  EXPECT_EQ(watched->State(), as_Working);
  EXPECT_EQ(watched->TaskCount(), 0);
  watched.Reset();
  // The worker is still running, so the count is unchanged after dropping watched.
  EXPECT_EQ(accessor->RefCount(), whileWatched);
  gate.Open();
  // Once the shadow is done, the clean-up lets go of one reference. Pumping afterwards must
  // deliver nothing, because the producer was stopped.
  EXPECT_TRUE(app->PumpUntil([&] { return accessor->RefCount() == whileWatched - 1; }));
  app->Pump();
  EXPECT_TRUE(reports.empty());
}

}  // namespace
}  // namespace tamrel
