// Splits work on the rows of a frame into bands run side by side: by the
// calling thread and by a few shared worker threads, made on first use and
// kept until FinalizeFrameRowBands. The caller always works on its own job
// too, so a call finishes even while every worker serves another caller;
// after finalisation every band runs on the calling thread.
#pragma once

#include <cstdint>
#include <functional>

namespace tamrel {

// The thread count for "as many as the machine has": the processors, at most eight.
int32_t FrameRowBandsAuto();

// Calls band(first, count) for consecutive runs of rows covering 0 .. rows
// - 1, whose first rows are multiples of `unit`, on up to `threads` threads
// (the caller's among them; below 1 counts as 1); returns when every run is
// done.
void RunRowBands(int32_t rows, int32_t threads, int32_t unit, const std::function<void(int32_t, int32_t)>& band);

// Ends and joins the workers.
void FinalizeFrameRowBands();

}  // namespace tamrel
