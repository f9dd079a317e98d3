#pragma once
// Fields: one value of the current record of a dataset, read and written
// as text, number, money, date-time, Boolean or variant.
//
// A field reaches its value only through its dataset's GetFieldData and
// SetFieldData, in the buffer form of its type:
//
//   ftString, ftFixedChar, ftGuid   char[Size + 1], zero-terminated text
//   ftWideString                    a rtl::WideString object
//   ftSmallint, ftBoolean           int16 (Boolean: 0 false, else true)
//   ftWord                          uint16
//   ftInteger, ftAutoInc            int32
//   ftLargeint                      int64
//   ftFloat, ftCurrency             double
//   ftDate                          int32 day number: days since 1.1.0001
//                                   plus one (30.12.1899 is 693594)
//   ftTime                          int32 milliseconds of the day
//   ftDateTime                      double: day number * 86.400.000 + ms
//   ftBlob, ftMemo                  none: read and written through the
//                                   dataset's blob streams
//
// A null buffer pointer asks only whether there is a value. Calculated and
// lookup fields keep their values in the record buffer's calculated-fields
// area as "value slots": one byte that tells whether there is a value, then
// DataSize bytes (a wide string as zero-terminated UTF-16 of Size
// characters).

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/db/component.h"
#include "platform/db/db_types.h"
#include "platform/db/name_index.h"
#include "platform/db/variant.h"
#include "platform/rtl/stream.h"

namespace db {

class TDataSet;

// The bytes of a value buffer of that type and size (see above); 0 for
// blobs and memos.
int FieldBufferSize(TFieldType type, int size);

class TField : public TComponent {
public:
    using TFieldNotifyEvent = std::function<void(TField*)>;

    explicit TField(TComponent* owner);
    ~TField() override;

    TDataSet* DataSet() const { return dataSet_; }
    // Moves the field to another dataset's field list; both must be closed.
    void SetDataSet(TDataSet* dataSet);

    const AnsiString& FieldName() const { return fieldName_; }
    void SetFieldName(const AnsiString& name);
    const AnsiString& DisplayLabel() const { return displayLabel_; }
    void SetDisplayLabel(const AnsiString& label) { displayLabel_ = label; }
    // The label, or the field name without one.
    const AnsiString& DisplayName() const;
    // The source's field number; 0 for calculated and lookup fields.
    int FieldNo() const { return fieldNo_; }
    TFieldType DataType() const { return dataType_; }
    int Size() const { return size_; }
    void SetSize(int size);
    // Bytes of the value buffer (see above).
    int DataSize() const { return FieldBufferSize(dataType_, size_); }
    TFieldKind FieldKind() const { return fieldKind_; }
    void SetFieldKind(TFieldKind kind);
    bool Calculated() const { return fieldKind_ == fkCalculated; }
    bool Lookup() const { return fieldKind_ == fkLookup; }
    bool Required() const { return required_; }
    void SetRequired(bool value) { required_ = value; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value) { readOnly_ = value; }
    bool Visible() const { return visible_; }
    void SetVisible(bool value) { visible_ = value; }
    // The offset of the value slot in the calculated-fields area (calculated
    // and lookup fields) or the number among the dataset's blob fields.
    int Offset() const { return offset_; }
    int Index() const;
    virtual bool IsBlob() const { return false; }
    bool CanModify() const;

    bool IsNull() const;
    virtual void Clear();

    virtual AnsiString AsString() const;
    virtual void SetAsString(const AnsiString& value);
    virtual WideString AsWideString() const;
    virtual void SetAsWideString(const WideString& value);
    virtual int32_t AsInteger() const;
    virtual void SetAsInteger(int32_t value);
    virtual int64_t AsLargeInt() const;
    virtual void SetAsLargeInt(int64_t value);
    virtual double AsFloat() const;
    virtual void SetAsFloat(double value);
    virtual rtl::Currency AsCurrency() const;
    virtual void SetAsCurrency(rtl::Currency value);
    virtual rtl::TDateTime AsDateTime() const;
    virtual void SetAsDateTime(rtl::TDateTime value);
    virtual bool AsBoolean() const;
    virtual void SetAsBoolean(bool value);
    // Null when the field has no value.
    virtual TVariant AsVariant() const;
    // Null clears the field.
    void SetAsVariant(const TVariant& value);
    TVariant Value() const { return AsVariant(); }
    void SetValue(const TVariant& value) { SetAsVariant(value); }
    // The text a grid shows.
    virtual AnsiString DisplayText() const { return AsString(); }

    // The value in buffer form; false without one. While OnValidate runs,
    // the value being validated.
    bool GetData(void* buffer) const;
    // Null clears the value.
    void SetData(const void* buffer);
    // Runs OnValidate with buffer as the field's value.
    void Validate(const void* buffer);
    // Runs OnChange.
    void Change();

