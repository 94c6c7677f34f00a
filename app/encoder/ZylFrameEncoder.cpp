#include "app/encoder/ZylFrameEncoder.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <cmath>
#include <mutex>
#include <string_view>

#include "app/encoder/AuthoringMonitor.h"
#include "app/media/vcClockTexts.h"
#include "controls/dialogs/kxFrameMessageBox.h"
#include "controls/edit/kxFrameMemo.h"
#include "controls/options/kxFrameCaptionUtils.h"
#include "controls/progress/kxSmallProgress.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/base/kpTime.h"
#include "core/files/kpFileUtils.h"
#include "core/files/linuxFolders.h"
#include "core/log/kxLog.h"
#include "core/text/kxStrings.h"
#include "core/text/kxUTF8.h"
#include "core/time/kxClock.h"
#include "encoder/job/ZylEncoder.h"
#include "encoder/params/EncoderProgramData.h"
#include "formats/local/kxLocal.h"
#include "formats/objtext/kxIni.h"
#include "formats/text/kxMustacheTemplates.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/embedded/EmbeddedPictureData.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "platform/app/SDLApplication.h"
#include "platform/launch/linuxLaunch.h"
#include "platform/screen/SDLScreen.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"

namespace tamrel {

namespace {

// Control event numbers the window follows.
constexpr int32_t kEventClicked = 13;

constexpr int32_t kMinClientWidth = 400;
constexpr int32_t kMinClientHeight = 300;
constexpr int32_t kMargin = 8;
// The rows under the preview (output caption, item row, total row) take
// 88 pixels below the preview; the main panel ends 16 above the buttons'
// line, so the preview ends 88 + 16 above it: the total row then lies inside
// the main panel and clear of the buttons.
constexpr int32_t kRowsHeight = 88;
constexpr int32_t kPanelBottomGap = 16;
constexpr int32_t kPreviewBottomGap = kRowsHeight + kPanelBottomGap;
constexpr int32_t kRowGap = 11;
constexpr int32_t kTimeGap = 16;
constexpr int32_t kBarWidth = 200;
constexpr int32_t kBarHeight = 20;
constexpr int32_t kPauseWidth = 100;
constexpr int32_t kPauseHeight = 25;
constexpr int32_t kReadyCheckSize = 64;
constexpr int32_t kHtmlMemoWidth = 600;
constexpr char16_t kHtmlPageTemplate[] = u"videohtml.ini";
constexpr int32_t kHtmlMemoHeight = 100;
constexpr int32_t kNoticeHeight = 50;
constexpr int32_t kLabelIntervalMs = 999;
constexpr int32_t kPreviewIntervalMs = 500;
constexpr double kProgressStep = 0.001;
constexpr int32_t kUploadComplete = 1000;
// Far outside any window: controls kept out of view until needed.
constexpr int32_t kOutOfView = -10000;

constexpr TColor kBlack = 0xFF000000u;
constexpr TColor kSeparatorColor = 0xFFD5DFE5u;
constexpr TColor kLinkColor = 0xFF2567AAu;

constexpr char16_t kDummyName[] = u"encoder_preview_black_dummy";
constexpr char16_t kReadyCheckName[] = u"encoder_preview_readycheck";

// Guards the cancelled byte and the upload state of every encoder window:
// an uploading component reports from its own thread.
std::mutex& EncoderStateLock() {
  static std::mutex lock;
  return lock;
}

UString MarkedText(const char16_t* section, const char16_t* key) { return TranslateWithMarker(section, key); }

TColor WithAlpha(TColor color, uint32_t alpha) { return (color & 0x00FFFFFFu) | (alpha << 24); }

bool FileLiesIn(const UString& file, const UString& folderWithSlash) {
  return ExtractFolderPart(file, true) == folderWithSlash;
}

TRef<TImage> DummyPreview(TColor color) {
  TRef<TSysBitmap> bitmap = NewSysDirectWrapper(16, 16, FormatR8G8B8);
  if (!bitmap) return nullptr;
  bitmap->FillRect(TRect{0, 0, 16, 16}, color);
  return ImageFromBitmap(bitmap.Detach(), true, kDummyName);
}

TRef<TImage> ReadyCheckPicture() {
  const auto data = EmbeddedPictureData(TEmbeddedPicture::EncoderReadyCheck);
  return LoadImageFromData(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
                           kReadyCheckName);
}

}  // namespace

// --- Texts and geometry ---

UString EncodeCancelledText() { return Translate(u"Task", u"Cancelled", u"Cancelled"); }

UString EncoderTimeText(int64_t ms) {
  ms = std::max<int64_t>(ms, 0);
  return TwoDigits(ms / 3600000) + u":" + TwoDigits(ms / 60000 % 60) + u":" + TwoDigits(ms / 1000 % 60);
}

UString EncoderSpeedText(double fps) {
  if (!std::isfinite(fps)) fps = 0;
  const int64_t hundredths = static_cast<int64_t>(std::nearbyint(fps * 100));
  UString text = Int64ToText(hundredths / 100);
  const int64_t fraction = std::llabs(hundredths % 100);
  if (fraction != 0) {
    text += u".";
    text += fraction % 10 == 0 ? IntegerToText(static_cast<int32_t>(fraction / 10)) : TwoDigits(fraction);
  }
  return text;
}

int32_t EncoderRemainingMs(double progress, int32_t elapsedMs) {
  if (progress <= 0.000001) return 0;
  return static_cast<int32_t>(std::nearbyint((100.0 - progress) * elapsedMs / progress));
}

TRect FitRectKeepingAspect(TPoint imageSize, TPoint areaSize) {
  if (imageSize.X <= 0 || imageSize.Y <= 0 || areaSize.X <= 0 || areaSize.Y <= 0) return TRect{0, 0, 0, 0};
  int32_t width = areaSize.X;
  int32_t height = areaSize.Y;
  if (static_cast<double>(imageSize.X) / imageSize.Y >= static_cast<double>(areaSize.X) / areaSize.Y)
    height = static_cast<int32_t>(static_cast<int64_t>(imageSize.Y) * areaSize.X / imageSize.X);
  else
    width = static_cast<int32_t>(static_cast<int64_t>(imageSize.X) * areaSize.Y / imageSize.Y);
  const int32_t left = (areaSize.X - width) / 2;
  const int32_t top = (areaSize.Y - height) / 2;
  return TRect{left, top, left + width, top + height};
}

// --- Construction ---

TZylFrameEncoder::TZylFrameEncoder(TFrameControl* owner, bool followOwner) : TFormComponent(owner, followOwner) {}

TRef<TZylFrameEncoder> TZylFrameEncoder::Create(TFrameControl* owner) {
  return TFormComponent::Create<TZylFrameEncoder>(owner, true, true, false);
}

TFrameCaption* TZylFrameEncoder::NewCaption(TFrameControl* parent, const char16_t* name) {
  TFrameCaption* caption = NewFrameCaption(parent->NewChildFrame(), TByteString::FromText(name));
  TRefObject::DropReference(caption);
  caption->SetAlignment(kCaptionAlignLeft);
  return caption;
}

TFrameButton* TZylFrameEncoder::NewWindowButton(const char16_t* name, const UString& text) {
  TFrameButton* button = NewButton(NewChildFrame(), TByteString::FromText(name));
  TRefObject::DropReference(button);
  button->GetCaption()->SetText(text);
  // At least the style's width, wider for a long translation.
  button->SetWidthMode(kButtonSizeAtLeastDefault);
  button->SetSize(button->GetWidth(), button->GetHeight());
  TFrameControl::GetEvents(button)->Subscribe(kEventClicked, this);
  return button;
}

void TZylFrameEncoder::Init() {
  fServices = FormServices();
  fPlacementFile = WithTrailingSlash(EncoderProgramData()->GetVersionFolder()) + kEncoderPlacementFileName;
  BuildControls();
  fJob = NewJob();
  if (fServices) {
    fServices->SetMinSize(TPoint{LeastWidth(), Scaled(kMinClientHeight)});
    fServices->OnCloseQuery = TCloseQueryProc::Bind<&TZylFrameEncoder::CloseQuery>(this);
  }
  PreventSleep(true);
  fSleepPrevented = true;
  fConstructed = true;
  Resized();
  RequestFrameTick();
}

void TZylFrameEncoder::BuildControls() {
  TColorStyles* colors = GetThemeColorStyles();
  const TColor dialogColor = colors ? colors->DialogBackground : 0xFFFFFFFFu;
  const TColor textColor = colors ? colors->TextBackground : 0xFFFFFFFFu;

  fMainPanel = NewFramePanel(NewChildFrame(), TByteString::FromText(u"MainPanel"));
  TRefObject::DropReference(fMainPanel);
  fMainPanel->SetColor(dialogColor);

  fPreviewPanel = NewFramePanel(fMainPanel->NewChildFrame(), TByteString::FromText(u"PreviewPanel"));
  TRefObject::DropReference(fPreviewPanel);
  fPreviewPanel->SetColor(kBlack);
  fPreviewPanel->SetClipChildren(true);
  fPreviewImage = NewFrameImage(fPreviewPanel->NewChildFrame());
  TRefObject::DropReference(fPreviewImage);
  fPreviewImage->SetNameText(TByteString::FromText(u"PreviewImage"));
  if (TRef<TImage> dummy = DummyPreview(dialogColor)) fPreviewImage->SetImage(dummy.Detach(), true, kImageKeepSize);

  fSeparator = NewFramePanel(fMainPanel->NewChildFrame(), TByteString::FromText(u"Separator"));
  TRefObject::DropReference(fSeparator);
  fSeparator->SetColor(kSeparatorColor);

  fOutputCaption = NewCaption(fMainPanel, u"OutputFile");
  fLinkCaption = NewCaption(fMainPanel, u"Link");
  fLinkCaption->SetTextColor(kLinkColor);
  fLinkCaption->SetVisible(false);
  fProgressLabel = NewCaption(fMainPanel, u"ProgressLabel");
  fProgressLabel->SetText(MarkedText(u"VideoOutput", u"ProgressLabel"));
  fTotalCaption = NewCaption(fMainPanel, u"TotalProgress");
  fTotalCaption->SetText(MarkedText(u"VideoOutput", u"TotalProgress"));
  fTimeElapsed = NewCaption(fMainPanel, u"TimeElapsed");
  fTimeRemaining = NewCaption(fMainPanel, u"TimeRemaining");
  fFpsCaption = NewCaption(fMainPanel, u"FPS");

  fItemBar = new TFrameSmallProgress(fMainPanel->NewChildFrame());
  TRefObject::DropReference(fItemBar);
  fTotalBar = new TFrameSmallProgress(fMainPanel->NewChildFrame());
  TRefObject::DropReference(fTotalBar);

  fHtmlMemo = NewFrameMemo(fMainPanel->NewChildFrame(), TByteString::FromText(u"HtmlMemo"));
  TRefObject::DropReference(fHtmlMemo);
  fHtmlMemo->ReadOnly = true;
  fHtmlMemo->SetColor(WithAlpha(textColor, 150));
  fHtmlMemo->SetSize(Scaled(kHtmlMemoWidth), Scaled(kHtmlMemoHeight));
  PlaceOffscreen(fHtmlMemo);
  fHelpPanel = NewFramePanel(fMainPanel->NewChildFrame(), TByteString::FromText(u"HtmlHelpPanel"));
  TRefObject::DropReference(fHelpPanel);
  fHelpPanel->SetColor(WithAlpha(textColor, 180));
  fHelpCaption = NewCaption(fHelpPanel, u"HtmlHelp");
  fHelpCaption->SetText(MarkedText(u"VideoOutput", u"HTMLHelp"));
  PlaceOffscreen(fHelpPanel);
  fNoticeMemo = NewFrameMemo(fMainPanel->NewChildFrame(), TByteString::FromText(u"NoticeMemo"));
  TRefObject::DropReference(fNoticeMemo);
  fNoticeMemo->ReadOnly = true;
  fNoticeMemo->SetWordWrap(true);
  PlaceOffscreen(fNoticeMemo);

  fReadyCheck = NewFrameImage(fMainPanel->NewChildFrame());
  TRefObject::DropReference(fReadyCheck);
  fReadyCheck->SetNameText(TByteString::FromText(u"ReadyCheck"));
  if (TRef<TImage> check = ReadyCheckPicture()) fReadyCheck->SetImage(check.Detach(), true, kImageKeepSize);
  fReadyCheck->SetSize(Scaled(kReadyCheckSize), Scaled(kReadyCheckSize));
  PlaceOffscreen(fReadyCheck);

  // The buttons are children of the component itself, over the main panel.
  fPauseButton = NewWindowButton(u"Pause", MarkedText(u"Objects", u"M_BtnPause"));
  fPauseButton->SetWidthMode(0);
  fPauseButton->SetSize(Scaled(kPauseWidth), Scaled(kPauseHeight));
  fCancelButton = NewWindowButton(u"Cancel", MarkedText(u"Common", u"BtnCancel"));
  fCancelButton->SetCancel(true);
  fCloseButton = NewWindowButton(u"Close", MarkedText(u"Common", u"BtnClose"));
  fCloseButton->SetVisible(false);
  fPlayButton = NewWindowButton(u"Play", MarkedText(u"VideoOutput", u"BtnPlay"));
  fPlayButton->SetVisible(false);
  fShowButton = NewWindowButton(u"ShowInFolder", MarkedText(u"Main menu", u"ShowInFinder"));
  fShowButton->SetWidthMode(0);
  fShowButton->SetSize(fShowButton->GetWidth(), fShowButton->Height());
  fShowButton->SetVisible(false);

  TFrameControl::GetEvents(fOutputCaption)->Subscribe(kEventClicked, this);
  TFrameControl::GetEvents(fLinkCaption)->Subscribe(kEventClicked, this);

  SetTimeCaptions(0, 0);
  SetFpsCaption(0);
}

TRef<TZylEncoder> TZylFrameEncoder::NewJob() { return MakeRef<TZylEncoder>(); }

// --- Parameters ---

void TZylFrameEncoder::SetParams(const UString& text, TRef<TEncodeOpening> opening, TRef<TFrameSource> clip) {
  if (opening && opening->ParamsText() == text) fOpening = std::move(opening);
  fOfferedClip = std::move(clip);
  ParseEncoderParams(text, fParams);
  fItems = TakeEncodeItems(fParams);
  const bool several = fItems.Projects.size() > 1;
  fTotalBar->SetVisible(several);
  fTotalCaption->SetVisible(several);
  fItemIndex = 0;
  fNoticeShown = (fParams.Flags & ef_NoHardware) != 0;
  if (fNoticeShown) {
    fNoticeMemo->SelectAll();
    fNoticeMemo->ReplaceSelection(MarkedText(u"VideoOutput", u"NoHWLongText"));
  }
  fPreviewEncode = fParams.MaxLength > 0;
  if (fServices && !fEmbedded) fServices->SetCaption(EncoderCaption(fParams));
  fOutputCaption->SetVisible(!fPreviewEncode);
  if (!fPreviewEncode) fOutputCaption->SetText(fParams.OutputFile);
  LayoutRows();
  // Ticks may run inside the calls above (a caption change ends a dispatch):
  // only from here on is there an item to poll.
  fParamsSet = true;
  StartItem();
  RequestFrameTick();
}

void TZylFrameEncoder::StartItem() {
  fJobStarted = false;
  if (fOpening) {
    fJob.Reset();
    fOfferedClip.Reset();
    return;
  }
  if (!fJob) fJob = NewJob();
  if (static_cast<std::size_t>(fItemIndex) >= fItems.Projects.size()) {
    // Nothing to encode: the item ends failed at once.
    Log(u"Encoder window: no project to encode");
    return;
  }
  const std::size_t index = static_cast<std::size_t>(fItemIndex);
  // Previews are made at the size they are shown, never minified here.
  fJob->SetPreviewArea(fPreviewArea);
  if (fOfferedClip) fJob->OfferOpenedClip(std::move(fOfferedClip));
  fJobStarted = fJob->Encode2(fItems.Projects[index], fItems.OutputOf(index), fParams);
  if (!fJobStarted) Log(u"Encoder window: the job of item " + IntegerToText(fItemIndex) + u" did not start");
}

void TZylFrameEncoder::SetEmbedded() {
  fEmbedded = true;
  fTickMs = kEmbeddedEncoderTickMs;
  for (TFrameButton* button : {fPauseButton, fPlayButton, fCancelButton, fCloseButton, fShowButton})
    button->SetVisible(false);
  Resized();
}

bool TZylFrameEncoder::Cancelled() {
  std::lock_guard<std::mutex> guard(EncoderStateLock());
  return fCancelled;
}

void TZylFrameEncoder::MarkCancelled() {
  std::lock_guard<std::mutex> guard(EncoderStateLock());
  fCancelled = true;
}

// --- Ticks ---

bool TZylFrameEncoder::TakeOpenedJob(bool wait) {
  if (!fOpening) return true;
  if (!wait && !fOpening->Opened()) return false;
  fJob = fOpening->TakeJob(fJobStarted);
  fOpening.Reset();
  fJob->SetPreviewArea(fPreviewArea);
  if (!fJobStarted) Log(u"Encoder window: the job of item " + IntegerToText(fItemIndex) + u" did not start");
  return true;
}

TZylEncoder* TZylFrameEncoder::Job() {
  TakeOpenedJob(true);
  return fJob.Get();
}

void TZylFrameEncoder::FrameTick() {
  if (!TakeOpenedJob(false)) {
    RequestFrameTick();
    return;
  }
  if (!fJob) return;
  // Before the parameters there is no item to poll.
  if (!fParamsSet) {
    RequestFrameTick();
    return;
  }
  const int64_t now = ClockMs();
  // Progress is shown at most every tick interval; an item that has ended
  // is taken at the next tick, so the next one (or the task's state) does
  // not wait for the interval.
  const bool jobRunning = !fFinished && fJobStarted && !fJob->IsThreadEnded();
  if (fTicked && (jobRunning || fFinished) && now - fLastTick < fTickMs) {
    RequestFrameTick();
    return;
  }
  fTicked = true;
  fLastTick = now;
  if (!fFinished) {
    // A job that never started has no thread: its item has ended.
    if (jobRunning)
      PollRunningJob();
    else
      ItemEnded();
  } else if (fParams.OutputKind == eok_Upload && !fLinkShown) {
    PollUpload();
  }
  // Once the window is done nothing is left to poll.
  if (fJob && !fWorkEnded) RequestFrameTick();
}

void TZylFrameEncoder::PollRunningJob() {
  const UString label = MarkedText(u"VideoOutput", fJob->IsPrePass() ? u"ProgressLabel4" : u"ProgressLabel");
  // A stopped run keeps saying so while its job winds down.
  if (label != fProgressLabel->Text() && !Cancelled()) {
    fProgressLabel->SetText(label);
    LayoutRows();  // the bar starts after the label
  }
  const double progress = fJob->GetProgress();
  const double count = static_cast<double>(std::max<std::size_t>(fItems.Projects.size(), 1));
  if (std::fabs(progress - fItemBar->Percent()) > kProgressStep) {
    SetBar(fItemBar, progress);
    SetBar(fTotalBar, (fItemIndex * 100.0 + progress) / count);
    SetIndicator(fTotalBar->Percent() / 100.0);
  }
  const int32_t elapsed = fJob->GetElapsedMs();
  if (elapsed - fLabelTime > kLabelIntervalMs) {
    SetTimeCaptions(elapsed, EncoderRemainingMs(progress, elapsed));
    fElapsedMs = elapsed;
    const double rate = fParams.FrameRateDen != 0
                            ? static_cast<double>(fParams.FrameRateNum) / fParams.FrameRateDen
                            : 0.0;
    fFps = elapsed > 0 ? 0.01 * fJob->DurationMs() * rate * progress / elapsed : 0.0;
    SetFpsCaption(fFps);
    fLabelTime = elapsed;
  }
  if (elapsed - fPreviewTime > kPreviewIntervalMs) {
    ShowLatestPreview();
    fPreviewTime = elapsed;
  }
  if (OnPolled) OnPolled(this);
}

void TZylFrameEncoder::ShowLatestPreview() {
  if (TRef<TImage> preview = fJob->GetPreview()) {
    fPreviewImage->SetImage(preview.Detach(), true, kImageKeepSize);
    FitPreview();
  }
}

void TZylFrameEncoder::ItemEnded() {
  // An item that ended between two polls (a clip passed through ends in a
  // blink) still shows its last picture.
  if (fJobStarted) ShowLatestPreview();
  fJob->Stop();
  GetHyperlinkHelper(fOutputCaption);
  ++fItemIndex;
  const int32_t count = static_cast<int32_t>(fItems.Projects.size());
  // A stop (Terminate, or Yes to the close question) ends the whole run:
  // no later item starts.
  if (fItemIndex < count && !Cancelled()) {
    fJob.Reset();
    SetBar(fItemBar, 0);
    fLabelTime = 0;
    fPreviewTime = 0;
    SetBar(fTotalBar, 100.0 * fItemIndex / count);
    fParams.OutputFile = fItems.OutputOf(static_cast<std::size_t>(fItemIndex));
    fParams.ProjectFile = fItems.Projects[static_cast<std::size_t>(fItemIndex)];
    if (!fPreviewEncode) fOutputCaption->SetText(fParams.OutputFile);
    SetIndicator(static_cast<double>(fItemIndex) / count);
    StartItem();
    return;
  }
  AllItemsEnded();
}

void TZylFrameEncoder::AllItemsEnded() {
  fFinished = true;
  fSuccess = fJobStarted && fJob->IsDone();
  // Play and Show in folder act on the first output.
  fParams.OutputFile = fItems.OutputOf(0);
  SetBar(fTotalBar, 100);
  switch (fParams.OutputKind) {
    case eok_Upload:
      fProgressLabel->SetText(MarkedText(u"VideoOutput", u"ProgressLabel2"));
      LayoutRows();
      SetBar(fItemBar, 0);
      SetIndicator(0);
      // The upload stage: an uploading component reports through
      // ReportUploadProgress and ReportUploadDone.
      return;
    case eok_HTML5:
      if (fSuccess && PathIsFile(fParams.OutputFile)) WriteHtmlPage();
      break;
    case eok_Disc:
      if (fSuccess) StartDiscMuxer();
      // Without the disc structure the encode has not done its work.
      if (!fDiscMuxing) fSuccess = false;
      // The layout places the ready check by the state settled above.
      fProgressLabel->SetText(MarkedText(u"VideoOutput", u"ProgressLabel3"));
      LayoutRows();
      if (fDiscMuxing) return;
      FinishWindow(false);
      return;
    default:
      break;
  }
  FinishWindow(true);
}

void TZylFrameEncoder::FinishWindow(bool completed) {
  if (completed) {
    if (fItemBar->Percent() < 100) SetBar(fItemBar, 100);
    if (fIndicator < 1) SetIndicator(1);
  }
  FitPreview();
  ShowEndButtons();
  // A stage after the items (the disc's) may have put its label up.
  if (Cancelled()) ShowCancelled();
  if (OnFinished) OnFinished(this);
  EndWork();
  if (fSuccess && fPreviewEncode && !fOutputOpened) {
    fOutputOpened = true;
    OpenDocument(fParams.OutputFile);
  } else if (fCloseRequested) {
    CloseWindow();
  }
}

// --- The HTML5 page ---

UString TZylFrameEncoder::HtmlPageValue(TRefObject* /*sender*/, const UString& name) {
  const UString fileName = ExtractNamePart(fParams.OutputFile);
  if (name == u"name") return ReplaceExtension(fileName, UString());
  if (name == u"FileName") return fileName;
  if (name == u"value_w") return IntegerToText(fParams.PageWidth);
  if (name == u"value_h") return IntegerToText(fParams.PageHeight);
  if (name == u"res_w") return IntegerToText(fParams.FrameWidth);
  if (name == u"res_h") return IntegerToText(fParams.FrameHeight);
  return UString();
}

bool TZylFrameEncoder::HtmlPageSection(TRefObject* /*sender*/, const UString& name) {
  if (name == u"if_cont") return (fParams.Flags & ef_PlayerControls) != 0;
  if (name == u"if_auto") return (fParams.Flags & ef_AutoPlay) != 0;
  if (name == u"if_loop") return (fParams.Flags & ef_Loop) != 0;
  return false;
}

// The memo over the centre of the preview, its help panel right above it.
void TZylFrameEncoder::PlaceHtmlMemo() {
  fHtmlMemo->SetBoundsRect(fHtmlMemoRect);
  const int32_t helpWidth = RectWidth(fHelpCaption->GetBounds());
  fHelpPanel->SetBoundsRect(TRect{fHtmlMemoRect.Left, fHtmlMemoRect.Top - Scaled(25),
                                  fHtmlMemoRect.Left + helpWidth + Scaled(10), fHtmlMemoRect.Top});
  fHelpCaption->SetPosition(Scaled(5), Scaled(5));
}

void TZylFrameEncoder::WriteHtmlPage() {
  fHtmlShown = true;
  PlaceHtmlMemo();

  TRef<TMustacheParser> parser = MakeRef<TMustacheParser>();
  parser->OnGetValue = TMustacheValueHook::Bind<&TZylFrameEncoder::HtmlPageValue>(this);
  parser->OnGetSection = TMustacheSectionHook::Bind<&TZylFrameEncoder::HtmlPageSection>(this);
  const UString templateFile = EncoderProgramData()->GetResourcesFolder() + u"/" + kHtmlPageTemplate;
  if (!parser->LoadTemplate(templateFile)) {
    Log(u"HTML page template missing: " + templateFile);
    return;
  }
  parser->Expand();
  const UString page = ReplaceExtension(fParams.OutputFile, u"html");
  if (!parser->SaveResult(page)) Log(u"HTML page could not be written: " + page);

  const UString text = parser->GetResultText();
  const std::size_t start = text.find(u"<video");
  const std::size_t end = start == UString::npos ? UString::npos : text.find(u"</video>", start);
  if (end == UString::npos) return;
  fHtmlMemo->SelectAll();
  fHtmlMemo->ReplaceSelection(text.substr(start, end + 8 - start));
}

// --- The disc stage ---

void TZylFrameEncoder::StartDiscMuxer() {
  const UString program = DiscMuxerProgram();
  if (program.empty()) {
    Log(u"No disc muxer program is set: the disc structure is not made.");
    return;
  }
  const std::optional<UString> description =
      DiscMuxerDescription(fItems.Outputs, (fParams.Flags & ef_BluRay) != 0);
  if (!description) {
    Log(u"Disc muxer not started: an output path holds a quote character or a line break.");
    return;
  }
  const UString descriptionFile = TempFolder(true, false) + u".meta";
  if (PathIsFile(descriptionFile)) DeletePath(descriptionFile);
  {
    std::ofstream out(ToFileSystemName(descriptionFile), std::ios::binary | std::ios::trunc);
    out << Utf16ToUtf8(*description);
    if (!out.flush()) {
      Log(u"Disc muxer description could not be written: " + descriptionFile);
      return;
    }
  }
  if (fAuthoring) {
    fAuthoring->Terminate();
    fAuthoring.Reset();
  }
  fAuthoring = TAuthoringMonitor::Create({program, descriptionFile, ExtractFolderPart(fParams.OutputFile, false)},
                                         TAuthoringDoneProc::Of<&TZylFrameEncoder::AuthoringDone>(), this);
  fDiscMuxing = fAuthoring != nullptr;
  if (!fDiscMuxing) Log(u"Disc muxer could not be started: " + program);
}

void TZylFrameEncoder::AuthoringDone(TZylFrameEncoder* window, bool succeeded) {
  if (window) window->DiscMuxerDone(succeeded);
}

void TZylFrameEncoder::DiscMuxerDone(bool succeeded) {
  if (!fDiscMuxing) return;
  fDiscMuxing = false;
  fSuccess = fSuccess && succeeded;
  FinishWindow(fSuccess);
}

void TZylFrameEncoder::ShowEndButtons() {
  fPauseButton->SetVisible(false);
  fCancelButton->SetVisible(false);
  if (!fEmbedded) {
    ShowCloseButton();
    fPlayButton->SetVisible(fSuccess);
    fShowButton->SetVisible(fSuccess && !fPreviewEncode);
  }
  // The speed takes the place of the remaining time.
  fTimeRemaining->SetVisible(false);
  fFpsCaption->SetPosition(fTimeRemaining->GetPosition().X, fFpsCaption->GetPosition().Y);
}

void TZylFrameEncoder::PollUpload() {
  int32_t perMille;
  int32_t msToEnd;
  UString result;
  bool done;
  {
    std::lock_guard<std::mutex> guard(EncoderStateLock());
    perMille = fUploadPerMille;
    msToEnd = fUploadMsToEnd;
    result = fUploadResult;
    done = fUploadDone;
  }
  if (done) {
    fLinkCaption->SetText(result);
    GetHyperlinkHelper(fLinkCaption)->SetAlwaysLink(true);
    const TRect place = fOutputCaption->GetBounds();
    fLinkCaption->SetBoundsRect(TRect{place.Left, place.Top, place.Left + fLinkCaption->GetWidth(), place.Bottom});
    fOutputCaption->SetVisible(false);
    fLinkCaption->SetVisible(true);
    fLinkShown = true;
    FitPreview();
    EndWork();
  } else if (perMille >= kUploadComplete) {
    if (fItemBar->Percent() < 100) SetBar(fItemBar, 100);
    if (fIndicator < 1) SetIndicator(1);
    fPauseButton->SetVisible(false);
    fCancelButton->SetVisible(false);
    if (!fEmbedded) ShowCloseButton();
    fTimeRemaining->SetVisible(false);
  } else {
    SetBar(fItemBar, perMille * 0.1);
    SetIndicator(perMille * 0.001);
    const int32_t elapsed =
        perMille < 1 ? 0 : static_cast<int32_t>(std::nearbyint(static_cast<double>(msToEnd) * perMille / (1000 - perMille)));
    SetTimeCaptions(elapsed, msToEnd);
  }
}

bool TZylFrameEncoder::ReportUploadProgress(int32_t perMille, int32_t msToEnd) {
  Log(u"UploadCallBack, prog=" + IntegerToText(perMille) + u", timetoend= " + IntegerToText(msToEnd));
  std::lock_guard<std::mutex> guard(EncoderStateLock());
  if (fCancelled) return true;
  fUploadPerMille = perMille;
  fUploadMsToEnd = msToEnd;
  return false;
}

void TZylFrameEncoder::ReportUploadDone(const UString& resultText) {
  std::lock_guard<std::mutex> guard(EncoderStateLock());
  fUploadResult = resultText;
  fUploadDone = true;
}

// --- Captions and bars ---

void TZylFrameEncoder::SetIndicator(double value) { fIndicator = std::clamp(value, 0.0, 1.0); }

void TZylFrameEncoder::SetBar(TFrameSmallProgress* bar, double percent) { bar->SetPercent(static_cast<float>(percent)); }

void TZylFrameEncoder::SetTimeCaptions(int32_t elapsedMs, int32_t remainingMs) {
  fTimeElapsed->SetText(MarkedText(u"VideoOutput", u"TimeElapsed") + u": " + EncoderTimeText(elapsedMs));
  fTimeRemaining->SetText(MarkedText(u"VideoOutput", u"TimeRemaining") + u": " + EncoderTimeText(remainingMs));
  SizeToText(fTimeElapsed);
  SizeToText(fTimeRemaining);
  LayoutRows();
}

void TZylFrameEncoder::SetFpsCaption(double fps) {
  fFpsCaption->SetText(EncoderSpeedText(fps) + u" " + Translate(u"VideoOutput", u"FPS", u"FPS"));
  SizeToText(fFpsCaption);
}

void TZylFrameEncoder::SizeToText(TFrameCaption* caption) {
  caption->SetSize(caption->GetWidth(), Scaled(kBarHeight));
}

void TZylFrameEncoder::PlaceOffscreen(TFrameControl* control) { control->SetPosition(kOutOfView, kOutOfView); }

// --- Layout ---

void TZylFrameEncoder::Resized() {
  TFormComponent::Resized();
  if (!fConstructed) return;
  const int32_t width = Width();
  const int32_t height = Height();
  const int32_t buttonHeight = fCancelButton->Height();
  const int32_t extra = fEmbedded ? 2 * Scaled(kMargin) + buttonHeight : 0;
  const int32_t margin = Scaled(kMargin);

  // Time lines beyond the bar's take the total row's place when it is
  // hidden; more of them take room from the preview.
  fTimeLines = FlowTimeCaptions(0, false);
  const int32_t freeLines = fTotalBar->IsVisible() ? 0 : 1;
  const int32_t wrapHeight = std::max(fTimeLines - 1 - freeLines, 0) * TimeLineStep();
  fPreviewArea =
      TPoint{width, std::max(height + extra - Scaled(kPreviewBottomGap) - wrapHeight - buttonHeight, 0)};
  fMainPanel->SetBoundsRect(TRect{0, 0, width, height + extra - Scaled(kPanelBottomGap) - buttonHeight});
  fPreviewPanel->SetBoundsRect(TRect{0, 0, fPreviewArea.X, fPreviewArea.Y});
  if (fJob) fJob->SetPreviewArea(fPreviewArea);
  fSeparator->SetBoundsRect(TRect{0, fPreviewArea.Y, width, fPreviewArea.Y + 1});

  const int32_t buttonTop = height - Scaled(7) - buttonHeight;
  fCancelButton->SetPosition(width - margin - fCancelButton->Width(), buttonTop);
  fCloseButton->SetPosition(width - margin - fCloseButton->Width(), buttonTop);
  // Play and Pause stand left of the wider of Cancel and Close, which take
  // turns at the right edge.
  const int32_t rightLeft = width - margin - std::max(fCancelButton->Width(), fCloseButton->Width());
  fPlayButton->SetPosition(rightLeft - margin - fPlayButton->Width(), buttonTop);
  fPauseButton->SetPosition(rightLeft - margin - fPauseButton->Width(), buttonTop);
  fShowButton->SetPosition(margin, buttonTop);

  LayoutRows();
}

int32_t TZylFrameEncoder::LeastWidth() {
  const int32_t margin = Scaled(kMargin);
  const int32_t row = margin + fShowButton->Width() + margin + std::max(fPlayButton->Width(), fPauseButton->Width()) +
                      margin + std::max(fCancelButton->Width(), fCloseButton->Width()) + margin;
  return std::max(Scaled(kMinClientWidth), row);
}

int32_t TZylFrameEncoder::TimeLineStep() { return Scaled(kBarHeight) + Scaled(kMargin); }

int32_t TZylFrameEncoder::FlowTimeCaptions(int32_t rowTop, bool place) {
  const int32_t margin = Scaled(kMargin);
  const int32_t gap = Scaled(kRowGap);
  const int32_t timeGap = Scaled(kTimeGap);
  const int32_t limit = Width() - margin;
  SizeToText(fProgressLabel);
  int32_t x = margin + fProgressLabel->Width() + gap + Scaled(kBarWidth);
  int32_t line = 0;
  bool lineEmpty = false;
  for (TFrameCaption* caption : {fTimeElapsed, fTimeRemaining, fFpsCaption}) {
    if (!caption->IsVisible()) continue;
    int32_t left = x + (lineEmpty ? 0 : caption == fTimeElapsed ? gap : timeGap);
    if (left + caption->Width() > limit && !lineEmpty) {
      ++line;
      left = margin;
    }
    if (place) caption->SetPosition(left, rowTop + line * TimeLineStep());
    x = left + caption->Width();
    lineEmpty = false;
  }
  return line + 1;
}

void TZylFrameEncoder::LayoutRows() {
  if (!fConstructed) return;
  // Texts that outgrew their line wrap at once; the lines come back
  // together with the next resize.
  if (FlowTimeCaptions(0, false) > fTimeLines) {
    Resized();
    return;
  }
  const int32_t margin = Scaled(kMargin);
  const int32_t gap = Scaled(kRowGap);
  const int32_t outputTop = fPreviewArea.Y + margin;
  fOutputCaption->SetBoundsRect(TRect{margin, outputTop, Width() - margin, outputTop + Scaled(20)});
  if (!fLinkShown) {
    fLinkCaption->SetBoundsRect(fOutputCaption->GetBounds());
  }

  const int32_t rowTop = fOutputCaption->GetBounds().Bottom + gap;
  SizeToText(fProgressLabel);
  fProgressLabel->SetPosition(margin, rowTop);
  const int32_t barLeft = margin + fProgressLabel->Width() + gap;
  fItemBar->SetBoundsRect(TRect{barLeft, rowTop, barLeft + Scaled(kBarWidth), rowTop + Scaled(kBarHeight)});
  const int32_t lines = FlowTimeCaptions(rowTop, true);

  // The total row follows the last time line.
  const int32_t rowsBottom = fItemBar->GetBounds().Bottom + (lines - 1) * TimeLineStep();
  const int32_t totalTop = rowsBottom + margin;
  SizeToText(fTotalCaption);
  fTotalCaption->SetPosition(margin, rowsBottom + gap);
  fTotalBar->SetBoundsRect(TRect{barLeft, totalTop, barLeft + Scaled(kBarWidth), totalTop + Scaled(kBarHeight)});

  FitPreview();
}

void TZylFrameEncoder::FitPreview() {
  TImage* image = fPreviewImage->Image();
  if (!image || fPreviewArea.X <= 0 || fPreviewArea.Y <= 0) return;
  const TPoint size = image->Params().Size;
  if (size.X <= 0 || size.Y <= 0) return;
  TRect shown;
  if (image->Params().Name == kDummyName)
    shown = TRect{0, 0, fPreviewArea.X, fPreviewArea.Y};
  else
    shown = FitRectKeepingAspect(size, fPreviewArea);
  const float scaleX = static_cast<float>(RectWidth(shown)) / size.X;
  const float scaleY = static_cast<float>(RectHeight(shown)) / size.Y;
  // The rows are laid out again every second: a preview already in place
  // is not painted again for it.
  const TDrawMatrix& placed = fPreviewImage->Params().Matrix;
  const bool inPlace = RectsEqual(fPreviewImage->GetBounds(), shown) && placed.M11 == scaleX && placed.M12 == 0 && placed.M21 == 0 && placed.M22 == scaleY;
  if (!inPlace) {
    fPreviewImage->SetBoundsRect(shown);
    fPreviewImage->SetDrawParams(TFloatPoint{0, 0}, TFloatPoint{0, 0}, TFlatVector{scaleX, 0},
                                 TFlatVector{0, scaleY});
  }

  const int32_t check = Scaled(kReadyCheckSize);
  fReadyCheckRect = TRect{(fPreviewArea.X - check) / 2, (fPreviewArea.Y - check) / 2,
                          (fPreviewArea.X - check) / 2 + check, (fPreviewArea.Y - check) / 2 + check};
  const int32_t memoWidth = Scaled(kHtmlMemoWidth);
  const int32_t memoHeight = Scaled(kHtmlMemoHeight);
  fHtmlMemoRect = TRect{(fPreviewArea.X - memoWidth) / 2, (fPreviewArea.Y - memoHeight) / 2,
                        (fPreviewArea.X - memoWidth) / 2 + memoWidth, (fPreviewArea.Y - memoHeight) / 2 + memoHeight};
  const bool readyShown = fParams.OutputKind != eok_HTML5 && !fDiscMuxing &&
                          (fParams.OutputKind == eok_Upload ? fLinkShown : fSuccess);
  if (readyShown) fReadyCheck->SetBoundsRect(fReadyCheckRect);
  if (fHtmlShown) PlaceHtmlMemo();
  if (fNoticeShown) {
    const int32_t noticeHeight = Scaled(kNoticeHeight);
    fNoticeMemo->SetBoundsRect(
        TRect{shown.Left, fPreviewArea.Y - noticeHeight, shown.Right, fPreviewArea.Y});
  }
}

// --- Buttons ---

void TZylFrameEncoder::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFormComponent::HandleEvent(sender, eventId, data);
  if (eventId != kEventClicked || !sender) return;
  if (sender == fPauseButton) {
    if (!fJob) return;
    const bool paused = !fJob->IsPaused();
    fJob->SetPaused(paused);
    fPauseButton->GetCaption()->SetText(paused ? MarkedText(u"VideoOutput", u"BtnResume") : MarkedText(u"Objects", u"M_BtnPause"));
  } else if (sender == fCancelButton) {
    CancelClicked();
  } else if (sender == fCloseButton) {
    CloseClicked();
  } else if (sender == fLinkCaption) {
    // Only web addresses: the result text never runs as a command.
    OpenURL(fLinkCaption->Text());
  } else if (sender == fOutputCaption) {
    if (!fPreviewEncode && fSuccess) OpenDocument(fOutputCaption->Text());
  } else if (sender == fPlayButton) {
    if (fSuccess) OpenDocument(fParams.OutputFile);
  } else if (sender == fShowButton) {
    if (fSuccess) RevealFile(fParams.OutputFile);
  }
}

