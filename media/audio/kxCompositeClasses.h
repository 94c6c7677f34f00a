// A composition: the plan of a mix (audio files placed on a time line, cut,
// maybe reversed, shaped by volume fades) and its text form, a fixed marker
// followed by the composition document as one escaped line. A composition
// text stands wherever an audio file name may stand.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "media/audio/kxCompositeAudioSource.h"

namespace tamrel {

class TIniFile;

inline constexpr char16_t kCompositionMarker[] = u"9213AB40-17BB-458F-9C4C-1806F44BEB65";

// One point of a fade: ms from the start of the item that owns the fade, and
// a volume in per mille (1000 = unchanged).
class TVolumeItem : public TRefObject {
public:
  TVolumeItem(int32_t time, int32_t volume) : Time(time), Volume(volume) {}
  int32_t Time;
  int32_t Volume;
};

// One fade (volume envelope): its points in the order they were added.
class TVolumeParams : public TRefObject {
public:
  void AddPoint(int32_t time, int32_t volume);
  int32_t Count() const { return static_cast<int32_t>(Points.size()); }
  void Clear() { Points.clear(); }
  // Points from section "Vol_<prefix>_<p>", p = 0, 1, ... up to the first
  // without a volume of 0 or more.
  void Load(TIniFile* document, const UString& prefix);
  void Save(TIniFile* document, const UString& prefix) const;
  // The points as the mixer takes them: volumes divided by the scale when it
  // is 2 or more, else as they are.
  std::vector<TTimeVolume> GetPoints(int32_t scale) const;

  std::vector<TRef<TVolumeItem>> Points;
};

class TVolumeParamsList : public TRefObject {
public:
  TVolumeParams* Add();
  int32_t Count() const { return static_cast<int32_t>(Fades.size()); }
  TVolumeParams* GetFade(int32_t index) const;
  void Clear() { Fades.clear(); }
  // False when "FadeCount" of the section is outside 0 .. 1000000.
  bool Load(TIniFile* document, const UString& name);
  void Save(TIniFile* document, const UString& name) const;

  std::vector<TRef<TVolumeParams>> Fades;
};

// One audio file of a composition.
class TCompositeItem : public TRefObject {
public:
  TCompositeItem();
  // Section "<index>"; false without a file name or with a bad fade count.
  bool Load(TIniFile* document, int32_t index);
  // Into section "<index>", the time line moved by offset ms.
  void Save(TIniFile* document, int32_t index, int32_t offset) const;
  // A fade from the volume envelope text of older projects: "frame:volume"
  // pairs at 44100 Hz with 16.16 fixed-point volumes, times offset ms later
  // than the item's start.
  void AddVolumeText(const UString& text, int32_t offset);

  UString FileName;
  int32_t TimeLine = 0;   // ms on the composition's time line
  int32_t BeginTime = 0;  // ms into the file
  int32_t Duration = 0;
  bool Reverse = false;
  TRef<TVolumeParamsList> Fades;
};

class TCompositeParams : public TRefObject {
public:
  TCompositeParams();
  void Cleanup() override;

  virtual TRef<TCompositeItem> NewItem();
  int32_t Count() const { return static_cast<int32_t>(Items.size()); }
  TCompositeItem* GetItem(int32_t index) const;
  TCompositeItem* AddItem(const UString& fileName, int32_t timeLine);
  void RemoveItem(TCompositeItem* item);
  TVolumeParams* AddMainVolumeFade();
  void Clear();

  // The composition text; empty when the document cannot be written.
  UString ToText() const;
  // True with a duration of 1 ms or more and at least one item.
  bool LoadFromText(const UString& text);

  std::vector<TRef<TCompositeItem>> Items;
  int32_t Duration = 0;
  TRef<TVolumeParamsList> MainVolume;  // carried, never applied by playing
};

bool IsCompositionText(const UString& text);
// One document of every composition of the text, each composition's items
// shifted by the durations of those before it.
TRef<TIniFile> ParseCompositionText(const UString& text);
// A composite playing the composition from start ms; nil for a text that is
// no composition, does not load or ends before the start.
TRef<TCompositeAudioSource> CreateCompositionSource(const UString& text, int32_t sampleRate,
                                                    TOpenSourceMethod opener, double startMs);
// The audio length of a file rounded to whole ms; 0 when it cannot be found.
int32_t GetAudioFileDurationMs(const UString& fileName);

}  // namespace tamrel
