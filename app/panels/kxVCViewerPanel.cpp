/*
 * Hosts the converter's preview: a show viewer filling the panel above a bottom bar with play and
 * stop buttons, a time caption, a position slider and a duration caption. LoadProject opens a show
 * document; PreviewFile first fills a built-in one-slide template with a video file, then loads it
 * the same way. Position reports, viewer mouse events and bar events all move a shared state:
 * fCurrentPosition, fStartPosition (where a stop returns), fAtEnd and fLoaded. fBusy stays above
 * zero while reports or drags move the slider, so its change events are ignored then. The play
 * button's glyph doubles as the paused state, read by IsStopped.
 */
#include "app/panels/kxVCViewerPanel.h"

#include <cmath>
#include <cstring>
#include <span>

#include "app/presets/kxVideoConverterBuilder.h"
#include "controls/media/kxFrameMediaControls.h"
#include "controls/options/kxFrameCaptionUtils.h"
#include "core/streams/kxStream.h"
#include "core/text/kxUTF8.h"
#include "engine/viewer/kxFrameShowViewer.h"
#include "formats/objtext/kxIni.h"
#include "media/video/kxVideoSource.h"
#include "project/files/kxZylFileAccessor2.h"
#include "project/layout/kxZylProjectLayout.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/frames/kxDrawFrameUtils.h"
#include "ui/input/kxInputTypes.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {

