#include "media/ffmpeg/kpFFLoad.h"

#include <dlfcn.h>

#include "core/files/kpFileUtils.h"
#include "core/log/kpLog.h"
#include "media/ffmpeg/FFmpegApi.h"

namespace tamrel {

namespace {

UString DlErrorText() {
  const char* text = ::dlerror();
  return text ? FromFileSystemName(text) : UString(u"unknown error");
}

}  // namespace

void LogFFmpegLine(const UString& text) { GetLog()->Write(u"ffmpeg: " + text); }

UString LibraryFileName(const UString& name, int32_t version) {
  if (name.empty()) return {};
  return u"lib" + name + u".so." + IntegerToText(version);
}

TFFLoader::TFFLoader() {
  const auto set = [this](TLibrary library, const char16_t* name, int32_t version, TFixupProc fixup) {
    Libs[library].Name = name;
    Libs[library].Version = version;
    Libs[library].Fixup = fixup;
  };
  set(avUtil, u"avutil", kAvUtilMajor, BindAvUtil);
  set(swScale, u"swscale", kSwScaleMajor, BindSwScale);
  set(swResample, u"swresample", kSwResampleMajor, BindSwResample);
  set(avCodec, u"avcodec", kAvCodecMajor, BindAvCodec);
  set(avFormat, u"avformat", kAvFormatMajor, BindAvFormat);
  set(avFilter, u"avfilter", kAvFilterMajor, BindAvFilter);
  Libs[avFilter].Name2 = u"postproc";
  Libs[avFilter].Version2 = kPostProcMajor;
  set(avDevice, u"avdevice", kAvDeviceMajor, BindAvDevice);
}

void* TFFLoader::OpenLibrary(const UString& name, int32_t version, TFixupProc fixup) {
  const UString path = JoinPath(Folder, LibraryFileName(name, version));
  Attempts.push_back(path);
  void* handle = ::dlopen(ToFileSystemName(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle) handle = CheckedVersion(handle, path, name, version);
  else LogFFmpegLine(u"Cannot load " + path + u": " + DlErrorText());
  if (handle && fixup && !fixup(path, handle)) {
    ::dlclose(handle);
    handle = nullptr;
  }
  ConsoleWriteLine(u"LoadLib " + path + (handle ? u" TRUE" : u" FALSE"));
  return handle;
}

void* TFFLoader::CheckedVersion(void* handle, const UString& path, const UString& name, int32_t version) {
  // A library of another major has another interface: binding it would call
  // functions with the wrong structure layouts.
  using TVersionProc = unsigned (*)();
  const auto versionProc =
      reinterpret_cast<TVersionProc>(::dlsym(handle, ToFileSystemName(name + u"_version").c_str()));
  if (!versionProc) {
    LogFFmpegLine(path + u" does not export " + name + u"_version");
    ::dlclose(handle);
    return nullptr;
  }
  const int32_t major = static_cast<int32_t>(versionProc() >> 16);
  if (major != version) {
    LogFFmpegLine(path + u" has major version " + IntegerToText(major) + u", expected " + IntegerToText(version));
    ::dlclose(handle);
    return nullptr;
  }
  return handle;
}

bool TFFLoader::Load(TLibraries mask) {
  for (int32_t i = 0; i < kLibraryCount; ++i) {
    TLibInfo& lib = Libs[i];
    if (!(mask & LibraryBit(static_cast<TLibrary>(i))) || i == libMFX || lib.Handle || lib.Name.empty()) continue;
    // The companion's result does not matter: the library that needs it
    // fails on its own when it cannot do without.
    if (!lib.Name2.empty()) OpenLibrary(lib.Name2, lib.Version2, nullptr);
    lib.Handle = OpenLibrary(lib.Name, lib.Version, lib.Fixup);
    if (!lib.Handle) return false;
  }
  return true;
}

void TFFLoader::Unload(TLibraries) {}

}  // namespace tamrel
