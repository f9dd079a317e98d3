// The interpreter's services: type compatibility, assignments to variables
// and columns, link paths, Choice, the error object and the accessors every
// handler shares.

#include <algorithm>
#include <limits>
#include <typeinfo>
#include <vector>

#include "engine/language/byte_code.h"
#include "engine/language/byte_code_io.h"
#include "engine/language/column_type_names.h"
#include "engine/language/core_solver.h"
#include "engine/language/easy_object_classes.h"
#include "engine/language/easy_types.h"
#include "engine/language/error_object.h"
#include "engine/language/relation.h"
#include "engine/language/services.h"
#include "engine/language/variable_store.h"
#include "engine/storage/index_file.h"
#include "engine/storage/rounding.h"

namespace zad {
namespace {

// Passed to GetFieldData together with the address of an int32_t; the two must stay in step.
constexpr int32_t kExchangeInt32 = 1;
constexpr uint8_t kPhysicalIndex = 255;
constexpr int32_t kIoAccessDenied = 5;

WideString TypeName(uint16_t type) {
    return EasyTypeName(static_cast<int16_t>(type));
}

// Builds the detail of a type mismatch. Callers pass the value's type first and the wanted type
// second, so the text reads from source to target.
WideString Joined(uint16_t a, std::u16string_view separator, uint16_t b) {
    WideString text = TypeName(a);
    text += separator;
    text += TypeName(b);
    return text;
}

// Turns 17 into "#17", the form in which table and column numbers appear as error arguments.
WideString NumberText(int64_t n) {
    AnsiString text("#");
    text += std::to_string(n);
    return rtl::AnsiToWide(text);
}

// The message of a failed ResolveLinkPath: its -1 (a step to a table
// without RecordIds) is message 64, "Tabelle enthält keine
// Auto-Nummer-Spalte", not message 1.
int16_t LinkPathError(int16_t status) {
    return status == -1 ? int16_t{kErrNoRecordIds} : static_cast<int16_t>(-status);
}

// Pops an accessor state pushed by ResolveLinkPath when it leaves scope.
class TPushedState {
public:
    // Takes over a state that is already pushed and does not push one itself. A null accessor is
    // allowed and makes the guard do nothing.
    explicit TPushedState(IZadAccessor* accessor) : accessor_(accessor) {}
    ~TPushedState() { Release(); }
    TPushedState(const TPushedState&) = delete;
    TPushedState& operator=(const TPushedState&) = delete;
    // Clearing the pointer makes a second call, or the destructor after an early release,
    // harmless: one push is matched by one pop.
    void Release() {
        if (accessor_ != nullptr) accessor_->PopState();
        accessor_ = nullptr;
    }
    // The state stays saved for the caller.
    void Keep() { accessor_ = nullptr; }

private:
    IZadAccessor* accessor_;
};

// Holds a relation's read lock.
class TReadLock {
public:
    // The lock may be refused. The caller has to look at Result before reading, and the destructor
    // calls EndRead just for a lock that was granted.
    explicit TReadLock(TZadRelation& relation)
        : relation_(relation), result_(relation.BeginRead()) {}
    ~TReadLock() {
        if (result_ >= 0) relation_.EndRead();
    }
    TReadLock(const TReadLock&) = delete;
    TReadLock& operator=(const TReadLock&) = delete;
    int16_t Result() const { return result_; }

private:
    TZadRelation& relation_;
    int16_t result_;
};

}  // namespace

// ---- Context, relations and accessors --------------------------------------------------

IZadDbContext* TZadCoreSolver::GetContext() {
    // A context set with SetContext wins over the session's. With neither a context nor a session
    // the result is null, which callers have to expect.
    if (Context != nullptr) return Context;
    IZadLocalSession* session = services_ != nullptr ? services_->LocalSession : nullptr;
    return session != nullptr ? session->GetDbContext() : nullptr;
}

// Hands back the replaced context so that the caller can reinstate it. Setting null returns
// GetContext to the session's context.
IZadDbContext* TZadCoreSolver::SetContext(IZadDbContext* context) {
    IZadDbContext* previous = Context;
    Context = context;
    return previous;
}

IZadAccessor* TZadCoreSolver::GetAccessor(int16_t table) {
    if (table < kFirstTableNumber || table > kLastTableNumber) return nullptr;
    return AccessorInContext(GetContext(), table);
}

// Looks in the context first and falls back to the session's own accessor when the context has
// none for the table.
IZadAccessor* TZadCoreSolver::AccessorInContext(IZadDbContext* context, int16_t table) {
    // The range test comes before the cast to unsigned, which would turn a table number of -1 into
    // 65535.
    if (table < kFirstTableNumber || table > kLastTableNumber) return nullptr;
    const auto number = static_cast<uint16_t>(table);
    if (context != nullptr) {
        if (IZadAccessor* accessor = context->GetAccessor(number)) return accessor;
    }
    IZadLocalSession* session = services_ != nullptr ? services_->LocalSession : nullptr;
    return session != nullptr ? session->GetAccessor(number) : nullptr;
}

// With a session its answer is final, null included. The accessor's relation is used just when
// there is no session at all.
TZadRelation* TZadCoreSolver::GetRelation(int16_t table) {
    if (table < kFirstTableNumber || table > kLastTableNumber) return nullptr;
    IZadLocalSession* session = services_ != nullptr ? services_->LocalSession : nullptr;
    if (session != nullptr) return session->GetRelation(static_cast<uint16_t>(table));
    IZadAccessor* accessor = GetAccessor(table);
    return accessor != nullptr ? accessor->GetRelation() : nullptr;
}

// A table counts as valid when its relation exists and is open; a known but closed relation does
// not pass.
bool TZadCoreSolver::IsValidTable(int16_t table) {
    TZadRelation* relation = GetRelation(table);
    return relation != nullptr && relation->IsOpen();
}

// Folds I/O results into three classes: 0 stays 0, access denied (5) becomes 1, and another
// failure such as 2 or 32 becomes 2.
int32_t TZadCoreSolver::IOResultCode(int32_t ioResult) {
    if (ioResult == 0) return 0;
    return ioResult == kIoAccessDenied ? 1 : 2;
}

int16_t TZadCoreSolver::RelationLevel(int16_t table) {
    return LevelInContext(GetContext(), table);
}

// The level is the table's position in the context plus one, so position 2 gives level 3. The
// lowest level is 1, which is also the answer without a context. Callers raise Usage to this
// value.
int16_t TZadCoreSolver::LevelInContext(IZadDbContext* context, int16_t table) {
    // The table number is limited to 0 to 255 before the cast, so a negative number cannot turn
    // into a large unsigned one.
    const int32_t position =
        context != nullptr
            ? context->TablePosition(static_cast<uint16_t>(std::clamp<int16_t>(table, 0, 255)))
            : 0;
    return static_cast<int16_t>(std::clamp(position + 1, 1, int32_t{INT16_MAX}));
}

// Column numbers run from 1 to the column count. On failure the error is already set, so the
// caller just returns. A null relation fails in the same way.
bool TZadCoreSolver::CheckColumn(TZadRelation* relation, int32_t column) {
    if (relation != nullptr && column >= 1 && column <= relation->GetColumnCount()) return true;
    SetError(kErrNotAField, NumberText(column));
    return false;
}

// ---- The error object ---------------------------------------------------------------------

void TZadCoreSolver::FillErrorObject(int16_t code, const WideString& text) {
    if (services_ == nullptr) return;
    TZadVariables& variables = services_->Variables;
    TErrorEasyObject* object = FindErrorObject(variables, *this);
    // Code 0 clears the object and stops before the predefined variable is written, so that
    // variable keeps its earlier value.
    if (code == 0) {
        if (object != nullptr) object->Clear();
        return;
    }
    int16_t stored = code;
    WideString argument = text;
    if (code == kSilentStop) {
        // The session keeps its last error negated. The object keeps the
        // message's argument, so "Message" formats it once, whoever filled
        // the object.
        stored = static_cast<int16_t>(-int32_t{services_->LastErrorCode});
        argument = services_->ErrorArgument;
    }
    // The predefined variable is set even when no error object was found; the object is optional.
    variables.SetPredefinedInteger(kPredefFehler, stored);
    if (object != nullptr) object->Set(stored, argument);
}

// Negative codes are not errors for the object: -3 is passed on as 0 and clears it. SetErrorObject
// passes its code through unchanged.
void TZadCoreSolver::RaiseToErrorObject(int16_t code, const WideString& argument) {
    FillErrorObject(code < 0 ? int16_t{0} : code, argument);
}

void TZadCoreSolver::SetErrorObject(int16_t code, const WideString& text) {
    FillErrorObject(code, text);
}

// ---- Types --------------------------------------------------------------------------------

bool TZadCoreSolver::CanConvert(uint16_t targetType, uint16_t sourceType, bool strict) {
    // Type 0 fits nothing on either side. This test stands before the null rule, so null fits a
    // target just when that target has a type.
    if (targetType == 0 || sourceType == 0) return false;
    if (sourceType == kVariantNull) return true;
    // The strict flag removes the looser number, time and date conversions. A real into an integer
    // passes with strict off and fails with it on, while an integer into a real passes both ways.
    // A string target takes strings alone, whatever the flag.
    switch (targetType) {
        case kVariantInteger:
            return sourceType == kVariantInteger || sourceType == kCodeTypeBit ||
                   (!strict && (sourceType == kVariantReal || sourceType == kVariantTime ||
                                sourceType == kVariantDate));
        case kVariantReal:
            return sourceType == kVariantInteger || sourceType == kVariantReal ||
                   (!strict && (sourceType == kVariantTime || sourceType == kVariantDate ||
                                sourceType == kVariantDateTime));
        case kVariantString:
            return sourceType == kVariantString;
        case kVariantTime:
        case kVariantDate:
            // A time and a date do not convert into each other in either mode, though both fit a
            // date-time target.
            return sourceType == targetType ||
                   (!strict && (sourceType == kVariantInteger || sourceType == kVariantReal));
        case kVariantDateTime:
            return sourceType == kVariantTime || sourceType == kVariantDate ||
                   sourceType == kVariantDateTime ||
                   (!strict && (sourceType == kVariantInteger || sourceType == kVariantReal));
        case kVariantOleObject:
        case 9:
        case kVariantBinary:
            return sourceType == targetType;
        case kCodeTypeBit:
            return sourceType == kVariantInteger || sourceType == kCodeTypeBit;
        case kCodeTypeAny:
            return true;
        default:
            break;
    }
    // Object types: the class itself or one that inherits from it; "any
    // object" (7) is every class's ancestor.
    if (!IsObjectTypeId(targetType) || !IsObjectTypeId(sourceType)) return false;
    if (sourceType == targetType) return true;
    const int16_t targetClass = EasyTypeToClassId(static_cast<int16_t>(targetType));
    const int16_t sourceClass = EasyTypeToClassId(static_cast<int16_t>(sourceType));
    return ObjectClasses().IsDescendantOf(sourceClass, targetClass);
}

// Strict conversion in one direction is enough. Integer and real are compatible because an integer
// fits a real; real and string fail both ways.
bool TZadCoreSolver::AreCompatible(uint16_t typeA, uint16_t typeB) {
    return CanConvert(typeA, typeB, true) || CanConvert(typeB, typeA, true);
}

// ---- Variables ----------------------------------------------------------------------------

void TZadCoreSolver::AssignVariable(uint16_t variable, const TZadVariant& value, int16_t& error) {
    // On entry error carries the outcome of evaluating the value, on return that of the
    // assignment. A value that is merely not available is no error.
    if (error == kNotAvailable) error = 0;
    // With trapping on, the evaluation error moves into the error object and the assignment goes
    // on. An error of 0 takes the same path and clears the object of an earlier failure. This
    // happens before the NoAssign test, so it takes effect without a write too.
    if (TrapErrors != 0) {
        RaiseToErrorObject(error, LastErrorText);
        error = 0;
    }
    if (NoAssign != 0) return;
    TZadVariables& variables = Variables();
    TZadVariable* target = variables.GetVariable(variable);
    if (target == nullptr) {
        error = kErrVariableExpected;
        LastErrorText.clear();
        return;
    }
    const uint16_t type = target->Type;
    const uint16_t kind = value.Kind;
    TZadVariant converted;
    int16_t r = 0;
    // A value without a type of its own resets the variable to the default of the variable's type.
    if (kind == kVariantEmpty || kind == kCodeTypeAny) {
        converted.SetDefault(type);
        // The test is for the exact class, so a variable of a derived class goes through the
        // store's SetValue in the next branch instead.
        r = variables.SetValue(variable, converted);
    } else if (kind == type && typeid(*target) == typeid(TZadSingleVariable)) {
        // A plain single variable takes a value of its type as it is.
        target->SetValue(value);
    } else if (kind == type ||
               (IsObjectTypeId(kind) && IsObjectTypeId(type) &&
                ObjectClasses().IsDescendantOf(EasyTypeToClassId(static_cast<int16_t>(kind)),
                                               EasyTypeToClassId(static_cast<int16_t>(type))))) {
        r = variables.SetValue(variable, value);
    } else if (CanConvert(type, kind, true)) {
        // The variable's type stays and the value is adapted: an integer assigned to a real
        // variable is stored as a real.
        r = ConvertValue(converted, value, StrictMode != 0, type);
        if (r == 0) r = variables.SetValue(variable, converted);
    } else if (StrictMode != 0) {
        error = kErrTypeMismatch;
        LastErrorText = Joined(kind, u"->", type);
        return;
    } else {
        // Outside strict mode the variable takes a type the value fits.
        const uint16_t newType = kind == kVariantString ? kVariantString : kVariantReal;
        r = ConvertValue(converted, value, false, newType);
        if (r == 0) {
            // The type changes after the conversion has succeeded, so a failed conversion leaves
            // the variable as it was. Variables that are not single ones keep their type.
            if (auto* single = dynamic_cast<TZadSingleVariable*>(target)) single->SetType(newType);
            r = variables.SetValue(variable, converted);
        }
    }
    if (r < 0) error = static_cast<int16_t>(-r);
}

int16_t TZadCoreSolver::AssignVariableFromVariable(uint16_t target, uint16_t source) {
    TZadVariables& variables = Variables();
    TZadVariable* to = variables.GetVariable(target);
    TZadVariable* from = variables.GetVariable(source);
    if (to == nullptr || from == nullptr) return -kErrVariableExpected;
    // The reference bit (1) alone may differ.
    constexpr uint8_t kFlagsCompared = static_cast<uint8_t>(~kVarAttrReference);
    int16_t result = 0;
    // The exclusive or leaves the attribute bits that differ. Attributes 5 and 4 differ in bit 1,
    // which the mask drops; 6 and 4 differ in bit 2, which remains and counts as a mismatch.
    if (StrictMode != 0 &&
        (to->Type != from->Type || ((to->Attributes ^ from->Attributes) & kFlagsCompared) != 0)) {
        LastErrorText = Joined(from->Type, u"->", to->Type);
        result = -kErrTypeMismatch;
    }
    // Only variables of one kind share a value.
    const bool sameKind = (dynamic_cast<TZadArrayVariable*>(to) != nullptr) ==
                          (dynamic_cast<TZadArrayVariable*>(from) != nullptr);
    if (sameKind) to->Assign(*from);
    return result;
}

// Reads an integer constant or the value of a variable at position, which counts from 1. Failures
// return 0, which is also a valid value, so callers must test error.
int32_t TZadCoreSolver::ReadIntegerOperand(std::string_view code, int32_t& position,
                                           int16_t& error) {
    error = 0;
    if (position < 1 || static_cast<size_t>(position) > code.size()) {
        error = kErrIncomplete;
        return 0;
    }
    const auto first = static_cast<uint8_t>(code[static_cast<size_t>(position - 1)]);
    if (first == kOpInt64 || first == kOpWord || first == kOpByte) {
        int16_t err = 0;
        const int64_t v = ReadIntConst(code, position, err);
        if (err != 0) {
            error = err;
            return 0;
        }
        // Keeps the low 32 bits without a range check: 4294967301 comes back as 5.
        return static_cast<int32_t>(static_cast<uint32_t>(v));
    }
    if (first != kOpVariable) {
        error = kErrIncomplete;
        return 0;
    }
    // The variable's number is read through a copy, and position moves once the value has been
    // fetched without an error.
    int32_t at = position + 1;
    int16_t err = 0;
    const uint16_t number = ReadWord(code, at, err);
    if (err != 0) {
        error = err;
        return 0;
    }
    TZadVariant value;
    uint16_t usage = 0;
    const int16_t r = Variables().GetValue(number, kModeExecute, usage, value);
    if (r < 0) {
        error = static_cast<int16_t>(-r);
        return 0;
    }
    position = at;
    // A real variable is rounded to an integer, an integer variable is cut to 32 bits as a
    // constant is, and other kinds are a type mismatch.
    if (value.Kind == kVariantReal) return RoundToInteger(value.AsFloat());
    if (value.Kind == kVariantInteger)
        return static_cast<int32_t>(static_cast<uint32_t>(value.Value));
    error = kErrTypeMismatch;
    LastErrorText = TypeName(value.Kind) + u"->Integer";
    return 0;
}

// Returns the operand plus one so that 0 can mean that there is no suffix: a suffix with the value
// 0 yields 1, one with 4 yields 5. Callers have to subtract the one again.
int32_t TZadCoreSolver::ReadColonSuffix(int32_t& position, std::string_view code) {
    // At least the colon and one byte behind it must be there, because the byte after the colon
    // decides whether this is a suffix.
    if (position < 1 || static_cast<size_t>(position) + 1 > code.size()) return 0;
    if (static_cast<uint8_t>(code[static_cast<size_t>(position - 1)]) != kOpColon) return 0;
    const auto next = static_cast<uint8_t>(code[static_cast<size_t>(position)]);
    if (next != kOpWord && next != kOpByte && next != kOpVariable) return 0;
    // Works on a copy, so code that turns out not to be a readable suffix leaves position on the
    // colon.
    int32_t at = position + 1;
    int16_t error = 0;
    const int32_t value = ReadIntegerOperand(code, at, error);
    if (error != 0) return 0;
    position = at;
    return value + 1;
}

// ---- Columns and link paths ----------------------------------------------------------------

int32_t TZadCoreSolver::NextIsColumnRef() const {
    // The three answers are 0 at the end of the code, 1 for a column reference and 2 for something
    // else.
    if (Pos < 1 || static_cast<size_t>(Pos) > Code.size()) return 0;
    return PeekIs(kOpColumn) ? 1 : 2;
}

// The table byte comes before the column word in the code, so the two reads cannot be swapped.
// Neither number is checked against the relations here.
void TZadCoreSolver::ReadColumnRef(int16_t& table, int32_t& column) {
    table = NextByte();
    column = NextWord();
}

// Looks ahead without moving Pos or setting an error. The column opcode may be present or already
// consumed, and -1 stands for unreadable code, an unknown table or a column out of range.
int16_t TZadCoreSolver::ColumnTypeAtCode() {
    int32_t at = Pos;
    if (PeekIs(kOpColumn)) ++at;
    int16_t err = 0;
    const uint8_t table = ReadByte(Code, at, err);
    const uint16_t column = err == 0 ? ReadWord(Code, at, err) : uint16_t{0};
    if (err != 0) return -1;
    TZadRelation* relation = GetRelation(table);
    if (relation == nullptr || column < 1 || column > relation->GetColumnCount()) return -1;
    return relation->GetColumnType(column);
}

// Accepts a plain column or a link path and answers with the type of the column it ends in. Table
// and column stay 0 unless the result is a type, and Pos moves just on success and when advance is
// set.
int16_t TZadCoreSolver::ColumnOperand(bool advance, int16_t& table, int32_t& column) {
    table = 0;
    column = 0;
    int32_t at = Pos;
    int16_t err = 0;
    const uint8_t op = ReadByte(Code, at, err);
    if (err != 0) return -1;
    if (op == kOpLinkPath) {
        const uint8_t steps = ReadByte(Code, at, err);
        // A path with n steps has n + 1 entries of a table byte and a column word. With 2 steps,
        // three entries must lie inside the code.
        if (err != 0 || static_cast<int64_t>(at) - 1 + kColumnTripleSize * (steps + 1) >
                            static_cast<int64_t>(Code.size())) {
            return -1;
        }
        // Skips to the last entry, whose column gives the operand its type; the entries before it
        // merely lead there.
        at += kColumnTripleSize * steps;
    } else if (op != kOpColumn) {
        return -1;
    }
    const uint8_t t = ReadByte(Code, at, err);
    const uint16_t c = err == 0 ? ReadWord(Code, at, err) : uint16_t{0};
    if (err != 0) return -1;
    TZadRelation* relation = GetRelation(t);
    if (relation == nullptr || c < 1 || c > relation->GetColumnCount()) return -1;
    table = t;
    column = c;
    if (advance) Pos = at;
    return relation->GetColumnType(c);
}

int16_t TZadCoreSolver::LeadingTable(IZadDbContext* context, std::string_view code,
                                     int32_t& start) {
    // 69 t x: a table number, the first target at 4.
    constexpr int32_t kAfterTableNumber = 4;
    // A start of 0 tells the caller that no target was recognised. AssignColumns then finds its
    // position below 1 and reports a syntax error.
    start = 0;
    if (code.empty()) return 0;
    const auto first = static_cast<uint8_t>(code[0]);
    if ((first == kOpTableNumber || first == kOpColumn) && code.size() >= 2) {
        // For a plain column the start stays on the opcode, since the caller reads the whole
        // target again from there. In both forms the table number is the second byte.
        start = first == kOpTableNumber ? kAfterTableNumber : 1;
        return static_cast<uint8_t>(code[1]);
    }
    if (first == kOpLinkPath) {
        // A link path names no table for the whole list, so the context's primary table is used,
        // or 0 without a context.
        start = 1;
        return context != nullptr ? static_cast<int16_t>(context->GetPrimaryTable()) : int16_t{0};
    }
    return 0;
}

// Follows record links from the first entry to the last. After success, and after a step whose
// record is missing, the accessor of the returned table has one pushed state that the caller must
// pop. Failures of the checks leave nothing pushed.
int16_t TZadCoreSolver::ResolveLinkPath(std::string_view path, uint8_t stepCount,
                                        int32_t& recordPosition, uint16_t& column, int16_t& table) {
    recordPosition = 0;
    column = 0;
    table = 0;
    if (path.size() < static_cast<size_t>(kColumnTripleSize) * (stepCount + 1)) {
        LastErrorText.clear();
        return -kErrIncomplete;
    }
    const auto tableAt = [&](int step) {
        return static_cast<int16_t>(static_cast<uint8_t>(path[kColumnTripleSize * step]));
    };
    const auto columnAt = [&](int step) {
        // ReadWord counts positions from 1, while the table byte is indexed from 0. For step 0 the
        // table is index 0 and the column word begins at position 2. The length check above covers
        // the steps up to stepCount.
        int32_t at = kColumnTripleSize * step + 2;
        int16_t err = 0;
        return ReadWord(path, at, err);
    };

    // The starting record's link value.
    const int16_t first = tableAt(0);
    IZadAccessor* accessor = GetAccessor(first);
    TZadRelation* relation = GetRelation(first);
    if (accessor == nullptr || relation == nullptr || !relation->IsOpen()) {
        LastErrorText = NumberText(first);
        return -kErrBadTable;
    }
    const uint16_t linkColumn = columnAt(0);
    if (linkColumn < 1 || linkColumn > relation->GetColumnCount()) {
        LastErrorText = NumberText(linkColumn);
        return -kErrNotAField;
    }
    table = first;
    column = linkColumn;
    // Without steps the column lies on the starting record itself. The state is pushed all the
    // same, so that the caller can pop without telling the cases apart.
    if (stepCount == 0) {
        accessor->PushState();
        recordPosition = accessor->GetRecNo();
        return 0;
    }
    int32_t link = 0;
    int32_t length = 0;
    int16_t r = accessor->GetFieldData(linkColumn, kExchangeInt32, length, &link);
    if (r < 0) return r;

    // For a path A.a, B.b, C.c with 2 steps, link starts as the value of a. Step 1 finds the
    // record of B with that id and reads b into link; step 2 finds the record of C and hands out
    // its number with column c.
    for (int step = 1; step <= stepCount; ++step) {
        const int16_t t = tableAt(step);
        const uint16_t c = columnAt(step);
        TZadRelation* target = GetRelation(t);
        IZadAccessor* targetAccessor = GetAccessor(t);
        if (target == nullptr || targetAccessor == nullptr || !target->HasRecordIdColumn()) {
            LastErrorText = NumberText(t);
            // This value is no negated error code. LinkPathError translates it, so callers must
            // pass the status through that function before reporting it.
            return -1;
        }
        if (c < 1 || c > target->GetColumnCount()) {
            LastErrorText = NumberText(c);
            return -kErrNotAField;
        }
        // The lock covers one step. It is declared before the state guard, so an accessor state is
        // popped while the relation is still locked.
        TReadLock lock(*target);
        if (lock.Result() < 0) return lock.Result();
        const int32_t recNo = target->RecNoOfInr(link);
        if (recNo == 0) {
            // The record is missing: the last entry is handed out with its
            // accessor's state saved, as for a record found.
            const int16_t lastTable = tableAt(stepCount);
            IZadAccessor* lastAccessor = GetAccessor(lastTable);
            if (lastAccessor == nullptr) return -1;
            lastAccessor->PushState();
            table = lastTable;
            column = columnAt(stepCount);
            recordPosition = 0;
            return -kErrRecordMissing;
        }
        targetAccessor->PushState();
        TPushedState pushed(targetAccessor);
        // The access order is switched after the push, so popping the state also brings the
        // accessor's former order back.
        targetAccessor->SetAccess(0, kPhysicalIndex);
        r = targetAccessor->GotoRecord(recNo);
        if (r < 0) return r;
        if (step == stepCount) {
            // The accessor stays on the record, its state saved for the
            // caller.
            pushed.Keep();
            table = t;
            column = c;
            recordPosition = recNo;
            return 0;
        }
        // The link for the next step is read while the accessor stands on the found record; the
        // guard puts the accessor back when this pass of the loop ends.
        r = targetAccessor->GetFieldData(c, kExchangeInt32, length, &link);
        if (r < 0) return r;
    }
    return 0;
}

// Reads or assigns the column at the end of a link path, with the result in the given slot. An
// assign opcode behind the path decides which of the two it is.
void TZadCoreSolver::ReadLinkPath(int32_t slot) {
    const uint8_t steps = NextByte();
    if (Error > 0) return;
    const int64_t size = int64_t{kColumnTripleSize} * (steps + 1);
    if (static_cast<int64_t>(Pos) - 1 + size > static_cast<int64_t>(Code.size())) {
        SetError(kErrIncomplete);
        return;
    }
    const std::string path(Code.substr(static_cast<size_t>(Pos - 1), static_cast<size_t>(size)));
    Pos += static_cast<int32_t>(size);
    // The level of the table where the path starts counts, not that of the tables it leads to.
    Usage = std::max<uint16_t>(Usage,
                               static_cast<uint16_t>(RelationLevel(static_cast<uint8_t>(path[0]))));

    int32_t recNo = 0;
    uint16_t column = 0;
    int16_t table = 0;
    const int16_t status = ResolveLinkPath(path, steps, recNo, column, table);
    // A missing record is not an error here: reading goes on and yields an empty value.
    if (status < 0 && status != -kErrRecordMissing) {
        SetError(LinkPathError(status), WideString(LastErrorText));
        return;
    }
    IZadAccessor* accessor = GetAccessor(table);
    // Takes charge of the state that ResolveLinkPath left pushed. It stands after the error return
    // because failures there leave no state to pop.
    TPushedState pushed(accessor);
    TZadRelation* relation = GetRelation(table);
    const int16_t columnType = relation != nullptr ? relation->GetColumnType(column) : int16_t{-1};
    // An empty link is null in strict mode, otherwise the default value of the column's type.
    const auto emptyValue = [&](TZadVariant& value) {
        if (StrictMode != 0) {
            value.SetNull();
        } else {
            value.SetDefault(static_cast<uint16_t>(ColumnTypeToEasyType(columnType)));
        }
    };
    bool missing = status == -kErrRecordMissing;
    NotAvailable();

    if (Accept(kOpAssign)) {
        // Without execution a missing record says nothing about the assignment, so the right side
        // is treated as for a record that was found.
        if (missing && !IsExecuting()) missing = false;
        // The accessor goes back to its own record before the right side is evaluated. Otherwise
        // an expression that reads the same table would see the linked record.
        pushed.Release();
        EvaluateExpression(slot);
        if (Error > 0) return;
        // The right side has been evaluated even so, which moves Pos behind it.
        if (missing) {
            // Nothing to write to: the value is read as an empty link.
            emptyValue(Slot(slot));
            if (Error == kErrRecordMissing) Error = 0;
            return;
        }
        if (IsExecuting()) {
            // The earlier state is gone by now, so the record number is passed on and the record
            // is looked up again.
            const int16_t r = WriteColumnAtRecord(table, column, recNo, Slot(slot));
            if (r < 0) SetError(static_cast<int16_t>(-r), WideString(LastErrorText));
        }
        return;
    }
    if (missing) {
        emptyValue(Slot(slot));
        return;
    }
    if (accessor == nullptr) {
        SetError(kErrBadTable);
        return;
    }
    TZadVariant value;
    // The accessor still stands on the linked record; the guard moves it back when the method
    // returns.
    const int16_t r = accessor->FetchFieldValue(Mode, column, value);
    if (r < 0) {
        SetError(static_cast<int16_t>(-r));
        return;
    }
    if (value.IsNull() && StrictMode == 0) emptyValue(value);
    Slot(slot) = std::move(value);
}

// Edits one record from start to end: go to it, open the edit, set the field, post. The caller's
// position and order are restored, and failures are returned as negative codes.
int16_t TZadCoreSolver::WriteColumnAtRecord(int16_t table, int32_t column, int32_t recNo,
                                            const TZadVariant& value) {
    IZadAccessor* accessor = GetAccessor(table);
    if (accessor == nullptr) return -kErrBadTable;
    accessor->PushState();
    TPushedState pushed(accessor);
    int16_t r = accessor->GotoRecord(recNo);
    if (r < 0) return r;
    r = accessor->ModifyRecord();
    if (r < 0) return r;
    // Any failure from here on, a raised one too, drops the edit.
    struct TEdit {
        IZadAccessor& Accessor;
        bool Done = false;
        ~TEdit() {
            if (!Done) Accessor.Cancel();
        }
    } edit{*accessor};
    // The guards unwind in reverse, so a failed edit is cancelled while the accessor is still on
    // the edited record, and the position is restored afterwards.
    r = accessor->SetFieldValue(column, value);
    if (r >= 0) r = accessor->PostRecord();
    // Done is set after PostRecord has accepted the record. A refused field value skips the post
    // and leads to Cancel.
    edit.Done = r >= 0;
    return r;
}

// Reads or assigns a column of the record the table's accessor stands on. It checks the relation,
// the column and the accessor before the assign opcode is looked for.
void TZadCoreSolver::ColumnByNumber(int32_t slot) {
    const uint8_t table = NextByte();
    const uint16_t column = NextWord();
    if (Error > 0) return;
    // IsValidTable's test, the relation looked up once.
    TZadRelation* relation = GetRelation(table);
    if (relation == nullptr || !relation->IsOpen()) {
        SetError(kErrBadTable, NumberText(table));
        return;
    }
    // The level and the accessor from one look-up of the context.
    IZadDbContext* context = GetContext();
    Usage = std::max<uint16_t>(Usage, static_cast<uint16_t>(LevelInContext(context, table)));
    IZadAccessor* accessor = AccessorInContext(context, table);
    if (!CheckColumn(relation, column)) return;
    if (accessor == nullptr) {
        SetError(kErrBadTable, NumberText(table));
        return;
    }
    const int16_t columnType = relation->GetColumnType(column);
    if (Accept(kOpAssign)) {
        EvaluateExpression(slot);
        if (Error > 0) return;
        const uint16_t kind = Slot(slot).Kind;
        // The type test stands before the test for execution, so a run that merely checks the code
        // reports a wrong type too.
        if (!relation->CanAssignType(columnType, kind)) {
            SetError(kErrTypeMismatch,
                     TypeName(kind) + u" -> " + rtl::AnsiToWide(ColumnTypeName(columnType)));
            return;
        }
        if (!IsExecuting()) return;
        // Sets the field on the accessor's current record. Unlike WriteColumnAtRecord, this
        // neither opens an edit nor posts one.
        const int16_t r = accessor->SetFieldValue(column, Slot(slot));
        if (r < 0) {
            const auto code = static_cast<int16_t>(-r);
            // For this code the message's argument is the text of the value that was assigned, not
            // LastErrorText.
            if (code == kErrUnknownIdentifier) {
                const AnsiString text = Slot(slot).ToText();
                SetError(code, text);
            } else {
                SetError(code, WideString(LastErrorText));
            }
        }
        return;
    }
    TZadVariant value;
    const int16_t r = accessor->FetchFieldValue(Mode, column, value);
    if (r < 0) {
        SetError(static_cast<int16_t>(-r));
        return;
    }
    // Outside strict mode a null field reads as the default of its type, so expressions do not
    // meet null here.
    if (value.IsNull() && StrictMode == 0) {
        value.SetDefault(static_cast<uint16_t>(ColumnTypeToEasyType(columnType)));
    }
    Slot(slot) = std::move(value);
}

// Tells whether a write to the column would change a key of the index the accessor is walking,
// which could move the record within that order. The index name is filled just when the answer is
// true.
bool TZadCoreSolver::IsKeyFieldOfCurrentIndex(IZadAccessor& accessor, int32_t column,
                                              AnsiString& indexName) {
    if (accessor.GetAccessKind() != IZadAccessor::kIndexOrder || !accessor.HasCurrentRecord()) {
        return false;
    }
    TZadRelation* relation = accessor.GetRelation();
    TZadIndexFile* index =
        relation != nullptr ? relation->GetIndexFile(accessor.GetIndexNumber()) : nullptr;
    if (index == nullptr || !KeyFieldsContain(index->KeyFields(), column)) return false;
    indexName = index->IndexName();
    return true;
}

// Runs a comma-separated list of assignments. In a checking run the targets and types are examined
// and nothing is written. When executing, a target is written before the next one is read, so
// linked records ahead of a failing target are already posted.
void TZadCoreSolver::AssignColumns(std::string_view code, bool noKeyCheck, int16_t& error,
                                   bool checkOnly) {
    error = 0;
    IZadDbContext* context = GetContext();
    int32_t start = 0;
    const int16_t table = LeadingTable(context, code, start);
    int32_t pos = start;
    // With a leading table number the last byte does not belong to the list. In a code of 20 bytes
    // such a list runs from 4 to 19, while a list that begins at 1 uses the whole code.
    const int32_t end = static_cast<int32_t>(code.size()) - (start > 1 ? 1 : 0);
    WideString text;
    // Failures are collected in error and text; LastErrorText is written once, after the loop.
    const auto fail = [&](int16_t code16, std::u16string_view detail) {
        error = code16;
        text.assign(detail);
    };
    while (error == 0) {
        if (pos < 1 || pos > end) {
            fail(kErrSyntax, u"");
            break;
        }
        const auto op = static_cast<uint8_t>(code[static_cast<size_t>(pos - 1)]);
        int16_t targetTable = 0;
        uint16_t column = 0;
        int32_t recNo = 0;
        bool linked = false;
        ++pos;
        int16_t err = 0;
        if (op == kOpColumn) {
            targetTable = ReadByte(code, pos, err);
            column = err == 0 ? ReadWord(code, pos, err) : uint16_t{0};
            if (err != 0) {
                fail(err, u"");
                break;
            }
            // A plain column must belong to the table that leads the code. Columns of other tables
            // are reached through a link path.
            if (targetTable != table) {
                fail(kErrSyntax, u"");
                break;
            }
        } else if (op == kOpLinkPath) {
            const uint8_t steps = ReadByte(code, pos, err);
            const int64_t size = int64_t{kColumnTripleSize} * (steps + 1);
            if (err != 0 || pos - 1 + size > static_cast<int64_t>(code.size())) {
                fail(kErrIncomplete, u"");
                break;
            }
            const std::string path(
                code.substr(static_cast<size_t>(pos - 1), static_cast<size_t>(size)));
            pos += static_cast<int32_t>(size);
            const int16_t status = ResolveLinkPath(path, steps, recNo, column, targetTable);
            // A checking run accepts a missing record, since the path's table and column are known
            // and no record is written.
            if (status < 0 && !(status == -kErrRecordMissing && checkOnly)) {
                if (status == -kErrRecordMissing) {
                    // A missing record leaves a pushed state behind as success does, so it is
                    // popped before the failure is reported. Other failures have none.
                    if (IZadAccessor* a = GetAccessor(targetTable)) a->PopState();
                }
                fail(LinkPathError(status), WideString(LastErrorText));
                break;
            }
            // The state ResolveLinkPath saved goes back at once.
            if (IZadAccessor* a = GetAccessor(targetTable)) a->PopState();
            if (targetTable == 0 || (!checkOnly && recNo == 0)) {
                fail(kErrUnknown, u"");
                break;
            }
            linked = true;
        } else {
            fail(kErrSyntax, u"");
            break;
        }
        TZadRelation* relation = GetRelation(targetTable);
        IZadAccessor* accessor = GetAccessor(targetTable);
        if (relation == nullptr || accessor == nullptr) {
            fail(kErrBadTable, NumberText(targetTable));
            break;
        }
        if (column < 1 || column > relation->GetColumnCount()) {
            fail(kErrNotAField, NumberText(column));
            break;
        }
        if (pos > static_cast<int32_t>(code.size())) {
            fail(kErrEqualsMissing, u"");
            break;
        }
        const auto mark = static_cast<uint8_t>(code[static_cast<size_t>(pos - 1)]);
        if (mark != kOpEqual && mark != kOpAssign) {
            fail(kErrEqualsMissing, u"");
            break;
        }
        ++pos;
        TZadVariant value;
        uint16_t usage = 0;
        int16_t evaluated = 0;
        {
            TZadFlagScope factorOnly(FactorOnly, 0);
            // Evaluate moves pos behind the expression; the tests for the end and for the comma
            // further down rely on that.
            evaluated = Evaluate(0, code, usage, value,
                                 checkOnly ? kModeCheckAssignments : kModeExecute, pos);
        }
        if (evaluated > 0) {
            fail(evaluated, WideString(LastErrorText));
            break;
        }
        // Write access matters just when executing, so a read-only table does not stop a checking
        // run.
        if (!checkOnly && relation->IsReadOnly()) {
            fail(kErrNoWriteRight, rtl::AnsiToWide(relation->GetFileName()));
            break;
        }
        const int16_t columnType = relation->GetColumnType(column);
        if (!relation->CanAssignType(columnType, value.Kind) ||
            relation->IsColumnFlag0Set(column)) {
            fail(kErrTypeMismatch,
                 TypeName(value.Kind) + u" -> " + rtl::AnsiToWide(ColumnTypeName(columnType)));
            break;
        }
        if (!checkOnly) {
            AnsiString indexName;
            // Applies to columns of the current record. Linked targets are exempt, and callers can
            // switch the test off with noKeyCheck.
            if (!linked && !noKeyCheck && IsKeyFieldOfCurrentIndex(*accessor, column, indexName)) {
                fail(kErrKeyField, rtl::AnsiToWide(indexName));
                break;
            }
            // A linked target is edited and posted at once on its own record. A plain column is
            // set on the current record, and no post follows here.
            const int16_t r = linked ? WriteColumnAtRecord(targetTable, column, recNo, value)
                                     : accessor->SetFieldValue(column, value);
            if (r < 0) {
                fail(static_cast<int16_t>(-r), WideString(LastErrorText));
                break;
            }
        }
        // The regular way out is an expression that ends exactly at the end of the list. A
        // trailing comma sends the loop round once more and fails there with a syntax error.
        if (pos > end) break;
        if (static_cast<uint8_t>(code[static_cast<size_t>(pos - 1)]) != kOpComma) {
            fail(kErrExpected, u",");
            break;
        }
        ++pos;
    }
    // After success LastErrorText stays as it was.
    if (error == 0) return;
    LastErrorText = text;
    if (services_ != nullptr && services_->Coder() != nullptr) {
        services_->Coder()->ReportRuntimeError(error, text, false, pos, 1, code, 0);
    }
}

// ---- Choice ---------------------------------------------------------------------------------

void TZadCoreSolver::Choice(int32_t slot) {
    const WideString table = NextWideString();
    if (Error > 0) return;
    const auto n = static_cast<int32_t>(table.size());
    // The last entry marks the end, so n entries describe n - 1 alternatives and two entries are
    // the minimum.
    if (n < 2) {
        SetError(kErrTooFewArguments);
        return;
    }
    const int32_t p = Pos;
    const auto size = static_cast<int64_t>(Code.size());
    // Alternative k starts at p + entry k - 1 and ends at the separator or
    // the 0 byte behind it; the next instruction starts at p + entry n
    // (byte_code.h). Every place must lie inside the code.
    for (char16_t entry : table) {
        // Checked for the whole table in advance, so the jumps below need no test of their own.
        if (entry < 1 || p + int64_t{entry} - 1 > size + 1) {
            SetError(kErrIncomplete);
            return;
        }
    }
    const int32_t end = p + table[static_cast<size_t>(n - 1)];
    TZadFlagScope factorOnly(FactorOnly, 0);
    const auto alternative = [&](int32_t k, int32_t into) {
        // With p at 21 and the entries 5, 9 and 14, the alternatives start at 25 and 29, and the
        // instruction behind the choice at 35.
        Pos = p + table[static_cast<size_t>(k - 1)] - 1;
        EvaluateExpression(into);
    };

    Pos = p;
    int64_t selector = 0;
    {
        TZadOperandSlot value(*this);
        EvaluateAs(kVariantInteger, value.Index());
        if (Error > 0) return;
        selector = Slot(value.Index()).Value;
    }
    if (IsEvaluating()) {
        // Alternatives count from 1, and a selector out of range takes the last one. With two
        // alternatives, 1 picks the first, while 2, 0, -4 and 7 pick the second.
        const int32_t chosen =
            selector <= 0 || selector >= n ? n - 1 : static_cast<int32_t>(selector);
        alternative(chosen, slot);
    } else {
        Slot(slot).Clear();
        // Without evaluation the alternatives are all visited, so that errors in them show up and
        // a common type is found.
        for (int32_t k = 1; k < n && Error <= 0; ++k) {
            TZadOperandSlot value(*this);
            alternative(k, value.Index());
            if (Error > 0) break;
            const uint16_t earlier = Slot(slot).Kind;
            const uint16_t later = Slot(value.Index()).Kind;
            // The slot keeps the wider type so far. An integer followed by a real switches to the
            // real; a real followed by an integer stays a real through the test below; an integer
            // followed by a string fits neither way and is an error.
            if (k == 1 || earlier == kVariantNull || CanConvert(later, earlier, true)) {
                Slot(slot) = std::move(Slot(value.Index()));
            } else if (!CanConvert(earlier, later, true)) {
                SetError(kErrTypeMismatch, Joined(earlier, u"->", later));
            }
        }
    }
    if (Error > 0) return;
    // Evaluating an alternative leaves Pos somewhere inside the choice, so it must be moved behind
    // the last one.
    Pos = end;
}

// Walks the arguments once and returns, as a string, the offset table that Choice reads.
void TZadCoreSolver::ChoiceProbe(int32_t slot) {
    // The probe's code is 214 and the argument code, so position q of the
    // code is q - 1 of the argument code: the table holds each
    // alternative's start and, last, the place after the arguments.
    WideString offsets;
    {
        TZadOperandSlot value(*this);
        EvaluateAs(kVariantInteger, value.Index());
    }
    while (Error <= 0 && PeekIs(kOpComma)) {
        ++Pos;
        // If the first comma is at position 5, the alternative starts at 6 and the entry is 5.
        // Choice adds the entry to its base and takes 1 off again.
        offsets.push_back(static_cast<char16_t>(Pos - 1));
        TZadOperandSlot value(*this);
        // Types are not compared here; Choice does that in its run without evaluation.
        EvaluateAs(kCodeTypeAny, value.Index());
    }
    if (Error > 0) return;
    // Choice adds this entry without taking 1 off, which also carries it over the byte that closes
    // the last alternative. With no alternatives this is the sole entry, and Choice reports too
    // few arguments.
    offsets.push_back(static_cast<char16_t>(Pos - 1));
    Slot(slot).SetString(offsets);
    NotAvailable();
}

// ---- Code on a given record -------------------------------------------------------------

int16_t TZadCoreSolver::EvaluateCodeOnRecord(int16_t table, uint8_t* recordBuffer,
                                             std::string_view code, TZadVariant& result,
                                             int16_t contextObject) {
    IZadDbContext* context = GetContext();
    // Without a context or a valid table number there is no buffer to exchange, so the code runs
    // on the current records and recordBuffer is not used.
    if (context == nullptr || table < kFirstTableNumber || table > kLastTableNumber) {
        return EvaluateCode(contextObject, code, result);
    }
    const auto number = static_cast<uint16_t>(table);
    // Holds the buffer that was in place before and puts it back after EvaluateCode has finished,
    // by return or by exception. The caller's buffer must stay valid until then.
    struct TSwap {
        IZadDbContext& Context;
        uint16_t Table;
        uint8_t* Saved;
        ~TSwap() { Context.SwapRecordBuffer(Table, Saved); }
    } swap{*context, number, context->SwapRecordBuffer(number, recordBuffer)};
    return EvaluateCode(contextObject, code, result);
}

}  // namespace zad
