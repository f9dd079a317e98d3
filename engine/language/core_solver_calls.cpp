// Calls of code that is not a built-in: user procedures (223), external
// procedures (231), members of the language's classes (232, and 233..235 on
// the object that is the current value), OLE members (184), ExecMacro (220),
// and the object and program rows of group 0xCF.
//
// Member calls travel in an argument frame (user_stack_builder.h): slot 0
// the result, typed by the signature's entry 0; slot 1 the object handle (0
// for 231 and 232); then one item per parameter. How a parameter is pushed:
//
//   type                 by value              by reference (255 variable)
//   1 Integer, 4 Time,   int64 (ticks, days)   int64 tagged with the variable
//   5 Date
//   2 Real               double                double tagged
//   6 DateTime           double: day number    double tagged
//                        and fraction of day
//   3 String             text (a plain memo    text tagged, room for 1023
//                        column: its memo)     characters
//   class types          int32 handle          -
//   arrays (251)         integer and real arrays: their elements, tagged
//
// After the call the frame is unwound from the last item down, following
// what was pushed: a tagged item goes back into its variable, any other is
// dropped. That way an omitted optional parameter, pushed as a plain zero,
// never writes to a variable, whatever its signature says.
//
// There is no COM here: no value holds an automation interface, so an OLE
// member call reads its arguments and stops with 133 while evaluating, and
// CreateOleObject stops with 132. While checking an OLE member gives an OLE
// object without interface and calls nothing.

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/language/array_variable.h"
#include "engine/language/byte_code.h"
#include "engine/language/byte_code_io.h"
#include "engine/language/core_solver.h"
#include "engine/language/easy_object_classes.h"
#include "engine/language/easy_types.h"
#include "engine/language/external_calls.h"
#include "engine/language/relation.h"
#include "engine/language/services.h"
#include "engine/language/variable_store.h"
#include "engine/storage/column_layout.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/text_lines.h"

namespace zad {
namespace {

// Message numbers are positive here and in SetError, while the services return them negated as
// statuses. A status of -133 therefore has its sign turned before it is reported as 133.
constexpr int16_t kMsgModuleNotLoaded = 37;
constexpr int16_t kMsgUnknownClass = 132;
constexpr int16_t kMsgInvalidObject = 133;
constexpr int16_t kMsgMemberNotFound = 136;
constexpr int16_t kMsgProcedureRaised = 118;
constexpr int16_t kMsgProcedureNotFound = 119;
constexpr int16_t kMsgMemoExpected = 169;

// The first day a date parameter may name (1.1.0001) and the packed form of
// that date (year << 9 | month << 5 | day).
constexpr int64_t kFirstDayNumber = 367;
// Worked out from the layout above: year 1 gives 512, month 1 gives 32 and day 1 gives 1, together
// 545. Packed dates compare in calendar order because the year sits in the highest bits.
constexpr int32_t kFirstPackedDate = 545;

// ExecProg reads a program file in lines of at most 255 characters.
constexpr int kProgramLineLimit = 256;

// Names an operand that has no text of its own in an error message: 12 becomes "#12".
WideString NumberText(int64_t n) {
    AnsiString text("#");
    text += std::to_string(n);
    return rtl::AnsiToWide(text);
}

// Saturates instead of wrapping. A handle of 70000 becomes 32767; a bare cast would turn it into
// 4464, which could be the handle of some other object.
int16_t ClampHandle(int64_t handle) {
    return static_cast<int16_t>(std::clamp<int64_t>(handle, INT16_MIN, INT16_MAX));
}

}  // namespace

// One call's argument frame and what each parameter put into it.
class TZadCallRunner {
public:
    // A runner serves a single call. The frame and the records start out empty and are dropped
    // with it, so a path that stops on an error needs no unwinding of its own.
    explicit TZadCallRunner(TZadCoreSolver& solver) : s_(solver) {}

    void Member(uint8_t kind, TZadVariant& result);
    void UserProcedure(uint16_t number, TZadVariant& result);

private:
    // What a parameter pushed: a plain item, or an item tagged with the
    // variable (by reference) it goes back to.
    enum class TPushed : uint8_t { Plain, Scalar, Array };
    // Type matters for tagged items, where Unwind uses it to rebuild the value or choose the
    // array's element type. Plain items leave it at 0.
    struct TItem {
        TPushed Kind = TPushed::Plain;
        uint16_t Type = 0;
    };

    bool PushResultSlot(uint16_t type);
    bool Push(int16_t status);
    void PushOmitted(const TEasyMemberSignature& parameter);
    void PushParameter(const TEasyMemberSignature& parameter);
    void PushArray(const TEasyMemberSignature& parameter);
    bool PushByReference(const TEasyMemberSignature& parameter);
    void PushString();
    void Unwind(uint16_t resultType, TZadVariant& result);
    void WriteBackArray(uint16_t tag, uint16_t type);

