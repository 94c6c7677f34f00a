// Pseudo-random numbers: the process-wide linear congruential generator that
// the show engine seeds and draws from, and generator objects whose state can
// be saved and restored as text (the same generator as an object, and a
// counter run through MD5). None of them is meant for secrets.
#pragma once

#include <array>
#include <cstdint>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/text/kxByteString.h"

namespace tamrel {

// --- The process-wide generator (seed 0 at start) ---

void SetGlobalSeed(uint32_t seed);
// Seed = Seed * 1664525 + 1013904223 (mod 2^32); answers the new seed.
uint32_t NextGlobalRandom();
// The low 23 bits of NextGlobalRandom as a fraction in [0, 1).
float NextGlobalRandomFloat();

// --- Generator objects ---

// NextRandom and NextRandomFloat are each defined through the other, so a
// descendant overrides at least NextRandom.
class TRandomGenerator : public TRefObject {
public:
  // 0 when n < 1 (without drawing); otherwise NextRandom modulo n.
  virtual uint32_t RandomBelow(int32_t n);
  virtual uint32_t NextRandom();
  virtual float NextRandomFloat();
  // Seeds from the run time's generator, itself seeded from the clock once.
  virtual void RandomizeSeed();
  virtual void SetRandomSeed(int32_t seed) = 0;
  virtual TByteString GetRandomState() = 0;
  virtual void SetRandomState(const TByteString& state) = 0;

  UString GetRandomStateText() { return GetRandomState().ToText(); }
  void SetRandomStateText(const UString& text) { SetRandomState(TByteString::FromText(text)); }
};

// The process-wide linear congruential generator as an object (the name's
// spelling is the one saved states and callers know).
class TKhnutLewisRandom : public TRandomGenerator {
public:
  uint32_t NextRandom() override;
  void SetRandomSeed(int32_t seed) override { fSeed = static_cast<uint32_t>(seed); }
  // The seed as unsigned decimal text.
  TByteString GetRandomState() override;
  // The low 32 bits of a 64-bit decimal number; 0 when malformed.
  void SetRandomState(const TByteString& state) override;

private:
  uint32_t fSeed = 0;
};

// Each number is the XOR of the four words of the MD5 digest of a 12-byte
// state: the seed (32-bit) and a counter (64-bit), both little-endian, the
// counter stepping once per number.
class THashRandom : public TRandomGenerator {
public:
  static constexpr int32_t kStateSize = 12;

  uint32_t NextRandom() override;
  // Seed = seed, counter = 0.
  void SetRandomSeed(int32_t seed) override;
  // Upper-case hexadecimal pairs of the state bytes up to the last that is
  // not zero (empty for an all-zero state).
  TByteString GetRandomState() override;
  // Byte i is the hexadecimal pair at 2i (0-based); missing pairs give 0 and
  // a lone final digit is read alone.
  void SetRandomState(const TByteString& state) override;

private:
  std::array<uint8_t, kStateSize> fState{};
};

TRef<TRandomGenerator> CreateHashRandom(bool randomize);

using TRandomGeneratorFactory = TRef<TRandomGenerator> (*)(bool randomize);
// Set to CreateHashRandom at start-up; a slot for a program that wants
// another kind of generator.
extern TRandomGeneratorFactory RandomGeneratorFactory;

void InitializeRandom();

}  // namespace tamrel
