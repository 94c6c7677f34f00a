/*
 * Moves a project's music data into the new layout. ConvertMusicOptions passes the legacy music
 * options to ConvertLegacyMusicOptions, with ResolveFilePath repairing file paths.
 * GatherMusicItems regroups loose items under the show's track. ConvertSoundComments turns each
 * slide's sound comment into an item of one shared "Comments" track, made on first need by
 * MakeCommentsTrack and filled by MakeSoundItem, with lengths read from [main]'s "opt_synchpos"
 * keys.
 */
#include "effects/convert/kxZylConvertMusic.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "effects/convert/ZylProjectConverter1.h"
#include "effects/convert/kxZylConvertUtils.h"
#include "effects/convert/kxZylObjectLayout.h"
#include "formats/objtext/kxIni.h"
#include "formats/services/ProjectServices.h"
#include "media/audio/kxMusicOptions.h"
#include "project/layout/kxZylProjectLayout.h"

namespace tamrel {
namespace {

// Copies the stored text of the value as it is, so escapes and lists pass through without being
// parsed.
void CopyRawKey(TIniList* to, const TIniList* from, const UString& key) {
  IniAddItem(to, key)->SetValue(IniGetRawValue(IniFindItem(from, key)));
}

// The slide's length from the old start times of [main]; a time before the
// first slide reads 0.
int32_t SlideLength(const TIniList* mainSection, int32_t slide) {
  const auto start = [&](int32_t k) { return ReadIntegerKey(mainSection, u"opt_synchpos" + IntegerToText(k), 0); };
  // Slide k's length is its start minus slide k-1's start, so starts 1000 and 4500 give 3500. The
  // subtraction is done in 64 bits and then clamped, so even the two extreme int32 values cannot
  // overflow.
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{start(slide)} - start(slide - 1), INT32_MIN, INT32_MAX));
}

}  // namespace

void ConvertMusicOptions(const TZylConverter1* converter, TIniFile* document) {
  ConvertLegacyMusicOptions(document, converter->FileName, converter->ProjectFolder,
                            TRelocatePathMethod::Of<&ResolveFilePath>());
}

void GatherMusicItems(TIniList* mainSection) {
  TIniObject* music = FindMusicObject(mainSection);
  if (!music) return;
  // Items are gathered before any of them moves, so the sibling walk never runs over a list that
  // Add is changing.
  std::vector<TIniObject*> items;
  TIniObject* track = nullptr;
  for (TIniObject* child = IniFirstObject(music); child; child = IniNextObject(child)) {
    if (IsObjectOfClass(child, kMusicItemClass)) items.push_back(child);
    else if (IsObjectOfClass(child, kMusicTrackClass)) track = child;
  }
  // Without a track the items stay where they are.
  if (!track) return;
  for (TIniObject* item : items) track->Add(item);
}

TIniObject* MakeCommentsTrack(TIniList* mainSection) {
  TIniObject* music = FindMusicObject(mainSection);
  if (!music) return nullptr;
  // The music object holds the track's only lasting reference.
  TIniObject* track = MakeRef<TIniObject>(music, u"Comments", UString(kMusicTrackClass)).Get();
  IniWriteString(track, u"FileName", UString());
  return track;
}

void MakeSoundItem(TIniObject* track, int32_t number, TIniList* slide, const TIniList* sound, int32_t duration) {
  TIniObject* item = MakeRef<TIniObject>(track, u"Item" + IntegerToText(number), UString(kMusicItemClass)).Get();
  const UString guid = GUIDToText(NewGUID());
  IniWriteString(item, u"GUID", guid);
  // The new GUID is added directly after whatever text "LinkedAudio" already holds.
  IniWriteString(slide, u"LinkedAudio", IniReadString(slide, u"LinkedAudio", UString()) + guid);
  CopyRawKey(item, sound, u"FileName");
  WriteIntegerKey(item, u"StartTime", ReadIntegerKey(sound, u"StartTime", 0));
  WriteIntegerKey(item, u"Duration", duration);
  // Pause and fades default to 0 and volume to 100, so a sound without these keys still gets every
  // key.
  for (const char16_t* key : {u"Pause", u"FadeIn", u"FadeOut"}) WriteIntegerKey(item, key, ReadIntegerKey(sound, key, 0));
  WriteIntegerKey(item, u"Volume", ReadIntegerKey(sound, u"Volume", 100));
  CopyRawKey(item, sound, u"VolumeParams");
}

void ConvertSoundComments(TIniFile* document) {
  TIniList* main = IniAddSection(document, kMainSection);
  TIniItem* fullyPlayKey = IniFindItem(main, u"opt_fullyplaysound");
  // Read once for all slides, then the key is removed from [main].
  const bool fullyPlay = IniValueEquals(fullyPlayKey, u"1", true);
  IniDetachItem(fullyPlayKey);

  TIniObject* track = nullptr;
  // Kept apart from track so that a failed MakeCommentsTrack, which returns nullptr, is tried only
  // once and not once per slide.
  bool trackMade = false;
  // Item numbers run 1, 2, … over converted sounds only, so slides without a sound leave no gaps.
  int32_t number = 1;
  for (int32_t k = 1;; ++k) {
    TIniList* slide = IniFindSectionNumbered(document, kSlideSectionPrefix, k);
    if (!slide) break;
    TIniObject* music = FindMusicObject(slide);
    const TIniObject* sound = IniFindObjectByClass(music, kSoundCommentClass);
    if (sound) {
      if (!trackMade) {
        track = MakeCommentsTrack(main);
        trackMade = true;
      }
      // Without the show's music object the sound stays where it is.
      if (!track) continue;
      // With full play the sound keeps its own Duration; otherwise it lasts the slide, e.g. slide
      // 3 starting at 4500 after slide 2 at 1000 gives 3500.
      const int32_t duration = fullyPlay ? ReadIntegerKey(sound, u"Duration", 0) : SlideLength(main, k);
      MakeSoundItem(track, number++, slide, sound, duration);
    }
    // The slide's music object goes whether or not it held a sound; only the continue above keeps
    // it.
    IniDetachItem(music);
  }
}

}  // namespace tamrel
