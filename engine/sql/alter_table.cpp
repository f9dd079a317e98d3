// Rebuilding a table with a new definition.
//
// The rebuilt table is made beside the old one as its work table (the file
// name with its first character replaced by "~"), filled from the old one
// through a column mapping; the user indexes and, from level 4 on, the
// full-text indexes are made again on it with their columns renamed. Then
// it takes the old table's place:
//
//   1. the old table's files move aside (each name + "~");
//   2. the work table is renamed to the table's own name;
//   3. the table reopens in its slot on the new files;
//   4. the files set aside are deleted, with the relation tables of Relation
//      columns that were dropped.
//
// Steps 1, 2 and the deletion of step 4 are the phases of one change under
// the marks of both names (file_change.h): a kill or a loss of power leaves
// the table whole with its old or its new definition, and the next look at
// either name finishes the change. Until the table reopened in step 3 the
// old files stand ready: any failure takes the change back and the table
// reopens as it was. Until the change begins the work table lies under its
// own creation mark (creation_mark.h), which the change's mark replaces: a
// kill before leaves it to the next look at the table, which deletes it,
// and a failure deletes it here, so no work table outlasts its rebuild. A copy stopped by the callback fails with 114, and a
// copy that appended fewer records than the old table holds (a new unique
// key over duplicates) with 30: no row is ever lost silently.

#include <algorithm>

#include "engine/language/column_defs.h"
#include "engine/language/services.h"
#include "engine/sql/accessor.h"
#include "engine/sql/engine_table.h"
#include "engine/sql/local_session.h"
#include "engine/storage/collation.h"
#include "engine/storage/data_file.h"
#include "engine/storage/engine_log.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/file_change.h"
#include "engine/storage/file_names.h"
#include "engine/storage/fulltext_index.h"
#include "engine/storage/index_file.h"
#include "engine/storage/os_error.h"

namespace zad {

namespace {

constexpr int16_t kMsgNoRestructureRight = 66;
constexpr int16_t kMsgNoFreeSlot = 94;
constexpr int16_t kMsgRelationInUse = 175;
constexpr int16_t kMsgDuplicateKey = 30;
constexpr int16_t kMsgCancelled = 114;
constexpr int16_t kMsgCannotMove = 3;
constexpr int16_t kMsgIndexUnusable = 6;
constexpr int32_t kUserIndexKind = 1;
constexpr std::string_view kAsideSuffix = "~";

// A field-list text ("Name, -Ort:10", names possibly as "${name}") with
// each column renamed from its old to its new name; false when a column has
// no new one.
bool RenameFieldText(const AnsiString& text, TZadRelation& from, TZadRelation& to,
                     const std::vector<int16_t>& newOf, AnsiString& result) {
    result.clear();
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == AnsiString::npos) end = text.size();
        AnsiString field = text.substr(start, end - start);
        while (!field.empty() && field.front() == ' ') field.erase(0, 1);
        AnsiString prefix;
        if (!field.empty() && field.front() == '-') {
            prefix = "-";
            field.erase(0, 1);
        }
        AnsiString suffix;
        if (const size_t colon = field.rfind(':');
            colon != AnsiString::npos && field.find('}', colon) == AnsiString::npos) {
            suffix = field.substr(colon);
            field.erase(colon);
        }
        if (field.size() > 3 && field.compare(0, 2, "${") == 0 && field.back() == '}') {
            field = field.substr(2, field.size() - 3);
        }
        const int32_t column = from.ColumnNumberByName(field);
        if (column < 1 || static_cast<size_t>(column) >= newOf.size() ||
            newOf[static_cast<size_t>(column)] <= 0) {
            return false;
        }
        if (!result.empty()) result += ", ";
        result +=
            prefix + "${" + to.GetColumnName(newOf[static_cast<size_t>(column)]) + "}" + suffix;
        start = end + 1;
    }
    return true;
}

}  // namespace

