/*
 * Builds the session that the SQL tests run in, and offers helpers that parse a text and show a
 * value. The constructor opens the language, lays out t and u and attaches them together with
 * their accessors; the destructor takes the links apart before the accessors go. AddRow turns
 * texts into a record of t. The parse helpers return a tree that is not yet bound, and
 * SetVariables hands its parameter factors their variable list.
 */
#include "tests/engine/sql/sql_fixture.h"

#include <cstdio>

#include "engine/language/core_coder.h"
#include "engine/language/easy_object_classes.h"
#include "engine/sql/sql_function.h"
#include "engine/sql/sql_parser.h"

namespace sqltest {

using namespace zad;

// ---- SqlSession ------------------------------------------------------------------

SqlSession::SqlSession() {
    // SqlSession::Solver casts services.Solver() to ProbedSolver without a check, so the solver
    // passed here has to stay of that class.
    session.OpenLanguage(std::make_unique<TZadCoreCoder>(services),
                         std::make_unique<ProbedSolver>(&services));
    const uint32_t nullable = kColumnFlagNullable;
    // AddRow addresses columns by their 1-based place in this order: a is 1, s is 4, g is 12. A
    // column inserted before s shifts the numbers used there.
    t.AddColumn("a", kColumnLongInt, nullable);
    t.AddColumn("b", kColumnLongInt, nullable);
    t.AddColumn("f", kColumnFloat, nullable);
    t.AddColumn("s", kColumnString, nullable, 20);
    t.AddColumn("w", kColumnWideString, nullable, 20);
    t.AddColumn("d", kColumnDate, nullable);
    t.AddColumn("tm", kColumnTime, nullable);
    t.AddColumn("ts", kColumnTimeStamp, nullable);
    t.AddColumn("bo", kColumnBoolean, nullable);
    t.AddColumn(std::make_unique<TZadEnumColumnDef>(
        "e", std::vector<AnsiString>{"Rot", "Gruen", "Blau"}, nullable, kColumnEnum));
    t.AddColumn("c", kColumnChar, nullable);
    t.AddColumn("g", kColumnGuid, nullable);
    u.AddColumn("a", kColumnLongInt, nullable);
    u.AddColumn("x", kColumnString, nullable, 20);
    t.Activate(0);
    u.Activate(0);
    // The accessors are constructed from the session and a relation number, so each relation is
    // attached under its number first and attached again once its accessor exists.
    session.Attach(1, &t);
    session.Attach(2, &u);
    at = std::make_unique<TZadAccessor>(session, kDefaultAccessorName, 1);
    au = std::make_unique<TZadAccessor>(session, kDefaultAccessorName, 2);
    session.Attach(1, &t, at.get());
    session.Attach(2, &u, au.get());
    context.AddAccessor(*at);
    context.AddAccessor(*au);
    session.SetDbContext(&context);
}

SqlSession::~SqlSession() {
    session.SetDbContext(nullptr);
    context.Clear();
    // The session was given raw pointers to the accessors, and at and au are declared after it, so
    // they would be destroyed first. Detaching before the resets keeps it from holding dead
    // pointers.
    session.Detach(1);
    session.Detach(2);
    at.reset();
    au.reset();
}

void SqlSession::AddRow(const char* a, const char* b, const char* f, const char* s) {
    std::vector<uint8_t> record(static_cast<size_t>(t.GetRecordSize()));
    t.InitRecord(record.data());
    const auto store = [&](int32_t column, const char* text, uint8_t type) {
        TZadVariant value;
        // The null pointer is tested first because std::string must not be built from one. The
        // text "NULL" means no value for column s too, so it cannot be stored there as a string.
        if (text == nullptr || std::string(text) == "NULL") {
            value.SetNull();
        } else if (type == kColumnString) {
            value.SetString(Wide(text));
        } else if (type == kColumnFloat) {
            value.SetFloat(std::strtod(text, nullptr));
        } else {
            // Parsing stops at the first character that is no digit: "2.5" gives 2, and a text
            // without a leading number gives 0.
            value.SetInteger(std::strtoll(text, nullptr, 10));
        }
        t.StoreValue(record.data(), column, value);
    };
    store(1, a, kColumnLongInt);
    store(2, b, kColumnLongInt);
    store(3, f, kColumnFloat);
    store(4, s, kColumnString);
    // The columns w to g (5 to 12) have no parameter and are null in each row added here.
    for (int32_t column = 5; column <= t.GetColumnCount(); ++column) {
        TZadVariant none;
        none.SetNull();
        t.StoreValue(record.data(), column, none);
    }
    t.AppendRecord(record.data(), nullptr);
}

void SqlSession::GotoRow(int32_t n) {
    at->GotoRecord(n);
}

// ---- Parsing ---------------------------------------------------------------------

std::unique_ptr<TZadExpression> ParseExpression(const std::u16string& text) {
    TSqlParser parser;
    parser.SqlText = text;
    parser.Start(nullptr);
    auto expression = parser.ParseExpression();
    // Text left over after a complete expression is an error, not silently dropped.
    parser.ExpectEnd();
    return expression;
}

std::unique_ptr<TZadSearchCondition> ParseCondition(const std::u16string& text) {
    TSqlParser parser;
    parser.SqlText = text;
    auto condition = parser.ParseLoneSearchCondition(nullptr);
    parser.ExpectEnd();
    condition->AfterParse();
    return condition;
}

namespace {

class VariableSetter : public TZadSyntaxNodeVisitor {
public:
    explicit VariableSetter(TZadSqlVariableList& variables) : variables_(variables) {}
    bool Visit(TzfObject& node, TZadSqlNodeKind kind) override {
        if (kind == TZadSqlNodeKind::SimpleFactor) {
            // The kind is what makes this cast valid. The factor gets the address of the caller's
            // list, so the list has to live as long as the tree is used.
            static_cast<TZadSimpleFactor&>(node).SetVariables(&variables_);
        }
        return true;
    }

private:
    TZadSqlVariableList& variables_;
};

}  // namespace

void SetVariables(TZadExpression& expression, TZadSqlVariableList& variables) {
    VariableSetter setter(variables);
    expression.AcceptVisitor(setter);
}

void SetVariables(TZadSearchCondition& condition, TZadSqlVariableList& variables) {
    VariableSetter setter(variables);
    condition.AcceptVisitor(setter);
}

// ---- Texts -----------------------------------------------------------------------

std::string Narrow(const WideString& text) {
    return rtl::WideToUtf8(text);
}

WideString Wide(const std::string& text) {
    return rtl::Utf8ToWide(text);
}

std::string Show(const TZadVariant& value) {
    switch (value.Kind) {
        case kVariantNull:
            return "NULL";
        case kVariantEmpty:
            return "<empty>";
        case kVariantInteger:
            return std::to_string(value.Value);
        case kVariantReal: {
            char buffer[40];
            // Fifteen significant digits hide binary rounding: 0.1 shows as 0.1 and a third as
            // 0.333333333333333. The longest result is far below 40 characters.
            std::snprintf(buffer, sizeof buffer, "%.15g", value.AsFloat());
            return buffer;
        }
        case kVariantString:
            // The quotes tell the text '1' from the integer 1 and 'NULL' from a null. A quote
            // inside the text is not doubled.
            return std::string(1, '\'').append(Narrow(value.Str)).append(1, '\'');
        default:
            return rtl::Cp1252ToUtf8(value.ToText());
    }
}

}  // namespace sqltest