    // Value slots (1 + DataSize bytes), as the calculated-fields area and
    // simple datasets keep them.
    bool ReadValueSlot(const uint8_t* slot, void* buffer) const;
    void WriteValueSlot(uint8_t* slot, const void* buffer) const;

    // Lookup fields: the value of LookupResultField of the record of
    // LookupDataSet whose LookupKeyFields equal this dataset's KeyFields.
    TDataSet* LookupDataSet() const { return lookupDataSet_; }
    void SetLookupDataSet(TDataSet* dataSet);
    AnsiString KeyFields;
    AnsiString LookupKeyFields;
    AnsiString LookupResultField;

    TFieldNotifyEvent OnValidate;
    TFieldNotifyEvent OnChange;

    // A field ignores its siblings: the lookup dataset, the one component it
    // points to, tells it through FreeNotification when it goes. Final, so
    // that no kind of field comes to need news it is no longer sent.
    void Notification(TComponent* component, TOperation operation) final;

protected:
    void SetDataType(TFieldType type) { dataType_ = type; }
    [[noreturn]] void AccessError(std::string_view typeName) const;
    // Converts a variant that is not null.
    virtual void SetVarValue(const TVariant& value);
    // Copies a value in buffer form.
    void CopyValue(void* target, const void* source) const;

private:
    friend class TDataSet;
    void CalcLookupValue();

    TDataSet* dataSet_ = nullptr;
    AnsiString fieldName_;
    AnsiString displayLabel_;
    int fieldNo_ = 0;
    TFieldType dataType_ = ftUnknown;
    int size_ = 0;
    TFieldKind fieldKind_ = fkData;
    bool required_ = false;
    bool readOnly_ = false;
    bool visible_ = true;
    int offset_ = 0;
    TDataSet* lookupDataSet_ = nullptr;
    const void* validating_ = nullptr;
    bool isValidating_ = false;
};

class TStringField : public TField {
public:
    explicit TStringField(TComponent* owner);
    AnsiString AsString() const override;
    void SetAsString(const AnsiString& value) override;
    int32_t AsInteger() const override;
    void SetAsInteger(int32_t value) override;
    int64_t AsLargeInt() const override;
    void SetAsLargeInt(int64_t value) override;
    double AsFloat() const override;
    void SetAsFloat(double value) override;
    rtl::Currency AsCurrency() const override;
    void SetAsCurrency(rtl::Currency value) override;
    rtl::TDateTime AsDateTime() const override;
    void SetAsDateTime(rtl::TDateTime value) override;
    bool AsBoolean() const override;
    void SetAsBoolean(bool value) override;
    TVariant AsVariant() const override;

protected:
    void SetVarValue(const TVariant& value) override;
    // False without a value.
    bool GetValue(AnsiString& value) const;
};

class TGuidField : public TStringField {
public:
    explicit TGuidField(TComponent* owner);
    // A non-empty text must be a GUID in braces.
    void SetAsString(const AnsiString& value) override;
};

class TWideStringField : public TField {
public:
    explicit TWideStringField(TComponent* owner);
    AnsiString AsString() const override;
    void SetAsString(const AnsiString& value) override;
    WideString AsWideString() const override;
    void SetAsWideString(const WideString& value) override;
    TVariant AsVariant() const override;

protected:
    void SetVarValue(const TVariant& value) override;
};

// Integers of 8 to 32 bits; a value outside the type's range (or outside
// MinValue .. MaxValue when either is set) raises the range error.
class TIntegerField : public TField {
public:
    explicit TIntegerField(TComponent* owner);
    AnsiString AsString() const override;
    void SetAsString(const AnsiString& value) override;
    int32_t AsInteger() const override;
    void SetAsInteger(int32_t value) override;
    int64_t AsLargeInt() const override;
    void SetAsLargeInt(int64_t value) override;
    double AsFloat() const override;
    void SetAsFloat(double value) override;
    rtl::Currency AsCurrency() const override;
    void SetAsCurrency(rtl::Currency value) override;
    TVariant AsVariant() const override;

