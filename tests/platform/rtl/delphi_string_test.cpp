/*
 * Pins down string helpers that count positions from 1 and return 0 for not found. Most of the
 * weight lies on positions and counts outside the text, where Copy, Delete and Insert each have
 * their own rule.
 */
#include "platform/rtl/delphi_string.h"

#include <gtest/gtest.h>

using namespace rtl;

TEST(DelphiString, Pos) {
    EXPECT_EQ(Pos("b", "abcb"), 2u);
    EXPECT_EQ(Pos("cb", "abcb"), 3u);
    EXPECT_EQ(Pos("x", "abcb"), 0u);
    EXPECT_EQ(Pos("", "abc"), 0u);
    EXPECT_EQ(Pos('c', "abc"), 3u);
    EXPECT_EQ(Pos(u"ü", u"grün"), 3u);
    EXPECT_EQ(PosEx<char>("b", "abcb", 3), 4u);
    EXPECT_EQ(PosEx<char>("b", "abcb", 5), 0u);
    EXPECT_EQ(PosEx<char>("b", "abcb", 0), 0u);
}

TEST(DelphiString, CopyClampsLikePascal) {
    struct Case {
        long long index, count;
        const char* want;
    };
    const Case cases[] = {
        {1, 3, "abc"}, {2, 2, "bc"}, {4, 10, "def"}, {0, 2, "ab"}, {-5, 1, "a"},
        {7, 1, ""},    {6, 1, "f"},  {2, 0, ""},     {2, -1, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Copy("abcdef", c.index, c.count), c.want) << c.index;
    EXPECT_EQ(Copy(u"abc", 2, 5), u"bc");
}

TEST(DelphiString, DeleteAndInsert) {
    struct Case {
        long long index, count;
        const char* want;
    };
    // Unlike Copy, which treats index 0 as 1, Delete changes nothing when the start lies outside
    // the text.
    const Case cases[] = {
        {1, 2, "cdef"}, {5, 10, "abcd"}, {0, 2, "abcdef"}, {7, 1, "abcdef"}, {3, 0, "abcdef"},
    };
    for (const auto& c : cases) {
        std::string s = "abcdef";
        Delete(s, c.index, c.count);
        EXPECT_EQ(s, c.want) << c.index;
    }
    std::string s = "ace";
    Insert("b", s, 2);
    Insert("d", s, 4);
    // Positions past the end append, and position 0 inserts at the front.
    Insert("f", s, 99);
    Insert(">", s, 0);
    EXPECT_EQ(s, ">abcdef");
}
