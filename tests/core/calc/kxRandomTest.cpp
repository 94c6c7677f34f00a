/*
 * Tests for the random number sources: a global generator, the linear congruential
 * TKhnutLewisRandom, the abstract TRandomGenerator base and the hash-based generator made by
 * CreateHashRandom. Sequences are checked against fixed values, and state is saved and restored
 * through its text form, so a restored generator must repeat the numbers that followed the save. A
 * subclass that supplies only floats reaches the base class's NextRandom, which scales a float
 * draw up to 32 bits.
 */
#include "core/calc/kxRandom.h"

#include <gtest/gtest.h>

#include <vector>

namespace tamrel {
namespace {

TEST(GlobalRandom, SequenceFromSeedZero) {
  SetGlobalSeed(0);
  // From seed 0 the first value is the added constant 1013904223 alone; reseeding restarts the
  // same sequence.
  EXPECT_EQ(NextGlobalRandom(), 1013904223u);
  EXPECT_EQ(NextGlobalRandom(), 1196435762u);
  SetGlobalSeed(0);
  EXPECT_EQ(NextGlobalRandom(), 1013904223u);
}

TEST(GlobalRandom, FloatIsTheLow23BitsAsAFraction) {
  // The expected value uses the same multiply-add step, wrapping in 32 bits, from seed 12345.
  const uint32_t next = 12345u * 1664525u + 1013904223u;
  SetGlobalSeed(12345);
  const float value = NextGlobalRandomFloat();
  // Only the low 23 bits are used, divided by 2^23, so results lie in [0, 1).
  EXPECT_EQ(value, static_cast<float>(next & 0x7FFFFF) / 8388608.0f);
  for (int i = 0; i < 10000; ++i) {
    const float x = NextGlobalRandomFloat();
    ASSERT_GE(x, 0.0f);
    ASSERT_LT(x, 1.0f);
  }
}

TEST(KhnutLewisRandom, StateRoundTripsAsDecimalText) {
  TRef<TKhnutLewisRandom> generator = MakeRef<TKhnutLewisRandom>();
  generator->SetRandomSeed(0);
  // The state text is the current 32-bit state in decimal.
  EXPECT_EQ(generator->GetRandomStateText(), u"0");
  EXPECT_EQ(generator->NextRandom(), 1013904223u);
  EXPECT_EQ(generator->GetRandomStateText(), u"1013904223");

  std::vector<uint32_t> sequence;
  for (int i = 0; i < 5; ++i) sequence.push_back(generator->NextRandom());
  // Restoring the text saved after the first draw replays the next five numbers.
  generator->SetRandomStateText(u"1013904223");
  for (uint32_t expected : sequence) EXPECT_EQ(generator->NextRandom(), expected);

  generator->SetRandomSeed(-1);
  EXPECT_EQ(generator->GetRandomStateText(), u"4294967295");  // unsigned text
  generator->SetRandomStateText(u"4294967297");               // low 32 bits
  EXPECT_EQ(generator->GetRandomStateText(), u"1");
  // Text that is not a plain number resets the state to 0.
  generator->SetRandomStateText(u"12x");
  EXPECT_EQ(generator->GetRandomStateText(), u"0");
}

TEST(RandomGenerator, RandomBelowAndTheFloatForm) {
  TRef<TKhnutLewisRandom> generator = MakeRef<TKhnutLewisRandom>();
  generator->SetRandomSeed(0);
  // Bounds of zero or below return 0 without advancing the state.
  EXPECT_EQ(generator->RandomBelow(0), 0u);
  EXPECT_EQ(generator->RandomBelow(-5), 0u);
  EXPECT_EQ(generator->GetRandomStateText(), u"0");  // nothing drawn
  // A positive bound takes the next draw modulo the bound.
  EXPECT_EQ(generator->RandomBelow(1000), 1013904223u % 1000);
  generator->SetRandomSeed(0);
  EXPECT_EQ(generator->NextRandomFloat(), static_cast<float>(1013904223u & 0x7FFFFF) / 8388608.0f);
}

// A generator that supplies only floats, to reach the base NextRandom.
class TFloatOnlyRandom : public TRandomGenerator {
public:
  float NextRandomFloat() override { return fValue; }
  void SetRandomSeed(int32_t) override {}
  TByteString GetRandomState() override { return {}; }
  void SetRandomState(const TByteString&) override {}
  float fValue = 0.0f;
};

TEST(RandomGenerator, NextRandomScalesTheFloat) {
  TRef<TFloatOnlyRandom> generator = MakeRef<TFloatOnlyRandom>();
  generator->fValue = 0.5f;
  // The base NextRandom multiplies the float by 2^32: 0.5 gives 2^31, and the largest 23-bit
  // fraction gives 2^32 - 2^9.
  EXPECT_EQ(generator->NextRandom(), 2147483648u);
  generator->fValue = 1.0f - 1.0f / 8388608.0f;
  EXPECT_EQ(generator->NextRandom(), 4294967296u - 512u);
}

TEST(HashRandom, FirstNumberDigestsTheSeedAndCounter) {
  TRef<TRandomGenerator> generator = CreateHashRandom(false);
  // A generator created without a randomized seed starts with empty state text.
  EXPECT_EQ(generator->GetRandomStateText(), u"");
  generator->SetRandomSeed(1);
  // State text is the hex bytes of the seed and then of the counter, with trailing zero bytes left
  // out: seed 1 alone shows as '01', and after one draw the counter adds '01'.
  EXPECT_EQ(generator->GetRandomStateText(), u"01");
  // XOR of the words of MD5(01 00 00 00, eight zero bytes).
  EXPECT_EQ(generator->NextRandom(), 4134762334u);
  EXPECT_EQ(generator->GetRandomStateText(), u"0100000001");
  EXPECT_EQ(generator->NextRandom(), 1609446353u);
}

TEST(HashRandom, StateTextRestoresTheSequence) {
  TRef<TRandomGenerator> generator = CreateHashRandom(false);
  generator->SetRandomSeed(-123456);
  for (int i = 0; i < 300; ++i) generator->NextRandom();  // counter past one byte
  const UString saved = generator->GetRandomStateText();
  // Four seed bytes plus two counter bytes for 300 give twelve hex digits.
  EXPECT_EQ(saved.size(), 12u);
  std::vector<uint32_t> sequence;
  for (int i = 0; i < 5; ++i) sequence.push_back(generator->NextRandom());

  TRef<TRandomGenerator> other = CreateHashRandom(false);
  other->SetRandomStateText(saved);
  for (uint32_t expected : sequence) EXPECT_EQ(other->NextRandom(), expected);
}

TEST(HashRandom, ShortAndOddStateTexts) {
  TRef<TRandomGenerator> generator = CreateHashRandom(false);
  generator->SetRandomStateText(u"0A0");  // a lone final digit is read alone
  EXPECT_EQ(generator->GetRandomStateText(), u"0A");
  // The odd final F becomes the byte 0F and is written back with its leading zero.
  generator->SetRandomStateText(u"01000000F");
  EXPECT_EQ(generator->GetRandomStateText(), u"010000000F");
  // Empty text gives the same empty state as a new generator.
  generator->SetRandomStateText(u"");
  EXPECT_EQ(generator->GetRandomStateText(), u"");
}

TEST(HashRandom, FactoryAndRandomizedSeeds) {
  // The factory is set and gives a generator whose state text starts empty.
  ASSERT_NE(RandomGeneratorFactory, nullptr);
  TRef<TRandomGenerator> plain = RandomGeneratorFactory(false);
  EXPECT_EQ(plain->GetRandomStateText(), u"");
  // Two randomized generators draw different seeds from the run time's
  // generator (equal seeds would need a repeat of two 31-bit draws).
  TRef<TRandomGenerator> first = CreateHashRandom(true);
  TRef<TRandomGenerator> second = CreateHashRandom(true);
  EXPECT_NE(first->GetRandomStateText(), second->GetRandomStateText());
}

}  // namespace
}  // namespace tamrel
