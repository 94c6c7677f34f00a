// The file strip mirroring a list of 1000 files, in one run: SetFiles after
// one entry moved (every item is kept, only their order changes) against
// building the 1000 items afresh (the strip emptied, then filled). "ratio"
// is kept / fresh; the reuse must cost under a fifth of a fresh build.
// The thumbnail pool is held, so no worker competes for the cores.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "app/converter/kxVCListView.h"
#include "bench/BenchRatio.h"
#include "bench/controls/ControlsBenchStart.h"
#include "core/text/kxStrings.h"
#include "tests/ui/controls/ControlTestKit.h"
#include "ui/controls/kxCommFrameControls.h"

namespace {

using namespace tamrel;

constexpr int32_t kFileCount = 1000;

struct TBenchStrip {
  TBenchStrip() {
    StartControlsLibraries();
    Window.Root->SetSize(1200, 300);
    auto* host = Window.Add<TFramePanel>(Window.Root.Get(), "host", false, MakeRect(0, 0, 1200, 130));
    Helper = MakeRef<TVCListViewHelper>(host);
    Helper->Pool()->SetSuspended(1);
    for (int32_t i = 0; i < kFileCount; ++i) Names->AppendString(u"/videos/clip" + IntegerToText(i) + u".mp4");
    Helper->SetFiles(Names.Get());
  }
  ~TBenchStrip() {
    Helper.Reset();
    Window.Root.Reset();
    ReleasePendingHandlers();
  }
  // The last entry to the front; the next call puts it back.
  int32_t MoveOne() {
    if (fMoved) {
      Names->AppendString(Names->TextAt(0));
      Names->DeleteAt(0);
    } else {
      const UString last = Names->TextAt(kFileCount - 1);
      Names->DeleteAt(kFileCount - 1);
      Names->InsertString(0, last);
    }
    fMoved = !fMoved;
    return Helper->SetFiles(Names.Get());
  }
  int32_t Fresh() {
    Helper->SetFiles(Empty.Get());
    return Helper->SetFiles(Names.Get());
  }

  TControlWindow Window;
  TRef<TVCListViewHelper> Helper;
  TRef<TStringList> Names = MakeRef<TStringList>();
  TRef<TStringList> Empty = MakeRef<TStringList>();

private:
  bool fMoved = false;
};

void BM_SetFilesAfterAMoveAgainstAFreshBuild(benchmark::State& state) {
  TBenchStrip strip;
  TimeAgainstFloor(
      state, "Moved", [&] { return strip.MoveOne(); }, "Fresh", [&] { return strip.Fresh(); });
}

BENCHMARK(BM_SetFilesAfterAMoveAgainstAFreshBuild)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
