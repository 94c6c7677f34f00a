// SDL's state for the program's own threads (current GL context, last error
// text) goes when such a thread ends: SDL frees it by itself only for the
// threads it started, and a program that draws or plays on many threads over
// its life would otherwise keep every ended thread's share.
#include "platform/app/SDLThreadState.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "platform/sound/SDLAudioDevice.h"
#include "platform/windows/SDLFormManager.h"
#include "platform/windows/SDLWindowDrawable.h"

namespace tamrel {
namespace {

void RunOnThread(const std::function<void()>& work) { std::thread(work).join(); }

// SDL's allocations still held after the work ran on a thread of its own;
// a first run beforehand takes what SDL keeps once for the process.
int HeldAfterThread(const std::function<void()>& work) {
  RunOnThread(work);
  const int before = SDL_GetNumAllocations();
  RunOnThread(work);
  return SDL_GetNumAllocations() - before;
}

TEST(SDLThreadState, EndedThreadsLeaveNoSDLStateBehind) {
  TViewWrapper* window = CreateFormWindow({}, {}, {}, {}, true);
  ASSERT_TRUE(window);
  const TRef<TWindowDrawable> drawable = CreateSDLWindowDrawable(window->Index());
  ASSERT_TRUE(drawable);
  const TRef<TAudioDeviceSeam> audio = NewSDLAudioDeviceSeam();
  TAudioDeviceSpec unplayable;
  unplayable.SampleRate = 44100;
  unplayable.Channels = 2;
  unplayable.BitsPerSample = 12;
  const struct {
    const char* Work;
    std::function<void()> Run;
  } cases[] = {
      {"a window drawn on", [&] { ASSERT_TRUE(drawable->MakeCurrent()) << SDL_GetError(); drawable->ReleaseCurrent(); }},
      {"a device that cannot open", [&] { EXPECT_EQ(audio->Open(unplayable), 0u); }},
      {"a device paused", [&] { audio->Pause(0, true); }},
      {"a device closed", [&] { audio->Close(0); }},
  };
  for (const auto& c : cases) EXPECT_EQ(HeldAfterThread(c.Run), 0) << c.Work;
  window->ReleaseWindow();
}

}  // namespace
}  // namespace tamrel
