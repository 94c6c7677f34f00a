/*
 * Builds the open and save dialog filter texts. Each kind maps to a translated caption and a mask
 * list made from a blank-separated extension list. Several kinds join into one '|'-separated text.
 */
#include "app/media/vcFileDialogFilters.h"

#include <initializer_list>

#include "formats/local/kxLocal.h"
#include "imaging/thumbs/kxFileTypes.h"

namespace tamrel {

namespace {

// Blanks and control characters separate the words of a list.
bool IsWordSeparator(char16_t c) { return c <= u' '; }

// The key picks the caption in section "Messages"; the result is one caption|masks pair.
UString Filter(const char16_t* key, const char16_t* caption, const UString& masks) {
  return Translate(u"Messages", key, caption) + u"|" + masks;
}

// Lists that give no masks are skipped, so no empty entry or doubled ';' appears: "jpg png", ""
// and "mp4" give "*.jpg;*.png;*.mp4".
UString JoinMasks(std::initializer_list<UString> lists) {
  UString masks;
  for (const UString& list : lists) {
    const UString listMasks = ExtensionMaskList(list);
    if (listMasks.empty()) continue;
    if (!masks.empty()) masks += u';';
    masks += listMasks;
  }
  return masks;
}

}  // namespace

// Words are runs between characters at or below the blank, so tabs and line breaks split them too.
// "icc", a tab, "icm" and a trailing blank give "*.icc;*.icm". A list of blanks only gives the
// empty text.
UString ExtensionMaskList(const UString& list) {
  UString masks;
  size_t position = 0;
  while (true) {
    while (position < list.size() && IsWordSeparator(list[position])) ++position;
    if (position >= list.size()) return masks;
    size_t end = position;
    while (end < list.size() && !IsWordSeparator(list[end])) ++end;
    if (!masks.empty()) masks += u';';
    masks += u"*." + list.substr(position, end - position);
    position = end;
  }
}

// dfk_AllFiles has no case of its own and, like any unknown number, falls to default. dfk_Effects
// and dfk_EffectPackages share one caption key, as do dfk_ImagesAndVideo and dfk_EffectArchives.
UString OpenDialogFilter(int32_t kind) {
  switch (kind) {
    case dfk_Images:
      return Filter(u"OpenDialogImages", u"Graphic Files", ExtensionMaskList(ImageFileExtensions()));
    case dfk_Audio:
      return Filter(u"OpenDialogAudio", u"Audio Files", ExtensionMaskList(AudioFileExtensions()));
    case dfk_Video:
      return Filter(u"OpenDialogVideo", u"Video Files", ExtensionMaskList(VideoFileTypes));
    case dfk_ImagesAndVideo:
      return Filter(u"OpenDialogAllFormats", u"All Supported", JoinMasks({ImageFileExtensions(), VideoFileTypes}));
    case dfk_Effects:
      return Filter(u"OpenDialogEffects", u"Effect Files", ExtensionMaskList(EffectFileTypes));
    case dfk_Zip:
      return Filter(u"SaveDialogZip", u"Zip archives", u"*.zip");
    case dfk_EffectPackages:
      return Filter(u"OpenDialogEffects", u"Effect Files", ExtensionMaskList(EffectPackageFileTypes));
    case dfk_EffectArchives:
      return Filter(u"OpenDialogAllFormats", u"All Supported",
                    JoinMasks({ZipFileTypes, EffectFileTypes, EffectPackageFileTypes}));
    case dfk_Applications:
      return Filter(u"OpenDialogApplicationFiles", u"Applications", ExtensionMaskList(ApplicationFileTypes));
    case dfk_Projects:
      return Filter(u"SaveDialogZyl", u"Mirovane Projects", u"*.zyl");
    case dfk_ScreenSavers:
      return Filter(u"SaveDialogScr", u"ScreenSavers", u"*.scr");
    case dfk_ColorProfiles:
      return Filter(u"OpenDialogColorProfiles", u"Color Profiles", ExtensionMaskList(ColorProfileFileTypes));
    case dfk_Shows:
      return Filter(u"SaveDialogZlshow", u"ZYL Orbis Show", ExtensionMaskList(ShowFileTypes));
    default:
      return Filter(u"OpenDialogAllFiles", u"All Files", u"*.*");
  }
}

// Each filter already holds a '|' between caption and masks, so {dfk_Zip, dfk_Projects} gives
// caption|*.zip|caption|*.zyl; an empty span gives the All Files filter alone.
UString OpenDialogFilters(std::span<const int32_t> kinds) {
  UString filters;
  for (const int32_t kind : kinds) {
    if (!filters.empty()) filters += u'|';
    filters += OpenDialogFilter(kind);
  }
  return filters.empty() ? OpenDialogFilter(dfk_AllFiles) : filters;
}

}  // namespace tamrel
