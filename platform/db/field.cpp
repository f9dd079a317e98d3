/*
 * Turns the raw buffers of a dataset record into typed values and back, and holds the list in
 * which a dataset keeps its fields. Typed getters go through GetData and setters through SetData,
 * with null as a false result or a null buffer. Both pass on to the owning dataset, except that
 * during Validate GetData answers with the value waiting to be stored. Blob contents travel
 * through the dataset's blob streams instead. Changes to a field's name, size or kind need a
 * closed dataset, and TFields finds names through an index it rebuilds on demand.
 */
#include "platform/db/field.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/db/dataset.h"
#include "platform/db/db_error.h"
#include "platform/db/db_messages.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/guid.h"
#include "platform/rtl/number_format.h"

namespace db {
namespace {

// The byte that opens a value slot.
constexpr uint8_t kSlotHasValue = 1;

// Stops at the first zero byte or after size bytes, whichever comes first, so a buffer filled to
// the end without a terminator is still read within its bounds.
AnsiString FromBuffer(const char* buffer, int size) {
    return AnsiString(buffer, strnlen(buffer, static_cast<size_t>(size)));
}

[[noreturn]] void RaiseIntegerText(const AnsiString& text) {
    DatabaseErrorFmt(kSInvalidIntegerValue, {text});
}

[[noreturn]] void RaiseFloatText(const AnsiString& text) {
    DatabaseErrorFmt(kSInvalidFloatValue, {text});
}

// An integer field's text: empty clears it, anything else must be a whole
// number.
void SetIntegerText(TField& field, const AnsiString& value) {
    // An empty text means null here, not 0.
    if (value.empty()) {
        field.Clear();
        return;
    }
    int64_t number = 0;
    if (!rtl::TryStrToInt64(value, number)) RaiseIntegerText(value);
    // Goes through the field's own setter, so a TIntegerField still checks its range.
    field.SetAsLargeInt(number);
}

// A double rounded to a whole number an int64 holds.
int64_t RoundedInteger(double value) {
    // Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    const double rounded = std::round(value);
    // The limit lies just under the int64 maximum of about 9.22e18. Written as a negated "less
    // than", the test also catches NaN, for which every comparison is false; the cast below would
    // be undefined for such values.
    if (!(std::fabs(rounded) < 9.2e18)) RaiseIntegerText(rtl::FloatToStr(value));
    return static_cast<int64_t>(rounded);
}

// Milliseconds of a date-time field's buffer form of each type, and back.
rtl::TDateTime DateTimeFromBuffer(TFieldType type, const void* data) {
    rtl::TTimeStamp ts;
    // The buffer form depends on the type: a date is a 4-byte day number, a time is 4 bytes of
    // milliseconds, and the rest is an 8-byte double of milliseconds. DateTimeToBuffer must write
    // the same forms. memcpy is used because the buffer need not be aligned for them.
    switch (type) {
        case ftDate:
            std::memcpy(&ts.Date, data, 4);
            break;
        case ftTime:
            std::memcpy(&ts.Time, data, 4);
            // A time alone has no day, so a base day completes the stamp before it is converted.
            ts.Date = rtl::kDateDelta;
            break;
        default: {
            double ms = 0;
            std::memcpy(&ms, data, 8);
            ts = rtl::MSecsToTimeStamp(ms);
            break;
        }
    }
    return rtl::TimeStampToDateTime(ts);
}

void DateTimeToBuffer(TFieldType type, rtl::TDateTime value, void* data) {
    // Only the part the type stores survives. For a time field the value 1.75, one day and 18
    // hours, is kept as 64800000 milliseconds and its day is dropped.
    const rtl::TTimeStamp ts = rtl::DateTimeToTimeStamp(value);
    switch (type) {
        case ftDate:
            std::memcpy(data, &ts.Date, 4);
            break;
        case ftTime:
            std::memcpy(data, &ts.Time, 4);
            break;
        default: {
            const double ms = rtl::TimeStampToMSecs(ts);
            std::memcpy(data, &ms, 8);
            break;
        }
    }
}

}  // namespace

// ---- TField -----------------------------------------------------------------

TField::TField(TComponent* owner) : TComponent(owner, TSiblingNews::ignored) {}

TField::~TField() {
    Destroying();
    // The dataset must forget the field before its memory goes, or its field list would keep a
    // dangling pointer.
    if (dataSet_ != nullptr) dataSet_->RemoveField(this);
    if (lookupDataSet_ != nullptr) RemoveFreeNotification(lookupDataSet_);
}

// Moves the field between datasets, both of which must be closed. A null argument only detaches
// it.
void TField::SetDataSet(TDataSet* dataSet) {
    if (dataSet == dataSet_) return;
    if (dataSet_ != nullptr) dataSet_->CheckInactive();
    if (dataSet != nullptr) {
        dataSet->CheckInactive();
        // Joining the new dataset comes before leaving the old one: if AddField throws, for
        // example over a duplicate name, the field still belongs where it was.
        dataSet->AddField(this);
    }
    if (dataSet_ != nullptr) dataSet_->RemoveField(this);
    dataSet_ = dataSet;
}

void TField::SetFieldName(const AnsiString& name) {
    if (dataSet_ != nullptr) dataSet_->CheckInactive();
    fieldName_ = name;
    // The field list caches positions by name, so it has to hear of the new name or FindField
    // would go on using the old one.
    if (dataSet_ != nullptr) dataSet_->fields_.Renamed();
}

const AnsiString& TField::DisplayName() const {
    return displayLabel_.empty() ? fieldName_ : displayLabel_;
}

void TField::SetSize(int size) {
    if (dataSet_ != nullptr) dataSet_->CheckInactive();
    size_ = size;
}

// Gives the bytes a value takes, with room for a terminator in text: size 20 needs 21 bytes as
// ftString and 42 as ftWideString. Types that fall to the default, blobs and memos among them,
// have no value buffer and give 0.
int FieldBufferSize(TFieldType type, int size) {
    switch (type) {
        case ftString:
        case ftFixedChar:
        case ftGuid: return size + 1;
        case ftWideString: return (size + 1) * 2;
        case ftSmallint:
        case ftWord:
        case ftBoolean: return 2;
        case ftInteger:
        case ftAutoInc:
        case ftDate:
        case ftTime: return 4;
        case ftLargeint:
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftDateTime: return 8;
        default: return 0;
    }
}

void TField::SetFieldKind(TFieldKind kind) {
    if (dataSet_ != nullptr) dataSet_->CheckInactive();
    fieldKind_ = kind;
}

int TField::Index() const {
    return dataSet_ == nullptr ? -1 : dataSet_->Fields().IndexOf(this);
}

// A field without a positive number is never modifiable. While a search key is being entered,
// readOnly_ and the dataset's own answer do not count, because the value goes into the key and not
// into the record.
bool TField::CanModify() const {
    if (fieldNo_ <= 0 || dataSet_ == nullptr) return false;
    if (dataSet_->State() == dsSetKey) return true;
    return !readOnly_ && dataSet_->CanModify();
}

bool TField::IsNull() const {
    // A null buffer asks only whether a value exists; nothing is copied.
    return !GetData(nullptr);
}

void TField::Clear() {
    SetData(nullptr);
}

// The base accessors below end here, so a descendant overrides those conversions its type can
// make, and any other raises an error naming the field and the wanted type.
void TField::AccessError(std::string_view typeName) const {
    DatabaseErrorFmt(kSFieldAccessError, {DisplayName(), typeName});
}

AnsiString TField::AsString() const { AccessError("String"); }
void TField::SetAsString(const AnsiString&) { AccessError("String"); }
// The wide, large integer and currency accessors build on a neighbouring one where they can, so a
// descendant that overrides AsString gets AsWideString with it.
WideString TField::AsWideString() const { return rtl::AnsiToWide(AsString()); }
void TField::SetAsWideString(const WideString& value) { SetAsString(rtl::WideToAnsi(value)); }
int32_t TField::AsInteger() const { AccessError("Integer"); }
void TField::SetAsInteger(int32_t) { AccessError("Integer"); }
// Reading widens an int32 without loss, but writing has no such fallback: SetAsLargeInt raises
// unless a descendant overrides it.
int64_t TField::AsLargeInt() const { return AsInteger(); }
void TField::SetAsLargeInt(int64_t) { AccessError("Largeint"); }
double TField::AsFloat() const { AccessError("Float"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
rtl::Currency TField::AsCurrency() const { return rtl::Currency::FromDouble(AsFloat()); }
void TField::SetAsCurrency(rtl::Currency value) { SetAsFloat(value.ToDouble()); }
rtl::TDateTime TField::AsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTime(rtl::TDateTime) { AccessError("DateTime"); }
bool TField::AsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }

TVariant TField::AsVariant() const {
    AccessError("Variant");
}

// Null is settled here for all types, so the SetVarValue overrides only ever meet values that are
// not null.
void TField::SetAsVariant(const TVariant& value) {
    if (value.IsNull()) {
        Clear();
    } else {
        SetVarValue(value);
    }
}

void TField::SetVarValue(const TVariant&) {
    AccessError("Variant");
}

bool TField::GetData(void* buffer) const {
    if (dataSet_ == nullptr) DatabaseErrorFmt(kSDataSetMissing, {DisplayName()});
    // While OnValidate runs, the handler must see the new value although the dataset still holds
    // the old one. A null validating_ then means the field is about to become null, which is why a
    // separate flag marks the state.
    if (isValidating_) {
        if (validating_ != nullptr && buffer != nullptr) CopyValue(buffer, validating_);
        return validating_ != nullptr;
    }
    // The dataset's interface takes a non-const field; the read itself leaves this object as it
    // is.
    return dataSet_->GetFieldData(const_cast<TField*>(this), buffer);
}

void TField::SetData(const void* buffer) {
    if (dataSet_ == nullptr) DatabaseErrorFmt(kSDataSetMissing, {DisplayName()});
    dataSet_->SetFieldData(this, buffer);
}

// Lets the OnValidate handler judge a value before it is stored. The buffer is only borrowed for
// the call and must be in the form CopyValue expects for the data type.
void TField::Validate(const void* buffer) {
    if (!OnValidate) return;
    validating_ = buffer;
    isValidating_ = true;
    try {
        OnValidate(this);
    } catch (...) {
        // Without this reset, a handler that rejects the value would leave later reads answering
        // from a buffer that may be gone. The exception goes on to the caller, so the rejection is
        // not lost.
        isValidating_ = false;
        validating_ = nullptr;
        throw;
    }
    isValidating_ = false;
    validating_ = nullptr;
}

void TField::Change() {
    if (OnChange) OnChange(this);
}

void TField::CopyValue(void* target, const void* source) const {
    // For ftWideString both buffers are WideString objects, not characters. A byte copy would
    // duplicate the object's inner pointers, so it is assigned instead.
    if (dataType_ == ftWideString) {
        *static_cast<WideString*>(target) = *static_cast<const WideString*>(source);
    } else {
        std::memcpy(target, source, static_cast<size_t>(DataSize()));
    }
}

// A slot is one marker byte followed by the value's bytes from slot + 1. Returns false for null
// and then leaves the buffer untouched.
bool TField::ReadValueSlot(const uint8_t* slot, void* buffer) const {
    if (slot[0] != kSlotHasValue) return false;
    if (buffer == nullptr) return true;
    if (dataType_ == ftWideString) {
        // The slot has no length of its own: all size_ characters are copied and the text is then
        // cut at the first zero. With size 20 and "abc" stored, 20 characters are read and 3
        // remain. A text that fills the slot ends at the string's own terminator.
        const auto chars = static_cast<size_t>(size_);
        WideString text(chars, u'\0');
        std::memcpy(text.data(), slot + 1, chars * 2);
        text.resize(std::char_traits<char16_t>::length(text.c_str()));
        *static_cast<WideString*>(buffer) = std::move(text);
    } else {
        std::memcpy(buffer, slot + 1, static_cast<size_t>(DataSize()));
    }
    return true;
}

// Counterpart of ReadValueSlot. The buffer must not point into the slot, since the slot is wiped
// before the buffer is read.
void TField::WriteValueSlot(uint8_t* slot, const void* buffer) const {
    const auto size = static_cast<size_t>(DataSize());
    // Wiping everything first removes the tail of a longer earlier text, which the wide read would
    // otherwise take as part of the new one, and gives null slots the same bytes each time.
    std::memset(slot + 1, 0, size);
    if (buffer == nullptr) {
        slot[0] = 0;
        return;
    }
    slot[0] = kSlotHasValue;
    if (dataType_ == ftWideString) {
        const auto& text = *static_cast<const WideString*>(buffer);
        // A longer text is cut to size_ characters without an error.
        const size_t chars = std::min(text.size(), static_cast<size_t>(size_));
        std::memcpy(slot + 1, text.data(), chars * 2);
    } else {
        std::memcpy(slot + 1, buffer, size);
    }
}

void TField::SetLookupDataSet(TDataSet* dataSet) {
    if (dataSet_ != nullptr) dataSet_->CheckInactive();
    // The old registration is given up before the pointer is overwritten; afterwards there would
    // be no way to reach that dataset.
    if (lookupDataSet_ != nullptr) RemoveFreeNotification(lookupDataSet_);
    lookupDataSet_ = dataSet;
    // The field does not own the lookup dataset. This registration makes Notification run when it
    // is destroyed.
    if (dataSet != nullptr) FreeNotification(dataSet);
}

void TField::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    // Clears the pointer, so that CalcLookupValue and the destructor do not touch a destroyed
    // dataset.
    if (operation == opRemove && component == lookupDataSet_) lookupDataSet_ = nullptr;
}

// Takes the values of KeyFields from the field's own dataset, finds the matching lookup record and
// stores its LookupResultField. The field must belong to a dataset. With no lookup dataset, or a
// closed one, its value stays as it is.
void TField::CalcLookupValue() {
    if (lookupDataSet_ == nullptr || !lookupDataSet_->Active()) return;
    // A null result clears the field, because SetAsVariant turns null into Clear.
    SetAsVariant(lookupDataSet_->Lookup(LookupKeyFields, dataSet_->FieldValues(KeyFields),
                                        LookupResultField));
}

// ---- TStringField -------------------------------------------------------------

TStringField::TStringField(TComponent* owner) : TField(owner) {
    SetDataType(ftString);
    SetSize(20);
}

// Tells null (false) from an empty text (true with an empty value), a difference AsString drops.
bool TStringField::GetValue(AnsiString& value) const {
    // One byte more than the data size, so the text is followed by a zero whatever the dataset
    // fills in.
    std::vector<char> buffer(static_cast<size_t>(DataSize()) + 1, '\0');
    if (!GetData(buffer.data())) {
        value.clear();
        return false;
    }
    value = FromBuffer(buffer.data(), DataSize());
    return true;
}

AnsiString TStringField::AsString() const {
    AnsiString value;
    GetValue(value);
    return value;
}

// Cuts the text to Size() bytes without an error; with size 20, the 21st byte and those after it
// are lost. An empty text is stored as an empty value, not as null, unlike in the number fields.
void TStringField::SetAsString(const AnsiString& value) {
    std::vector<char> buffer(static_cast<size_t>(DataSize()) + 1, '\0');
    std::memcpy(buffer.data(), value.data(), std::min(value.size(), static_cast<size_t>(Size())));
    SetData(buffer.data());
}

int32_t TStringField::AsInteger() const {
    const AnsiString text = AsString();
    int32_t value = 0;
    // The error quotes the stored text, so the user sees what could not be read as a number.
    if (!rtl::TryStrToInt(text, value)) RaiseIntegerText(text);
    return value;
}

void TStringField::SetAsInteger(int32_t value) { SetAsString(std::to_string(value)); }

int64_t TStringField::AsLargeInt() const {
    const AnsiString text = AsString();
    int64_t value = 0;
    if (!rtl::TryStrToInt64(text, value)) RaiseIntegerText(text);
    return value;
}

void TStringField::SetAsLargeInt(int64_t value) { SetAsString(std::to_string(value)); }

double TStringField::AsFloat() const {
    const AnsiString text = AsString();
    double value = 0;
    if (!rtl::TryStrToFloat(text, value)) RaiseFloatText(text);
    return value;
}

void TStringField::SetAsFloat(double value) { SetAsString(rtl::FloatToStr(value)); }

// Parses the text directly as currency instead of through a double, which keeps decimal amounts
// exact.
rtl::Currency TStringField::AsCurrency() const {
    const AnsiString text = AsString();
    rtl::Currency value;
    if (!rtl::Currency::TryParse(text, value)) RaiseFloatText(text);
    return value;
}

void TStringField::SetAsCurrency(rtl::Currency value) { SetAsString(value.ToString()); }

rtl::TDateTime TStringField::AsDateTime() const { return rtl::StrToDateTime(AsString()); }

void TStringField::SetAsDateTime(rtl::TDateTime value) {
    SetAsString(rtl::DateTimeToStr(value));
}

// Only the first letter counts, in either case: T, Y and J mean true, so "ja" is true, while "1",
// "Nein" and an empty or null text are false.
bool TStringField::AsBoolean() const {
    const AnsiString text = AsString();
    if (text.empty()) return false;
    const char first = rtl::AnsiUpperChar(text[0]);
    return first == 'T' || first == 'Y' || first == 'J';
}

void TStringField::SetAsBoolean(bool value) { SetAsString(value ? "T" : "F"); }

TVariant TStringField::AsVariant() const {
    AnsiString value;
    if (!GetValue(value)) return TVariant::Null();
    return TVariant(std::move(value));
}

void TStringField::SetVarValue(const TVariant& value) { SetAsString(value.AsString()); }

TGuidField::TGuidField(TComponent* owner) : TStringField(owner) {
    SetDataType(ftGuid);
    // A GUID in braces has 32 hexadecimal digits, 4 hyphens and 2 braces, 38 characters together.
    SetSize(38);
}

void TGuidField::SetAsString(const AnsiString& value) {
    rtl::TGuid guid;
    // The parsed GUID serves only as a check; the text is stored as given. An empty text skips the
    // check.
    if (!value.empty() && !rtl::StringToGuid(rtl::AnsiToWide(value), guid)) {
        DatabaseErrorFmt(kSInvalidGuidValue, {value});
    }
    TStringField::SetAsString(value);
}

// ---- TWideStringField ---------------------------------------------------------

TWideStringField::TWideStringField(TComponent* owner) : TField(owner) {
    SetDataType(ftWideString);
    SetSize(20);
}

AnsiString TWideStringField::AsString() const { return rtl::WideToAnsi(AsWideString()); }

void TWideStringField::SetAsString(const AnsiString& value) {
    SetAsWideString(rtl::AnsiToWide(value));
}

WideString TWideStringField::AsWideString() const {
    WideString value;
    // GetData takes the address of a WideString object here, as CopyValue and ReadValueSlot expect
    // for this type. Null reads as an empty text.
    if (!GetData(&value)) value.clear();
    return value;
}

void TWideStringField::SetAsWideString(const WideString& value) {
    // The object's address is passed on even when the text is empty, so an empty text is a value
    // and only Clear stores null.
    SetData(&value);
}

TVariant TWideStringField::AsVariant() const {
    WideString value;
    if (!GetData(&value)) return TVariant::Null();
    return TVariant(std::move(value));
}

void TWideStringField::SetVarValue(const TVariant& value) { SetAsWideString(value.AsWideString()); }

// ---- Integer fields -----------------------------------------------------------

TIntegerField::TIntegerField(TComponent* owner) : TField(owner) {
    SetDataType(ftInteger);
}

// The dataset writes as many bytes as the data type has, so the two-byte types need a variable of
// their own width. Read straight into the int32, a smallint of -1 would fill only two bytes and
// lose its sign. An unsigned variable keeps a word of 40000 positive.
bool TIntegerField::GetValue(int32_t& value) const {
    switch (DataType()) {
        case ftSmallint: {
            int16_t v = 0;
            if (!GetData(&v)) return false;
            value = v;
            return true;
        }
        case ftWord: {
            uint16_t v = 0;
            if (!GetData(&v)) return false;
            value = v;
            return true;
        }
        default:
            return GetData(&value);
    }
}

void TIntegerField::CheckRange(int64_t value) const {
    int64_t min = minRange_;
    int64_t max = maxRange_;
    // Both at zero means that no limits were set. Once either is nonzero both apply, and they can
    // only narrow the type's range: on a smallint field, -5 and 100000 allow -5 to 32767.
    if (MinValue != 0 || MaxValue != 0) {
        min = std::max<int64_t>(min, MinValue);
        max = std::min<int64_t>(max, MaxValue);
    }
    if (value < min || value > max) {
        DatabaseErrorFmt(kSFieldRangeError, {std::to_string(value), DisplayName(),
                                             std::to_string(min), std::to_string(max)});
    }
}

AnsiString TIntegerField::AsString() const {
    int32_t value = 0;
    return GetValue(value) ? std::to_string(value) : AnsiString();
}

void TIntegerField::SetAsString(const AnsiString& value) { SetIntegerText(*this, value); }

int32_t TIntegerField::AsInteger() const {
    // Null leaves the zero in place, so callers that must tell null from 0 use IsNull or
    // AsVariant.
    int32_t value = 0;
    GetValue(value);
    return value;
}

void TIntegerField::SetAsInteger(int32_t value) { SetAsLargeInt(value); }

int64_t TIntegerField::AsLargeInt() const { return AsInteger(); }

void TIntegerField::SetAsLargeInt(int64_t value) {
    // All integer setters end in this method, and the check must come before the casts: 40000 in a
    // smallint field raises an error here instead of being stored as -25536.
    CheckRange(value);
    switch (DataType()) {
        case ftSmallint: {
            const auto v = static_cast<int16_t>(value);
            SetData(&v);
            break;
        }
        case ftWord: {
            const auto v = static_cast<uint16_t>(value);
            SetData(&v);
            break;
        }
        default: {
            const auto v = static_cast<int32_t>(value);
            SetData(&v);
            break;
        }
    }
}

double TIntegerField::AsFloat() const { return AsInteger(); }

void TIntegerField::SetAsFloat(double value) { SetAsLargeInt(RoundedInteger(value)); }

rtl::Currency TIntegerField::AsCurrency() const { return rtl::Currency::FromInt(AsInteger()); }

// TVariant does the conversion to a whole number here, not RoundedInteger as in SetAsFloat.
void TIntegerField::SetAsCurrency(rtl::Currency value) { SetAsLargeInt(TVariant(value).AsInt64()); }

TVariant TIntegerField::AsVariant() const {
    int32_t value = 0;
    if (!GetValue(value)) return TVariant::Null();
    return TVariant(value);
}

void TIntegerField::SetVarValue(const TVariant& value) { SetAsLargeInt(value.AsInt64()); }

TSmallintField::TSmallintField(TComponent* owner) : TIntegerField(owner) {
    SetDataType(ftSmallint);
    // These limits are what CheckRange starts from, and they keep the cast to int16_t free of
    // loss.
    minRange_ = INT16_MIN;
    maxRange_ = INT16_MAX;
}

TWordField::TWordField(TComponent* owner) : TIntegerField(owner) {
    SetDataType(ftWord);
    // A word is unsigned, so -1 is refused rather than stored as 65535.
    minRange_ = 0;
    maxRange_ = UINT16_MAX;
}

TAutoIncField::TAutoIncField(TComponent* owner) : TIntegerField(owner) {
    SetDataType(ftAutoInc);
}

// ---- TLargeintField -----------------------------------------------------------

TLargeintField::TLargeintField(TComponent* owner) : TField(owner) {
    SetDataType(ftLargeint);
}

bool TLargeintField::GetValue(int64_t& value) const { return GetData(&value); }

AnsiString TLargeintField::AsString() const {
    int64_t value = 0;
    return GetValue(value) ? std::to_string(value) : AnsiString();
}

void TLargeintField::SetAsString(const AnsiString& value) { SetIntegerText(*this, value); }

int32_t TLargeintField::AsInteger() const {
    const int64_t value = AsLargeInt();
    // A value beyond 32 bits raises an error instead of being cut; 3000000000 can only be read
    // through AsLargeInt or a wider accessor.
    if (value < INT32_MIN || value > INT32_MAX) RaiseIntegerText(std::to_string(value));
    return static_cast<int32_t>(value);
}

void TLargeintField::SetAsInteger(int32_t value) { SetAsLargeInt(value); }

int64_t TLargeintField::AsLargeInt() const {
    int64_t value = 0;
    GetValue(value);
    return value;
}

void TLargeintField::SetAsLargeInt(int64_t value) { SetData(&value); }

// A double holds whole numbers exactly up to 2^53; larger values may lose their last digits.
double TLargeintField::AsFloat() const { return static_cast<double>(AsLargeInt()); }

void TLargeintField::SetAsFloat(double value) { SetAsLargeInt(RoundedInteger(value)); }

TVariant TLargeintField::AsVariant() const {
    int64_t value = 0;
    if (!GetValue(value)) return TVariant::Null();
    return TVariant(value);
}

void TLargeintField::SetVarValue(const TVariant& value) { SetAsLargeInt(value.AsInt64()); }

// ---- TFloatField ----------------------------------------------------------------

TFloatField::TFloatField(TComponent* owner) : TField(owner) {
    SetDataType(ftFloat);
}

bool TFloatField::GetValue(double& value) const { return GetData(&value); }

AnsiString TFloatField::AsString() const {
    double value = 0;
    return GetValue(value) ? rtl::FloatToStr(value) : AnsiString();
}

// Currency and money fields show a grouped amount such as "1.234,50", which SetAsString can read
// back. Other fields show the same plain number as AsString, and null shows as an empty text.
AnsiString TFloatField::DisplayText() const {
    double value = 0;
    if (!GetValue(value)) return AnsiString();
    if (!Currency && !Money) return rtl::FloatToStr(value);
    try {
        return rtl::ThousandsGrouped(rtl::Currency::FromDouble(value).FormatAmount());
    } catch (const rtl::Exception&) {
        // Beyond the money range: the number as it is.
        return rtl::FloatToStr(value);
    }
}

void TFloatField::SetAsString(const AnsiString& value) {
    // An empty input clears the field, so it reads as null afterwards and not as 0.
    if (value.empty()) {
        Clear();
        return;
    }
    double number = 0;
    const char punkt = rtl::GermanFormatSettings().ThousandSeparator;
    if ((Currency || Money) && value.find(punkt) != AnsiString::npos) {
        // Money as shown, its thousands grouped ("1.234,50"). Points before
        // the decimal comma separate thousands however they stand, as a
        // user editing the shown text leaves them ("1.34,50"); without a
        // comma only whole groups are taken ("2.75" is no amount).
        const size_t komma = value.find(rtl::GermanFormatSettings().DecimalSeparator);
        // Points are dropped only if there is a comma and no point follows it: "1.234,50" becomes
        // "1234,50" and is stored as 1234.5. In "1,234.50" the point comes after the comma, so the
        // text goes on to the currency parser.
        if (komma != AnsiString::npos && value.find(punkt, komma) == AnsiString::npos) {
            AnsiString ohne = value;
            ohne.erase(std::remove(ohne.begin(), ohne.end(), punkt), ohne.end());
            // A text that is still no number after this falls through to the later attempts, and
            // the last of them raises the error with the text as it was entered.
            if (rtl::TryStrToFloat(ohne, number)) {
                SetAsFloat(number);
                return;
            }
        }
        rtl::Currency betrag;
        if (rtl::Currency::TryParse(value, betrag)) {
            SetAsFloat(betrag.ToDouble());
            return;
        }
    }
    // Reached by plain numbers of all fields and by grouped texts that both attempts above
    // refused.
    if (!rtl::TryStrToFloat(value, number)) RaiseFloatText(value);
    SetAsFloat(number);
}

int32_t TFloatField::AsInteger() const { return TVariant(AsFloat()).AsInteger(); }

void TFloatField::SetAsInteger(int32_t value) { SetAsFloat(value); }

int64_t TFloatField::AsLargeInt() const { return TVariant(AsFloat()).AsInt64(); }

double TFloatField::AsFloat() const {
    double value = 0;
    GetValue(value);
    return value;
}

void TFloatField::SetAsFloat(double value) {
    // NaN and the infinities are refused here. The other numeric setters end in this method, so
    // none of them can store such a value.
    if (!std::isfinite(value)) RaiseFloatText(rtl::FloatToStr(value));
    SetData(&value);
}

rtl::Currency TFloatField::AsCurrency() const { return rtl::Currency::FromDouble(AsFloat()); }

void TFloatField::SetAsCurrency(rtl::Currency value) { SetAsFloat(value.ToDouble()); }

TVariant TFloatField::AsVariant() const {
    double value = 0;
    if (!GetValue(value)) return TVariant::Null();
    // Only Currency changes the variant's type; a field with Money alone still gives a double.
    if (Currency) return TVariant(rtl::Currency::FromDouble(value));
    return TVariant(value);
}

void TFloatField::SetVarValue(const TVariant& value) {
    // Text takes the route of typed input, so grouped amounts are understood and an empty text
    // clears the field.
    if (value.IsText()) {
        SetAsString(value.AsString());
    } else {
        SetAsFloat(value.AsFloat());
    }
}

// ---- TBooleanField ----------------------------------------------------------------

TBooleanField::TBooleanField(TComponent* owner) : TField(owner) {
    SetDataType(ftBoolean);
}

AnsiString TBooleanField::AsString() const {
    // A boolean takes two bytes in the record. Any value other than 0 reads as true; SetAsBoolean
    // stores 1 or 0.
    int16_t value = 0;
    if (!GetData(&value)) return {};
    return value != 0 ? "True" : "False";
}

void TBooleanField::SetAsString(const AnsiString& value) {
    const AnsiString text = rtl::Trim(value);
    if (text.empty()) {
        Clear();
        return;
    }
    // Accepts any beginning of the word, in either case: "t", "Tr" and "TRUE" all fit "True", but
    // "Truely" is longer than the word and is refused. An empty text would fit both words, which
    // is why it is handled before.
    const auto begins = [&text](std::string_view word) {
        return text.size() <= word.size() && rtl::AnsiSameText(text, word.substr(0, text.size()));
    };
    if (begins("True")) {
        SetAsBoolean(true);
    } else if (begins("False")) {
        SetAsBoolean(false);
    } else {
        // Quotes the input as it was given, with its surrounding blanks.
        DatabaseErrorFmt(kSInvalidBoolValue, {value});
    }
}

bool TBooleanField::AsBoolean() const {
    int16_t value = 0;
    return GetData(&value) && value != 0;
}

void TBooleanField::SetAsBoolean(bool value) {
    const int16_t v = value ? 1 : 0;
    SetData(&v);
}

TVariant TBooleanField::AsVariant() const {
    int16_t value = 0;
    if (!GetData(&value)) return TVariant::Null();
    return TVariant(value != 0);
}

void TBooleanField::SetVarValue(const TVariant& value) { SetAsBoolean(value.AsBoolean()); }

// ---- Date and time fields -----------------------------------------------------------

TDateTimeField::TDateTimeField(TComponent* owner) : TField(owner) {
    SetDataType(ftDateTime);
}

bool TDateTimeField::GetValue(rtl::TDateTime& value) const {
    // Eight bytes hold the largest of the buffer forms; dates and times use only the first four.
    uint8_t data[8] = {};
    if (!GetData(data)) return false;
    value = DateTimeFromBuffer(DataType(), data);
    return true;
}

AnsiString TDateTimeField::AsString() const {
    rtl::TDateTime value = 0;
    if (!GetValue(value)) return {};
    // A date field shows no time and a time field no date, since the buffer holds only the one
    // part.
    switch (DataType()) {
        case ftDate: return rtl::DateToStr(value);
        case ftTime: return rtl::TimeToStr(value);
        default: return rtl::DateTimeToStr(value);
    }
}

void TDateTimeField::SetAsString(const AnsiString& value) {
    // Blanks alone also count as empty and clear the field. Other text must fit the parser for the
    // field's type.
    if (rtl::Trim(value).empty()) {
        Clear();
        return;
    }
    switch (DataType()) {
        case ftDate: SetAsDateTime(rtl::StrToDate(value)); break;
        case ftTime: SetAsDateTime(rtl::StrToTime(value)); break;
        default: SetAsDateTime(rtl::StrToDateTime(value)); break;
    }
}

double TDateTimeField::AsFloat() const { return AsDateTime(); }

void TDateTimeField::SetAsFloat(double value) { SetAsDateTime(value); }

rtl::TDateTime TDateTimeField::AsDateTime() const {
    rtl::TDateTime value = 0;
    // Null reads as 0, which is also a valid date-time; GetValue and AsVariant keep the two apart.
    GetValue(value);
    return value;
}

void TDateTimeField::SetAsDateTime(rtl::TDateTime value) {
    uint8_t data[8] = {};
    DateTimeToBuffer(DataType(), value, data);
    SetData(data);
}

TVariant TDateTimeField::AsVariant() const {
    rtl::TDateTime value = 0;
    if (!GetValue(value)) return TVariant::Null();
    return TVariant::FromDateTime(value);
}

void TDateTimeField::SetVarValue(const TVariant& value) { SetAsDateTime(value.AsDateTime()); }

TDateField::TDateField(TComponent* owner) : TDateTimeField(owner) {
    SetDataType(ftDate);
}

TTimeField::TTimeField(TComponent* owner) : TDateTimeField(owner) {
    SetDataType(ftTime);
}

// ---- Blob fields ------------------------------------------------------------------------

TBlobField::TBlobField(TComponent* owner) : TField(owner) {
    SetDataType(ftBlob);
}

void TBlobField::Clear() {
    // A write stream empties the contents when it opens.
    if (DataSet() == nullptr) DatabaseErrorFmt(kSDataSetMissing, {DisplayName()});
    // The returned stream is dropped at once, since opening it has done the work.
    DataSet()->CreateBlobStream(this, bmWrite);
}

AnsiString TBlobField::AsString() const {
    if (DataSet() == nullptr) DatabaseErrorFmt(kSDataSetMissing, {DisplayName()});
    auto stream = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
    AnsiString text(static_cast<size_t>(stream->GetSize()), '\0');
    // The read must begin at the start, wherever the stream stands after it was opened and
    // measured.
    stream->SetPosition(0);
    if (!text.empty()) stream->ReadBuffer(text.data(), static_cast<int32_t>(text.size()));
    return text;
}

void TBlobField::SetAsString(const AnsiString& value) {
    if (DataSet() == nullptr) DatabaseErrorFmt(kSDataSetMissing, {DisplayName()});
    // Opening has already emptied the old contents, so an empty value leaves an empty blob and
    // needs no write. The new contents replace the old ones and are never appended.
    auto stream = DataSet()->CreateBlobStream(this, bmWrite);
    if (!value.empty()) stream->WriteBuffer(value.data(), static_cast<int32_t>(value.size()));
}

int64_t TBlobField::BlobSize() const {
    if (DataSet() == nullptr) DatabaseErrorFmt(kSDataSetMissing, {DisplayName()});
    // Opens a read stream just to ask for its size; in a loop, keep the result.
    return DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead)->GetSize();
}

