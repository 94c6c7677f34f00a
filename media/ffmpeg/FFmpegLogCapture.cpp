#include "media/ffmpeg/FFmpegLogCapture.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "core/text/kxStringUtils.h"
#include "core/text/kxUTF8.h"
#include "media/ffmpeg/FFMpegUtils2.h"
#include "media/ffmpeg/FFmpegApi.h"

namespace tamrel {

namespace {

thread_local TFFmpegLogCapture* tCapture = nullptr;

// FFmpeg's log callback: on any thread, at any level, inside its C code.
void CaptureLogLine(void* context, int level, const char* format, va_list arguments) {
  // The level's low byte; the bits above it tint the printed line.
  if (TFFmpegLogCapture* capture = tCapture; capture && format && (level & 0xFF) <= AV_LOG_ERROR) {
    char text[1024];
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(text, sizeof text, format, copy);
    va_end(copy);
    if (length > 0) capture->Add(text);
  }
  ff::av_log_default_callback(context, level, format, arguments);
}

// Not only blanks and line ends.
bool HoldsWords(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > ' '; });
}

}  // namespace

void InstallFFmpegLogCallback() {
  // Once for each utility library bound: a test may bind another copy,
  // which logs through a callback of its own.
  static std::mutex lock;
  static decltype(ff::av_log_set_callback) installedThrough = nullptr;
  const std::lock_guard guard(lock);
  if (!FFmpegBound(LibraryBit(avUtil)) || ff::av_log_set_callback == installedThrough) return;
  ff::av_log_set_callback(CaptureLogLine);
  installedThrough = ff::av_log_set_callback;
}

TFFmpegLogCapture::TFFmpegLogCapture() : fOuter(tCapture) { tCapture = this; }

TFFmpegLogCapture::~TFFmpegLogCapture() { tCapture = fOuter; }

void TFFmpegLogCapture::Add(const char* piece) noexcept {
  try {
    fLine += piece;
    if (fLine.empty() || fLine.back() != '\n') return;
    if (HoldsWords(fLine)) fLast = fLine;
    fLine.clear();
  } catch (...) {
    fLine.clear();  // out of memory: the words are lost, the code still speaks
  }
}

UString TFFmpegLogCapture::LastError() const {
  const std::string& line = HoldsWords(fLine) ? fLine : fLast;
  // Leniently: a line may quote bytes of the very data FFmpeg refused.
  UString text;
  const auto count = static_cast<int32_t>(line.size());
  UTF8BytesToText(text, reinterpret_cast<const uint8_t*>(line.data()), count - 1, 0, count);
  return TrimLeftBlanks(TrimRightBlanks(text));
}

UString TFFmpegLogCapture::WordsFor(int32_t code) const {
  const UString words = LastError();
  return words.empty() ? FFmpegErrorText(UString(), code) : words;
}

}  // namespace tamrel
