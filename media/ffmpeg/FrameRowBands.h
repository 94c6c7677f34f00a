// Splits work on the rows of a frame into bands run side by side: by the
// calling thread and by a few shared worker threads, made on first use and
// kept until FinalizeFrameRowBands. The caller always works on its own job
// too, so a call finishes even while every worker serves another caller;
// after finalisation every band runs on the calling thread.
#pragma once

#include <cstdint>
#include <functional>

namespace tamrel {

// The band count RunRowBands takes for "as many as the machine has": the
// processors, at most eight.
int32_t FrameRowBandsAuto();

// Calls band(first, count) for consecutive runs of rows covering 0 .. rows
// - 1, in at most `bands` runs whose first rows are multiples of `unit`;
// returns when every run is done. Bands below 1 count as 1.
void RunRowBands(int32_t rows, int32_t bands, int32_t unit, const std::function<void(int32_t, int32_t)>& band);

// Ends and joins the workers.
void FinalizeFrameRowBands();

}  // namespace tamrel
