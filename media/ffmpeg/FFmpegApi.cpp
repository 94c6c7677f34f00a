/*
 * Defines the process-wide FFmpeg function pointers and the binder for each library that the
 * loader calls with a library handle. A binder looks up every name in its library's list with
 * dlsym, stores the pointers only when all are found, then sets the library's bit that FFmpegBound
 * checks.
 */
#include "media/ffmpeg/FFmpegApi.h"

#include <dlfcn.h>

#include <array>
#include <atomic>

#include "core/files/kpFileUtils.h"
#include "core/log/kpLog.h"

namespace tamrel {

namespace ff {
// Each pointer stays null until its library binds.
#define TAMREL_FF_DEFINE(name) decltype(&::name) name = nullptr;
TAMREL_FF_AVUTIL(TAMREL_FF_DEFINE)
TAMREL_FF_SWSCALE(TAMREL_FF_DEFINE)
TAMREL_FF_SWRESAMPLE(TAMREL_FF_DEFINE)
TAMREL_FF_AVCODEC(TAMREL_FF_DEFINE)
TAMREL_FF_AVFORMAT(TAMREL_FF_DEFINE)
TAMREL_FF_AVFILTER(TAMREL_FF_DEFINE)
TAMREL_FF_AVDEVICE(TAMREL_FF_DEFINE)
#undef TAMREL_FF_DEFINE
}  // namespace ff

namespace {

struct TBinding {
  const char* Name;
  void** Slot;
};

#define TAMREL_FF_BINDING(name) TBinding{#name, reinterpret_cast<void**>(&ff::name)},

// Holds one LibraryBit per bound library; bits are only ever added.
std::atomic<TLibraries> gBoundLibraries{0};

// All or nothing: a half-bound library would leave pointers that callers
// take for usable.
template <std::size_t N>
bool Bind(TLibrary library, const std::array<TBinding, N>& bindings, const UString& libName, void* handle) {
  std::array<void*, N> found{};
  for (std::size_t i = 0; i < N; ++i) {
    found[i] = ::dlsym(handle, bindings[i].Name);
    if (!found[i]) {
      GetLog()->Write(u"ffmpeg: " + libName + u" does not export " + FromFileSystemName(bindings[i].Name));
      return false;
    }
  }
  for (std::size_t i = 0; i < N; ++i) *bindings[i].Slot = found[i];
  // Set after the pointer stores, so a caller whose acquire load in FFmpegBound sees the bit also
  // sees the pointers.
  gBoundLibraries.fetch_or(LibraryBit(library), std::memory_order_acq_rel);
  return true;
}

}  // namespace

// The name and slot table is built once, from the same list that declares the pointers, so names
// and slots cannot drift apart.
#define TAMREL_FF_BINDER(function, library, list)                                    \
  bool function(const UString& libName, void* handle) {                            \
    static const auto bindings = std::to_array<TBinding>({list(TAMREL_FF_BINDING)}); \
    return Bind(library, bindings, libName, handle);                               \
  }

TAMREL_FF_BINDER(BindAvUtil, avUtil, TAMREL_FF_AVUTIL)
TAMREL_FF_BINDER(BindSwScale, swScale, TAMREL_FF_SWSCALE)
TAMREL_FF_BINDER(BindSwResample, swResample, TAMREL_FF_SWRESAMPLE)
TAMREL_FF_BINDER(BindAvCodec, avCodec, TAMREL_FF_AVCODEC)
TAMREL_FF_BINDER(BindAvFormat, avFormat, TAMREL_FF_AVFORMAT)
TAMREL_FF_BINDER(BindAvFilter, avFilter, TAMREL_FF_AVFILTER)
TAMREL_FF_BINDER(BindAvDevice, avDevice, TAMREL_FF_AVDEVICE)

bool FFmpegBound(TLibraries mask) { return (gBoundLibraries.load(std::memory_order_acquire) & mask) == mask; }

}  // namespace tamrel