    TZadCoreSolver& s_;
    TUserStackBuilder frame_;
    // Runs parallel to the frame: items_[i] describes frame slot i + 2, behind the result and the
    // object handle. Unwind pops by these records, so a record without a frame item would make it
    // pop the handle as if it were an argument.
    std::vector<TItem> items_;
};

// Turns a frame status into an error of the solver. Callers mark an item as tagged only after this
// returned true, so a push that failed is not taken for one to write back.
bool TZadCallRunner::Push(int16_t status) {
    if (status == 0) return true;
    s_.SetError(static_cast<int16_t>(-status));
    return false;
}

// The slot's form has to match how Unwind takes it off again: text through PopString, everything
// else as 64 raw bits. A member without result still gets an empty item, which keeps the handle
// and the parameters at their places.
bool TZadCallRunner::PushResultSlot(uint16_t type) {
    switch (type) {
        case 0:
            return Push(frame_.PushEmpty());
        case kVariantReal:
        case kVariantDateTime:
            return Push(frame_.PushReal(0.0));
        case kVariantString:
            // Room for the callee's text.
            return Push(frame_.PushVarString(0, u""));
        // Integer, Time, Date and the class types share this row. Zero is also what a mere check
        // hands back, for a class type as an object with handle 0.
        default:
            return Push(frame_.PushInt64(0));
    }
}

// Fills the slot of a parameter the caller left out. The caller has already added a Plain record,
// and it stays Plain in every case but the string by reference, whose text goes back into a
// variable.
void TZadCallRunner::PushOmitted(const TEasyMemberSignature& parameter) {
    const auto type = static_cast<uint16_t>(parameter.TypeId);
    const bool byReference = (parameter.Flags & kSignatureByReference) != 0;
    if (parameter.DimensionCount > 0) {
        Push(frame_.PushEmpty());
    } else if (type == kVariantString && byReference) {
        // Bound to "DefInput", so a callee may write an answer somewhere.
        const auto number = static_cast<uint16_t>(TZadVariables::PredefinedNumber(kPredefDefInput));
        TZadVariant value;
        uint16_t flags = 0;
        // The mode is fixed to execute here, unlike in PushByReference, which passes the solver's
        // own. A value that is not a string is replaced by an empty text.
        s_.GetServices()->Variables.GetValue(number, kModeExecute, flags, value);
        if (Push(frame_.PushVarString(number, value.Kind == kVariantString ? value.Str : u""))) {
            items_.back() = {TPushed::Scalar, kVariantString};
        }
    } else if (type == kVariantString) {
        Push(frame_.PushString(u""));
    } else if (type == kVariantReal || type == kVariantDateTime) {
        Push(frame_.PushReal(0.0));
    } else {
        Push(frame_.PushInt64(0));
    }
}

// Passes a whole array variable. The elements are copied into the frame as one flat run, tagged
// with the variable's number, and WriteBackArray later copies them back; the callee works on the
// copy in between.
void TZadCallRunner::PushArray(const TEasyMemberSignature& parameter) {
    if (!s_.Accept(kOpArrayElement)) {
        s_.SetError(kErrArrayExpected);
        return;
    }
    const uint16_t number = s_.NextWord();
    // The byte behind the variable number is read just to move past it. Without this the next
    // Accept would test that byte instead of the comma or bracket.
    s_.NextByte();
    if (s_.Error > 0) return;
    auto* array = dynamic_cast<TZadArrayVariable*>(s_.GetServices()->Variables.GetVariable(number));
    // Type and rank must match the signature exactly. The elements are copied as raw 8-byte
    // values, so there is no step at which an integer array could be converted for a real
    // parameter.
    if (array == nullptr || array->Value() == nullptr ||
        array->Type != static_cast<uint16_t>(parameter.TypeId) ||
        array->Shape().UsedRank() != parameter.DimensionCount) {
        s_.SetError(kErrArrayExpected);
        return;
    }
    const std::vector<uint8_t>& data = array->Value()->Data();
    // Takes the smaller of what the buffer holds in whole elements and what the shape promises. A
    // buffer of 20 bytes under a shape of 3 elements gives min(2, 3) = 2, so memcpy does not read
    // past the data.
    const size_t count =
        std::min<size_t>(data.size() / 8, static_cast<size_t>(array->ElementCount()));
    int16_t status = 0;
    if (array->Type == kVariantInteger) {
        std::vector<int64_t> elements(count);
        if (count > 0) std::memcpy(elements.data(), data.data(), count * 8);
        status = frame_.PushTaggedInt64Array(number, elements);
    } else if (array->Type == kVariantReal) {
        std::vector<double> elements(count);
        if (count > 0) std::memcpy(elements.data(), data.data(), count * 8);
        status = frame_.PushTaggedRealArray(number, elements);
    } else {
        // Arrays of the remaining types end here even when the signature asks for that very type,
        // because the two pushes above are the only array forms used.
        s_.SetError(kErrTypeMismatch, EasyTypeName(static_cast<int16_t>(array->Type)));
        return;
    }
    if (Push(status)) items_.back() = {TPushed::Array, array->Type};
}

// Accepts a bare variable and no expression, since the result of the call needs a place to go back
// to. The variable's value is converted to the parameter's type, and the tag carries its number
// through the call.
bool TZadCallRunner::PushByReference(const TEasyMemberSignature& parameter) {
    if (!s_.Accept(kOpVariable)) {
        s_.SetError(kErrVariableExpected);
        return false;
    }
    const uint16_t number = s_.NextWord();
    if (s_.Error > 0) return false;
    TZadVariables& variables = s_.GetServices()->Variables;
    if (variables.GetVariable(number) == nullptr) {
        s_.SetError(kErrVariableExpected, NumberText(number));
        return false;
    }
    const auto type = static_cast<uint16_t>(parameter.TypeId);
    TZadVariant value;
    uint16_t flags = 0;
    const int16_t read = variables.GetValue(number, s_.Mode, flags, value);
    if (read < 0) {
        s_.SetError(static_cast<int16_t>(-read));
        return false;
    }
    // The variable's value in the parameter's type; a value that is none
    // (an empty or null variable) counts as zero.
    TZadVariant typed;
    // A value that does not convert is replaced by the type's default instead of ending the call.
    // Unwind assigns whatever the item holds afterwards, so a null variable passed as Integer gets
    // 0 if the callee leaves the item alone.
    if (value.IsEmpty() || value.IsNull() || !s_.CanConvert(type, value.Kind, false) ||
        s_.Convert(typed, value, false, type) < 0) {
        typed.SetDefault(type);
    }
    int16_t status = 0;
    // Date and Time travel as whole numbers, DateTime as a double. Unwind must reverse the same
    // mapping, so a type added here needs its row there too. The default row is String, the one
    // other type PushParameter sends here.
    switch (type) {
        case kVariantInteger:
        case kVariantTime:
        case kVariantDate:
            status = frame_.PushVarInt64(number, typed.Value);
            break;
        case kVariantReal:
            status = frame_.PushVarReal(number, typed.AsFloat());
            break;
        case kVariantDateTime:
            status = frame_.PushVarReal(number, TimeStampToFloat(typed.AsTimeStamp()));
            break;
        default:
            status = frame_.PushVarString(number, typed.Str);
            break;
    }
    if (!Push(status)) return false;
    items_.back() = {TPushed::Scalar, type};
    return true;
}

// A string by value: a plain memo column gives its whole text.
void TZadCallRunner::PushString() {
    // The memo form is tried first, and the start position is kept in case it does not fit. The
    // operand counts as a plain memo only if a comma or closing bracket follows; a memo column
    // followed by an operator is the start of an expression.
    int16_t table = 0;
    int32_t column = 0;
    const int32_t start = s_.Pos;
    if (s_.ColumnOperand(true, table, column) == kColumnMemo &&
        (s_.PeekIs(kOpComma) || s_.PeekIs(kOpCloseParen))) {
        AnsiString text;
        // While checking, no record is read and an empty text takes the memo's place, so the frame
        // has the same number of items as in a real call.
        if (s_.IsEvaluating()) {
            IZadAccessor* accessor = s_.GetAccessor(table);
            const int16_t r = accessor != nullptr ? accessor->GetMemoString(column, text, -1)
                                                  : static_cast<int16_t>(-kErrBadTable);
            if (r < 0) {
                s_.SetError(static_cast<int16_t>(-r), WideString(s_.LastErrorText));
                return;
            }
        }
        Push(frame_.PushString(rtl::AnsiToWide(text)));
        return;
    }
    // ColumnOperand has moved the position even when it found no plain memo, so the operand is
    // read again from its first byte as an ordinary expression.
    s_.Pos = start;
    TZadOperandSlot value(s_);
    s_.EvaluateAs(kVariantString, value.Index());
    if (s_.Error > 0) return;
    const TZadVariant& v = s_.Stack.At(value.Index());
    Push(frame_.PushString(v.Kind == kVariantString ? v.Str : WideString()));
}

void TZadCallRunner::PushParameter(const TEasyMemberSignature& parameter) {
    // The record goes in before the push because the helpers change items_.back() to mark a tagged
    // item. The end of the method takes it off again if the frame did not grow.
    items_.push_back({});
    const size_t before = static_cast<size_t>(frame_.Count());
    const auto type = static_cast<uint16_t>(parameter.TypeId);
    const bool byReference = (parameter.Flags & kSignatureByReference) != 0;
    // Has to come before the type tests: an array parameter carries its element type in TypeId and
    // would otherwise be read as a single Integer or Real.
    if (parameter.DimensionCount > 0) {
        PushArray(parameter);
    } else if (type == kVariantString) {
        if (byReference) {
            PushByReference(parameter);
        } else {
            PushString();
        }
    } else if (type == kVariantInteger || type == kVariantTime || type == kVariantDate ||
               type == kVariantReal || type == kVariantDateTime) {
        if (byReference) {
            PushByReference(parameter);
        } else {
            TZadOperandSlot value(s_);
            s_.EvaluateAs(type, value.Index());
            if (s_.Error > 0) return;
            const TZadVariant& v = s_.Stack.At(value.Index());
            // A null value, or a placeholder met while checking, may have another kind than the
            // one asked for. Such a value is pushed as zero.
            const bool hasValue = v.Kind == type;
            const bool evaluating = s_.IsEvaluating();
            if (type == kVariantDateTime) {
                const TZadTimeStamp ts = hasValue ? v.AsTimeStamp() : TZadTimeStamp{0, 0};
                // The packed date is tested here, and just for a real value during evaluation.
                // 1.1.0001 packs to 545 and passes, a packed date of 0 is refused, and a null
                // value goes on as 0.0.
                if (evaluating && hasValue && ts.Date < kFirstPackedDate) {
                    s_.SetError(kMsgBadParameter, std::string_view(parameter.Name));
                    return;
                }
                Push(frame_.PushReal(hasValue ? TimeStampToFloat(ts) : 0.0));
            } else if (type == kVariantReal) {
                Push(frame_.PushReal(v.AsFloat()));
            } else {
                const int64_t n = hasValue ? v.Value : 0;
                // The same limit as for DateTime, but a Date holds a day number: 367 passes and
                // 366 is refused. Null has to skip the test, since the 0 that stands for it lies
                // below the limit.
                if (evaluating && type == kVariantDate && hasValue && n < kFirstDayNumber) {
                    s_.SetError(kMsgBadParameter, std::string_view(parameter.Name));
                    return;
                }
                Push(frame_.PushInt64(n));
            }
        }
    } else if (IsObjectTypeId(type)) {
        // Evaluated without a target type, then tested for being an object or null. The
        // parameter's own class is not compared here. Null travels as handle 0.
        TZadOperandSlot value(s_);
        s_.EvaluateAs(kCodeTypeAny, value.Index());
        if (s_.Error > 0) return;
        const TZadVariant& v = s_.Stack.At(value.Index());
        if (!IsObjectTypeId(v.Kind) && !v.IsNull()) {
            s_.SetError(kErrTypeMismatch, EasyTypeName(static_cast<int16_t>(v.Kind)) + u"->" +
                                              EasyTypeName(static_cast<int16_t>(type)));
            return;
        }
        Push(frame_.PushInteger(v.IsNull() ? 0 : v.Aux));
    } else {
        s_.SetError(kErrTypeMismatch, EasyTypeName(static_cast<int16_t>(type)));
    }
    // An item that failed to push leaves no record.
    if (static_cast<size_t>(frame_.Count()) == before) items_.pop_back();
}

// Takes an array item off the frame and copies it into its variable. The tag is passed in because
// it can no longer be read once the item is popped.
void TZadCallRunner::WriteBackArray(uint16_t tag, uint16_t type) {
    std::array<int32_t, kMaxArrayRank> high{};
    // The size must be asked for while the item is still on top, because the pop needs a buffer of
    // the right length. A highest index of 4 means 5 elements, and -1 means an empty array and a
    // count of 0.
    frame_.GetTopArrayHigh(high);
    const int64_t count = int64_t{high[0]} + 1;
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(count, 0)) * 8);
    int32_t copied = 0;
    if (type == kVariantInteger) {
        std::vector<int64_t> elements(static_cast<size_t>(std::max<int64_t>(count, 0)));
        copied = frame_.PopInt64Array(elements);
        if (copied > 0) std::memcpy(bytes.data(), elements.data(), static_cast<size_t>(copied) * 8);
    } else {
        std::vector<double> elements(static_cast<size_t>(std::max<int64_t>(count, 0)));
        copied = frame_.PopRealArray(elements);
        if (copied > 0) std::memcpy(bytes.data(), elements.data(), static_cast<size_t>(copied) * 8);
    }
    // Tested after the pop on purpose: the variable stays as it is, but the item must leave the
    // frame or the next pop would take the wrong one.
    if (s_.NoAssign != 0) return;
    TZadVariables& variables = s_.GetServices()->Variables;
    auto* array = dynamic_cast<TZadArrayVariable*>(variables.GetVariable(tag));
    if (array == nullptr) return;
    // A callee that changed the element count gets the array's first
    // dimension to match; one that did not leaves the shape alone.
    if (copied != array->ElementCount()) {
        // The bound is the highest index, not the count. If the array had 5 elements and the
        // callee left 3, bounds[0] becomes 2 and the other dimensions are passed as 0.
        std::array<int32_t, kMaxArrayRank> bounds{};
        bounds[0] = copied - 1;
        const int16_t r = array->Redim(bounds);
        if (r < 0) {
            s_.SetError(static_cast<int16_t>(-r));
            return;
        }
    }
    // The buffer was sized from the index range, so it is cut to the elements that really came off
    // the frame before it is copied.
    bytes.resize(static_cast<size_t>(copied) * 8);
    variables.CopyBufferToArray(variables.Resolve(tag), bytes);
}

