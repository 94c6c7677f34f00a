// The start-up of the libraries a suite tests, after the core's (which the
// shared test main runs), in the program's order; the shut-down runs in
// reverse when the suite ends.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

namespace tamrel {

class TStartUpEnvironment : public ::testing::Environment {
public:
  using TStep = void (*)();
  // Each pair is a library's initialisation and its finalisation.
  TStartUpEnvironment(std::initializer_list<std::pair<TStep, TStep>> libraries) : fLibraries(libraries) {}

  void SetUp() override {
    for (const auto& library : fLibraries) library.first();
  }
  void TearDown() override {
    for (auto library = fLibraries.rbegin(); library != fLibraries.rend(); ++library) library->second();
  }

private:
  std::vector<std::pair<TStep, TStep>> fLibraries;
};

}  // namespace tamrel
