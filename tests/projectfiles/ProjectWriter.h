// Writes project documents for tests: [Main] with the header and show
// options, slides with their sync positions in [Times], per slide a root
// container holding an "Image" or "Video" object with key points and a
// transition, music tracks and a clip store. Everything goes through
// TIniFile, so the documents are what the program itself would read; tests
// save them into their own folders (no project file is committed).
// Every field of the descriptions has a default, so a case names only the
// fields it needs.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TIniFile;
class TIniList;
class TIniObject;

namespace projectfiles {

// Extra keys written as they stand, in order.
using TKeys = std::vector<std::pair<UString, UString>>;

// One "KeyPoint" block; the values are those of an object at rest.
struct TKeyPoint {
  int32_t Time = 0;
  UString Origin = u"SlideBegin";
  double Opacity = 100;
  double PosX = 0;
  double PosY = 0;
  double ScaleX = 100;
  double ScaleY = 100;
  double Angle = 0;
  double Zoom = 100;
  TKeys Keys{};
};

enum class TMediaKind { Image, Video };

// The slide's picture: "ImageName" of an "Image", or "FileName" of a
// "Video" (or, with ClipGUID, the clip's file in the clip store).
struct TSlideMedia {
  TMediaKind Kind = TMediaKind::Image;
  UString File{};
  UString Name{};  // the object's name; empty: the file's bare name
  UString ClipGUID{};
  std::optional<int32_t> ImageIndex = 1;
  std::vector<TKeyPoint> KeyPoints{};
  TKeys Keys{};
};

// A slide's "TheEffect": "quick", "dissolve", "default" or the name of a
// library effect.
struct TTransition {
  UString Ref = u"quick";
  int32_t Time = 0;
  TKeys Keys{};
};

struct TSlide {
  int32_t Duration = 3000;  // ms; the sync positions accumulate them
  UString SlideID{};
  UString Picture{};
  UString EndAction{};  // "Pers_EndAction"; empty: not written
  std::optional<TSlideMedia> Media{};
  // Further pictures of the root container, after Media.
  std::vector<TSlideMedia> MoreMedia{};
  std::optional<TTransition> Transition{};
  TKeys Keys{};
};

// A child of the effect library of [Main] ("object name:name").
struct TLibraryEffect {
  UString Name = u"dissolve";
  bool Checked = true;
  int32_t StdIdx = 0;
  TKeys Keys{};
};

struct TMusicItem {
  UString FileName{};
  int32_t Duration = 0;
  int32_t StartTime = 0;
  int32_t Volume = 100;
  UString GUID{};  // empty: a new braced GUID
  TKeys Keys{};
};

struct TVideoClip {
  UString GUID{};
  UString FileName{};
  UString Name{};  // empty: the file's bare name
  bool LoadFromDisk = false;
  TKeys Keys{};
};

class TProjectWriter {
public:
  // A document with the header of the current layout and a frame size.
  explicit TProjectWriter(int32_t width = 640, int32_t height = 360);

  TProjectWriter& Option(const UString& key, const UString& value);
  // The effect library of [Main] ("time" is the default transition time).
  TProjectWriter& LibraryTime(int32_t ms);
  TProjectWriter& LibraryEffect(const TLibraryEffect& effect);
  TProjectWriter& Clip(const TVideoClip& clip);
  // One "TMusicTrack" of the project's "Music" object; a muted one has
  // "IsMute" = 1.
  TProjectWriter& MusicTrack(const std::vector<TMusicItem>& items, bool muted = false);
  // Appends [Slide<n>] and its end time in [Times].
  TProjectWriter& Slide(const TSlide& slide);

  TIniFile* Document() const noexcept { return fDocument.Get(); }
  TRef<TIniFile> Take() { return std::move(fDocument); }
  // Saved through the program's own writer; false when it fails.
  bool SaveTo(const UString& path) const;

  int32_t SlideCount() const noexcept { return fSlideCount; }
  int32_t EndTime() const noexcept { return fEndTime; }

private:
  TIniObject* Library();

  TRef<TIniFile> fDocument;
  int32_t fSlideCount = 0;
  int32_t fEndTime = 0;
  int32_t fTrackCount = 0;
};

// Writes the keys into a list, in order (existing keys are overwritten).
void WriteKeys(TIniList* list, const TKeys& keys);

}  // namespace projectfiles
}  // namespace tamrel
