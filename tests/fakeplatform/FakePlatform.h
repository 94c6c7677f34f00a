// The whole fake platform for one test: a manual clock, fake timers, a fake
// screen, fake form controllers (performing by default) and a pumped
// application, installed in that order and removed in reverse.
//
//   TFakePlatform platform;
//   auto form = MakeRef<TKxForm>();
//   platform.Clock.Advance(16);
//   platform.Timers.FireAll();
//   platform.App->Pump();
#pragma once

#include "tests/core/ManualClock.h"
#include "tests/fakeplatform/FakeApplication.h"
#include "tests/fakeplatform/FakeFormController.h"
#include "tests/fakeplatform/FakeScreen.h"
#include "tests/fakeplatform/FakeTextInputClient.h"
#include "tests/fakeplatform/FakeTimers.h"

namespace tamrel {

class TFakePlatform {
public:
  explicit TFakePlatform(bool perform = true) : Controllers(perform), App(MakeRef<TFakeApplication>(&Clock)) {
    App->Initialize();
  }
  ~TFakePlatform() {
    if (!App->Terminated()) App->Terminate();
  }
  TFakePlatform(const TFakePlatform&) = delete;
  TFakePlatform& operator=(const TFakePlatform&) = delete;

  TManualClock Clock;
  TFakeTimers Timers;
  TFakeScreenInstall Screen;
  TFakeControllers Controllers;
  TRef<TFakeApplication> App;
};

}  // namespace tamrel