// Replaces the blob with what the source gives from its current position on; the source is not
// rewound.
void TBlobField::LoadFromStream(rtl::TStream& stream) {
    if (DataSet() == nullptr) DatabaseErrorFmt(kSDataSetMissing, {DisplayName()});
    auto target = DataSet()->CreateBlobStream(this, bmWrite);
    char chunk[65536];
    // Copies in pieces, so memory use does not grow with the blob: 150000 bytes take reads of
    // 65536, 65536 and 18928. A short read is no end; only a count of 0 or less stops the loop.
    for (;;) {
        const int32_t count = stream.Read(chunk, sizeof chunk);
        if (count <= 0) break;
        target->WriteBuffer(chunk, count);
    }
}

// Writes at the target's current position and neither rewinds nor empties it first.
void TBlobField::SaveToStream(rtl::TStream& stream) const {
    if (DataSet() == nullptr) DatabaseErrorFmt(kSDataSetMissing, {DisplayName()});
    auto source = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
    char chunk[65536];
    for (;;) {
        const int32_t count = source->Read(chunk, sizeof chunk);
        if (count <= 0) break;
        stream.WriteBuffer(chunk, count);
    }
}

TVariant TBlobField::AsVariant() const {
    if (IsNull()) return TVariant::Null();
    const AnsiString text = AsString();
    // The text serves only as a byte container here, so zero bytes inside the blob are kept.
    return TVariant(TVariant::Bytes(text.begin(), text.end()));
}

