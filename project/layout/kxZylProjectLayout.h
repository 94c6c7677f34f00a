// The layout of a project document (".zyl"): its sections, the header and
// version keys, the show options of [Main] with their defaults, the keys of
// a slide section, the [Times] time line and the transition keys. Every
// name is spelled as the documents spell it ("appearence" included); the
// readers accept missing sections and keys, and malformed values read as
// their defaults, so a damaged document still opens.
#pragma once

#include <cstdint>
#include <span>

#include "core/base/kpTypes.h"

namespace tamrel {

class TIniFile;
class TIniItem;
class TIniList;
class TIniObject;

// --- Sections ---

inline constexpr char16_t kMainSection[] = u"Main";
inline constexpr char16_t kTracksSection[] = u"Tracks";      // the clip store
inline constexpr char16_t kSlideSectionPrefix[] = u"Slide";  // "Slide1" ... "SlideN"
inline constexpr char16_t kEffectsSection[] = u"Effects";
inline constexpr char16_t kTimesSection[] = u"Times";

// --- Object names and classes ---

inline constexpr char16_t kEffectObjectName[] = u"TheEffect";
inline constexpr char16_t kEffectClass[] = u"AnEffect";
inline constexpr char16_t kMusicObjectName[] = u"Music";
inline constexpr char16_t kMusicClass[] = u"Music";
inline constexpr char16_t kRootObjectName[] = u"Container";
inline constexpr char16_t kRootClass[] = u"Root";
inline constexpr char16_t kVideoClipClass[] = u"VideoClip";
inline constexpr char16_t kImageClass[] = u"Image";
inline constexpr char16_t kVideoClass[] = u"Video";
inline constexpr char16_t kTextClass[] = u"Text";
inline constexpr char16_t kMusicItemClass[] = u"TMusicItem";
inline constexpr char16_t kSoundCommentClass[] = u"TSoundComment";
inline constexpr char16_t kMusicTrackClass[] = u"TMusicTrack";
inline constexpr char16_t kKeyPointClass[] = u"KeyPoint";  // a key frame of an object

// --- Header and version keys of [Main] ---

inline constexpr char16_t kFileTypeKey[] = u"filetype";
inline constexpr char16_t kCreationToolKey[] = u"CreationTool";
inline constexpr char16_t kZylVersionKey[] = u"ZylVersion";
inline constexpr char16_t kGlobalVersionKey[] = u"globalversion";
inline constexpr char16_t kMinorVersionKey[] = u"minorversion";
inline constexpr char16_t kTypeKey[] = u"type";
inline constexpr char16_t kProjectFilePathKey[] = u"ProjectFilePath";
inline constexpr char16_t kScreenWidthKey[] = u"opt_scr_width";
inline constexpr char16_t kScreenHeightKey[] = u"opt_scr_height";

inline constexpr char16_t kProjectFileType[] = u"Project file of ZYL Orbis";
inline constexpr int32_t kGlobalVersion = 1;
// The layout revision of this code; smaller ones are converted on opening,
// larger ones come from a newer program.
inline constexpr int32_t kMinorVersion = 34;
inline constexpr char16_t kProjectTypeSave[] = u"save";

// --- Show options of [Main] ---

inline constexpr char16_t kRepeatKey[] = u"opt_repeat";
inline constexpr char16_t kPauseWhenInactiveKey[] = u"opt_pausewheninactive";
inline constexpr char16_t kManualShowKey[] = u"opt_manualshow";
inline constexpr char16_t kHiderColorKey[] = u"opt_scr_hidercolor";
inline constexpr char16_t kUnsharpAmountKey[] = u"opt_scr_unsharpamount";
inline constexpr char16_t kMotionBlurFramesKey[] = u"opt_motion_blur_frames";
inline constexpr char16_t kMotionBlurFadeKey[] = u"opt_motion_blur_fade";
inline constexpr char16_t kScreenSaverKey[] = u"opt_ssaver";
inline constexpr char16_t kFcpKey[] = u"opt_fcp";
inline constexpr char16_t kHideCursorKey[] = u"opt_hidecursor";
inline constexpr char16_t kFullScreenKey[] = u"opt_scr_full";

// What happens after the last slide: the position of the value in
// "repeat", "close", "stop" (ignoring case); anything else repeats.
enum class TRepeatMode : uint8_t { Repeat = 0, Close = 1, Stop = 2 };

struct TShowOptions {
  TRepeatMode RepeatMode = TRepeatMode::Repeat;
  bool PauseWhenInactive = true;
  bool ManualShow = false;
  // Blue-green-red with red in the low byte, as stored.
  int32_t HiderColor = 0;
  float UnsharpAmount = 0;
  int32_t MotionBlurFrames = 0;
  int32_t MotionBlurFade = 0;
  int32_t ScreenWidth = 0;
  int32_t ScreenHeight = 0;
};

// --- [Times] ---

inline constexpr char16_t kSlidesCountKey[] = u"opt_slidescount";
inline constexpr char16_t kSynchPosKeyPrefix[] = u"opt_synchpos";  // "opt_synchpos1" ...

// --- Slide sections ---

inline constexpr char16_t kSlideIDKey[] = u"SlideID";
inline constexpr char16_t kPictureKey[] = u"Picture";
inline constexpr char16_t kEndActionKey[] = u"Pers_EndAction";
inline constexpr char16_t kRunAppKey[] = u"Pers_RunApp";
inline constexpr char16_t kRunAppFileKey[] = u"RunAppFN";

// A slide's end action: the position of the value in "timer", "pause",
// "loop" (ignoring case); an empty, missing or unknown value is None, which
// the show turns into a pause or the timer by "opt_manualshow".
enum class TSlideEndAction : uint8_t { Timer = 0, Pause = 1, Loop = 2, None = 3 };

// --- Transition keys (a slide's "TheEffect" or a library effect) ---

inline constexpr char16_t kEffectRefKey[] = u"ref";
inline constexpr char16_t kEffectTimeKey[] = u"time";
inline constexpr char16_t kEffectStdIdxKey[] = u"stdidx";
inline constexpr char16_t kEffectCheckedKey[] = u"checked";
inline constexpr char16_t kEffectSmoothLineKey[] = u"smoothline";
inline constexpr char16_t kEffectActionKey[] = u"action";
inline constexpr char16_t kEffectDirectionKey[] = u"direction";
inline constexpr char16_t kEffectOffsetKey[] = u"offset";
inline constexpr char16_t kEffectCenterXKey[] = u"centerx";
inline constexpr char16_t kEffectCenterYKey[] = u"centery";
inline constexpr char16_t kEffectColsKey[] = u"cols";
inline constexpr char16_t kEffectRowsKey[] = u"rows";
inline constexpr char16_t kEffectAppearenceKey[] = u"appearence";
inline constexpr char16_t kEffectUseColorKey[] = u"usecolor";
inline constexpr char16_t kEffectUseVolumeKey[] = u"usevolume";
inline constexpr char16_t kEffectPipeKey[] = u"pipe";
inline constexpr char16_t kEffectColorKey[] = u"color";
inline constexpr char16_t kEffectRadiusKey[] = u"radius";
inline constexpr char16_t kEffect3DVolumeKey[] = u"3dvolume";
inline constexpr char16_t kEffectSpinCenterKey[] = u"spin_center";
inline constexpr char16_t kEffectNonlinearSpeedKey[] = u"nonlinear_speed";
inline constexpr char16_t kEffectDepthKey[] = u"depth";
inline constexpr char16_t kEffectDistanceKey[] = u"distance";
inline constexpr char16_t kEffectAngleKey[] = u"angle";
// The built-in effects that need no library object.
inline constexpr char16_t kEffectDefault[] = u"default";
inline constexpr char16_t kEffectDefaultOwnTime[] = u"defowntime";
inline constexpr char16_t kEffectQuick[] = u"quick";

// The keys that fall back from an effect to the library effect its "ref"
// names and then to the effect library object. "checked", curling's own
// "direction" and an effect's own edge "smoothline" do not inherit; the
// first is not listed, the other two are the callers' exceptions.
std::span<const char16_t* const> InheritedTransitionKeys();
bool IsInheritedTransitionKey(const UString& key);

// --- Finding things ---

// [Main], [Times], [Tracks] and "Slide<number>" (1-based); nil when missing.
TIniList* MainSection(TIniFile* document);
TIniList* TimesSection(TIniFile* document);
TIniList* ClipStoreSection(TIniFile* document);
TIniList* SlideSection(const TIniFile* document, int32_t number);
// The child object "TheEffect" of [Main]; nil when missing.
TIniObject* EffectLibraryObject(TIniFile* document);
// The first "Music" object of [Main], made (with [Main]) when missing.
TIniObject* ProjectMusicObject(TIniFile* document);

// --- Readers ---

TShowOptions ReadShowOptions(TIniFile* document);
TRepeatMode ReadRepeatMode(const TIniList* main);
// "opt_slidescount"; 0 without [Times], for a malformed or negative value.
int32_t ReadSlideCount(TIniFile* document);
// "opt_synchpos<number>" of [Times]: the end of slide number (1-based) on
// the show's time line in ms; 0 when missing or malformed.
int32_t ReadSlideEndTime(TIniFile* document, int32_t number);
// The default transition time of the effect library ("time", ms); 0 when
// missing or not a number.
double ReadDefaultTransitionTime(TIniFile* document);
// The slide's own "SlideID"; empty for a nil section.
UString ReadSlideID(const TIniList* slide);
TSlideEndAction ReadSlideEndAction(const TIniList* slide);
// True, with the program, when "Pers_RunApp" is on and "RunAppFN" is not
// empty; the program is left as it was otherwise.
bool ReadSlideRunApp(const TIniList* slide, UString& program);

// An inheriting key is looked for in the effect itself, then along the chain
// of library effects that "ref" names (children of the library), and last
// in the library object; other keys only in the effect. A chain that comes
// back to an effect already visited ends there. Nil when not found.
TIniItem* FindTransitionKey(const TIniList* effect, const TIniList* library, const UString& key);

// --- Writers ---

// The header keys of [Main] (made when missing) for the current layout.
void WriteProjectHeader(TIniFile* document, const UString& creationTool, const UString& zylVersion);

}  // namespace tamrel