std::vector<AnsiString> TZadLocalSession::TableFiles(TZadTable& table) {
    std::vector<AnsiString> files;
    files.push_back(table.FileName());
    for (int16_t index = 0; index <= table.GetIndexCount() && index < kIndexSlotTableSize;
         ++index) {
        if (const TZadIndexFile* file = table.GetIndexFile(index)) {
            files.push_back(file->StorageName());
        }
    }
    for (int32_t n = 1; n <= table.GetFulltextIndexCount(); ++n) {
        if (const TZadFulltextIndex* index = table.GetFulltextIndex(n)) {
            files.push_back(index->StorageName());
        }
    }
    if (table.GetTableLevel() < 2 && table.GetIndexCount() > 5) {
        files.push_back(ChangeFileExt(table.FileName(), ".cin"));
    }
    if (table.MemoFile() != nullptr) files.push_back(ChangeFileExt(table.FileName(), ".mmo"));
    if (table.BlobFile() != nullptr) files.push_back(ChangeFileExt(table.FileName(), ".blb"));
    return files;
}

int16_t TZadLocalSession::AlterTable(uint16_t slot, std::string_view driver,
                                     const TZadCopyProgress& progress, const TZadNamedDefs* keys,
                                     const TZadNamedDefs* checks, const TZadNamedDefs* foreignKeys,
                                     const TZadFieldSpecList& specs, int32_t capacity,
                                     int16_t level, const WideString& password,
                                     uint8_t encryption) {
    TZadTable* table = SlotTable(slot);
    constexpr uint16_t kNeeded =
        kRelationRightAppend | kRelationRightModify | kRelationRightStructure;
    if (table == nullptr) return Fail(kMsgNoRestructureRight);
    if (const int16_t refused = BeforeStructureChange(table->GetTableName()); refused < 0) {
        return refused;
    }
    if ((table->Flags & kNeeded) != kNeeded) {
        return Fail(kMsgNoRestructureRight, table->GetTableName());
    }
    if (CountOpenRelations() > 252) return Fail(kMsgNoFreeSlot);

    const AnsiString ownFile = table->FileName();
    const AnsiString folder = table->GetFolder();
    const AnsiString fileOnly = ownFile.substr(folder.size());
    const AnsiString workFile = TZadTable::WorkTableFileName(ownFile);
    const uint16_t savedFlags = table->Flags;
    WideString usedPassword = password;
    if (usedPassword.empty() && encryption != 1 && table->DataFile() != nullptr) {
        usedPassword = table->DataFile()->Password();
    }

    // What the rebuild needs of the old table, read while it is open: the
    // user indexes, its Relation columns' tables, its record count.
    struct TIndexCopy {
        AnsiString Name;
        AnsiString Fields;  // with the old names
        bool Unique;
    };
    std::vector<TIndexCopy> indexes;
    const int16_t newLevel = level < 1 || level > 5 ? int16_t{5} : level;
    for (int16_t n = 0; n <= table->GetIndexCount() && n < kIndexSlotTableSize; ++n) {
        TZadIndexFile* file = table->GetIndexFile(n);
        if (file == nullptr || table->GetIndexNameKind(file->IndexName()) != kUserIndexKind) {
            continue;
        }
        if (!table->EnsureIndexLoaded(n) || file->IsExpressionIndex()) continue;
        AnsiString name = file->IndexName();
        name = newLevel > 3 ? ExtractNameOnly(name) : ChangeFileExt(name, ".$$i");
        indexes.push_back(
            {name, table->GetIndexDefinitionText(n, true, 0, false), file->IsUnique()});
    }

    // Step 2: the table reopens exclusively in its slot.
    int16_t result = CloseRelation(slot, true, false);
    if (result == -kMsgRelationInUse) {
        CloseRelations(true, false);
        result = CloseRelation(slot, true, false);
    }
    if (result < 0) return result;
    table->SetFlags(kRebuildFlags);
    result = ReactivateRelation(slot, 1);

    uint16_t work = 0;
    TZadTable* rebuilt = nullptr;
    bool workMade = false;
    // The work table's creation mark, held from its creation until the
    // switch begins: a kill meanwhile leaves it to whoever looks next at
    // the table (or at the work table's name), who deletes the work table.
    std::unique_ptr<TZadCreationMark> workMark;
    std::vector<int16_t> mapping;
    std::unique_ptr<TZadFileChange> change;
    std::vector<AnsiString> droppedRelationTables;
    std::vector<std::pair<AnsiString, AnsiString>> renamedRelationTables;
    const auto fail = [&](int16_t code) -> int16_t {
        const int16_t lastCode = services_->LastErrorCode;
        const WideString lastText = services_->ErrorArgument;
        if (rebuilt != nullptr && workMark == nullptr) workMark = rebuilt->ReleaseCreationMark();
        if (workMark == nullptr) workMark = std::move(kept_creation_);
        if (work != 0 && SlotRelation(work) != nullptr) CloseRelation(work, true, true);
        TzfFileSystem* files = services_->FileSystemFor(ExtractFileDir(ownFile));
        AnsiString failed;
        if (change != nullptr && change->IsHeld()) {
            // The old files back to their names, the rebuilt ones back to
            // the work table's, which go while the marks still stand; what
            // stays is taken back (and deleted) by the next look.
            if (change->TakeBack(failed) && change->DeleteBroughtIn(failed)) {
                change->End(failed);
            } else {
                EngineLog("\"" + ownFile + "\": a rebuild that failed cannot be taken back: \"" +
                          failed + "\" stays");
            }
        } else if (workMark != nullptr && workMark->IsHeld() && files != nullptr) {
            // The work table goes under its mark; a file that stays keeps
            // the mark for the next look.
            if (!workMark->DeleteFiles(*files, folder, {}, failed) || !workMark->Remove()) {
                EngineLog("\"" + ownFile + "\": the work table of a rebuild that failed stays: \"" +
                          (failed.empty() ? workMark->Name() : failed) + "\"");
            }
        } else if (workMark != nullptr && files != nullptr) {
            // Its mark went as the switch began, and the change's marks were
            // not made: the files it named go.
            for (const AnsiString& name : workMark->Names()) files->DeleteFile(folder + name);
        } else if (workMade) {
            // Its open failed and let the mark go: it is cleared as a dead
            // creator's.
            TableFileExists(workFile);
        }
        workMark.reset();
        kept_creation_.reset();
        change.reset();
        table->SetChangeHeld(false);
        CloseRelation(slot, true, false);
        table->SetFlags(savedFlags);
        if (ReactivateRelation(slot, 0) < 0 && !table->IsOpen()) {
            // Not open again (another workstation's transaction kept its
            // lock past the wait): the slot goes rather than hold a table
            // without files, and the next use of the name opens it afresh.
            CloseRelation(slot, true, true);
        } else {
            // Once step 12 took the slot out of the context, the table
            // opened without its accessor, through which its SQL checks
            // bind their names: it gets it back, and its checks compile
            // again.
            if (GetAccessor(slot) == nullptr && SlotRelation(slot) != nullptr) {
                AddDefaultAccessor(slot);
            }
            if (table->IsOpen()) PrepareChecks(*table);
        }
        if (lastCode != 0) services_->SetError(static_cast<int16_t>(-lastCode), lastText);
        return code;
    };
    if (result < 0) return fail(result);
    const int32_t oldCount = table->GetRecordCount();

    // Step 3: a work table left behind by an earlier rebuild goes.
    if (TableFileExists(workFile)) {
        result = DeleteTable(workFile, usedPassword, {}, 0);
        if (result < 0 && result != -kMsgFileNotFound) return fail(result);
    }
    if (CountOpenRelations() == 1) services_->UnloadLanguageDriver();

    // Step 4: the work table, under its creation mark until the switch
    // begins (the open takes the mark over).
    keep_creation_ = true;
    result = CreateTable(workFile, driver, table, 2, keys, checks, foreignKeys, specs, capacity,
                         level, usedPassword, encryption);
    if (result < 0) return fail(result);
    workMade = true;
    const int16_t opened = OpenTableFile(workFile, usedPassword, true, 0, true, kRebuildFlags);
    if (opened < 0) return fail(opened);
    work = static_cast<uint16_t>(opened);
    rebuilt = SlotTable(work);

    // Step 5: the mapping, and the Relation columns that keep or change
    // their tables.
    mapping.assign(static_cast<size_t>(kColumnMappingTargetOffset) + 1, 0);
    std::vector<int16_t> newOf(static_cast<size_t>(table->GetColumnCount()) + 1, 0);
    int16_t pairs = 0;
    for (int32_t column = 1; column <= rebuilt->GetColumnCount(); ++column) {
        if (static_cast<size_t>(column) > specs.size()) break;
        const int16_t source = specs[static_cast<size_t>(column - 1)].SourceColumn;
        if (source <= 0 || source > table->GetColumnCount()) continue;
        if (!IsConvertibleColumn(slot, source, work, column)) continue;
        ++pairs;
        mapping.resize(static_cast<size_t>(kColumnMappingTargetOffset + pairs) + 1, 0);
        mapping[static_cast<size_t>(pairs)] = source;
        mapping[static_cast<size_t>(kColumnMappingTargetOffset + pairs)] =
            static_cast<int16_t>(column);
        newOf[static_cast<size_t>(source)] = static_cast<int16_t>(column);
    }
    mapping[0] = pairs;
    for (int32_t column = 1; column <= table->GetColumnCount(); ++column) {
        if (table->GetColumnType(column) != kColumnRelation) continue;
        const AnsiString oldRel = table->GetRelationTableFileName(table->GetColumnName(column));
        if (!TZadRelation::IsPlainIndexName(oldRel)) continue;
        const int16_t target = newOf[static_cast<size_t>(column)];
        if (target <= 0 || rebuilt->GetColumnType(target) != kColumnRelation) {
            droppedRelationTables.push_back(folder + oldRel);
            continue;
        }
        const AnsiString newRel = rebuilt->GetRelationTableFileName(rebuilt->GetColumnName(target));
        if (CollateCompare(oldRel, newRel) != 0 && TZadRelation::IsPlainIndexName(newRel)) {
            renamedRelationTables.emplace_back(folder + oldRel, folder + newRel);
        }
    }

    // Step 6: the user indexes follow their columns.
    for (const TIndexCopy& index : indexes) {
        AnsiString fields;
        if (!RenameFieldText(index.Fields, *table, *rebuilt, newOf, fields)) {
            return fail(Fail(kMsgBadIndexDefinition, index.Name));
        }
        result =
            rebuilt->CreateIndex(index.Name, rtl::AnsiToWide(fields), {}, capacity, index.Unique);
        if (result < 0) return fail(result);
    }

    // Step 7: the records.
    if (IZadAccessor* base = GetAccessor(slot)) base->SetAccess(0, 255);
    bool stopped = false;
    const TZadCopyProgress watch = [&](int32_t done, int32_t total) {
        const int32_t answer = progress ? progress(done, total) : 0;
        if (answer == 1) stopped = true;
        return answer;
    };
    const int32_t copied = CopyRecords(slot, work, watch, u"", mapping);
    if (copied < 0) return fail(static_cast<int16_t>(copied));
    if (stopped) return fail(Fail(kMsgCancelled));
    if (copied < oldCount) return fail(Fail(kMsgDuplicateKey, table->GetTableName()));

    // Step 8: from level 4 on the full-text indexes follow their columns,
    // filled from the copied records.
    if (newLevel > 3) {
        for (int32_t n = 1; n <= table->GetFulltextIndexCount(); ++n) {
            const TZadFulltextIndex* index = table->GetFulltextIndex(n);
            if (index == nullptr) continue;
            if (!table->IsFulltextIndexOpen(n)) {
                return fail(services_->LastErrorCode < 0
                                ? services_->LastErrorCode
                                : Fail(kMsgIndexUnusable, index->IndexName()));
            }
            std::u16string columns;
            for (const int16_t column : index->Columns()) {
                if (column < 1 || static_cast<size_t>(column) >= newOf.size() ||
                    newOf[static_cast<size_t>(column)] <= 0) {
                    return fail(Fail(kMsgBadIndexDefinition, index->IndexName()));
                }
                if (!columns.empty()) columns += u",";
                columns +=
                    rtl::AnsiToWide(rebuilt->GetColumnName(newOf[static_cast<size_t>(column)]));
            }
            result = rebuilt->CreateFulltextIndex(index->IndexName(), columns, {},
                                                  index->DictionaryName());
            if (result < 0) return fail(result);
        }
    }

    // Work indexes of the small levels get their lasting extension.
    if (newLevel <= 3) {
        for (int16_t n = 0; n <= rebuilt->GetIndexCount() && n < kIndexSlotTableSize; ++n) {
            TZadIndexFile* file = rebuilt->GetIndexFile(n);
            if (file == nullptr) continue;
            AnsiString dir, base, ext;
            SplitFileName(file->IndexName(), dir, base, ext);
            if (ext != ".$$i") continue;
            result = rebuilt->RenameIndex(n, ChangeFileExt(file->IndexName(), ".ind"));
            if (result < 0) return fail(result);
        }
    }
    if (const int16_t flushed = rebuilt->Flush(false); flushed < 0) return fail(flushed);
    if (const int16_t synced = rebuilt->SyncFiles(); synced < 0) return fail(synced);

    // Step 9: the change, planned and marked while both tables are held:
    // the old files aside, the rebuilt ones named, the old ones deleted.
    const std::vector<AnsiString> oldFiles = TableFiles(*table);
    std::vector<TZadTable::TRenamedFile> moves;
    result = rebuilt->PlanRename(fileOnly, oldFiles, moves);
    if (result < 0) return fail(result);
    TzfFileSystem* fileSystem = services_->FileSystemFor(ExtractFileDir(ownFile));
    if (fileSystem == nullptr) return fail(Fail(kMsgCannotMove, ownFile));
    TZadFilePhase aside;
    TZadFilePhase named;
    TZadFilePhase gone;
    for (const AnsiString& file : oldFiles) {
        const AnsiString away = file + AnsiString(kAsideSuffix);
        // One an earlier version's rebuild left beside the file it set aside.
        if (FileSystemFileExists(*fileSystem, file) && FileSystemFileExists(*fileSystem, away)) {
            fileSystem->DeleteFile(away);
        }
        aside.push_back({file, away});
        gone.push_back({away, {}});
    }
    for (const TZadTable::TRenamedFile& move : moves) named.push_back({move.From, move.To});
    change = table->NewFileChange();
    if (change == nullptr) return fail(Fail(kMsgCannotMove, ownFile));
    // The work table's creation mark gives way to the change's mark there.
    workMark = rebuilt->ReleaseCreationMark();
    if (const int32_t error = change->Begin({table->ChangeMarkName(), rebuilt->ChangeMarkName()},
                                            {aside, named, gone}, workMark.get());
        error != 0) {
        change.reset();
        const bool taken = error == kWinErrorAlreadyExists || error == kWinErrorSharingViolation;
        return fail(Fail(taken ? static_cast<int16_t>(kMsgTableFileExists) : kMsgCannotMove,
                         table->ChangeMarkName()));
    }
    // The table reopens under the marks this session holds.
    table->SetChangeHeld(true);

    // Both tables close; the rebuilt one writes the index list of its new
    // name first.
    result = CloseRelation(slot, true, false);
    if (result < 0) return fail(result);
    result = rebuilt->TakeNewNames(fileOnly);
    if (result < 0) return fail(result);

    // Step 10: the old files aside, the rebuilt ones named; the rebuilt
    // table must open under the table's name.
    AnsiString failed;
    if (!change->Run(0, failed) || !change->Run(1, failed)) {
        return fail(Fail(kMsgCannotMove, failed));
    }
    rebuilt->SetChangeHeld(true);
    result = rebuilt->ReopenUnderName(ownFile);
    if (result < 0) return fail(result);
    result = CloseRelation(work, true, true);
    work = 0;
    rebuilt = nullptr;
    if (result < 0) return fail(result);

    // Step 11: relation tables of renamed Relation columns.
    for (const auto& [from, to] : renamedRelationTables) {
        if (TableFileExists(to)) DeleteTable(to, {}, {}, 0);
        RenameTable(from, to, {});
    }

    // Step 12: the table reopens on its new files.
    RemoveFromContext(slot);
    table->SetFlags(savedFlags);
    table->SetPassword(usedPassword);
    result = ReactivateRelation(slot, 0);
    // The new files give way to the old ones.
    if (result < 0) return fail(result);
    OpenLinkedTables(slot, table->Flags);
    ResolveLinks(1);
    auto accessor = std::make_unique<TZadAccessor>(*this, "AlterTable_Base", slot);
    TZadAccessor& added = *accessor;
    context_->AddAccessor(std::move(accessor));
    added.First();
    PrepareChecks(*table);

    // Step 13: what was set aside goes now, then the marks. A file that
    // stays aside (another process opened it just before it was set aside,
    // and lets it go on finding the marks) keeps the marks, let go: the
    // next look at the table deletes it and ends the change.
    if (!change->Run(2, failed)) {
        EngineLog("\"" + ownFile + "\": a file set aside by a rebuild stays: \"" + failed + "\"");
    } else if (!change->End(failed)) {
        EngineLog("\"" + ownFile + "\": the mark of a finished rebuild stays: \"" + failed + "\"");
    }
    workMark.reset();
    change.reset();
    table->SetChangeHeld(false);
    for (const AnsiString& relationTable : droppedRelationTables) {
        if (TableFileExists(relationTable)) DeleteTable(relationTable, {}, {}, 0);
    }
    return 0;
}

}  // namespace zad
