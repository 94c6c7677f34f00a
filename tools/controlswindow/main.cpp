// Shows a window of the standard controls, each made through its factory
// hook as the program's windows make them: push buttons in their rest,
// default (drawn active while no push button has the focus), pressed and
// disabled looks, and a flat and a framed tool button with a drop-down
// part; a progress bar at 42.3 %, a checked, an indeterminate and a
// disabled check box, a radio group, a scroll box with its styled bar and
// a panel with a sunken border; a play and a pause media button, a
// position tracker, a 3 x 3 button table with an all-cell and one pressed
// cell, a check list, a focused edit with part of its text selected, and a
// dialog form with OK and Cancel in a window of its own to the right. A
// page's name as the argument (kPages below) shows that page instead.
// Prints "tamrel-controls-window: painted" once the window has been
// presented, then runs until the window is closed or the process stopped.
#include <cstdio>
#include <string>
#include <vector>

#include "controls/ControlsInit.h"
#include "controls/bevels/kxFrameBevel.h"
#include "controls/dialogs/kxFrameDialogForm.h"
#include "controls/edit/kxStdFrameEdit.h"
#include "controls/effects/kxEffectControls.h"
#include "controls/effects/kxEffectPictures.h"
#include "controls/media/kxFrameMediaControls.h"
#include "controls/progress/kxSmallProgress.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/base/SysObj.h"
#include "core/events/kxApplication.h"
#include "media/MediaInit.h"
#include "platform/windows/SDLVideo.h"
#include "tools/WindowToolMain.h"
#include "tools/controlswindow/ButtonsPage.h"
#include "tools/controlswindow/ColorDialogPage.h"
#include "tools/controlswindow/GroupsPage.h"
#include "tools/controlswindow/MessageBoxPage.h"
#include "tools/controlswindow/ColorEditsPage.h"
#include "tools/controlswindow/ColorPage.h"
#include "tools/controlswindow/ComboPage.h"
#include "tools/controlswindow/DragDropPage.h"
#include "tools/controlswindow/EditsPage.h"
#include "tools/controlswindow/EffectPropsPage.h"
#include "tools/controlswindow/FileListPage.h"
#include "tools/controlswindow/FilePanelPage.h"
#include "tools/controlswindow/FolderTreePage.h"
#include "tools/controlswindow/ListViewPage.h"
#include "tools/controlswindow/ListsPage.h"
#include "tools/controlswindow/MemoPage.h"
#include "tools/controlswindow/OptionsPage.h"
#include "tools/controlswindow/PropertiesPage.h"
#include "tools/controlswindow/SelectionPage.h"
#include "tools/controlswindow/SlideItemsPage.h"
#include "tools/controlswindow/TabsPage.h"
#include "tools/controlswindow/ThumbnailsPage.h"
#include "tools/controlswindow/ToolBarPage.h"
#include "tools/controlswindow/ToolControlsPage.h"
#include "tools/controlswindow/VirtualListPage.h"
#include "tools/controlswindow/SlideViewDropPage.h"
#include "tools/controlswindow/ShadowDialogPage.h"
#include "ui/controls/kxFrameScrollBox.h"
#include "ui/drawing/kxDrawSurface.h"
#include "ui/services/kxDrawFormServices.h"
#include "ui/styles/kxControlStyles.h"

