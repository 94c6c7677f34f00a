/*
 * Builds, for one show, the track list of its music and one sound description per slide, and keeps
 * play lists that can be indexed past their end and reshuffled. The constructor reads the main
 * section's "Music" object through a TMusicOptionsReader, then the main-section options, and last
 * calls ReadSlideSounds. ReadSlideSounds walks slides 1..SlideCount and hands each one to
 * ReadSlideSound, sharing the list of clip names already heard across the whole walk. FindSoundEnd
 * gives the end limit when a slide's sound may run past its own slide. ExtractSoundToTemp writes a
 * named resource into a temporary folder that is made once per process.
 */
#include "engine/music/kxZylMusicSource2.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numeric>

#include "core/files/kxTempFolders.h"
#include "core/streams/kpFileStream.h"
#include "core/streams/kxStream.h"
#include "formats/objtext/kxIni.h"
#include "formats/services/ProjectServices.h"
#include "media/audio/kxMusicOptions.h"
#include "media/audio/kxZylAudioParser.h"
#include "text/images/kxFileAccessor.h"

namespace tamrel {

namespace {

constexpr char16_t kSoundCommentClass[] = u"TSoundComment";

// A missing document gives defaultValue without reading anything.
int32_t ReadMainOption(TIniFile* document, const UString& key, int32_t defaultValue) {
  return document ? IniReadSectionInteger(document, u"Main", key, defaultValue) : defaultValue;
}

// Growth steps of the entry storage: 0 → 1 → 8 → 16 → 32, doubling from 8 on.
int32_t NextPlayListCapacity(int32_t capacity) {
  if (capacity == 0) return 1;
  if (capacity == 1) return 8;
  return capacity * 2;
}

// The slide's "Music" object holds a sound comment that names a file.
bool HasOwnSoundComment(TIniList* section) {
  TIniObject* music = FindMusicObject(section);
  if (!music) return false;
  // Any child of class TSoundComment (case ignored) with a non-empty FileName counts; other
  // children are skipped.
  for (TIniObject* child = IniFirstObject(music); child; child = IniNextObject(child))
    if (child->Value().CompareTextIgnoreCase(kSoundCommentClass) == 0 &&
        !IniReadString(child, u"FileName", UString()).empty())
      return true;
  return false;
}

}  // namespace

// --- TPlayList ---

int32_t TPlayList::Add(const TPlayEntry& entry) {
  // Storage grows only when it is full, and Clear keeps it, so slots past fCount are reused and
  // Add never shrinks the vector.
  if (fCount == Capacity()) fEntries.resize(static_cast<std::size_t>(NextPlayListCapacity(fCount)));
  fEntries[static_cast<std::size_t>(fCount)] = entry;
  // Total is a maximum, not a sum: an entry with Start 1000 and Length 500 in a list whose Total
  // is 4000 leaves Total at 4000.
  Total = std::max(Total, entry.Start + entry.Length);
  return fCount++;
}

int32_t TPlayList::AddTrack(const UString& name, double length) {
  // Placing each track at Total lays tracks back to back: lengths 3000 then 2000 give Starts 0 and
  // 3000 and a Total of 5000.
  return Add(TPlayEntry{.Name = name, .Start = Total, .FileOffset = 0, .Length = length});
}

void TPlayList::CopyFrom(const TPlayList* other) {
  Clear();
  Total = 0;
  if (!other) return;
  for (int32_t i = 0; i < other->fCount; ++i) Add(other->fEntries[static_cast<std::size_t>(i)]);
  // Total and Loop are taken over exactly from the other list rather than kept from what Add
  // computed.
  Total = other->Total;
  Loop = other->Loop;
}

TPlayEntry TPlayList::EntryAt(int32_t index) const {
  if (fCount == 0 || index < 0) return {};
  // Wraps the index. With 4 entries and a Total of 60000, index 10 yields entry 2 with its Start
  // moved by 2 × 60000 = 120000 ms.
  TPlayEntry entry = fEntries[static_cast<std::size_t>(index % fCount)];
  entry.Start += static_cast<double>(index / fCount) * Total;
  return entry;
}

void TPlayList::FillShuffled(const TPlayList* tracks, int32_t repeat) {
  Clear();
  Total = 0;
  if (!tracks) return;
  std::vector<int32_t> order(static_cast<std::size_t>(tracks->fCount));
  for (int32_t pass = 0; pass < std::max(repeat, 1); ++pass) {
    std::iota(order.begin(), order.end(), 0);
    // Each pass shuffles a fresh 0..n-1 order, so every track appears once per pass. Starts come
    // from AddTrack, not from the source entries, and Loop is left as it was.
    ShuffleIntegers(order.data(), tracks->fCount);
    for (int32_t i : order) {
      const TPlayEntry& track = tracks->fEntries[static_cast<std::size_t>(i)];
      AddTrack(track.Name, track.Length);
    }
  }
}

// --- TZylMusicSource ---

TZylMusicSource::TZylMusicSource(TZylSource* source)
    : Source(TRef<TZylSource>::Share(source)),
      Document(source ? source->Document : nullptr),
      Tracks(MakeRef<TPlayList>(false)) {
  TIniObject* music = source ? FindMusicObject(source->MainSection) : nullptr;
  // A disabled show returns here, leaving Slides and Tracks empty and the other options at their
  // defaults.
  if (music && IniGetInteger(IniFindItem(music, u"music_disable"), 0) == 1) {
    Enabled = false;
    return;
  }
  Enabled = true;
  Shuffle = false;
  RandomDisabled = true;
  TRef<TMusicOptionsReader> reader = MakeRef<TMusicOptionsReader>(Document);
  reader->ReadMusic(music, {}, RandomDisabled);
  // Only a composition with a positive duration becomes the first track.
  if (reader->CompositionDuration > 0) Tracks->AddTrack(reader->CompositionText, reader->CompositionDuration);
  Loop = reader->RepeatMusic;
  Tracks->Loop = Loop;
  // Both options default to 0 when the key or the document is missing, which means no sync mode
  // and sounds cut at the end of their slide.
  SyncMode = ReadMainOption(Document, u"opt_syncmode", 0) != 0;
  CutSlideSounds = ReadMainOption(Document, u"opt_fullyplaysound", 0) == 0;
  // Slide sounds are read last because ReadSlideSound uses CutSlideSounds and RandomDisabled,
  // which are set above.
  ReadSlideSounds(true);
}

TSlideMusicInfo* TZylMusicSource::SlideInfo(int32_t index) const {
  // The index is 0-based, unlike the slide numbers that SlideSection takes.
  if (index < 0 || index >= SlideCount()) return nullptr;
  return Slides[static_cast<std::size_t>(index)].Get();
}

TIniList* TZylMusicSource::SlideSection(int32_t slide) const {
  // Slide numbers start at 1 here, while GetSlideSection is given the 0-based number.
  return Document ? GetSlideSection(Document, slide - 1) : nullptr;
}

void TZylMusicSource::ReadSlideSounds(bool useReader) {
  if (!Source) return;
  // This reader gets no document, unlike the constructor's reader.
  TRef<TMusicOptionsReader> reader = useReader ? MakeRef<TMusicOptionsReader>(nullptr) : nullptr;
  std::vector<UString> heardClips;  // a store clip sounds on the first slide that uses it
  const int32_t count = Source->SlideCount;
  for (int32_t s = 1; s <= count; ++s) {
    TRef<TSlideMusicInfo> info = MakeRef<TSlideMusicInfo>();
    // Timings is 0-based. The info of slide s lands at Slides[s-1], so NextSlide = s is the index
    // of the following slide.
    info->Timing = Source->Timings[static_cast<std::size_t>(s - 1)];
    info->NextSlide = s < count ? s : 0;
    ReadSlideSound(info.Get(), s, reader.Get(), heardClips);
    Slides.push_back(std::move(info));
  }
}

void TZylMusicSource::ReadSlideSound(TSlideMusicInfo* info, int32_t slide, TMusicOptionsReader* reader,
                                     std::vector<UString>& heardClips) {
  TIniList* section = SlideSection(slide);
  const TSlideInfo& timing = info->Timing;
  if (!reader) {
    UString sound = IniReadString(section, u"Sound", UString());
    // An empty value or "@" means no sound, and the info keeps an empty SoundFile.
    if (sound.empty() || sound == u"@") return;
    info->SoundFile = std::move(sound);
    info->SoundDelay = 0;
    info->SoundOffset = 0;
    // A missing SoundLength gives -1, and the min below keeps it at -1 because -1 is the smaller
    // value.
    info->SoundLength = IniGetFloat(IniFindItem(section, u"SoundLength"), -1.0);
    if (CutSlideSounds) info->SoundLength = std::min(info->SoundLength, timing.End - timing.Start);
    return;
  }
  TIniObject* music = FindMusicObject(section);
  std::vector<TClipAudioItem> clips;
  CollectClipAudio(Document, section, Document ? IniFindSection(Document, u"Tracks") : nullptr, clips, heardClips,
                   timing.Start, timing.End - timing.Start);
  // With neither a Music object nor clip audio there is nothing to read.
  if (!music && clips.empty()) return;
  const TSlideInfo soundTiming = CutSlideSounds ? timing : FindSoundEnd(slide);
  // The limit is measured from the slide's start: a slide starting at 4000 ms whose sound may run
  // to 12500 ms gets a limit of 8500.
  reader->SoundEndLimit = static_cast<int32_t>(std::nearbyint(soundTiming.End - timing.Start));
  reader->ReadMusic(music, clips, RandomDisabled);
  // When the reader finds no sound, SoundFile stays empty.
  if (reader->SoundDuration <= 0) return;
  info->SoundFile = reader->SoundText;
  info->SoundDelay = 0;
  info->SoundOffset = 0;
  info->SoundLength = reader->SoundDuration;
}

TSlideInfo TZylMusicSource::FindSoundEnd(int32_t slide) const {
  const int32_t count = Source ? Source->SlideCount : 0;
  if (count <= 0) return {};
  for (int32_t next = slide + 1; next <= count; ++next)
    if (HasOwnSoundComment(SlideSection(next))) return Source->Timings[static_cast<std::size_t>(next - 2)];
  return Source->Timings[static_cast<std::size_t>(count - 1)];
}

void TZylMusicSource::ReadMusicList() {
  // Tracks are appended after any already present, each at the running Total. A missing length key
  // adds a track of length 0 that does not advance Total.
  const int32_t count = ReadMainOption(Document, u"opt_music_count", 0);
  for (int32_t i = 1; i <= count; ++i) {
    const UString name = IniReadSectionString(Document, u"Main", u"opt_music" + IntegerToText(i), UString());
    Tracks->AddTrack(name, ReadMainOption(Document, u"opt_lengthlist" + IntegerToText(i), 0));
  }
}

// --- Sound extraction ---

namespace {

// Made once per process, on first use.
UString MusicTempFolder() {
  static std::mutex lock;
  static UString folder;
  std::lock_guard guard(lock);
  // If NewTempFolder fails, folder stays empty, so a later call tries again.
  if (folder.empty()) folder = NewTempFolder(true, false);
  return folder;
}

}  // namespace

UString ExtractSoundToTemp(TFileAccessor* accessor, const UString& name, const UString& fileName) {
  if (!accessor) return UString();
  TRef<TStream> stream = accessor->OpenStream(name);
  if (!stream) return UString();
  UString path;
  try {
    // Only ETempFolderError is turned into an empty result here; a failed save below also gives an
    // empty result.
    path = MusicTempFolder() + fileName;
  } catch (const ETempFolderError&) {
    return UString();
  }
  return SaveStreamToFile(stream.Get(), path) ? path : UString();
}

}  // namespace tamrel
