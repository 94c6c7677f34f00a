/*
 * Implements the base frame-source behaviour, the factory entry points and a per-file parameters
 * cache. CreateFrameSource runs the installed filter and factory, then records each new source's
 * Params under a key built from path, write time and size. OpenFrameSource also marks that key as
 * opening for the length of the call. Meanwhile GetVideoParams on another thread blocks in Find
 * until the open ends, then reads the cached entry instead of opening the file itself. The cache's
 * index is set up at initialisation and emptied at finalisation.
 */
#include "media/video/kxVideoSource.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "core/base/OnExit.h"
#include "core/base/SafeConvert.h"
#include "core/base/kpExceptions.h"
#include "core/containers/kxHashUtils.h"
#include "core/files/kpFileUtilsEx.h"
#include "core/streams/kpFileStream.h"
#include "core/text/kxUTF8.h"

namespace tamrel {

const TVideoExtParams DefaultVideoExtParams{};
TFrameSourceFactory FrameSourceFactory;
TFrameSourceFileFilter FrameSourceFileFilter;

namespace {

bool HasFrameRate(const TVideoParams& params) { return params.FrameRate > 0; }  // false for NaN too

// Parameters per file, looked up and added under the lock, never while a
// file is opened: two threads may open the same file, the first insertion
// wins. The files OpenFrameSource is opening are noted, so that a look-up
// of one waits for its parameters rather than opening the file again.
struct TParamsCache {
  std::mutex Lock;
  // Signalled whenever a key leaves Opening; every waiter rechecks its own key.
  std::condition_variable OpeningEnded;
  std::vector<std::string> Opening;  // a key once per open under way
  // Maps a key to its position in Entries; entries are never removed one by one, so positions hold
  // until Clear.
  TIntHashList Index;
  std::vector<TVideoParams> Entries;

