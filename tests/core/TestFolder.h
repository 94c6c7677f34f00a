// A fresh folder for one test, removed afterwards by the standard library so
// that a fault in the file code under test cannot hide itself.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/files/kpFileUtils.h"
#include "tests/kits/files/UnwritableFolder.h"

namespace tamrel {

class TestFolder : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tamrel-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    fRoot = pattern;
  }
  void TearDown() override { RemoveTestTree(fRoot); }

  // The path of an entry in the folder, as the system's own text.
  UString Path(const std::string& relative) const { return FromFileSystemName(Native(relative).string()); }
  std::filesystem::path Native(const std::string& relative) const { return fRoot / relative; }
  void MakeFile(const std::string& relative, const std::string& contents = "x") const {
    std::ofstream(Native(relative), std::ios::binary) << contents;
  }
  std::string ReadFile(const std::string& relative) const {
    std::ifstream file(Native(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  std::filesystem::path fRoot;
};

}  // namespace tamrel
