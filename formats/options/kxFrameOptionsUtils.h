// Option stores: single option values addressed by one path text, so that
// dialogs, the project and the program settings name every option the same
// way. The path is also the name of the editor that shows the option, so a
// whole options list loads from, saves to and compares with a store in one
// call.
//
// Path grammar: ":" section ":" key [ "=" match ] [ ":" default ], for
// example ":Main:sav_autorecovery:1" or "::opt_bstyle=1:1". Paths sharing a
// key with different matches act as radio buttons: reading gives "1" where
// the stored value is the match, and writing "1" stores the match.
//
// Nothing raises: an invalid path reads empty and writes nothing, a store
// without its document reads empty and ignores writes, malformed numbers
// read as 0. A store is used on the thread that owns its document.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "core/text/kxByteString.h"

namespace tamrel {

class IFrameOptionsList;
class IOptionsProp;
class TIniFile;
class TIniList;

class TOptionsStore : public TRefObject {
public:
  // --- Options-list properties, named by their paths ---

  // Writes the editor's value text to its path.
  virtual void SaveProp(IOptionsProp* prop);
  // Sets the editor from its path's text.
  virtual void LoadProp(IOptionsProp* prop);
  // Sets changed when the path's text differs from the editor's.
  virtual void CompareProp(IOptionsProp* prop, bool& changed);

  // --- Raw values of a section and key, served by descendants ---

  virtual void WriteRaw(const TByteString& section, const TByteString& key, const TByteString& value) = 0;
  virtual TByteString ReadRaw(const TByteString& section, const TByteString& key) = 0;

  // --- Values by path ---

  // The stored value, or the path's default when there is none; for a
  // match path "1" or "0" (byte-for-byte comparison).
  virtual TByteString ReadValue(const UString& path);
  // For a match path only "1" writes, storing the match.
  virtual void WriteValue(const UString& path, const TByteString& value);

  UString ReadString(const UString& path);
  int32_t ReadInteger(const UString& path);
  double ReadFloat(const UString& path);
  // True exactly for the one byte "1".
  bool ReadBool(const UString& path);
  void WriteString(const UString& path, const UString& text);
  void WriteInteger(const UString& path, int32_t value);
  // At most 16 decimals, trailing zeros and a bare point removed.
  void WriteFloat(const UString& path, double value);
  void WriteBool(const UString& path, bool value);
  // Writes the path's default.
  void ResetToDefault(const UString& path);

  // --- Whole options lists (only properties that hold a value) ---

  void LoadOptionsList(IFrameOptionsList* list);
  void SaveOptionsList(IFrameOptionsList* list);
  // True as soon as one property differs; the walk stops there.
  bool OptionsListChanged(IFrameOptionsList* list);

private:
  void LoadVisited(IOptionsProp* prop, bool& stop);
  void SaveVisited(IOptionsProp* prop, bool& stop);
  void CompareVisited(IOptionsProp* prop, bool& stop);
};

// Values in the sections of an object-text document; an empty section name
// addresses the lines before the first header.
class TIniOptionsStore : public TOptionsStore {
public:
  explicit TIniOptionsStore(TRef<TIniFile> document = nullptr);

  TIniFile* Document() const noexcept { return fDocument.Get(); }
  void SetDocument(TRef<TIniFile> document);

  void WriteRaw(const TByteString& section, const TByteString& key, const TByteString& value) override;
  TByteString ReadRaw(const TByteString& section, const TByteString& key) override;

  void Cleanup() override;

protected:
  ~TIniOptionsStore() override;

private:
  TRef<TIniFile> fDocument;
};

// Values in the keyed lines of one list (a section or object block); only
// paths with an empty section reach it.
class TItemOptionsStore : public TOptionsStore {
public:
  explicit TItemOptionsStore(TRef<TIniList> list = nullptr);

  TIniList* List() const noexcept { return fList.Get(); }
  void SetList(TRef<TIniList> list);

  void WriteRaw(const TByteString& section, const TByteString& key, const TByteString& value) override;
  TByteString ReadRaw(const TByteString& section, const TByteString& key) override;

  void Cleanup() override;

protected:
  ~TItemOptionsStore() override;

private:
  TRef<TIniList> fList;
};

// One option bound to a store, which it holds for its lifetime.
class TOptionLink : public TRefObject {
public:
  TOptionLink(TRef<TOptionsStore> store, UString path);

  TOptionsStore* Store() const noexcept { return fStore.Get(); }
  const UString& Path() const noexcept { return fPath; }

  TByteString ReadValue() { return fStore->ReadValue(fPath); }
  UString ReadString() { return fStore->ReadString(fPath); }
  int32_t ReadInteger() { return fStore->ReadInteger(fPath); }
  double ReadFloat() { return fStore->ReadFloat(fPath); }
  bool ReadBool() { return fStore->ReadBool(fPath); }
  void WriteValue(const TByteString& value) { fStore->WriteValue(fPath, value); }
  void WriteString(const UString& text) { fStore->WriteString(fPath, text); }
  void WriteInteger(int32_t value) { fStore->WriteInteger(fPath, value); }
  void WriteFloat(double value) { fStore->WriteFloat(fPath, value); }
  void WriteBool(bool value) { fStore->WriteBool(fPath, value); }

  void Cleanup() override;

private:
  TRef<TOptionsStore> fStore;
  UString fPath;
};

// --- Paths without a store ---

// True for a valid path, with its section, key-spec and default (empty
// when absent).
bool PathParts(const UString& path, UString& section, UString& keySpec, UString& defaultText);
// True when the key-spec holds '=': it is cut down to the key (trailing
// blanks and controls removed) and the match (leading ones removed) is
// returned.
bool SplitKeyMatch(UString& keySpec, UString& match);
// The default field; empty when absent or when the path is invalid.
TByteString PathDefaultBytes(const UString& path);
UString PathDefaultText(const UString& path);
int32_t PathDefaultInteger(const UString& path);
bool PathDefaultBool(const UString& path);

}  // namespace tamrel
