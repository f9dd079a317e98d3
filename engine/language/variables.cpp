/*
 * Builds, reads, shares and streams the variables of the procedural language. A single variable
 * keeps its value behind a shared pointer, so Assign makes two variables read and write one
 * object, while a reference variable that has not been bound holds a null pointer, which the
 * accessors test for. The value accessors call BeforeAccess before they touch that pointer, which
 * gives subclasses a hook. SaveValue and LoadValue switch on the type and must keep the same field
 * order and widths, since the block carries no tags. Definitions bypass this path and move their
 * code as text.
 */
#include "engine/language/variables.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/storage/foundation_helpers.h"

namespace zad {
namespace {

// The kinds 1 to 8 pass, as do 254 and class ids from 1000. Type 10, the array of marks, fails all
// three tests.
bool IsSingleVariableType(uint16_t type) {
    return (type >= kVariantInteger && type <= kVariantOleObject) || type == kVarTypeDefinition ||
           type >= kVariantFirstClassId;
}

[[noreturn]] void RaiseIncompatible() {
    throw rtl::Exception("Incompatible types");
}

// Callers spell out T, so the width in the block is fixed by the call and not by the type of the
// argument.
template <typename T>
void WriteRaw(TMemBlock& block, T value) {
    MemBlockWrite(block, &value, sizeof value);
}

template <typename T>
T ReadRaw(TMemBlock& block) {
    T value{};
    MemBlockRead(block, &value, sizeof value);
    return value;
}

}  // namespace

// ---- TZadVariable -----------------------------------------------------------

TZadVariable::TZadVariable(AnsiString name, uint16_t type, uint8_t module, uint8_t attributes)
    : Name(std::move(name)), Type(type), Module(module), Attributes(attributes) {}

// The type is set first because the virtual ResetValue picks the default from it.
void TZadVariable::SetType(uint16_t type) {
    Type = type;
    ResetValue();
}

void TZadVariable::SaveDeclaration(TMemBlock& block) {
    MemBlockWriteString(block, Name);
    WriteRaw<uint16_t>(block, Type);
    WriteRaw<uint8_t>(block, Module);
}

void TZadVariable::SaveValue(TMemBlock&) {}
void TZadVariable::Assign(TZadVariable&) {}
void TZadVariable::ResetValue() {}
void TZadVariable::GetValue(TZadVariant&) {}
void TZadVariable::SetValue(const TZadVariant&) {}

// ---- TZadSingleVariable -----------------------------------------------------

TZadSingleVariable::TZadSingleVariable(AnsiString name, uint16_t type, uint8_t module,
                                       uint8_t attributes)
    : TZadVariable(std::move(name), type, module, attributes) {
    CheckPrecondition(IsSingleVariableType(type),
                      "Invalid variable data type in TZadSingleVariable.Create");
    // With the reference bit value_ stays null until Assign. The ResetValue call in this
    // constructor runs this class's version even when a subclass is being built.
    if ((attributes & kVarAttrReference) == 0) {
        value_ = std::make_shared<TZadVariant>();
        ResetValue();
    }
}

void TZadSingleVariable::BeforeAccess() {}

// The reset reaches every variable that shares the value object.
void TZadSingleVariable::ResetValue() {
    if (value_ != nullptr) value_->SetDefault(Type);
}

void TZadSingleVariable::GetValue(TZadVariant& value) {
    BeforeAccess();
    if (value_ == nullptr) {
        // Clearing keeps the caller from seeing what its variable held before.
        value.Clear();
        return;
    }
    value = *value_;
}

void TZadSingleVariable::SetValue(const TZadVariant& value) {
    BeforeAccess();
    // Writes into the shared object instead of replacing it, so the variables bound to it see the
    // new value.
    if (value_ != nullptr && value_.get() != &value) *value_ = value;
}

void TZadSingleVariable::SetString(const WideString& text) {
    BeforeAccess();
    if (Type != kVariantString) RaiseIncompatible();
    if (value_ != nullptr) value_->SetString(text);
}

void TZadSingleVariable::SetFloat(double x) {
    BeforeAccess();
    if (Type == kVariantReal) {
        if (value_ != nullptr) value_->SetFloat(x);
        return;
    }
    if (Type != kVariantObject) RaiseIncompatible();
    // A handle is an int32; a number outside it names no object.
    const double rounded = std::nearbyint(x);
    // The range is tested before the cast, which is undefined for a double outside int32.
    // 2147483648.0 gives handle 0, and so does NaN, because both comparisons are false for it.
    const bool fits = rounded >= std::numeric_limits<int32_t>::min() &&
                      rounded <= std::numeric_limits<int32_t>::max();
    if (value_ != nullptr) {
        value_->SetObject(kVariantObject, fits ? static_cast<int32_t>(rounded) : 0);
    }
}

// A variable of another class leaves this one unchanged, without an error. Name, module and
// attributes stay as they were.
void TZadSingleVariable::Assign(TZadVariable& other) {
    auto* source = dynamic_cast<TZadSingleVariable*>(&other);
    if (source == nullptr) return;
    Type = source->Type;
    TableSet = source->TableSet;
    value_ = source->value_;
}

void TZadSingleVariable::SaveDeclaration(TMemBlock& block) {
    TZadVariable::SaveDeclaration(block);
    MemBlockWrite(block, TableSet.Bytes.data(), static_cast<int32_t>(TableSet.Bytes.size()));
}

void TZadSingleVariable::SaveValue(TMemBlock& block) {
    BeforeAccess();
    // An unbound reference saves the fields of an empty value, so the block still gets the fields
    // its type calls for.
    const TZadVariant empty;
    const TZadVariant& v = value_ != nullptr ? *value_ : empty;
    switch (Type) {
        case kVariantInteger:
        case kVariantReal:
        case kVariantTime:
            // A Real goes out as the raw bits in Value, and LoadValue copies those bits back into
            // a double.
            WriteRaw<int64_t>(block, v.Value);
            break;
        case kVariantString:
            MemBlockWriteString(block, rtl::WideToAnsi(v.Str));
            break;
        case kVariantDate:
            WriteRaw<int32_t>(block, static_cast<int32_t>(v.Value));
            break;
        case kVariantDateTime:
            // The date precedes the time, the order in which LoadValue reads them.
            WriteRaw<int32_t>(block, v.Aux);
            WriteRaw<int32_t>(block, static_cast<int32_t>(v.Value));
            break;
        default:
            break;
    }
}

void TZadSingleVariable::LoadValue(TMemBlock& block) {
    BeforeAccess();
    // The value is completed in a local first, so an exception while reading leaves the variable
    // as it was.
    TZadVariant v;
    switch (Type) {
        case kVariantInteger:
            v.SetInteger(ReadRaw<int64_t>(block));
            break;
        case kVariantReal: {
            const auto bits = ReadRaw<int64_t>(block);
            double x = 0;
            static_assert(sizeof x == sizeof bits);
            // Copies bits and does not convert: 0x3FF0000000000000 becomes 1.0.
            std::memcpy(&x, &bits, sizeof x);
            v.SetFloat(x);
            break;
        }
        case kVariantString:
            v.SetString(rtl::AnsiToWide(MemBlockReadString(block)));
            break;
        case kVariantTime:
            v.SetTime(ReadRaw<int64_t>(block));
            break;
        case kVariantDate:
            v.SetDate(ReadRaw<int32_t>(block));
            break;
        case kVariantDateTime: {
            TZadTimeStamp ts;
            ts.Date = ReadRaw<int32_t>(block);
            ts.Time = ReadRaw<int32_t>(block);
            v.SetDateTime(ts);
            break;
        }
        default:
            throw rtl::Exception("Incompatible type");
    }
    SetValue(v);
}

// ---- TZadDefVariable --------------------------------------------------------

TZadDefVariable::TZadDefVariable(AnsiString name, const TZadTableSet& tables, uint8_t module)
    : TZadSingleVariable(std::move(name), kVarTypeDefinition, module, kVarAttrConstant) {
    TableSet = tables;
    // value_ exists here because the constant bit (16) does not include the reference bit (1).
    value_->SetString(u"");
}

void TZadDefVariable::BeforeAccess() {}

void TZadDefVariable::SetValue(const TZadVariant&) {}

void TZadDefVariable::SetString(const WideString& text) {
    if (value_ != nullptr) value_->SetString(text);
}

AnsiString TZadDefVariable::Code() const {
    return value_ != nullptr ? rtl::WideToAnsi(value_->Str) : AnsiString();
}

void TZadDefVariable::SaveValue(TMemBlock& block) {
    MemBlockWriteString(block, Code());
}

// Goes through SetString because SetValue ignores its argument for a definition.
void TZadDefVariable::LoadValue(TMemBlock& block) {
    SetString(rtl::AnsiToWide(MemBlockReadString(block)));
}

// ---- Aggregates -------------------------------------------------------------

TZadStatisticFunction::TZadStatisticFunction(AnsiString name, const TZadTableSet& tables,
                                             uint8_t module, uint16_t type)
    : TZadSingleVariable(std::move(name), type, module, kVarAttrStatistic) {
    TableSet = tables;
    // Read from Name, since the constructor's argument has been moved from. A second byte of 10
    // (Avg) gives two accumulators.
    const uint8_t kind = Kind();
    if (kind == kAggregateMaxN || kind == kAggregateMinN || kind == kAggregateAvg) {
        Accumulators.resize(2);
    }
}

uint8_t TZadStatisticFunction::Kind() const {
    return Name.size() >= 2 ? static_cast<uint8_t>(Name[1]) : 0;
}

TZadUserAggregate::TZadUserAggregate(AnsiString name, std::string calculateCode,
                                     std::string resetCode, int16_t objectHandle, uint16_t type)
    : TZadSingleVariable(std::move(name), type, 0, 0),
      ObjectHandle(objectHandle),
      CalculateCode(std::move(calculateCode)),
      ResetCode(std::move(resetCode)) {}

}  // namespace zad
