/*
 * Builds a captioned panel on the window and keeps it in gPage. OpenMessageBoxPageBox later posts
 * OpenBox on the application's loop. OpenBox posts PaintBox and then blocks in ShowMessageBox
 * until the box is answered. PaintBox runs inside that wait and, through PaintModalChildWhenUp,
 * either paints and reports the box or posts itself again until the box is up. BuildMessageBoxPage
 * must run first, because OpenBox returns at once while gPage is null. The TRef globals hold the
 * handles of both posted calls.
 */
#include "tools/controlswindow/MessageBoxPage.h"

#include <cstdio>

#include "controls/dialogs/kxFrameMessageBox.h"
#include "core/events/kxApplication.h"
#include "core/files/linuxFolders.h"
#include "imaging/icons/kxIconUtils.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"
#include "tools/controlswindow/ModalChildForm.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/forms/kxForms.h"
#include "ui/services/kxDrawFormServices.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {

namespace {

TFrameControl* gPage = nullptr;  // a child of the window's content
TRef<TCallHandle> gOpenCall;
TRef<TCallHandle> gPaintCall;

void PaintBox(TRefObject*, int32_t, TRefObject*) {
  PaintModalChildWhenUp(gPage, "message box", TCallProc::Of<&PaintBox>(), gPaintCall);
}

void OpenBox(TRefObject*, int32_t, TRefObject*) {
  TApplication* application = Application.load();
  if (!application || !gPage) return;
  // The paint call has to be queued before ShowMessageBox, because that call does not return until
  // the box is answered.
  gPaintCall = application->PostCall(TCallProc::Of<&PaintBox>(), nullptr, 0);
  // Runs until the box is answered.
  ShowMessageBox(FormServicesOfControl(gPage),
                 u"The file \"Holiday & Friends.mp4\" already exists in the output folder. Do you want to replace "
                 u"it with the converted video?\rThe old file cannot be restored.",
                 u"Confirm", {u"&Yes", u"&No"}, 0, MessageBoxIcon(si_Question), 1);
}

}  // namespace

bool BuildMessageBoxPage(TFrameControl* window) {
  // The question icon comes from the bundle's icon container.
  SetIconContainerPath(AppResourcesFolder() + u"/icons.kxres");
  TFramePanel* content = NewFramePanel(window->NewChildFrame(), TByteString::FromText(u"messagebox"));
  if (!content) return false;
  TRefObject::DropReference(content);
  content->SetBoundsRect({20, 20, 300, 120});
  // The panel takes the default background only when styles are available; otherwise its colour is
  // left as it is.
  if (TControlStyles* styles = content->GetStyles()) content->SetColor(styles->DefaultBackground);
  TFrameCaption* caption = NewFrameCaption(content->NewChildFrame(), TByteString::FromText(u"caption"));
  TRefObject::DropReference(caption);
  caption->SetText(u"The converter window");
  caption->SetBoundsRect({20, 20, 260, 40});
  // gPage is set only after the panel and caption are built, so a failed build leaves OpenBox
  // doing nothing.
  gPage = content;
  return true;
}

void OpenMessageBoxPageBox() {
  // Without an application nothing is posted, and the box never opens.
  if (TApplication* application = Application.load())
    gOpenCall = application->PostCall(TCallProc::Of<&OpenBox>(), nullptr, 0);
}

}  // namespace tamrel
