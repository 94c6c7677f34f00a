// Text readers: UTF-16 text delivered in blocks from a byte stream through a
// text converter, which the stream reader can choose by looking at the first
// bytes; line-by-line reading on top.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "formats/text/kxTextConverter.h"

namespace tamrel {

class TStream;

// Sender, position and maximum (bytes of the stream).
using TOnProgress = TMethod<void(TRefObject* sender, int32_t position, int32_t maxValue)>;

// Holds a position and an attached converter, which it shares and never
// owns: detaching resets the converter.
class TCustomReader : public TRefObject {
public:
  // Called after every block of bytes read.
  TOnProgress OnProgress;

  // Detaches first.
  void Cleanup() override;

  // Moves the reader, its converter and its byte source to the position.
  virtual void SetPosition(const TTextPosition& position) = 0;
  // Resets and forgets the converter; the position becomes zero.
  virtual void Detach();
  // Moves to a character position by decoding from the nearest known point;
  // false (and unmoved) when the text ends first.
  virtual bool SeekChars(int64_t target) = 0;
  // Decodes into buffer[count...] up to the limit. At an undecodable byte
  // another converter is chosen for the rest, when one accepts it.
  virtual bool Read(std::span<char16_t> buffer, int32_t& count, int32_t limit);
  // The byte source of the attached converter.
  virtual int32_t ReadBytes(std::span<uint8_t> buffer, int32_t offset, int32_t count) = 0;
  // The converter for the bytes ahead, or nil when none accepts them.
  virtual TCommonConverter* Detect() = 0;

  // Resets the converter attached before; with nil, false. Otherwise the
  // converter reads this reader's bytes from the position.
  bool AttachConverter(TCommonConverter* converter, const TTextPosition& position);

  const TTextPosition& Position() const noexcept { return fPosition; }
  TCommonConverter* Converter() const noexcept { return fConverter.Get(); }

protected:
  void ConnectConverter();

  TTextPosition fPosition;
  TRef<TCommonConverter> fConverter;

private:
  bool ReadWithAnotherConverter(std::span<char16_t> buffer, int32_t& count, int32_t limit);
};

// Reads the bytes of a stream that the caller keeps alive.
class TStreamReader : public TCustomReader {
public:
  static constexpr int32_t kSampleSize = 512;

  // Detaches, then reads the stream.
  void SetStream(TStream* stream);
  TStream* Stream() const noexcept { return fStream; }

  // Also sets the stream's position to the byte count.
  void SetPosition(const TTextPosition& position) override;
  void Detach() override;
  bool SeekChars(int64_t target) override;
  int32_t ReadBytes(std::span<uint8_t> buffer, int32_t offset, int32_t count) override;
  // Chooses from up to 512 bytes at the stream's position, which it keeps.
  TCommonConverter* Detect() override;

private:
  TStream* fStream = nullptr;
};

// Reads lines, ended by CR, LF, CR LF or LF CR.
class TLineReader : public TStreamReader {
public:
  static constexpr int32_t kLineBufferSize = 65536;

  void Detach() override;
  // The next line without its line end; false at the end of the text.
  bool ReadLine(UString& line);
  // Skips count units; fewer only when the text ends.
  int32_t Skip(int32_t count);

private:
  bool FillLines();
  bool HasUnits() const noexcept { return fLineIndex < fLineCount; }

  std::vector<char16_t> fLines;
  int32_t fLineIndex = 0;
  int32_t fLineCount = 0;
};

}  // namespace tamrel
