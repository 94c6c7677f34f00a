// The old-layout steps on a project's music: loose items of the show's
// music go into its track, and the sounds that old layouts attached to
// single slides become items of one extra track "Comments", each linked to
// its slide by GUID.
#pragma once

#include <cstdint>

namespace tamrel {

class TIniFile;
class TIniList;
class TIniObject;
class TZylConverter1;

// Step 16's music part: the old music options become "Music" objects, with
// file paths repaired by ResolveFilePath.
void ConvertMusicOptions(const TZylConverter1* converter, TIniFile* document);
// Step 19: the "tmusicitem" objects beside the last "tmusictrack" of
// [main]'s music move, in order, to the end of that track.
void GatherMusicItems(TIniList* mainSection);
// A new track "Comments" in [main]'s first "Music" object; nil without one.
TIniObject* MakeCommentsTrack(TIniList* mainSection);
// Item "Item" + number in the track from the slide's sound comment, lasting
// the duration given; its new GUID is appended to the slide's
// "LinkedAudio".
void MakeSoundItem(TIniObject* track, int32_t number, TIniList* slide, const TIniList* sound, int32_t duration);
// Step 20 over the numbered slides. A slide's sound has nowhere to go when
// [main] has no "Music" object: such a slide keeps its "Music" object.
void ConvertSoundComments(TIniFile* document);

}  // namespace tamrel
