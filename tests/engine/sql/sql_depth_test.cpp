// Long chains and deep nesting: no walk may exhaust the stack.

#include <gtest/gtest.h>

#include "engine/sql/sql_parser.h"
#include "tests/engine/sql/sql_fixture.h"

namespace sqltest {
namespace {

using namespace zad;

// Builds SQL texts with up to 100,000 operands or nesting levels and takes them through the
// parser. Flat chains have to pass the whole path of parsing, binding, evaluating, cloning and
// printing. Nesting of that depth has to end in a syntax error at parsing, while nesting at a
// fraction of kMaxSqlNesting passes the whole path again. Chain and Nested produce the texts, and
// the fixture's session supplies the context they bind to.
constexpr int kOperands = 100000;

// The separator goes between operands only: "1" and " + " with a count of 3 give "1 + 1 + 1".
std::u16string Chain(std::u16string_view operand, std::u16string_view separator, int count) {
    std::u16string text;
    text.reserve(static_cast<size_t>(count) * (operand.size() + separator.size()));
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += separator;
        text += operand;
    }
    return text;
}

// Puts depth copies of open and close around inner: "NOT (" and ")" at depth 2 around "1 = 1" give
// "NOT (NOT (1 = 1))".
std::u16string Nested(std::u16string_view open, std::u16string_view inner,
                      std::u16string_view close, int depth) {
    std::u16string text;
    for (int i = 0; i < depth; ++i) text += open;
    text += inner;
    for (int i = 0; i < depth; ++i) text += close;
    return text;
}

class SqlDepthTest : public ::testing::Test {
protected:
    SqlSession db;
};

TEST_F(SqlDepthTest, ChainsOfAHundredThousandOperandsParseBindEvaluatePrintAndCopy) {
    struct Case {
        std::u16string text;
        std::string value;
    };
    // The subtraction checks the grouping too: taken from the left it is 2 - 2 * 99,999 =
    // -199,996, taken from the right it would come to 0.
    const Case expressions[] = {
        {Chain(u"1", u" + ", kOperands), std::to_string(kOperands)},
        {Chain(u"2", u" - ", kOperands), std::to_string(2 - 2 * (kOperands - 1))},
        {Chain(u"1", u"*", kOperands), "1"},
        {u"1 + " + Chain(u"1", u"*", kOperands) + u" - 1", "1"},
    };
    for (const Case& c : expressions) {
        auto expression = ParseExpression(c.text);
        expression->Bind(db.Context(), 0, {}, nullptr);
        TZadVariant value;
        expression->EvaluateValue(value);
        EXPECT_EQ(Show(value), c.value);
        auto copy = expression->Clone();
        EXPECT_TRUE(copy->Equals(*expression));
        // Compared inside EXPECT_TRUE, so a failure does not print two texts of several hundred
        // thousand characters.
        EXPECT_TRUE(copy->GetSqlText() == c.text);
        EXPECT_FALSE(copy->GetCoreText().empty());
    }
    // In the OR chain and the IN list the deciding term stands last, so the result is true only if
    // the evaluation gets to the end.
    const std::u16string conditions[] = {
        Chain(u"1 = 0", u" OR ", kOperands) + u" OR 1 = 1",
        Chain(u"1 = 1", u" AND ", kOperands),
        u"1 IN (" + Chain(u"2", u", ", kOperands) + u", 1)",
    };
    for (const std::u16string& text : conditions) {
        auto condition = ParseCondition(text);
        condition->Bind(db.Context(), 0, {}, nullptr);
        EXPECT_TRUE(condition->IsTrue());
        auto copy = condition->Clone();
        EXPECT_TRUE(copy->GetSqlText() == text);
        EXPECT_TRUE(copy->IsTrue());
    }
}

TEST_F(SqlDepthTest, NestingStopsAtItsLimitWithASyntaxError) {
    const int deep = kOperands;
    const std::u16string texts[] = {
        Nested(u"(", u"1", u")", deep) + u" = 1",
        u"1 = " + Nested(u"(", u"1", u")", deep),
        Nested(u"(", u"1 = 1", u")", deep),
        Nested(u"NOT (", u"1 = 1", u")", deep),
        u"1 = " + Nested(u"Abs(", u"1", u")", deep),
        u"1 = " + Nested(u"CASE WHEN 1 = 1 THEN ", u"1", u" END", deep),
        u"1 = " + Nested(u"-(", u"1", u")", deep),
    };
    for (const std::u16string& text : texts) {
        SCOPED_TRACE(Narrow(text.substr(0, 30)));
        TSqlParser parser;
        parser.SqlText = text;
        try {
            parser.ParseLoneSearchCondition(nullptr);
            FAIL() << "no error";
        } catch (const ESqlParser& e) {
            EXPECT_EQ(e.Code, 25);
            EXPECT_EQ(e.Row, 1);
        }
    }
    // Below the limit everything works.
    const int shallow = kMaxSqlNesting / 4;
    // Twice shallow is an even number of NOTs, which leaves 1 = 1 true.
    const std::u16string fine[] = {
        u"1 = " + Nested(u"(", u"1", u")", shallow),
        Nested(u"NOT (", u"1 = 1", u")", shallow * 2),
        u"1 = " + Nested(u"Abs(", u"-1", u")", shallow),
        u"1 = " + Nested(u"CASE WHEN 1 = 1 THEN ", u"1", u" END", shallow / 2),
    };
    for (const std::u16string& text : fine) {
        SCOPED_TRACE(Narrow(text.substr(0, 30)));
        auto condition = ParseCondition(text);
        condition->Bind(db.Context(), 0, {}, nullptr);
        auto copy = condition->Clone();
        EXPECT_TRUE(copy->IsTrue());
        EXPECT_FALSE(copy->GetSqlText().empty());
        EXPECT_FALSE(copy->GetCoreText().empty());
    }
}

}  // namespace
}  // namespace sqltest