// Reverses the pushes: parameters from last to first, then the object handle, then the result. It
// needs exactly one frame item per record, and runs after a real call as well as after a mere
// check.
void TZadCallRunner::Unwind(uint16_t resultType, TZadVariant& result) {
    // Items from the last parameter down to the first.
    for (size_t i = items_.size(); i-- > 0;) {
        const TItem item = items_[i];
        if (item.Kind == TPushed::Plain) {
            frame_.Pop();
            continue;
        }
        if (item.Kind == TPushed::Array) {
            // The tag is read while the argument list is built, which is before WriteBackArray
            // pops the item.
            WriteBackArray(frame_.GetTopTag(), item.Type);
            continue;
        }
        uint16_t tag = 0;
        TZadVariant popped;
        frame_.PopToVariant(tag, popped);
        TZadVariant value;
        // The frame knows just whole numbers, doubles and texts, so the recorded type restores the
        // kind. A DateTime of day number plus 0.5 comes back as noon of that day, where the bare
        // double would be assigned as a Real.
        switch (item.Type) {
            case kVariantInteger:
                value.SetInteger(popped.Value);
                break;
            case kVariantTime:
                value.SetTime(popped.Value);
                break;
            case kVariantDate:
                value.SetDate(popped.Value);
                break;
            case kVariantReal:
                value.SetFloat(popped.AsFloat());
                break;
            case kVariantDateTime:
                value.SetDateTime(FloatToTimeStamp(popped.AsFloat()));
                break;
            default:
                value.SetString(popped.Kind == kVariantString ? popped.Str : WideString());
                break;
        }
        int16_t error = 0;
        // A failed assignment is reported, but the loop goes on. The remaining items still have to
        // come off before the handle and the result can be reached.
        s_.AssignVariable(tag, value, error);
        if (error > 0) s_.SetError(error, WideString(s_.LastErrorText));
    }
    items_.clear();
    // The object handle, then the result.
    frame_.Pop();
    if (resultType == kVariantString) {
        result.SetString(frame_.PopString());
        return;
    }
    // The bits are reinterpreted for Real and DateTime, not converted. The double 1.0 is stored as
    // 0x3FF0000000000000, and a numeric cast would turn that into a huge number.
    const uint64_t bits = frame_.PopValue();
    switch (resultType) {
        case 0:
            result.Clear();
            return;
        case kVariantInteger:
            result.SetInteger(static_cast<int64_t>(bits));
            return;
        case kVariantReal:
            result.SetFloat(std::bit_cast<double>(bits));
            return;
        case kVariantTime:
            result.SetTime(static_cast<int64_t>(bits));
            return;
        case kVariantDate:
            result.SetDate(static_cast<int64_t>(bits));
            return;
        case kVariantDateTime:
            result.SetDateTime(FloatToTimeStamp(std::bit_cast<double>(bits)));
            return;
        default:
            if (IsObjectTypeId(resultType)) {
                result.SetObject(resultType, static_cast<int32_t>(static_cast<int64_t>(bits)));
            } else {
                result.Clear();
            }
            return;
    }
}

