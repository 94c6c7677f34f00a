/*
 * Keeps a running copy of the edited project in one file per object, named from a new GUID inside
 * the RecoveredProjects folder of the program's version folder, and finds such files left behind
 * by other runs. The constructor only builds the two paths. Write copies the document, adds the
 * RecoveryData keys and rewrites the one stream it holds. Cleanup deletes the file first and only
 * then drops the stream. One process-wide reference holds the current object.
 */
#include "project/undo/AutoRecoveryProject.h"

#include "core/containers/kxLists.h"
#include "core/files/kpFileUtils.h"
#include "core/files/kpFileUtilsEx.h"
#include "core/streams/kpFileStream.h"
#include "core/text/kxStrings.h"
#include "core/time/kxClock.h"
#include "formats/objtext/kxIni.h"
#include "project/program/ProgramTypes.h"

namespace tamrel {

namespace {

// Read as a bool in Write; while it is off, no copy is ever written.
constexpr char16_t kAutoRecoveryOption[] = u":Main:sav_autorecovery:1";
constexpr char16_t kRecoveredProjectsFolder[] = u"RecoveredProjects";
constexpr char16_t kRecoveryDataSection[] = u"RecoveryData";

TRef<TZylRecoveryProject> gRecoveryProject;

// Truncated to 32 bits; the interval check in Write relies on unsigned wrap-around of this value.
uint32_t Tick32() { return static_cast<uint32_t>(ClockMs()); }

}  // namespace

TZylRecoveryProject::TZylRecoveryProject() {
  fFolder = JoinPath(ZylProgram()->VersionFolder, kRecoveredProjectsFolder);
  fFileName = JoinPath(fFolder, GUIDToText(NewGUID()) + u".zyl");
}

void TZylRecoveryProject::Write(TIniFile* document, bool force) {
  TZylProgram* program = ZylProgram();
  if (!document || !program->ReadBool(kAutoRecoveryOption)) return;
  const uint32_t now = Tick32();
  // The first call only starts the timer: the difference is then 0, so an unforced first call
  // writes nothing.
  if (fLastWrite == 0) fLastWrite = now;
  // Unsigned difference: correct across the 32-bit wrap.
  if (!force && now - fLastWrite <= kWriteInterval) return;
  // Set before the attempt, so a failed write still waits a full interval before the next try.
  fLastWrite = now;
  try {
    // Works on a copy so the RecoveryData keys never reach the edited document.
    const TRef<TIniFile> copy = MakeRef<TIniFile>();
    copy->Assign(document);
    IniWriteSectionString(copy.Get(), kRecoveryDataSection, u"IsRecoveredProject", u"1");
    IniWriteSectionString(copy.Get(), kRecoveryDataSection, u"OriginalFN", program->ReferenceFile);
    if (!fStream) {
      // Opened once: after a failure the closed stream stays and nothing
      // more is written in this process. The exclusive lock keeps another
      // instance from taking a live copy for a crashed one.
      fStream = MakeRef<TFileStream>();
      fStream->Open(fFileName, am_ReadWrite, dm_DenyReadWrite, om_CreateAlways);
    }
    if (!fStream->IsOpen()) return;
    // Rewrites from the start and, only after a successful save, cuts the file at the end of the
    // new text, so a shorter copy leaves no tail of the older one.
    fStream->SetPosition(0);
    if (IniSaveToStream(copy.Get(), fStream.Get(), true)) fStream->SetSize(fStream->GetPosition());
  } catch (...) {
    // A failed copy never disturbs the project.
  }
}

TRef<TStringList> TZylRecoveryProject::ListRecoveryFiles() const {
  TRef<TStringList> files = MakeRef<TStringList>();
  const TRef<TList> entries = MakeRef<TList>();
  try {
    // Without the folder the list is empty; an exception part way leaves the names gathered so
    // far.
    if (!PathIsFolder(fFolder)) return files;
    ListFolder(fFolder, entries.Get());
    for (int32_t i = 0; i < entries->Count(); ++i)
      if (const auto* info = static_cast<const TFileInfo*>(entries->ItemAt(i)))
        files->AppendString(JoinPath(fFolder, info->Params.Name));
  } catch (...) {
  }
  entries->ReleaseAll();
  return files;
}

UString TZylRecoveryProject::FindRecoverable() {
  const TRef<TStringList> files = ListRecoveryFiles();
  for (int32_t i = 0; i < files->ItemCount(); ++i) {
    const UString candidate = files->TextAt(i);
    // The stream is not kept; opening it only shows that no other process holds the file under its
    // lock.
    if (TryOpenExisting(candidate)) return candidate;
  }
  return UString();
}

TRef<TFileStream> TZylRecoveryProject::TryOpenExisting(const UString& fileName) {
  try {
    if (!PathIsFile(fileName)) return nullptr;
    return TFileStream::CreateOpen(fileName, am_ReadWrite, dm_DenyReadWrite, om_OpenExisting);
  } catch (...) {
    return nullptr;
  }
}

void TZylRecoveryProject::Cleanup() {
  try {
    // Deleted while still held, so no other process can take it in between.
    if (PathIsFile(fFileName)) DeletePath(fFileName);
  } catch (...) {
  }
  try {
    // The stream goes after the file is deleted, so the lock covers the deletion.
    fStream.Reset();
  } catch (...) {
  }
  TRefObject::Cleanup();
}

TZylRecoveryProject* RecoveryProject() { return gRecoveryProject.Get(); }

void SetRecoveryProject(TRef<TZylRecoveryProject> recovery) { gRecoveryProject = std::move(recovery); }

void FinalizeAutoRecoveryProject() { gRecoveryProject.Reset(); }

}  // namespace tamrel
