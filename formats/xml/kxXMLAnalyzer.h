// The streaming XML tokenizer and the loading of an XML document from a
// stream into a container element. The analyser pulls UTF-16 characters in
// blocks from a stream text reader, which decides the encoding from the bytes
// (the document's encoding declaration is not read); it never holds the
// whole document.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "core/base/Hooks.h"
#include "formats/xml/kxDOM.h"

namespace tamrel {

class TStream;

// Fills buffer[count...] up to the limit; false when decoding failed.
using TCharacterSource = TMethod<bool(std::span<char16_t> buffer, int32_t& count, int32_t limit)>;

class TXMLAnalyzer : public TAnalyzer {
public:
  static constexpr int32_t kInitialBufferSize = 65536;
  // A reference cut by the end of the buffered characters is carried whole
  // into the next text token when it starts this close to that end.
  static constexpr int32_t kMaxCarriedReference = 32;

  void SetSource(TCharacterSource source) noexcept { fSource = source; }
  // Passes a reader's block notification on to OnProgress, as sent by this
  // analyser.
  void ForwardProgress(TRefObject* sender, int32_t position, int32_t maxValue);

  int64_t Position() override { return fDiscarded + fTokenStart; }
  int32_t TokenLength() override { return fTokenLength; }
  // At the end of the input: 0, and the stored kind stays that of the last
  // token.
  uint8_t NextToken() override;
  bool GetTagName(UString& name) override;
  bool IsEndOf(const UString& name) override;
  bool ReadAttribute(UString& name, UString& value) override;
  void ReadText(TXMLText* node) override;
  void ReadComment(TXMLComments* node) override;
  void ReadCDATA(TXMLCDATA* node) override;

private:
  // Makes the character at scan + offset available, filling the buffer (and
  // so moving the unread characters to its front) as needed.
  bool Have(int32_t offset);
  bool Fill();
  char16_t At(int32_t offset) const noexcept { return fBuffer[static_cast<std::size_t>(fScan + offset)]; }
  // Offset of the first non-whitespace character from offset on.
  int32_t SkipWhitespace(int32_t offset);
  // Offset after the run of name characters from offset on.
  int32_t SkipName(int32_t offset);
  // Ends the current token at scan + length and stores its kind.
  uint8_t Take(int32_t length, uint8_t kind);

  uint8_t ScanText();
  // Offset of a "&" among the last characters before offset whose reference
  // has no ";" yet, or -1.
  int32_t UnfinishedReference(int32_t offset) const noexcept;
  uint8_t ScanMarkup();
  uint8_t ScanTag();
  uint8_t ScanAttribute();
  // Offset after the first closing run from offset on, or of the input's end.
  int32_t ScanToEndOfComment(int32_t offset);
  int32_t ScanToEndOfCDATA(int32_t offset);
  int32_t ScanToEndOfInstruction(int32_t offset);
  int32_t ScanToEndOfDeclaration(int32_t offset);
  // The current token's characters.
  UString TokenText() const;

  // Not zero-filled: only the first fValid units are ever read.
  std::unique_ptr<char16_t[]> fBuffer;
  int32_t fCapacity = 0;
  int32_t fScan = 0;
  int32_t fValid = 0;
  bool fInTag = false;
  TCharacterSource fSource;
  UString fTagName;
  int64_t fDiscarded = 0;
  int32_t fTokenStart = 0;
  int32_t fTokenLength = 0;
  uint8_t fKind = xt_End;
  // False for an attribute token that is no name, "=" and quoted value.
  bool fAttributeValid = false;
};

// Results of XMLLoadFromStream.
enum : uint8_t {
  xl_Loaded = 0,
  xl_NoConverter = 1,  // no text converter accepts the first bytes
  xl_ParseFailed = 2,  // mismatched or unclosed element, bad attribute, refused tag
  xl_NoContainer = 3,
};

// Reads the whole document from the stream into the container's content;
// exceptions of the stream pass through.
uint8_t XMLLoadFromStream(TStream* stream, TXMLElement* container);

}  // namespace tamrel
