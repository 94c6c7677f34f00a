/*
 * Tests that CreateEffectManager over a project document returns the TZylEffectManagerSeam
 * adapter, which answers for slides through an effect manager. It gives the slide count, each
 * slide's effect time, base name and reference name, and a library lookup that lists the slide
 * items of an effect's variants together with its duration. The seam also holds a reference to its
 * document.
 */
#include <gtest/gtest.h>

#include "effects/manager/kxZylEffManagerSeam.h"
#include "tests/effects/manager/EffectsTestKit.h"

namespace tamrel {
namespace {

using namespace effectstest;
using projectfiles::TProjectWriter;
using projectfiles::TTransition;

// The project library's CreateEffectManager takes the same first argument with
// defaults after it: the seam's factory is picked by its exact type.
TRef<TEffectManagerSeam> CreateSeam(TIniFile* project) {
  TRef<TEffectManagerSeam> (*create)(TIniFile*) = &CreateEffectManager;
  return create(project);
}

TEST(EffectManagerSeam, StartUpInstallsTheManagerBehindTheSoundtracksSeam) {
  TProjectWriter writer;
  writer.LibraryTime(1500);
  AddLibraryEffect(writer, u"Fly", u"custom",
                   {{u"key", u"dir"}, {u"sectionfield", u"dir"}, {u"dir", u"101"}, {u"slide_100", u"fly_a"},
                    {u"slide_001", u"fly_c"}});
  // quick keeps no time, so slide 0 answers 0.
  writer.Slide({.Transition = TTransition{u"quick", 0, {}}});
  writer.Slide({.Transition = TTransition{u"fly", 700, {}}});
  writer.Slide({});
  TRef<TEffectManagerSeam> seam = CreateSeam(writer.Document());
  ASSERT_NE(dynamic_cast<TZylEffectManagerSeam*>(seam.Get()), nullptr);
  EXPECT_EQ(seam->SlideCount(), 3);
  EXPECT_EQ(seam->GetSlideEffectTime(0, 0), 0);
  EXPECT_EQ(seam->GetSlideEffectTime(0, 1), 700);
  EXPECT_EQ(seam->GetSlideEffectTime(0, 2), 1500);  // "default" while an effect is on
  // Index 3 is past the three slides and answers 0.
  EXPECT_EQ(seam->GetSlideEffectTime(0, 3), 0);
  EXPECT_EQ(seam->GetSlideEffectBaseName(0, 1), u"custom");
  EXPECT_EQ(seam->GetSlideEffectRefName(0, 1), u"fly");
  EXPECT_EQ(seam->GetSlideEffectBaseName(0, 9), u"");

  // The vector starts with a stale entry to show that the lookup replaces its contents.
  std::vector<UString> variants = {u"stale"};
  int32_t duration = -1;
  ASSERT_TRUE(seam->FindLibraryEffect(u"FLY", variants, duration));
  // There is one entry per variant in order, with an empty string where no slide item exists, and
  // the duration is the library's 1500.
  EXPECT_EQ(variants, (std::vector<UString>{u"fly_a", u"", u"fly_c"}));
  EXPECT_EQ(duration, 1500);
  EXPECT_FALSE(seam->FindLibraryEffect(u"none", variants, duration));

  // The seam keeps its document alive.
  TRef<TIniFile> document = writer.Take();
  TIniFile* raw = document.Get();
  TRef<TEffectManagerSeam> holder = CreateSeam(raw);
  document.Reset();
  EXPECT_EQ(holder->SlideCount(), 3);
}

}  // namespace
}  // namespace tamrel
