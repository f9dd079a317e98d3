// Field values between the engine's record buffer and the fields, for the
// fixed-size column types.

#include <cmath>
#include <cstring>

#include "engine/access/handle_calls.h"
#include "engine/access/zad_dataset.h"
#include "engine/storage/record_codec.h"
#include "engine/storage/zad_date.h"
#include "platform/db/db_error.h"
#include "platform/db/db_messages.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/guid.h"

namespace dac {
namespace {

using namespace db;
using namespace rtl::literals;

constexpr std::string_view kBadEnumValue =
    "'%s' ist kein gültiger Aufzählungswert für dieses Feld"_ansi;
constexpr std::string_view kBadTimePrecision =
    "This precision is not allowed for a ZezarAD time field";
constexpr int64_t kMsPerDay = 86400000;

// The field buffer need not hold a terminator: the scan stops after DataSize() bytes. The view
// points into the caller's buffer and copies nothing, so it must be used while that buffer is
// still valid.
std::string_view TextOf(TField* field, const void* buffer) {
    const auto* text = static_cast<const char*>(buffer);
    return std::string_view(text, strnlen(text, static_cast<size_t>(field->DataSize())));
}

// The unit a Time column of that precision keeps, in 100-ns ticks.
int64_t TimeUnit(int precision) {
    // Precisions 2, 3 and 4 keep whole minutes, seconds and milliseconds. Anything else raises
    // instead of returning, so WriteField can divide by the result without a check for zero.
    switch (precision) {
        case 2: return zad::kTicksPerMinute;
        case 3: return zad::kTicksPerSecond;
        case 4: return zad::kTicksPerMs;
        default: DatabaseError(kBadTimePrecision);
    }
}

}  // namespace

// Copies text into a field buffer as a terminated string and cuts what does not fit. DataSize()
// counts the terminator and so must be at least 1: with a DataSize() of 11, a text of 14
// characters is stored as its first 10 plus the zero byte.
void TZadDataSet::PutFieldText(TField* field, void* buffer, std::string_view text) {
    const size_t room = static_cast<size_t>(field->DataSize()) - 1;
    const size_t length = std::min(text.size(), room);
    std::memcpy(buffer, text.data(), length);
    static_cast<char*>(buffer)[length] = '\0';
}

// Returns whether the field has a value in the active record; false stands for null and also for
// no active record. Fields with a column number are decoded from the engine record by ReadField,
// the others come from the value slots kept behind it.
bool TZadDataSet::GetFieldData(TField* field, void* buffer) {
    TRecordBuffer record = GetActiveRecordBuffer();
    if (record == nullptr) return false;
    // Fields without a column number have no place in the engine record. Their slots start at
    // recordSize_, directly after the engine's bytes, and are read in the listed states; in other
    // states they count as null.
    if (field->FieldNo() <= 0) {
        switch (State()) {
            case dsBrowse:
            case dsEdit:
            case dsInsert:
            case dsCalcFields:
            case dsBlockRead:
                return field->ReadValueSlot(record + recordSize_ + field->Offset(), buffer);
            default:
                return false;
        }
    }
    return ReadField(field, buffer, record);
}

// Stores a value in the active record, where a null buffer means clearing the field. The checks
// run from state to field rules to validation, so a rejected value raises before a byte of the
// engine record changes.
void TZadDataSet::SetFieldData(TField* field, const void* buffer) {
    if (!IsWriteState(State())) DatabaseError(kSNotEditing);
    TRecordBuffer record = GetActiveRecordBuffer();
    if (record == nullptr) DatabaseError(kSNotEditing);
    if (field->FieldNo() <= 0) {
        field->WriteValueSlot(record + recordSize_ + field->Offset(), buffer);
    } else {
        // While calculated fields are being worked out, the slots behind the record may be written
        // but the record's own columns may not, so a data field is refused here although
        // IsWriteState let the state pass.
        if (State() == dsCalcFields) DatabaseError(kSNotEditing);
        if (field->Required() && buffer == nullptr) {
            DatabaseErrorFmt(kSFieldRequired, {field->DisplayName()});
        }
        // Search keys and filter values are not edits of the record, so a read-only field still
        // accepts a value in those two states.
        if (field->ReadOnly() && State() != dsSetKey && State() != dsFilter) {
            DatabaseErrorFmt(kSFieldReadOnly, {field->DisplayName()});
        }
        // Validation stands outside the try block, so an error it raises goes straight to the
        // caller and is not offered to OnFieldError.
        field->Validate(buffer);
        // An internally calculated field is validated and announced like the others, but nothing
        // is written through WriteField for it.
        if (field->FieldKind() != fkInternalCalc) {
            try {
                WriteField(field, buffer);
            } catch (const rtl::Exception& error) {
                if (!OnFieldError) throw;
                // The handler decides by action: left at 0, the original error is thrown again; 1
                // ends the operation with Abort; another value drops the error, and execution goes
                // on to the change event below.
                int action = 0;
                OnFieldError(this, field, action, error);
                if (action == 0) throw;
                if (action == 1) Abort();
            }
        }
    }
    // No change event is sent in these three states. Calculating, filtering and reading new values
    // set fields in passing, and listeners would take that for a user's edit.
    if (State() != dsCalcFields && State() != dsFilter && State() != dsNewValue) {
        DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
    }
}

// Decodes one column of the given record into the field's own buffer format and returns false for
// null. A null buffer is allowed and asks just whether there is a value. The numeric, date and
// time cases leave the buffer untouched on null, while the two string cases set it to empty text.
bool TZadDataSet::ReadField(TField* field, void* buffer, TRecordBuffer record) {
    const ColumnLayout* column = LayoutOf(field);
    if (column == nullptr) return false;
    // The view spans the engine's recordSize_ bytes, so the calculated values stored behind them
    // lie outside what the codec gets to see.
    const zad::TRecordView view(record, static_cast<size_t>(recordSize_));
    const auto offset = static_cast<size_t>(column->offset);
    const int32_t size = column->storedSize;
    const bool nullable = column->nullable;
    const auto level = static_cast<int16_t>(TableLevel());
    switch (column->type) {
        case dtString: {
            AnsiString text;
            const bool has = zad::ReadStringField(view, offset, size, nullable, level, text);
            if (buffer != nullptr) PutFieldText(field, buffer, has ? std::string_view(text) : "");
            return has;
        }
        case dtWideString: {
            WideString text;
            const bool has = zad::ReadWideStringField(view, offset, size, nullable, level, text);
            // For wide strings the buffer is the address of a WideString object, not of
            // characters, so the value is assigned to it and must not be copied as bytes.
            // WriteField reads it the same way.
            if (buffer != nullptr) *static_cast<WideString*>(buffer) = has ? std::move(text) : WideString();
            return has;
        }
        case dtInteger:
        case dtAutoInc: {
            int32_t value = 0;
            const bool has = zad::ReadLongIntField(view, offset, size, nullable, level, value);
            if (has && buffer != nullptr) std::memcpy(buffer, &value, 4);
            return has;
        }
        case dtSmallInt: {
            int16_t value = 0;
            const bool has = zad::ReadSmallIntField(view, offset, size, nullable, level, value);
            if (has && buffer != nullptr) std::memcpy(buffer, &value, 2);
            return has;
        }
        case dtLargeInt: {
            int64_t value = 0;
            const bool has = zad::ReadHugeIntField(view, offset, size, nullable, level, value);
            if (has && buffer != nullptr) std::memcpy(buffer, &value, 8);
            return has;
        }
        case dtFloat: {
            double value = 0;
            const bool has = zad::ReadFloatField(view, offset, size, nullable, level, value);
            if (has && buffer != nullptr) std::memcpy(buffer, &value, 8);
            return has;
        }
        case dtByte:
        case dtBoolean: {
            uint8_t value = 0;
            const bool has = zad::ReadByteField(view, offset, size, nullable, level, value);
            // The column keeps one byte but the field buffer holds 16 bits. Widening from unsigned
            // keeps the high byte zero, so a stored 200 arrives as 200 and not as a negative
            // number.
            const int16_t wide = value;
            if (has && buffer != nullptr) std::memcpy(buffer, &wide, 2);
            return has;
        }
        case dtDate: {
            int32_t packed = 0;
            // A packed date of zero or less counts as no date, and this must be tested before the
            // conversion to a day number.
            if (!zad::ReadLongIntField(view, offset, size, nullable, level, packed) || packed <= 0) {
                return false;
            }
            // The engine and the runtime library count days from different starting days.
            // Subtracting kRtlDayOffset gives the field's day number, and WriteField adds the same
            // offset back.
            const int32_t day = zad::DateToDayNumber(packed) - zad::kRtlDayOffset;
            if (buffer != nullptr) std::memcpy(buffer, &day, 4);
            return true;
        }
        case dtEnum: {
            uint8_t ordinal = 0;
            // An ordinal beyond the column's items is no value, not a stray
            // item.
            if (!zad::ReadEnumField(view, offset, size, nullable, level, ordinal) || ordinal == 0 ||
                ordinal > column->enumItems.size()) {
                return false;
            }
            // Ordinals count from 1 and the item list from 0. With three items, ordinal 3 yields
            // enumItems[2], while 0 and 4 have already been turned away as null.
            if (buffer != nullptr) PutFieldText(field, buffer, column->enumItems[ordinal - 1u]);
            return true;
        }
        case dtTime: {
            int64_t ticks = 0;
            if (!zad::ReadTimeField(view, offset, size, nullable, level, ticks)) return false;
            // The field wants milliseconds since midnight as 32 bits; the division drops any
            // fraction of a millisecond.
            const auto ms = static_cast<int32_t>(ticks / zad::kTicksPerMs);
            if (buffer != nullptr) std::memcpy(buffer, &ms, 4);
            return true;
        }
        case dtDateTime: {
            zad::TZadTimeStamp stamp;
            if (!zad::ReadTimeStampField(view, offset, size, nullable, level, stamp)) return false;
            // A date-time field holds milliseconds as a double, counted from the runtime library's
            // day 0. Day 1 at one second past midnight gives 1 * 86400000 + 1000 = 86401000.
            const double ms =
                static_cast<double>(zad::DateToDayNumber(stamp.Date) - zad::kRtlDayOffset) * kMsPerDay +
                stamp.Time;
            // A moment before that day 0 is reported as no value.
            if (ms < 0) return false;
            if (buffer != nullptr) std::memcpy(buffer, &ms, 8);
            return true;
        }
        case dtGuid: {
            rtl::TGuid guid;
            if (!zad::ReadGuidField(view, offset, size, nullable, level, guid)) return false;
            if (buffer != nullptr) PutFieldText(field, buffer, rtl::GuidToString(guid));
            return true;
        }
        // These types do not carry their value as a plain fixed-size item, so they go to
        // ReadContentsField, which also gets the record they belong to.
        case dtLink:
        case dtRelation:
        case dtMemo:
        case dtBlob:
        case dtWideMemo:
            return ReadContentsField(field, *column, buffer, record);
        default:
            return false;
    }
}

// Encodes the field's buffer into the active record, mirroring ReadField type by type; a null
// buffer writes null. It does not test the record pointer itself, so the caller must have made
// sure of an active record, as SetFieldData does.
void TZadDataSet::WriteField(TField* field, const void* buffer) {
    const ColumnLayout* column = LayoutOf(field);
    if (column == nullptr) DatabaseErrorFmt(kSFieldNotFound, {field->DisplayName()});
    TRecordBuffer record = GetActiveRecordBuffer();
    const zad::TRecordSpan span(record, static_cast<size_t>(recordSize_));
    const auto offset = static_cast<size_t>(column->offset);
    const int32_t size = column->storedSize;
    const bool nullable = column->nullable;
    const auto level = static_cast<int16_t>(TableLevel());
    const bool isNull = buffer == nullptr;
    switch (column->type) {
        case dtString:
            zad::WriteStringField(span, offset, size, nullable, level,
                                  isNull ? std::string_view() : TextOf(field, buffer), isNull);
            break;
        case dtWideString:
            zad::WriteWideStringField(span, offset, size, nullable, level,
                                      isNull ? std::u16string_view()
                                             : std::u16string_view(*static_cast<const WideString*>(buffer)),
                                      isNull);
            break;
        case dtInteger:
        case dtAutoInc: {
            int32_t value = 0;
            if (!isNull) std::memcpy(&value, buffer, 4);
            zad::WriteLongIntField(span, offset, size, nullable, level, value, isNull);
            break;
        }
        case dtSmallInt: {
            int16_t value = 0;
            if (!isNull) std::memcpy(&value, buffer, 2);
            zad::WriteSmallIntField(span, offset, size, nullable, level, value, isNull);
            break;
        }
        case dtLargeInt: {
            int64_t value = 0;
            if (!isNull) std::memcpy(&value, buffer, 8);
            zad::WriteHugeIntField(span, offset, size, nullable, level, value, isNull);
            break;
        }
        case dtFloat: {
            double value = 0;
            if (!isNull) std::memcpy(&value, buffer, 8);
            zad::WriteFloatField(span, offset, size, nullable, level, value, isNull);
            break;
        }
        case dtByte:
        case dtBoolean: {
            int16_t value = 0;
            if (!isNull) std::memcpy(&value, buffer, 2);
            // The 16-bit field value is narrowed to the column's single byte, so just the low
            // eight bits reach the record.
            zad::WriteByteField(span, offset, size, nullable, level, static_cast<uint8_t>(value),
                                isNull);
            break;
        }
        case dtDate: {
            int32_t day = 0;
            if (!isNull) std::memcpy(&day, buffer, 4);
            // Null must skip the conversion, since 0 is a real day number in the field's counting;
            // the record gets a packed 0 together with the null flag.
            const int32_t packed = isNull ? 0 : zad::DayNumberToDate(day + zad::kRtlDayOffset);
            zad::WriteLongIntField(span, offset, size, nullable, level, packed, isNull);
            break;
        }
        case dtEnum: {
            const std::string_view text = isNull ? std::string_view() : TextOf(field, buffer);
            // An empty text clears the column just as a null buffer does, because no item can be
            // looked up for it.
            if (text.empty()) {
                zad::WriteByteField(span, offset, size, nullable, level, 0, true);
                break;
            }
            const AnsiString value(text);
            // The engine translates the item's name into its ordinal, which starts at 1. A smaller
            // result means the name is unknown, and the error quotes the rejected text.
            const int16_t ordinal = ZadCalls().ZadGetEnumOrdinal(CursorHandle(), column->column, value.c_str());
            if (ordinal < 1) DatabaseErrorFmt(kBadEnumValue, {value});
            zad::WriteByteField(span, offset, size, nullable, level, static_cast<uint8_t>(ordinal),
                                false);
            break;
        }
        case dtTime: {
            // Null is written before TimeUnit is asked, so clearing the column works whatever its
            // precision is.
            if (isNull) {
                zad::WriteTimeField(span, offset, size, nullable, level, 0, true);
                break;
            }
            int32_t ms = 0;
            std::memcpy(&ms, buffer, 4);
            const int64_t unit = TimeUnit(column->precision);
            const int64_t ticks = static_cast<int64_t>(ms) * zad::kTicksPerMs;
            // Rounds to the nearest unit, halves upward. With seconds as the unit, 1500 ms are
            // 15000000 ticks; adding 5000000 and dividing by 10000000 gives 2, so two seconds are
            // stored.
            const int64_t rounded = (ticks + unit / 2) / unit * unit;
            // Rounding can reach the end of the day: 23:59:59.999 kept in seconds becomes exactly
            // 24:00:00, which the remainder turns into 0, midnight.
            zad::WriteTimeField(span, offset, size, nullable, level, rounded % zad::kTicksPerDay,
                                false);
            break;
        }
        case dtDateTime: {
            zad::TZadTimeStamp stamp;
            if (!isNull) {
                double value = 0;
                std::memcpy(&value, buffer, 8);
                // Rounds to whole milliseconds first, so a double lying just below a whole number
                // does not lose a millisecond to truncation.
                const auto ms = static_cast<int64_t>(std::llround(value));
                int64_t day = ms / kMsPerDay;
                int64_t time = ms % kMsPerDay;
                // C++ division rounds toward zero, so a negative value leaves a negative time of
                // day. Borrowing a day repairs it: -1 ms gives day 0 and time -1, which becomes
                // day -1 and time 86399999.
                if (time < 0) {
                    time += kMsPerDay;
                    --day;
                }
                stamp.Date = zad::DayNumberToDate(static_cast<int32_t>(day + zad::kRtlDayOffset));
                stamp.Time = static_cast<int32_t>(time);
            }
            zad::WriteTimeStampField(span, offset, size, nullable, level, stamp, isNull);
            break;
        }
        case dtGuid: {
            const std::string_view text = isNull ? std::string_view() : TextOf(field, buffer);
            rtl::TGuid guid;
            // An empty text passes without parsing and is stored as null below; any other text has
            // to parse as a GUID or the write is refused.
            if (!text.empty() && !rtl::StringToGuid(rtl::AnsiToWide(text), guid)) {
                DatabaseErrorFmt(kSInvalidGuidValue, {text});
            }
            zad::WriteGuidField(span, offset, size, nullable, level, guid, text.empty());
            break;
        }
        default:
            WriteContentsField(field, *column, isNull ? std::string_view() : TextOf(field, buffer), isNull);
    }
}

}  // namespace dac