// Looks up the signature, pushes the arguments by it, makes the call when evaluating, and unwinds.
// For 233 to 235 result is also an input: it holds the object on entry, so handle and class are
// taken from it before anything is written there.
void TZadCallRunner::Member(uint8_t kind, TZadVariant& result) {
    const uint16_t operand = s_.NextWord();
    if (s_.Error > 0) return;
    TZadServices* services = s_.GetServices();
    TMemberAttributes attributes;
    bool found = false;
    int16_t handle = 0;
    switch (kind) {
        case kOpExternalCall:
            found = services != nullptr &&
                    services->ExternalCalls.GetAttributes(kGroupExternal, operand, attributes);
            break;
        case kOpClassMember:
            found = s_.GetMemberAttributesById(static_cast<int16_t>(operand), attributes);
            break;
        default: {
            // The member number was compiled against the value's own type.
            handle = IsObjectTypeId(result.Kind) ? ClampHandle(result.Aux) : int16_t{0};
            // A value whose kind is a class number names its class itself. For any other kind the
            // class is looked up from the handle, which is 0 if the value is no object.
            const int16_t classId = result.Kind >= kVariantFirstClassId
                                        ? static_cast<int16_t>(result.Kind)
                                        : s_.GetObjectClassId(handle);
            found = s_.GetMemberAttributes(classId, operand, attributes);
            break;
        }
    }
    if (!found || attributes.Signature.empty() || services == nullptr) {
        s_.SetError(kMsgMemberNotFound, NumberText(operand));
        return;
    }
    std::vector<TEasyMemberSignature>& signature = attributes.Signature;
    if (kind == 234) {
        // A property write: the property's type is the one parameter.
        TEasyMemberSignature value = signature[0];
        value.Flags = 0;
        value.DimensionCount = 0;
        signature.assign({TEasyMemberSignature{}, value});
    }
    const auto resultType = static_cast<uint16_t>(signature[0].TypeId);
    // The order fixes the frame layout: result first, then the handle. The records in items_ start
    // after these two.
    if (!PushResultSlot(resultType) || !Push(frame_.PushInteger(kind >= 233 ? handle : 0))) return;

    const auto count = static_cast<int32_t>(signature.size()) - 1;
    // A minimum of 0 means that no parameter is optional. With 3 parameters, a minimum of 0
    // requires all 3, while a minimum of 1 allows the last two to be left out.
    const int32_t required = attributes.MinArgCount == 0 ? count : attributes.MinArgCount;
    bool opened = false;
    for (int32_t i = 1; i <= count && s_.Error <= 0; ++i) {
        const TEasyMemberSignature& parameter = signature[static_cast<size_t>(i)];
        if (kind == 234) {
            if (!s_.Accept(kOpAssign)) {
                s_.SetError(kErrExpected, u":=");
                break;
            }
        } else {
            // Once the closing bracket is reached, no comma is accepted, so this parameter and
            // those after it count as left out and the loop fills their slots.
            bool present = s_.Accept(i == 1 ? kOpOpenParen : kOpComma);
            if (present && i == 1) {
                opened = true;
                // "()": every parameter left out.
                if (s_.PeekIs(kOpCloseParen)) present = false;
            }
            if (!present) {
                if (i <= required) {
                    s_.SetError(kErrTooFewArguments);
                    break;
                }
                items_.push_back({});
                PushOmitted(parameter);
                // The two extra items are the result and the handle. If the numbers differ, the
                // push failed and its record is taken off.
                if (static_cast<size_t>(frame_.Count()) != items_.size() + 2) items_.pop_back();
                continue;
            }
        }
        PushParameter(parameter);
    }
    if (s_.Error <= 0 && kind != 234) {
        // A member without parameters may still be written with "()".
        if (!opened && s_.PeekIs(kOpOpenParen)) opened = s_.Accept(kOpOpenParen);
        if (opened) s_.Expect(kOpCloseParen);
    }
    // Stops without unwinding: no variable is written, and result keeps the value it had on entry.
    if (s_.Error > 0) return;

    // While checking, the call is left out but Unwind still runs. It finds the zero from
    // PushResultSlot and so gives result the type the surrounding expression needs.
    if (s_.IsEvaluating()) {
        int16_t status = 0;
        const WideString name = rtl::AnsiToWide(attributes.Name);
        switch (kind) {
            case kOpExternalCall:
                // Asked after the arguments were evaluated and directly before the call. A refusal
                // returns at once, so no by-reference argument is written back.
                if (const int16_t refused = s_.CheckSandbox(attributes.Name); refused < 0) {
                    s_.SetError(static_cast<int16_t>(-refused), WideString(s_.LastErrorText));
                    return;
                }
                status = services->ExternalCalls.Call(kGroupExternal, operand, frame_);
                if (status == kCallNotBound) s_.SetError(kMsgProcedureNotFound, name);
                if (status == kCallRaised) s_.SetError(kMsgProcedureRaised, name);
                break;
            case kOpClassMember:
                // Cleared first so that a failure of this call is not reported with the text of an
                // earlier one.
                s_.LastErrorText.clear();
                status = s_.CallGlobalMember(static_cast<int16_t>(operand), frame_, 0);
                if (status < 0) {
                    s_.SetError(static_cast<int16_t>(-status), WideString(s_.LastErrorText));
                }
                break;
            default:
                // The handle was taken before the arguments were evaluated, and one of them may
                // have freed the object. It is therefore tested here, right before use.
                if (handle <= 0 || !s_.IsValidHandle(handle)) {
                    s_.SetError(kMsgInvalidObject);
                    break;
                }
                s_.LastErrorText.clear();
                status = kind == 234 ? s_.AssignMember(handle, operand, 0, frame_)
                                     : s_.InvokeMember(handle, operand, 0, frame_);
                if (status < 0) {
                    s_.SetError(static_cast<int16_t>(-status), WideString(s_.LastErrorText));
                }
                break;
        }
    }
    // The call was made (or only checked): by-reference arguments go back
    // also when it failed.
    Unwind(resultType, result);
}

