// The engine table's column expressions: defaults and computed columns
// evaluated into a record buffer before it is written.
//
// The expressions of a mask run in passes over the columns in column order,
// so that an expression reading a column whose expression comes later sees
// its new value in the next pass. A pass that changes no field's text ends
// the run; there are at most as many passes as columns, which bounds a set
// of expressions that never settles.

#include <cstring>
#include <vector>

#include "engine/language/calculation.h"
#include "engine/language/column_defs.h"
#include "engine/language/column_type_names.h"
#include "engine/language/easy_object_classes.h"
#include "engine/language/services.h"
#include "engine/language/sql_services.h"
#include "engine/language/table_sets.h"
#include "engine/sql/engine_table.h"
#include "engine/storage/engine_messages.h"

namespace zad {

namespace {

constexpr int16_t kMsgNullNotAccepted = 47;

// The session's local variables around the run: the expressions may declare
// their own, and a failure must not leave them to the caller.
class TLocalsScope {
public:
    explicit TLocalsScope(TZadServices* services) : services_(services) {
        if (services_ != nullptr) services_->Variables.SaveLocals();
    }
    ~TLocalsScope() {
        if (services_ != nullptr) services_->Variables.RestoreLocals();
    }
    TLocalsScope(const TLocalsScope&) = delete;
    TLocalsScope& operator=(const TLocalsScope&) = delete;

private:
    TZadServices* services_;
};

// The read locks of the tables the expressions read, ended on every way out.
class TReadLocks {
public:
    TReadLocks(IZadLocalSession* session, const TZadTableSet& set) : session_(session), set_(set) {
        if (session_ == nullptr) return;
        const int16_t locked = session_->ReadLockRelationSet(set_);
        // The session released what it took; the code is recorded again by
        // the caller, without argument.
        if (locked < 0) RaiseEngineError(static_cast<int16_t>(-locked));
        held_ = true;
    }
    ~TReadLocks() {
        if (held_) session_->ReadUnlockRelationSet(set_);
    }
    TReadLocks(const TReadLocks&) = delete;
    TReadLocks& operator=(const TReadLocks&) = delete;

private:
    IZadLocalSession* session_;
    TZadTableSet set_;
    bool held_ = false;
};

}  // namespace

int16_t TZadTable::RunTriggers(uint8_t* record, uint8_t kindMask) {
    const int32_t count = GetColumnCount();
    std::vector<int32_t> columns;
    for (int32_t column = 1; column <= count; ++column) {
        const TZadColumnDef* def = GetColumnDef(column);
        if (def != nullptr && def->GetCalculation() != nullptr &&
            (def->GetExpressionKind() & kindMask) != 0) {
            columns.push_back(column);
        }
    }
    if (columns.empty()) return 0;

    const auto size = static_cast<size_t>(GetRecordSize());
    std::vector<uint8_t> previous(record, record + size);
    TLocalsScope locals(Services);

    TZadTableSet tables;
    TableSetInclude(tables, RelationNumber);
    for (const int32_t column : columns) {
        TZadCalculation* calculation = GetColumnDef(column)->GetCalculation();
        calculation->Reset();
        calculation->PrepareForRelation(RelationNumber);
        TableSetUnion(tables, calculation->ReadTables());
    }

    try {
        TReadLocks locks(Services != nullptr ? Services->LocalSession : nullptr, tables);
        for (int32_t pass = 0; pass < count; ++pass) {
            bool changed = false;
            for (const int32_t column : columns) {
                const TZadColumnDef* def = GetColumnDef(column);
                TZadVariant value;
                def->GetCalculation()->CalculateForRecord(RelationNumber, record, value);
                if (value.IsEmpty()) value.SetNull();
                if (value.IsNull()) {
                    if (!def->GetNullable()) RaiseEngineError(kMsgNullNotAccepted, def->Name);
                } else if (!CanAssignType(def->Type, value.Kind)) {
                    RaiseEngineError(kMsgTypeMismatch,
                                     EasyTypeName(static_cast<int16_t>(value.Kind)) + u"->" +
                                         rtl::AnsiToWide(AnsiString(ColumnTypeName(def->Type))));
                }
                if (const int16_t stored = SetValue(record, column, value); stored < 0) {
                    RaiseEngineError(static_cast<int16_t>(-stored),
                                     Services != nullptr ? Services->ErrorArgument : WideString());
                }
                WideString now;
                WideString before;
                GetAsWideString(record, column, now);
                GetAsWideString(previous.data(), column, before);
                if (now != before) changed = true;
            }
            if (!changed) break;
            std::memcpy(previous.data(), record, size);
        }
    } catch (const EZadEngine& e) {
        SetError(e.Code(), rtl::WideToAnsi(e.Description()));
        return static_cast<int16_t>(-e.Code());
    }
    return 0;
}

}  // namespace zad
