#include "text/animation/kxTextTransformer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/macStringUtils.h"
#include "formats/json/kxJSON.h"

namespace tamrel {
namespace {

// glyphsPerLine[i] glyphs on line i, one word per line.
TRef<TTextTransformer> MakeTransformer(const char16_t* rule, const std::vector<int32_t>& glyphsPerLine) {
  // `UpdateRanges` runs once, after every glyph is added, so the ranges cover the whole run. The
  // line index doubles as the word index.
  TRef<TTextTransformer> transformer = NewTextTransformerFromText(rule);
  int32_t x = 0;
  for (int32_t line = 0; line < static_cast<int32_t>(glyphsPerLine.size()); ++line) {
    for (int32_t i = 0; i < glyphsPerLine[line]; ++i, x += 10) transformer->AddGlyph(x, line * 20, line, line, {8, 16});
  }
  transformer->UpdateRanges();
  return transformer;
}

TRef<TTextTransformer> MakeGlyphs(const char16_t* rule, int32_t count) { return MakeTransformer(rule, {count}); }

struct TSpan {
  double From, To;
};

void ExpectRanges(const TTextTransformer& transformer, int32_t phase, const std::vector<TSpan>& spans) {
  // Counts are asserted first so that indexing `spans` stays in bounds.
  ASSERT_EQ(transformer.Count, static_cast<int32_t>(spans.size()));
  for (int32_t i = 0; i < transformer.Count; ++i) {
    const TTimeRangeEx& range = transformer.Glyphs[i]->Ranges[phase];
    EXPECT_NEAR(range.From, spans[i].From, 1e-9) << "glyph " << i << " phase " << phase;
    EXPECT_NEAR(range.To, spans[i].To, 1e-9) << "glyph " << i << " phase " << phase;
  }
}

TEST(TextTransformerTest, DefaultRuleFadesGlyphByGlyph) {
  // Empty, broken and non-object rules all behave like the default rule. In mode 3 (both phases),
  // the ten glyphs fade in one after another over 0 to 0.3 and out over 0.7 to 1, so at 0.5 every
  // glyph is fully shown.
  for (const char16_t* rule : {u"", u"{not json", u"[1,2]", kDefaultTextTransformRule}) {
    SCOPED_TRACE(TextToAnsi(rule));
    auto transformer = MakeGlyphs(rule, 10);
    EXPECT_EQ(transformer->Mode, 3);
    std::vector<TSpan> in, out;
    for (int32_t k = 0; k < 10; ++k) {
      in.push_back({0.03 * k, 0.03 * k + 0.03});
      out.push_back({0.7 + 0.03 * k, 0.7 + 0.03 * k + 0.03});
    }
    ExpectRanges(*transformer, kPhaseIn, in);
    ExpectRanges(*transformer, kPhaseOut, out);
    transformer->SetTime(0.5f);
    for (int32_t k = 0; k < 10; ++k) EXPECT_EQ(transformer->DrawParams[k].Opacity, 1) << k;
  }
}

TEST(TextTransformerTest, GlyphsInMotionAreDrawnByThePhaseAnimator) {
  auto transformer = MakeGlyphs(kDefaultTextTransformRule, 10);
  struct TCase {
    float Time;
    float Opacity0, Opacity1;
  };
  // Glyph 0 fades in over 0 to 0.03, so 0.015 is halfway and gives opacity 0.5. Glyph 1 fades in
  // over 0.03 to 0.06, so 0.045 is its halfway point. At 0.715, glyph 0 is halfway out (0.7 to
  // 0.73) while glyph 1 has not started leaving.
  const TCase cases[] = {
      {0.0f, 0, 0}, {0.015f, 0.5f, 0}, {0.045f, 1, 0.5f}, {0.715f, 0.5f, 1}, {1.0f, 0, 0},
  };
  for (const TCase& c : cases) {
    transformer->SetTime(c.Time);
    EXPECT_NEAR(transformer->DrawParams[0].Opacity, c.Opacity0, 1e-5) << c.Time;
    EXPECT_NEAR(transformer->DrawParams[1].Opacity, c.Opacity1, 1e-5) << c.Time;
    // A piece in motion is drawn about its centre; a resting one at its corner.
    const TGlyphTransform& glyph = *transformer->Glyphs[0];
    const bool moving = c.Opacity0 > 0 && c.Opacity0 < 1;
    // The offset of 4 is half the glyph width of 8.
    EXPECT_EQ(transformer->DrawParams[0].Position.X, glyph.PositionX + (moving ? 4 : 0)) << c.Time;
  }
  // The out phase reuses the in settings with a mirrored animator.
  EXPECT_FALSE(transformer->Effects[kPhaseIn].Animator->Mirrored);
  EXPECT_TRUE(transformer->Effects[kPhaseOut].Animator->Mirrored);
  EXPECT_EQ(transformer->Effects[kPhaseOut].GlyphStyle, 0);
  EXPECT_FALSE(transformer->Effects[kPhaseOut].GlyphReverse);
}

TEST(TextTransformerTest, SlotsOfTheDirections) {
  struct TCase {
    TAnimateDir Dir;
    int32_t N;
    int32_t Slots;
    std::vector<int32_t> Slot;
  };
  // Center2Sides gives 3 slots for 5 elements, with the middle element first; for 4 elements it
  // gives 2 slots, with the middle pair first. AllInOne gives one slot, and no slots at all for no
  // elements.
  const std::vector<TCase> cases = {
      {ad_First2Last, 4, 4, {0, 1, 2, 3}},     {ad_Last2First, 4, 4, {3, 2, 1, 0}},
      {ad_Center2Sides, 5, 3, {2, 1, 0, 1, 2}}, {ad_Center2Sides, 4, 2, {1, 0, 0, 1}},
      {ad_Sides2Cener, 5, 3, {0, 1, 2, 1, 0}},  {ad_Sides2Cener, 4, 2, {0, 1, 1, 0}},
      {as_AllInOne, 3, 1, {0, 0, 0}},           {as_AllInOne, 0, 0, {}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(AnimateSlots(c.Dir, c.N), c.Slots) << int(c.Dir) << " over " << c.N;
    std::vector<int32_t> slots;
    for (int32_t i = 0; i < c.N; ++i) slots.push_back(AnimateSlot(c.Dir, i, c.N));
    EXPECT_EQ(slots, c.Slot) << int(c.Dir) << " over " << c.N;
  }
}

TEST(TextTransformerTest, SlotLengthsAndSpans) {
  // "time" 200 with 4 slots: half the span each, starts spread up to 1 - 0.5.
  auto spread = MakeGlyphs(u"{mod:1,in:{ord:1,dur:100,gl:{g1:{time:200}}}}", 4);
  // Each start is k * (1 - 0.5) / (4 - 1) = k / 6.
  ExpectRanges(*spread, kPhaseIn, {{0, 0.5}, {1.0 / 6, 1.0 / 6 + 0.5}, {1.0 / 3, 1.0 / 3 + 0.5}, {0.5, 1}});
  // "time" 0 gives the shortest slot.
  EXPECT_EQ(AnimateSlotLength({ad_First2Last, 0}, 4, 1), 1e-6);
  EXPECT_EQ(AnimateSlotLength({ad_First2Last, -3}, 4, 1), 1e-6);
  EXPECT_EQ(AnimateSlotLength({ad_First2Last, 1}, 0, 1), 1e-6);
  EXPECT_EQ(AnimateSlotLength({ad_First2Last, 9}, 4, 0.5), 0.5);
  auto instant = MakeGlyphs(u"{mod:1,in:{ord:1,dur:100,gl:{g1:{time:0}}}}", 3);
  // Three glyphs with the minimum length: the middle one is centred on 0.5 and the last ends at 1.
  ExpectRanges(*instant, kPhaseIn, {{0, 1e-6}, {0.5 - 0.5e-6, 0.5 + 0.5e-6}, {1 - 1e-6, 1}});
  // One slot takes the whole span whatever its length.
  const TTimeRange whole = AnimateSlotSpan(0.2, 0.4, 0, 1, 0.01);
  EXPECT_EQ(whole.From, 0.2);
  EXPECT_EQ(whole.To, 0.4);
}

TEST(TextTransformerTest, OrderGroupsTakeTheirElementsInTurn) {
  // Glyphs alternate between the groups. The larger group's three slots apply to both groups, so
  // group 2 last to first puts glyph 1 in slot 2 and glyph 3 in slot 1.
  auto transformer = MakeGlyphs(u"{mod:1,in:{ord:1,dur:100,gl:{gcnt:2,g1:{dir:0,time:100},g2:{dir:1,time:100}}}}", 5);
  const double third = 1.0 / 3;
  // Group 1: glyphs 0, 2, 4 first to last; group 2: glyphs 1, 3 last to first,
  // both over 3 slots.
  ExpectRanges(*transformer, kPhaseIn,
               {{0, third}, {2 * third, 1}, {third, 2 * third}, {third, 2 * third}, {2 * third, 1}});
}

TEST(TextTransformerTest, LineRuleCutsTheSpanBeforeTheGlyphRule) {
  // Order 5 chains a line rule before a glyph rule. Each of the three lines takes a third of the
  // span, and each of its two glyphs takes half of that third, which gives sixths.
  auto transformer = MakeTransformer(u"{mod:1,in:{ord:5,dur:100,ln:{g1:{time:100}},gl:{g1:{time:100}}}}", {2, 2, 2});
  std::vector<TSpan> spans;
  for (int32_t k = 0; k < 6; ++k) spans.push_back({k / 6.0, (k + 1) / 6.0});
  ExpectRanges(*transformer, kPhaseIn, spans);
  EXPECT_EQ(transformer->Effects[kPhaseIn].Rules->AnimUnit, kAnimUnitLine);
  EXPECT_EQ(transformer->Effects[kPhaseIn].Rules->Next->AnimUnit, kAnimUnitGlyph);
}

TEST(TextTransformerTest, SplitOrderStartsAgainInEveryLine) {
  // Two groups split by lines: line 0 takes g1 (first to last), line 1 g2
  // (last to first), both over the whole span.
  auto transformer = MakeTransformer(
      u"{mod:1,in:{ord:1,dur:100,gl:{gcnt:2,split:2,g1:{dir:0,time:100},g2:{dir:1,time:100}}}}", {3, 3});
  const double third = 1.0 / 3;
  ExpectRanges(*transformer, kPhaseIn,
               {{0, third}, {third, 2 * third}, {2 * third, 1}, {2 * third, 1}, {third, 2 * third}, {0, third}});
  EXPECT_EQ(transformer->Effects[kPhaseIn].Rules->SplitUnit, kAnimUnitLine);
}

TEST(TextTransformerTest, RulesSwitchedOffOrAllInOne) {
  // Order codes 8 and 0, and directions 9 and -1, each leave every glyph with the whole span.
  for (const char16_t* rule : {u"{mod:1,in:{ord:8,dur:100,gl:{g1:{time:100}}}}",
                               u"{mod:1,in:{ord:0,dur:100,gl:{g1:{time:100}}}}",
                               u"{mod:1,in:{ord:1,dur:100,gl:{g1:{dir:9,time:50}}}}",
                               u"{mod:1,in:{ord:1,dur:100,gl:{g1:{dir:-1,time:50}}}}"}) {
    SCOPED_TRACE(TextToAnsi(rule));
    auto transformer = MakeGlyphs(rule, 4);
    ExpectRanges(*transformer, kPhaseIn, {{0, 1}, {0, 1}, {0, 1}, {0, 1}});
  }
}

TEST(TextTransformerTest, OutPhaseTakesOrReversesTheInSettings) {
  struct TCase {
    const char16_t* Rule;
    bool Reversed;
    bool Mirrored;
  };
  // Each out phase lasts 50, that is 0.5 to 1, which gives four slots of 0.125. ".eq" copies the
  // in order with a mirrored animator, and ".rev" reverses it unmirrored. An own last-to-first
  // order reverses the slots, and "glrev" switches mirroring off. The style "SlideUp" resolves to
  // built-in index 4.
  const TCase cases[] = {
      {u"{mod:3,in:{ord:1,dur:50,glstl:\"SlideUp\",gl:{g1:{dir:0,time:100}}},out:{effstl:\".eq\",dur:50}}", false,
       true},
      {u"{mod:3,in:{ord:1,dur:50,glstl:\"SlideUp\",gl:{g1:{dir:0,time:100}}},out:{effstl:\".rev\",dur:50}}", true,
       false},
      {u"{mod:3,in:{dur:50},out:{ord:1,dur:50,glstl:\"SlideUp\",gl:{g1:{dir:1,time:100}}}}", true, true},
      {u"{mod:3,in:{dur:50},out:{ord:1,dur:50,glrev:1,glstl:\"SlideUp\",gl:{g1:{dir:1,time:100}}}}", true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(TextToAnsi(c.Rule));
    auto transformer = MakeGlyphs(c.Rule, 4);
    std::vector<TSpan> out;
    for (int32_t k = 0; k < 4; ++k) {
      const int32_t slot = c.Reversed ? 3 - k : k;
      out.push_back({0.5 + 0.125 * slot, 0.5 + 0.125 * (slot + 1)});
    }
    ExpectRanges(*transformer, kPhaseOut, out);
    const TEffectParams& effect = transformer->Effects[kPhaseOut];
    EXPECT_EQ(effect.Animator->Mirrored, c.Mirrored);
    EXPECT_EQ(effect.GlyphReverse, !c.Mirrored);
    EXPECT_EQ(effect.GlyphStyle, 4);
  }
  // ".eq" and ".rev" need the in phase.
  auto without = MakeGlyphs(u"{mod:2,in:{ord:1,dur:50},out:{effstl:\".eq\",dur:50}}", 2);
  EXPECT_FALSE(without->Effects[kPhaseOut].SetRangeTime);
  ExpectRanges(*without, kPhaseOut, {{0, 0}, {0, 0}});
}

TEST(TextTransformerTest, PhasesWithoutDurationAreOff) {
  // A negative duration, mode 0, a non-number duration, and an out phase with a duration of 0 or
  // none each leave the phase off. The in progress then rests at 1 and the out progress at 0.
  for (const char16_t* rule : {u"{mod:3,in:{ord:1,dur:-5},out:{ord:1}}", u"{mod:0,in:{dur:30},out:{dur:30}}",
                               u"{mod:3,in:{dur:\"x\"},out:{dur:0}}"}) {
    SCOPED_TRACE(TextToAnsi(rule));
    auto transformer = MakeGlyphs(rule, 2);
    for (int32_t phase : {kPhaseIn, kPhaseOut}) {
      ExpectRanges(*transformer, phase, {{0, 0}, {0, 0}});
      EXPECT_EQ(transformer->Glyphs[0]->Progress[phase], phase == kPhaseIn ? 1 : 0);
    }
    // Without a range in either phase a glyph keeps the opacity of its reset.
    transformer->SetTime(0.3f);
    EXPECT_EQ(transformer->DrawParams[1].Opacity, 0);
  }
}

TEST(TextTransformerTest, GlyphStyleFallsBackToThePhaseAnimation) {
  // An unknown style name gives index -1. The phase then uses its own "ga" animation, or, without
  // one, a fade on opacity only. At 0.25 of the one glyph's 0 to 1 range, that fade draws opacity
  // 0.25.
  auto own = MakeGlyphs(u"{mod:1,in:{dur:100,glstl:\"Nope\",ga:{sm:1,kf:[0],par:{sz0:{x:10,y:10}}}}}", 1);
  EXPECT_EQ(own->Effects[kPhaseIn].GlyphStyle, -1);
  EXPECT_EQ(own->Effects[kPhaseIn].Animator->Smoothing, 1);
  ASSERT_TRUE(own->Effects[kPhaseIn].Animator->ListOf(kGlyphOpZoom));
  auto fade = MakeGlyphs(u"{mod:1,in:{dur:100,glstl:\"Nope\"}}", 1);
  EXPECT_EQ(fade->Effects[kPhaseIn].GlyphStyle, -1);
  ASSERT_TRUE(fade->Effects[kPhaseIn].Animator->ListOf(kGlyphOpOpacity));
  EXPECT_FALSE(fade->Effects[kPhaseIn].Animator->ListOf(kGlyphOpZoom));
  fade->SetTime(0.25f);
  EXPECT_NEAR(fade->DrawParams[0].Opacity, 0.25, 1e-6);
}

TEST(TextTransformerTest, SetTimeUpdatesOncePerTimeAndClampsToTheRange) {
  auto transformer = MakeGlyphs(kDefaultTextTransformRule, 3);
  // Repeating the same time skips the recomputation, so the planted 42 survives. Times are clamped
  // to 0..1: -3 becomes 0 and recomputes, a second call at 0 does not, and 7 becomes 1.
  transformer->SetTime(0.01f);
  const float shown = transformer->DrawParams[0].Opacity;
  EXPECT_GT(shown, 0);
  transformer->DrawParams[0].Opacity = 42;
  transformer->SetTime(0.01f);
  EXPECT_EQ(transformer->DrawParams[0].Opacity, 42);
  transformer->SetTime(-3.0f);
  EXPECT_EQ(transformer->Time, 0);
  EXPECT_EQ(transformer->DrawParams[0].Opacity, 0);
  transformer->DrawParams[0].Opacity = 42;
  transformer->SetTime(0.0f);
  EXPECT_EQ(transformer->DrawParams[0].Opacity, 42);
  transformer->SetTime(7.0f);
  EXPECT_EQ(transformer->Time, 1);
  EXPECT_EQ(transformer->DrawParams[0].Opacity, 0);
  // New ranges reset the draw parameters: the same time computes them again.
  transformer->SetTime(0.5f);
  // `SetRange` resets the draw parameters to 0 and forces the next `SetTime` to recompute even at
  // the same time.
  transformer->SetRange(0, 1);
  EXPECT_EQ(transformer->DrawParams[2].Opacity, 0);
  transformer->SetTime(0.5f);
  EXPECT_EQ(transformer->DrawParams[2].Opacity, 1);
}

TEST(TextTransformerTest, HugeGroupCountCostsOnlyTheGroupsReached) {
  const char16_t* rule = u"{mod:1,in:{ord:1,dur:100,gl:{gcnt:2147483647,g1:{dir:1,time:100},g7:{dir:3,time:20}}}}";
  auto transformer = MakeGlyphs(rule, 5);
  const TAnimateRule* glyphRule = transformer->Effects[kPhaseIn].Rules.Get();
  // Only as many groups as there are glyphs are built. Group 7 lies beyond them but is still
  // written back, while the missing groups 2 to 5 are written with direction 0 and time 0.
  EXPECT_EQ(glyphRule->OrderCount(), 5);
  // Every glyph is a group of its own: the whole span each.
  ExpectRanges(*transformer, kPhaseIn, {{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}});
  EXPECT_EQ(JSONToText(glyphRule->ToJSON().Get()),
            "{gcnt:2147483647,g1:{dir:1,time:100},g2:{dir:0,time:0},g3:{dir:0,time:0},g4:{dir:0,time:0},"
            "g5:{dir:0,time:0},g7:{dir:3,time:20}}");
  auto split = MakeTransformer(u"{mod:1,in:{ord:1,dur:100,gl:{gcnt:2147483647,split:2}}}", {2, 2});
  // Split by lines, two lines give two order groups.
  EXPECT_EQ(split->Effects[kPhaseIn].Rules->OrderCount(), 2);
}

TEST(TextTransformerTest, WordsAndLinesOfTheGlyphs) {
  auto transformer = NewTextTransformerFromText(u"");
  const struct {
    int32_t Line, Word;
  } glyphs[] = {{0, 0}, {0, 0}, {0, 1}, {1, 2}, {1, 2}, {1, 3}};
  // `IndexInWord` and `IndexInLine` count a glyph's position within its word and line, restarting
  // at each new unit.
  for (const auto& g : glyphs) transformer->AddGlyph(0, 0, g.Line, g.Word, {1, 1});
  const std::vector<int32_t> inWord = {0, 1, 0, 0, 1, 0};
  const std::vector<int32_t> inLine = {0, 1, 2, 0, 1, 2};
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(transformer->Glyphs[i]->IndexInWord, inWord[i]) << i;
    EXPECT_EQ(transformer->Glyphs[i]->IndexInLine, inLine[i]) << i;
  }
  EXPECT_EQ(transformer->WordRanges.Count, 4);
  EXPECT_EQ(transformer->WordRanges.Get(2).Start, 3);
  EXPECT_EQ(transformer->WordRanges.Get(2).Count, 2);
  EXPECT_EQ(transformer->LineRanges.Count, 2);
  EXPECT_EQ(transformer->LineRanges.Get(1).Start, 3);
  EXPECT_EQ(transformer->LineRanges.Get(1).Count, 3);
  // A line index past the count reads as an empty range rather than failing.
  EXPECT_EQ(transformer->LineRanges.Get(5).Count, 0);
  // Glyphs 1 to 4 touch words 0 to 2, so the run spans three word units.
  const TRange units = transformer->UnitsOfRun(kAnimUnitWord, {1, 4});
  EXPECT_EQ(units.Start, 0);
  EXPECT_EQ(units.Count, 3);
  EXPECT_EQ(transformer->GetGlyph(6), nullptr);
  EXPECT_EQ(transformer->GetGlyph(-1), nullptr);
}

TEST(TextTransformerTest, RangeListGrowsToTwiceTheIndex) {
  TGlyphRangeList list;
  // `Force(9)` leaves 18 entries and a count of 10, one past the index. `Force(0)` already leaves
  // 4.
  list.Force(0);
  EXPECT_EQ(list.Ranges.size(), 4u);
  list.Force(9);
  EXPECT_EQ(list.Ranges.size(), 18u);
  EXPECT_EQ(list.Count, 10);
}

TEST(TextTransformerTest, DurationsScaleWithTheFactor) {
  struct TCase {
    double Factor;
    std::string In, Out;
  };
  // Only a positive duration is scaled (30 * 2 = 60, 30 / 3 = 10). A factor of 0 or below leaves
  // durations alone, as does the negative duration -5.
  const TCase cases[] = {{2, "60", "-5"}, {1, "30", "-5"}, {0, "30", "-5"}, {-1, "30", "-5"}, {1.0 / 3, "10", "-5"}};
  for (const TCase& c : cases) {
    TRef<TJSONItem> rule = JSONParse(TByteString::FromText(u"{in:{dur:30},out:{dur:-5}}"));
    ScaleRuleDurations(rule.Get(), c.Factor);
    EXPECT_EQ(JSONGetBytes(JSONFindPath(rule.Get(), u"in.dur")).ToAnsi(), c.In) << c.Factor;
    EXPECT_EQ(JSONGetBytes(JSONFindPath(rule.Get(), u"out.dur")).ToAnsi(), c.Out) << c.Factor;
  }
  auto transformer = NewTextTransformer(TByteString::FromText(u"{mod:1,in:{dur:10}}"), 0.5);
  // A duration of 10 scaled by 0.5 gives 5, which is stored as the fraction 0.05.
  EXPECT_DOUBLE_EQ(transformer->Effects[kPhaseIn].Duration, 0.05);
}

TEST(TextTransformerTest, PhaseSettingsWrittenBack) {
  auto transformer = NewTextTransformerFromText(kDefaultTextTransformRule);
  // Written settings fill in the defaults: a single group, and an empty style name when none is
  // set. A word group gets time 0. Keys come out in a fixed order: dur, glstl, glrev, ord, wd, gl,
  // ga.
  EXPECT_EQ(JSONToText(transformer->Effects[kPhaseIn].ToJSON().Get()),
            "{dur:30,glstl:\"Fade\",ord:1,gl:{gcnt:1,g1:{dir:0,time:100}}}");
  auto own = NewTextTransformerFromText(
      u"{mod:2,out:{dur:12.5,glrev:1,ord:3,ga:{kf:[0],par:{op0:{x:0}}},gl:{gcnt:2,split:1,g2:{dir:2,time:40}},"
      u"wd:{g1:{dir:1}}}}");
  EXPECT_EQ(JSONToText(own->Effects[kPhaseOut].ToJSON().Get()),
            "{dur:12.5,glstl:\"\",glrev:1,ord:3,wd:{gcnt:1,g1:{dir:1,time:0}},gl:{gcnt:2,split:1,g2:{dir:2,time:40}},"
            "ga:{kf:[0],par:{op0:{x:0}}}}");
}

TEST(TextTransformerTest, SmallOperations) {
  const TTimeRange range{0.25, 0.7};
  // `ToText` keeps at most two decimals and drops trailing zeros.
  EXPECT_EQ(range.ToText(), u"0.25:0.7");
  EXPECT_EQ((TTimeRange{1, 3}.ToText()), u"1:3");
  EXPECT_EQ((TTimeRange{1.0 / 3, 2}.ToText()), u"0.33:2");
  EXPECT_DOUBLE_EQ(range.Length(), 0.45);
  // ValueAt(0.5) = 0.25 + 0.5 * 0.45 = 0.475.
  EXPECT_DOUBLE_EQ(range.ValueAt(0.5), 0.475);
  const TTimeRange part = TTimeRange{0, 1}.Part(1, 4);
  EXPECT_EQ(part.From, 0.25);
  EXPECT_EQ(part.To, 0.5);
  // `Part` with a count of 0 is expected to end at the range's end, 1.
  EXPECT_EQ((TTimeRange{0, 1}.Part(2, 0).To), 1);
  EXPECT_EQ(AnimUnitName(0), u"Glyph");
  EXPECT_EQ(AnimUnitName(1), u"Word");
  EXPECT_EQ(AnimUnitName(2), u"Line");
  EXPECT_EQ(AnimUnitName(3), u"unknown");
  // An empty range gives an inverse length of 0 rather than a division by zero.
  EXPECT_EQ(TTimeRangeEx::Make(0.5, 0.5).InvLength, 0);
  EXPECT_EQ(TTimeRangeEx::Make(0, 0.25).InvLength, 4);

  auto transformer = MakeGlyphs(u"{mod:2,out:{dur:10}}", 1);
  EXPECT_FALSE(transformer->IsPhaseEnabled(kPhaseIn));
  EXPECT_TRUE(transformer->IsPhaseEnabled(kPhaseOut));
  EXPECT_TRUE(transformer->InRange(1));
  EXPECT_FALSE(transformer->InRange(1.01));
  // `Share` keeps the glyph alive after its transformer is gone. The transformer clears `Owner`,
  // and the copied opacity changes from 0 while owned to 1 once ownerless.
  TRef<TGlyphTransform> glyph = TRef<TGlyphTransform>::Share(transformer->Glyphs[0].Get());
  EXPECT_EQ(TTextTransformer::CopyDrawParams(glyph.Get()).Opacity, 0);
  transformer.Reset();
  EXPECT_EQ(glyph->Owner, nullptr);
  EXPECT_EQ(TTextTransformer::CopyDrawParams(glyph.Get()).Opacity, 1);
  EXPECT_EQ(PieceImageSize(nullptr).X, 0);
}

}  // namespace
}  // namespace tamrel
