#pragma once
// The variables of the procedural language: the base class every variable
// of a session's store derives from, single-valued variables, definitions,
// and the accumulators of aggregates. Array variables are in
// array_variable.h, the store that numbers them in variable_store.h.
//
// Value types are the engine value's kinds (zad_variant.h): 1 Integer,
// 2 Real, 3 String, 4 Time, 5 Date, 6 DateTime, 7 Object, 8 OleObject, and
// class ids from 1000. Two types exist only for variables: 10 (an array of
// marks, one bit per record number) and 254 (a definition).
//
// A value in a memory block (LoadValue, SaveValue), by the variable's type:
//   1 Integer    int64, 8 bytes
//   2 Real       IEEE double, 8 bytes
//   3 String     int32 length, then the Windows-1252 bytes
//   4 Time       int64 100-ns ticks, 8 bytes
//   5 Date       int32 day number, 4 bytes
//   6 DateTime   int32 packed date, then int32 milliseconds of the day
// Other types store nothing.
//
// A declaration in a memory block (SaveDeclaration): the name as a string
// (int32 length, bytes), the type (u16), the module number (u8); a single
// variable adds its table set (32 bytes), an array its shape (52 bytes).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/language/table_set.h"
#include "engine/storage/mem_block.h"
#include "engine/storage/zad_variant.h"

namespace zad {

// Value types that only variables have.
constexpr uint16_t kVarTypeMarks = 10;
constexpr uint16_t kVarTypeDefinition = kVariantUndetermined;  // 254

// Attribute bits.
constexpr uint8_t kVarAttrReference = 1;  // shares another variable's value
constexpr uint8_t kVarAttrArray = 2;
constexpr uint8_t kVarAttrStatistic = 8;
constexpr uint8_t kVarAttrConstant = 16;  // the language may not assign to it

class TZadVariable {
public:
    TZadVariable(AnsiString name, uint16_t type, uint8_t module, uint8_t attributes);
    virtual ~TZadVariable() = default;
    TZadVariable(const TZadVariable&) = delete;
    TZadVariable& operator=(const TZadVariable&) = delete;

    // Sets the type, then ResetValue.
    void SetType(uint16_t type);

    virtual void LoadValue(TMemBlock& block) = 0;
    virtual void SaveDeclaration(TMemBlock& block);
    virtual void SaveValue(TMemBlock& block);
    // Makes this variable share other's value (a by-reference parameter).
    virtual void Assign(TZadVariable& other);
    // The zero value of the variable's type.
    virtual void ResetValue();
    virtual void GetValue(TZadVariant& value);
    virtual void SetValue(const TZadVariant& value);

    // Compared byte for byte, letter case included.
    AnsiString Name;
    uint16_t Type;
    uint8_t Module;
    uint8_t Attributes;
};

// A variable holding one engine value. Without the reference bit it owns the
// value from creation; with it, it holds none until Assign shares another
// variable's. Until then it reads as an empty value and ignores writes.
class TZadSingleVariable : public TZadVariable {
public:
    // type: 1..6, 7, 8, 254 or a class id from 1000; any other type is a
    // programming error (EdwPreconditionFailed "Invalid variable data type in
    // TZadSingleVariable.Create").
    TZadSingleVariable(AnsiString name, uint16_t type, uint8_t module, uint8_t attributes);

    void LoadValue(TMemBlock& block) override;
    void SaveDeclaration(TMemBlock& block) override;
    void SaveValue(TMemBlock& block) override;
    // The other variable must be a single variable; takes its type and table
    // set and shares its value object.
    void Assign(TZadVariable& other) override;
    void ResetValue() override;
    void GetValue(TZadVariant& value) override;
    // Copies the value as it is; its kind is not checked against the type.
    void SetValue(const TZadVariant& value) override;

    // Called first by every read and write of the value.
    virtual void BeforeAccess();
    // Type 3 only; any other type raises rtl::Exception "Incompatible types".
    virtual void SetString(const WideString& text);

    // Type 2 stores x; type 7 stores an object whose handle is x rounded;
    // any other type raises rtl::Exception "Incompatible types".
    void SetFloat(double x);

    bool HasValue() const { return value_ != nullptr; }

    // The tables the value depends on.
    TZadTableSet TableSet;

protected:
    std::shared_ptr<TZadVariant> value_;
};

// A name bound to compiled code, evaluated whenever the variable is read.
// The value holds the code as text: its bytes widened through Windows-1252,
// so they come back unchanged.
class TZadDefVariable : public TZadSingleVariable {
public:
    TZadDefVariable(AnsiString name, const TZadTableSet& tables, uint8_t module);

    void LoadValue(TMemBlock& block) override;
    void SaveValue(TMemBlock& block) override;
    // Ignores every value: a definition is changed only by SetString.
    void SetValue(const TZadVariant& value) override;
    void BeforeAccess() override;
    // Stores the text whatever the type.
    void SetString(const WideString& text) override;

    // The definition's code bytes.
    AnsiString Code() const;
};

// Aggregate kinds: the second byte of an accumulator's name.
enum TZadAggregateKind : uint8_t {
    kAggregateFirst = 1,
    kAggregateLast = 2,
    kAggregatePick = 3,
    kAggregateSum = 4,
    kAggregateMax = 5,
    kAggregateMin = 6,
    kAggregateMaxN = 7,
    kAggregateMinN = 8,
    kAggregateCount = 9,
    kAggregateAvg = 10,
    kAggregateZSum = 11,
    kAggregateZCount = 12,
};

// The accumulator of one aggregate call in compiled code. Its name is code:
// byte 227, the aggregate kind, the group number (0 when none), then the
// argument's code.
class TZadStatisticFunction : public TZadSingleVariable {
public:
    TZadStatisticFunction(AnsiString name, const TZadTableSet& tables, uint8_t module,
                          uint16_t type);

    // The name's second byte; 0 for a name shorter than two bytes.
    uint8_t Kind() const;

    uint8_t HasResult = 0;
    uint8_t Active = 1;
    // Two entries for MaxN, MinN and Avg, else none.
    std::vector<TZadVariant> Accumulators;
};

// An aggregate implemented by a language class with the members "Reset" and
// "Calculate": the instance the compiler made for it and the code calling
// each member.
class TZadUserAggregate : public TZadSingleVariable {
public:
    TZadUserAggregate(AnsiString name, std::string calculateCode, std::string resetCode,
                      int16_t objectHandle, uint16_t type);

    int16_t ObjectHandle;
    std::string CalculateCode;
    std::string ResetCode;
};

}  // namespace zad
