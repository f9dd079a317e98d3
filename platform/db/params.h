#pragma once
// Parameters of an SQL statement: ":name" places in its text, each with a
// type, a direction and a value.
//
// ParseSQL finds the places: a ":" followed by a name (letters, digits,
// "_", or any text in double quotes after the colon) outside quoted texts
// ('...' and "...") and comments is a parameter; "::" stands for one ":"
// and a ":" after a letter or digit is no parameter (a time "10:30" stays).
// The answer is the text with every place replaced by "?".

#include <vector>

#include "platform/db/collection.h"
#include "platform/db/db_types.h"
#include "platform/db/variant.h"

namespace db {

class TParams;

class TParam : public TCollectionItem {
public:
    explicit TParam(TParams* owner);

    const AnsiString& Name() const { return name_; }
    void SetName(const AnsiString& name) { name_ = name; }
    AnsiString DisplayName() const override { return name_; }
    TFieldType DataType() const { return dataType_; }
    void SetDataType(TFieldType type);
    TParamType ParamType = ptUnknown;
    // Whether a value was given (a null counts).
    bool Bound = false;

    const TVariant& Value() const { return value_; }
    // Takes the variant's type when the parameter has none yet.
    void SetValue(const TVariant& value);
    bool IsNull() const { return value_.IsNull(); }
    void Clear();

    AnsiString AsString() const { return value_.AsString(); }
    void SetAsString(const AnsiString& value);
    WideString AsWideString() const { return value_.AsWideString(); }
    void SetAsWideString(const WideString& value);
    int32_t AsInteger() const { return value_.AsInteger(); }
    void SetAsInteger(int32_t value);
    int16_t AsSmallInt() const { return static_cast<int16_t>(value_.AsInteger()); }
    void SetAsSmallInt(int16_t value);
    int64_t AsLargeInt() const { return value_.AsInt64(); }
    void SetAsLargeInt(int64_t value);
    double AsFloat() const { return value_.AsFloat(); }
    void SetAsFloat(double value);
    rtl::Currency AsCurrency() const { return value_.AsCurrency(); }
    void SetAsCurrency(rtl::Currency value);
    rtl::TDateTime AsDateTime() const { return value_.AsDateTime(); }
    void SetAsDateTime(rtl::TDateTime value);
    void SetAsDate(rtl::TDateTime value);
    void SetAsTime(rtl::TDateTime value);
    bool AsBoolean() const { return value_.AsBoolean(); }
    void SetAsBoolean(bool value);
    void SetAsBlob(const TVariant::Bytes& value);

    // Name, type, direction, value and Bound.
    void Assign(const TCollectionItem& source) override;

private:
    void Set(TFieldType type, TVariant value);

    AnsiString name_;
    TFieldType dataType_ = ftUnknown;
    TVariant value_;
};

class TParams : public TCollection {
public:
    TParam* Items(int index) const { return static_cast<TParam*>(Item(index)); }
    TParam* operator[](int index) const { return Items(index); }
    TParam* AddParam();
    TParam* CreateParam(TFieldType type, const AnsiString& name, TParamType paramType);
    // Without regard to case; null when none.
    TParam* FindParam(const AnsiString& name) const;
    // Raises EDatabaseError "Parameter '%s' nicht gefunden".
    TParam* ParamByName(const AnsiString& name) const;
    // A copy of every parameter of source.
    void Assign(const TParams& source);
    // The values of source's parameters for the parameters of the same name.
    void AssignValues(const TParams& source);
    // Whether both hold the same names, types and values in order.
    bool IsEqual(const TParams& other) const;

    // The text with its places replaced by "?"; with create, a parameter for
    // each place (the same name once), in order.
    AnsiString ParseSQL(const AnsiString& sql, bool create);
};

}  // namespace db
