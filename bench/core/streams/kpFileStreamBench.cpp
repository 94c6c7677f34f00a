// Throughput of the file stream against a plain read(2)/write(2) loop moving
// the same bytes in the same chunk sizes, and of the whole-file helpers.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/streams/kpFileStream.h"

namespace {

using namespace tamrel;

constexpr int64_t kFileSize = 16 << 20;

// One scratch file for the whole program, removed at exit.
struct TScratch {
  std::string Folder;
  std::string File;
  TScratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tamrel-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data())) Folder = pattern;
    File = Folder + "/data.bin";
  }
  ~TScratch() { std::filesystem::remove_all(Folder); }
};

const TScratch& Scratch() {
  static TScratch scratch;
  return scratch;
}

UString ScratchName() { return FromFileSystemName(Scratch().File); }

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31);
  return bytes;
}

void EnsureScratchFile() {
  std::error_code missing;
  if (std::filesystem::file_size(Scratch().File, missing) != static_cast<uintmax_t>(kFileSize)) {
    const auto bytes = Pattern(kFileSize);
    auto stream = TFileStream::CreateOpen(ScratchName(), am_Write, dm_DenyWrite, om_CreateAlways);
    stream->Write(bytes, static_cast<int32_t>(bytes.size()));
  }
}

void SetThroughput(benchmark::State& state) { state.SetBytesProcessed(state.iterations() * kFileSize); }

void BM_FileStreamWrite(benchmark::State& state) {
  const auto chunk = static_cast<int32_t>(state.range(0));
  const auto bytes = Pattern(chunk);
  for (auto _ : state) {
    auto stream = TFileStream::CreateOpen(ScratchName(), am_Write, dm_DenyWrite, om_CreateAlways);
    for (int64_t done = 0; done < kFileSize; done += chunk) stream->WriteData(bytes, 0, chunk);
  }
  SetThroughput(state);
}

void BM_PlainWrite(benchmark::State& state) {
  const auto chunk = static_cast<size_t>(state.range(0));
  const auto bytes = Pattern(chunk);
  for (auto _ : state) {
    const int fd = ::open(Scratch().File.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    for (int64_t done = 0; done < kFileSize; done += chunk) benchmark::DoNotOptimize(::write(fd, bytes.data(), chunk));
    ::close(fd);
  }
  SetThroughput(state);
}

void BM_FileStreamRead(benchmark::State& state) {
  EnsureScratchFile();
  const auto chunk = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> buffer(chunk);
  for (auto _ : state) {
    auto stream = TFileStream::CreateOpen(ScratchName(), am_Read, dm_DenyWrite, om_OpenExisting);
    while (stream->ReadData(buffer, 0, chunk) > 0) {
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  SetThroughput(state);
}

void BM_PlainRead(benchmark::State& state) {
  EnsureScratchFile();
  const auto chunk = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> buffer(chunk);
  for (auto _ : state) {
    const int fd = ::open(Scratch().File.c_str(), O_RDONLY | O_CLOEXEC);
    while (::read(fd, buffer.data(), chunk) > 0) {
    }
    ::close(fd);
    benchmark::DoNotOptimize(buffer.data());
  }
  SetThroughput(state);
}

BENCHMARK(BM_FileStreamWrite)->Arg(4096)->Arg(32768)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainWrite)->Arg(4096)->Arg(32768)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FileStreamRead)->Arg(4096)->Arg(32768)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainRead)->Arg(4096)->Arg(32768)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime();

// Whole-file helpers: a memory stream saved to and loaded from a file.
void BM_SaveStreamToFile(benchmark::State& state) {
  auto memory = MakeRef<TMemoryStream>();
  const auto bytes = Pattern(kFileSize);
  memory->Write(bytes, static_cast<int32_t>(bytes.size()));
  for (auto _ : state) SaveStreamToFile(memory.Get(), ScratchName());
  SetThroughput(state);
}

void BM_LoadStreamFromFile(benchmark::State& state) {
  EnsureScratchFile();
  auto memory = MakeRef<TMemoryStream>();
  for (auto _ : state) LoadStreamFromFile(ScratchName(), memory.Get());
  SetThroughput(state);
}

BENCHMARK(BM_SaveStreamToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadStreamFromFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
