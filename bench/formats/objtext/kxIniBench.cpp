// Load and save throughput of object-text documents on a generated 20 MB
// project-like file (sections, nested slide and layer blocks, key lines,
// comments), beside the floor of reading the same file and splitting it
// into lines, and of writing its bytes with one write and one fsync.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/streams/kpFileStream.h"
#include "core/streams/kxStream.h"
#include "formats/objtext/kxIni.h"

namespace {

using namespace tamrel;

constexpr size_t kDocumentSize = 20 << 20;

void AppendLine(std::string& text, int indent, const std::string& line) {
  text.append(static_cast<size_t>(indent), ' ');
  text += line;
  text += "\r\n";
}

// A project as the slideshow writes it: settings, then slides holding
// layers holding key-frame lists.
std::string GenerateProject() {
  std::string text = "\xEF\xBB\xBF";
  AppendLine(text, 0, "; generated project");
  AppendLine(text, 0, "[Main]");
  AppendLine(text, 0, "Version=7.0.2");
  AppendLine(text, 0, "Title=Summer \xC3\xA9t\xC3\xA9 2026");
  AppendLine(text, 0, "Width=1920");
  AppendLine(text, 0, "Height=1080");
  AppendLine(text, 0, "");
  AppendLine(text, 0, "[Slides]");
  for (int slide = 0; text.size() < kDocumentSize; ++slide) {
    const std::string n = std::to_string(slide);
    AppendLine(text, 0, "object Slide" + n + ":TSlide");
    AppendLine(text, 2, "Duration=" + std::to_string(3000 + slide % 7 * 250));
    AppendLine(text, 2, "Transition=Fade" + std::to_string(slide % 12));
    AppendLine(text, 2, "TransitionDuration=0.75");
    for (int layer = 0; layer < 4; ++layer) {
      const std::string l = std::to_string(layer);
      AppendLine(text, 2, "object Layer" + l + ":TImageObject");
      AppendLine(text, 4, "FileName=%PROJECT%/images/IMG_" + n + "_" + l + ".jpg");
      AppendLine(text, 4, "Left=" + std::to_string(layer * 17 % 100) + ".25");
      AppendLine(text, 4, "Top=-" + std::to_string(layer * 13 % 50) + ".5");
      AppendLine(text, 4, "Zoom=1.0833333333333333");
      AppendLine(text, 4, "; pan and zoom");
      AppendLine(text, 4, "object KeyFrames:TKeyFrameList");
      AppendLine(text, 6, "KF0=0,0.5,0.5,1,0");
      AppendLine(text, 6, "KF1=" + std::to_string(1500 + layer) + ",0.45,0.55,1.2,15");
      AppendLine(text, 4, "end");
      AppendLine(text, 2, "end");
    }
    AppendLine(text, 0, "end");
  }
  AppendLine(text, 0, "");
  AppendLine(text, 0, "[Music]");
  AppendLine(text, 0, "Track0=%PROJECT%/music/theme.mp3");
  return text;
}

// The generated file and a save target in a scratch folder, made once and
// removed at exit. The named-file hooks are bound as at start-up.
//
// A loaded document takes about eight times the file's size in small
// blocks. Left alone, the allocator hands that memory back to the system
// after every release and the next load pays for getting it again, which on
// a virtual machine costs more than the load itself; the figures measure a
// process that keeps its memory.
struct TScratch {
  std::string Folder;
  std::string Source;
  std::string Target;
  int64_t Size = 0;
  TScratch() {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    InitializeStream();
    InitializeFileStream();
    std::string pattern = (std::filesystem::temp_directory_path() / "tamrel-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data())) Folder = pattern;
    Source = Folder + "/project.zyl";
    Target = Folder + "/saved.zyl";
    const std::string text = GenerateProject();
    std::ofstream(Source, std::ios::binary) << text;
    Size = static_cast<int64_t>(text.size());
  }
  ~TScratch() { std::filesystem::remove_all(Folder); }
};

const TScratch& Scratch() {
  static TScratch scratch;
  return scratch;
}

// One warm-up load first: see TScratch for the memory it keeps. The
// document is released outside the timing: that cost is the next figure's.
void BM_IniLoadFile(benchmark::State& state) {
  const UString name = FromFileSystemName(Scratch().Source);
  IniLoadFileObject(name);
  for (auto _ : state) {
    TRef<TIniFile> document = IniLoadFileObject(name);
    if (!document) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(document.Get());
    state.PauseTiming();
    document.Reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * Scratch().Size);
}
BENCHMARK(BM_IniLoadFile)->Unit(benchmark::kMillisecond)->Iterations(10);

// What a program pays for each document it reads and drops: the load and
// the release of every item.
void BM_IniLoadAndRelease(benchmark::State& state) {
  const UString name = FromFileSystemName(Scratch().Source);
  IniLoadFileObject(name);
  for (auto _ : state) {
    TRef<TIniFile> document = IniLoadFileObject(name);
    if (!document) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(document.Get());
  }
  state.SetBytesProcessed(state.iterations() * Scratch().Size);
}
BENCHMARK(BM_IniLoadAndRelease)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_IniSaveToMemory(benchmark::State& state) {
  TRef<TIniFile> document = IniLoadFileObject(FromFileSystemName(Scratch().Source));
  for (auto _ : state) {
    TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
    if (!IniSaveToStream(document.Get(), stream.Get(), true)) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(state.iterations() * Scratch().Size);
}
BENCHMARK(BM_IniSaveToMemory)->Unit(benchmark::kMillisecond)->Iterations(5);

// Beside the target, flushed to the disk, then renamed over it.
void BM_IniSaveToFile(benchmark::State& state) {
  TRef<TIniFile> document = IniLoadFileObject(FromFileSystemName(Scratch().Source));
  const UString target = FromFileSystemName(Scratch().Target);
  for (auto _ : state)
    if (!IniSaveToFile(document.Get(), target)) state.SkipWithError("save failed");
  state.SetBytesProcessed(state.iterations() * Scratch().Size);
}
BENCHMARK(BM_IniSaveToFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of loading: read the whole file, find every line end.
void BM_PlainLineSplit(benchmark::State& state) {
  const UString name = FromFileSystemName(Scratch().Source);
  for (auto _ : state) {
    std::vector<uint8_t> bytes;
    if (!LoadFileBytes(name, bytes)) state.SkipWithError("read failed");
    std::vector<uint32_t> lineStarts;
    const uint8_t* data = bytes.data();
    const uint8_t* end = data + bytes.size();
    for (const uint8_t* at = data; at < end;) {
      lineStarts.push_back(static_cast<uint32_t>(at - data));
      const void* lf = std::memchr(at, '\n', static_cast<size_t>(end - at));
      at = lf ? static_cast<const uint8_t*>(lf) + 1 : end;
    }
    benchmark::DoNotOptimize(lineStarts.data());
  }
  state.SetBytesProcessed(state.iterations() * Scratch().Size);
}
BENCHMARK(BM_PlainLineSplit)->Unit(benchmark::kMillisecond);

// The floor of saving: the same bytes in one write, one fsync.
void BM_PlainWriteAndSync(benchmark::State& state) {
  std::vector<uint8_t> bytes;
  LoadFileBytes(FromFileSystemName(Scratch().Source), bytes);
  for (auto _ : state) {
    const int handle = ::open(Scratch().Target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (handle < 0 || ::write(handle, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        ::fsync(handle) != 0)
      state.SkipWithError("write failed");
    if (handle >= 0) ::close(handle);
  }
  state.SetBytesProcessed(state.iterations() * Scratch().Size);
}
BENCHMARK(BM_PlainWriteAndSync)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
