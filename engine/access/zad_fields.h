#pragma once
// The field classes the dataset component makes for its string, wide
// string, large-integer and blob fields.
//
// TZadStringField     AsInteger of a Link field is the RecordId it stores
//                     (setting it stores a RecordId); other string fields
//                     convert their text
// TZadWideStringField an empty text stores no value
// TZadLargeIntField   a variant is stored as a 64-bit integer
// TZadBlobField       a wide memo reads and writes as text: AsString converts
//                     its UTF-16 content to Windows-1252, AsVariant gives the
//                     wide text, and texts are written as UTF-16 bytes

#include "engine/access/zad_types.h"
#include "platform/db/field.h"

namespace dac {

class TZadStringField : public db::TStringField {
public:
    explicit TZadStringField(db::TComponent* owner) : TStringField(owner) {}
    int32_t AsInteger() const override;
    void SetAsInteger(int32_t value) override;
};

class TZadWideStringField : public db::TWideStringField {
public:
    explicit TZadWideStringField(db::TComponent* owner) : TWideStringField(owner) {}
    void SetAsString(const AnsiString& value) override;
    void SetAsWideString(const WideString& value) override;
};

class TZadLargeIntField : public db::TLargeintField {
public:
    explicit TZadLargeIntField(db::TComponent* owner) : TLargeintField(owner) {}

protected:
    void SetVarValue(const db::TVariant& value) override;
};

class TZadBlobField : public db::TBlobField {
public:
    explicit TZadBlobField(db::TComponent* owner) : TBlobField(owner) {}
    AnsiString AsString() const override;
    void SetAsString(const AnsiString& value) override;
    WideString AsWideString() const override;
    void SetAsWideString(const WideString& value) override;
    db::TVariant AsVariant() const override;

protected:
    void SetVarValue(const db::TVariant& value) override;

private:
    bool IsWideMemo() const;
    WideString ReadWideContent() const;
    void WriteWideContent(const WideString& text);
};

}  // namespace dac
