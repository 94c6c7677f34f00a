/*
 * Turns a project's music objects into two composition texts: one for the music tracks, and one
 * for a sound comment plus clip audio. It also converts older flat music keys into those objects.
 * ReadMusic drives the music side: CollectEntries flattens the object tree into fEntries, Shuffle
 * reorders random tracks and turns track objects into null markers, Compact tidies the markers,
 * and LayOutTracks places each run of items from time 0. Items linked to a slide are pinned to
 * that slide's start, using the slide times and GUID links the constructor reads once for all
 * later reads.
 */
#include "media/audio/kxMusicOptions.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/files/kpFileUtils.h"
#include "core/text/kxCaseFolding.h"
#include "formats/objtext/kxIni.h"
#include "media/audio/kxCompositeClasses.h"
#include "media/audio/kxMusicVolumeOptions.h"

namespace tamrel {

namespace {

constexpr char16_t kMusicClass[] = u"Music";
constexpr char16_t kTrackClass[] = u"TMusicTrack";
constexpr char16_t kItemClass[] = u"TMusicItem";
constexpr char16_t kOptionsClass[] = u"TMusicOptions";
constexpr char16_t kCommentClass[] = u"TSoundComment";

constexpr int32_t kCrossFade = 0;  // CrossMode: fade across the item before
constexpr int32_t kPause = 1;      // CrossMode: silence before the item
constexpr int32_t kUnchanged = 1000;

int32_t ReadInt(const TIniList* list, const char16_t* key, int32_t defaultValue) {
  return IniGetInteger(IniFindItem(list, key), defaultValue);
}

UString ReadText(const TIniList* list, const char16_t* key) { return IniReadString(list, key, UString()); }

// GUIDs compare without their braces and without regard to case.
UString GuidKey(const UString& guid) {
  // "{AbC}" and "abc" give the same key; a brace on only one side is dropped as well.
  std::u16string_view inner = guid;
  if (inner.starts_with(u'{')) inner.remove_prefix(1);
  if (inner.ends_with(u'}')) inner.remove_suffix(1);
  return FoldCase(inner, 1, static_cast<int32_t>(inner.size()));
}

// What an item or a sound comment says about one audio stretch.
struct TItemValues {
  UString FileName;
  int32_t StartTime, Duration, CrossMode, Cross, Pause, FadeIn, FadeOut, Volume;
  UString VolumeParams;
  // Volume is read in percent and kept in per mille, so the default 100 becomes 1000 (kUnchanged)
  // and 80 becomes 800.
  explicit TItemValues(const TIniList* object)
      : FileName(ReadText(object, u"FileName")),
        StartTime(ReadInt(object, u"StartTime", 0)),
        Duration(ReadInt(object, u"Duration", 0)),
        CrossMode(ReadInt(object, u"CrossMode", 0)),
        Cross(ReadInt(object, u"Cross", 0)),
        Pause(ReadInt(object, u"Pause", 0)),
        FadeIn(ReadInt(object, u"FadeIn", 0)),
        FadeOut(ReadInt(object, u"FadeOut", 0)),
        Volume(ReadInt(object, u"Volume", 100) * 10),
        VolumeParams(ReadText(object, u"VolumeParams")) {}
};

// The fade of fade-in, fade-out and level over a stretch of the duration.
void AddLevelFade(TCompositeItem* item, const TItemValues& values, int32_t duration) {
  // Nothing is added with no fade-in, no fade-out and full volume. With FadeIn 2000 and Volume 800
  // the points are (0, 0) and (2000, 800); a FadeOut of 1000 over 10000 ms adds (9000, 800) and
  // (10000, 0).
  if (values.FadeIn <= 0 && values.FadeOut <= 0 && values.Volume == kUnchanged) return;
  TVolumeParams* fade = item->Fades->Add();
  if (values.FadeIn > 0) {
    fade->AddPoint(0, 0);
    fade->AddPoint(values.FadeIn, values.Volume);
  }
  if (values.FadeOut > 0) {
    fade->AddPoint(duration - values.FadeOut, values.Volume);
    fade->AddPoint(duration, 0);
  }
  // Without either ramp, the level alone gives a flat envelope over the whole stretch.
  if (values.Volume != kUnchanged && fade->Count() == 0) {
    fade->AddPoint(0, values.Volume);
    fade->AddPoint(duration, values.Volume);
  }
}

}  // namespace

// --- TMusicOptionsReader ------------------------------------------------------------

TMusicOptionsReader::TMusicOptionsReader(TIniFile* project) {
  if (!project) return;
  TIniList* times = IniAddSection(project, u"Times");
  const int32_t count = IniReadSectionCount(project, u"Times", u"opt_slidescount", 0);
  // Slide 1 starts at 0. Each later start is its opt_synchpos value, raised to the previous start
  // when smaller, so the times never go back. With a count of 0 the list still holds this one 0.
  SlideTimes.push_back(0);
  for (int32_t n = 1; n < count; ++n)
    SlideTimes.push_back(std::max(SlideTimes.back(), ReadInt(times, (u"opt_synchpos" + IntegerToText(n)).c_str(), 0)));
  for (int32_t n = 1; n <= count; ++n) {
    // Each "{...}" in a slide's LinkedAudio links the item with that GUID to the slide, stored as
    // a 0-based index (slide 1 gives 0).
    const UString linked = ReadText(IniFindSectionNumbered(project, u"Slide", n), u"LinkedAudio");
    for (std::size_t open = linked.find(u'{'); open != UString::npos; open = linked.find(u'{', open + 1)) {
      const std::size_t close = linked.find(u'}', open);
      if (close == UString::npos) break;
      // "{}" names nothing: it must not link every item without a GUID.
      if (UString key = GuidKey(linked.substr(open, close - open + 1)); !key.empty()) Links.emplace(std::move(key), n - 1);
    }
  }
}

int32_t TMusicOptionsReader::DrawKey() {
  // The RandomKey hook, when set, replaces the generator; a 0 from it leaves the slot to be drawn
  // again.
  if (RandomKey) return RandomKey();
  return std::uniform_int_distribution<int32_t>(1, kHighestKey)(fGenerator);
}

int32_t TMusicOptionsReader::NextRandomKey() {
  // Keys cycle through kKeyTableSize slots, each drawn once and then reused. ReadMusic resets only
  // the counter, so later reads by this reader get the same key sequence.
  int32_t& key = fKeys[static_cast<std::size_t>(fKeyCounter % kKeyTableSize)];
  if (key == 0) key = DrawKey();
  ++fKeyCounter;
  return key;
}

void TMusicOptionsReader::ReadMusic(TIniObject* music, std::span<const TClipAudioItem> clips, bool noShuffle) {
  fKeyCounter = 0;
  CompositionText.clear();
  CompositionDuration = 0;
  RepeatMusic = false;
  SoundText.clear();
  SoundDuration = 0;
  fComposition = MakeRef<TCompositeParams>();
  fEntries.clear();
  fCursor = 0;
  fLongest = 0;
  fSoundBuilt = false;
  // Without a music block, only the sound text is built, from the clips alone.
  if (music)
    CollectEntries(music, clips);
  else
    ReadSoundComment(nullptr, clips);
  // Reseeding matters only for slots still 0 in the key table.
  fGenerator.seed(static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  // Shuffle must come first: it turns track objects into the null markers that Compact and
  // LayOutTracks split on.
  Shuffle(noShuffle);
  Compact();
  LayOutTracks();
  if (VolumeOptions) {
    TVolumeParams* envelope = fComposition->AddMainVolumeFade();
    for (const TRef<TMusicVolumeItem>& item : VolumeOptions->Items) item->AddSamples(envelope);
  }
  fComposition->Duration = fLongest;
  CompositionText = fComposition->ToText();
  CompositionDuration = fLongest;
  // Only the text and its duration outlive the read.
  fComposition.Reset();
  fEntries.clear();
}

void TMusicOptionsReader::CollectEntries(TIniObject* list, std::span<const TClipAudioItem> clips) {
  bool metComment = false;
  for (TIniObject* child = IniFirstObject(list); child; child = IniNextObject(child)) {
    // A muted track is skipped with everything inside it. A kept track is pushed before its
    // children, so a nested track's items follow that nested track's own entry.
    if (IniIsOfClass(child, kTrackClass)) {
      if (IniReadBool(child, u"IsMute", false)) continue;
      fEntries.push_back({child});
      CollectEntries(child, clips);
    } else if (IniIsOfClass(child, kItemClass)) {
      fEntries.push_back({child});
    } else if (IniIsOfClass(child, kOptionsClass)) {
      RepeatMusic = IniReadBool(child, u"IsRepeat", false);
    } else if (IniIsOfClass(child, kCommentClass)) {
      // Each comment rebuilds SoundText, so the last one read wins.
      ReadSoundComment(child, clips);
      metComment = true;
    }
  }
  // A level without a comment still gives the clips their composition, but
  // never replaces a comment an earlier level built.
  if (!metComment && !fSoundBuilt) ReadSoundComment(nullptr, clips);
}

void TMusicOptionsReader::Shuffle(bool noShuffle) {
  for (std::size_t i = 0; i < fEntries.size(); ++i) {
    TIniObject* track = fEntries[i].Object;
    if (!IniIsOfClass(track, kTrackClass)) continue;
    fEntries[i].Object = nullptr;
    // The track entry is nulled whether or not it is random; IsRandom is read from it just before.
    if (noShuffle || !IniReadBool(track, u"IsRandom", false)) continue;
    std::size_t end = i + 1;
    while (end < fEntries.size() && !IniIsOfClass(fEntries[end].Object, kTrackClass)) ++end;
    std::vector<std::pair<int32_t, TEntry>> keyed;
    for (std::size_t k = i + 1; k < end; ++k) keyed.emplace_back(NextRandomKey(), fEntries[k]);
    // The sort is stable, so entries with equal keys keep their order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t k = i + 1; k < end; ++k) fEntries[k] = keyed[k - i - 1].second;
  }
}

void TMusicOptionsReader::Compact() {
  // An empty track leaves two track starts in a row: one is enough.
  std::vector<TEntry> compact;
  // Example with markers T and items a: [T, T, a, T] becomes [T, a]; a lone [T] becomes empty.
  for (const TEntry& entry : fEntries)
    if (entry.Object || compact.empty() || compact.back().Object) compact.push_back(entry);
  if (!compact.empty() && !compact.back().Object) compact.pop_back();
  fEntries = std::move(compact);
}

void TMusicOptionsReader::LayOutTracks() {
  std::size_t i = 0;
  while (i < fEntries.size()) {
    // Every track starts at 0, so tracks overlap; fLongest keeps the furthest end any of them
    // reached.
    fLongest = std::max(fLongest, fCursor);
    fCursor = 0;
    if (!fEntries[i].Object) ++i;
    std::size_t end = i;
    while (end < fEntries.size() && fEntries[end].Object) ++end;
    for (std::size_t k = i; k < end; ++k) fEntries[k].LinkedStart = LinkedStartTime(fEntries[k].Object);
    int32_t limit = INT32_MAX;
    // Walking backwards, each item's EndLimit is the earliest linked start of any later item in
    // its track (INT32_MAX when none), so it is cut before a later pinned item. Its own link never
    // limits itself.
    for (std::size_t k = end; k-- > i;) {
      fEntries[k].EndLimit = limit;
      if (fEntries[k].LinkedStart >= 0) limit = std::min(limit, fEntries[k].LinkedStart);
    }
    // first holds while the cursor is still 0, which covers at least the track's first item.
    for (std::size_t k = i; k < end; ++k) AddMusicItem(fEntries[k], k + 1 < end ? &fEntries[k + 1] : nullptr, fCursor == 0);
    i = end;
  }
  fLongest = std::max(fLongest, fCursor);
}

int32_t TMusicOptionsReader::LinkedStartTime(TIniObject* item) const {
  const auto found = Links.find(GuidKey(ReadText(item, u"GUID")));
  // An item without a link, or linked beyond SlideTimes, gives -1 and follows the running cursor.
  if (found == Links.end() || found->second < 0 || found->second >= static_cast<int32_t>(SlideTimes.size()))
    return -1;
  const int32_t start = SlideTimes[static_cast<std::size_t>(found->second)];
  // For a slide at 5000: a cross-fade of 1500 gives 3500 (never below 0), and a pause of 2000
  // gives 7000. Other modes start right at the slide.
  switch (ReadInt(item, u"CrossMode", 0)) {
    case kCrossFade: return std::max(start - std::max(ReadInt(item, u"Cross", 0), 0), 0);
    case kPause: return start + std::max(ReadInt(item, u"Pause", 0), 0);
    default: return start;
  }
}

void TMusicOptionsReader::AddMusicItem(const TEntry& entry, const TEntry* next, bool first) {
  TItemValues values(entry.Object);
  // A pinned item jumps the cursor to its linked start. Its cross-fade and pause are cleared
  // because LinkedStartTime already counted them.
  if (entry.LinkedStart >= 0) {
    fCursor = entry.LinkedStart;
    values.CrossMode = kCrossFade;
    values.Cross = 0;
    values.Pause = 0;
  }
  const int32_t cross = std::max(values.Cross, 0);
  const int32_t pause = std::max(values.Pause, 0);
  // begin serves only to cut the item at EndLimit; modes other than cross-fade and pause start at
  // the cursor.
  const int32_t begin = values.CrossMode == kCrossFade ? fCursor - cross
                        : values.CrossMode == kPause   ? fCursor + pause
                                                       : fCursor;
  int32_t duration = values.Duration;
  // Done in 64 bits because begin plus duration can pass INT32_MAX. Example: begin 8000, Duration
  // 30000 and EndLimit 20000 give 12000; an EndLimit before begin gives 0.
  if (static_cast<int64_t>(entry.EndLimit) < static_cast<int64_t>(begin) + duration)
    duration = std::max(entry.EndLimit - begin, 0);
  if (values.CrossMode == kPause && values.Pause > 0) fCursor += values.Pause;

  TCompositeItem* item = fComposition->AddItem(values.FileName, fCursor);
  item->BeginTime = values.StartTime;
  item->Duration = duration;
  AddLevelFade(item, values, duration);
  TVolumeParams* crossFade = nullptr;
  // The item ramps in from 0 to full over Cross ms. Unless it is first, the item and the cursor
  // move back by Cross (not below 0) to overlap the item before.
  if (values.CrossMode == kCrossFade && values.Cross >= 1) {
    crossFade = item->Fades->Add();
    crossFade->AddPoint(0, 0);
    crossFade->AddPoint(values.Cross, kUnchanged);
    if (!first) {
      fCursor = std::max(fCursor - values.Cross, 0);
      item->TimeLine = std::max(item->TimeLine - values.Cross, 0);
    }
  }
  // When the next item cross-fades in and is not pinned, this item ramps out over its last
  // nextCross ms on the same fade. Both crosses at 1500 on a 10000 ms item give (0, 0), (1500,
  // 1000), (8500, 1000), (10000, 0).
  if (next && next->LinkedStart < 0) {
    const int32_t nextCross = ReadInt(next->Object, u"Cross", 0);
    if (ReadInt(next->Object, u"CrossMode", 0) == kCrossFade && nextCross > 0) {
      if (!crossFade) crossFade = item->Fades->Add();
      crossFade->AddPoint(duration - nextCross, kUnchanged);
      crossFade->AddPoint(duration, 0);
    }
  }
  item->AddVolumeText(values.VolumeParams, values.StartTime);
  fCursor += duration;
  // The cursor has already moved past a silent item, so its time stays as a gap.
  if (values.Volume == 0) fComposition->RemoveItem(item);
}

void TMusicOptionsReader::ReadSoundComment(TIniObject* comment, std::span<const TClipAudioItem> clips) {
  // Set first, so that a later level without a comment does not build over this result.
  fSoundBuilt = true;
  TRef<TCompositeParams> sound = MakeRef<TCompositeParams>();
  int32_t end = 0;
  if (comment) {
    TItemValues values(comment);
    if (SameTextIgnoreCase(values.FileName, u"error")) values.FileName.clear();
    values.Pause = std::max(values.Pause, 0);
    // end is Pause plus Duration, lowered to SoundEndLimit when that is 1 or more and smaller; it
    // also becomes the item's duration.
    end = values.Pause + values.Duration;
    if (SoundEndLimit >= 1 && SoundEndLimit < end) end = SoundEndLimit;
    // A composition's item list ends at a nameless item: a comment without
    // a file keeps its time but adds no item, so the clips after it play.
    if (!values.FileName.empty()) {
      TCompositeItem* item = sound->AddItem(values.FileName, values.Pause);
      item->BeginTime = values.StartTime;
      item->Duration = end;
      AddLevelFade(item, values, end);
      item->AddVolumeText(values.VolumeParams, values.StartTime);
    }
  }
  for (const TClipAudioItem& clip : clips) {
    TCompositeItem* item = sound->AddItem(clip.FileName, clip.Position);
    item->BeginTime = clip.StartOffset;
    item->Duration = clip.Duration;
    item->Reverse = clip.Reverse;
    // A clip volume other than 1 becomes a flat fade in per mille, for example 0.5 gives 500.
    if (clip.Volume != 1.0f) {
      const auto level = static_cast<int32_t>(std::nearbyint(clip.Volume * 1000.0f));
      TVolumeParams* fade = item->Fades->Add();
      fade->AddPoint(0, level);
      fade->AddPoint(clip.Duration, level);
    }
    // The sound lasts until the latest end of the comment and of all clips.
    end = std::max(end, clip.Position + clip.Duration);
  }
  sound->Duration = end;
  SoundText = sound->ToText();
  SoundDuration = end;
}

// --- Legacy conversion ------------------------------------------------------------

bool IsPlayableMusicFile(const UString& name) {
  // Empty and "@" stand for no file; .mid, .kar and .rmi files are not taken.
  if (name.empty() || name == u"@") return false;
  return !HasExtension(name, u".mid") && !HasExtension(name, u".kar") && !HasExtension(name, u".rmi");
}

UString RelocateLegacyFilePath(const UString& path, const UString& projectFile, const UString& oldFolder) {
  // Backslashes become slashes and a leading drive letter is dropped: "C:\Music\a.mp3" becomes
  // "/Music/a.mp3".
  auto convert = [](UString text) {
    std::replace(text.begin(), text.end(), u'\\', u'/');
    const bool driveLetter = text.size() >= 2 && text[1] == u':' &&
                             ((text[0] >= u'A' && text[0] <= u'Z') || (text[0] >= u'a' && text[0] <= u'z'));
    if (driveLetter) text.erase(0, 2);
    return text;
  };
  const UString converted = convert(path);
  if (converted.empty() || PathIsFile(converted)) return converted;
  const UString projectFolder = ExtractFolderPart(projectFile, false);
  if (projectFolder.empty()) return converted;
  // The second try is a file of the same name beside the project.
  const UString beside = JoinPath(projectFolder, ExtractNamePart(converted));
  if (PathIsFile(beside)) return beside;
  const UString old = WithTrailingSlash(convert(oldFolder));
  // The last try keeps, for a path that lay under the old folder, the part below it, joined to the
  // project folder. With old folder "D:\Show", "D:\Show\snd\a.mp3" leads to "snd/a.mp3" in the
  // project folder. The size test keeps that part non-empty.
  if (!oldFolder.empty() && converted.size() > old.size() &&
      SameTextIgnoreCase(std::u16string_view(converted).substr(0, old.size()), old)) {
    const UString below = JoinPath(projectFolder, converted.substr(old.size()));
    if (PathIsFile(below)) return below;
  }
  return converted;
}

namespace {

// Holds references to the caller's strings, so it lives only within one ConvertLegacyMusicOptions
// call.
struct TLegacyContext {
  const UString& ProjectFile;
  const UString& OldFolder;
  TRelocatePathMethod Relocate;

  UString Relocated(const UString& path) const {
    if (path.empty()) return path;
    // An empty path stays empty; a Relocate hook, when given, replaces the default relocation.
    return Relocate ? Relocate(path, ProjectFile, OldFolder) : RelocateLegacyFilePath(path, ProjectFile, OldFolder);
  }
};

bool HasMusicBlock(const TIniList* list) { return IniFindObjectOfClass(list, kMusicClass, kMusicClass) != nullptr; }

// A length of 0 or less means "the whole file".
int32_t LegacyLength(int32_t length, const UString& file) { return length >= 1 ? length : GetAudioFileDurationMs(file); }

void AddLegacyItem(TIniObject* track, int32_t k, const UString& file, int32_t length) {
  // Items are named by their legacy index, so skipped files leave gaps in the numbering.
  const TRef<TIniObject> item = MakeRef<TIniObject>(track, u"Item" + IntegerToText(k), kItemClass);
  IniWriteString(item.Get(), u"FileName", file);
  IniSetInteger(IniAddItem(item.Get(), u"StartTime"), 0);
  IniSetInteger(IniAddItem(item.Get(), u"Duration"), length);
}

TIniObject* AddObject(TIniList* parent, const UString& name, const char16_t* className) {
  const TRef<TIniObject> object = MakeRef<TIniObject>(parent, name, className);
  return object.Get();  // the parent holds it
}

void AddTrack(TIniObject* music, bool random, int32_t count, const TLegacyContext& context, TIniList* keys,
              const UString& fileKey, const UString& lengthKey) {
  // All legacy music of a section goes into one track, shuffled when random was set.
  TIniObject* track = AddObject(music, u"Track1", kTrackClass);
  IniSetBool(IniAddItem(track, u"IsRandom"), random);
  for (int32_t k = 1; k <= count; ++k) {
    // Files and lengths come from keys such as opt_music1 and opt_lengthlist1 for k = 1 .. count;
    // unplayable files are skipped.
    const UString file = context.Relocated(ReadText(keys, (fileKey + IntegerToText(k)).c_str()));
    if (!IsPlayableMusicFile(file)) continue;
    AddLegacyItem(track, k, file, LegacyLength(ReadInt(keys, (lengthKey + IntegerToText(k)).c_str(), 0), file));
  }
}

void AddOptions(TIniObject* music, bool repeat) {
  IniSetBool(IniAddItem(AddObject(music, u"MusicOptions", kOptionsClass), u"IsRepeat"), repeat);
}

}  // namespace

void ConvertLegacyMusicOptions(TIniFile* project, const UString& projectFile, const UString& oldFolder,
                               TRelocatePathMethod relocate) {
  if (!project) return;
  const TLegacyContext context{projectFile, oldFolder, relocate};
  TIniList* main = IniAddSection(project, u"Main");
  // A section that already holds a Music block is left alone, so converting again adds nothing.
  if (!HasMusicBlock(main)) {
    const bool random = IniReadBool(main, u"opt_rndmusic", false);
    const bool repeat = IniReadBool(main, u"opt_repeatmusic", false);
    const int32_t count = ReadInt(main, u"opt_music_count", 0);
    TIniObject* music = AddObject(main, kMusicClass, kMusicClass);
    // The main section gets a Music block with options even when it has no files.
    if (count > 0) AddTrack(music, random, count, context, main, u"opt_music", u"opt_lengthlist");
    AddOptions(music, repeat);
  }
  IniAddSection(project, u"Times");
  const int32_t slides = IniReadSectionCount(project, u"Times", u"opt_slidescount", 0);
  for (int32_t n = 1; n <= slides; ++n) {
    TIniList* slide = IniAddSectionNumbered(project, u"Slide", n);
    if (HasMusicBlock(slide)) continue;
    const int32_t count = ReadInt(slide, u"MusicCount", 0);
    UString sound = ReadText(slide, u"Sound");
    if (SameTextIgnoreCase(sound, u"error") || sound == u"@") sound.clear();
    sound = context.Relocated(sound);
    const bool playable = IsPlayableMusicFile(sound);
    // A slide with neither sub music nor a playable sound gets no Music block.
    if (count <= 0 && !playable) continue;
    TIniObject* music = AddObject(slide, kMusicClass, kMusicClass);
    // Slide tracks are never random, and slide options never repeat.
    if (count > 0) AddTrack(music, false, count, context, slide, u"SubMusic", u"SubMusicLength");
    if (playable) {
      TIniObject* comment = AddObject(music, u"SoundComment", kCommentClass);
      IniWriteString(comment, u"FileName", sound);
      IniSetInteger(IniAddItem(comment, u"StartTime"), 0);
      // The length key carries the slide number, for example SoundLength3 for slide 3; a value of
      // 0 or less takes the file's own length.
      IniSetInteger(IniAddItem(comment, u"Duration"),
                    LegacyLength(ReadInt(slide, (u"SoundLength" + IntegerToText(n)).c_str(), 0), sound));
    }
    AddOptions(music, false);
  }
}

}  // namespace tamrel
