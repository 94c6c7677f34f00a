// Form services without a window: bounds and states are plain fields, the
// modal run is a function the test gives (it answers the result EndModal
// recorded when it returns none of its own), the input client is stored,
// and menus pop up through recording menu services that remember each
// description as it was shown.
#pragma once

#include <functional>
#include <vector>

#include "ui/input/kxTextInputClient.h"
#include "ui/menus/kxMenuServices.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {

class TRecordingMenuServices : public TMenuServices {
public:
  struct TShown {
    int32_t X;
    int32_t Y;
    TRef<TMenuDesc> Desc;
  };
  TRef<TMainMenuItem> NewMainMenuItem(TMainMenuItem*, const UString&, bool) override { return nullptr; }
  // Picks the item named by Choose (when one is set) while the menu is open.
  void ShowPopupMenu(int32_t x, int32_t y, TMenuDesc* desc) override {
    Shown.push_back({x, y, TRef<TMenuDesc>::Share(desc)});
    if (ChooseIndex >= 0) TMenuDesc::Choose(desc, ChooseIndex);
  }
  std::vector<TShown> Shown;
  int32_t ChooseIndex = -1;
};

class TFakeFormServices : public TFormServices {
public:
  TFakeFormServices() : TFormServices(kWindowKindDialog), Menus(MakeRef<TRecordingMenuServices>()) {}

  UString GetCaption() override { return Caption; }
  void SetCaption(const UString& text) override { Caption = text; }
  bool GetState(int32_t index) override { return index >= 0 && index < 5 && States[index]; }
  void SetState(int32_t index, bool flag) override {
    if (index >= 0 && index < 5) States[index] = flag;
  }
  TRect GetBounds() override { return Bounds; }
  void SetBounds(TPoint topLeft, TPoint bottomRight) override {
    Bounds = {topLeft.X, topLeft.Y, bottomRight.X, bottomRight.Y};
  }
  bool IsActive() override { return true; }
  TMenuServices* GetMenuServices() override { return Menus.Get(); }
  // Runs Modal while "shown"; the result EndModal recorded during the run.
  uint8_t RunModal(TFormServices*) override {
    Running = true;
    Ended = false;
    ModalResult = 0;
    States[kServicesVisible] = true;
    if (Modal) Modal();
    Running = false;
    return ModalResult;
  }
  void SetInputClient(TTextInputClient* client) override { InputClient = TRef<TTextInputClient>::Share(client); }
  TTextInputClient* GetInputClient() override { return InputClient.Get(); }
  void Flush() override {}
  void ShowOwned(TFormServices*) override {}
  void EndModal(uint8_t result) override {
    ModalResult = result;
    Ended = true;
    States[kServicesVisible] = false;
  }
  TRect GetRestoredBounds() override { return Bounds; }
  bool ShowEffectImage(TImage*, double, bool) override { return false; }
  void Cleanup() override {
    InputClient.Reset();
    Menus.Reset();
    TFormServices::Cleanup();
  }

  UString Caption;
  bool States[5] = {};
  TRect Bounds{100, 100, 500, 400};
  std::function<void()> Modal;
  bool Running = false;
  bool Ended = false;
  uint8_t ModalResult = 0;
  TRef<TTextInputClient> InputClient;
  TRef<TRecordingMenuServices> Menus;
};

}  // namespace tamrel
