/*
 * Implements the process-wide linear congruential generator on an atomic seed, together with the
 * generator objects. The base class converts between integers and fractions, and seeds from a
 * mutex-guarded std::minstd_rand. TKhnutLewisRandom steps its own copy of the linear congruential
 * seed. THashRandom hashes a 12-byte seed-and-counter state with MD5. InitializeRandom installs
 * CreateHashRandom as the factory, and until it runs RandomGeneratorFactory is null.
 */
#include "core/calc/kxRandom.h"

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <mutex>
#include <random>

#include "core/calc/kxMD5.h"

namespace tamrel {
namespace {

constexpr uint32_t kLcgMultiplier = 1664525;
constexpr uint32_t kLcgIncrement = 1013904223;

std::atomic<uint32_t> gGlobalSeed{0};

constexpr uint32_t LcgStep(uint32_t seed) { return seed * kLcgMultiplier + kLcgIncrement; }

// A value in [1, 2) built from the low 23 bits as the mantissa, minus 1.
float FractionFromLowBits(uint32_t bits) { return std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u) - 1.0f; }

// The run time's own generator, seeded from the clock on first use and
// shared by every thread that randomizes a generator object.
uint32_t RunTimeRandomSeedMix() {
  // Both statics are created once with thread-safe initialisation, and the mutex then serialises
  // every draw from the shared engine.
  static std::mutex lock;
  static std::minstd_rand engine(static_cast<uint32_t>(
      std::chrono::system_clock::now().time_since_epoch().count()));
  std::uniform_int_distribution<uint32_t> below(0, 0x7FFFFFFE);
  std::lock_guard guard(lock);
  const uint32_t first = below(engine);
  const uint32_t second = below(engine);
  // The two draws are 31 bits each. The first, doubled, covers bits 1 to 31 and the second covers
  // bits 0 to 30, so the XOR spreads over all 32 bits.
  return (first * 2) ^ second;
}

}  // namespace

TRandomGeneratorFactory RandomGeneratorFactory = nullptr;

void SetGlobalSeed(uint32_t seed) { gGlobalSeed.store(seed, std::memory_order_relaxed); }

uint32_t NextGlobalRandom() {
  // The compare-exchange loop makes concurrent callers each advance the seed by exactly one step.
  // On failure it reloads seed, so the value returned is the one this caller stored.
  uint32_t seed = gGlobalSeed.load(std::memory_order_relaxed);
  while (!gGlobalSeed.compare_exchange_weak(seed, LcgStep(seed), std::memory_order_relaxed)) {
  }
  return LcgStep(seed);
}

float NextGlobalRandomFloat() { return FractionFromLowBits(NextGlobalRandom()); }

// --- TRandomGenerator ---

uint32_t TRandomGenerator::RandomBelow(int32_t n) {
  if (n < 1) return 0;
  return NextRandom() % static_cast<uint32_t>(n);
}

uint32_t TRandomGenerator::NextRandom() {
  // The fraction in [0, 1) is scaled to the 32-bit range and rounded to the nearest integer.
  const float scaled = NextRandomFloat() * 4294967296.0f;
  return static_cast<uint32_t>(static_cast<int64_t>(std::nearbyint(scaled)));
}

float TRandomGenerator::NextRandomFloat() { return FractionFromLowBits(NextRandom()); }

// The 32-bit mix is reinterpreted as a signed value for SetRandomSeed.
void TRandomGenerator::RandomizeSeed() { SetRandomSeed(static_cast<int32_t>(RunTimeRandomSeedMix())); }

// --- TKhnutLewisRandom ---

uint32_t TKhnutLewisRandom::NextRandom() {
  // This is the same step as NextGlobalRandom, but on this object's seed only, so the global seed
  // is neither read nor moved.
  fSeed = LcgStep(fSeed);
  return fSeed;
}

TByteString TKhnutLewisRandom::GetRandomState() { return TByteString::FromInt64(fSeed); }

void TKhnutLewisRandom::SetRandomState(const TByteString& state) {
  fSeed = static_cast<uint32_t>(state.ToInt64Def(0));
}

// --- THashRandom ---

uint32_t THashRandom::NextRandom() {
  TMD5Digest digest;
  // The hash covers all 12 bytes, so both the seed and the counter change the output.
  MD5Buffer(digest, fState, 0, kStateSize);
  uint32_t result = 0;
  for (int32_t word = 0; word < 4; ++word) result ^= static_cast<uint32_t>(ReadInt32At(digest.data(), 4 * word));
  // The counter at bytes 4 to 11 steps after hashing, so the first number after SetRandomSeed
  // comes from counter 0. The unsigned sum wraps the counter to 0 after its largest value.
  const int64_t counter = ReadInt64At(fState.data(), 4);
  WriteInt64At(fState.data(), 4, static_cast<int64_t>(static_cast<uint64_t>(counter) + 1));
  return result;
}

void THashRandom::SetRandomSeed(int32_t seed) {
  WriteInt32At(fState.data(), 0, seed);
  WriteInt64At(fState.data(), 4, 0);
}

TByteString THashRandom::GetRandomState() {
  int32_t used = kStateSize;
  while (used > 0 && fState[used - 1] == 0) --used;
  TByteStringBuilder text;
  for (int32_t i = 0; i < used; ++i) text.InsertHex(-1, fState[i], 2);
  return text.TakeResult();
}

void THashRandom::SetRandomState(const TByteString& state) {
  // Every byte is overwritten, so no part of the previous state survives.
  for (int32_t i = 0; i < kStateSize; ++i) fState[i] = static_cast<uint8_t>(state.HexToInt(2 * i, 2));
}

TRef<TRandomGenerator> CreateHashRandom(bool randomize) {
  TRef<TRandomGenerator> generator = MakeRef<THashRandom>();
  if (randomize) generator->RandomizeSeed();
  return generator;
}

void InitializeRandom() { RandomGeneratorFactory = &CreateHashRandom; }

}  // namespace tamrel
