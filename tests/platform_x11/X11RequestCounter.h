// What one client asks of the X server, counted from outside.
#pragma once

#include "tests/platform_x11/X11ClientWindows.h"

// Last: Xlib's macros would clash with headers included after it.
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

namespace tamrel {

// Counts the requests of one kind (a core request's major opcode) that one
// client makes, as the X server's RECORD extension sees them, while it
// lives.
class TXRequestCounter {
public:
  // The client that made the window.
  TXRequestCounter(Window ofClient, unsigned char request)
      : fRequest(request), fControl(XOpenDisplay(nullptr)), fData(XOpenDisplay(nullptr)) {
    if (!fControl || !fData) return;
    const TXData<XRecordRange> range(XRecordAllocRange());
    if (!range) return;
    range->core_requests.first = request;
    range->core_requests.last = request;
    XRecordClientSpec client = ofClient;
    XRecordRange* ranges[] = {range.get()};
    fContext = XRecordCreateContext(fControl.get(), 0, &client, 1, ranges, 1);
    XSync(fControl.get(), False);
    fRecording = fContext &&
                 XRecordEnableContextAsync(fData.get(), fContext, &Intercept, reinterpret_cast<XPointer>(this));
  }
  ~TXRequestCounter() {
    if (!fContext) return;
    XRecordDisableContext(fControl.get(), fContext);
    XSync(fControl.get(), False);
    XRecordFreeContext(fControl.get(), fContext);
    XSync(fControl.get(), False);
  }
  TXRequestCounter(const TXRequestCounter&) = delete;
  TXRequestCounter& operator=(const TXRequestCounter&) = delete;

  bool Recording() const { return fRecording; }
  // The requests the server has told of so far.
  int Count() {
    if (fRecording) XRecordProcessReplies(fData.get());
    return fCount;
  }

private:
  static void Intercept(XPointer closure, XRecordInterceptData* data) {
    auto* self = reinterpret_cast<TXRequestCounter*>(closure);
    if (data->category == XRecordFromClient && data->data && data->data[0] == self->fRequest) ++self->fCount;
    XRecordFreeData(data);
  }

  unsigned char fRequest;
  TXDisplay fControl;
  TXDisplay fData;
  XRecordContext fContext = 0;
  bool fRecording = false;
  int fCount = 0;
};

}  // namespace tamrel
