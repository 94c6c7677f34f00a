// A data object for event and queue tests: carries a value and counts its
// releases, so a test sees who released it and when.
#pragma once

#include <atomic>

#include "core/base/SysObj.h"

namespace tamrel {

struct TProbe : TRefObject {
  std::atomic<int>* Releases;
  int Value;
  TProbe(std::atomic<int>* releases, int value) : Releases(releases), Value(value) {}
  void Cleanup() override {
    ++*Releases;
    TRefObject::Cleanup();
  }
};

// A value that counts its releases in a plain counter.
struct TCountedValue : TRefObject {
  int* Released;
  explicit TCountedValue(int* released) : Released(released) {}
  void Cleanup() override {
    ++*Released;
    TRefObject::Cleanup();
  }
};

}  // namespace tamrel