namespace {

using namespace tamrel;

// The page named on the command line; empty for the standard controls.
std::string gPage;

// The screenshot test finds the window by this colour between the controls.
constexpr TColor kContentColor = 0xFF2E8B57u;

class TContent : public TFormComponent {
public:
  using TFormComponent::TFormComponent;
  void GetPaintRect(TRect& rect) override { ExtendRect(rect, MakeRect(0, 0, Width(), Height())); }
  void Paint(TDrawSurface* surface) override { surface->FillRect({0, 0}, {Width(), Height()}, kContentColor); }
};

TByteString NameOf(const char16_t* text) { return TByteString::FromText(text); }

TFrameButton* AddButton(TFrameControl* parent, const char16_t* caption, int32_t x, int32_t y) {
  TFrameButton* button = NewButton(parent->NewChildFrame(), NameOf(caption));
  if (!button) return nullptr;
  // The parent's list holds the button.
  TRefObject::DropReference(button);
  button->GetCaption()->SetText(caption);
  button->SetPosition(x, y);
  return button;
}

TFrameSpeedButton* AddSpeedButton(TFrameControl* parent, const char16_t* caption, bool flat, int32_t x,
                                  int32_t y) {
  TFrameSpeedButton* button = NewSpeedButton(parent->NewChildFrame(), NameOf(caption));
  if (!button) return nullptr;
  TRefObject::DropReference(button);
  button->SetFlat(flat);
  button->SetDropDown(true);
  button->SetAutoWidth(true);
  button->GetCaption()->SetText(caption);
  button->SetPosition(x, y);
  return button;
}

// Each maker leaves the new control to its parent's list.
template <class T>
T* Adopted(T* control) {
  if (control) TRefObject::DropReference(control);
  return control;
}

TFrameCheckBox* AddCheckBox(TFrameControl* parent, const char16_t* caption, uint8_t state, int32_t x, int32_t y) {
  TFrameCheckBox* box = Adopted(NewCheckBox(parent->NewChildFrame(), NameOf(caption)));
  if (!box) return nullptr;
  box->AllowIndeterminate = 1;
  box->GetCaption()->SetText(caption);
  box->SetState(state);
  // The box takes its caption's width at its next size change.
  box->SetBoundsRect(MakeRect(x, y, x, y));
  return box;
}

TFrameRadioButton* AddRadioButton(TFrameControl* parent, const char16_t* caption, int32_t y) {
  TFrameRadioButton* radio = Adopted(NewRadioButton(parent->NewChildFrame(), NameOf(caption)));
  if (!radio) return nullptr;
  radio->GetCaption()->SetText(caption);
  radio->SetBoundsRect(MakeRect(0, y, 0, y));
  return radio;
}

// The progress bar, check boxes, radio group, scroll box and bordered panel.
bool BuildStateControls(TFrameControl* content) {
  TFrameSmallProgress* progress = Adopted(NewFrameSmallProgress(content->NewChildFrame()));
  progress->SetBoundsRect(MakeRect(20, 130, 260, 146));
  progress->SetPercent(42.3f);

  TFrameCheckBox* checked = AddCheckBox(content, u"Checked", kCheckChecked, 20, 160);
  TFrameCheckBox* mixed = AddCheckBox(content, u"Mixed", kCheckIndeterminate, 20, 182);
  TFrameCheckBox* disabled = AddCheckBox(content, u"Disabled", kCheckUnchecked, 20, 204);
  if (!checked || !mixed || !disabled) return false;
  disabled->SetEnabled(false);

  TFrameControl* group = Adopted(new TGroupControl(content->NewChildFrame()));
  group->SetBoundsRect(MakeRect(140, 160, 280, 226));
  TFrameRadioButton* first = AddRadioButton(group, u"First", 0);
  TFrameRadioButton* second = AddRadioButton(group, u"Second", 22);
  TFrameRadioButton* third = AddRadioButton(group, u"Third", 44);
  if (!first || !second || !third) return false;
  second->SetChecked(true);

  auto* box = Adopted(new TFrameScrollBox(content->NewChildFrame()));
  box->SetBoundsRect(MakeRect(300, 130, 520, 240));
  for (int32_t i = 0; i < 8; ++i) {
    TFramePanel* row = Adopted(NewFramePanel(box->NewChildFrame(), TByteString()));
    row->SetBoundsRect(MakeRect(0, i * 30, 190, i * 30 + 26));
    row->SetColor(i % 2 ? 0xFFD8E4F0u : 0xFFF4F7FBu);
  }
  // Taller than the box: its vertical bar shows.
  box->Content()->SetSize(190, 8 * 30);
  box->UpdateLayout();

  TFramePanel* framed = Adopted(NewFramePanel(content->NewChildFrame(), NameOf(u"Bordered")));
  framed->SetBoundsRect(MakeRect(20, 250, 260, 330));
  framed->SetColor(0xFFF0F0F0u);
  return CreateBorder(framed, kBorderStyleSunken, kBorderEdgesAll, 2) != nullptr;
}

// Media buttons, a tracker at 30 %, a button table and a check list.
bool BuildEffectControls(TFrameControl* content) {
  TFrameMediaButton* play = Adopted(NewFrameMediaButton(content->NewChildFrame(), kMediaButtonSmall));
  TFrameMediaButton* pause = Adopted(NewFrameMediaButton(content->NewChildFrame(), kMediaButtonSmall));
  TFrameMediaTracker* tracker = Adopted(NewFrameMediaTracker(content->NewChildFrame(), 1, 1));
  play->SetGlyph(kMediaGlyphPlay);
  play->SetPosition(290, 256);
  pause->SetGlyph(kMediaGlyphPause);
  pause->SetPosition(312, 256);
  tracker->SetBoundsRect(MakeRect(340, 256, 540, 272));
  tracker->SetPositionQuiet(0.3f);

  TFrameButtonTable* table = Adopted(NewFrameButtonTable(content->NewChildFrame()));
  table->SetGridSize(3, 3);
  table->SetSpacing(4);
  table->SetCellSize({28, 28}, {0, 0});
  table->SetAllCell(2, 2);
  std::vector<TImage*> glyphs;
  for (int32_t i = 0; i < 8; ++i) glyphs.push_back(EffectPicture(TEmbeddedPictureSet::EditorGlyphPictures, (8 + i) * 4));
  table->SetCellImages(glyphs);
  table->SetBoundsRect(MakeRect(290, 282, 290 + table->GetWidth(), 282 + table->GetHeight()));
  table->ButtonAt(1, 0)->SetDown(true);

  TFrameCheckList* list = Adopted(NewFrameCheckList(content->NewChildFrame()));
  list->SetPosition(400, 282);
  const char16_t* captions[] = {u"Shadow", u"Outline", u"Glow"};
  for (const char16_t* caption : captions)
    if (!list->AddCheckBox(NameOf(caption))) return false;
  for (int32_t i = 0; i < list->Count(); ++i) list->SetCaption(i, captions[i]);
  list->SetChecked(0, true);
  list->SetSize(list->GetWidth(), list->GetHeight());
  return table->ButtonCount() == 9;
}

bool BuildControls(TFrameControl* content) {
  TFrameButton* normal = AddButton(content, u"&Normal", 20, 20);
  TFrameButton* primary = AddButton(content, u"&Default", 120, 20);
  TFrameButton* pressed = AddButton(content, u"&Pressed", 220, 20);
  TFrameButton* disabled = AddButton(content, u"D&isabled", 320, 20);
  TFrameSpeedButton* flat = AddSpeedButton(content, u"Flat", true, 20, 80);
  TFrameSpeedButton* framed = AddSpeedButton(content, u"Framed", false, 120, 80);
  if (!normal || !primary || !pressed || !disabled || !flat || !framed) return false;
  primary->SetDefault(true);
  pressed->SetDown(true);
  disabled->SetEnabled(false);
  return BuildStateControls(content) && BuildEffectControls(content);
}

// A focused edit showing its selection (the "txt"/"sel" colours).
bool BuildEdit(TFrameControl* content) {
  TFrameEditText* edit = NewFrameEditText(content->NewChildFrame(), NameOf(u"edit"));
  if (!edit) return false;
  TRefObject::DropReference(edit);
  edit->SetBoundsRect(MakeRect(240, 84, 440, 84 + edit->GetHeight()));
  edit->SetText(u"Edit me: selected");
  edit->TakeFocus();
  edit->SetSelection(17, 9);
  return true;
}

// A dialog form with OK and Cancel, in a window of its own.
TRef<TFormServices> ShowDialog() {
  TRef<TFormServices> dialog = CreateFormServices(kWindowKindDialog, false);
  if (!dialog || !ServicesForm(dialog.Get())) return {};
  dialog->SetCaption(u"tamrel dialog form");
  dialog->SetBounds({680, 100}, {1000, 220});
  dialog->SetSurfaceEnabled(true);
  TRef<TFrameDialogForm> form = TFormComponent::Create<TFrameDialogForm>(dialog->RootControl(), true, false, false);
  form->GetClientPanel();
  if (!form->AddOkButton() || !form->AddCancelButton()) return {};
  dialog->Show();
  ServicesForm(dialog.Get())->Paint();
  return dialog;
}

// The window's close ends the program.
bool CloseEndsProgram(TFormServices*) {
  if (TApplication* application = Application.load()) application->Terminate();
  return true;
}

bool BuildMainPage(TFrameControl* content) { return BuildControls(content) && BuildEdit(content); }

// The pages of the window, chosen by the first argument; the first is the
// default.
struct TPage {
  const char* Name;
  bool (*Build)(TFrameControl* content);
  TPoint BottomRight;
  void (*AfterShow)();
};

const TPage kPages[] = {
    {"", &BuildMainPage, {660, 480}, nullptr},
    {"selection", &BuildSelectionPage, {680, 320}, nullptr},
    {"listview", &BuildListViewPage, {760, 460}, nullptr},
    {"tabs", &BuildTabsPage, {660, 480}, &StartTabsPageDrag},
    {"slideitems", &BuildSlideItemsPage, {860, 640}, nullptr},
    {"options", &BuildOptionsPage, {620, 460}, nullptr},
    {"memo", &BuildMemoPage, {660, 480}, nullptr},
    {"lists", &BuildListsPage, {660, 460}, nullptr},
    {"edits", &BuildEditsPage, {560, 420}, nullptr},
    {"combo", &BuildComboPage, {560, 420}, &OpenComboPageList},
    {"color", &BuildColorPage, {760, 600}, nullptr},
    {"toolbar", &BuildToolBarPage, {720, 460}, &RestOnToolBarButton},
    {"colordialog", &BuildColorDialogPage, {860, 620}, &OpenColorDialogPageDialog},
    {"properties", &BuildPropertiesPage, {640, 560}, &OpenPropertiesPageSlider},
    {"coloredits", &BuildColorEditsPage, {760, 420}, nullptr},
    {"dragdrop", &BuildDragDropPage, {860, 540}, &StartDragDropPageDrag},
    {"buttons", &BuildButtonsPage, {460, 480}, nullptr},
    {"messagebox", &BuildMessageBoxPage, {760, 520}, &OpenMessageBoxPageBox},
    {"groups", &BuildGroupsPage, {560, 400}, nullptr},
    {"filelist", &BuildFileListPage, {900, 700}, nullptr},
    {"virtuallist", &BuildVirtualListPage, {540, 380}, nullptr},
    {"effectprops", &BuildEffectPropsPage, {560, 600}, nullptr},
    {"slideviewdrop", &BuildSlideViewDropPage, {640, 360}, &HoldSlideViewDropPageDrag},
    {"foldertree", &BuildFolderTreePage, {340, 320}, nullptr},
    {"thumbnails", &BuildThumbnailsPage, {860, 480}, &WaitForThumbnailsPage},
    {"shadowdialog", &BuildShadowDialogPage, {760, 560}, &OpenShadowDialogPageDialog},
    {"filepanel", &BuildFilePanelPage, {660, 420}, &WaitForFilePanelPage},
    {"toolcontrols", &BuildToolControlsPage, {740, 200}, nullptr},
};

const TPage& PageNamed(const std::string& name) {
  for (const TPage& page : kPages)
    if (name == page.Name) return page;
  return kPages[0];
}

int RunControlsWindow() {
  if (!ApplicationFactory) return 1;
  // Video thumbnails decode through the media library.
  InitializeMedia();
  InitializeControls();
  int code = 1;
  try {
    ApplicationFactory();
    TApplication* application = Application.load();
    const TPage& page = PageNamed(gPage);
    // The other pages show the light sheet's list theme.
    if (&page != &kPages[0]) ThemeKind = 0;
    TRef<TFormServices> window = application ? CreateFormServices(kWindowKindDefault, false) : TRef<TFormServices>();
    if (window && ServicesForm(window.Get())) {
      window->SetCaption(u"tamrel controls window");
      window->SetBounds({100, 100}, page.BottomRight);
      window->SetSurfaceEnabled(true);
      window->OnCloseQuery = TCloseQueryProc::Of<&CloseEndsProgram>();
      TRef<TContent> content = TFormComponent::Create<TContent>(window->RootControl(), true, false, false);
      content->Fit();
      if (page.Build(content.Get())) {
        window->Show();
        ServicesForm(window.Get())->Paint();
        const TRef<TFormServices> dialog = &page == &kPages[0] ? ShowDialog() : TRef<TFormServices>();
        if (page.AfterShow) page.AfterShow();
        std::printf("tamrel-controls-window: painted\n");
        std::fflush(stdout);
        application->Run();
        code = 0;
      } else {
        std::printf("tamrel-controls-window: a control hook is missing\n");
      }
      content.Reset();
    }
  } catch (const ESDLError& error) {
    std::printf("tamrel-controls-window: %s\n", error.what());
  }
  FinalizeControls();
  FinalizeMedia();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) gPage = argv[1];
  return tamrel::WindowToolMain(&RunControlsWindow);
}
