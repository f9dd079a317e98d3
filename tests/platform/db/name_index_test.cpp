#include "platform/db/name_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/cp1252.h"

namespace dbtest {
namespace {

using db::TNameIndex;
using rtl::AnsiString;
using namespace rtl::literals;

// What a walk from the front answers.
int Walk(const std::vector<AnsiString>& names, std::string_view name) {
    for (size_t i = 0; i < names.size(); ++i) {
        if (rtl::AnsiSameText(names[i], name)) return static_cast<int>(i);
    }
    return -1;
}

TEST(NameIndex, AnswersWhatAWalkComparingWithoutRegardToCaseAnswers) {
    // Case variants of one name (the first must win), umlauts and the other
    // letters the code page folds, "ß" that has no capital, an empty name,
    // signs beside letters that are no letter's partner, and enough names to
    // make the index grow several times.
    std::vector<AnsiString> names = {
        "Nummer",
        "NUMMER",
        AnsiString("Größe"_ansi),
        AnsiString("GRÖßE"_ansi),
        "GROESSE",
        AnsiString("ärger"_ansi),
        AnsiString("ÄRGER"_ansi),
        "",
        AnsiString("x×y"_ansi),
        AnsiString("šœžÿ"_ansi),
        AnsiString("ŠŒŽŸ"_ansi),
        "Nummer2",
    };
    for (int i = 0; i < 150; ++i) names.push_back("Feld" + std::to_string(i));
    // Every byte once, so each letter meets its partner and no other.
    for (int b = 1; b < 256; ++b) names.push_back(AnsiString("Z") + static_cast<char>(b));

    std::vector<AnsiString> queries = {
        AnsiString("x÷y"_ansi),
        AnsiString("X×Y"_ansi),
        AnsiString("GRÖSSE"_ansi),
        "Nummer ",
        "Numme",
        AnsiString("feld149"),
        "Feld150",
        AnsiString("ÀRGER"_ansi),
    };
    for (const AnsiString& name : names) {
        queries.push_back(name);
        queries.push_back(rtl::AnsiUpperCase(name));
        queries.push_back(rtl::AnsiLowerCase(name));
    }

    TNameIndex index;
    index.Reset();
    for (size_t i = 0; i < names.size(); ++i) index.Add(names[i], static_cast<int>(i));
    ASSERT_TRUE(index.Valid());
    for (const AnsiString& query : queries) {
        SCOPED_TRACE(rtl::Cp1252ToUtf8(query));
        EXPECT_EQ(index.Find(query), Walk(names, query));
    }
    EXPECT_EQ(index.Find("nummer"), 0);
    EXPECT_EQ(index.Find(""), 7);

    // Built again after it went invalid, it forgets what it held.
    index.Invalidate();
    EXPECT_FALSE(index.Valid());
    index.Reset();
    EXPECT_EQ(index.Find("Nummer"), -1);
    index.Add("NUMMER", 0);
    EXPECT_EQ(index.Find("nummer"), 0);
    EXPECT_EQ(index.Find("Feld3"), -1);
}

}  // namespace
}  // namespace dbtest
