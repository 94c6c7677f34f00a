// Extracting a deflated archive of about 50 MB with the file unzipper,
// against Debian's unzip extracting the same archive into a fresh folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/files/kpFileUtils.h"
#include "formats/zip/kxFileUnzipper.h"

namespace {

using namespace tamrel;
namespace fs = std::filesystem;

constexpr int kFileCount = 8;
constexpr std::size_t kFileSize = 8 << 20;

// Eight files of 8 MiB drawn from 64 symbols: deflate brings them to about
// three quarters, an archive of about 50 MB. Made once, removed at exit.
struct TArchive {
  fs::path Folder;
  fs::path File;
  TArchive() {
    std::string pattern = (fs::temp_directory_path() / "tamrel-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return;
    Folder = pattern;
    File = Folder / "bench.zip";
    std::mt19937 random(5);
    fs::create_directories(Folder / "src" / "media");
    for (int i = 0; i < kFileCount; ++i) {
      std::string bytes(kFileSize, '\0');
      for (char& byte : bytes) byte = static_cast<char>('0' + random() % 64);
      std::ofstream(Folder / "src" / "media" / ("part" + std::to_string(i) + ".dat"), std::ios::binary) << bytes;
    }
    const std::string command = "cd '" + (Folder / "src").string() + "' && zip -q -r '" + File.string() + "' media";
    if (std::system(command.c_str()) != 0) File.clear();
  }
  ~TArchive() { fs::remove_all(Folder); }
};

const TArchive& Archive() {
  static TArchive archive;
  return archive;
}

// A fresh, empty output folder for each run, made outside the timing.
fs::path FreshOutput(benchmark::State& state) {
  state.PauseTiming();
  const fs::path output = Archive().Folder / "out";
  fs::remove_all(output);
  fs::create_directories(output);
  state.ResumeTiming();
  return output;
}

void SetArchiveCounters(benchmark::State& state) {
  state.counters["archive_MB"] = static_cast<double>(fs::file_size(Archive().File)) / 1e6;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFileCount * kFileSize));
}

void BM_FileUnzipper(benchmark::State& state) {
  if (Archive().File.empty()) return state.SkipWithError("zip could not make the archive");
  const UString archive = FromFileSystemName(Archive().File.string());
  for (auto _ : state) {
    const fs::path output = FreshOutput(state);
    MakeRef<TFileUnzipper>()->UnzipAll(archive, FromFileSystemName(output.string()));
  }
  SetArchiveCounters(state);
}

void BM_UnzipProgram(benchmark::State& state) {
  if (Archive().File.empty()) return state.SkipWithError("zip could not make the archive");
  for (auto _ : state) {
    const fs::path output = FreshOutput(state);
    const std::string command = "unzip -o -qq '" + Archive().File.string() + "' -d '" + output.string() + "'";
    if (std::system(command.c_str()) != 0) state.SkipWithError("unzip failed");
  }
  SetArchiveCounters(state);
}

BENCHMARK(BM_FileUnzipper)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_UnzipProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