  // Once no open of the file is under way.
  bool Find(const std::string& key, TVideoParams& params) {
    std::unique_lock guard(Lock);
    // A key listed twice, from two opens at once, keeps the wait going until both have ended.
    OpeningEnded.wait(guard, [&] { return std::find(Opening.begin(), Opening.end(), key) == Opening.end(); });
    const int32_t slot = HashIndexFind(Index, key, -1);
    if (slot < 0) return false;
    params = Entries[slot];
    return true;
  }
  void NoteOpening(const std::string& key) {
    std::lock_guard guard(Lock);
    Opening.push_back(key);
  }
  void NoteOpened(const std::string& key) {
    {
      std::lock_guard guard(Lock);
      // Erases one occurrence only; NoteOpening always ran before, so the key is present.
      Opening.erase(std::find(Opening.begin(), Opening.end(), key));
    }
    // Notified after the lock is released, so woken waiters can take it at once.
    OpeningEnded.notify_all();
  }
  void Add(const std::string& key, const TVideoParams& params) {
    std::lock_guard guard(Lock);
    // On a duplicate key the first parameters stay.
    if (HashIndexContains(Index, key)) return;
    HashIndexAdd(Index, key, static_cast<int32_t>(Entries.size()));
    Entries.push_back(params);
  }
  void Clear() {
    std::lock_guard guard(Lock);
    HashIndexInit(Index);
    Entries.clear();
  }
};

TParamsCache gParamsCache;

UString Digits(int32_t value, int32_t width) { return IntegerToTextPadded(value, width, u'0'); }

// The path, the modification time to the millisecond and the size: a file
// replaced later the same day is a new key. Empty when the file is unknown.
std::string CacheKey(const UString& fileName) {
  TFileParams file;
  // An empty key tells every caller not to cache and not to wait.
  if (!GetFileInfo(fileName, file)) return {};
  const TDateTime& t = file.LastWriteTime;
  const UString stamp = Digits(t.Year, 4) + u"-" + Digits(t.Month, 2) + u"-" + Digits(t.Day, 2) + u"T" +
                        Digits(t.Hour, 2) + u":" + Digits(t.Minute, 2) + u":" + Digits(t.Second, 2) + u"." +
                        Digits(t.Millisecond, 3);
  // Key text is path, stamp and size joined by colons, in UTF-8.
  return Utf16ToUtf8(fileName + u":" + stamp + u":" + Int64ToText(file.Size));
}

}  // namespace

// --- TFrameSource -------------------------------------------------------------------

void TFrameSource::Cleanup() {
  if (fHeldObjects) fHeldObjects->ReleaseAllDetached();
  fHeldObjects.Reset();
  TRefObject::Cleanup();
}

double TFrameSource::FrameToTime(int64_t index, bool& isLast) {
  if (!HasFrameRate(Params)) return 0.0;
  // Computed on the first call and kept; at 25 fps it is 40 ms.
  if (FrameLength == 0) FrameLength = 1000 / Params.FrameRate;
  // With 250 frames at 25 fps, index 249 gives 250 * 40 = 10000 >= 10000, so last; index 248 gives
  // 9960, not last.
  isLast = static_cast<double>(index + 1) * FrameLength >= VideoDurationMsExact(Params);
  return static_cast<double>(index) * FrameLength;
}

// Truncated, so any time inside a frame maps to it: 39.9 ms at 25 fps gives 0.998, frame 0.
int64_t TFrameSource::TimeToFrame(double ms) { return TruncClamped<int64_t>(ms * Params.FrameRate * 0.001); }

bool TFrameSource::GetFrame(int64_t index, kxVideoSource::TFrameInfo& info) {
  info.Index = static_cast<int32_t>(index);
  if (HasFrameRate(Params)) {
    info.Time = FrameToTime(index, info.IsLast);
    bool nextIsLast = false;
    // nextIsLast only absorbs the following frame's flag; info.IsLast comes from the call above.
    info.NextTime = FrameToTime(index + 1, nextIsLast);
  } else {
    info.Time = 0;
    info.NextTime = 0;
    // Without a frame rate the record describes a single frame spanning no time, flagged as last.
    info.IsLast = true;
  }
  // Times are filled even when the seek fails; the result reports the seek alone.
  return SeekFrame(index);
}

UString TFrameSource::GetPixelFormatName() { return u"PF_BGRA8"; }

bool TFrameSource::IsHardwareDecoding() { return false; }

double TFrameSource::DurationMs() const { return VideoDurationMsExact(Params); }

TList& TFrameSource::HeldObjects() {
  if (!fHeldObjects) fHeldObjects = MakeRef<TList>();
  return *fHeldObjects;
}

// --- Factory and cache -----------------------------------------------------------------

TRef<TFrameSource> CreateFrameSource(TStream* stream, bool ownsStream, const UString& fileName,
                                     const TVideoExtParams& ext) {
  // An owned stream that no hook takes is released here.
  const auto dispose = [&] {
    // Only an owned stream is released; a borrowed one stays the caller's.
    if (ownsStream) TRefObject::DropReference(stream);
  };
  if (!FrameSourceFactory) {
    dispose();
    return nullptr;
  }
  // An installed filter rejects a file before the factory is tried.
  if (FrameSourceFileFilter && !FrameSourceFileFilter(fileName)) {
    dispose();
    return nullptr;
  }
  TRef<TFrameSource> source = FrameSourceFactory(stream, ownsStream, fileName, ext);
  if (source) {
    const std::string key = CacheKey(fileName);
    // Sources made for an unknown file (empty key) are not cached.
    if (!key.empty()) gParamsCache.Add(key, source->Params);
  }
  return source;
}

TRef<TFrameSource> CreateFrameSourceDefault(TStream* stream, bool ownsStream, const UString& fileName) {
  return CreateFrameSource(stream, ownsStream, fileName, DefaultVideoExtParams);
}

TRef<TFrameSource> OpenFrameSource(const UString& fileName, const TVideoExtParams& ext) {
  TRef<TFileStream> stream;
  try {
    // Opened for shared reading, so the file may be open elsewhere at the same time.
    stream = TFileStream::CreateOpen(fileName, am_Read, dm_DenyNone, om_OpenExisting);
  } catch (const std::exception&) {
    // A file that cannot be opened is never marked as opening.
    return nullptr;
  }
  const std::string key = CacheKey(fileName);
  if (key.empty()) return CreateFrameSource(stream.Detach(), true, fileName, ext);
  gParamsCache.NoteOpening(key);
  // Clears the mark on every exit, and only after CreateFrameSource has added the parameters, so a
  // woken waiter finds them.
  const TOnExit opened([&key] { gParamsCache.NoteOpened(key); });
  return CreateFrameSource(stream.Detach(), true, fileName, ext);
}

void GetVideoParams(TVideoParams& params, const UString& fileName) {
  params = TVideoParams();
  const std::string key = CacheKey(fileName);
  // Unknown file: zeroed parameters; otherwise the cached entry, looked up after any open under
  // way has ended.
  if (key.empty() || gParamsCache.Find(key, params)) return;
  // A miss opens the file, which caches its parameters, and the source is released again at once.
  if (TRef<TFrameSource> source = OpenFrameSource(fileName, DefaultVideoExtParams)) params = source->Params;
}

int32_t VideoDurationMs(const TVideoParams& params) {
  if (!HasFrameRate(params)) return 0;
  // E.g. 1001 frames at 29.97 fps gives 33400.07, hence 33400.
  return static_cast<int32_t>(std::nearbyint(params.FrameCount / params.FrameRate * 1000));
}

double VideoDurationMsExact(const TVideoParams& params) {
  if (!HasFrameRate(params)) return 0.0;
  return params.FrameCount * 1000.0 / params.FrameRate;
}

bool IsHeavyVideo(const TVideoParams& params) {
  // The product is taken in 64 bits so large sizes cannot overflow it.
  return params.Codec != u"H264" && static_cast<int64_t>(params.Size.X) * params.Size.Y >= 920001;
}

TVideoColorSpace ConventionalColorSpace(TPoint size) {
  // E.g. 720 x 576 gives BT.601, while 1280 x 720 gives BT.709.
  return size.X < 1280 && size.Y <= 576 ? vcs_BT601 : vcs_BT709;
}

bool IsLargeH264(const TVideoParams& params) {
  return params.Codec == u"H264" && static_cast<int64_t>(params.Size.X) * params.Size.Y >= 920001;
}

void InitializeKxVideoSource() { HashIndexInit(gParamsCache.Index); }

// Empties the stored parameters; files marked as opening stay marked.
void FinalizeKxVideoSource() { gParamsCache.Clear(); }

}  // namespace tamrel
