// Opening project documents: every project that is rendered or used as an
// effect source is read through the converter chain, so a document of an
// older layout arrives in the current one. Music objects get their
// identifiers, stored effects can be merged in and custom slide effects are
// brought up to date with the project's library.
#pragma once

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "project/source/kxZylEffectServices.h"

namespace tamrel {

class TIniFile;
class TStream;

// The converters' parameter callback and its process-wide state, set by
// every load (loads run one at a time; the last load's values answer).
class TOpenZylProjectFile {
public:
  static void ExtraParams(TConverterParamType type, UString& text);
  static TExtraParamsCallBack Callback() { return TExtraParamsCallBack::Of<&ExtraParams>(); }

  static UString ButtonsFolder;
  static bool IsEffect;
};

// The file opened for reading (others may read, not write); an open failure
// raises to the caller, everything after it gives nil instead.
TRef<TIniFile> OpenProjectFile(const UString& fileName, const UString& buttonsFolder, const UString& programVersion,
                               bool isEffect, bool& newer, bool& converted, bool mergeStoredEffects);
// The wanted layout is the program version text without its first '.'
// ("11.01" asks for 1101). Nil, without an exception, for a malformed
// version text, a stream that gives no document or any failure on the way.
TRef<TIniFile> LoadProjectFromStream(TStream* stream, const UString& fileName, const UString& buttonsFolder,
                                     const UString& programVersion, bool isEffect, bool& newer, bool& converted,
                                     bool mergeStoredEffects);
// Merges the user's effects ("effectuser.ini", saved back when the project
// updated one of them) and the common effect store ("effectstore.ini",
// never saved) of the "%effects%" folder into the document.
void MergeStoredEffectsIntoProject(TIniFile* document);

// Releases the callback's state (at exit).
void FinalizeOpenZylProject();

}  // namespace tamrel