namespace {

// 96-DPI units.
constexpr int32_t kViewerBarHeight = 40;
constexpr int32_t kButtonSize = 25;
constexpr int32_t kBarMargin = 10;
constexpr int32_t kBarGap = 3;
// Added to the size each caption inherits from the bar.
constexpr float kCaptionSizeStep = 1.5f;
// Where the captions' colour sits on the sheet's ramp.
constexpr float kCaptionRamp = 0.8f;
constexpr int32_t kSliderSubdivisions = 6;
// The viewer's background on light sheets.
constexpr uint32_t kLightViewerBackground = 0xDCDCDC;

// These names match the template below: its [Slide1] section, the Duration key of its video object
// and the opt_synchpos1 entry of its [Times] section. PreviewFile rewrites all three for each
// file.
constexpr char16_t kSlideSection[] = u"Slide1";
constexpr char16_t kSlideEndKey[] = u"opt_synchpos1";
constexpr char16_t kVideoDurationKey[] = u"Duration";

// The header's product texts and the machine paths stay empty: the preview
// reads none of them.
constexpr char kSingleFileTemplate[] = R"([Main]
filetype=
CreationTool=
ZylVersion=11.012
globalversion=1
minorversion=34
type=save
opt_repeat=Close
opt_manualshow=0
opt_synchpermitcontrol=1
opt_exitonmove=0
opt_lockwheel=1
opt_leftmouse=None
opt_rightmouse=Next slide
opt_hidecursor=2
opt_hc2_hideinterval=3
opt_fcp=1
opt_nav_schema=Video style
opt_hidenavbar=1
opt_nav_hideinterval=3
opt_nav_fadein=200
opt_nav_hidefadeout=300
opt_nav_viewscale=9
opt_nav_usevideoscale=0
opt_nav_offset=1.5
opt_cp=Bottom
opt_nav_hue=0
opt_nav_wndbottom=1
opt_nav_showbg=1
opt_nav_videoexit=1
AspectRatio=16-9
opt_scr_full=1
opt_scr_width=1920
opt_scr_height=1080
opt_scr_hidercolor=0
opt_withoutborder=0
opt_scr_caption=
opt_scr_unsharpamount=0
opt_bstyle=1
opt_bfn=
opt_bcolor=0
opt_bcolor1=16711680
opt_bcolor2=0
opt_bcolorStyle=1
opt_bsize=100
opt_scrpercent=100
opt_slidemode=0
Comment_DefText=
Comment_FontName=Arial
Comment_FontStyle=
Comment_FontColor=16777215
Comment_LineHeight=4
Comment_Align=Center
Comment_LinesSpacing=0
Comment_Offset=3
Comment_Position=Top
opt_useicon=0
opt_iconfn1=
opt_syncmode=1
opt_pausewheninactive=1
opt_logo=0
opt_logo_fn=
opt_logo_pos=7
opt_logo_opacity=100
opt_logo_offset=20
opt_logo_size=30
opt_usepass=0
opt_Pass=
opt_runapponexit=0
opt_runapponexitfn=
opt_runapponexitiflastslide=1
opt_lockf1=0
IsTemplate=0
opt_exportaudiotracks=0
opt_exportaudiotracksbitrate=256
style_name=My style
style_category=User styles
style_author=
style_useaspect=0
style_guid=
opt_prog_voicefolder=
opt_locktrackofslides=0
opt_exefn=
opt_exezipfn=
opt_scrfn=
opt_macfolder=
projectname=VideoPrj
opt_newnavbuttons_count=3
opt_newnavbutton1=home
opt_newnavbutton2=pause
opt_newnavbutton3=print
opt_cpbuttons_def_count=4
opt_cpbutton_def1=help
opt_cpbutton_def2=exit
opt_cpbutton_def3=backward
opt_cpbutton_def4=forward
Comment_ShadowEnable=1
Comment_ShadowColor=0
Comment_ShadowAngle=45
Comment_ShadowDistance=1.5
Comment_ShadowSize=16
Comment_ShadowOpacity=59
Comment_ShadowSpreadIndex=0
opt_global_ShadowEnable=0
opt_global_ShadowColor=0
opt_global_ShadowAngle=45
opt_global_ShadowDistance=1.5
opt_global_ShadowSize=16
opt_global_ShadowOpacity=59
opt_global_ShadowSpreadIndex=0
Platform=Win
PathToButtons=
ImagesFolder=
object Music:Music
end
ProjectFilePath=
DefDuration=5000
object TheEffect:AnEffect
  time=2000
end
[Tracks]
[Slide1]
SlideID=Слайд
TemplateGuid=
KFSD=0
Pers_RunApp=0
RunAppFN=
Pers_EndAction=
DialogPause=1
ScaleMode=1
LinkedAudio=
StyleOptions=
ScaleTimes=
bstyle=0
bcolor1=16711680
bcolor2=0
bcolorStyle=1
bsize=100
meta_FullTime=0
CoverMode=0
CustomEffBg=3
TransparentBg=0
object Container:Root
  object MainVideo:Video
    GUID={E416E620-D7C2-446C-AF04-84B4D18AB92C}
    FitMode=PlaceInto
    PosMode=Percent
    CenterMode=Percent
    BlurMode=1
    ShadowEnable=0
    ShadowSize=16
    ShadowColor=0,0,0
    ShadowOpacity=59
    ShadowDistance=1.5
    ShadowAngle=45
    ShadowSpreadIndex=0
    FileName=
    Duration=
    FPSMultiplier=1
    Antialiased=1
    AutoRotate=1
    EnableBorder=0
    EnableCrop=0
    EnableAspect=0
    BorderWidth=1.5
    BorderColor=255,255,255,255
    CropRect=0,0,0,0
    Aspect=0
    DeinterlaceType=Auto
    ImageIndex=1
    ClipGUID=
    NestedOpacity=
    NestedColorisation=
    LoadFromDisk=
    Mute=
    Volume=
    StartVideoTime=
    StartZYLTime=
    TranspForClick=
    HideMode=
    ChildInvis=
    Action=
    object KeyPoint1:KeyPoint
      Origin=SlideBegin
      Bokeh=50
      ScaleX=100
      ScaleY=100
      Opacity=100
      Position=
      CenterPos=
    end
    TreeNode=3
  end
end
object TheEffect:AnEffect
  caption=quick
  group=GroupBasic
  islocal=1
  checked=1
  ref=quick
  time=
  smoothline=
end
[Effects]
object global:group
end
object local:group
end
[Times]
opt_synchpos1=0
opt_slidescount=1
)";

// The creator's reference goes: the child list holds the control.
template <class T>
T* AdoptViewerControl(T* control) {
  if (control) TRefObject::DropReference(control);
  return control;
}

