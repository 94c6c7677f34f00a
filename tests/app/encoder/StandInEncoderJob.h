// A stand-in for the encoder's job: each test sets its state, and Stop
// ends its "thread" at once, so that the encoder window and its owners run
// without rendering.
#pragma once

#include <utility>

#include "core/base/kpTypes.h"
#include "encoder/job/ZylEncoder.h"
#include "imaging/images/kxImage.h"

namespace tamrel {

class TStandInJob : public TZylEncoder {
public:
  bool Encode2(const UString& project, const UString& output, const TEncoderParams&) override {
    Project = project;
    Output = output;
    return StartResult;
  }
  void Stop() override {
    ++StopCount;
    ThreadEnded = true;
  }
  void SetPaused(bool paused) override { Paused = paused; }
  bool IsPaused() override { return Paused; }
  bool IsThreadEnded() override { return ThreadEnded; }
  bool IsDone() override { return Done; }
  UString FailureText() override { return Failure; }
  bool IsPrePass() override { return PrePass; }
  int32_t GetElapsedMs() override { return Elapsed; }
  double GetProgress() override { return Progress; }
  TRef<TImage> GetPreview() override { return std::exchange(Preview, nullptr); }
  int32_t DurationMs() const noexcept override { return Duration; }

  // Ends the job as the last frame would.
  void Finish() {
    Progress = 100;
    Done = true;
    ThreadEnded = true;
  }

  UString Project;
  UString Output;
  bool StartResult = true;
  UString Failure;
  int32_t StopCount = 0;
  bool Paused = false;
  bool ThreadEnded = false;
  bool Done = false;
  bool PrePass = false;
  int32_t Elapsed = 0;
  double Progress = 0;
  int32_t Duration = 10000;
  TRef<TImage> Preview;
};

}  // namespace tamrel
