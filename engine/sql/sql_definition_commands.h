#pragma once
// The data-definition statements as written: CREATE TABLE, ALTER TABLE,
// CREATE [UNIQUE] INDEX, CREATE FULLTEXTINDEX, UPDATE INDEX and DROP. They
// have no SQL text of their own; the execution layer reads their fields and
// the accessors below.
//
// Indexes count from 0, except FillColumnDescription's column (or change),
// which counts from 1.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/sql/sql_column_definition.h"
#include "engine/sql/sql_command.h"
#include "engine/sql/sql_sort_items.h"
#include "engine/storage/encryption.h"
#include "engine/storage/named_defs.h"
#include "engine/storage/new_table_columns.h"

namespace zad {

class TZadCheckDef;
class TZadSearchCondition;

// Encryption methods of the table options: the stored kinds
// (engine/storage/encryption.h) and 0 for the session's default.
constexpr uint8_t kEncryptionDefault = 0;
constexpr uint8_t kEncryptionProtection = kEncryptionPasswordOnly;
constexpr uint8_t kEncryptionAes = kEncryptionRijndael;
// The method of a name ("Default", "None", "Protection", "Classic", "Fast",
// "Blowfish", "AES", "Rijndael"; any letter case); false when unknown.
bool EncryptionMethodByName(std::u16string_view name, uint8_t& method);

constexpr int16_t kDefaultTableLevel = 4;
constexpr int32_t kSqlRecordCapacity = 1'000'000;

class TZadSqlCheckConstraint : public TzfObject {
public:
    TZadSqlCheckConstraint(std::u16string_view name,
                           std::unique_ptr<TZadSearchCondition> condition);
    ~TZadSqlCheckConstraint() override;

    WideString Name;
    std::unique_ptr<TZadSearchCondition> Condition;
};

using TZadSqlCheckList = std::vector<std::unique_ptr<TZadSqlCheckConstraint>>;

// The check definition a table stores for a CHECK constraint: for a table
// level of 1 to 4 the condition's core-language text in the classic
// language, otherwise its SQL text in SQL. EZadEngine 7 with the text when
// that language is not registered.
std::unique_ptr<TZadCheckDef> MakeCheckDef(IZadLocalSession* session,
                                           const TZadSqlCheckConstraint& check, int16_t level);

// Fills the fields of a new table's column entry that a column definition
// gives; the others keep what the caller put there.
void FillColumnSpec(const TZadSqlColumnDefinition& definition, TZadFieldSpec& spec);

class TZadSqlCreateTableCommand : public TZadSqlCommand {
public:
    using TZadSqlCommand::TZadSqlCommand;
    ~TZadSqlCreateTableCommand() override;

    // level: the table's effective level (Level, unless the caller knows
    // better).
    std::unique_ptr<TZadCheckDef> GetCheckDef(int i, int16_t level) const;
    int CheckCount() const { return static_cast<int>(Checks.size()); }
    int ColumnCount() const { return static_cast<int>(Columns.size()); }
    // Column i, from 1.
    void FillColumnDescription(int i, TZadFieldSpec& spec) const;

    int16_t Level = kDefaultTableLevel;
    WideString Language;
    uint8_t Encryption = kEncryptionDefault;
    WideString Password;
    int32_t RecordCapacity = kSqlRecordCapacity;
    std::vector<std::unique_ptr<TZadSqlColumnDefinition>> Columns;
    TZadNamedDefs Keys;         // TZadCandidateKeyDef
    TZadNamedDefs ForeignKeys;  // TZadForeignKeyDef
    TZadSqlCheckList Checks;
};

// The column changes are pairs at one index of OldColumnNames and
// ColumnDefinitions: no old name = add the column; no definition = drop it;
// both = modify it, or only rename it when the definition's type is 0.
class TZadSqlAlterTableCommand : public TZadSqlCommand {
public:
    using TZadSqlCommand::TZadSqlCommand;
    ~TZadSqlAlterTableCommand() override;

    void AddChange(std::u16string_view oldName,
                   std::unique_ptr<TZadSqlColumnDefinition> definition);

    // level: the table's effective level (an ALTER without LEVEL has 0).
    std::unique_ptr<TZadCheckDef> GetCheckDef(int i, int16_t level) const;
    int CheckCount() const { return static_cast<int>(Checks.size()); }
    int ChangeCount() const { return static_cast<int>(OldColumnNames.size()); }
    int DroppedConstraintCount() const { return static_cast<int>(DroppedConstraints.size()); }
    const WideString& DroppedConstraint(int i) const {
        return DroppedConstraints.at(static_cast<size_t>(i));
    }
    // Change i, from 1; nothing for a change without definition.
    void FillColumnDescription(int i, TZadFieldSpec& spec) const;
    // The definition's name; empty without one.
    WideString NewName(int i) const;
    // The definition's SQL type code; 0 without one.
    uint8_t SqlType(int i) const;
    const WideString& OldName(int i) const { return OldColumnNames.at(static_cast<size_t>(i)); }

    int16_t Level = 0;
    uint8_t Encryption = kEncryptionNone;
    // False without an ENCRYPTION clause: the table keeps its encryption
    // and password.
    bool EncryptionWritten = false;
    WideString Password;
    AnsiString Language;
    std::vector<WideString> OldColumnNames;
    std::vector<std::unique_ptr<TZadSqlColumnDefinition>> ColumnDefinitions;
    std::vector<WideString> DroppedConstraints;
    TZadNamedDefs Keys;
    TZadNamedDefs ForeignKeys;
    TZadSqlCheckList Checks;
};

class TZadSqlCreateIndexCommand : public TZadSqlCommand {
public:
    using TZadSqlCommand::TZadSqlCommand;

    // "{a},-{b}" for a, b DESC.
    WideString GetIndexKeyText() const { return Columns.GetIndexKeyText(); }

    WideString IndexName;
    bool Unique = false;
    TZadSqlSortSpecificationList Columns;
};

class TZadSqlCreateFulltextIndexCommand : public TZadSqlCommand {
public:
    using TZadSqlCommand::TZadSqlCommand;

    WideString IndexName;
    std::vector<WideString> Columns;
    WideString Dictionary;
    bool CreateDictionary = false;
    bool UpdateDictionary = false;
};

class TZadSqlUpdateIndexCommand : public TZadSqlCommand {
public:
    using TZadSqlCommand::TZadSqlCommand;

    WideString IndexName;  // "*" for all
    bool FullText = false;
};

class TZadSqlDropCommand : public TZadSqlCommand {
public:
    using TZadSqlCommand::TZadSqlCommand;

    bool IsIndexDrop() const { return !IndexName.empty(); }

    WideString IndexName;  // empty when a table is dropped
};

}  // namespace zad
