// Tints, viewport masks, video aspect, masked images, boxes and texts of
// old-layout pages.
#include "effects/convert/kxZylConvertMasks.h"

#include <gtest/gtest.h>

#include "formats/objtext/kxIni.h"
#include "tests/effects/convert/ConvertTestKit.h"

namespace tamrel {
namespace {

using converttest::ObjectAt;
using converttest::Section;
using converttest::Value;

// A four-field Colorisation becomes a Filter object named Colorization under the same key point.
// The colour 255,128,0 is written as #FF8000, the amount 500 comes out as Amount 50, and Preset is
// Custom. K2's three-field value gives no filter, but its key is removed all the same.
TEST(ConvertMasks, ColorisationBecomesAFilter) {
  TRef<TIniSection> page = Section(
      "object A:Image\n  object K1:KeyPoint\n    Colorisation=255,128,0,500\n  end\n"
      "  object K2:KeyPoint\n    Colorisation=255,128,0\n  end\nend\n");
  // The step is run on the page and reaches key points nested inside its objects, such as A:K1.
  ConvertColorisation(page.Get());
  TIniObject* filter = ObjectAt(page.Get(), "A:K1:Colorization");
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->Value().ToAnsi(), "Filter");
  EXPECT_EQ(Value(filter, u"Amount"), "50");
  EXPECT_EQ(Value(filter, u"Color"), "#FF8000");
  EXPECT_EQ(Value(filter, u"Preset"), "Custom");
  EXPECT_EQ(Value(ObjectAt(page.Get(), "A:K1"), u"Colorisation"), "<none>");
  // Three fields: only deleted.
  EXPECT_EQ(ObjectAt(page.Get(), "A:K2:Colorization"), nullptr);
  EXPECT_EQ(Value(ObjectAt(page.Get(), "A:K2"), u"Colorisation"), "<none>");
}

// The viewport keeps its key point K and splits its other children in two. Plain objects such as
// Pic go into Content1 of class MaskContent. The mask and videomask children go into Stencil1 of
// class MaskStencil, renamed to Image and Video, and the stencil gets a GUID.
TEST(ConvertMasks, AViewportSplitsIntoContentAndStencil) {
  TRef<TIniSection> page = Section(
      "object V:ViewPort\n  object K:KeyPoint\n  end\n  object Pic:Image\n  end\n"
      "  object M:mask\n  end\n  object VM:videomask\n    Invert=1\n    object K1:KeyPoint\n    end\n  end\nend\n");
  SplitViewportMasks(page.Get());
  EXPECT_NE(ObjectAt(page.Get(), "V:K"), nullptr);
  EXPECT_EQ(ObjectAt(page.Get(), "V:Content1")->Value().ToAnsi(), "MaskContent");
  EXPECT_EQ(ObjectAt(page.Get(), "V:Stencil1")->Value().ToAnsi(), "MaskStencil");
  EXPECT_NE(Value(ObjectAt(page.Get(), "V:Stencil1"), u"GUID"), "<none>");
  EXPECT_NE(ObjectAt(page.Get(), "V:Content1:Pic"), nullptr);
  EXPECT_EQ(ObjectAt(page.Get(), "V:Stencil1:M")->Value().ToAnsi(), "Image");
  EXPECT_EQ(ObjectAt(page.Get(), "V:Stencil1:VM")->Value().ToAnsi(), "Video");
  // The videomask's Invert=1 is expected as an Invert object under its own key point K1. Beside it
  // sits a grey filter with Amount 100 and Color #808080.
  EXPECT_NE(ObjectAt(page.Get(), "V:Stencil1:VM:K1:Invert"), nullptr);
  TIniObject* grey = ObjectAt(page.Get(), "V:Stencil1:VM:K1:Colorization");
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(Value(grey, u"Amount"), "100");
  EXPECT_EQ(Value(grey, u"Color"), "#808080");
  // Pic is moved, not copied: nothing of that name is left directly under the viewport.
  EXPECT_EQ(ObjectAt(page.Get(), "V:Pic"), nullptr);
}

TEST(ConvertMasks, VideoAspectAndChroma) {
  struct TCase {
    const char* Params;
    const char* Enable;
    const char* Zoom;
  };
  // A zoom of 0 has no inverse and changes nothing.
  for (const TCase& c : {TCase{"1.5,200,0,0", "1", "50"}, TCase{"1.5,100,0,0", "1", "<none>"},
                         TCase{"1.5,200,0,0", "0", "<none>"}, TCase{"1.5,0,3,0", "1", "<none>"}}) {
    // With zoom 200 and the aspect enabled, the key point gets Zoom 50, the inverse of 200
    // percent. Zoom 100 is already neutral and writes nothing, and with EnableAspect=0 no zoom is
    // written either.
    TRef<TIniSection> page = Section((std::string("object A:Video\n  ChromaDelta=0.5\n  AspectParams=") + c.Params +
                                      "\n  EnableAspect=" + c.Enable + "\n  object K:KeyPoint\n  end\nend\n")
                                         .c_str());
    // ChromaDelta=0.5 is present, so EnableChromaKeys is expected to add ChromaEnable=1.
    EnableChromaKeys(page.Get());
    ConvertVideoAspect(page.Get());
    TIniObject* video = ObjectAt(page.Get(), "A");
    // In every case Aspect takes the first field, 1.5, and AspectParams is removed, whatever the
    // zoom or the enable flag.
    EXPECT_EQ(Value(video, u"Aspect"), "1.5") << c.Params;
    EXPECT_EQ(Value(video, u"AspectParams"), "<none>") << c.Params;
    EXPECT_EQ(Value(video, u"ChromaEnable"), "1") << c.Params;
    EXPECT_EQ(Value(ObjectAt(page.Get(), "A:K"), u"Zoom"), c.Zoom) << c.Params << c.Enable;
  }
}

// Only an image that is a direct child of a MaskStencil gets RestoreAlpha=1. J lies under a
// viewport inside the stencil and Free lies outside it, so neither is marked.
TEST(ConvertMasks, ImagesInsideAStencilRestoreAlpha) {
  TRef<TIniSection> page = Section(
      "object Root:Root\n  object S:MaskStencil\n    object I:Image\n    end\n    object V:ViewPort\n"
      "      object J:Image\n      end\n    end\n  end\n  object Free:Image\n  end\nend\n");
  MarkMaskedImages(ObjectAt(page.Get(), "Root"));
  EXPECT_EQ(Value(ObjectAt(page.Get(), "Root:S:I"), u"RestoreAlpha"), "1");
  EXPECT_EQ(Value(ObjectAt(page.Get(), "Root:S:V:J"), u"RestoreAlpha"), "<none>");
  EXPECT_EQ(Value(ObjectAt(page.Get(), "Root:Free"), u"RestoreAlpha"), "<none>");
}

// Hidden's key point has Opacity 0, so it becomes a Solid fill whose Color1 and Alpha2 carry zero
// alpha, while the key point's opacity is raised to 100. Bare has no FillMode and gets Solid; Seen
// keeps its Gradient and its opacity of 30.
TEST(ConvertMasks, HiddenBoxesBecomeTransparentFills) {
  TRef<TIniSection> page = Section(
      "object Hidden:Box\n  object K:KeyPoint\n    Opacity=0\n  end\nend\n"
      "object Bare:Box\nend\n"
      "object Seen:Box\n  FillMode=Gradient\n  object K:KeyPoint\n    Opacity=30\n  end\nend\n"
      "object T:Text\nend\n");
  ConvertBoxesAndTexts(page.Get());
  EXPECT_EQ(Value(ObjectAt(page.Get(), "Hidden"), u"FillMode"), "Solid");
  EXPECT_EQ(Value(ObjectAt(page.Get(), "Hidden"), u"Color1"), "0,0,0,0");
  EXPECT_EQ(Value(ObjectAt(page.Get(), "Hidden"), u"Alpha2"), "0");
  EXPECT_EQ(Value(ObjectAt(page.Get(), "Hidden:K"), u"Opacity"), "100");
  EXPECT_EQ(Value(ObjectAt(page.Get(), "Bare"), u"FillMode"), "Solid");
  EXPECT_EQ(Value(ObjectAt(page.Get(), "Seen"), u"FillMode"), "Gradient");
  EXPECT_EQ(Value(ObjectAt(page.Get(), "Seen:K"), u"Opacity"), "30");
  // Text objects are given Rasterize=0.
  EXPECT_EQ(Value(ObjectAt(page.Get(), "T"), u"Rasterize"), "0");
}

}  // namespace
}  // namespace tamrel
