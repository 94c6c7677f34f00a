// What a show should sound like, read once per music player: the show's
// music as a track list and, for every slide, the sound that starts with it.
// The music options reader of the media layer turns "Music" objects and the
// audio of video clips into composition texts with their lengths; this unit
// only decides which objects are read and how long a slide's sound may last.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "project/source/kxZylSource.h"

namespace tamrel {

class TFileAccessor;
class TIniFile;
class TIniList;

// One track of a play list; times in ms.
struct TPlayEntry {
  UString Name;  // a file name or a composition text
  double Start = 0;       // within the list
  double FileOffset = 0;  // where playing starts in the sound
  double Length = 0;
};

// Tracks laid one after another (or where Add puts them); a looping list
// repeats after Total.
class TPlayList : public TRefObject {
public:
  explicit TPlayList(bool loop) : Loop(loop) {}

  // Keeps the storage.
  void Clear() noexcept { fCount = 0; }
  // Appends a copy and raises Total to the entry's end; the new index.
  int32_t Add(const TPlayEntry& entry);
  // Appends the sound at Total, from its start.
  int32_t AddTrack(const UString& name, double length);
  void CopyFrom(const TPlayList* other);
  // Entry index mod Count, its Start moved by (index div Count) whole
  // lists; an empty entry for an empty list or a negative index.
  TPlayEntry EntryAt(int32_t index) const;
  // Clears the list, then repeat times (at least once) appends every track
  // of the other list in a new random order.
  void FillShuffled(const TPlayList* tracks, int32_t repeat);

  int32_t Count() const noexcept { return fCount; }
  // The storage grows from 0 to 1, then to 8, then doubles.
  int32_t Capacity() const noexcept { return static_cast<int32_t>(fEntries.size()); }

  double Total = 0;  // the largest Start + Length
  bool Loop = false;

private:
  std::vector<TPlayEntry> fEntries;  // the first fCount are in use
  int32_t fCount = 0;
};

// The sound that starts with one slide.
class TSlideMusicInfo : public TRefObject {
public:
  TSlideInfo Timing;          // the slide's times on the show's time line
  int32_t NextSlide = 0;      // the following slide's index; 0 for the last
  UString SoundFile;          // empty: the slide has no sound
  double SoundDelay = 0;      // not read
  double SoundOffset = 0;     // ms into the sound
  double SoundLength = 0;     // ms
  TRef<TPlayList> SlideTracks;  // a track list of the slide's own (none read here)
};

class TZylMusicSource : public TRefObject {
public:
  // Reads the show's music and every slide's sound.
  explicit TZylMusicSource(TZylSource* source);

  int32_t SlideCount() const noexcept { return static_cast<int32_t>(Slides.size()); }
  // Nil outside 0..SlideCount-1.
  TSlideMusicInfo* SlideInfo(int32_t index) const;
  double ShowLength() const noexcept { return Source ? Source->Length : 0; }

  // One info per slide. With the reader the slide's "Music" object and the
  // audio of its video clips make the sound; without it the slide's
  // "Sound" and "SoundLength" keys do.
  void ReadSlideSounds(bool useReader);
  // The timing of the slide before the next slide (after slide, from 1)
  // whose "Music" object brings a sound comment of its own; the last
  // slide's timing when none does.
  TSlideInfo FindSoundEnd(int32_t slide) const;
  // Appends the tracks of the old "opt_music<i>" / "opt_lengthlist<i>" keys.
  void ReadMusicList();

  TRef<TZylSource> Source;
  TIniFile* Document = nullptr;
  bool Enabled = true;
  bool SyncMode = false;  // the show music follows the show time
  bool Loop = false;
  bool Shuffle = false;
  bool CutSlideSounds = true;  // a slide's sound ends with its slide
  bool RandomDisabled = true;  // random track order is switched off process-wide
  std::vector<TRef<TSlideMusicInfo>> Slides;
  TRef<TPlayList> Tracks;

private:
  TIniList* SlideSection(int32_t slide) const;  // from 1
  void ReadSlideSound(TSlideMusicInfo* info, int32_t slide, class TMusicOptionsReader* reader,
                      std::vector<UString>& heardClips);
};

// Writes the named resource into the process's music temporary folder under
// fileName; the path, or empty when the resource cannot be opened or written.
UString ExtractSoundToTemp(TFileAccessor* accessor, const UString& name, const UString& fileName);

}  // namespace tamrel
