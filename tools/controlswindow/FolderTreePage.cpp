// Page "foldertree" of the controls window: tree items over the rows of a
// list box, two levels expanded, one collapsed and a leaf, under a red
// marker strip.
#include "tools/controlswindow/FolderTreePage.h"

#include "controls/lists/kxFrameTree2.h"
#include "controls/options/kxFrameListBox.h"
#include "ui/controls/kxCommFrameControls.h"
#include <vector>

#include "ui/controls/kxFrameList.h"

namespace tamrel {

namespace {

TByteString NameOf(const char16_t* text) { return TByteString::FromText(text); }

}  // namespace

bool BuildFolderTreePage(TFrameControl* content) {
  TFramePanel* page = NewFramePanel(content->NewChildFrame(), NameOf(u"foldertree"));
  if (!page) return false;
  TRefObject::DropReference(page);
  page->SetBoundsRect(MakeRect(0, 0, content->Width(), content->Height()));
  page->SetColor(0xFFF0F0F0u);

  TFramePanel* marker = NewFramePanel(page->NewChildFrame(), NameOf(u"marker"));
  TRefObject::DropReference(marker);
  marker->SetBoundsRect(MakeRect(20, 10, 300, 30));
  marker->SetColor(0xFFE6194Bu);

  TFrameListBox* box = NewFrameListBox(page->NewChildFrame(), NameOf(u"tree"));
  if (!box) return false;
  TRefObject::DropReference(box);
  box->SetBoundsRect(MakeRect(20, 40, 300, 300));

  // The page's tag list owns the root; each node owns its children.
  auto* root = new TTreeItem(nullptr, u"Pictures");
  page->GetTagList()->Append(static_cast<TRefObject*>(root));
  struct TNode {
    const char16_t* Name;
    int32_t Parent;  // index into nodes, -1 for the root
  };
  constexpr TNode kNodes[] = {{u"2023", 0}, {u"Holidays", 1}, {u"Winter", 1}, {u"2024", 0}, {u"Hidden", 4}, {u"Notes", 0}};
  std::vector<TTreeItem*> nodes{root};
  for (const TNode& node : kNodes) {
    auto* item = new TTreeItem(nodes[static_cast<size_t>(node.Parent)], node.Name);
    TRefObject::DropReference(item);  // the parent's children keep it
    nodes.push_back(item);
  }
  {
    TFrameList::TUpdateHold hold(box->List());
    for (TTreeItem* node : nodes) {
      node->BindControl(box->List()->InsertItem(box->List()->Count(), UString()));
      node->SetCaption(node->Name);
    }
    root->SetState(ts_Expanded);
    nodes[1]->SetState(ts_Expanded);
  }
  root->LayoutIndices(0);
  return box->List()->Count() == static_cast<int32_t>(nodes.size());
}

}  // namespace tamrel
