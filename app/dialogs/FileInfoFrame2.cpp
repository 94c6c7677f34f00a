/*
 * Builds and runs the modal file-information dialog. ShowFileInfo makes a tool window and creates
 * the dialog inside it. BuildContent then fills an options list with rows of a translated label
 * and a read-only value: a general group (name, kind, folder, size, dates), then, for pictures,
 * size, ICC profile, EXIF and IPTC, and for other kinds the video and audio stream details and
 * container tags. Every label comes from the kFileInfoFormEx section. The close button and Escape
 * end the modal loop through Close, and resize events from the list's content realign it.
 */
#include "app/dialogs/FileInfoFrame2.h"

#include <cmath>
#include <limits>
#include <vector>

#include "app/media/vcClockTexts.h"
#include "controls/edit/kxStdFrameEdit.h"
#include "controls/options/kxFrameOptionsList.h"
#include "controls/options/kxFrameOptionsProps.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/files/kpFileUtils.h"
#include "core/files/kpFileUtilsEx.h"
#include "core/streams/kxStream.h"
#include "core/time/kxDateTimeUtils.h"
#include "formats/local/kxLocal.h"
#include "formats/services/ProjectServices.h"
#include "imaging/exif/IptcReader.h"
#include "imaging/exif/JpegExif.h"
#include "imaging/jpeg/kxJpegPas.h"
#include "imaging/lcms/lcms2.h"
#include "imaging/png/SysPngConvert.h"
#include "imaging/probes/kxImageFileSize.h"
#include "media/ffmpeg/FFMpegAudio.h"
#include "media/ffmpeg/FFMpegVideo.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/frames/kxDrawFrameUtils.h"