// Half the height difference, truncated.
void CentreVertically(TFrameControl* control, int32_t x, int32_t barHeight) {
  // With a 40-pixel bar and a 25-pixel button the top is (40 - 25) / 2 = 7; a control taller than
  // the bar gets a negative top.
  control->SetPosition(x, (barHeight - control->Height()) / 2);
}

// The x just past the control's right edge, from which the next gap is measured.
int32_t Right(TFrameControl* control) { return control->GetPosition().X + control->Width(); }

}  // namespace

// Up to 3600 seconds the text is minutes and seconds, each at least two digits, so 125 gives
// "02:05". Above that, hours come first, so 3661 gives "1:01:01".
UString ViewerSecondsText(int32_t seconds) {
  if (seconds <= 3600)
    return IntegerToTextPadded(seconds / 60, 2, u'0') + u":" + IntegerToTextPadded(seconds % 60, 2, u'0');
  return IntegerToText(seconds / 3600) + u":" + IntegerToTextPadded(seconds % 3600 / 60, 2, u'0') + u":" +
         IntegerToTextPadded(seconds % 60, 2, u'0');
}

UString ViewerMillisecondsText(int32_t ms) {
  // The milliseconds are padded to three digits after the dot: 61234 gives "01:01.234".
  return ViewerSecondsText(ms / 1000) + u"." + IntegerToTextPadded(ms % 1000, 3, u'0');
}

// The same static text that PreviewFile parses; it lives for the whole program.
const char* SingleFilePreviewTemplate() noexcept { return kSingleFileTemplate; }

// ---- Construction ----

TVCViewerPanel::TVCViewerPanel(TDrawFrame* frame) : TFrameControl(frame) {
  // The viewer comes first, then the bar; each step calls LayoutPanel, which places whichever of
  // the two exists.
  GetViewer();
  BuildBottomBar();
}

void TVCViewerPanel::Cleanup() {
  // The cached single-file document goes first. The handlers and the mouse subscription are
  // cleared before the viewer reference is dropped, so the viewer keeps no calls bound to this
  // panel.
  fSingleFileDocument.Reset();
  if (fViewer) {
    fViewer->OnPosition = TFrameShowViewer::TPositionHandler();
    fViewer->OnEngineCreated = TFrameShowViewer::TViewerHandler();
    fViewer->OnBeforeOpen = TFrameShowViewer::TDocumentHandler();
    TFrameControl::GetEvents(fViewer.Get())->Unsubscribe(kCtlMouseEvent, this);
  }
  fViewer.Reset();
  TFrameControl::Cleanup();
}

TFrameShowViewer* TVCViewerPanel::GetViewer() {
  // Created once and kept; later calls only return it.
  if (fViewer) return fViewer.Get();
  fViewer = TFormComponent::Create<TFrameShowViewer>(this, false, false, false);
  fViewer->OnPosition = TFrameShowViewer::TPositionHandler::Bind<&TVCViewerPanel::ViewerPosition>(this);
  fViewer->OnEngineCreated = TFrameShowViewer::TViewerHandler::Bind<&TVCViewerPanel::ViewerEngineCreated>(this);
  fViewer->OnBeforeOpen = TFrameShowViewer::TDocumentHandler::Bind<&TVCViewerPanel::ViewerBeforeOpen>(this);
  TFrameControl::GetEvents(fViewer.Get())->Subscribe(kCtlMouseEvent, this);
  TControlStyles* styles = GetStyles();
  const bool dark = styles && styles->IsDarkTheme();
  // Dark sheets use the sheet's text background without alpha, light ones the fixed grey.
  fViewer->SetBackColor(dark ? StripColorAlpha(styles->TextBackground) : kLightViewerBackground);
  LayoutPanel();
  return fViewer.Get();
}

