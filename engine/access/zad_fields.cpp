/*
 * Adapts four platform field classes to engine data. Each override asks whether its special case
 * applies and otherwise falls back to the platform's conversion. Link and wide memo fields are
 * recognised through the engine type the dataset reports, so the same class serves ordinary
 * strings and blobs as well. Wide memo access, by whichever property, ends in ReadWideContent or
 * WriteWideContent.
 */
#include "engine/access/zad_fields.h"

#include "engine/access/zad_blob_stream.h"
#include "engine/access/zad_dataset.h"

namespace dac {
namespace {

// Null when the field has no dataset or one of another class; the callers then treat the field as
// an ordinary one.
TZadDataSet* ZadDataSetOf(const db::TField* field) {
    return dynamic_cast<TZadDataSet*>(field->DataSet());
}

bool IsLink(const db::TField* field) {
    const TZadDataSet* dataSet = ZadDataSetOf(field);
    return dataSet != nullptr && dataSet->FieldTypeZad(field) == dtLink;
}

}  // namespace

int32_t TZadStringField::AsInteger() const {
    if (!IsLink(this)) return TStringField::AsInteger();
    // Needs no null test: IsLink is true only with a dataset of this class. The same holds for the
    // setter.
    return ZadDataSetOf(this)->GetLinkRecordId(const_cast<TZadStringField*>(this));
}

void TZadStringField::SetAsInteger(int32_t value) {
    if (!IsLink(this)) {
        TStringField::SetAsInteger(value);
        return;
    }
    ZadDataSetOf(this)->SetLinkRecordId(this, value);
}

void TZadWideStringField::SetAsString(const AnsiString& value) {
    if (value.empty()) {
        SetData(nullptr);
        return;
    }
    TWideStringField::SetAsString(value);
}

void TZadWideStringField::SetAsWideString(const WideString& value) {
    if (value.empty()) {
        SetData(nullptr);
        return;
    }
    TWideStringField::SetAsWideString(value);
}

void TZadLargeIntField::SetVarValue(const db::TVariant& value) {
    SetAsLargeInt(value.AsInt64());
}

// Requires the dataset, since the wide memo type is known there and not in the field itself.
bool TZadBlobField::IsWideMemo() const {
    const TZadDataSet* dataSet = ZadDataSetOf(this);
    return dataSet != nullptr && dataSet->FieldTypeZad(this) == dtWideMemo;
}

WideString TZadBlobField::ReadWideContent() const {
    TZadBlobStream stream(const_cast<TZadBlobField*>(this), db::bmRead);
    return stream.ReadWideText();
}

void TZadBlobField::WriteWideContent(const WideString& text) {
    TZadBlobStream stream(this, db::bmWrite);
    // Two bytes per UTF-16 unit, low byte first: "A" (0x0041) becomes 41 00, the euro sign
    // (0x20AC) becomes AC 20.
    std::vector<uint8_t> bytes(2 * text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
    // For an empty text the stream is opened for writing but no buffer is passed, as data() of an
    // empty vector may be null.
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

AnsiString TZadBlobField::AsString() const {
    if (!IsWideMemo()) return TBlobField::AsString();
    return rtl::WideToAnsi(ReadWideContent());
}

void TZadBlobField::SetAsString(const AnsiString& value) {
    if (!IsWideMemo()) {
        TBlobField::SetAsString(value);
        return;
    }
    WriteWideContent(rtl::AnsiToWide(value));
}

WideString TZadBlobField::AsWideString() const {
    if (!IsWideMemo()) return TBlobField::AsWideString();
    return ReadWideContent();
}

void TZadBlobField::SetAsWideString(const WideString& value) {
    if (!IsWideMemo()) {
        TBlobField::SetAsWideString(value);
        return;
    }
    WriteWideContent(value);
}

db::TVariant TZadBlobField::AsVariant() const {
    if (!IsWideMemo()) return TBlobField::AsVariant();
    // Tested before reading, so a missing value stays distinct from an empty text.
    if (IsNull()) return db::TVariant::Null();
    return db::TVariant(ReadWideContent());
}

void TZadBlobField::SetVarValue(const db::TVariant& value) {
    // Other variants, Null and ANSI strings among them, take the platform's path.
    if (IsWideMemo() && value.VarType() == db::varOleStr) {
        WriteWideContent(value.AsWideString());
        return;
    }
    TBlobField::SetVarValue(value);
}

}  // namespace dac
