// A shown owner window on the fake platform (one 1920 x 1080 display) for
// pop-up tests, with helpers to place controls, count closes and click the
// rows of an open menu through the pop-up window's own input.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "controls/popup/kxPopupForm.h"
#include "tests/fakeplatform/FakePlatform.h"
#include "tests/fakeplatform/SoftwareDrawer.h"
#include "ui/controls/kxFrameList.h"
#include "ui/controls/kxFrameListItem.h"
#include "ui/forms/kxForms.h"
#include "ui/input/kxInputTypes.h"
#include "ui/services/kxDrawFormServices.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {

struct TCloseCounter {
  int Count = 0;
  int32_t Reason = -1;
  void Closed(TPopupForm*, int32_t reason) {
    ++Count;
    Reason = reason;
  }
};

class PopupWindowTest : public ::testing::Test {
public:
  template <class T>
  TRef<T> Keep(TRef<T> popup) {
    if (popup) popups.push_back(TRef<TPopupForm>::Share(popup.Get()));
    return popup;
  }

protected:
  void SetUp() override {
    owner = CreateFormServicesThemed(0, kWindowKindDefault, false);
    ASSERT_TRUE(owner);
    owner->SetFreeOnClose(false);
    owner->SetBounds({100, 100}, {500, 400});
    owner->Show();
    OwnerController()->UserActivate();
  }
  void TearDown() override {
    for (TRef<TPopupForm>& popup : popups) popup->FreeWindow();
    popups.clear();
    owner.Reset();
    platform.App->Pump();
    ClearDefaultFormColor();
    ReleasePendingHandlers();
  }

  TFakeFormController* OwnerController() { return TFakeFormController::Of(ServicesForm(owner.Get())); }
  static TFakeFormController* ControllerOf(TFormServices* services) {
    return TFakeFormController::Of(ServicesForm(services));
  }
  void MoveOwner(TPoint topLeft) {
    const TRect b = owner->GetBounds();
    owner->SetBounds(topLeft, {topLeft.X + RectWidth(b), topLeft.Y + RectHeight(b)});
  }
  // A plain control in the owner's root.
  TFrameControl* Panel(TRect bounds) {
    auto* control = new TFrameControl(owner->RootControl()->NewChildFrame());
    TRefObject::DropReference(control);
    control->SetBoundsRect(bounds);
    return control;
  }
  // A press and release in the middle of a row, sent to the pop-up window.
  static void ClickRow(TPopupMenu* menu, int32_t index) {
    TFrameListItem* row = menu->List()->ItemAt(index);
    ASSERT_NE(row, nullptr);
    const TPoint at = TFrameControl::LocalToForm(row, row->Width() / 2, row->Height() / 2);
    const TPoint origin = TFrameControl::LocalToForm(menu->Window()->RootControl(), 0, 0);
    TFakeFormController* controller = ControllerOf(menu->Window());
    controller->Mouse(0, at.X - origin.X, at.Y - origin.Y, 0, kMouseEventMove);
    controller->Mouse(kMouseLeftBit, at.X - origin.X, at.Y - origin.Y, kMouseButtonLeft, kMouseEventDown);
    controller->Mouse(0, at.X - origin.X, at.Y - origin.Y, kMouseButtonLeft, kMouseEventUp);
  }

  TFakePlatform platform;
  TSoftwareSurfaces surfaces;
  TRef<TFormServices> owner;
  std::vector<TRef<TPopupForm>> popups;
};

}  // namespace tamrel
