// What the data-definition statements do (see ddl_execution.h).

#include "engine/sql/ddl_execution.h"

#include <algorithm>

#include "engine/language/calculation.h"
#include "engine/language/field_values.h"
#include "engine/language/services.h"
#include "engine/language/text_scanners.h"
#include "engine/sql/engine_table.h"
#include "engine/sql/local_session.h"
#include "engine/sql/sql_definition_commands.h"
#include "engine/storage/column_layout.h"
#include "engine/storage/data_file.h"
#include "engine/storage/engine_messages.h"

namespace zad {

namespace {

// Carries out the data-definition statements on a session and its engine tables. OpenDdlTable has
// to run first for ALTER TABLE, UPDATE INDEX and DROP: their Execute functions look the table up
// by name among the relations already open and do not open it themselves. The CREATE statements
// open what they need while they run. ALTER TABLE first collects a full description of the new
// table and then makes one call to the session. Failures come back as negative results, in many
// cases with a message code recorded in the session's services.
constexpr int16_t kNotAnEngineTable = -1;
constexpr int16_t kCreateFailed = -14;
constexpr int16_t kIndexUnknown = -16;
constexpr int16_t kNoTableForIndex = -50;
constexpr int16_t kNoExecution = -52;
// Shared by several failures: an unknown column in ALTER TABLE, and an index refill, rebuild or
// drop that did not succeed.
constexpr int16_t kStatementFailed = -60;

AnsiString Narrow(std::u16string_view text) {
    return rtl::WideToAnsi(text);
}

// The code recorded here is a message code for the user; the statement's negative result is a
// separate number that the caller returns itself.
void Record(TZadLocalSession& session, int16_t code, std::u16string_view argument) {
    session.GetServices()->SetError(code, argument);
}

// Table names of these statements are names inside the database: a path
// would let SQL text reach (and delete) files elsewhere.
bool IsPlainTableName(std::u16string_view name) {
    return TZadRelation::IsPlainIndexName(Narrow(name));
}

// Finds the relation OpenDdlTable has opened and opens nothing itself. Null means a refused name,
// a table that is not open, or a relation that is not an engine table; in the last case slot is
// already set, so callers test the pointer and not the slot.
TZadTable* OpenEngineTable(TZadLocalSession& session, const TZadSqlCommand& command,
                           uint16_t& slot) {
    slot = 0;
    if (!IsPlainTableName(command.TableName)) return nullptr;
    const int16_t found = session.FindRelation(Narrow(command.TableName));
    if (found <= 0) return nullptr;
    slot = static_cast<uint16_t>(found);
    return dynamic_cast<TZadTable*>(session.GetRelation(slot));
}

// A level-5 table compiles its column expressions as SQL unless the text
// starts with "@"; the statement gives the default in the classic language.
void MarkClassicDefault(TZadFieldSpec& spec, int16_t level) {
    // Levels up to 4 and empty texts stay as they are. A text already marked gets no second sign:
    // at level 5 "0" becomes "@0", and "@0" stays "@0".
    if (level > 4 && !spec.Expression.empty() && spec.Expression.front() != u'@') {
        spec.Expression.insert(spec.Expression.begin(), u'@');
        if (spec.Expression.size() > kFieldSpecTextLength) {
            spec.Expression.resize(kFieldSpecTextLength);
        }
    }
}

// The 40-character name field of a column description.
AnsiString NameField(std::u16string_view name) {
    // The length is checked after narrowing, because the limit applies to the stored form of the
    // name.
    AnsiString narrow = Narrow(name);
    if (narrow.size() > kFieldSpecNameLength) narrow.resize(kFieldSpecNameLength);
    return narrow;
}

// ALTER TABLE runs this over the keys, the checks and the foreign keys in turn, since a dropped
// constraint is given by name without its kind. A name that a list does not hold raises no message
// here.
void DropNamed(TZadNamedDefs& defs, const TZadSqlAlterTableCommand& alter) {
    for (int i = 0; i < alter.DroppedConstraintCount(); ++i) {
        defs.DeleteByName(Narrow(alter.DroppedConstraint(i)));
    }
}

// A list owns its definitions, so the statement's tree keeps its own and the target gets clones.
void AddCopies(TZadNamedDefs& defs, const TZadNamedDefs& from) {
    for (int i = 0; i < from.GetCount(); ++i) defs.Add(from.GetItem(i)->Clone());
}

// ---- CREATE --------------------------------------------------------------------

int16_t CreateTableOf(TZadLocalSession& session, const TZadSqlCreateTableCommand& create) {
    // Tested before anything is built, so a refused name creates nothing.
    if (!IsPlainTableName(create.TableName)) {
        Record(session, kMsgBadParameter, create.TableName);
        return kCreateFailed;
    }
    TZadNamedDefs checks;
    for (int i = 0; i < create.CheckCount(); ++i) {
        checks.Add(create.GetCheckDef(i, create.Level));
    }
    TZadFieldSpecList specs(static_cast<size_t>(create.ColumnCount()));
    // Columns of the statement count from 1 and the list from 0: column 1 fills specs[0].
    for (int i = 1; i <= create.ColumnCount(); ++i) {
        TZadFieldSpec& spec = specs[static_cast<size_t>(i - 1)];
        create.FillColumnDescription(i, spec);
        MarkClassicDefault(spec, create.Level);
    }
    const AnsiString name = Narrow(create.TableName);
    const int16_t result = session.CreateTable(name, Narrow(create.Language), nullptr, 1,
                                               &create.Keys, &checks, &create.ForeignKeys, specs, 0,
                                               create.Level, create.Password, create.Encryption);
    // Every negative result of the session is folded into one statement result.
    if (result < 0) return kCreateFailed;
    // The new table is opened once and closed again. If that opening fails, the statement still
    // returns the result of the creation.
    const int16_t opened = session.OpenTable(name, create.Password, 0, kDdlOpenFlags);
    if (opened > 0) session.CloseRelation(static_cast<uint16_t>(opened), true, true);
    return result;
}

// A refused name gives 0, which IndexTable treats like a failed opening, as slots of open tables
// are positive.
int16_t OpenForIndex(TZadLocalSession& session, const TZadSqlCommand& command) {
    if (!IsPlainTableName(command.TableName)) return 0;
    return session.OpenTableWithPassword(Narrow(command.TableName), WideString(), true, true,
                                         kCreateIndexOpenFlags);
}

TZadTable* IndexTable(TZadLocalSession& session, const TZadSqlCommand& command) {
    const int16_t slot = OpenForIndex(session, command);
    if (slot <= 0) {
        Record(session, kMsgUnknownName, command.TableName);
        return nullptr;
    }
    return dynamic_cast<TZadTable*>(session.GetRelation(static_cast<uint16_t>(slot)));
}

}  // namespace

// Lists the same six tree classes that MakeDdlCommand handles; a new statement class has to be
// added in both places.
bool IsDdlCommand(const TZadSqlCommand& command) {
    return dynamic_cast<const TZadSqlCreateTableCommand*>(&command) != nullptr ||
           dynamic_cast<const TZadSqlCreateIndexCommand*>(&command) != nullptr ||
           dynamic_cast<const TZadSqlCreateFulltextIndexCommand*>(&command) != nullptr ||
           dynamic_cast<const TZadSqlAlterTableCommand*>(&command) != nullptr ||
           dynamic_cast<const TZadSqlUpdateIndexCommand*>(&command) != nullptr ||
           dynamic_cast<const TZadSqlDropCommand*>(&command) != nullptr;
}

// CREATE TABLE has no table to open yet, and CREATE FULLTEXTINDEX is left out because IndexTable
// opens its table during execution.
bool DdlOpensTable(const TZadSqlCommand& command) {
    return dynamic_cast<const TZadSqlCreateIndexCommand*>(&command) != nullptr ||
           dynamic_cast<const TZadSqlAlterTableCommand*>(&command) != nullptr ||
           dynamic_cast<const TZadSqlUpdateIndexCommand*>(&command) != nullptr ||
           dynamic_cast<const TZadSqlDropCommand*>(&command) != nullptr;
}

bool DdlOpensLinkedTables(const TZadSqlCommand& command) {
    return dynamic_cast<const TZadSqlUpdateIndexCommand*>(&command) == nullptr;
}

// Only DROP TABLE gets flags of its own; DROP INDEX opens its table like the other statements.
uint16_t DdlOpenFlags(const TZadSqlCommand& command) {
    const auto* drop = dynamic_cast<const TZadSqlDropCommand*>(&command);
    return drop != nullptr && !drop->IsIndexDrop() ? kDropTableOpenFlags : kDdlOpenFlags;
}

// Gives 0 both when there is nothing to open and when the table was opened. The positive slot is
// not passed on, which is why the Execute functions search for the table by name again.
int16_t OpenDdlTable(TZadLocalSession& session, const TZadSqlCommand& command) {
    if (!DdlOpensTable(command)) return 0;
    if (!IsPlainTableName(command.TableName)) {
        Record(session, kMsgTableNotFound, command.TableName);
        return -kMsgTableNotFound;
    }
    const int16_t result =
        session.OpenTableWithPassword(Narrow(command.TableName), WideString(), true,
                                      DdlOpensLinkedTables(command), DdlOpenFlags(command));
    return result < 0 ? result : int16_t{0};
}

int16_t ExecuteCreate(TZadLocalSession& session, const TZadSqlCommand& command) {
    if (const auto* create = dynamic_cast<const TZadSqlCreateTableCommand*>(&command)) {
        return CreateTableOf(session, *create);
    }
    if (const auto* index = dynamic_cast<const TZadSqlCreateIndexCommand*>(&command)) {
        TZadTable* table = IndexTable(session, command);
        if (table == nullptr) return kNoTableForIndex;
        return table->CreateIndex(Narrow(index->IndexName), index->GetIndexKeyText(), {}, 0,
                                  index->Unique);
    }
    if (const auto* fulltext = dynamic_cast<const TZadSqlCreateFulltextIndexCommand*>(&command)) {
        TZadTable* table = IndexTable(session, command);
        if (table == nullptr) return kNoTableForIndex;
        // The column names are joined with commas and no blanks: the columns A, B and C give
        // "A,B,C".
        WideString columns;
        for (const WideString& column : fulltext->Columns) {
            if (!columns.empty()) columns += u',';
            columns += column;
        }
        return table->CreateFulltextIndex(Narrow(fulltext->IndexName), columns, {},
                                          Narrow(fulltext->Dictionary));
    }
    return kNoExecution;
}

// Builds the columns, keys, checks and foreign keys of the new table from the current ones plus
// the changes. The table itself is altered only by the last call, so a return before it, as for an
// unknown column, leaves the table as it was.
int16_t ExecuteAlterTable(TZadLocalSession& session, const TZadSqlCommand& command) {
    const auto* alter = dynamic_cast<const TZadSqlAlterTableCommand*>(&command);
    if (alter == nullptr) return kNoExecution;
    uint16_t slot = 0;
    TZadTable* table = OpenEngineTable(session, command, slot);
    if (table == nullptr || !table->IsOpen() || table->DataFile() == nullptr) {
        return kNotAnEngineTable;
    }

    // A level of 0 or less in the statement keeps the current level. The marking of defaults and
    // the new checks below use this value, so it has to be settled first.
    const int16_t level = alter->Level > 0 ? alter->Level : table->GetTableLevel();
    const int32_t capacity = table->DataFile()->Capacity();
    uint8_t encryption = alter->Encryption;
    WideString password = alter->Password;
    // Encryption and password are kept or replaced together. A statement that writes no
    // encryption, or asks for the classic kind with an empty password, keeps both current values.
    if (!alter->EncryptionWritten || (encryption == kEncryptionClassic && password.empty())) {
        encryption = table->DataFile()->EncryptionKind();
        password = table->DataFile()->Password();
    }

    // The current columns, each filled from itself.
    TZadFieldSpecList specs;
    for (int32_t column = 1; column <= table->GetColumnCount(); ++column) {
        TZadColumnDescription description;
        table->GetColumnDescription(column, description);
        TZadFieldSpec spec;
        // Holds the column's number in the old table, not its place in the list. After column 2 of
        // 3 is dropped, the remaining entries still name 1 and 3 as their sources.
        spec.SourceColumn = static_cast<int16_t>(column);
        spec.Name = table->GetColumnName(column);
        spec.Type = table->GetColumnType(column);
        spec.Flags = description.Flags;
        spec.Expression = rtl::AnsiToWide(description.Expression);
        spec.Text = rtl::AnsiToWide(description.Extra);
        // The text of a record-id column names other columns, so the rename step below has to find
        // the list of display fields here.
        if (spec.Type == kColumnRecordId) {
            const AnsiString fields = table->RecordIdDisplayFields();
            if (!fields.empty()) spec.Text = rtl::AnsiToWide(fields);
        }
        spec.Parameter = description.Detail;
        specs.push_back(std::move(spec));
    }

    // Changes apply in order, each to the list the earlier ones left: after a rename from A to B,
    // a later change must say B. An empty old name adds a column at the end. Otherwise the column
    // is dropped when there is no definition, redefined when there is an SQL type, and renamed in
    // the remaining case.
    for (int i = 0; i < alter->ChangeCount(); ++i) {
        const WideString& oldName = alter->OldName(i);
        if (oldName.empty()) {
            TZadFieldSpec spec;
            alter->FillColumnDescription(i + 1, spec);
            MarkClassicDefault(spec, level);
            specs.push_back(std::move(spec));
            continue;
        }
        // The old name is cut in the same way as a new one, so both sides of the comparison follow
        // the same length limit.
        const AnsiString field = NameField(oldName);
        const auto found = std::find_if(specs.begin(), specs.end(),
                                        [&](const TZadFieldSpec& s) { return s.Name == field; });
        if (found == specs.end()) {
            Record(session, kMsgNotAField, oldName);
            return kStatementFailed;
        }
        if (alter->ColumnDefinitions[static_cast<size_t>(i)] == nullptr) {
            specs.erase(found);
        } else if (alter->SqlType(i) != 0) {
            TZadFieldSpec spec;
            alter->FillColumnDescription(i + 1, spec);
            MarkClassicDefault(spec, level);
            // Name and source must be copied before the assignment overwrites the old entry. They
            // keep the column's name and its link to the old data, and the entry keeps its place
            // in the column order.
            spec.Name = found->Name;
            spec.SourceColumn = found->SourceColumn;
            *found = std::move(spec);
        } else {
            const WideString newName = rtl::AnsiToWide(NameField(alter->NewName(i)));
            found->Name = Narrow(newName);
            // Record-id columns refer to other columns by name, so each of their texts has to
            // follow the rename or it would still name the old column.
            for (TZadFieldSpec& spec : specs) {
                if (spec.Type != kColumnRecordId) continue;
                spec.Text = RenameIdentifier(spec.Text, rtl::AnsiToWide(field), newName);
            }
        }
    }

    TZadNamedDefs keys;
    if (table->HasPrimaryIndex()) {
        if (std::unique_ptr<TZadCandidateKeyDef> primary = table->GetPrimaryKeyDef()) {
            keys.Add(std::move(primary));
        }
    }
    // Dropping comes before adding, here and for the checks and foreign keys below. A statement
    // that drops constraint C1 and adds a new C1 therefore ends with the new one; in the other
    // order both would go.
    DropNamed(keys, *alter);
    AddCopies(keys, alter->Keys);

    TZadNamedDefs checks;
    for (int32_t i = 0; i < table->GetCheckCount(); ++i) {
        // The table hands out a pointer to a definition it keeps, so the list takes a clone. The
        // primary key above comes as an object of its own and is moved.
        if (TZadCheckDef* check = table->GetCheckDef(i)) checks.Add(check->Clone());
    }
    DropNamed(checks, *alter);
    for (int i = 0; i < alter->CheckCount(); ++i) checks.Add(alter->GetCheckDef(i, level));

    TZadNamedDefs foreignKeys;
    for (int32_t i = 0; i < table->GetForeignKeyCount(); ++i) {
        if (TZadForeignKeyDef* key = table->GetForeignKeyDef(i)) foreignKeys.Add(key->Clone());
    }
    DropNamed(foreignKeys, *alter);
    AddCopies(foreignKeys, alter->ForeignKeys);

    return session.AlterTable(slot, alter->Language, {}, &keys, &checks, &foreignKeys, specs,
                              capacity, level, password, encryption);
}

int16_t ExecuteUpdateIndex(TZadLocalSession& session, const TZadSqlCommand& command) {
    const auto* update = dynamic_cast<const TZadSqlUpdateIndexCommand*>(&command);
    if (update == nullptr) return kNoExecution;
    uint16_t slot = 0;
    TZadTable* table = OpenEngineTable(session, command, slot);
    if (table == nullptr || !table->IsOpen()) {
        Record(session, kMsgTableNotFound, command.TableName);
        return kNotAnEngineTable;
    }
    // The name "*" stands for all indexes of the chosen kind. A result that is not negative is
    // returned unchanged.
    if (update->IndexName == u"*") {
        const int16_t result =
            update->FullText ? table->RebuildFulltextIndexes() : table->RefillIndexes({});
        return result < 0 ? kStatementFailed : result;
    }
    const AnsiString name = Narrow(update->IndexName);
    // Without FULLTEXT in the statement the name is looked for among the ordinary indexes first,
    // and if it is not there, the search goes on among the full-text indexes.
    if (!update->FullText) {
        const int16_t n = table->IndexNumberOfFile(name);
        // Ordinary index numbers start at 0, so 0 is a hit here, while for the full-text search
        // below 0 means not found.
        if (n >= 0) {
            // A refill inside a transaction's undo log would keep the keys
            // of records a rollback takes away: the engine table's own
            // refusal, as for every other whole-index change.
            if (table->CheckStructureChange() < 0) return kStatementFailed;
            return table->FillIndex(n, true, table->GetCapacity(), {}) != 0 ? kStatementFailed
                                                                            : int16_t{0};
        }
    }
    const int32_t n = table->FindFulltextIndex(name);
    if (n <= 0) {
        Record(session, kMsgIndexMissing, update->IndexName);
        return kIndexUnknown;
    }
    return table->RebuildFulltextIndex(n, {}) != 0 ? kStatementFailed : int16_t{0};
}

int16_t ExecuteDrop(TZadLocalSession& session, const TZadSqlCommand& command) {
    const auto* drop = dynamic_cast<const TZadSqlDropCommand*>(&command);
    if (drop == nullptr) return kNoExecution;
    uint16_t slot = 0;
    TZadTable* table = OpenEngineTable(session, command, slot);
    if (table == nullptr || !table->IsOpen()) return kNotAnEngineTable;
    // DROP TABLE ends here: the session deletes the table by its name, and the pointer found above
    // is not used again.
    if (!drop->IsIndexDrop()) {
        return session.DeleteTable(Narrow(command.TableName), WideString(), {-1}, 1);
    }
    const AnsiString name = Narrow(drop->IndexName);
    // An ordinary index is preferred: if a full-text index has the same name, this statement drops
    // the ordinary one and leaves the other.
    const int16_t n = table->IndexNumberOfFile(name);
    if (n >= 0) return table->DropIndex(n) != 0 ? kStatementFailed : int16_t{0};
    const int32_t fulltext = table->FindFulltextIndex(name);
    if (fulltext <= 0) {
        Record(session, kMsgIndexMissing, drop->IndexName);
        return kIndexUnknown;
    }
    return table->DropFulltextIndex(fulltext) != 0 ? kStatementFailed : int16_t{0};
}

// Any tree that is not ALTER, UPDATE INDEX or DROP goes to ExecuteCreate, which answers
// kNoExecution when it is no CREATE statement either. No table is opened on this level, so
// OpenDdlTable must have been called before.
int16_t ExecuteDdl(TZadLocalSession& session, const TZadSqlCommand& command) {
    if (dynamic_cast<const TZadSqlAlterTableCommand*>(&command) != nullptr) {
        return ExecuteAlterTable(session, command);
    }
    if (dynamic_cast<const TZadSqlUpdateIndexCommand*>(&command) != nullptr) {
        return ExecuteUpdateIndex(session, command);
    }
    if (dynamic_cast<const TZadSqlDropCommand*>(&command) != nullptr) {
        return ExecuteDrop(session, command);
    }
    return ExecuteCreate(session, command);
}

}  // namespace zad
