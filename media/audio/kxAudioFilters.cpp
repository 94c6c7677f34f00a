/*
 * A filter node keeps its chain link and settings; applying it returns the source it was given.
 */
#include "media/audio/kxAudioFilters.h"

namespace tamrel {

TAudioFilter::TAudioFilter(TAudioFilter* next, int32_t kind, const UString& param)
    : Next(TRef<TAudioFilter>::Share(next)), Kind(kind), Param(param) {}

void TAudioFilter::Cleanup() {
  Next.Reset();
  TRefObject::Cleanup();
}

TAudioSource* TAudioFilter::Apply(TAudioSource* source) { return source; }

}  // namespace tamrel