void TVCViewerPanel::BuildBottomBar() {
  fBottomBar = AdoptViewerControl(NewFramePanel(NewChildFrame(), TByteString::FromText(u"BottomBar")));
  // The bar's resize event is what runs LayoutBar; until the last control below exists, LayoutBar
  // stops at its guard.
  TFrameControl::GetEvents(fBottomBar)->Subscribe(kCtlResized, this);
  fPlayButton = NewBarButton(kMediaGlyphPlay);
  fStopButton = NewBarButton(kMediaGlyphStop);
  fTimeCaption = NewBarCaption(u"Time", u"0:00:00.000", true);
  fPositionSlider = AdoptViewerControl(NewFrameMediaTracker(fBottomBar->NewChildFrame(), 1, 1));
  fPositionSlider->SetSubdivisions(kSliderSubdivisions);
  // The slider's change events reach SliderChanged through HandleEvent.
  TFrameControl::GetEvents(fPositionSlider)->Subscribe(kCtlChanged, this);
  fDurationCaption = NewBarCaption(u"Duration", u"0:00:00", false);
  LayoutPanel();
}

TFrameMediaButton* TVCViewerPanel::NewBarButton(int32_t glyph) {
  TFrameMediaButton* button = AdoptViewerControl(NewFrameMediaButton(fBottomBar->NewChildFrame(), kMediaButtonSmall));
  button->SetGlyph(glyph);
  TFrameControl::GetEvents(button)->Subscribe(kCtlClick, this);
  return button;
}

TFrameCaption* TVCViewerPanel::NewBarCaption(const char16_t* name, const UString& text, bool link) {
  TFrameCaption* caption = AdoptViewerControl(NewFrameCaption(fBottomBar->NewChildFrame(), TByteString::FromText(name)));
  // Size and colours of its own; name and style keep following the bar.
  TFontParams font = caption->Font();
  font.Size += kCaptionSizeStep;
  TControlStyles* styles = GetStyles();
  TStylesStore* store = styles ? styles->Store() : nullptr;
  // Without a styles store the font keeps the caption's current colour and the link helper gets no
  // colour.
  const TColor colour = store ? store->RampColor(kCaptionRamp) : TColor{0};
  if (store) font.Colors.Color1 = ColorToFColor(colour);
  caption->SetFontExcept(font, FontParamBit(fp_Size) | FontParamBit(fp_Color));
  if (link) {
    // Only the time caption is built as a link; HandleEvent turns its click into a seek to the
    // start.
    THyperlinkHelper* helper = GetHyperlinkHelper(caption);
    helper->SetFont(caption->Font());
    if (store) helper->SetColor(true, colour);
  }
  caption->SetShowEllipsis(true);
  caption->SetText(text);
  // Fits the caption to what GetWidth and GetHeight report for the new text; UpdateTimeDisplay and
  // HandleEvent lay out again when that differs from the actual size.
  caption->SetSize(caption->GetWidth(), caption->GetHeight());
  TEvents* events = TFrameControl::GetEvents(caption);
  events->Subscribe(kCtlChanged, this);
  // Change events let a growing text widen the layout; click events serve the time caption's seek.
  events->Subscribe(kCtlClick, this);
  return caption;
}

// ---- Layout ----

void TVCViewerPanel::Resized() {
  TFrameControl::Resized();
  LayoutPanel();
}

void TVCViewerPanel::LayoutPanel() {
  const int32_t barHeight = ScaleY(kViewerBarHeight);
  // At 96 DPI a 640 x 400 panel puts the bar at {0, 360, 640, 400} and the viewer at {0, 0, 640,
  // 360}; below 40 pixels the viewer's height clamps to 0.
  if (fBottomBar) fBottomBar->SetBoundsRect({0, Height() - barHeight, Width(), Height()});
  if (fViewer) fViewer->SetBoundsRect({0, 0, Width(), std::max(Height() - barHeight, 0)});
}

