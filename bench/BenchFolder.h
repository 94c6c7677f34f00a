// A temporary folder of a benchmark process's own, removed on every way out.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace tamrel {

struct TBenchFolder {
  explicit TBenchFolder(const std::string& prefix)
      : Path(std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()))) {
    std::filesystem::create_directories(Path);
  }
  ~TBenchFolder() {
    std::error_code error;
    std::filesystem::remove_all(Path, error);
  }
  TBenchFolder(const TBenchFolder&) = delete;
  TBenchFolder& operator=(const TBenchFolder&) = delete;

  std::string File(const std::string& name) const { return (Path / name).string(); }

  const std::filesystem::path Path;
};

}  // namespace tamrel