// Runs in fixed steps: enter the procedure's module, create its declarations, assign the
// arguments, start the locals, let the host run the body. TFrame undoes this on leaving. Number 0
// returns with result untouched.
void TZadCallRunner::UserProcedure(uint16_t number, TZadVariant& result) {
    if (number == 0) return;
    TZadServices* services = s_.GetServices();
    TZadProcedure* procedure =
        services != nullptr ? services->Variables.GetProcedure(number) : nullptr;
    if (procedure == nullptr) {
        s_.SetError(kErrUnknownIdentifier, NumberText(number));
        return;
    }
    TZadVariables& variables = services->Variables;
    // Has to be read before result is cleared further down, since result carries the object the
    // procedure belongs to.
    const int16_t objectHandle = IsObjectTypeId(result.Kind) ? ClampHandle(result.Aux) : int16_t{0};
    const uint16_t resultType = procedure->ResultType;
    // The parameters are the first declarations. The clamp keeps the loop inside the list: a count
    // of 5 with 3 declarations gives 3.
    const int32_t paramCount = std::clamp<int32_t>(
        procedure->ParamCount, 0, static_cast<int32_t>(procedure->Declarations.size()));

    // The caller's frame, module and strict mode come back on every path.
    struct TFrame {
        TZadCoreSolver& Solver;
        TZadVariables& Variables;
        uint16_t Number;
        // The members are initialised in the order of the braces, so the caller's module is saved
        // before BeginParameters is given the procedure's module.
        uint16_t Module;
        int16_t Mark;
        int16_t Base = 0;
        uint8_t Strict;
        bool LocalsBegun = false;
        ~TFrame() {
            // If the scope is left before the locals were begun, they are begun here, because
            // EndProcedure needs a base to go back to.
            if (!LocalsBegun) Base = Variables.BeginLocals();
            Variables.EndProcedure(Module, Mark, Base);
            // Looked up again by number: the body has run in between, and the pointer from before
            // the call may no longer be valid.
            if (TZadProcedure* p = Variables.GetProcedure(Number)) {
                Variables.PopInstances(p->Declarations);
            }
            Solver.SetStrictMode(Strict);
        }
    } frame{s_,
            variables,
            number,
            variables.GetCurrentModule(),
            variables.BeginParameters(procedure->Module),
            0,
            s_.StrictMode};

    const int32_t made = variables.InstantiateDeclarations(procedure->Declarations, true);
    // Set before the arguments are read, so they are evaluated under the procedure's own setting.
    // The caller's was saved in the frame above.
    s_.SetStrictMode((procedure->Flags & kProcedureStrict) != 0 ? 1 : 0);
    if (made < 0) {
        // Declarations made before the failing one were bound too; their
        // instances come off with the others.
        s_.SetError(static_cast<int16_t>(-made));
    }
    for (int32_t i = 0; i < paramCount && s_.Error <= 0; ++i) {
        // The argument code may evaluate, and a nested call may enter
        // procedures: the record is looked up afresh each time.
        procedure = variables.GetProcedure(number);
        const TZadLocalVarDef& parameter = procedure->Declarations[static_cast<size_t>(i)];
        // The newest instance belongs to this call. In a recursive call, the older entries of the
        // list are the parameters of the outer ones.
        const uint16_t target =
            parameter.Instances.empty() ? uint16_t{0} : parameter.Instances.back();
        const int16_t kind = parameter.Kind;
        const bool byReference = (parameter.Attributes & kVarAttrReference) != 0;
        const uint16_t type = parameter.Type;
        // Each declared parameter must be given; there are no optional ones as in member calls. A
        // procedure without parameters reads no brackets at all.
        s_.Expect(i == 0 ? kOpOpenParen : kOpComma);
        if (s_.Error > 0) break;
        if (kind == kDeclArray) {
            if (!s_.Accept(kOpArrayElement)) {
                s_.SetError(kErrArrayExpected);
                break;
            }
            const uint16_t source = s_.NextWord();
            s_.NextByte();
            if (s_.Error > 0) break;
            const int16_t r = s_.AssignVariableFromVariable(target, source);
            if (r < 0) s_.SetError(static_cast<int16_t>(-r), WideString(s_.LastErrorText));
        } else if (byReference) {
            if (!s_.Accept(kOpVariable)) {
                s_.SetError(kErrVariableExpected);
                break;
            }
            const uint16_t source = s_.NextWord();
            if (s_.Error > 0) break;
            // The parameter's variable is set from the source variable itself, not from an
            // evaluated value. That is why an expression is refused above.
            const int16_t r = s_.AssignVariableFromVariable(target, source);
            if (r < 0) s_.SetError(static_cast<int16_t>(-r), WideString(s_.LastErrorText));
        } else {
            TZadOperandSlot value(s_);
            s_.EvaluateAs(type, value.Index());
            if (s_.Error > 0) break;
            int16_t error = 0;
            s_.AssignVariable(target, s_.Stack.At(value.Index()), error);
            if (error > 0) s_.SetError(error, WideString(s_.LastErrorText));
        }
    }
    if (s_.Error <= 0 && paramCount > 0) s_.Expect(kOpCloseParen);

    // Comes after the arguments, so that their variables lie below the mark. The flag tells TFrame
    // not to begin the locals a second time.
    frame.Base = variables.BeginLocals();
    frame.LocalsBegun = true;
    result.Clear();
    if (s_.Error <= 0 && s_.IsEvaluating()) {
        // The host's callbacks may be unset. Testing first gives an error of the language instead
        // of an exception from calling an empty function.
        if (!s_.Host.RunProcedure) {
            s_.SetError(kErrNotSupported, u"RunProcedure");
            return;
        }
        const int16_t status = s_.Host.RunProcedure(objectHandle, s_.GetContext(), result, number);
        if (status < 0) s_.SetError(static_cast<int16_t>(-status), WideString(s_.LastErrorText));
        return;
    }
    // Reached while checking and after an error. The default of the declared type lets the rest of
    // the expression be checked without running the body.
    result.SetDefault(resultType);
    s_.NotAvailable();
}