void TVCViewerPanel::LayoutBar() {
  // BuildBottomBar creates these one by one, and the bar can report a resize before the last one
  // exists.
  if (!fBottomBar || !fPlayButton || !fStopButton || !fTimeCaption || !fPositionSlider || !fDurationCaption) return;
  const int32_t u = ScaleX(kBarMargin), v = ScaleX(kBarGap);
  const int32_t barWidth = fBottomBar->Width(), barHeight = fBottomBar->Height();
  for (TFrameMediaButton* button : {fPlayButton, fStopButton}) button->SetSize(ScaleX(kButtonSize), ScaleY(kButtonSize));
  for (TFrameCaption* caption : {fTimeCaption, fDurationCaption})
    caption->SetSize(caption->GetWidth(), caption->GetHeight());
  CentreVertically(fPlayButton, u, barHeight);
  CentreVertically(fStopButton, Right(fPlayButton) + v, barHeight);
  CentreVertically(fTimeCaption, Right(fStopButton) + u, barHeight);
  CentreVertically(fDurationCaption, barWidth - u - fDurationCaption->Width(), barHeight);
  const int32_t sliderX = Right(fTimeCaption) + u;
  // The slider fills the space between the time caption and the duration caption, less two gaps.
  // At 96 DPI, take a 600-pixel bar with an 80-pixel time caption and a 50-pixel duration caption.
  // Play sits at 10..35, stop at 38..63 and time at 73..153. The duration caption starts at 540
  // and the slider at 163, so the slider is 540 - 6 - 163 = 371 wide. A crowded bar gives width 0.
  fPositionSlider->SetSize(std::max(fDurationCaption->GetPosition().X - 2 * v - sliderX, 0), fPositionSlider->Height());
  CentreVertically(fPositionSlider, sliderX, barHeight);
}

// ---- Loading ----

void TVCViewerPanel::LoadProject(TFileAccessor* accessor, TIniFile* document, int32_t startMs, bool stopped) {
  try {
    // Any exception from opening is caught below; UpdateTimeDisplay then hides the bar's controls
    // because fLoaded is 0.
    GetViewer()->OpenShow(accessor, document, startMs);
    // The show opens at the start; its first report comes later, and a
    // stopping Stop must not take the previous show's position as start.
    fStartPosition = startMs;
    fCurrentPosition = startMs;
    fAtEnd = false;
    // Stop runs after the positions are set, so a stopped load keeps startMs as the place to
    // return to.
    Stop(stopped);
    fLoaded = 1;
  } catch (...) {
    // The preview shows nothing then; the caller's window stays usable.
    fLoaded = 0;
  }
  UpdateTimeDisplay();
}

void TVCViewerPanel::PreviewFile(const UString& fileName) {
  // The template is parsed once; later files reuse and rewrite the same document.
  if (!fSingleFileDocument) {
    auto stream = MakeRef<TMemoryStream>();
    const auto* bytes = reinterpret_cast<const uint8_t*>(kSingleFileTemplate);
    const auto size = static_cast<int32_t>(std::strlen(kSingleFileTemplate));
    stream->Write(std::span<const uint8_t>(bytes, size), size);
    // Rewound so the parser reads from the first byte.
    stream->SetPosition(0);
    auto document = MakeRef<TIniFile>();
    IniLoadFromStream(document.Get(), stream.Get());
    fSingleFileDocument = std::move(document);
  }
  TVideoParams params;
  // An unreadable file throws EPreviewFileError below before anything changes, so the previous
  // preview stays loaded; PreviewFile does not catch it.
  GetVideoParams(params, fileName);
  // The reader answers empty parameters for a file it cannot open.
  if (params.Size.X <= 0 || params.Size.Y <= 0)
    throw EPreviewFileError("cannot read the video parameters of " + Utf16ToUtf8(fileName));
  const int32_t duration = VideoDurationMs(params);
  TIniList* slide = IniFindSection(fSingleFileDocument.Get(), kSlideSection);
  // A duration that cannot be read must not keep the previous file's.
  if (TIniObject* video = FindVideoObject(slide)) IniWriteString(video, kVideoDurationKey, UString());
  AssignVideoFile(slide, fileName, duration);
  // The slide's end in [Times] becomes the file's duration, for example 90000 for a 90-second
  // clip.
  IniWriteSectionInteger(fSingleFileDocument.Get(), kTimesSection, kSlideEndKey, duration);
  // Opens at 0 and stopped, through LoadProject's own error handling.
  LoadProject(DefaultAccessor(), fSingleFileDocument.Get(), 0, true);
}

// ---- State ----

void TVCViewerPanel::Stop(bool stopped) {
  // Stopping remembers where play stopped, so a later StopPressed returns there.
  if (stopped) fStartPosition = fCurrentPosition;
  if (fPlayButton) fPlayButton->SetGlyph(stopped ? kMediaGlyphPlay : kMediaGlyphPause);
  // The viewer's paused state follows the glyph just set rather than the argument itself.
  if (fViewer) fViewer->SetPaused(IsStopped());
}