void TZylFrameEncoder::HideProgressRows() {
  for (TFrameControl* control : std::initializer_list<TFrameControl*>{
           fProgressLabel, fTotalCaption, fItemBar, fTotalBar, fTimeElapsed, fTimeRemaining, fFpsCaption,
           fCancelButton, fPauseButton})
    control->SetVisible(false);
}

void TZylFrameEncoder::ShowCancelled() {
  fProgressLabel->SetText(EncodeCancelledText());
  fProgressLabel->SetVisible(true);
  LayoutRows();
}

void TZylFrameEncoder::ShowStopped() {
  HideProgressRows();
  ShowCancelled();
  if (!fEmbedded) ShowCloseButton();
}

void TZylFrameEncoder::ShowCloseButton() {
  if (fCloseButton->IsVisible()) return;
  fCloseButton->SetVisible(true);
  fCloseButton->SetDefault(true);
  fCloseButton->SetCancel(true);
  // The keys follow the button that replaced Cancel, wherever the focus was.
  fCloseButton->TakeFocus();
}

void TZylFrameEncoder::CancelClicked() {
  const int32_t answer = Ask(MarkedText(u"VideoOutput", u"MessageBoxCancelText"),
                             MarkedText(u"VideoOutput", u"MessageBoxCancelCaption"),
                             {MarkedText(u"Common", u"BtnTerminate"), MarkedText(u"Common", u"BtnContinue")});
  if (answer != 0) return;
  ShowStopped();
  MarkCancelled();
  StopJob();
  if (OnFinished) OnFinished(this);
}

