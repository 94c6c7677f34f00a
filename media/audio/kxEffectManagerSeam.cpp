#include "media/audio/kxEffectManagerSeam.h"

#include "formats/objtext/kxIni.h"

namespace tamrel {

TEffectManagerFactory EffectManagerFactory;

TPlainEffectManager::TPlainEffectManager(TIniFile* project)
    : fSlideCount(project ? IniReadSectionInteger(project, u"Times", u"opt_slidescount", 0) : 0) {}

TRef<TEffectManagerSeam> CreateEffectManager(TIniFile* project) {
  if (EffectManagerFactory)
    if (TRef<TEffectManagerSeam> manager = EffectManagerFactory(project)) return manager;
  return MakeRef<TPlainEffectManager>(project);
}

}  // namespace tamrel