// ---- The interpreter's entries -----------------------------------------------------

void TZadCoreSolver::CallMember(uint8_t kind, TZadVariant& result) {
    // A new runner per call gives nested calls their own frames: in f(g(x)), g is called while the
    // frame of f is half built.
    TZadCallRunner(*this).Member(kind, result);
}

void TZadCoreSolver::CallUserProcedure(uint16_t procedure, TZadVariant& result) {
    TZadCallRunner(*this).UserProcedure(procedure, result);
}

// One entry serves reading, calling and assigning an OLE member: a bracketed list and a value
// after := are both optional. On entry result holds the object.
void TZadCoreSolver::CallOleMember(TZadVariant& result) {
    const WideString name = NextWideString();
    if (Error > 0) return;
    const bool hasInterface = result.Kind == kVariantOleObject && result.Intf != nullptr;
    // The arguments are read in every case, so the code stays in step.
    if (Accept(kOpOpenParen)) {
        while (Error <= 0 && !PeekIs(kOpCloseParen)) {
            TZadOperandSlot value(*this);
            EvaluateAs(kCodeTypeAny, value.Index());
            // A missing comma ends the list, and Expect then asks for the closing bracket. For (a,
            // b) the loop runs twice.
            if (Error > 0 || !Accept(kOpComma)) break;
        }
        if (Error <= 0) Expect(kOpCloseParen);
    }
    if (Error <= 0 && Accept(kOpAssign)) {
        TZadOperandSlot value(*this);
        EvaluateAs(kCodeTypeAny, value.Index());
    }
    if (Error > 0) return;
    if (!IsEvaluating()) {
        result.SetOleObject(nullptr);
        return;
    }
    // No value here holds an automation interface; one that did could not
    // be asked for its members.
    if (!hasInterface) {
        SetError(kMsgInvalidObject);
    } else {
        SetError(kMsgMemberNotFound, name);
    }
}