bool TZylFrameEncoder::AskStopEncoding() {
  return Ask(MarkedText(u"VideoOutput", u"MessageBoxCancelText"), MarkedText(u"VideoOutput", u"MessageBoxCancelCaption"),
             {MarkedText(u"Messages", u"Button_Yes"), MarkedText(u"Messages", u"Button_No")}) == 0;
}

void TZylFrameEncoder::CloseClicked() {
  if (!fCloseButton->IsVisible() && !fEmbedded && !AskStopEncoding()) return;
  SavePlacement();
  MarkCancelled();
  StopJob();
  CloseWindow();
}

bool TZylFrameEncoder::CloseQuery(TFormServices* /*services*/) {
  // A quit of the program is not asked about: nobody may be there to answer.
  const bool ask = !fCloseRequested && !fCloseButton->IsVisible() && !fFinished && !QuitInProgress.load();
  if (ask) {
    if (!AskStopEncoding()) return false;
    // Answered: nothing asks again while the stopped job ends.
    ShowStopped();
  }
  SavePlacement();
  MarkCancelled();
  StopJob();
  fCloseRequested = true;
  return fFinished;
}

void TZylFrameEncoder::CloseWindow() {
  if (OnClose) {
    OnClose(fSuccess);
  } else if (fServices) {
    ReleaseCloseQuery();
    fServices->EndModal(1);
  }
}

