#include "tests/engine/sql/sql_fixture.h"

#include <cmath>
#include <cstdio>

#include "engine/language/easy_object_classes.h"
#include "engine/sql/sql_function.h"
#include "engine/sql/sql_parser.h"
#include "engine/storage/record_codec.h"
#include "engine/storage/zad_date.h"

namespace sqltest {

using namespace zad;

// ---- StandInSolver ---------------------------------------------------------------

int16_t StandInSolver::Mismatch(const TZadVariant& left, const TZadVariant& right) {
    LastErrorText = EasyTypeName(static_cast<int16_t>(left.Kind)) + u"<->" +
                    EasyTypeName(static_cast<int16_t>(right.Kind));
    return -44;
}

namespace {

int16_t Three(auto a, auto b) {
    return a < b ? 1 : (a == b ? 2 : 3);
}

}  // namespace

int16_t StandInSolver::CompareVariants(const TZadVariant& left, const TZadVariant& right,
                                       uint8_t flags) {
    SandboxSeen = Sandbox;
    if (left.IsNull() || right.IsNull()) return 0;
    const uint16_t l = left.Kind;
    const uint16_t r = right.Kind;
    const auto asStamp = [this](const TZadVariant& value, TZadTimeStamp& ts) {
        TZadVariant converted;
        if (Convert(converted, value, false, kVariantDateTime) < 0) return false;
        ts = converted.AsTimeStamp();
        return true;
    };
    const bool numeric =
        (l == kVariantInteger || l == kVariantReal) && (r == kVariantInteger || r == kVariantReal);
    if (numeric) {
        if (l == kVariantInteger && r == kVariantInteger) return Three(left.Value, right.Value);
        return Three(left.AsFloat(), right.AsFloat());
    }
    if (l == kVariantString && r == kVariantString) {
        const int c = services_.CompareWideStrings(left.Str, right.Str, flags);
        return static_cast<int16_t>((c < 0 ? -1 : (c > 0 ? 1 : 0)) + 2);
    }
    if (l == kVariantDate && r == kVariantDate) return Three(left.Value, right.Value);
    if (l == kVariantTime && r == kVariantTime) return Three(left.Value, right.Value);
    if ((l == kVariantDate && (r == kVariantInteger || r == kVariantReal)) ||
        (r == kVariantDate && (l == kVariantInteger || l == kVariantReal))) {
        const double a = l == kVariantDate ? static_cast<double>(left.Value) : left.AsFloat();
        const double b = r == kVariantDate ? static_cast<double>(right.Value) : right.AsFloat();
        return Three(a, b);
    }
    const bool dateLike = [](uint16_t k) {
        return k == kVariantDate || k == kVariantDateTime || k == kVariantTime;
    }(l) || r == kVariantDateTime;
    if (dateLike && (l == kVariantDateTime || r == kVariantDateTime)) {
        TZadTimeStamp a;
        TZadTimeStamp b;
        if (!asStamp(left, a) || !asStamp(right, b)) return Mismatch(left, right);
        return static_cast<int16_t>(CompareTimeStamps(a, b) + 2);
    }
    if ((l == kVariantTime && (r == kVariantInteger || r == kVariantReal)) ||
        (r == kVariantTime && (l == kVariantInteger || l == kVariantReal))) {
        TZadVariant a;
        TZadVariant b;
        if (Convert(a, left, false, kVariantReal) < 0 ||
            Convert(b, right, false, kVariantReal) < 0) {
            return Mismatch(left, right);
        }
        return Three(a.AsFloat(), b.AsFloat());
    }
    return Mismatch(left, right);
}

bool StandInSolver::CanConvert(uint16_t target, uint16_t source, bool strict) {
    if (target == 0 || source == 0) return false;
    if (source == kVariantNull || target == kVariantUndetermined) return true;
    const auto among = [source](std::initializer_list<uint16_t> kinds) {
        for (const uint16_t k : kinds) {
            if (k == source) return true;
        }
        return false;
    };
    switch (target) {
        case kVariantInteger:
            return among({1, 10}) || (!strict && among({2, 4, 5}));
        case kVariantReal:
            return among({1, 2}) || (!strict && among({4, 5, 6}));
        case kVariantString:
            return source == kVariantString;
        case kVariantTime:
            return source == kVariantTime || (!strict && among({1, 2}));
        case kVariantDate:
            return source == kVariantDate || (!strict && among({1, 2}));
        case kVariantDateTime:
            return among({4, 5, 6}) || (!strict && among({1, 2}));
        case 10:
            return among({1, 10});
        default:
            return target == source;
    }
}

// ---- ValueAccessor ---------------------------------------------------------------

void ReadField(TZadRelation& relation, const uint8_t* record, int32_t column, TZadVariant& value) {
    const TZadColumnDef* def = relation.GetColumnDef(column);
    const TRecordView view(record, static_cast<size_t>(relation.GetRecordSize()));
    const bool nb = def->HasNullIndicator();
    const int16_t level = relation.GetTableLevel();
    const size_t offset = static_cast<size_t>(def->Offset);
    switch (def->Type) {
        case kColumnChar:
        case kColumnString: {
            AnsiString text;
            if (ReadStringField(view, offset, def->Size, nb, level, text)) {
                value.SetString(rtl::AnsiToWide(text));
            } else {
                value.SetNull();
            }
            return;
        }
        case kColumnWideString: {
            WideString text;
            if (ReadWideStringField(view, offset, def->Size, nb, level, text)) {
                value.SetString(text);
            } else {
                value.SetNull();
            }
            return;
        }
        case kColumnByte:
        case kColumnBoolean: {
            uint8_t v = 0;
            if (ReadByteField(view, offset, def->Size, nb, level, v)) {
                value.SetInteger(v);
            } else {
                value.SetNull();
            }
            return;
        }
        case kColumnEnum: {
            uint8_t v = 0;
            if (ReadEnumField(view, offset, def->Size, nb, level, v)) {
                value.SetInteger(v);
            } else {
                value.SetNull();
            }
            return;
        }
        case kColumnSmallInt: {
            int16_t v = 0;
            if (ReadSmallIntField(view, offset, def->Size, nb, level, v)) {
                value.SetInteger(v);
            } else {
                value.SetNull();
            }
            return;
        }
        case kColumnLongInt: {
            int32_t v = 0;
            if (ReadLongIntField(view, offset, def->Size, nb, level, v)) {
                value.SetInteger(v);
            } else {
                value.SetNull();
            }
            return;
        }
        case kColumnHugeInt: {
            int64_t v = 0;
            if (ReadHugeIntField(view, offset, def->Size, nb, level, v)) {
                value.SetInteger(v);
            } else {
                value.SetNull();
            }
            return;
        }
        case kColumnFloat: {
            double v = 0;
            if (ReadFloatField(view, offset, def->Size, nb, level, v)) {
                value.SetFloat(v);
            } else {
                value.SetNull();
            }
            return;
        }
        case kColumnDate: {
            int32_t packed = 0;
            if (ReadLongIntField(view, offset, def->Size, nb, level, packed) && packed != 0) {
                value.SetDate(DateToDayNumber(packed));
            } else {
                value.SetNull();
            }
            return;
        }
        case kColumnTime: {
            int64_t ticks = 0;
            if (ReadTimeField(view, offset, def->Size, nb, level, ticks)) {
                value.SetTime(ticks);
            } else {
                value.SetNull();
            }
            return;
        }
        case kColumnTimeStamp: {
            TZadTimeStamp ts;
            if (ReadTimeStampField(view, offset, def->Size, nb, level, ts)) {
                value.SetDateTime(ts);
            } else {
                value.SetNull();
            }
            return;
        }
        default:
            value.SetNull();
            return;
    }
}

int16_t ValueAccessor::FetchFieldValue(int32_t mode, int32_t column, TZadVariant& value) {
    TZadRelation& relation = *GetRelation();
    if (column < 1 || column > relation.GetColumnCount()) return -14;
    ReadField(relation, GetRecordBuffer(), column, value);
    return mode == 3 ? 0 : 1;
}

int16_t ValueAccessor::SetFieldValue(int32_t column, const TZadVariant& value) {
    auto& relation = static_cast<testsupport::MemRelation&>(*GetRelation());
    if (column < 1 || column > relation.GetColumnCount()) return -14;
    relation.StoreValue(GetRecordBuffer(), column, value);
    return 0;
}

// ---- SqlSession ------------------------------------------------------------------

SqlSession::SqlSession() {
    services.SetSolver(std::make_unique<StandInSolver>(services));
    const uint32_t nullable = kColumnFlagNullable;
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
    at = std::make_unique<ValueAccessor>(t, 1, &services, &session.Context());
    au = std::make_unique<ValueAccessor>(u, 2, &services, &session.Context());
    session.Attach(1, &t, at.get());
    session.Attach(2, &u, au.get());
}

SqlSession::~SqlSession() {
    session.Detach(1);
    session.Detach(2);
}

void SqlSession::AddRow(const char* a, const char* b, const char* f, const char* s) {
    std::vector<uint8_t> record(static_cast<size_t>(t.GetRecordSize()));
    t.InitRecord(record.data());
    const auto store = [&](int32_t column, const char* text, uint8_t type) {
        TZadVariant value;
        if (text == nullptr || std::string(text) == "NULL") {
            value.SetNull();
        } else if (type == kColumnString) {
            value.SetString(Wide(text));
        } else if (type == kColumnFloat) {
            value.SetFloat(std::strtod(text, nullptr));
        } else {
            value.SetInteger(std::strtoll(text, nullptr, 10));
        }
        t.StoreValue(record.data(), column, value);
    };
    store(1, a, kColumnLongInt);
    store(2, b, kColumnLongInt);
    store(3, f, kColumnFloat);
    store(4, s, kColumnString);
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
    bool Visit(TzfObject& node) override {
        if (auto* factor = dynamic_cast<TZadSimpleFactor*>(&node))
            factor->SetVariables(&variables_);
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
            std::snprintf(buffer, sizeof buffer, "%.15g", value.AsFloat());
            return buffer;
        }
        case kVariantString:
            return std::string(1, '\'').append(Narrow(value.Str)).append(1, '\'');
        default:
            return rtl::Cp1252ToUtf8(value.ToText());
    }
}

}  // namespace sqltest
