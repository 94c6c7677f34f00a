// A slide host over the test accessor, and one slide of a written document
// loaded through it at time 0: the fixture of the object tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "slides/objects/kxZylObjects4.h"
#include "tests/slides/SlidesTestAccessor.h"
#include "tests/slides/objects/SlideTreeKit.h"

namespace tamrel::testing {

class HostedSlideTest : public ::testing::Test {
protected:
  explicit HostedSlideTest(UString buttonsFolder = UString()) : fButtonsFolder(std::move(buttonsFolder)) {}

  void SetUp() override {
    fAccessor = MakeRef<TSlidesTestAccessor>();
    fHost = MakeRef<TZylSlideHost>(fAccessor.Get(), false, fButtonsFolder, TEffectBufferSizeCallback(),
                                   TStoreLookupCallback(), TEffectResourceCallback());
  }
  void TearDown() override {
    fSlide.Reset();
    fHost.Reset();
    fAccessor.Reset();
  }

  // The document's slide at the size, at time 0.
  TZylSlide* LoadDocument(const TSlideDocumentText& text, TFloatSize size = {1920, 1080}) {
    fDocument = std::make_unique<TSlideDocument>(text);
    fSlide = LoadSlide(*fDocument, 0, 0, 0, size, fHost.Get());
    fSlide->SetTime(true, 0);
    return fSlide.Get();
  }
  // A slide of the size holding the blocks, at time 0.
  TZylSlide* Load(std::vector<TBlockText> objects, TFloatSize size = {1920, 1080}) {
    TSlideDocumentText text;
    text.Objects = std::move(objects);
    return LoadDocument(text, size);
  }

  TRef<TSlidesTestAccessor> fAccessor;
  TRef<TZylSlideHost> fHost;
  std::unique_ptr<TSlideDocument> fDocument;
  TRef<TZylSlide> fSlide;

private:
  UString fButtonsFolder;
};

}  // namespace tamrel::testing