void TZylFrameEncoder::Shutdown() {
  MarkCancelled();
  EndWork();
  ReleaseCloseQuery();
  StopAndReleaseJob();
  ReleaseOwnWindow();
}

// The services of its own window go with it: nothing reaches them after.
void TZylFrameEncoder::ReleaseOwnWindow() {
  if (!fOwnWindow) return;
  fServices = nullptr;
  fOwnWindow.Reset();
}

// An embedded encoder's window belongs to its host, whose own close query
// stays.
void TZylFrameEncoder::ReleaseCloseQuery() {
  if (fServices && fServices->OnCloseQuery == TCloseQueryProc::Bind<&TZylFrameEncoder::CloseQuery>(this))
    fServices->OnCloseQuery = TCloseQueryProc();
}

void TZylFrameEncoder::StopAndReleaseJob() {
  // The encoder thread closes the file soon after the stop; the log, the
  // FFmpeg libraries and the program must outlive it.
  TakeOpenedJob(true);
  if (TRef<TZylEncoder> job = std::move(fJob)) StopJobAndWait(*job, fJobStarted);
}

void TZylFrameEncoder::StopJob() {
  TakeOpenedJob(true);
  if (fJob) fJob->Stop();
}

int32_t TZylFrameEncoder::Ask(const UString& text, const UString& caption, const std::vector<UString>& buttons) {
  return ShowMessageBox(fServices, text, caption, buttons, 0, MessageBoxIcon(si_Information), 1);
}

