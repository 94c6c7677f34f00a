// Lays a project's soundtrack out on the show's time line: the show's music
// end to end from the start to the end of the show (repeated when the music
// repeats), and one track per slide with the audio of its video clips. Each
// track is a composition text at a position.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "media/audio/kxEffectManagerSeam.h"
#include "media/audio/kxMusicOptions.h"

namespace tamrel {

class TIniFile;
class TIniList;

inline constexpr int32_t kMusicTrack = 0;
inline constexpr int32_t kClipAudioTrack = 1;

struct TZylAudioTrack {
  UString Text;  // a composition text
  int32_t Position = 0;  // ms on the show's time line
  int32_t Duration = 0;
  int32_t Kind = kMusicTrack;
};

// The music compositions to lay end to end.
struct TCustomPlayList {
  std::vector<TZylAudioTrack> Entries;
  bool RepeatList = false;
};

class TZylAudioParser : public TRefObject {
public:
  // Neither is owned; the effect manager may be nil (one is made for a
  // parse). Marks a parse as pending.
  void Init(TIniFile* project, TEffectManagerSeam* effectManager);
  // Builds the tracks once per Init; a given project replaces Init's.
  void Parse(TIniFile* project = nullptr);

  int32_t Count() const { return static_cast<int32_t>(fTracks.size()); }
  // Nil outside the list.
  const TZylAudioTrack* Tracks(int32_t index) const;
  void ClearTracks() { fTracks.clear(); }
  void AddTrack(const UString& text, int32_t position, int32_t duration, int32_t kind);

  int32_t Duration = 0;  // of the show, ms
  // A missing or MIDI music file: the whole soundtrack is dropped.
  bool HasBadFile = false;

private:
  bool CheckMusicFiles();
  void ReadMainMusic(TCustomPlayList& playList);
  void LayOutMusic(const TCustomPlayList& playList);
  void FillMusic(const TCustomPlayList& playList, int32_t start, int32_t end);
  void AddClipTracks(TEffectManagerSeam* effectManager);

  std::vector<TZylAudioTrack> fTracks;
  TIniFile* fProject = nullptr;
  TEffectManagerSeam* fEffectManager = nullptr;
  int32_t fSlideCount = 0;
  bool fParsePending = false;
};

// The clip audio of slide n (from 1).
std::vector<TClipAudioItem> GetSlideClipAudio(TIniFile* project, TEffectManagerSeam* effectManager,
                                              TIniList* slideSection, int32_t effectIndex, int32_t slide);
// Appends the audio of the video objects below the list (key points left
// out) to the items, and each clip-store GUID heard to the GUIDs, so that a
// clip is heard only once.
void CollectClipAudio(TIniFile* project, const TIniList* list, const TIniList* clipStore,
                      std::vector<TClipAudioItem>& items, std::vector<UString>& guids, double slideStart,
                      double slideLength);
// ".mid", ".rmi" or ".kar" in any case.
bool IsMidiFile(const UString& name);

// Clip sound read from disk rather than through the show's file access is
// named by this prefix and the path.
inline constexpr char16_t kLoadFromDiskPrefix[] = u"LoadFromDisk:";
// The path after the prefix; any other name as it is.
UString WithoutLoadFromDiskPrefix(const UString& name);

}  // namespace tamrel
