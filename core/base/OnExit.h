// A clean-up that runs when its scope ends, also when an exception passes:
// for one-off releases that have no owner class of their own.
#pragma once

#include <utility>

namespace tamrel {

template <class F>
class TOnExit {
 public:
  explicit TOnExit(F f) : fF(std::move(f)) {}
  ~TOnExit() { fF(); }
  TOnExit(const TOnExit&) = delete;
  TOnExit& operator=(const TOnExit&) = delete;

 private:
  F fF;
};

}  // namespace tamrel
