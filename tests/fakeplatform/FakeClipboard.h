// A clipboard in memory, installed as the process's clipboard for the life
// of the holder (the previous state, no clipboard, comes back after).
#pragma once

#include "ui/clipboard/kxClipbrd.h"

namespace tamrel {

class TFakeClipboard : public TClipbrd {
public:
  UString GetText() override { return Text; }
  void PutText(const UString& text) override {
    Text = text;
    ++Changes;
  }
  void PutImage(TImage*) override { ++Changes; }
  int32_t ChangeCount() override { return Changes; }
  bool TextContains(const UString& text) override { return Text.find(text) != UString::npos; }
  TRef<TImage> GetImage() override { return {}; }

  UString Text;
  int32_t Changes = 0;
};

class TFakeClipboardInstall {
public:
  TFakeClipboardInstall() : Clipboard(MakeRef<TFakeClipboard>()) { SetClipboardInstance(Clipboard); }
  ~TFakeClipboardInstall() { SetClipboardInstance(nullptr); }
  TFakeClipboardInstall(const TFakeClipboardInstall&) = delete;
  TFakeClipboardInstall& operator=(const TFakeClipboardInstall&) = delete;

  TFakeClipboard* operator->() const noexcept { return Clipboard.Get(); }

  TRef<TFakeClipboard> Clipboard;
};

}  // namespace tamrel
