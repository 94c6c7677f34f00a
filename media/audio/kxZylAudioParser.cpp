/*
 * Builds the show's audio tracks from a project. Init reads the slide count and show length, and
 * Parse then runs once per Init. Parse checks the main music's files, lays the main music
 * composition over the show (repeated when the block asks), and adds one clip-audio track per
 * slide whose video clips are heard. Clip audio comes from a recursive walk of each slide's
 * objects and, for a custom effect, the sections of its library variants. A missing or MIDI music
 * file leaves no tracks.
 */
#include "media/audio/kxZylAudioParser.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/files/kpFileUtils.h"
#include "core/text/kxCaseFolding.h"
#include "formats/objtext/kxIni.h"
#include "formats/services/ProjectServices.h"

namespace tamrel {

namespace {

constexpr int32_t kShortestRest = 3;  // ms; less is not worth another music track

int32_t RoundMs(double ms) { return static_cast<int32_t>(std::nearbyint(ms)); }

UString SyncKey(int32_t n) { return u"opt_synchpos" + IntegerToText(n); }

// The start of slide n (from 1) in whole ms.
int32_t SlideStart(TIniFile* project, int32_t n) {
  // Slide 1 starts at 0, and slide n at the sync position stored under n - 1; for example, slide 3
  // reads opt_synchpos2.
  return n > 1 ? IniReadSectionInteger(project, u"Times", SyncKey(n - 1), 0) : 0;
}

// One video object's audio, read from the clip store entry or the object.
void CollectVideo(TIniFile* project, const TIniObject* video, const TIniList* clipStore,
                  std::vector<TClipAudioItem>& items, std::vector<UString>& guids, double slideStart,
                  double slideLength) {
  const UString guid = IniReadString(video, u"ClipGUID", UString());
  // When the clip GUID is found in the store, every setting below is read from the store entry
  // instead of from the object's own keys.
  const TIniObject* entry = clipStore && !guid.empty() ? FindVideoClipByGUID(clipStore, guid) : nullptr;
  const TIniList* values = entry ? static_cast<const TIniList*>(entry) : video;
  // A muted clip, or one whose FPSMultiplier is anything but 1, is dropped.
  bool silent = IniReadBool(values, u"Mute", false) ||
                IniGetFloat(IniFindItem(values, u"FPSMultiplier"), 1.0) != 1.0;
  const double startTime = IniGetFloat(IniFindItem(values, u"StartZYLTime"), 0.0);
  const double duration = IniGetFloat(IniFindItem(values, u"Duration"), 0.0);
  TClipAudioItem item;
  item.Position = RoundMs(startTime);
  item.StartOffset = RoundMs(IniGetFloat(IniFindItem(values, u"StartVideoTime"), 0.0));
  if (entry) {
    // A store clip is heard on the first slide that uses it, and once.
    silent = silent || ClipFirstUseTime(project, guid) < slideStart ||
             std::any_of(guids.begin(), guids.end(), [&](const UString& g) { return SameTextIgnoreCase(g, guid); });
    item.Duration = RoundMs(duration);
  } else {
    // An object's clip is cut where the slide ends: start 2000, duration 5000 and slide length
    // 4000 give min(5000, 2000) = 2000. Store clips keep their full duration.
    item.Duration = RoundMs(std::min(duration, slideLength - startTime));
  }
  UString file = IniReadString(values, u"FileName", UString());
  // Macros are expanded only for a name found as a resource, and other names stay as written.
  if (ResourceFileExists(file)) file = ExpandPathMacros(file);
  // Volume is stored in percent, so 100 gives 1.0 and 50 gives 0.5.
  item.Volume = static_cast<float>(IniGetFloat(IniFindItem(values, u"Volume"), 100.0) * 0.01);
  item.Reverse = IniReadBool(values, u"Reverse", false);
  const bool fromDisk = IniReadBool(values, u"LoadFromDisk", false);
  // Dropped clips return here, before their GUID is recorded as heard.
  if (silent || item.Volume == 0 || HasExtension(file, u".gif")) return;
  item.FileName = fromDisk ? kLoadFromDiskPrefix + file : file;
  items.push_back(std::move(item));
  if (entry) guids.push_back(guid);
}

}  // namespace

bool IsMidiFile(const UString& name) {
  return HasExtension(name, u".mid") || HasExtension(name, u".rmi") || HasExtension(name, u".kar");
}

void CollectClipAudio(TIniFile* project, const TIniList* list, const TIniList* clipStore,
                      std::vector<TClipAudioItem>& items, std::vector<UString>& guids, double slideStart,
                      double slideLength) {
  // Key points are skipped along with their children, and every other object is searched
  // recursively, so videos nested inside other objects are found too.
  for (TIniObject* child = IniFirstObject(list); child; child = IniNextObject(child)) {
    if (IniIsOfClass(child, u"KeyPoint")) continue;
    if (IniIsOfClass(child, u"Video")) CollectVideo(project, child, clipStore, items, guids, slideStart, slideLength);
    CollectClipAudio(project, child, clipStore, items, guids, slideStart, slideLength);
  }
}

std::vector<TClipAudioItem> GetSlideClipAudio(TIniFile* project, TEffectManagerSeam* effectManager,
                                              TIniList* slideSection, int32_t effectIndex, int32_t slide) {
  std::vector<TClipAudioItem> items;
  std::vector<UString> guids;
  const double start = slide > 1 ? IniReadSectionFloat(project, u"Times", SyncKey(slide - 1), 0.0) : 0.0;
  // The next slide's transition still shows this slide, so its clips sound on.
  int32_t overlap = 0;
  // The overlap is the effect time of the next slide's transition; on the last slide only a show
  // with opt_repeat "repeat" gets one, taken from index 0.
  if (slide < effectManager->SlideCount())
    overlap = effectManager->GetSlideEffectTime(effectIndex, slide);
  else if (SameTextIgnoreCase(IniReadSectionString(project, u"Main", u"opt_repeat", UString()), u"repeat"))
    overlap = effectManager->GetSlideEffectTime(effectIndex, 0);
  const double end = IniReadSectionInteger(project, u"Times", SyncKey(slide), INT32_MAX);
  const TIniList* clipStore = IniFindSection(project, u"Tracks");
  // The slide length passed on includes the overlap: start 10000, end 15000 and overlap 1000 give
  // 6000.
  CollectClipAudio(project, slideSection, clipStore, items, guids, start, overlap + end - start);
  // When the effect stored at slide - 1 is custom, the clips of each non-empty variant's effect
  // section are added as well, limited by the library effect's duration.
  if (SameTextIgnoreCase(effectManager->GetSlideEffectBaseName(effectIndex, slide - 1), u"custom")) {
    std::vector<UString> variants;
    int32_t duration = 0;
    if (effectManager->FindLibraryEffect(effectManager->GetSlideEffectRefName(effectIndex, slide - 1), variants,
                                         duration))
      for (const UString& variant : variants)
        if (!variant.empty())
          if (TIniList* section = IniFindSection(project, u"effect_" + variant))
            CollectClipAudio(project, section, clipStore, items, guids, start, duration);
  }
  return items;
}

// --- TZylAudioParser ----------------------------------------------------------------

void TZylAudioParser::Init(TIniFile* project, TEffectManagerSeam* effectManager) {
  if (!project) return;
  fProject = project;
  fEffectManager = effectManager;
  HasBadFile = false;
  fParsePending = true;
  fSlideCount = IniReadSectionCount(project, u"Times", u"opt_slidescount", 0);
  // The show lasts until the sync position of the last slide; with no slides the duration is 0,
  // and Parse then builds nothing.
  Duration = fSlideCount > 0 ? IniReadSectionInteger(project, u"Times", SyncKey(fSlideCount), 0) : 0;
}

const TZylAudioTrack* TZylAudioParser::Tracks(int32_t index) const {
  return index >= 0 && index < Count() ? &fTracks[static_cast<std::size_t>(index)] : nullptr;
}

void TZylAudioParser::AddTrack(const UString& text, int32_t position, int32_t duration, int32_t kind) {
  fTracks.push_back({text, position, duration, kind});
}

void TZylAudioParser::Parse(TIniFile* project) {
  // Parse does its work once per Init, and later calls return at once until Init marks a new pass.
  if (!fParsePending) return;
  fParsePending = false;
  if (project) fProject = project;
  ClearTracks();
  if (!fProject || Duration <= 0) return;
  if (!CheckMusicFiles()) return;
  TCustomPlayList playList;
  ReadMainMusic(playList);
  LayOutMusic(playList);
  TRef<TEffectManagerSeam> temporary;
  TEffectManagerSeam* effectManager = fEffectManager;
  // Without an effect manager from Init, a temporary one is made for this pass and released when
  // Parse returns.
  if (!effectManager) {
    temporary = CreateEffectManager(fProject);
    effectManager = temporary.Get();
  }
  AddClipTracks(effectManager);
  if (HasBadFile) ClearTracks();
}

bool TZylAudioParser::CheckMusicFiles() {
  // Empty names are allowed; the first missing or MIDI file marks the project bad and ends the
  // check.
  for (const UString& name : ListFiles(FindMusicObject(IniFindSection(fProject, u"Main")))) {
    if (name.empty()) continue;
    if (!ResourceFileExists(name) || IsMidiFile(name)) {
      HasBadFile = true;
      return false;
    }
  }
  return true;
}

void TZylAudioParser::ReadMainMusic(TCustomPlayList& playList) {
  playList.Entries.clear();
  TIniObject* music = FindMusicObject(IniFindSection(fProject, u"Main"));
  if (!music) return;
  TRef<TMusicOptionsReader> reader = MakeRef<TMusicOptionsReader>(fProject);
  reader->ReadMusic(music, {}, false);
  if (reader->CompositionDuration <= 0) return;
  playList.Entries.push_back({reader->CompositionText, 0, reader->CompositionDuration, kMusicTrack});
  playList.RepeatList = reader->RepeatMusic;
}

void TZylAudioParser::LayOutMusic(const TCustomPlayList& playList) {
  if (!playList.Entries.empty()) FillMusic(playList, 0, Duration);  // slide 0 starts at 0
}

// Entries are placed back to back from start, and the last one is cut at end. With end 10000 and
// one repeating 4000 ms entry, tracks start at 0, 4000 and 8000, and the last is 2000 ms long.
void TZylAudioParser::FillMusic(const TCustomPlayList& playList, int32_t start, int32_t end) {
  int32_t position = start;
  std::size_t index = 0;
  for (;;) {
    const TZylAudioTrack& entry = playList.Entries[index];
    int32_t duration = entry.Duration;
    // A zero-length entry ends the layout, which keeps a repeating list from looping forever.
    if (duration == 0) return;
    // The sum is done in 64 bits, so a late position plus a long duration cannot overflow before
    // the comparison.
    if (static_cast<int64_t>(position) + duration > end) duration = end - position;
    AddTrack(entry.Text, position, duration, kMusicTrack);
    position += duration;
    if (end - position < kShortestRest) return;
    if (++index == playList.Entries.size()) {
      if (!playList.RepeatList) return;
      index = 0;
    }
  }
}

void TZylAudioParser::AddClipTracks(TEffectManagerSeam* effectManager) {
  // Slides are walked from 1 until the first missing section; a slide with no heard clips is
  // skipped and does not end the walk.
  for (int32_t n = 1;; ++n) {
    TIniList* section = IniFindSectionNumbered(fProject, u"Slide", n);
    if (!section) return;
    const std::vector<TClipAudioItem> items = GetSlideClipAudio(fProject, effectManager, section, 0, n);
    if (items.empty()) continue;
    TRef<TMusicOptionsReader> reader = MakeRef<TMusicOptionsReader>(nullptr);
    reader->ReadMusic(nullptr, items, false);
    if (reader->SoundDuration > 0 && !reader->SoundText.empty())
      AddTrack(reader->SoundText, SlideStart(fProject, n), reader->SoundDuration, kClipAudioTrack);
  }
}

UString WithoutLoadFromDiskPrefix(const UString& name) {
  const std::u16string_view prefix(kLoadFromDiskPrefix);
  return name.starts_with(prefix) ? name.substr(prefix.size()) : name;
}

}  // namespace tamrel