void TBlobField::SetVarValue(const TVariant& value) {
    const TVariant::Bytes bytes = value.AsBytes();
    SetAsString(AnsiString(bytes.begin(), bytes.end()));
}

TMemoField::TMemoField(TComponent* owner) : TBlobField(owner) {
    SetDataType(ftMemo);
}

TVariant TMemoField::AsVariant() const {
    if (IsNull()) return TVariant::Null();
    // A memo gives text where its base class gives a byte array.
    return TVariant(AsString());
}

// ---- TFields ----------------------------------------------------------------------------

TField* TFields::Fields(int index) const {
    if (index < 0 || index >= Count()) DatabaseError(kSFieldIndexError);
    return fields_[static_cast<size_t>(index)];
}

TField* TFields::FindField(const AnsiString& name) const {
    // The index maps names to positions and is rebuilt only when a search finds it invalid, so
    // removing many fields in a row costs one rebuild.
    if (!index_.Valid()) {
        index_.Reset();
        for (size_t i = 0; i < fields_.size(); ++i) {
            index_.Add(fields_[i]->FieldName(), static_cast<int>(i));
        }
    }
    const int index = index_.Find(name);
    return index < 0 ? nullptr : fields_[static_cast<size_t>(index)];
}

TField* TFields::FieldByName(const AnsiString& name) const {
    TField* field = FindField(name);
    // For callers that need the field to exist; FindField returns null instead.
    if (field == nullptr) DatabaseErrorFmt(kSFieldNotFound, {name});
    return field;
}