namespace tamrel {

namespace {

constexpr char16_t kSection[] = u"FileInfoFormEx";

// 96-DPI units.
constexpr int32_t kWindowWidth = 385;
constexpr int32_t kWindowHeight = 647;
constexpr int32_t kMinWidth = 300;
constexpr int32_t kMinHeight = 400;
// Width of the label column, added to the first column of line format 0 to place the value column.
constexpr int32_t kLabelColumn = 180;
constexpr int32_t kListMarginLeft = 3;
constexpr int32_t kListMarginRight = 10;
constexpr int32_t kListMarginBottom = 10;

constexpr int32_t kInfoLineFormat = 1;
// 1.7778 is within 0.001 of 16/9 and gives '16 : 9'; 1.85 matches neither ratio.
constexpr double kAspectTolerance = 0.001;
// Rates above this show the key-39 text instead of a number.
constexpr double kMostFramesPerSecond = 100;

UString Text(const UString& key) { return TranslateWithMarker(kSection, key); }

UString PixelSizeText(int32_t width, int32_t height) {
  return IntegerToText(width) + u" x " + IntegerToText(height);
}

// The file opened through the stream layer; nil (never raising) when it
// cannot be read.
TRef<TStream> OpenFile(const UString& path) {
  // OpenReadStream is a hook that may be unset, which gives nil; an exception from it also gives
  // nil.
  try {
    return OpenReadStream ? OpenReadStream(path) : nullptr;
  } catch (const std::exception&) {
    return nullptr;
  }
}

// The ICC profile embedded in a JPEG or PNG file; empty without one.
std::vector<uint8_t> ReadIccProfile(const UString& path) {
  std::vector<uint8_t> profile;
  TRef<TStream> stream = OpenFile(path);
  if (!stream) return profile;
  try {
    uint8_t signature[4] = {};
    // A file shorter than four bytes yields no profile.
    if (stream->Read(signature, sizeof(signature)) != static_cast<int32_t>(sizeof(signature))) return profile;
    // Rewinds so that the extractor reads the file from its first byte.
    stream->SetPosition(0);
    // The leading bytes choose the JPEG or PNG extractor; any other file yields no profile.
    if (signature[0] == 0xFF && signature[1] == 0xD8)
      ExtractJpegIccProfile(profile, stream.Get());
    else if (signature[0] == 0x89 && signature[1] == 'P' && signature[2] == 'N' && signature[3] == 'G')
      ExtractPngIccProfile(profile, stream.Get());
  } catch (const std::exception&) {
    // A failure part-way drops whatever was already extracted.
    profile.clear();
  }
  return profile;
}

}  // namespace

// A ratio matching neither value gives an empty text, and the video line using it is still added,
// with an empty value.
UString AspectRatioText(double displayAspect) {
  if (std::fabs(displayAspect - 16.0 / 9.0) <= kAspectTolerance) return u"16 : 9";
  if (std::fabs(displayAspect - 4.0 / 3.0) <= kAspectTolerance) return u"4 : 3";
  return UString();
}

UString FrameRateText(int32_t numerator, int32_t denominator) {
  // A zero in either part is not divided; it shows the key-39 text.
  if (numerator == 0 || denominator == 0) return Text(u"39");
  const double rate = static_cast<double>(numerator) / denominator;
  // 30000/1001 is about 29.97 and is printed as a number; 120/1 exceeds 100 and shows the key-39
  // text.
  return rate <= kMostFramesPerSecond ? FloatToTextTrimmed(rate, 3) : Text(u"39");
}

UString FileInfoDateText(const TDateTime& dateTime) {
  // The date, two spaces, then the time of day in hours, minutes and seconds.
  return FormatDate(dateTime, u"DD.MM.YYYY") + u"  " + FormatTime(dateTime.TimePart(), kTimeFormatHourMinuteSecond);
}

// Drops the list and forgets the close button before the base class cleans up.
void TZylFileInfo::Cleanup() {
  fOptionsList.Reset();
  fCloseButton = nullptr;
  TFrameDialogForm::Cleanup();
}

void TZylFileInfo::AddGroup(const UString& key) {
  if (fOptionsList) fOptionsList->AddGroup(Text(key), 0);
}

void TZylFileInfo::AddLine(const UString& key, const UString& value) {
  // Lines asked for before BuildContent created the list are dropped.
  if (!fOptionsList) return;
  TOptionsLine* line = fOptionsList->AddLine(kInfoLineFormat);
  line->AddProp(&NewCaptionProp, Text(key));
  TOptionsProp* cell = line->AddProp(&NewEditTextProp, std::nullopt, value);
  // The value cell is made read-only only when its control is an edit text; otherwise it is left
  // as created.
  if (auto* edit = dynamic_cast<TFrameEditText*>(cell ? cell->Control() : nullptr)) edit->SetReadOnly(true);
}

void TZylFileInfo::AddLineIfSet(const UString& key, const UString& value) {
  if (!value.empty()) AddLine(key, value);
}

void TZylFileInfo::AddFirstOfList(const UString& key, std::span<const UString> values) {
  if (!values.empty()) AddLine(key, values.front());
}

void TZylFileInfo::BuildContent(const UString& fileName, uint8_t kind) {
  // Stored first because the Add helpers below read fFileName and fKind.
  fFileName = fileName;
  fKind = kind;
  TFramePanel* content = GetClientPanel();
  if (TControlStyles* styles = GetStyles()) content->SetColor(styles->DialogBackground);

  fOptionsList = TFormComponent::Create<TFrameOptionsList>(content, true, true, false);
  fOptionsList->MarginLeft = ScaleX(kListMarginLeft);
  fOptionsList->MarginTop = 0;
  fOptionsList->MarginRight = ScaleX(kListMarginRight);
  fOptionsList->MarginBottom = ScaleY(kListMarginBottom);
  // The lines scroll under the buttons panel: they must not paint over it.
  fOptionsList->SetClipping(true);
  TOptionsLineFormat* info = fOptionsList->GetLineFormat(kInfoLineFormat);
  // Format 1 copies format 0 and then gets one extra column for the values.
  info->Assign(*fOptionsList->GetLineFormat(0));
  // With column 0 at 10 and ScaleX(180) equal to 360, the values start at 370; a format without
  // columns starts from 0.
  const int32_t valueColumn = (info->Count() > 0 ? info->Column(0) : 0) + ScaleX(kLabelColumn);
  // The value column starts where the labels end.
  info->SetColumns(std::span<const int32_t>(&valueColumn, 1), 1);

  AddGeneralGroup();
  // Every kind other than a picture tries both video and audio; each helper adds nothing when the
  // file has no such stream.
  if (kind == kFileInfoPicture) {
    AddPictureDetails();
  } else {
    AddVideoDetails();
    AddAudioDetails();
  }

  fCloseButton = GetButtonsPanel()->AddButton(TranslateWithMarker(u"Common", u"BtnClose"),
                                              TByteString::FromText(u"btn_close"), this);
  // A resize of the list's content realigns it, and key events bubbling to the root let Escape
  // close the dialog.
  if (TFramePanel* lines = fOptionsList->Content()) TFrameControl::GetEvents(lines)->Subscribe(kCtlResized, this);
  if (TFrameControl* root = GetRoot()) TFrameControl::GetEvents(root)->Subscribe(kCtlKeyBubble, this);
  fOptionsList->Realign(0);
}

void TZylFileInfo::AddGeneralGroup() {
  AddGroup(u"1");
  AddLine(u"2", ExtractNamePart(fFileName));
  // Kinds other than video and audio get the key-10 text.
  AddLine(u"3", Text(fKind == kFileInfoVideo ? u"8" : fKind == kFileInfoAudio ? u"9" : u"10"));
  AddLine(u"4", ExtractFolderPart(fFileName, false));
  TFileParams params;
  GetFileInfo(fFileName, params);
  TDateTime created = params.CreationTime;
  // Starts from params.CreationTime, which GetFileBirthTime may replace with the file's birth
  // time.
  GetFileBirthTime(fFileName, created);
  AddLine(u"5", FormatByteSize(params.Size));
  AddLine(u"6", FileInfoDateText(created));
  AddLine(u"7", FileInfoDateText(params.LastWriteTime));
}

void TZylFileInfo::AddPictureDetails() {
  int32_t width = 0;
  int32_t height = 0;
  // width and height stay 0 when the header cannot be read.
  GetImageFileSize(fFileName, width, height);
  AddGroup(u"34");
  // An unreadable header gives no size at all.
  if (width > 0 && height > 0) AddLine(u"15", PixelSizeText(width, height));

  if (const std::vector<uint8_t> profile = ReadIccProfile(fFileName); !profile.empty()) {
    UString description;
    GetProfileDescription(description, profile);
    // The line appears only when the file embeds a profile.
    AddLine(u"Profile", description);
  }

  TExif exif;
  exif.LoadFromFile(fFileName);
  if (exif.HasExif) {
    AddGroup(u"99");
    AddLineIfSet(u"100", exif.ImageDescription);
    AddLineIfSet(u"101", exif.Make);
    AddLineIfSet(u"102", exif.Model);
    // The picture's own shape, whatever its orientation tag says.
    AddLine(u"103", Text(width < height ? u"128" : u"127"));
    AddLineIfSet(u"104", exif.RightsNotice);
    AddLineIfSet(u"105", exif.DateTime);
    AddLineIfSet(u"106", exif.DateTimeOriginal);
    AddLineIfSet(u"107", exif.DateTimeDigitized);
    AddLineIfSet(u"108", exif.UserComment);
    AddLineIfSet(u"109", exif.Software);
    AddLineIfSet(u"110", exif.Artist);
    AddLineIfSet(u"111", exif.ExposureTime);
    AddLineIfSet(u"112", exif.FocalLength);
    AddLineIfSet(u"113", exif.ExposureProgramText);
    AddLineIfSet(u"114", exif.FNumber);
    AddLineIfSet(u"115", exif.ShutterSpeed);
    AddLineIfSet(u"116", exif.ApertureValue);
    AddLineIfSet(u"117", exif.MaxApertureValue);
    AddLineIfSet(u"118", exif.CompressedBitsPerPixel);
    // A zero resolution is omitted.
    if (exif.XResolution != 0) AddLine(u"121", IntegerToText(exif.XResolution));
    if (exif.YResolution != 0) AddLine(u"122", IntegerToText(exif.YResolution));
    AddLineIfSet(u"124", exif.LightSourceText);
    AddLineIfSet(u"125", exif.FlashText);
    // Added whenever EXIF is present, even when ISOText is empty.
    AddLine(u"126", exif.ISOText());
  }

  TIptcData iptc;
  // IPTC is read from a fresh stream; an unreadable file or a reader exception leaves no values,
  // so the group is skipped.
  if (TRef<TStream> stream = OpenFile(fFileName)) {
    try {
      iptc = ReadIptcFromStream(stream.Get());
    } catch (const std::exception&) {
      iptc = TIptcData();
    }
  }
  if (iptc.Values.empty()) return;
  AddGroup(u"200");
  struct TDataset {
    const char16_t* Key;
    uint8_t Dataset;
    bool Repeatable;
  };
  // Lines appear in this table's order, not in the order of the keys.
  static constexpr TDataset kDatasets[] = {
      {u"215", kIptcWriter, true},       {u"201", kIptcObjectName, false},
      {u"210", kIptcHeadline, false},    {u"214", kIptcCaption, false},
      {u"202", kIptcSpecialInstructions, false}, {u"203", kIptcByline, true},
      {u"204", kIptcBylineTitle, true},  {u"211", kIptcCredit, false},
      {u"212", kIptcSource, false},      {u"213", kIptcCopyright, false},
      {u"208", kIptcCountry, false},     {u"205", kIptcCity, false},
      {u"206", kIptcSublocation, false}, {u"207", kIptcProvinceState, false},
      {u"209", kIptcTransmissionReference, false},
  };
  for (const TDataset& dataset : kDatasets) {
    const auto found = iptc.Values.find(dataset.Dataset);
    if (found == iptc.Values.end()) continue;
    // The reader keeps the first entry of a repeatable dataset.
    if (dataset.Repeatable)
      AddFirstOfList(dataset.Key, std::span<const UString>(&found->second, 1));
    else
      AddLine(dataset.Key, found->second);
  }
}

void TZylFileInfo::AddVideoDetails() {
  TRef<TStream> stream = OpenFile(fFileName);
  if (!stream) return;
  auto video = MakeRef<TFFMpegVideo>();
  TVideoStreamInfo info;
  bool decoded = false;
  TFileStreamInfo container;
  // No group is added when the file cannot be opened as video, gives no stream info, or reports
  // codec id 0.
  if (!video->Open(stream.Get(), fFileName) || !video->GetVideoStreamInfo(info) || info.CodecID == 0) {
    video->Close();
    return;
  }
  video->GetFileInfo(container);
  decoded = video->DecodeNextFrame(std::numeric_limits<int64_t>::min()) && video->FrameInfo.Valid;
  const bool interlaced = decoded && video->FrameInfo.InterlacedFrame;
  // The decoder is closed before any line is added; everything shown was copied into locals.
  video->Close();

  AddGroup(u"13");
  AddLine(u"18", info.CodecName);
  // Duration divided by 1000 is passed as milliseconds.
  AddLine(u"14", MsToClockText(container.Duration / 1000));
  AddLine(u"15", PixelSizeText(info.Width, info.Height));
  AddLine(u"16", FrameRateText(info.FrameRate.Num, info.FrameRate.Den));
  if (decoded) AddLine(u"21", Text(interlaced ? u"23" : u"22"));
  AddLine(u"38", AspectRatioText(info.DisplayAspect));
  // 90 shows as '90°'; a rotation of 0 is omitted.
  if (info.Rotation != 0) AddLine(u"40", IntegerToText(info.Rotation) + u"\u00B0");
}

void TZylFileInfo::AddAudioDetails() {
  TRef<TStream> stream = OpenFile(fFileName);
  if (!stream) return;
  auto audio = MakeRef<TFFMpegAudio>();
  // A file with no audio stream adds no audio group.
  if (!audio->Open(stream.Get(), fFileName, false) || audio->AudioStreamCount < 1) {
    audio->Close();
    return;
  }
  TAudioStreamInfo info;
  audio->GetAudioStreamInfo(info);
  TFileStreamInfo container;
  audio->GetFileInfo(container);
  audio->Close();

  AddGroup(u"17");
  // An empty language or 'und' is not shown.
  if (!info.Language.empty() && info.Language != u"und") AddLine(u"24", info.Language);
  AddLine(u"18", info.CodecName);
  AddLine(u"19", IntegerToText(info.Channels));
  // Integer division: 128000 shows '128' and 127999 shows '127', followed by the key-37 text.
  if (info.BitRate > 0) AddLine(u"36", IntegerToText(info.BitRate / 1000) + u" " + Text(u"37"));
  AddLine(u"20", IntegerToText(info.SampleRate) + u" " + Text(u"35"));

  // The tag group appears only when at least one tag is set.
  const bool hasMetadata = !container.Title.empty() || !container.Author.empty() || !container.Copyright.empty() ||
                           !container.Comment.empty() || !container.Album.empty() || !container.Genre.empty() ||
                           container.Year != 0 || container.Track != 0;
  if (!hasMetadata) return;
  AddGroup(u"33");
  AddLineIfSet(u"26", container.Author);
  AddLineIfSet(u"29", container.Album);
  if (container.Year != 0) AddLine(u"30", IntegerToText(container.Year));
  AddLineIfSet(u"25", container.Title);
  if (container.Track != 0) AddLine(u"31", IntegerToText(container.Track));
  AddLineIfSet(u"32", container.Genre);
  AddLineIfSet(u"28", container.Comment);
  AddLineIfSet(u"27", container.Copyright);
}

void TZylFileInfo::Close() {
  // Ends the modal loop with OK; nothing happens when the dialog has no form services.
  if (TFormServices* services = FormServicesOfControl(this)) services->EndModal(kDialogResultOk);
}

void TZylFileInfo::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  if (eventId == kCtlClick && sender && sender == fCloseButton) {
    Close();
  } else if (eventId == kCtlKeyBubble && sender == GetRoot()) {
    auto* key = dynamic_cast<TKeyboardData*>(data);
    // Only an unhandled Escape key-down closes the dialog, and it is marked handled so it goes no
    // further.
    if (key && key->Kind == kKeyboardDown && key->Key == kKeyEscape && !key->Handled) {
      key->Handled = 1;
      Close();
    }
  } else if (eventId == kCtlResized && fOptionsList && sender == fOptionsList->Content()) {
    fOptionsList->Realign(0);
  }
  // Every event, handled here or not, is passed on to the base class.
  TFrameDialogForm::HandleEvent(sender, eventId, data);
}

