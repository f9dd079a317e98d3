/*
 * Checks how a text is cut into items at a separator, with outer blanks dropped and a quoted or
 * bracketed item taken whole. SplitListItems collects all items at once, while the NextListItem
 * functions hand out one per call and carry a position, counted from 1, between calls. The caller
 * has to pass the same text and position variable on until a call returns false.
 */
#include "engine/storage/list_tokenizer.h"

#include <gtest/gtest.h>

using namespace zad;

namespace {

// Starts from an empty vector each time, so no case sees the items of the one before.
std::vector<std::u16string> Items(std::u16string_view text, char16_t sep, char16_t quote) {
    std::vector<std::u16string> items;
    SplitListItems(text, sep, quote, items);
    return items;
}

}  // namespace

TEST(ListTokenizer, SplitsAsDocumented) {
    using V = std::vector<std::u16string>;
    struct Case {
        std::u16string_view text;
        char16_t quote;
        V items;
    };
    // An opening bracket given as the quote ends at its closing partner; other brackets are plain
    // text then, as {z} is under '['. An empty item counts between two separators but not after
    // the last one: "a,,b" gives three items, "a," gives one.
    const Case cases[] = {
        {u"a,\"b,c\",d", u'"', V{u"a", u"b,c", u"d"}},
        {u"(x,y),z", u'(', V{u"x,y", u"z"}},
        {u"[x,y],{z}", u'[', V{u"x,y", u"{z}"}},
        {u"a,,b", u'"', V{u"a", u"", u"b"}},
        {u"a,", u'"', V{u"a"}},
        {u"", u'"', V{}},
        {u" \t a b \r\n, c ", u'"', V{u"a b", u"c"}},
        {u"  \"q\"  ,x", u'"', V{u"q", u"x"}},
        {u"\"a\"\"b\",c", u'"', V{u"a\"\"b", u"c"}},      // a doubled quote stays in
        {u"x\"y,z\",w", u'"', V{u"x\"y", u"z\"", u"w"}},  // quoting only at an item's start
        {u"((a,b),c),d", u'(', V{u"(a,b", u"c)", u"d"}},  // brackets do not nest
        {u"\"open,end", u'"', V{u"open,end"}},            // unclosed quote runs to the end
        {u"a, ", u'"', V{u"a"}},                          // only blanks after the separator
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Items(c.text, u',', c.quote), c.items)
            << std::string(c.text.begin(), c.text.end());
    }
}

TEST(ListTokenizer, PositionAdvancesPastTheSeparator) {
    std::u16string item = u"stale";
    int position = 1;
    ASSERT_TRUE(NextListItemW(u"ab;cd", u';', u'"', item, position));
    EXPECT_EQ(item, u"ab");
    // "ab" fills positions 1 and 2 and the separator is at 3, so the next item starts at 4.
    EXPECT_EQ(position, 4);
    ASSERT_TRUE(NextListItemW(u"ab;cd", u';', u'"', item, position));
    EXPECT_EQ(item, u"cd");
    // At the end of the text the call also empties item, so the "cd" of the previous call does not
    // stay behind.
    EXPECT_FALSE(NextListItemW(u"ab;cd", u';', u'"', item, position));
    EXPECT_EQ(item, u"");

    position = 0;  // below 1 counts as 1
    ASSERT_TRUE(NextListItemW(u"ab;cd", u';', u'"', item, position));
    EXPECT_EQ(item, u"ab");
}

TEST(ListTokenizer, AnsiAndShortForms) {
    std::vector<std::string> items;
    // No item here starts with '\0', so nothing is taken as quoted and ${Ort} keeps its braces.
    SplitListItems("$Name, ${Ort} ,PLZ", ',', '\0', items);
    EXPECT_EQ(items, (std::vector<std::string>{"$Name", "${Ort}", "PLZ"}));

    std::string item;
    int position = 1;
    // The short form cuts the item to 255 characters but still moves past all 300 and the
    // separator, to position 302. The next call therefore finds "x" and not the rest of the k's.
    const std::string text = std::string(300, 'k') + ",x";
    ASSERT_TRUE(NextListItemShort(text, ',', '"', item, position));
    EXPECT_EQ(item, std::string(255, 'k'));
    ASSERT_TRUE(NextListItem(text, ',', '"', item, position));
    EXPECT_EQ(item, "x");
}
