// Whether this build runs under AddressSanitizer or ThreadSanitizer
// (tools/dev sanitize, or the fuzz targets' build). Such a build runs several
// times slower: a time limit that only bounds a hang (the exit watchdog, a
// test's deadline) is multiplied by kSanitizerSlowdown, so it is not mistaken
// for one. The factor is the build's (TAMREL_SANITIZER_SLOWDOWN, which also
// stretches CTest's limits), so the two cannot drift apart.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAMREL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TAMREL_SANITIZED 1
#endif
#endif

namespace tamrel {

#ifdef TAMREL_SANITIZED
#ifndef TAMREL_SANITIZER_SLOWDOWN
#error "A sanitized build passes its slowdown factor (TAMREL_SANITIZER_SLOWDOWN, CMakeLists.txt)"
#endif
inline constexpr bool kSanitizedBuild = true;
inline constexpr int kSanitizerSlowdown = TAMREL_SANITIZER_SLOWDOWN;
static_assert(kSanitizerSlowdown >= 1);
#else
inline constexpr bool kSanitizedBuild = false;
inline constexpr int kSanitizerSlowdown = 1;
#endif

}  // namespace tamrel