void TZylFrameEncoder::OpenDocument(const UString& path) {
  // The path is one argument: blanks and quotes in it stay part of the name.
  if (!path.empty()) RunCommandLine(std::vector<UString>{UString(u"xdg-open"), path});
}

void TZylFrameEncoder::RevealFile(const UString& path) {
  if (!path.empty()) RevealInFinder(path);
}

void TZylFrameEncoder::PreventSleep(bool on) { SetSleepPrevention(SDLScreenInstance(), on); }

void TZylFrameEncoder::EndWork() {
  if (fWorkEnded) return;
  fWorkEnded = true;
  if (fSleepPrevented) {
    PreventSleep(false);
    fSleepPrevented = false;
  }
}

// --- Placement ---

void TZylFrameEncoder::SavePlacement() {
  if (!fServices || fEmbedded || fPlacementFile.empty()) return;
  TRef<TIniFile> document = MakeRef<TIniFile>();
  IniWriteSectionString(document.Get(), kEncoderPlacementSection, kEncoderPlacementKey,
                        FormPlacementToText(fServices, kZeroPoint, kZeroPoint));
  if (!IniSaveToFile(document.Get(), fPlacementFile)) Log(u"Encoder window: cannot save " + fPlacementFile);
}

void TZylFrameEncoder::RestorePlacement() {
  if (!fServices) return;
  TRef<TIniFile> document = IniLoadFileObject(fPlacementFile);
  const UString text =
      document ? IniReadSectionString(document.Get(), kEncoderPlacementSection, kEncoderPlacementKey, UString())
               : UString();
  fServices->RestorePlacement(text, kZeroPoint, kZeroPoint, Scaled(kEncoderDefaultWidth),
                              Scaled(kEncoderDefaultHeight));
}

