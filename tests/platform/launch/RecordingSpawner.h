// Installs a spawner that records what the launcher would start and answers
// as told, so that no test starts a real program by accident.
#pragma once

#include <vector>

#include "platform/launch/ProcessSpawner.h"

namespace tamrel {

class TRecordingSpawner {
public:
  TRecordingSpawner() { fPrevious = InstallHook(ProcessSpawner, TSpawnProc::Bind<&TRecordingSpawner::Spawn>(this)); }
  ~TRecordingSpawner() { ProcessSpawner = fPrevious; }
  TRecordingSpawner(const TRecordingSpawner&) = delete;
  TRecordingSpawner& operator=(const TRecordingSpawner&) = delete;

  std::vector<TChildProcess> Started;
  bool Answer = true;
  int32_t ExitCode = 0;

private:
  bool Spawn(const TChildProcess& process, int32_t& exitCode) {
    Started.push_back(process);
    if (Answer && process.Wait) exitCode = ExitCode;
    return Answer;
  }

  TSpawnProc fPrevious;
};

}  // namespace tamrel
