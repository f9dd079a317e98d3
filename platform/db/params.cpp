/*
 * Holds the typed values of SQL parameters and finds their places in a statement. ParseSQL() walks
 * the text once, copies it with "?" for each place and, if asked, creates the parameters as
 * untyped inputs. Such a parameter takes its type from the first typed value given through
 * SetValue(), while the SetAs methods impose their own type. Lookup by name ignores case and walks
 * the list from the front, so the first of equal names answers.
 */
#include "platform/db/params.h"

#include "platform/db/db_error.h"
#include "platform/db/db_messages.h"
#include "platform/rtl/ansi_text.h"

namespace db {
namespace {

bool IsNameChar(char ch) {
    // char may be signed, and bytes from 0xC0 up would then be negative and fail the comparison.
    // That range holds the umlauts and accented letters of cp1252, so they may stand in a name.
    const auto b = static_cast<unsigned char>(ch);
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' ||
           b >= 0xC0;
}

TFieldType TypeOfVariant(const TVariant& value) {
    switch (value.VarType()) {
        case varBoolean: return ftBoolean;
        case varShortInt:
        case varSmallint: return ftSmallint;
        case varInteger: return ftInteger;
        case varInt64: return ftLargeint;
        case varDouble: return ftFloat;
        case varCurrency: return ftCurrency;
        case varDate: return ftDateTime;
        case varString: return ftString;
        case varOleStr: return ftWideString;
        case varBytes: return ftBlob;
        // A null also ends here, so an untyped parameter given a null stays untyped and can still
        // take its type from a later value.
        default: return ftUnknown;
    }
}

}  // namespace

TParam::TParam(TParams* owner) : TCollectionItem(owner) {}

void TParam::SetDataType(TFieldType type) {
    dataType_ = type;
}

void TParam::Set(TFieldType type, TVariant value) {
    dataType_ = type;
    value_ = std::move(value);
    Bound = true;
}

void TParam::SetValue(const TVariant& value) {
    // A type that is already set stays, even when the variant is of another kind; the value is
    // stored unconverted.
    if (dataType_ == ftUnknown) dataType_ = TypeOfVariant(value);
    value_ = value;
    Bound = true;
}

void TParam::Clear() {
    // Type and Bound stay as they were.
    value_ = TVariant::Null();
}

void TParam::SetAsString(const AnsiString& value) { Set(ftString, value); }
void TParam::SetAsWideString(const WideString& value) { Set(ftWideString, value); }
void TParam::SetAsInteger(int32_t value) { Set(ftInteger, value); }
void TParam::SetAsSmallInt(int16_t value) { Set(ftSmallint, value); }
void TParam::SetAsLargeInt(int64_t value) { Set(ftLargeint, value); }
void TParam::SetAsFloat(double value) { Set(ftFloat, value); }
void TParam::SetAsCurrency(rtl::Currency value) { Set(ftCurrency, value); }
void TParam::SetAsDateTime(rtl::TDateTime value) { Set(ftDateTime, TVariant::FromDateTime(value)); }
// Date, time and date-time values are stored alike; only the data type tells them apart.
void TParam::SetAsDate(rtl::TDateTime value) { Set(ftDate, TVariant::FromDateTime(value)); }
void TParam::SetAsTime(rtl::TDateTime value) { Set(ftTime, TVariant::FromDateTime(value)); }
void TParam::SetAsBoolean(bool value) { Set(ftBoolean, value); }
void TParam::SetAsBlob(const TVariant::Bytes& value) { Set(ftBlob, value); }

void TParam::Assign(const TCollectionItem& source) {
    const auto* other = dynamic_cast<const TParam*>(&source);
    if (other == nullptr) return;
    name_ = other->name_;
    dataType_ = other->dataType_;
    ParamType = other->ParamType;
    value_ = other->value_;
    Bound = other->Bound;
}

TParam* TParams::AddParam() {
    return static_cast<TParam*>(AddItem(std::make_unique<TParam>(this)));
}

TParam* TParams::CreateParam(TFieldType type, const AnsiString& name, TParamType paramType) {
    TParam* param = AddParam();
    param->SetName(name);
    param->SetDataType(type);
    param->ParamType = paramType;
    return param;
}

TParam* TParams::FindParam(const AnsiString& name) const {
    for (int i = 0; i < Count(); ++i) {
        if (rtl::AnsiSameText(Items(i)->Name(), name)) return Items(i);
    }
    return nullptr;
}

TParam* TParams::ParamByName(const AnsiString& name) const {
    TParam* param = FindParam(name);
    if (param == nullptr) DatabaseErrorFmt(kSParamNotFound, {name});
    return param;
}

void TParams::Assign(const TParams& source) {
    BeginUpdate();
    Clear();
    for (int i = 0; i < source.Count(); ++i) AddParam()->Assign(*source.Items(i));
    EndUpdate();
}

void TParams::AssignValues(const TParams& source) {
    for (int i = 0; i < source.Count(); ++i) {
        const TParam* from = source.Items(i);
        // Parameters without a namesake in source keep their values.
        if (TParam* to = FindParam(from->Name())) {
            // The type goes first: SetValue() would otherwise keep the old one. If source has no
            // type, SetValue() derives one from the value.
            to->SetDataType(from->DataType());
            to->SetValue(from->Value());
            // Must follow SetValue(), which sets Bound to true even when the source parameter was
            // not bound.
            to->Bound = from->Bound;
        }
    }
}

bool TParams::IsEqual(const TParams& other) const {
    if (Count() != other.Count()) return false;
    for (int i = 0; i < Count(); ++i) {
        const TParam* a = Items(i);
        const TParam* b = other.Items(i);
        // Names must match here in letter case too, unlike in FindParam(). Bound is not compared.
        if (a->Name() != b->Name() || a->DataType() != b->DataType() ||
            a->ParamType != b->ParamType || !(a->Value() == b->Value())) {
            return false;
        }
    }
    return true;
}

// Parameters already in the list stay, and new ones are appended behind them; a caller that wants
// only those of this text must clear the list first.
AnsiString TParams::ParseSQL(const AnsiString& sql, bool create) {
    AnsiString out;
    out.reserve(sql.size());
    const size_t n = sql.size();
    size_t i = 0;
    while (i < n) {
        const char ch = sql[i];
        if (ch == '\'' || ch == '"') {
            // A quoted text passes whole; a doubled quote stays inside it.
            const size_t start = i++;
            while (i < n && sql[i] != ch) ++i;
            // Steps over the closing quote; an unclosed text has none and runs to the end. In
            // 'a''b' the second quote closes one text and the third opens the next, so nothing
            // between them is taken for a parameter.
            if (i < n) ++i;
            out.append(sql, start, i - start);
            continue;
        }
        if (ch == '-' && i + 1 < n && sql[i + 1] == '-') {
            const size_t start = i;
            while (i < n && sql[i] != '\n' && sql[i] != '\r') ++i;
            // The line break is not part of the comment and is copied as an ordinary character in
            // the next round.
            out.append(sql, start, i - start);
            continue;
        }
        if (ch == '/' && i + 1 < n && sql[i + 1] == '*') {
            const size_t end = sql.find("*/", i + 2);
            const size_t stop = end == AnsiString::npos ? n : end + 2;
            out.append(sql, i, stop - i);
            i = stop;
            continue;
        }
        if (ch != ':') {
            out += ch;
            ++i;
            continue;
        }
        if (i + 1 < n && sql[i + 1] == ':') {
            out += ':';
            i += 2;
            continue;
        }
        // In "10:30" the "0" before the colon is a name character, so name stays empty and the
        // colon is copied.
        const bool afterName = i > 0 && IsNameChar(sql[i - 1]);
        AnsiString name;
        size_t next = i + 1;
        if (!afterName && next < n && sql[next] == '"') {
            const size_t close = sql.find('"', next + 1);
            // Without a closing quote name stays empty; the colon is copied, and the quote is then
            // handled as the start of an unclosed text.
            if (close != AnsiString::npos) {
                name = sql.substr(next + 1, close - next - 1);
                next = close + 1;
            }
        } else if (!afterName) {
            while (next < n && IsNameChar(sql[next])) name += sql[next++];
        }
        if (name.empty()) {
            out += ch;
            ++i;
            continue;
        }
        // "A = :Nr OR B = :NR" gives one parameter, Nr, but two "?". The count of places can
        // therefore exceed the count of parameters.
        if (create && FindParam(name) == nullptr) CreateParam(ftUnknown, name, ptInput);
        out += '?';
        // Continues behind the name, and behind the closing quote of a quoted one, so neither
        // reaches the output.
        i = next;
    }
    return out;
}

}  // namespace db
