/*
 * Holds the hook a later library sets to supply the effect manager, and falls back to the plain
 * manager, which answers only the slide count, when no factory is set or it returns none.
 */
#include "media/audio/kxEffectManagerSeam.h"

#include "formats/objtext/kxIni.h"

namespace tamrel {

TEffectManagerSeamFactory EffectManagerSeamFactory;

TPlainEffectManagerSeam::TPlainEffectManagerSeam(TIniFile* project)
    : fSlideCount(project ? IniReadSectionCount(project, u"Times", u"opt_slidescount", 0) : 0) {}

TRef<TEffectManagerSeam> CreateEffectManager(TIniFile* project) {
  if (EffectManagerSeamFactory)
    if (TRef<TEffectManagerSeam> manager = EffectManagerSeamFactory(project)) return manager;
  return MakeRef<TPlainEffectManagerSeam>(project);
}

}  // namespace tamrel
