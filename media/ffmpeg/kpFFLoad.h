// Loads the FFmpeg libraries from one folder at run time. The program never
// links FFmpeg: each library is opened by its Linux file name, its major
// version is checked against the headers the program was built with, and its
// functions are bound into the table of FFmpegApi.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

// Ordinal = bit number in a TLibraries mask.
enum TLibrary : int32_t {
  avUtil,
  swScale,
  swResample,
  avCodec,
  avFormat,
  avFilter,
  avDevice,
  myUtil,
  SDL2,
  libSoundTouch,
  libMFX,
};
inline constexpr int32_t kLibraryCount = 11;

// A set of TLibrary bits.
using TLibraries = uint16_t;
constexpr TLibraries LibraryBit(TLibrary library) { return static_cast<TLibraries>(1u << library); }

// Binds a loaded library's functions; false (logged, naming the function)
// when one of them is missing.
using TFixupProc = bool (*)(const UString& libName, void* handle);
using TUnfixProc = void (*)();

struct TLibInfo {
  void* Handle = nullptr;  // nil while not loaded
  UString Name;            // "avutil": no prefix, no extension
  int32_t Version = 0;     // the major version in the file name
  TFixupProc Fixup = nullptr;
  TUnfixProc Unfix = nullptr;  // kept for the table's shape; never called
  UString Name2;               // companion loaded just before (none: empty)
  int32_t Version2 = 0;
};

// Writes a line of the FFmpeg units to the log, marked "ffmpeg: ".
void LogFFmpegLine(const UString& text);

// "lib" + name + ".so." + version ("libavcodec.so.59"); empty for no name.
UString LibraryFileName(const UString& name, int32_t version);

class TFFLoader : public TRefObject {
public:
  TFFLoader();

  // Loads the libraries of the mask from Folder in table order; stops at the
  // first that fails (earlier ones stay loaded). Writes "LoadLib <path>
  // TRUE|FALSE" on standard output for each file it tries: TRUE when the file
  // opened, has the expected major and binds.
  bool Load(TLibraries mask);
  // The libraries stay loaded until the process ends: nothing to do.
  void Unload(TLibraries mask);

  TLibInfo Libs[kLibraryCount];
  UString Folder;
  // Every path this loader tried to open, in order (diagnostics and tests).
  std::vector<UString> Attempts;

private:
  // Opens, checks and binds one file: nil when it is missing, does not
  // export <name>_version, reports another major or lacks a function.
  void* OpenLibrary(const UString& name, int32_t version, TFixupProc fixup);
  // The handle when the library reports the major; else closes it: nil.
  static void* CheckedVersion(void* handle, const UString& path, const UString& name, int32_t version);
};

}  // namespace tamrel
