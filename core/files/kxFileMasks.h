// File-name masks such as "*.jpg;*.png|~*": a list of include masks and,
// after '|', a list of exclude masks, each compiled into a chain of matcher
// parts. Matching ignores case and treats the dot as classic file masks do:
// "*.*" also matches names without a dot, "x.*" matches "x".
//
// Case is ignored by lower-casing the literals and the name (ICU, root
// locale: the same result whatever the user's language). A few characters
// lower-case to more units than they had ('İ'); a literal then matches only
// where it fits into both the name and its lower-cased copy.
//
// A compiled mask is read-only while matching (the per-test state lives in
// TCheckParams), so one thread at a time may test names against it.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "core/base/kpExceptions.h"

namespace tamrel {

TAMREL_EXCEPTION(EFileMaskParsing, TCommonException);

// The state of one test of a name against a mask.
struct TCheckParams {
  explicit TCheckParams(const UString& name);
  // The lower-cased copy, made when a literal part first needs it.
  const UString& LoweredName();

  const UString& Name;
  UString Lowered;
  int32_t LoweredLength = 0;
  int32_t NameLength;
  bool LoweredMade = false;
};

// One element of a single mask; it owns the rest of its chain.
class TMaskPart : public TRefObject {
public:
  // Whether the name from the 1-based position on matches this part and the
  // rest of the chain; `dots` is the number of '.' of the name before it.
  virtual bool Match(TCheckParams& check, int32_t position, int32_t dots) = 0;

  TMaskPart* Next() const noexcept { return fNext.Get(); }
  void SetNext(TRef<TMaskPart> next) { fNext = std::move(next); }

private:
  TRef<TMaskPart> fNext;
};

// A literal, kept lower-cased.
class TEqualPart : public TMaskPart {
public:
  explicit TEqualPart(const UString& text);
  bool Match(TCheckParams& check, int32_t position, int32_t dots) override;
  const UString& Text() const noexcept { return fText; }

private:
  UString fText;
  int32_t fLength;
};

// '*': any run of characters, the empty one included.
class TAnyChars : public TMaskPart {
public:
  bool Match(TCheckParams& check, int32_t position, int32_t dots) override;
};

// '?': exactly one character.
class TSingleChar : public TMaskPart {
public:
  bool Match(TCheckParams& check, int32_t position, int32_t dots) override;
};

// '.': a dot of the name, or, for the first dot of the mask, the end of a
// name that has none.
class TDotChar : public TMaskPart {
public:
  explicit TDotChar(int32_t ordinal) : fOrdinal(ordinal) {}
  bool Match(TCheckParams& check, int32_t position, int32_t dots) override;

private:
  int32_t fOrdinal;  // 0 for the first '.' of its single mask
};

// One mask without separators; it owns the rest of its list.
class TSingleFileMask : public TRefObject {
public:
  // Compiles a mask that may not hold ',', ';' or '|'; nothing happens when
  // the text is unchanged. Raises EFileMaskParsing.
  void SetMask(const UString& text);
  // False for a mask without parts.
  bool Match(const UString& name);
  bool Match(TCheckParams& check);

  const UString& MaskText() const noexcept { return fMaskText; }
  TMaskPart* FirstPart() const noexcept { return fFirstPart.Get(); }
  TSingleFileMask* Next() const noexcept { return fNext.Get(); }

private:
  friend class TCompoundFileMask;
  // Builds the chain from text[start..stop) (0-based); a separator in it
  // raises the single-mask format error.
  void Parse(const UString& text, std::size_t start, std::size_t stop);

  TRef<TSingleFileMask> fNext;
  TRef<TMaskPart> fFirstPart;
  UString fMaskText;
};

class TCompoundFileMask : public TRefObject {
public:
  // Builds the include and exclude lists; nothing happens when the text is
  // that of the last compilation. An empty text matches every name. On a
  // failure (EFileMaskParsing) the lists stay as far as they were built and
  // the text is remembered.
  void Compile(const UString& text);
  // False when an exclude mask matches; otherwise true when there are no
  // include masks or one of them matches.
  bool Matches(const UString& name);

  const UString& MaskText() const noexcept { return fMaskText; }
  TSingleFileMask* FirstInclude() const noexcept { return fIncludes.Get(); }
  TSingleFileMask* FirstExclude() const noexcept { return fExcludes.Get(); }

private:
  UString fMaskText;
  TRef<TSingleFileMask> fIncludes;
  TRef<TSingleFileMask> fExcludes;
};

}  // namespace tamrel