// Loads the named module, evaluates the remaining arguments while it is loaded, and unloads it.
// While checking, neither the sandbox nor the host is asked.
void TZadCoreSolver::ExecMacro(TZadVariant& result) {
    WideString module;
    // ArgString can fail without setting an error; a syntax error is then reported so that the
    // caller does not go on as if the macro had run.
    if (!ArgString(module, kOpOpenParen, u"", true)) {
        if (Error <= 0) SetError(kErrSyntax, module);
        return;
    }
    const AnsiString name = rtl::WideToAnsi(module);
    const bool executing = IsExecuting();
    if (executing) {
        if (const int16_t refused = CheckSandbox("ExecMacro"); refused < 0) {
            SetError(static_cast<int16_t>(-refused), WideString(LastErrorText));
            return;
        }
        if (!Host.LoadMacroModule || !Host.LoadMacroModule(name)) {
            SetError(kMsgModuleNotLoaded, module);
            return;
        }
    }
    struct TUnload {
        // Created after loading succeeded, so a failed load is not followed by an unload. From
        // here on, leaving by an error unloads the module too; Active is false when nothing was
        // loaded.
        std::function<void()>& Unload;
        bool Active;
        ~TUnload() {
            if (Active && Unload) Unload();
        }
    } unload{Host.UnloadMacroModule, executing};
    result.Clear();
    while (Error <= 0 && PeekIs(kOpComma)) ArgValue(result, kOpComma, true, kCodeTypeAny);
    CloseArgs();
}

// ---- Group 0xCF: objects and programs ---------------------------------------------

void TZadCoreSolver::MiscCreateObject(TZadVariant& result) {
    WideString name;
    if (!ArgString(name, kOpOpenParen, u"", true) || !CloseArgs()) return;
    const int16_t classId = FindObjectClass(rtl::WideToAnsi(name));
    if (classId == 0) {
        SetError(kMsgUnknownClass, name);
        return;
    }
    // The class number becomes the value's kind. Member relies on this when it finds the class of
    // an object without asking for its handle.
    result.SetObject(static_cast<uint16_t>(classId), NewObject(classId));
}

