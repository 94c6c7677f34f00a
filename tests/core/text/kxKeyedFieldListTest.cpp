/*
 * Registers keys at field slots 0 and 2, then checks how Parse handles entries. Keys match
 * ignoring case and surrounding blanks, text after the first separator is kept, and empty and
 * unknown entries are skipped. Fields are always sized to three, and the result is the count
 * filled, or -1 for an entry without a separator.
 */
#include "core/text/kxKeyedFieldList.h"

#include <gtest/gtest.h>

namespace tamrel {
namespace {

TEST(KeyedFieldList, FillsRegisteredKeysAndRejectsEntriesWithoutSeparator) {
  TKeyedFieldList keys;
  keys.AddKey(u"name", 0);
  keys.AddKey(u"range", 2);
  const struct {
    const char16_t* Text;
    int32_t Result;
    const char16_t* Name;
    const char16_t* Range;
  } cases[] = {
      {u"name:Speed;range:0,10,1", 2, u"Speed", u"0,10,1"},
      {u" NAME :a:b;;other:x;", 1, u"a:b", u""},
      {u"", 0, u"", u""},
      {u"name:x;broken", -1, u"x", u""},
  };
  std::vector<UString> fields;
  for (const auto& c : cases) {
    EXPECT_EQ(keys.Parse(fields, c.Text, u':', u';'), c.Result) << std::string(c.Text, c.Text + 3);
    ASSERT_EQ(fields.size(), 3u);
    if (c.Result < 0) continue;
    EXPECT_EQ(fields[0], c.Name);
    EXPECT_EQ(fields[1], u"");
    EXPECT_EQ(fields[2], c.Range);
  }
}

}  // namespace
}  // namespace tamrel
