/*
 * Builds a project document in memory through chained calls, then saves it. The constructor writes
 * the header, the screen size in the main section, an empty tracks section and a times section
 * with a slide count of 0. Slide appends a numbered slide section with its root container, media
 * and transition, and keeps the times section in step with the slide count and the running end
 * time. Library, Clip and MusicTrack add objects under the main section's effect library, the
 * tracks section and the project's music object. The order of Slide calls fixes slide numbers and
 * synch times.
 */
#include "tests/projectfiles/ProjectWriter.h"

#include "formats/objtext/kxIni.h"
#include "project/layout/kxZylProjectLayout.h"
#include "project/undo/kxZylFunctions.h"
#include "project/walkers/kxZylUtils.h"

namespace tamrel::projectfiles {

namespace {

// Constructs the object under the given parent and returns a plain pointer for the writes that
// follow.
TIniObject* NewObject(TIniList* parent, const UString& name, const UString& className) {
  const TRef<TIniObject> object = MakeRef<TIniObject>(parent, name, className);
  return object.Get();
}

void WriteInteger(TIniList* list, const UString& key, int32_t value) { IniSetInteger(IniAddItem(list, key), value); }

void WriteFloat(TIniList* list, const UString& key, double value) { IniSetFloat(IniAddItem(list, key), value); }

// An empty name falls back to the file's bare name, so "" with "/v/long.mp4" gives "long".
UString NameOrBareName(const UString& name, const UString& file) {
  return name.empty() ? ExtractBareName(file) : name;
}

// Blocks are named "KeyPoint" plus the number. Position is one "x,y" string built from both
// floats, and extra keys come after the fixed ones.
void WriteKeyPoint(TIniObject* object, int32_t number, const TKeyPoint& point) {
  TIniObject* block = NewObject(object, u"KeyPoint" + IntegerToText(number), u"KeyPoint");
  IniWriteString(block, u"Origin", point.Origin);
  WriteInteger(block, u"Time", point.Time);
  WriteFloat(block, u"Opacity", point.Opacity);
  IniWriteString(block, u"Position",
                 kxZylFunctions::FloatToText(point.PosX) + u',' + kxZylFunctions::FloatToText(point.PosY));
  WriteFloat(block, u"ScaleX", point.ScaleX);
  WriteFloat(block, u"ScaleY", point.ScaleY);
  WriteFloat(block, u"Angle", point.Angle);
  WriteFloat(block, u"Zoom", point.Zoom);
  WriteKeys(block, point.Keys);
}

// Each media object goes under the slide's root container. An image gets the image class and
// ImageName; anything else gets the video class and FileName. ClipGUID is written only for a video
// with a non-empty GUID, and ImageIndex only when it is set.
void WriteMedia(TIniList* slide, const TSlideMedia& media) {
  TIniObject* root = GetOrCreateRootContainer(slide);
  const bool image = media.Kind == TMediaKind::Image;
  TIniObject* object = NewObject(root, NameOrBareName(media.Name, media.File), image ? kImageClass : kVideoClass);
  IniWriteString(object, image ? u"ImageName" : u"FileName", media.File);
  if (!image && !media.ClipGUID.empty()) IniWriteString(object, u"ClipGUID", media.ClipGUID);
  if (media.ImageIndex) WriteInteger(object, u"ImageIndex", *media.ImageIndex);
  WriteKeys(object, media.Keys);
  // Numbering starts at 1, so the first block is KeyPoint1.
  for (size_t i = 0; i < media.KeyPoints.size(); ++i)
    WriteKeyPoint(object, static_cast<int32_t>(i) + 1, media.KeyPoints[i]);
}

void WriteTransition(TIniList* slide, const TTransition& transition) {
  // Gets or creates the slide's effect, then writes the ref and time over whatever it holds.
  TIniObject* effect = FindTheEffect(slide, true);
  IniWriteString(effect, kEffectRefKey, transition.Ref);
  WriteInteger(effect, kEffectTimeKey, transition.Time);
  WriteKeys(effect, transition.Keys);
}

}  // namespace

// Pairs are written in the container's iteration order; all values are written as strings.
void WriteKeys(TIniList* list, const TKeys& keys) {
  for (const auto& [key, value] : keys) IniWriteString(list, key, value);
}

TProjectWriter::TProjectWriter(int32_t width, int32_t height) : fDocument(MakeRef<TIniFile>()) {
  WriteProjectHeader(fDocument.Get(), u"tamrel project writer", u"1.0 ");
  TIniList* main = MainSection(fDocument.Get());
  WriteInteger(main, kScreenWidthKey, width);
  WriteInteger(main, kScreenHeightKey, height);
  IniAddSection(fDocument.Get(), kTracksSection);
  // The count exists before any slide, so a project without slides still carries it.
  WriteInteger(IniAddSection(fDocument.Get(), kTimesSection), kSlidesCountKey, 0);
}

TProjectWriter& TProjectWriter::Option(const UString& key, const UString& value) {
  IniWriteString(MainSection(fDocument.Get()), key, value);
  return *this;
}

TIniObject* TProjectWriter::Library() {
  TIniList* main = MainSection(fDocument.Get());
  // An existing library object is reused, so repeated LibraryTime and LibraryEffect calls share
  // one object.
  if (TIniObject* library = EffectLibraryObject(fDocument.Get())) return library;
  return NewObject(main, kEffectObjectName, kEffectClass);
}

TProjectWriter& TProjectWriter::LibraryTime(int32_t ms) {
  WriteInteger(Library(), kEffectTimeKey, ms);
  return *this;
}

TProjectWriter& TProjectWriter::LibraryEffect(const TLibraryEffect& effect) {
  // The effect's name serves as the key, the class, the caption and the "key" value.
  TIniObject* object = NewObject(Library(), effect.Name, effect.Name);
  IniWriteString(object, u"caption", effect.Name);
  IniWriteString(object, u"key", effect.Name);
  IniSetBool(IniAddItem(object, kEffectCheckedKey), effect.Checked);
  WriteInteger(object, kEffectStdIdxKey, effect.StdIdx);
  WriteKeys(object, effect.Keys);
  return *this;
}

TProjectWriter& TProjectWriter::Clip(const TVideoClip& clip) {
  TIniList* store = IniAddSection(fDocument.Get(), kTracksSection);
  // Named after the clip file when no name is given, which matches the scanner's rename rule.
  TIniObject* object = NewObject(store, NameOrBareName(clip.Name, clip.FileName), kVideoClipClass);
  IniWriteString(object, u"ClipGUID", clip.GUID);
  IniWriteString(object, u"FileName", clip.FileName);
  IniSetBool(IniAddItem(object, u"LoadFromDisk"), clip.LoadFromDisk);
  WriteKeys(object, clip.Keys);
  return *this;
}

TProjectWriter& TProjectWriter::MusicTrack(const std::vector<TMusicItem>& items, bool muted) {
  TIniObject* music = ProjectMusicObject(fDocument.Get());
  // Post-increment numbers tracks Track0, Track1, and so on across calls; items within a track
  // start at Item0.
  TIniObject* track = NewObject(music, u"Track" + IntegerToText(fTrackCount++), u"TMusicTrack");
  if (muted) IniWriteString(track, u"IsMute", u"1");
  for (size_t i = 0; i < items.size(); ++i) {
    const TMusicItem& item = items[i];
    TIniObject* object = NewObject(track, u"Item" + IntegerToText(static_cast<int32_t>(i)), kMusicItemClass);
    // An item without a GUID gets a fresh one on each call.
    IniWriteString(object, u"GUID", item.GUID.empty() ? GUIDToText(NewGUID()) : item.GUID);
    IniWriteString(object, u"FileName", item.FileName);
    WriteInteger(object, u"Duration", item.Duration);
    WriteInteger(object, u"StartTime", item.StartTime);
    WriteInteger(object, u"Volume", item.Volume);
    WriteKeys(object, item.Keys);
  }
  return *this;
}

TProjectWriter& TProjectWriter::Slide(const TSlide& slide) {
  // The slide number is the count including this slide. fEndTime accumulates durations, so slides
  // of 3000 and 2000 leave 5000 more in it after both.
  const int32_t number = ++fSlideCount;
  fEndTime += slide.Duration;
  TIniList* section = IniAddSectionNumbered(fDocument.Get(), kSlideSectionPrefix, number);
  if (!slide.SlideID.empty()) IniWriteString(section, kSlideIDKey, slide.SlideID);
  if (!slide.Picture.empty()) IniWriteString(section, kPictureKey, slide.Picture);
  if (!slide.EndAction.empty()) IniWriteString(section, kEndActionKey, slide.EndAction);
  WriteKeys(section, slide.Keys);
  // Every slide gets a root container, even without media.
  GetOrCreateRootContainer(section);
  if (slide.Media) WriteMedia(section, *slide.Media);
  for (const TSlideMedia& media : slide.MoreMedia) WriteMedia(section, media);
  if (slide.Transition) WriteTransition(section, *slide.Transition);

  // Rewritten on every slide, so the count and each slide's cumulative end time stay current.
  TIniList* times = IniAddSection(fDocument.Get(), kTimesSection);
  WriteInteger(times, kSlidesCountKey, fSlideCount);
  IniSetInteger(IniAddItemNumbered(times, kSynchPosKeyPrefix, number), fEndTime);
  return *this;
}

// Returns IniSaveToFile's success flag.
bool TProjectWriter::SaveTo(const UString& path) const { return IniSaveToFile(fDocument.Get(), path); }

}  // namespace tamrel::projectfiles
