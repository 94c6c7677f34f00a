// Turns a "Music" object block of a project (the show's music in "Main", or
// one slide's music and sound comment) into two compositions: the music,
// tracks of items mixed in parallel, and the sound, the sound comment with
// the audio of the slide's video clips. Also converts the music keys of old
// projects into "Music" blocks.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "media/audio/kxMusicVolumeOptions.h"

namespace tamrel {

class TIniFile;
class TIniObject;
class TCompositeParams;

// The audio of one video clip on a composition's time line.
struct TClipAudioItem {
  UString FileName;  // maybe prefixed "LoadFromDisk:"
  int32_t Position = 0;     // ms on the time line
  int32_t StartOffset = 0;  // ms into the file
  int32_t Duration = 0;
  float Volume = 1;  // 1.0 = unchanged
  bool Reverse = false;
};

// A shuffle key from 1 to 16776960.
using TRandomKeyMethod = TMethod<int32_t()>;

class TMusicOptionsReader : public TRefObject {
public:
  static constexpr int32_t kKeyTableSize = 256;
  static constexpr int32_t kHighestKey = 16776960;

  // Slide start times and links from the project; none without one.
  explicit TMusicOptionsReader(TIniFile* project);

  // The music object may be nil (then only the sound is built).
  void ReadMusic(TIniObject* music, std::span<const TClipAudioItem> clips, bool noShuffle);
  // The key of the next shuffled entry: drawn once per table slot for the
  // reader's life, so one reader orders a block the same way every time.
  int32_t NextRandomKey();

  UString CompositionText;
  int32_t CompositionDuration = 0;
  bool RepeatMusic = false;
  UString SoundText;
  int32_t SoundDuration = 0;
  int32_t SoundEndLimit = 0;  // ms, 0 = none; the sound composition ends there at the latest

  std::vector<int32_t> SlideTimes;  // start of each slide, never decreasing
  std::unordered_map<UString, int32_t> Links;  // folded GUID -> slide index
  // Set to draw shuffle keys from elsewhere; empty, a generator seeded from
  // the clock at every ReadMusic draws them.
  TRandomKeyMethod RandomKey;
  // Optional: when set, the music composition gets one more volume envelope
  // that every item samples into, in list order.
  TRef<TMusicVolumeOptions> VolumeOptions;

private:
  struct TEntry {
    TIniObject* Object = nullptr;  // nil: a track starts
    int32_t LinkedStart = -1;
    int32_t EndLimit = INT32_MAX;
  };

  void CollectEntries(TIniObject* list, std::span<const TClipAudioItem> clips);
  void Shuffle(bool noShuffle);
  void Compact();
  void LayOutTracks();
  int32_t LinkedStartTime(TIniObject* item) const;
  void AddMusicItem(const TEntry& entry, const TEntry* next, bool first);
  void ReadSoundComment(TIniObject* comment, std::span<const TClipAudioItem> clips);
  int32_t DrawKey();

  std::array<int32_t, kKeyTableSize> fKeys{};
  int32_t fKeyCounter = 0;
  std::mt19937 fGenerator;
  std::vector<TEntry> fEntries;
  TRef<TCompositeParams> fComposition;
  int32_t fCursor = 0;
  int32_t fLongest = 0;
  bool fSoundBuilt = false;
};

// Makes a path of an old version usable here; the project file and the old
// project folder serve to find moved files.
using TRelocatePathMethod =
    TMethod<UString(const UString& path, const UString& projectFile, const UString& oldFolder)>;

// Backslashes become '/' and a drive letter goes; when no file is there, the
// file's name in the project file's folder, then its path below the old
// project folder placed in that folder; else the converted path.
UString RelocateLegacyFilePath(const UString& path, const UString& projectFile, const UString& oldFolder);

// Rewrites the music keys of an old project into "Music" blocks of "Main"
// and of the slides; blocks that exist are left alone, so a second run
// changes nothing. An empty relocation uses RelocateLegacyFilePath.
void ConvertLegacyMusicOptions(TIniFile* project, const UString& projectFile, const UString& oldFolder,
                               TRelocatePathMethod relocate = {});

// Not empty, not "@", and no MIDI extension (".mid", ".kar", ".rmi").
bool IsPlayableMusicFile(const UString& name);

}  // namespace tamrel