bool ShowFileInfo(const UString& fileName, uint8_t kind, TFormServices* owner) {
  const UString path = ExpandPathMacros(fileName);
  // Returns false without a window for a path that is not a file after macro expansion.
  if (!PathIsFile(path)) return false;
  TRef<TFormServices> window = CreateFormServices(kWindowKindTool, true);
  if (!window || !window->RootControl()) return false;
  // The window is not freed on close; the references released below decide its lifetime.
  window->SetFreeOnClose(false);
  TRef<TZylFileInfo> dialog = TFormComponent::Create<TZylFileInfo>(window->RootControl(), true, true, false);
  if (!dialog) return false;
  // On every return from here on, the destructor detaches the dialog from its parent and drops the
  // dialog before the window.
  struct TRelease {
    TRef<TFormServices>& Window;
    TRef<TZylFileInfo>& Dialog;
    ~TRelease() {
      if (TZylFileInfo* d = Dialog.Get())
        if (TFrameControl* parent = d->Parent()) parent->RemoveChildAt(d->IndexInParent()).Reset();
      Dialog.Reset();
      Window.Reset();
    }
  } release{window, dialog};

  // Sizes are 96-DPI units scaled by the dialog.
  window->SetClientSize(dialog->ScaleX(kWindowWidth), dialog->ScaleY(kWindowHeight));
  window->SetMinSize({dialog->ScaleX(kMinWidth), dialog->ScaleY(kMinHeight)});
  window->SetCaption(Text(u"0") + u" " + ExtractNamePart(path));
  dialog->BuildContent(path, kind);
  window->CenterInRect(GetBoundsOrEmpty(owner));
  // Blocks until Close ends the modal loop; the function then returns true.
  window->ExecuteModal(owner);
  return true;
}

}  // namespace tamrel
