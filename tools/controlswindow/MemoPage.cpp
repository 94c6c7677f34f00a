/*
 * Builds two memos side by side through AddMemo, which hands each memo to the page's list and sets
 * its wrapping and bounds. The wrapped memo gets three CRLF-separated paragraphs, takes the focus
 * and gets a selection that spans two paragraphs. The other memo is made read-only and gets four
 * log lines appended. The function returns false only when either memo cannot be made.
 */
#include "tools/controlswindow/MemoPage.h"

#include "controls/edit/kxFrameMemo.h"

namespace tamrel {

namespace {

TFrameMemo* AddMemo(TFrameControl* page, const char16_t* name, const TRect& bounds, bool wrap) {
  TFrameMemo* memo = NewFrameMemo(page->NewChildFrame(), TByteString::FromText(name));
  if (!memo) return nullptr;
  // The page's list holds the memo.
  TRefObject::DropReference(memo);
  memo->SetWordWrap(wrap);
  memo->SetBoundsRect(bounds);
  return memo;
}

}  // namespace

bool BuildMemoPage(TFrameControl* content) {
  TFrameMemo* wrapped = AddMemo(content, u"memo", MakeRect(20, 20, 260, 200), true);
  TFrameMemo* log = AddMemo(content, u"log", MakeRect(280, 20, 540, 200), false);
  if (!wrapped || !log) return false;
  wrapped->ReplaceSelection(
      u"A memo keeps one paragraph per line of its text and wraps each at spaces.\r\n"
      u"The selection runs over a line break.\r\nA third paragraph.");
  wrapped->TakeFocus();
  // From the first paragraph's second line into the second paragraph.
  wrapped->SetSelection({0, 30}, {1, 13});
  log->ReadOnly = true;
  // Each line is inserted at the current paragraph count, so the four lines are appended in order.
  for (const char16_t* line : {u"encoding item 1 of 2", u"frame 250 of 250", u"encoding item 2 of 2", u"done"})
    log->InsertLine(log->GetParagraphCount(), line);
  return true;
}

}  // namespace tamrel