    int32_t MinValue = 0;
    int32_t MaxValue = 0;

protected:
    void SetVarValue(const TVariant& value) override;
    bool GetValue(int32_t& value) const;
    void CheckRange(int64_t value) const;
    int64_t minRange_ = INT32_MIN;
    int64_t maxRange_ = INT32_MAX;
};

class TSmallintField : public TIntegerField {
public:
    explicit TSmallintField(TComponent* owner);
};

class TWordField : public TIntegerField {
public:
    explicit TWordField(TComponent* owner);
};

class TAutoIncField : public TIntegerField {
public:
    explicit TAutoIncField(TComponent* owner);
};

class TLargeintField : public TField {
public:
    explicit TLargeintField(TComponent* owner);
    AnsiString AsString() const override;
    void SetAsString(const AnsiString& value) override;
    int32_t AsInteger() const override;
    void SetAsInteger(int32_t value) override;
    int64_t AsLargeInt() const override;
    void SetAsLargeInt(int64_t value) override;
    double AsFloat() const override;
    void SetAsFloat(double value) override;
    TVariant AsVariant() const override;

protected:
    void SetVarValue(const TVariant& value) override;
    bool GetValue(int64_t& value) const;
};

// Doubles; AsCurrency rounds through rtl::Currency::FromDouble.
class TFloatField : public TField {
public:
    explicit TFloatField(TComponent* owner);
    AnsiString AsString() const override;
    void SetAsString(const AnsiString& value) override;
    int32_t AsInteger() const override;
    void SetAsInteger(int32_t value) override;
    int64_t AsLargeInt() const override;
    double AsFloat() const override;
    void SetAsFloat(double value) override;
    rtl::Currency AsCurrency() const override;
    void SetAsCurrency(rtl::Currency value) override;
    TVariant AsVariant() const override;

    // Two decimals (more where the amount has them) and the thousands
    // grouped ("1.234,50") for Currency and Money fields, which SetAsString
    // takes back; otherwise the text form.
    AnsiString DisplayText() const override;

    // Significant digits of the text form.
    int Precision = 15;
    // Money shown and passed as rtl::Currency.
    bool Currency = false;
    // Money the application keeps in a Float column (money_fields.h): shown
    // as money, passed as a double.
    bool Money = false;

protected:
    void SetVarValue(const TVariant& value) override;
    bool GetValue(double& value) const;
};

// AsString "True" or "False"; a text is taken when it begins one of them
// (without regard to case).
class TBooleanField : public TField {
public:
    explicit TBooleanField(TComponent* owner);
    AnsiString AsString() const override;
    void SetAsString(const AnsiString& value) override;
    bool AsBoolean() const override;
    void SetAsBoolean(bool value) override;
    TVariant AsVariant() const override;

protected:
    void SetVarValue(const TVariant& value) override;
};

// Date, time and date-time fields share the date-time view; the buffer form
// is their type's (see above).
class TDateTimeField : public TField {
public:
    explicit TDateTimeField(TComponent* owner);
    AnsiString AsString() const override;
    void SetAsString(const AnsiString& value) override;
    double AsFloat() const override;
    void SetAsFloat(double value) override;
    rtl::TDateTime AsDateTime() const override;
    void SetAsDateTime(rtl::TDateTime value) override;
    TVariant AsVariant() const override;

protected:
    void SetVarValue(const TVariant& value) override;
    bool GetValue(rtl::TDateTime& value) const;
};

class TDateField : public TDateTimeField {
public:
    explicit TDateField(TComponent* owner);
};

class TTimeField : public TDateTimeField {
public:
    explicit TTimeField(TComponent* owner);
};

// Contents read and written whole through the dataset's blob streams.
class TBlobField : public TField {
public:
    explicit TBlobField(TComponent* owner);
    bool IsBlob() const override { return true; }
    // Empties the contents.
    void Clear() override;
    AnsiString AsString() const override;
    void SetAsString(const AnsiString& value) override;
    TVariant AsVariant() const override;
    int64_t BlobSize() const;
    void LoadFromStream(rtl::TStream& stream);
    void SaveToStream(rtl::TStream& stream) const;
    // Set by a write stream; the dataset clears it after a post.
    bool Modified = false;

protected:
    void SetVarValue(const TVariant& value) override;
};

class TMemoField : public TBlobField {
public:
    explicit TMemoField(TComponent* owner);
    TVariant AsVariant() const override;
};

// The fields of a dataset, in order. The list does not own them.
class TFields {
public:
    int Count() const { return static_cast<int>(fields_.size()); }
    // Raises EDatabaseError "Feldindex außerhalb des gültigen Bereichs".
    TField* Fields(int index) const;
    TField* operator[](int index) const { return Fields(index); }
    // Without regard to case; null when none.
    TField* FindField(const AnsiString& name) const;
    // Raises EDatabaseError "Feld '%s' nicht gefunden".
    TField* FieldByName(const AnsiString& name) const;
    // The field of that field number, or null.
    TField* FieldByNumber(int fieldNo) const;
    int IndexOf(const TField* field) const;

    auto begin() const { return fields_.begin(); }
    auto end() const { return fields_.end(); }

private:
    friend class TDataSet;
    friend class TField;
    // Raises EDatabaseError "Doppelter Feldname" for a name another field
    // has (an empty name is never a duplicate).
    void Add(TField* field);
    void Remove(TField* field);
    void Clear();
    // A field's name changed.
    void Renamed() { index_.Invalidate(); }

    std::vector<TField*> fields_;
    // The fields' names; built again on the first search after a change.
    mutable TNameIndex index_;
};

}  // namespace db
