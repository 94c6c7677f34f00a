// The undo history of one object-text document organised in sections. A
// step is the state of every section at one moment; it is stored as the
// list of section names and, per section, the stream position of a
// snapshot of its content. Each section carries an undo identifier
// ("undoid"); a snapshot is written once and shared by every step in which
// its section did not change, so a step costs the changed sections' text
// and a few bytes per section.
//
// Stream layout (positions are absolute; numbers are the variable-length
// unsigned numbers of kxIniUndoUtils):
//   snapshot record: length L, then L bytes of object text (no header)
//   names record:    count N, then literal names (length, bytes), runs
//                    (byte 0, count R of names continuing the previous
//                    name's trailing number) and empty names (0, 0)
//   step record:     new snapshot records, the names record when names
//                    changed, then the header (step, names position, count,
//                    lowest snapshot position, each position minus it), the
//                    header length and the record length as little-endian
//                    32-bit integers, so records can be walked backwards.
// The current step lives only in memory until a later step is recorded or
// another step is visited; recording after an undo truncates the undone
// records, so the stream never holds unreachable records.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/SysObj.h"
#include "project/undo/kxIniUndoUtils.h"

namespace tamrel {

class TBytesTextSaver;
class TIniFile;
class TStream;

class TIniUndo : public TRefObject {
public:
  // The stream is borrowed unless ownsStream; nil leaves an undo that does nothing.
  TIniUndo(TStream* stream, bool ownsStream);

  // The tracked document (not owned), set by the owner after creation.
  TIniFile* Document = nullptr;

  TStream* Stream() const noexcept { return fStream; }
  int32_t StepCount() const noexcept { return fStepCount; }
  int32_t CurrentStep() const noexcept { return fCurrentStep; }

  // Records the document as a new step after the current one; later steps
  // go. The changed sections get new snapshots even when their identifier
  // still matches one.
  void SaveState(TSectionSet& changedSections);
  // Makes the step current and rebuilds the document from it, leaving the
  // excluded sections (by identifier) alone. Steps outside the range are
  // ignored; the current step only rebuilds.
  void GoToStep(int32_t step, TSectionSet& exclusions);
  bool CanStep(bool redo) const;
  bool Step(bool redo, TSectionSet& exclusions);
  bool HasStep(int32_t step) const;
  // Forgets every step and records the present document as step 0.
  virtual void Reset();
  // The content of the current step's snapshot of the named section, to be
  // edited in place: taken out of the stream, with a fresh identifier of its
  // own. Nil when there is none.
  TIniSection* EditSnapshot(const UString& sectionName);

  // Stream form of the current step; the names position answered by the last
  // read or written header. For tests and diagnostics.
  int32_t SnapshotCount() const noexcept { return static_cast<int32_t>(fSnapshots.size()); }
  TUndoItem* SnapshotAt(int32_t index) const { return fSnapshots[static_cast<size_t>(index)].Get(); }
  const TSectionNameList* SectionNames() const noexcept { return fSectionNames.Get(); }

  void Cleanup() override;

private:
  bool Ready() const noexcept { return fStream && Document; }
  TByteString NewUndoID();
  // Writes the current step's record at the stream position.
  void WriteStep();
  // Cuts the stream at RecordEnd, writes the in-memory current step there
  // and moves RecordEnd behind it.
  void FlushCurrentStep();
  void ApplyToDocument(TSectionSet& exclusions);
  // The next old snapshot that is not in use, reset; a new one when the old
  // array is exhausted.
  TRef<TUndoItem> TakeFreeSnapshot(size_t& running);
  // Installs the new snapshot array, releasing old ones not in use.
  void ReplaceSnapshots(std::vector<TRef<TUndoItem>> next);
  void RebuildIndex();
  TUndoItem* FindSnapshot(const TByteString& id) const;
  int32_t ReadTrailingInt32(int64_t position);

  TStream* fStream;
  TRef<TStream> fOwnedStream;
  int64_t fRecordEnd = 0;
  std::vector<int32_t> fRedoLengths;
  uint64_t fIdCounter = 0;
  TRef<TSectionNameList> fSectionNames;
  std::vector<TRef<TUndoItem>> fSnapshots;
  std::vector<TUndoItem*> fIndex;
  int32_t fStepCount = 0;
  int32_t fCurrentStep = -1;
  TRef<TBytesTextSaver> fSaver;
};

// An undo that owns its stream: memory, or a new "{GUID}.dat" in a
// temporary folder of the process (made once, released at finalisation).
// A file that cannot be made leaves an undo without stream.
TRef<TIniUndo> NewIniUndo(bool inMemory);

// Releases the temporary folder of the undo files.
void FinalizeIniUndo();

}  // namespace tamrel
