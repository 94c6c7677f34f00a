/*
 * Tests the text input client: range helpers, selection notifications, replacing the selection,
 * the table from keys to caret commands, and offering keys to an installed handler. TStringClient
 * stands in for a control. Its constructor binds its own Handle as the handler, ReplaceText edits
 * a UString, and every notification code it receives is logged. The tests drive it through free
 * functions such as TryKeyAsText, ReplaceSelection and NotifyTextClient. They flip TakeKeys and
 * Refuse to steer the answers, and clear the handler with InstallHandler({}) to reach the paths
 * that run without one.
 */
#include "ui/input/kxTextInputClient.h"

#include <gtest/gtest.h>

#include <vector>

#include "ui/input/kxInputTypes.h"

namespace tamrel {
namespace {

// A client over a string, recording every notification; a test decides
// whether the "input method" takes offered keys.
class TStringClient : public TTextInputClient {
public:
  // Binding in the constructor gives every instance a handler, so the tests that need no handler
  // must clear it themselves.
  TStringClient() { InstallHandler(TTextInputHandler::Bind<&TStringClient::Handle>(this)); }

  bool ReplaceText(const UString& text, int32_t start, int32_t length) override {
    if (Refuse) return false;
    // Replaces length code units starting at start; the tests only pass ranges that lie inside
    // Text.
    Text.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(length), text);
    return true;
  }

  void Handle(TTextInputClient* client, int32_t code, TRefObject*) {
    Codes.push_back(code);
    // Only key offers can be accepted, and only while TakeKeys is set; every other code is just
    // recorded.
    if (code == kTextInputKeyOffered && TakeKeys) MarkTextKeyHandled(client);
  }