TField* TFields::FieldByNumber(int fieldNo) const {
    for (TField* field : fields_) {
        if (field->FieldNo() == fieldNo) return field;
    }
    // No field with that number is a normal answer, not an error.
    return nullptr;
}

void TFields::Add(TField* field) {
    const AnsiString& name = field->FieldName();
    // Unnamed fields skip the check, so several may stand in the list until they are named. The
    // check comes before push_back, which leaves the list unchanged on an error.
    if (!name.empty() && FindField(name) != nullptr) DatabaseErrorFmt(kSDuplicateFieldName, {name});
    fields_.push_back(field);
    index_.Add(name, static_cast<int>(fields_.size() - 1));
}

void TFields::Remove(TField* field) {
    // Takes the pointer out of the list without deleting the field, and does nothing if it is not
    // there.
    fields_.erase(std::remove(fields_.begin(), fields_.end(), field), fields_.end());
    // Later fields move down, so their indexed positions no longer hold: after the first of three
    // is removed, the third sits at 1 instead of 2.
    index_.Invalidate();
}

void TFields::Clear() {
    // Drops the pointers only; the field objects live on.
    fields_.clear();
    index_.Invalidate();
}

// Compares addresses, not names. TField::Index passes the -1 for a missing field on to its caller.
int TFields::IndexOf(const TField* field) const {
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (fields_[i] == field) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace db
