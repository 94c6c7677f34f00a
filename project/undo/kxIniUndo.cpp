/*
 * Records and revisits the steps of a sectioned document through a stream. SaveState builds the
 * current step in memory: each section keeps the snapshot found by its undo identifier unless it
 * was reported changed, and every other section gets a new identifier and a fresh copy. That step
 * is written, through FlushCurrentStep and WriteStep, only when the next step is recorded or
 * another step is visited. GoToStep walks the stream backwards by the trailing record lengths,
 * keeping the lengths it passes in fRedoLengths for walking forward again. It then reads the
 * target header, reuses snapshot objects already loaded from the same positions, and
 * ApplyToDocument rebuilds the document's sections in the step's order and with its names.
 */
#include "project/undo/kxIniUndo.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "core/files/kxTempFolders.h"
#include "core/streams/kxStream.h"
#include "formats/objtext/kxIni.h"

namespace tamrel {

namespace {

// The one temporary folder of the process's undo files.
UString gUndoFolder;

// An empty name finds nothing, as for snapshots past the end of the names list.
TIniSection* FindSectionByName(TIniFile* document, const TByteString& name) {
  if (name.IsEmpty()) return nullptr;
  return dynamic_cast<TIniSection*>(IniFindSectionBytes(document, name));
}

int32_t SectionCount(const TIniFile* document) { return IniSectionListCount(document->Sections()); }

// Inserts the detached section so that it becomes section number position.
void InsertSectionAt(TIniFile* document, int32_t position, TIniSection* section) {
  // Section positions count sections only, so the section now at that position gives the document
  // item index; past the last section the new one is appended.
  TIniSection* at = IniSectionListItem(document->Sections(), position);
  document->Insert(at ? at->Index() : document->Count(), section);
}

// Takes the section out of its document; the caller's reference keeps it.
void DetachSection(TIniSection* section) {
  TRef<TIniItem> documentReference = section->Owner()->Remove(section->Index());
}

}  // namespace

TIniUndo::TIniUndo(TStream* stream, bool ownsStream)
    : fStream(stream),
      fOwnedStream(ownsStream ? TRef<TStream>::Share(stream) : TRef<TStream>()),
      fSectionNames(MakeRef<TSectionNameList>()),
      fSaver(MakeRef<TBytesTextSaver>()) {}

// Reset does not rewind the counter, so identifiers keep growing across resets.
TByteString TIniUndo::NewUndoID() {
  ++fIdCounter;
  TByteStringBuilder builder;
  builder.InsertInt64(-1, static_cast<int64_t>(fIdCounter));
  return builder.TakeResult();
}

// --- Recording ---

void TIniUndo::FlushCurrentStep() {
  // Non-empty redo lengths mean a step was undone and RecordEnd is the start of the current step's
  // own record. Everything from there on is cut below, so whatever still points into it must be
  // written again.
  if (!fRedoLengths.empty()) {
    // The records from RecordEnd on are about to be overwritten.
    if (fSectionNames->StreamPos >= fRecordEnd) fSectionNames->Modified = true;
    for (const TRef<TUndoItem>& snapshot : fSnapshots)
      if (snapshot->StreamPos >= fRecordEnd) snapshot->StreamPos = -1;
    fRedoLengths.clear();
  }
  fStream->SetPosition(fRecordEnd);
  if (fStream->GetSize() > fRecordEnd) fStream->SetSize(fRecordEnd);
  WriteStep();
  fRecordEnd = fStream->GetPosition();
}

// Snapshots not yet in the stream (position -1) are written first, so that the header can give
// their positions.
void TIniUndo::WriteStep() {
  const int64_t recordStart = fStream->GetPosition();
  int64_t minPos = std::numeric_limits<int64_t>::max();
  for (const TRef<TUndoItem>& snapshot : fSnapshots) {
    if (snapshot->StreamPos < 0) {
      IniWriteItemsToSaver(fSaver.Get(), snapshot->List.Get());
      const TByteString text = fSaver->TakeResult();
      snapshot->StreamPos = fStream->GetPosition();
      WriteVarUInt(fStream, static_cast<uint64_t>(text.ByteCount()));
      WriteByteStringBytes(fStream, text);
      // UndoID follows the identifier inside the text, which EditSnapshot may have replaced.
      snapshot->RefreshUndoID();
    }
    minPos = std::min(minPos, snapshot->StreamPos);
  }
  if (fSectionNames->Modified) {
    fSectionNames->Modified = false;
    fSectionNames->StreamPos = fSectionNames->WriteTo(fStream);
  }
  const int64_t headerStart = fStream->GetPosition();
  WriteVarUInt(fStream, static_cast<uint64_t>(std::max(fCurrentStep, 0)));
  WriteVarUInt(fStream, static_cast<uint64_t>(fSectionNames->StreamPos));
  WriteVarUInt(fStream, fSnapshots.size());
  if (!fSnapshots.empty()) {
    WriteVarUInt(fStream, static_cast<uint64_t>(minPos));
    for (const TRef<TUndoItem>& snapshot : fSnapshots)
      WriteVarUInt(fStream, static_cast<uint64_t>(snapshot->StreamPos - minPos));
  }
  // The header length counts the two trailing integers, and the record length counts itself. With
  // 20 bytes of snapshots and a 6-byte header, 14 and 34 are written, so RecordEnd minus 14 is the
  // header and RecordEnd minus 34 is the record's start.
  fStream->WriteInt32(static_cast<int32_t>(fStream->GetPosition() - headerStart + 8));
  fStream->WriteInt32(static_cast<int32_t>(fStream->GetPosition() - recordStart + 4));
}

// Step 0 starts the stream at 0. For later steps the previous in-memory step is flushed first, and
// the step count is cut back to the new step, which drops any redo steps.
void TIniUndo::SaveState(TSectionSet& changedSections) {
  if (!Ready()) return;
  if (fCurrentStep >= 0) FlushCurrentStep();
  else fRecordEnd = 0;
  ++fCurrentStep;
  fStepCount = fCurrentStep + 1;

  TSectionNameList& names = *fSectionNames;
  names.Update(Document);
  // Reported lists that belong to another document or are not sections are ignored; a changed
  // section is marked by its position in the names list.
  for (int32_t k = 0; k < changedSections.Count(); ++k) {
    TIniList* changed = changedSections.At(k);
    if (!changed || changed->Owner() != Document || !dynamic_cast<TIniSection*>(changed)) continue;
    if (changed->ListPosition() < names.Count()) names.Entry(changed->ListPosition()).Changed = true;
  }
  // Used marks the snapshots claimed for the new step, so each one serves one section only and the
  // unclaimed ones can be recycled.
  for (const TRef<TUndoItem>& snapshot : fSnapshots) snapshot->Used = false;

  std::vector<TRef<TUndoItem>> next(static_cast<size_t>(names.Count()));
  for (int32_t j = 0; j < names.Count(); ++j) {
    TSectionNameList::TEntry& entry = names.Entry(j);
    entry.UndoIdItem = IniFindOrAddItemBytes(entry.Section, kUndoIdKey);
    const TByteString& id = entry.UndoIdItem->Value();
    // An empty identifier, a changed section, a missing snapshot or one already claimed gives the
    // section a new identifier here and a new snapshot in the next loop.
    if (!id.IsEmpty() && !entry.Changed) {
      // A snapshot already taken by another section (a section copied with
      // its identifier) is not shared: each section needs its own.
      TUndoItem* snapshot = FindSnapshot(id);
      if (snapshot && !snapshot->Used) {
        snapshot->Used = true;
        next[static_cast<size_t>(j)] = TRef<TUndoItem>::Share(snapshot);
        continue;
      }
    }
    entry.UndoIdItem->SetValue(NewUndoID());
  }
  // Runs only after the first loop has claimed every reused snapshot, so TakeFreeSnapshot recycles
  // just those that no section kept. Each copy is made after the new identifier was set, so it
  // contains that identifier.
  size_t running = 0;
  for (int32_t j = 0; j < names.Count(); ++j) {
    if (next[static_cast<size_t>(j)]) continue;
    const TSectionNameList::TEntry& entry = names.Entry(j);
    TRef<TUndoItem> snapshot = TakeFreeSnapshot(running);
    snapshot->UndoID = entry.UndoIdItem->Value();
    snapshot->List->Assign(entry.Section);
    next[static_cast<size_t>(j)] = std::move(snapshot);
  }
  ReplaceSnapshots(std::move(next));
}

TRef<TUndoItem> TIniUndo::TakeFreeSnapshot(size_t& running) {
  while (running < fSnapshots.size()) {
    TUndoItem* candidate = fSnapshots[running++].Get();
    if (candidate->Used) continue;
    candidate->Reset();
    candidate->Used = true;
    return TRef<TUndoItem>::Share(candidate);
  }
  TRef<TUndoItem> fresh = MakeRef<TUndoItem>();
  fresh->Used = true;
  return fresh;
}

void TIniUndo::ReplaceSnapshots(std::vector<TRef<TUndoItem>> next) {
  // Old snapshots that are not in the new array are released with the old one.
  fSnapshots = std::move(next);
  RebuildIndex();
}

// A chained hash table with one bucket per snapshot, linked through Next; when identifiers repeat,
// the later snapshot is found first.
void TIniUndo::RebuildIndex() {
  fIndex.assign(fSnapshots.size(), nullptr);
  for (const TRef<TUndoItem>& snapshot : fSnapshots) {
    TUndoItem*& head = fIndex[snapshot->UndoID.Hash() % fIndex.size()];
    snapshot->Next = head;
    head = snapshot.Get();
  }
}

TUndoItem* TIniUndo::FindSnapshot(const TByteString& id) const {
  if (fIndex.empty() || id.IsEmpty()) return nullptr;
  for (TUndoItem* item = fIndex[id.Hash() % fIndex.size()]; item; item = item->Next)
    if (item->UndoID == id) return item;
  return nullptr;
}

// --- Moving between steps ---

bool TIniUndo::CanStep(bool redo) const {
  if (!Ready()) return false;
  return redo ? fCurrentStep + 1 < fStepCount : fCurrentStep > 0;
}

bool TIniUndo::Step(bool redo, TSectionSet& exclusions) {
  if (!CanStep(redo)) return false;
  GoToStep(fCurrentStep + (redo ? 1 : -1), exclusions);
  return true;
}

bool TIniUndo::HasStep(int32_t step) const {
  return Ready() && static_cast<uint32_t>(step) < static_cast<uint32_t>(fStepCount);
}

int32_t TIniUndo::ReadTrailingInt32(int64_t position) {
  fStream->SetPosition(position);
  return fStream->ReadInt32();
}

void TIniUndo::GoToStep(int32_t step, TSectionSet& exclusions) {
  if (!Ready() || step < 0 || step >= fStepCount) return;
  // Revisiting the current step only restores the document from the snapshots held in memory.
  if (step == fCurrentStep) {
    ApplyToDocument(exclusions);
    return;
  }
  // Empty redo lengths mean the current step exists only in memory; it is written here so that it
  // can be returned to.
  if (fRedoLengths.empty()) {
    FlushCurrentStep();
    ++fCurrentStep;  // now the count of records before RecordEnd
  }
  // Walks back until step+1 records lie before RecordEnd. For example, with 4 records and a target
  // of step 1, records 3 and 2 are passed. Going forward instead adds back the kept lengths.
  while (fCurrentStep > step + 1) {
    const int32_t length = ReadTrailingInt32(fRecordEnd - 4);
    fRedoLengths.push_back(length);
    fRecordEnd -= length;
    --fCurrentStep;
  }
  while (fCurrentStep < step + 1) {
    fRecordEnd += fRedoLengths.back();
    fRedoLengths.pop_back();
    ++fCurrentStep;
  }
  // The target step's record is now the last one before RecordEnd. RecordEnd moves to that
  // record's start and its length joins the redo lengths, so fCurrentStep ends equal to step.
  const int32_t headerLength = ReadTrailingInt32(fRecordEnd - 8);
  const int32_t recordLength = ReadTrailingInt32(fRecordEnd - 4);
  const int64_t headerStart = fRecordEnd - headerLength;
  fRedoLengths.push_back(recordLength);
  fRecordEnd -= recordLength;
  --fCurrentStep;

  // A snapshot already loaded from a position is reused for that position instead of being read
  // again; a repeated position falls through to a fresh read.
  std::unordered_map<int64_t, TUndoItem*> byPosition;
  for (const TRef<TUndoItem>& snapshot : fSnapshots) {
    snapshot->Used = false;
    if (snapshot->StreamPos >= 0) byPosition.emplace(snapshot->StreamPos, snapshot.Get());
  }
  fStream->SetPosition(headerStart);
  ReadVarUInt64(fStream);  // the step's index
  const int64_t namesPos = static_cast<int64_t>(ReadVarUInt64(fStream));
  const uint32_t count = ReadVarUInt32(fStream);
  // Grown as the offsets arrive: a damaged count ends in a read error, not
  // in one huge allocation.
  std::vector<int64_t> positions;
  if (count > 0) {
    const int64_t minPos = static_cast<int64_t>(ReadVarUInt64(fStream));
    for (uint32_t j = 0; j < count; ++j) positions.push_back(minPos + ReadVarUInt32(fStream));
  }
  std::vector<TRef<TUndoItem>> next(count);
  for (size_t j = 0; j < count; ++j) {
    const auto found = byPosition.find(positions[j]);
    if (found == byPosition.end() || found->second->Used) continue;
    found->second->Used = true;
    next[j] = TRef<TUndoItem>::Share(found->second);
  }
  fSectionNames->ReadFrom(fStream, namesPos);
  size_t running = 0;
  for (size_t j = 0; j < count; ++j) {
    if (next[j]) continue;
    next[j] = TakeFreeSnapshot(running);
    next[j]->ReadFrom(fStream, positions[j]);
  }
  ReplaceSnapshots(std::move(next));
  ApplyToDocument(exclusions);
}

void TIniUndo::ApplyToDocument(TSectionSet& exclusions) {
  // Sections are matched to snapshots by identifier. Excluded sections and those without an
  // identifier are never matched, so a snapshot without a match is copied into a new section.
  std::unordered_map<TByteString, TIniSection*, TByteStringHasher> byId;
  for (int32_t i = 0; i < SectionCount(Document); ++i) {
    TIniSection* section = IniSectionListItem(Document->Sections(), i);
    const TByteString id = IniGetUndoID(section);
    if (!id.IsEmpty() && !exclusions.FindByUndoID(id)) byId.emplace(id, section);
  }
  const TSectionNameList& names = *fSectionNames;
  for (int32_t i = 0; i < SnapshotCount(); ++i) {
    TUndoItem* snapshot = SnapshotAt(i);
    const TByteString name = i < names.Count() ? names.Entry(i).Name : TByteString();
    TRef<TIniSection> section;
    if (const auto found = byId.find(snapshot->UndoID); found != byId.end()) {
      section = TRef<TIniSection>::Share(found->second);
      byId.erase(found);
    }
    if (section && section->ListPosition() == i && section->Key() == name) continue;
    if (section) {
      DetachSection(section.Get());
    } else {
      section = MakeRef<TIniSection>(false);
      section->Assign(snapshot->List.Get());
    }
    if (!(section->Key() == name)) {
      // A section still to be moved may bear the name: it steps aside.
      if (TIniSection* holder = FindSectionByName(Document, name))
        IniSetKeyBytes(holder, TByteString::FromGuid(NewGUID()));
      IniSetKeyBytes(section.Get(), name);
    }
    InsertSectionAt(Document, i, section.Get());
  }
  // Sections beyond the step's count, whether left over or never matched, are detached.
  for (int32_t last = SectionCount(Document) - 1; last >= SnapshotCount(); --last)
    IniDetachItem(IniSectionListItem(Document->Sections(), last));
}

// --- Resetting and editing ---

void TIniUndo::Reset() {
  if (!Ready()) return;
  fRecordEnd = 0;
  fStream->SetPosition(0);
  fStream->SetSize(0);
  fSnapshots.clear();
  fIndex.clear();
  fRedoLengths.clear();
  fSectionNames->Clear();
  // Names position 0 stands for having no names record.
  fSectionNames->StreamPos = 0;
  fCurrentStep = -1;
  TSectionSet nothingChanged;
  // With no snapshots left, every section of the present document gets a new identifier and
  // snapshot as step 0.
  SaveState(nothingChanged);
}

TIniSection* TIniUndo::EditSnapshot(const UString& sectionName) {
  if (!Document) return nullptr;
  TIniSection* section = FindSectionByName(Document, TByteString::FromText(sectionName));
  // A missing section has an empty identifier, which finds no snapshot, so the result is nil.
  TUndoItem* snapshot = FindSnapshot(IniGetUndoID(section));
  if (!snapshot) return nullptr;
  // A snapshot already in the stream is shared with recorded steps. It is cut loose with a new
  // identifier and written again at the next flush, while the recorded copy stays as it was.
  if (snapshot->StreamPos >= 0) {
    snapshot->StreamPos = -1;
    IniSetUndoID(snapshot->List.Get(), NewUndoID());
  }
  return snapshot->List.Get();
}

void TIniUndo::Cleanup() {
  fIndex.clear();
  fSnapshots.clear();
  fSectionNames.Reset();
  fSaver.Reset();
  // Without a stream Ready is false, so every later call does nothing.
  fStream = nullptr;
  fOwnedStream.Reset();
  TRefObject::Cleanup();
}

// --- Creation ---

TRef<TIniUndo> NewIniUndo(bool inMemory) {
  if (inMemory) {
    const TRef<TStream> memory = MakeRef<TMemoryStream>();
    return MakeRef<TIniUndo>(memory.Get(), true);
  }
  TRef<TStream> file;
  try {
    // The folder is made on first use and kept for the process until FinalizeIniUndo.
    if (gUndoFolder.empty()) gUndoFolder = NewTempFolder(true, false);
    if (OpenWriteStream) file = OpenWriteStream(gUndoFolder + GUIDToText(NewGUID()) + u".dat", true);
  } catch (const ETempFolderError&) {
  }
  return MakeRef<TIniUndo>(file.Get(), true);
}

void FinalizeIniUndo() {
  if (gUndoFolder.empty()) return;
  ReleaseTempFolder(gUndoFolder);
  gUndoFolder.clear();
}

}  // namespace tamrel
