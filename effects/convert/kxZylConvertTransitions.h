// Steps 22, 24 and 25 of the old-layout conversion: numbered transitions
// become the effect library of [main] and an effect object in every slide.
// Step 22 writes an intermediate form (library keys holding comma texts,
// slide "EffectClass" and "EffectParams"), step 24 imports custom
// transitions from their files, step 25 turns the intermediate form into
// objects the effect manager reads.
#pragma once

#include "core/base/kpTypes.h"

namespace tamrel {

class TIniFile;
class TIniList;
class TZylConverter1;

// Step 22 for one slide; main is the project's [main].
void ConvertSlideTransition(TIniList* slide, const TIniList* main);
// Step 22 for the project options of [main].
void ConvertProjectTransitions(TIniList* main);

// Loads the custom transition file at the path (macros expanded, else the
// file of that name beside the project) into the section "effect_" + GUID.
// False, with nothing changed, when no file is found.
bool ImportCustomEffect(const TZylConverter1* converter, TIniFile* document, const UString& path, UString& guid);

// Step 24: imports the custom transitions (or, for an effect source file,
// makes its slide the library's one custom transition).
void ImportCustomTransitions(const TZylConverter1* converter, TIniFile* document);
// Step 25: the library keys and slide keys become objects.
void MakeTransitionObjects(TIniFile* document);

}  // namespace tamrel
