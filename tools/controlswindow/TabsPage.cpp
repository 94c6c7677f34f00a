#include "tools/controlswindow/TabsPage.h"

#include <cstdio>
#include <string>

#include "ui/services/kxFormServices.h"

#include "controls/drag/kxDragForm.h"
#include "controls/standard/kxStdFrameControls.h"
#include "controls/tabs/kxThemedTabControl.h"
#include "imaging/images/kxImage.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/frames/kxDrawFrameUtils.h"

namespace tamrel {

namespace {

// Where the drag starts, in the page's coordinates.
constexpr TPoint kDragStart{520, 150};

TByteString NameOf(const char16_t* text) { return TByteString::FromText(text); }

// Starts and ends the drag on the button's clicks and moves the picture
// with the mouse over the page. Lives in the button's tag list.
class TDragDemo : public TEventHandler {
public:
  TDragDemo(TFrameControl* page, TFrameControl* button) : fPage(page) {
    TFrameControl::GetEvents(button)->Subscribe(kCtlClick, this);
    TFrameControl::GetEvents(page)->Subscribe(kCtlMouseEvent, this);
  }
  // Shows the picture where the drag starts. A picture that does not follow
  // the mouse stays there: the window's own mouse events (the pointer found
  // inside it as it maps, the move that comes with the focus) would
  // otherwise carry it off in whatever order they arrive.
  void Start(bool followMouse) {
    fFollowsMouse = followMouse;
    fDrag = MakeRef<TDragForm>(DefaultDragImage());
    const TPoint at = TFrameControl::LocalToForm(fPage, kDragStart.X, kDragStart.Y);
    fDrag->MoveTo(at.X, at.Y);
    fDrag->Show();
  }
  void HandleEvent(TRefObject*, int32_t eventId, TRefObject* data) override {
    if (eventId == kCtlClick) {
      if (fDrag)
        fDrag.Reset();
      else
        Start(true);
    } else if (eventId == kCtlMouseEvent && fDrag && fFollowsMouse) {
      if (auto* mouse = dynamic_cast<kxDrawFrameUtils::TMouseData*>(data))
        fDrag->MoveTo(mouse->ScreenPos.X, mouse->ScreenPos.Y);
    }
  }
  void Cleanup() override {
    fDrag.Reset();
    TEventHandler::Cleanup();
  }

private:
  TFrameControl* fPage;  // holds the button, so it outlives the demo
  TRef<TDragForm> fDrag;
  bool fFollowsMouse = false;
};

TDragDemo* gDragDemo = nullptr;  // in the drag button's tag list

}  // namespace

bool BuildTabsPage(TFrameControl* content) {
  TFrameTabControl* tabs = NewTabControl(content->NewChildFrame());
  if (!tabs) return false;
  // The content's list holds the control.
  TRefObject::DropReference(tabs);
  tabs->SetBoundsRect(MakeRect(20, 20, 340, 220));
  for (int32_t i = 1; i <= 12; ++i) {
    TFramePage* page = tabs->AddPage();
    const std::string caption = "Page " + std::to_string(i);
    page->GetCaption()->SetText(UString(caption.begin(), caption.end()));
    TFramePanel* panel = NewFramePanel(page->NewChildFrame(), TByteString());
    TRefObject::DropReference(panel);
    panel->SetBoundsRect(MakeRect(10, 10, 120, 60));
    panel->SetColor(i % 2 ? 0xFFD8E4F0u : 0xFFF0E4D8u);
  }
  tabs->SetActivePage(tabs->GetPage(2));

  TFrameButton* button = NewButton(content->NewChildFrame(), NameOf(u"Drag"));
  if (!button) return false;
  TRefObject::DropReference(button);
  button->GetCaption()->SetText(u"Start drag");
  button->SetPosition(380, 20);
  gDragDemo = new TDragDemo(content, button);
  button->GetTagList()->Append(static_cast<TRefObject*>(gDragDemo));
  return true;
}

void StartTabsPageDrag() {
  if (gDragDemo) gDragDemo->Start(false);
}

}  // namespace tamrel