  UString Text;
  std::vector<int32_t> Codes;
  bool TakeKeys = false;
  bool Refuse = false;
};

TEST(TextRange, Operations) {
  // A range keeps its two ends in the order given: (7, 3) runs backwards, with min 3, max 7 and
  // length 7 - 3 = 4.
  const TTextRange backwards = MakeTextRange(7, 3);
  EXPECT_EQ(TextRangeMin(backwards), 3);
  EXPECT_EQ(TextRangeMax(backwards), 7);
  EXPECT_EQ(TextRangeLength(backwards), 4);
  EXPECT_FALSE(TextRangeIsEmpty(backwards));
  EXPECT_TRUE(TextRangeIsEmpty(MakeTextRange(5, 5)));
  // MakeTextRangeLen takes a start and a length, so (2, 3) ends at 5; equality also compares
  // direction, as the next line shows.
  EXPECT_TRUE(TextRangeEquals(MakeTextRangeLen(2, 3), MakeTextRange(2, 5)));
  EXPECT_FALSE(TextRangeEquals(MakeTextRange(5, 2), MakeTextRange(2, 5)));
}

TEST(TextInputClient, TheSameSelectionTwiceNotifiesOnce) {
  auto client = MakeRef<TStringClient>();
  EXPECT_TRUE(client->SetSelection(MakeTextRange(1, 4)));
  // The second identical call still answers true but adds no notification.
  EXPECT_TRUE(client->SetSelection(MakeTextRange(1, 4)));
  EXPECT_EQ(client->Codes, std::vector<int32_t>{kTextInputSelectionChanged});
  // The direction counts: (4, 1) has its caret elsewhere.
  EXPECT_TRUE(client->SetSelection(MakeTextRange(4, 1)));
  EXPECT_EQ(client->Codes.size(), 2u);
  // Without a handler the selection is stored and the answer is false.
  client->InstallHandler({});
  EXPECT_FALSE(client->SetSelection(MakeTextRange(0, 0)));
  EXPECT_TRUE(TextRangeEquals(client->Selection(), MakeTextRange(0, 0)));
}

TEST(TextInputClient, ReplaceSelectionPutsTheCaretAfterTheText) {
  auto client = MakeRef<TStringClient>();
  client->Text = u"hello world";
  client->StoreSelection(MakeTextRange(11, 6));  // "world", selected backwards
  // The text goes in at the range's low end: min 6, length 5, so the caret lands at 6 + 5 = 11.
  ReplaceSelection(client.Get(), u"there");
  EXPECT_EQ(client->Text, u"hello there");
  EXPECT_TRUE(TextRangeEquals(client->Selection(), MakeTextRange(11, 11)));

  // A control that refuses keeps its selection.
  client->Refuse = true;
  client->StoreSelection(MakeTextRange(0, 5));
  // ReplaceText answers false here, and the stored (0, 5) stays as it was.
  ReplaceSelection(client.Get(), u"x");
  EXPECT_TRUE(TextRangeEquals(client->Selection(), MakeTextRange(0, 5)));
  ReplaceSelection(nullptr, u"x");  // nothing happens
}

TEST(TextInputClient, CaretCommandForKeyTable) {
  constexpr int32_t kSuper = kModifierCmd;  // the Mac's Control
  constexpr int32_t kCtrl = kModifierCtrl;  // the Mac's Command
  constexpr int32_t kAlt = kModifierAlt;
  struct Case {
    int32_t Key, Shift, Command;
  };
  // Ctrl and Super both send Left to the line start, but only Ctrl sends Up to the text start; Alt
  // moves sideways by words, Shift does not change the command, and keys that do not navigate give
  // kCaretNone.
  const Case cases[] = {
      {kKeyLeft, 0, kCaretLeft},          {kKeyLeft, kCtrl, kCaretLineStart},
      {kKeyLeft, kSuper, kCaretLineStart}, {kKeyLeft, kAlt, kCaretWordLeft},
      {kKeyLeft, kCtrl | kAlt, kCaretLineStart},
      {kKeyRight, 0, kCaretRight},        {kKeyRight, kSuper, kCaretLineEnd},
      {kKeyRight, kAlt, kCaretWordRight}, {kKeyRight, kModifierShift, kCaretRight},
      {kKeyUp, 0, kCaretUp},              {kKeyUp, kCtrl, kCaretTextStart},
      {kKeyUp, kSuper, kCaretUp},         {kKeyUp, kAlt, kCaretUp},
      {kKeyDown, 0, kCaretDown},          {kKeyDown, kCtrl | kAlt, kCaretTextEnd},
      {kKeyDown, kSuper, kCaretDown},
      {kKeyHome, 0, kCaretTextStart},     {kKeyHome, kCtrl, kCaretTextStart},
      {kKeyEnd, kAlt, kCaretTextEnd},     {kKeyPageUp, kSuper, kCaretPageUp},
      {kKeyPageDown, 0, kCaretPageDown},  {'A', 0, kCaretNone},
      {kKeyTab, 0, kCaretNone},           {kKeyDelete, kCtrl, kCaretNone},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CaretCommandForKey(c.Key, c.Shift), c.Command) << "key " << c.Key << " shift " << c.Shift;
}

TEST(TextInputClient, KeysThatAreNeverOffered) {
  auto client = MakeRef<TStringClient>();
  client->TakeKeys = true;
  // Even with TakeKeys set, none of these keys and no Ctrl combination reaches the handler, as the
  // empty Codes later shows.
  const int32_t keys[] = {kKeyLeft, kKeyRight, kKeyUp, kKeyDown, kKeyHome, kKeyEnd,
                          kKeyPageUp, kKeyPageDown, kKeyTab, kKeyEnter, kKeyEscape};
  for (int32_t key : keys) {
    EXPECT_FALSE(TryKeyAsText(client.Get(), key, 0)) << key;
    EXPECT_FALSE(TryKeyAsText(client.Get(), key, kModifierShift)) << key;
  }
  EXPECT_FALSE(TryKeyAsText(client.Get(), 'A', kModifierCtrl));
  EXPECT_FALSE(TryKeyAsText(client.Get(), 'A', kModifierCtrl | kModifierShift));
  EXPECT_TRUE(client->Codes.empty());
  EXPECT_FALSE(TryKeyAsText(nullptr, 'A', 0));
}

TEST(TextInputClient, AnOfferedKeyIsStoredAndTakenOnlyWhenTheHandlerSaysSo) {
  auto client = MakeRef<TStringClient>();
  // Unlike Ctrl, Cmd does not stop the offer; the call answers false only because the handler
  // leaves the key unmarked.
  EXPECT_FALSE(TryKeyAsText(client.Get(), 'A', kModifierShift | kModifierCmd));
  EXPECT_EQ(client->Codes, std::vector<int32_t>{kTextInputKeyOffered});
  int32_t key = 0;
  // The offered key and its modifiers stay stored on the client after the offer.
  EXPECT_TRUE(TextClientLastKey(client.Get(), key));
  EXPECT_EQ(key, 'A');
  EXPECT_EQ(client->LastShift(), kModifierShift | kModifierCmd);
  EXPECT_FALSE(TextClientLastKey(nullptr, key));

  client->TakeKeys = true;
  EXPECT_TRUE(TryKeyAsText(client.Get(), 'B', 0));
  EXPECT_TRUE(client->KeyHandled());
  // The flag starts clear for every offer.
  client->TakeKeys = false;
  EXPECT_FALSE(TryKeyAsText(client.Get(), 'C', 0));
  // A client without a handler: the control handles the key itself.
  client->InstallHandler({});
  client->TakeKeys = true;
  // With the handler gone TakeKeys has no effect, since nothing is left to mark the key.
  EXPECT_FALSE(TryKeyAsText(client.Get(), 'D', 0));
}

TEST(TextInputClient, HandlersAndNotifications) {
  auto client = MakeRef<TStringClient>();
  const TTextInputHandler own = client->Handler();
  EXPECT_TRUE(NotifyTextClient(client.Get(), kTextInputCompositionBegins));
  EXPECT_EQ(client->Codes, std::vector<int32_t>{kTextInputCompositionBegins});
  // Setting a handler answers the one it replaced, and notifying without a handler answers false.
  EXPECT_EQ(SetTextClientHandler(client.Get(), {}), own);
  EXPECT_FALSE(NotifyTextClient(client.Get(), kTextInputCompositionEnds));
  EXPECT_FALSE(NotifyTextClient(nullptr, kTextInputCompositionEnds));
  EXPECT_FALSE(SetTextClientHandler(nullptr, own));
  MarkTextKeyHandled(nullptr);  // nothing happens
  EXPECT_EQ(client->InputRect().Right, 0);
}

}  // namespace
}  // namespace tamrel