// A missing play button reads as not stopped.
bool TVCViewerPanel::IsStopped() const noexcept { return fPlayButton && fPlayButton->Glyph() == kMediaGlyphPlay; }

void TVCViewerPanel::PressStop() {
  // Goes through the button's click, so a user's press and this call take the same path through
  // HandleEvent to StopPressed.
  if (fStopButton) fStopButton->Click();
}

void TVCViewerPanel::UpdateTimeDisplay() {
  const int32_t duration = fViewer ? fViewer->Duration : 0;
  // Until a show is loaded and reports a positive duration, the captions show placeholders and all
  // five controls are hidden.
  const bool shown = fLoaded && duration > 0;
  if (fTimeCaption) fTimeCaption->SetText(shown ? ViewerMillisecondsText(fCurrentPosition) : UString(u"00:00.000"));
  if (fDurationCaption) fDurationCaption->SetText(shown ? ViewerSecondsText(duration / 1000) : UString(u"00:00"));
  for (TFrameControl* control : {static_cast<TFrameControl*>(fTimeCaption), static_cast<TFrameControl*>(fDurationCaption),
                                 static_cast<TFrameControl*>(fPositionSlider), static_cast<TFrameControl*>(fPlayButton),
                                 static_cast<TFrameControl*>(fStopButton)})
    if (control) control->SetVisible(shown);
  // While the thumb is held the drag has paused the viewer, so the glyph is left alone. Otherwise
  // it shows Pause only when the viewer plays and the button is visible.
  if (fPlayButton && !(fPositionSlider && fPositionSlider->Dragging()))
    fPlayButton->SetGlyph(fViewer && !fViewer->Paused() && fPlayButton->IsVisible() ? kMediaGlyphPause
                                                                                   : kMediaGlyphPlay);
  // A caption whose wanted width differs from its current one triggers a single LayoutBar for
  // both.
  for (TFrameCaption* caption : {fTimeCaption, fDurationCaption})
    if (caption && caption->GetWidth() != caption->Width()) {
      LayoutBar();
      break;
    }
}

// ---- Events ----

void TVCViewerPanel::ViewerBeforeOpen(TFrameShowViewer*, TIniFile* document) {
  // The viewer's own copy: a repeating show would run on past its end, the
  // clock with it, where the conversion stops.
  if (document) IniWriteSectionString(document, kMainSection, kRepeatKey, u"stop");
}

void TVCViewerPanel::ViewerPosition(TFrameShowViewer*, int32_t position, int32_t length, bool ended) {
  // While fBusy is above zero, SliderChanged ignores the slider changes this report causes.
  ++fBusy;
  // The engine posts its arrival at the end: the moves it reports before
  // may stop a few ms short of the length.
  fAtEnd = ended || position >= length;
  // A report of 4996 with length 5000 and ended set gives 5000 and a slider at 1.0. The stop below
  // then sets fStartPosition to 5000, which StopPressed skips for 0.
  fCurrentPosition = fAtEnd ? length : position;
  if (fPositionSlider && length > 0)
    fPositionSlider->SetPositionQuiet(static_cast<float>(fCurrentPosition) / static_cast<float>(length));
  UpdateTimeDisplay();
  if (fAtEnd) Stop(true);
  --fBusy;
}

void TVCViewerPanel::ViewerEngineCreated(TFrameShowViewer* viewer) {
  TEvents* events = TFrameControl::GetEvents(viewer);
  // Unsubscribing first keeps the mouse subscription single when GetViewer already made one.
  events->Unsubscribe(kCtlMouseEvent, this);
  events->Subscribe(kCtlMouseEvent, this);
  // The bar is shown once the viewer has an engine.
  if (fBottomBar) fBottomBar->SetVisible(true);
}

