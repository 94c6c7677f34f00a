/*
 * Puts the converter's preview into its empty state. The built-in project text is parsed into an
 * ini object and opened in the panel's show viewer at position 0, and the viewer is then disabled.
 * Two small helpers enable or name that same viewer. Every function returns at once when the panel
 * is null.
 */
#include "app/converter/vcEmptyPreview.h"

#include "app/panels/kxVCViewerPanel.h"
#include "core/text/kxUTF8.h"
#include "engine/viewer/kxFrameShowViewer.h"
#include "core/streams/kxStream.h"
#include "formats/objtext/kxIni.h"
#include "project/files/kxZylFileAccessor2.h"

namespace tamrel {

// Object text in the project ini layout: a [Main] head with one effect, an empty [Tracks], a
// single slide under [Slide1], and [Times] giving a slide count of 1.
const char kEmptyPreviewProject[] =
    "[Main]\r\n"
    "opt_scr_width=1920\r\n"
    "opt_scr_height=1080\r\n"
    "globalversion=1\r\n"
    "minorversion=34\r\n"
    "type=save\r\n"
    "DefDuration=5000\r\n"
    "projectname=Empty\r\n"
    "opt_bstyle=1\r\n"
    "opt_bcolor=0\r\n"
    "opt_bcolor1=16711680\r\n"
    "opt_bcolor2=0\r\n"
    "opt_bcolorStyle=1\r\n"
    "opt_bsize=100\r\n"
    "opt_scrpercent=100\r\n"
    "object Music: Music\r\n"
    "end\r\n"
    "object TheEffect: AnEffect\r\n"
    "  time=2000\r\n"
    "  object dissolve: dissolve\r\n"
    "    caption=dissolve\r\n"
    "    key=checked\r\n"
    "    checked=1\r\n"
    "    group=GroupBasic\r\n"
    "    stdidx=2\r\n"
    "  end\r\n"
    "end\r\n"
    "\r\n"
    "[Tracks]\r\n"
    "\r\n"
    "[Slide1]\r\n"
    "KFSD=0\r\n"
    "DialogPause=1\r\n"
    "ScaleMode=1\r\n"
    "bstyle=0\r\n"
    "bcolor1=16711680\r\n"
    "bcolor2=0\r\n"
    "bcolorStyle=1\r\n"
    "bsize=100\r\n"
    "meta_FullTime=0\r\n"
    "CoverMode=0\r\n"
    "CustomEffBg=3\r\n"
    "TransparentBg=0\r\n"
    "object Container: Root\r\n"
    "end\r\n"
    "object TheEffect: AnEffect\r\n"
    "  ref=defowntime\r\n"
    "  stdidx=1\r\n"
    "  time=0\r\n"
    "end\r\n"
    "\r\n"
    "[Times]\r\n"
    "opt_synchpos1=1\r\n"
    "opt_slidescount=1\r\n";

void ShowEmptyPreviewProject(TVCViewerPanel* panel) {
  if (!panel) return;
  TFrameShowViewer* viewer = panel->GetViewer();
  TRef<TIniFile> empty = MakeRef<TIniFile>();
  TRef<TStringStream> stream = MakeRef<TStringStream>(kEmptyPreviewProject);
  // The text is parsed from memory, so the empty state needs no project file on disk.
  IniLoadFromStream(empty.Get(), stream.Get());
  try {
    viewer->OpenShow(DefaultAccessor(), empty.Get(), 0);
  } catch (...) {
    // Without a show the viewer stays blank, which is what an empty list shows.
  }
  // This runs whether or not OpenShow threw, so the viewer ends disabled in both cases.
  viewer->SetEnabled(false);
}

void SetPreviewViewerEnabled(TVCViewerPanel* panel, bool enabled) {
  if (panel) panel->GetViewer()->SetEnabled(enabled);
}

void NamePreviewViewer(TVCViewerPanel* panel, const UString& name) {
  if (panel) panel->GetViewer()->SetNameText(TByteString::FromText(name));
}

}  // namespace tamrel
