// TMustacheParser fills a text template written in a small subset of the
// Mustache notation: {{name}} placeholders, {{#name}} and {{^name}}
// sections closed by {{/name}}, and {{!comments}}. Every value and every
// section condition is asked from the owner through two hooks (or from a
// derived class). The template and the result are UTF-8 bytes; a byte-order
// mark in front of the template is kept out of the expansion and written
// again in front of the saved result.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/text/kxByteString.h"

namespace tamrel {

class TStream;

using TMustacheValueHook = TMethod<UString(TRefObject* sender, const UString& name)>;
using TMustacheSectionHook = TMethod<bool(TRefObject* sender, const UString& name)>;

// How placeholder values are written into the result. Templates here are
// HTML pages that show file names and other user text, so values are
// HTML-escaped unless the owner fills a plain-text template.
enum class TValueEscaping : uint8_t { Html, None };

class TMustacheParser : public TRefObject {
public:
  // Answers OnGetValue, or an empty text without a hook.
  virtual UString GetValue(const UString& name);
  // Answers OnGetSection, or false without a hook.
  virtual bool GetSection(const UString& name);

  void SetTemplateText(const UString& text) { fTemplate = TByteString::FromText(text); }
  UString GetTemplateText() const { return fTemplate.ToText(); }
  // Through the OpenReadStream hook; false when the file cannot be opened or
  // read.
  bool LoadTemplate(const UString& fileName);
  // Everything from the stream's position to its end; on a short read the
  // template becomes empty and the answer is false.
  bool LoadTemplateFromStream(TStream* stream);

  // Clears the result and fills it from the template byte offset start; a
  // negative start skips a leading byte-order mark.
  void Expand(int32_t start = -1);
  UString GetResultText() const { return fResult.ToText(); }
  const TByteStringBuilder& Result() const { return fResult; }
  // Through the OpenWriteStream hook (truncating); false when the file cannot
  // be opened or a write falls short.
  bool SaveResult(const UString& fileName);
  // The template's byte-order mark (when it has one), then the result.
  bool SaveResultToStream(TStream* stream);

  // The parser does not own the hooks' receivers.
  TMustacheValueHook OnGetValue;
  TMustacheSectionHook OnGetSection;
  TValueEscaping ValueEscaping = TValueEscaping::Html;

private:
  struct TTag;
  struct TOpenSection;

  bool HasByteOrderMark() const;
  bool FindTag(int32_t position, TTag& tag) const;
  void CopyTemplate(int32_t start, int32_t end);
  void AppendValue(const UString& value);

  TByteString fTemplate;
  TByteStringBuilder fResult;
};

}  // namespace tamrel