void TZadCoreSolver::MiscCreateOleObject(TZadVariant& result) {
    WideString name;
    if (!ArgString(name, kOpOpenParen, u"", true) || !CloseArgs()) return;
    // An error just while evaluating. A check gets an OLE object without interface instead, so
    // that member calls on it can be checked as well.
    if (IsEvaluating()) {
        // There is no automation server to ask.
        SetError(kMsgUnknownClass, name);
        return;
    }
    result.SetOleObject(nullptr);
}

void TZadCoreSolver::MiscAssigned(TZadVariant& result) {
    TZadVariant value;
    if (!ArgValue(value, kOpOpenParen, true, kCodeTypeAny) || !CloseArgs()) return;
    if (IsObjectTypeId(value.Kind)) {
        // For an object, any handle other than 0 counts as assigned; for an OLE object it is the
        // interface pointer that decides.
        result.SetInteger(value.Aux != 0 ? 1 : 0);
    } else if (value.Kind == kVariantOleObject) {
        result.SetInteger(value.Intf != nullptr ? 1 : 0);
    } else {
        result.SetInteger(0);
        // Empty and null values quietly give 0. A number or text is a type error when evaluating,
        // but while checking it is one just in strict mode.
        if (!value.IsEmpty() && !value.IsNull() && (IsEvaluating() || StrictMode != 0)) {
            SetError(kErrTypeMismatch,
                     EasyTypeName(static_cast<int16_t>(value.Kind)) + u"->Object");
        }
    }
}

void TZadCoreSolver::MiscIsUndef(TZadVariant& result) {
    TZadVariant value;
    if (!ArgValue(value, kOpOpenParen, true, kCodeTypeAny) || !CloseArgs()) return;
    // Null alone counts as undefined; an empty value gives 0.
    result.SetInteger(value.IsNull() ? 1 : 0);
}

// The program comes from one of three places, tried in this order: a plain memo column, an array
// of strings, or an expression naming a file. The order matters, since the last form would accept
// the start of the others as an expression.
void TZadCoreSolver::MiscExecProg(TZadVariant& result) {
    result.SetInteger(0);
    if (!AcceptRequired(kOpOpenParen)) return;
    const bool executing = IsExecuting();
    // Used behind the test for executing in each form, so a check does not ask the sandbox. It
    // sets the error itself, and callers just return.
    const auto refused = [&] {
        const int16_t r = CheckSandbox("ExecProg");
        if (r == 0) return false;
        SetError(static_cast<int16_t>(-r), WideString(LastErrorText));
        return true;
    };
    // Gets a bare pointer to the first line. The list that owns the lines must stay alive in the
    // caller until the host returns.
    const auto run = [&](const TTextLine* lines) -> int16_t {
        if (!Host.RunProgram) {
            SetError(kErrNotSupported, u"RunProgram");
            return 0;
        }
        return Host.RunProgram(lines);
    };
    int16_t table = 0;
    int32_t column = 0;
    const int32_t start = Pos;
    if (ColumnOperand(true, table, column) == kColumnMemo &&
        (PeekIs(kOpComma) || PeekIs(kOpCloseParen))) {
        int64_t option = 1;
        if (!ArgInteger(option, kOpComma, 1, false) || !CloseArgs()) return;
        if (!executing || refused()) return;
        IZadAccessor* accessor = GetAccessor(table);
        AnsiString text;
        const int16_t r = accessor != nullptr ? accessor->GetMemoString(column, text, -1)
                                              : static_cast<int16_t>(-kErrBadTable);
        if (r < 0) {
            SetError(static_cast<int16_t>(-r), WideString(LastErrorText));
            return;
        }
        const TTextLines lines = SplitTextLines(text);
        result.SetInteger(run(lines.get()));
        return;
    }
    // The attempt at a memo column has moved the position, so the next form starts again from the
    // first byte of the argument.
    Pos = start;
    if (Accept(kOpArrayElement)) {
        const uint16_t number = NextWord();
        NextByte();
        int64_t option = 1;
        if (Error > 0 || !ArgInteger(option, kOpComma, 1, false) || !CloseArgs()) return;
        TZadVariables& variables = GetServices()->Variables;
        auto* array = dynamic_cast<TZadArrayVariable*>(variables.GetVariable(number));
        // Runs while checking too. The mismatch becomes the value of the expression and Error
        // stays unset, so evaluation goes on.
        if (array == nullptr || array->Type != kVariantString) {
            // A status, not an error of the evaluation.
            result.SetInteger(kErrTypeMismatch);
            LastErrorText = u"<unknown> -> String[]";
            return;
        }
        if (!executing || refused()) return;
        const TTextLines lines = variables.GetStringArrayLines(number);
        run(lines.get());
        return;
    }
    WideString name;
    {
        TZadOperandSlot value(*this);
        EvaluateAs(kCodeTypeAny, value.Index());
        if (Error > 0) return;
        const TZadVariant& v = Stack.At(value.Index());
        if (v.Kind != kVariantString) {
            SetError(kMsgMemoExpected);
            return;
        }
        // Copied out because the operand slot is given up at the end of this block, before the
        // remaining arguments are read.
        name = v.Str;
    }
    int64_t option = 1;
    if (!ArgInteger(option, kOpComma, 1, false) || !CloseArgs()) return;
    if (!executing || refused()) return;
    TTextLines lines;
    const int16_t read = ReadTextLines(rtl::WideToAnsi(name), lines, kProgramLineLimit);
    // A file that cannot be read gives its status as the result instead of stopping the
    // evaluation, so the calling code can test it. The host is not called then.
    if (read != 0) {
        result.SetInteger(read);
        return;
    }
    result.SetInteger(run(lines.get()));
}

}  // namespace zad