void TVCViewerPanel::TogglePlay() {
  const bool playing = fPlayButton && fPlayButton->Glyph() == kMediaGlyphPause;
  // A show at its end has nothing left to play: as players do, it plays
  // again from the start, the trim's start being the show's.
  if (!playing && fAtEnd) SeekPaused(0);
  // Playing stops and remembers the position; not playing starts, from 0 when the end was reached.
  Stop(playing);
}

void TVCViewerPanel::SeekPaused(int32_t positionMs) {
  SeekTo(positionMs, true);
  // Set after SeekTo, so it holds even while the play button shows Pause.
  fStartPosition = positionMs;
}

void TVCViewerPanel::SeekTo(int32_t positionMs, bool paused) {
  // Without a viewer only the remembered positions move.
  if (fViewer) fViewer->SetPositionEx(positionMs, paused);
  // The seek's report arrives later: the position is the target already,
  // so a stop keeps it instead of taking the position played to.
  fCurrentPosition = positionMs;
  fAtEnd = false;
  // Stopped, the target is where the next play starts, so Stop returns
  // there and never to a place the seek left (the end above all).
  if (IsStopped()) fStartPosition = positionMs;
}

void TVCViewerPanel::StopPressed() {
  // The end, where the show stopped by itself, is no place to return to.
  SeekPaused(fAtEnd ? 0 : fStartPosition);
  Stop(true);
}

void TVCViewerPanel::SliderChanged() {
  // Inside a position report or a drag, and without a viewer, slider changes are ignored.
  if (fBusy > 0 || !fViewer) return;
  if (fPositionSlider->Dragging()) {
    ++fBusy;
    // The slider's position is a fraction of the duration: 0.25 of 90000 ms gives 22500, rounded
    // to the nearest millisecond.
    const double target = std::nearbyint(static_cast<double>(fViewer->Duration) * fPositionSlider->Position());
    // Paused while the thumb is held, whatever the glyph; a drag onto the
    // end is reported as an arrival there again.
    SeekTo(static_cast<int32_t>(target), true);
    UpdateTimeDisplay();
    --fBusy;
  } else {
    // On release the viewer resumes or stays paused as the glyph says, ending the drag's pause.
    fViewer->SetPaused(IsStopped());
  }
}

void TVCViewerPanel::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // Every mouse event from the viewer ends here; only a left press once an engine exists toggles
  // play.
  if (sender && fViewer && sender == fViewer.Get()) {
    if (eventId == kCtlMouseEvent) {
      auto* mouse = dynamic_cast<kxDrawFrameUtils::TMouseData*>(data);
      if (mouse && mouse->Kind == kxDrawFrameUtils::kMouseDown && mouse->Button == kMouseButtonLeft &&
          fViewer->Engine())
        TogglePlay();
      return;
    }
  } else if (sender && sender == fBottomBar) {
    if (eventId == kCtlResized) {
      LayoutBar();
      return;
    }
  } else if (sender && (sender == fPlayButton || sender == fStopButton)) {
    if (eventId == kCtlClick) {
      if (sender == fPlayButton)
        TogglePlay();
      else
        StopPressed();
      return;
    }
  } else if (sender && sender == fPositionSlider) {
    if (eventId == kCtlChanged) {
      SliderChanged();
      return;
    }
  } else if (sender && (sender == fTimeCaption || sender == fDurationCaption)) {
    auto* caption = static_cast<TFrameCaption*>(sender);
    if (eventId == kCtlChanged) {
      // Here the bar is laid out again only when the text needs more width than the caption has.
      if (caption->Width() < caption->GetWidth()) LayoutBar();
      return;
    }
    if (eventId == kCtlClick && caption == fTimeCaption) {
      // A click on the time caption goes back to the start, keeping the current paused or playing
      // state.
      SeekTo(0, IsStopped());
      return;
    }
  }
  // Events not handled above, including other event kinds from these senders, go to the base
  // class.
  TFrameControl::HandleEvent(sender, eventId, data);
}

TRef<TVCViewerPanel> NewVCViewerPanel(TFrameControl* parent) {
  if (!parent) return {};
  // A null parent gives an empty reference; Adopt takes over the reference that new gives.
  return TRef<TVCViewerPanel>::Adopt(new TVCViewerPanel(parent->NewChildFrame()));
}

}  // namespace tamrel