// --- Clean-up ---

void TZylFrameEncoder::Cleanup() {
  EndWork();
  ReleaseCloseQuery();
  StopAndReleaseJob();
  if (fAuthoring) {
    fAuthoring->Terminate();
    fAuthoring.Reset();
  }
  const UString temp = TempFolder(true, false);
  if (!fPreviewEncode) {
    for (const UString& project : fItems.Projects)
      if (FileLiesIn(project, temp) && PathIsFile(project)) DeletePath(project);
  }
  for (const UString& output : fItems.Outputs) {
    const bool dropUpload = fParams.OutputKind == eok_Upload && (fParams.Flags & ef_KeepUpload) == 0;
    const bool inTemp = fParams.OutputKind != eok_Upload && FileLiesIn(output, temp);
    if ((dropUpload || inTemp) && !output.empty() && PathIsFile(output)) DeletePath(output);
  }
  TFormComponent::Cleanup();
  ReleaseOwnWindow();
}

// --- The "-encoder" mode ---

TRef<TZylFrameEncoder> RunEncoder(const UString& parameters, TFrameControl* owner) {
  NextWindowStyle = 0;
  TRef<TFormServices> window;
  if (!owner) {
    window = CreateFormServices(kWindowKindDefault, false);
    if (!window) return nullptr;
    // The encoder holds its window (AdoptWindow): a close only hides it.
    window->SetFreeOnClose(false);
    window->Show();
    owner = window->RootControl();
  }
  TRef<TZylFrameEncoder> encoder = TZylFrameEncoder::Create(owner);
  if (window) encoder->AdoptWindow(std::move(window));
  encoder->RestorePlacement();
  if (TFormServices* services = encoder->FormServices()) services->Show();
  encoder->SetParams(parameters);
  return encoder;
}

}  // namespace tamrel
