// Any bytes as a ZIP archive: listing, then extracting every entry into
// memory through the stream hooks, so nothing reaches the disk. Damaged
// archives raise; a crash or a sanitizer report is a finding.
#include <cstdint>
#include <exception>
#include <string>

#include "formats/zip/kxZipper.h"
#include "fuzz/FuzzStart.h"

namespace tamrel {
namespace {

constexpr int64_t kMostOutput = 8 << 20;

struct TMemoryOutputs {
  TRef<TStream> Archive;
  TRef<TStream> OpenArchive(const std::string&, uint16_t) {
    Archive->SetPosition(0);
    return Archive;
  }
  void CreateOutput(TRef<TStream>& stream, TFullZipFileEntry&) { stream = MakeRef<TCappedStream>(kMostOutput); }
};

void ReadArchive(const uint8_t* data, size_t size) {
  TMemoryOutputs outputs;
  outputs.Archive = StreamOverInput(data, size);
  TUnZipper reader;
  reader.OnOpenInputFile = TZipOpenFileEvent::Bind<&TMemoryOutputs::OpenArchive>(&outputs);
  reader.OnCreateOutputStream = TOnCustomStreamEvent::Bind<&TMemoryOutputs::CreateOutput>(&outputs);
  reader.SetFileName("fuzz.zip");
  try {
    reader.ListEntries();
    for (const TFullZipFileEntry& entry : reader.Entries()) entry.ArchiveFileName();
    reader.ExtractAll();
  } catch (const std::exception&) {
    // Damaged archives raise; only a crash or a sanitizer report counts.
  }
}

}  // namespace
}  // namespace tamrel

TAMREL_FUZZ_TARGET(StartFuzzing, ReadArchive, 1 << 20)
