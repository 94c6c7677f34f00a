// The memo's two costs that matter, each against its floor in one run, with
// real text elements of the pinned fonts:
// - 5000 lines inserted inside one BeginUpdate/EndUpdate hold (the about
//   box's way), against making and measuring the same 5000 text elements
//   straight through the draw frame;
// - one typed character in the middle paragraph of a 5000-paragraph
//   word-wrapped memo, against laying out that paragraph alone: the edit
//   re-lays out only what it touches.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/BenchRatio.h"
#include "bench/text/TextBenchStart.h"
#include "controls/edit/kxFrameMemo.h"
#include "text/fonts/kxImageTextElement.h"
#include "ui/UiInit.h"

namespace {

using namespace tamrel;

constexpr int32_t kLineCount = 5000;

// A window without a screen: elements and metrics from the font engine,
// nothing painted.
class TBenchDevice : public TFrameDevice {
public:
  TBenchDevice() : TFrameDevice(96, 96) {}
  void SetTickTimer(bool) override {}
  TPoint GetScreenOrigin(TDrawFrame*) override { return kZeroPoint; }
  void InvalidateRect(const TRect&) override {}
  TRef<TTextElement> CreateTextElement(const UString& text, int32_t start, int32_t count, const TFontParams& font,
                                       uint32_t flags) override {
    return CreateImageTextElement(text, start, count, font, static_cast<TRunDirectionOverride>(flags & 0xFF));
  }
  void GetFontMetrics(kxTextElement::TFontSize& size, const TFontParams& font) override {
    GetFontSizeOrDefault(size, font);
  }
};

// Line i: one word of letters, so each line is one run and one element.
UString LineText(int32_t i) {
  UString text = u"Memoline";
  for (int32_t k = 0; k < 4; ++k, i /= 26) text.push_back(static_cast<char16_t>(u'a' + i % 26));
  return text;
}

struct TBenchWindow {
  TBenchWindow() {
    StartText();
    static const bool uiStarted = (InitializeUi(), true);
    (void)uiStarted;
    Root = TRef<TGroupControl>::Adopt(new TGroupControl(NewRootFrame(Device.Get()).Detach()));
    Root->SetSize(1000, 800);
    for (int32_t i = 0; i < kLineCount; ++i) Lines.push_back(LineText(i));
  }
  ~TBenchWindow() {
    Root.Reset();
    ReleasePendingHandlers();
  }
  TRef<TFrameMemo> NewMemo(bool wrap) {
    auto memo = TRef<TFrameMemo>::Adopt(NewFrameMemo(Root->NewChildFrame(), TByteString()));
    memo->SetWordWrap(wrap);
    memo->SetBoundsRect(MakeRect(0, 0, 800, 600));
    return memo;
  }
  void Fill(TFrameMemo* memo) {
    memo->BeginUpdate();
    for (int32_t i = 0; i < kLineCount; ++i) memo->InsertLine(i, Lines[static_cast<std::size_t>(i)]);
    memo->EndUpdate();
  }
  // Takes the memo out of the window and releases it with its paragraphs.
  void Drop(TRef<TFrameMemo>& memo) {
    Root->RemoveChildAt(memo->IndexInParent());
    memo.Reset();
    ReleasePendingHandlers();
  }

  TRef<TBenchDevice> Device = MakeRef<TBenchDevice>();
  TRef<TGroupControl> Root;
  std::vector<UString> Lines;
};

void BM_HeldLineInsertionAgainstElements(benchmark::State& state) {
  TBenchWindow w;
  TFontParams font;
  TimeAgainstFloor(
      state, "HeldInsertLines",
      [&] {
        TRef<TFrameMemo> memo = w.NewMemo(false);
        w.Fill(memo.Get());
        const int32_t count = memo->GetParagraphCount();
        w.Drop(memo);
        return count;
      },
      "TextElements",
      [&] {
        std::vector<TRef<TTextElement>> elements;
        elements.reserve(kLineCount);
        int64_t width = 0;
        for (const UString& line : w.Lines) {
          elements.push_back(
              TDrawFrame::CreateTextElement(w.Root->Frame(), line, 1, static_cast<int32_t>(line.size()), font, 0));
          width += elements.back()->GetTextWidth();
        }
        return width;
      });
}
BENCHMARK(BM_HeldLineInsertionAgainstElements)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TypedCharacterAgainstOneParagraph(benchmark::State& state) {
  TBenchWindow w;
  TRef<TFrameMemo> memo = w.NewMemo(true);
  w.Fill(memo.Get());
  constexpr int32_t kMiddle = kLineCount / 2;
  TFrameMultiline* paragraph = memo->Paragraph(kMiddle);
  int32_t i = 0;
  TimeAgainstFloor(
      state, "TypedCharacter",
      [&] {
        // The character typed over the one before keeps the text's length.
        memo->SetSelection({kMiddle, 3}, {kMiddle, 4});
        memo->ReplaceSelection(UString(1, static_cast<char16_t>(u'a' + i++ % 26)));
        return memo->LayoutCount();
      },
      "ParagraphLayout",
      [&] {
        paragraph->SetText(paragraph->Text());
        return paragraph->WrapCount();
      });
  w.Drop(memo);
}
BENCHMARK(BM_TypedCharacterAgainstOneParagraph)->Unit(benchmark::kMicrosecond);

}  // namespace
