/*
 * Opens a table through the engine's call interface and gives it the behaviour of a dataset:
 * definitions, index order, key searches and emptying. Opening runs in two steps, a relation
 * handle for the table and then a cursor on it; the definition readers ask through the relation,
 * while ordering, searching and emptying go through the cursor. Definitions are read at every
 * open, or on demand through a cursor opened just for that. Key searches write their values
 * through the ordinary field objects, which are pointed at a key buffer while the dataset is in
 * dsSetKey, and then hand that buffer to the engine. Engine results below zero are failures, which
 * either raise with the session's error or leave the item out or marked as defective.
 */
#include "engine/access/zad_table.h"

#include <cstring>

#include "engine/access/error_table.h"
#include "engine/access/handle_calls.h"
#include "engine/access/handle_records.h"
#include "engine/access/interface_texts.h"
#include "engine/access/zad_errors.h"
#include "engine/storage/zf_memory.h"
#include "platform/db/db_error.h"
#include "platform/db/db_messages.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/ansi_text.h"

namespace dac {
namespace {

using namespace db;
using namespace rtl::literals;
using zad::TzfMemory;

constexpr int kKeyBufferCount = 3;
constexpr int16_t kIndexNamesMax = 1023;
constexpr int16_t kDescriptionMax = 255;
constexpr uint8_t kAllRights = 0x0F;
constexpr int16_t kPrimaryIndex = 2;
constexpr int16_t kUniqueIndex = 1;
// Takes the place of an index's expression or field list when the engine can't describe the index,
// so it is text for the user and not something to parse.
constexpr std::string_view kDefectIndex = "DEFECT, DELETE AND RECREATE";

// Items of a list separated by separator; a separator between double
// quotes (or, with braces, between "{" and "}") does not separate.
std::vector<AnsiString> SplitList(std::string_view text, char separator, bool braces) {
    std::vector<AnsiString> items;
    AnsiString item;
    bool quoted = false;
    int depth = 0;
    for (const char ch : text) {
        // The quote characters are kept in the item; they only switch the splitting off and on.
        // With braces set, {a,b},c splits at "," into {a,b} and c, since the depth is 1 at the
        // first comma. A stray closing brace is ignored, so depth never falls below 0.
        if (ch == '"') quoted = !quoted;
        if (braces && ch == '{') ++depth;
        if (braces && ch == '}' && depth > 0) --depth;
        if (ch == separator && !quoted && depth == 0) {
            items.push_back(item);
            item.clear();
        } else {
            item += ch;
        }
    }
    // Empty text gives no items at all, but once a separator was seen the last item counts even
    // when empty: "a;" gives "a" and "". Callers that don't want empty items must drop them.
    if (!item.empty() || !items.empty()) items.push_back(item);
    return items;
}

AnsiString Replaced(AnsiString text, char from, char to) {
    for (char& ch : text) {
        if (ch == from) ch = to;
    }
    return text;
}

bool HasExtension(std::string_view name) {
    // The dot counts only when no path separator follows it: "dir.x\name" has no extension,
    // "dir\name.ind" has one.
    const size_t dot = name.find_last_of('.');
    return dot != std::string_view::npos && name.find_first_of("\\/", dot) == std::string_view::npos;
}

}  // namespace

// Field lists of the components are separated by ";", a ";" between double
// quotes not separating; the quotes stay.
std::vector<AnsiString> SplitFieldNames(std::string_view text) {
    std::vector<AnsiString> names;
    for (const AnsiString& item : SplitList(text, ';', false)) {
        // Blank items vanish here, so " a ;; b" gives just "a" and "b", and positions in the
        // result need not match positions in the text.
        const AnsiString name = rtl::Trim(item);
        if (!name.empty()) names.push_back(name);
    }
    return names;
}

TZadTable::TZadTable(TComponent* owner)
    : TZadDataSet(owner), indexDefs_(this), masterLink_(this) {
    // The link only reports that the master moved or went away; the table's own methods react to
    // it.
    masterLink_.OnMasterChange = [this](TMasterDataLink*) { MasterChanged(); };
    masterLink_.OnMasterDisable = [this](TMasterDataLink*) { MasterDisabled(); };
    // These two lists are filled when first asked for, even while the table is closed, because
    // ReadWithCursor supplies a cursor for the length of the read. The index definitions take the
    // same way through UpdateIndexDefs.
    fulltextIndexDefs_.OnRead = [this] { ReadWithCursor(&TZadTable::ReadFulltextIndexDefs); };
    ForeignKeyDefs().OnRead = [this] { ReadWithCursor(&TZadTable::ReadForeignKeyDefs); };
}

TZadTable::~TZadTable() {
    Destroying();
    // Closing must happen here and not be left to the base destructor: by then virtual calls no
    // longer reach this class's InternalClose, and the key buffers would not be freed.
    Close();
    masterLink_.SetDataSource(nullptr);
}

// ---- Properties ---------------------------------------------------------------------

void TZadTable::SetTableName(const AnsiString& name) {
    // While the component is being loaded the name is only stored, without the check for an
    // inactive table and without telling listeners.
    if ((ComponentState() & csLoading) != 0) {
        tableName_ = name;
        return;
    }
    if (name == tableName_) return;
    CheckInactive();
    tableName_ = name;
    DataEvent(dePropertyChange, 0);
}

void TZadTable::SetExclusive(bool value) {
    CheckInactive();
    exclusive_ = value;
}

void TZadTable::SetReadOnly(bool value) {
    CheckInactive();
    readOnly_ = value;
}

void TZadTable::SetTableLevel(int32_t level) {
    if (level < 1 || level > 5) DatabaseError("Gültige Tabellen-Level sind 1 bis 5"_ansi);
    SetTableLevelValue(level);
}

void TZadTable::SetFullTextTable(TZadTable* table) {
    if (fullTextTable_ == table) return;
    // The notification is moved from the old table to the new one, so that Notification can clear
    // the pointer when the table it refers to is destroyed first.
    if (fullTextTable_ != nullptr) fullTextTable_->RemoveFreeNotification(this);
    fullTextTable_ = table;
    if (table != nullptr) table->FreeNotification(this);
}

void TZadTable::Notification(TComponent* component, TOperation operation) {
    TZadDataSet::Notification(component, operation);
    if (operation != opRemove) return;
    if (component == fullTextTable_) fullTextTable_ = nullptr;
    // Goes through the setter instead of clearing the field, so that whatever else the setter does
    // for a changed source happens here too.
    if (component == masterSource_) SetMasterSource(nullptr);
}

// ---- Opening and closing ------------------------------------------------------------------

void TZadTable::OpenTable() {
    TZadDatabase* database = GetDatabase();
    if (tableName_.empty()) DatabaseErrorFmt("No table name defined for \"%s\".", {Name()});
    int16_t mode = database->GetOpenMode(exclusive_, kAllRights, FlushMode);
    // Only the value 1 turns the switch on; every other value is passed to the engine as 0.
    const uint8_t openSwitch = OpenSwitch == 1 ? 1 : 0;
    int16_t handle = database->CheckRelationOpen(tableName_, Password, openSwitch, mode);
    // The second try is made only for the general open failure and only when writing was asked for
    // in the first place. With the table or the database read-only the first result stands, and
    // any other error code is reported as it came.
    if (handle == zad::kZadOpenFailed && !readOnly_ && !database->ReadOnly()) {
        // Without the right to change it the table may still be read.
        mode = database->GetOpenMode(exclusive_, 0, FlushMode);
        handle = database->CheckRelationOpen(tableName_, Password, openSwitch, mode);
    }
    if (handle <= 0) {
        RaiseZadErrorFmt(database->SessionNumber(), "Opening table \"%s\"", {tableName_}, handle);
    }
    // Set only after the handle was found valid, so a failed open leaves the previous value alone.
    relation_ = handle;
}

void TZadTable::OpenCursorHandle() {
    GetDatabase();
    OpenTable();
    // A table component without a name gives "VCLTable_Orders" for the table Orders, a named one
    // "VCLTable_For_Orders"; the component's own name does not appear.
    const AnsiString name = (Name().empty() ? "VCLTable_" : "VCLTable_For_") + tableName_;
    const int16_t cursor = ZadCalls().ZadCreateCursor(relation_, name.c_str());
    if (cursor <= 0) RaiseZadErrorFmt(SessionOf(), "ZezarAD Tabelle %s öffnen"_ansi, {tableName_}, cursor);
    SetCursorHandle(cursor);
}

void TZadTable::InternalOpen() {
    // The base class goes first; the key buffers, index order and first position below build on
    // the dataset it has opened.
    TZadDataSet::InternalOpen();
    uint8_t info[zad::kTableInfoSize] = {};
    // When the engine gives no table information the open still goes on, and the language driver,
    // flag byte and capacity keep the values they had.
    if (ZadCalls().ZadGetTableInfo(relation_, info) >= 0) {
        LangDriver = zad::ReadRecordText(info, zad::kTableInfoDriverOffset, zad::kTableInfoDriverLength);
        flagByte_ = TzfMemory::ReadByte(info, zad::kTableInfoFlagOffset);
        Capacity = TzfMemory::ReadInteger(info, zad::kTableInfoCapacityOffset);
    }
    rangeActive_ = false;
    masterMarks_ = false;
    if (masterSource_ != nullptr) {
        SetupMasterLink();
        LinkToMaster();
    }
    // Can only take the right to modify away: a result the base class holds to be unchangeable
    // stays so even with readOnly_ off.
    SetCanModify(CanModify() && !readOnly_);
    keyBuffers_.clear();
    // The key buffers are ordinary record buffers, so fields can write into them and the engine
    // can read them like a record. They live from here to InternalClose.
    for (int i = 0; i < kKeyBufferCount; ++i) keyBuffers_.push_back(AllocRecordBuffer());
    keyIndex_ = 0;
    ReadIndexDefs();
    // Marking the lists as updated after reading them keeps the next access from reading them
    // again.
    indexDefs_.SetUpdated(true);
    ReadFulltextIndexDefs();
    fulltextIndexDefs_.SetUpdated(true);
    ReadCheckConstraints();
    ReadForeignKeyDefs();
    ForeignKeyDefs().SetUpdated(true);
    // Puts the cursor into the chosen order before InternalFirst, so that the first record is the
    // first of that order. An index that does not exist makes the whole open fail here.
    ApplyIndexName();
    InternalFirst();
}

void TZadTable::InternalClose() {
    for (TRecordBuffer& buffer : keyBuffers_) FreeRecordBuffer(buffer);
    keyBuffers_.clear();
    rangeActive_ = false;
    masterMarks_ = false;
    TZadDataSet::InternalClose();
}

void TZadTable::ReadWithCursor(void (TZadTable::*read)()) {
    // A cursor that is already open is used and left open; only one opened here is closed here.
    if (CursorHandle() > 0) {
        (this->*read)();
        return;
    }
    try {
        // Opening lies inside the try block, so a half-finished open is cleaned up as well as a
        // failed read, and the error still reaches the caller.
        OpenCursor(true);
        (this->*read)();
    } catch (...) {
        CloseCursor();
        throw;
    }
    CloseCursor();
}

void TZadTable::UpdateIndexDefs() {
    ReadWithCursor(&TZadTable::ReadIndexDefs);
}

// ---- The table's definitions ------------------------------------------------------------

void TZadTable::ReadIndexDefs() {
    indexDefs_.BeginUpdate();
    indexDefs_.Clear();
    // One byte more than the length given to the engine, and zeroed, so the text ends properly at
    // full length and reads as empty if nothing was written.
    char names[kIndexNamesMax + 1] = {};
    ZadCalls().ZadGetIndexNames(relation_, names, kIndexNamesMax);
    for (const AnsiString& item : SplitList(names, ',', false)) {
        const AnsiString name = rtl::Trim(item);
        if (name.empty()) continue;
        char description[kDescriptionMax + 1] = {};
        // The result carries two things: below zero the index is defective, otherwise it tells the
        // kind, compared with kPrimaryIndex and kUniqueIndex further down.
        const int16_t r = ZadCalls().ZadGetIndexDescription(relation_, name.c_str(), description,
                                                            kDescriptionMax, 1, 1);
        TIndexDef* def = indexDefs_.AddIndexDef();
        def->SetName(name);
        if (r < 0) {
            // Listed so the user sees the index and can build it again.
            def->SetExpression(AnsiString(kDefectIndex));
            continue;
        }
        const std::string_view text(description);
        TIndexOptions options = 0;
        // A leading parenthesis marks an expression index. It gets an expression and no field
        // list, so GetIndexField and PSGetKeyFields find no fields in it.
        if (!text.empty() && text.front() == '(') {
            def->SetExpression(AnsiString(text));
            options |= ixExpression;
        } else if (!text.empty()) {
            AnsiString fields;
            AnsiString descending;
            // Turns the engine's column list into the component's form. "-{Last,Name},City" splits
            // into two parts because the comma in braces does not separate; the first loses its
            // "-" and then its braces. Fields becomes "Last,Name;City" and DescFields "Last,Name".
            // The minus must go first, as the braces are only recognised at the very ends.
            for (const AnsiString& part : SplitList(text, ',', true)) {
                AnsiString field = rtl::Trim(part);
                bool desc = false;
                if (!field.empty() && field.front() == '-') {
                    desc = true;
                    field.erase(0, 1);
                }
                if (field.size() >= 2 && field.front() == '{' && field.back() == '}') {
                    field = field.substr(1, field.size() - 2);
                }
                if (desc) descending += (descending.empty() ? "" : ";") + field;
                fields += (fields.empty() ? "" : ";") + field;
            }
            def->SetFields(fields);
            def->SetDescFields(descending);
        }
        // A primary index is marked unique too, so code looking for a unique key needs to test
        // ixUnique alone.
        if (r == kPrimaryIndex) options |= ixPrimary | ixUnique;
        if (r == kUniqueIndex) options |= ixUnique;
        def->SetOptions(options);
    }
    indexDefs_.EndUpdate();
}

void TZadTable::ReadFulltextIndexDefs() {
    fulltextIndexDefs_.BeginUpdate();
    fulltextIndexDefs_.Clear();
    const int16_t count = ZadCalls().ZadGetFulltextIndexCount(relation_);
    // Full-text indexes are numbered from 1 to count, as foreign keys are; check constraints are
    // numbered from 0.
    for (int16_t i = 1; i <= count; ++i) {
        TZadFulltextIndexDef* def = fulltextIndexDefs_.Add();
        uint8_t record[zad::kFulltextRecordSize] = {};
        const int16_t r = ZadCalls().ZadGetFulltextIndexDef(relation_, i, record);
        // The name is taken before the result is checked, so that a defective index can still be
        // listed under it.
        def->SetName(zad::ReadRecordText(record, zad::kFulltextNameOffset, zad::kFulltextNameLength));
        if (r < 0) {
            def->Fields = AnsiString(kDefectIndex);
            continue;
        }
        def->Fields = Replaced(
            zad::ReadRecordText(record, zad::kFulltextColumnsOffset, zad::kFulltextColumnsLength), ',', ';');
        def->Dictionary =
            zad::ReadRecordText(record, zad::kFulltextDictionaryOffset, zad::kFulltextDictionaryLength);
    }
    fulltextIndexDefs_.EndUpdate();
}

void TZadTable::ReadCheckConstraints() {
    TCheckConstraints& constraints = Constraints();
    constraints.BeginUpdate();
    constraints.Clear();
    const int16_t count = ZadCalls().ZadGetCheckCount(relation_);
    for (int16_t i = 0; i < count; ++i) {
        uint8_t record[zad::kCheckRecordSize] = {};
        // A constraint that can't be read is left out of the list, unlike a defective index, which
        // stays listed with a marker.
        if (ZadCalls().ZadGetCheckDef(relation_, i, record) < 0) continue;
        TCheckConstraint* constraint = constraints.Add();
        constraint->Name = zad::ReadRecordText(record, zad::kCheckNameOffset, zad::kCheckNameLength);
        constraint->ImportedConstraint = rtl::WideToAnsi(
            zad::ReadRecordWideText(record, zad::kCheckConditionOffset, zad::kCheckConditionLength));
    }
    constraints.EndUpdate();
}

void TZadTable::ReadForeignKeyDefs() {
    TZadForeignKeyDefs& keys = ForeignKeyDefs();
    keys.BeginUpdate();
    keys.Clear();
    const int16_t count = ZadCalls().ZadGetForeignKeyCount(relation_);
    for (int16_t i = 1; i <= count; ++i) {
        uint8_t record[zad::kForeignKeyRecordSize] = {};
        if (ZadCalls().ZadGetForeignKeyDef(relation_, i, record) < 0) continue;
        TZadForeignKeyDef* key = keys.Add();
        key->SetName(zad::ReadRecordText(record, zad::kForeignKeyNameOffset, zad::kForeignKeyNameLength));
        key->ParentTableName =
            zad::ReadRecordText(record, zad::kForeignKeyParentOffset, zad::kForeignKeyParentLength);
        key->ParentFields = Replaced(
            zad::ReadRecordText(record, zad::kForeignKeyParentColumnsOffset, zad::kForeignKeyColumnsLength),
            ',', ';');
        key->ChildFields = Replaced(
            zad::ReadRecordText(record, zad::kForeignKeyChildColumnsOffset, zad::kForeignKeyColumnsLength),
            ',', ';');
        const auto action = [&](size_t offset) {
            const uint16_t value = TzfMemory::ReadWord(record, offset);
            // The word comes from the table, so it is checked before it becomes an enum value; one
            // above tiaCascade counts as tiaReject. Being unsigned, it needs no lower check.
            return value <= static_cast<uint16_t>(tiaCascade) ? static_cast<TZadForeignKeyAction>(value)
                                                              : tiaReject;
        };
        key->UpdateAction = action(zad::kForeignKeyUpdateOffset);
        key->DeleteAction = action(zad::kForeignKeyDeleteOffset);
    }
    keys.EndUpdate();
}

// ---- Indexes ---------------------------------------------------------------------------

AnsiString TZadTable::NormalizeIndexName(const AnsiString& name) const {
    // Table levels from 4 up name an index without a file extension, lower ones with it.
    // "Name.IND" becomes "Name" at level 4, and "Name" becomes "Name.ind" at level 3; a name that
    // already has some extension is kept there. The comparison ignores case, and a name that is
    // nothing but ".ind" is not cut down to an empty one.
    if (TableLevel() >= 4) {
        if (name.size() > 4 && rtl::AnsiSameText(std::string_view(name).substr(name.size() - 4), ".IND")) {
            return name.substr(0, name.size() - 4);
        }
        return name;
    }
    if (!name.empty() && !HasExtension(name)) return name + ".ind";
    return name;
}

void TZadTable::ApplyIndexName() {
    // The normalized form is stored back, so IndexName may read differently after opening than it
    // was set.
    indexName_ = NormalizeIndexName(indexName_);
    const int16_t r = ZadCalls().ZadSetIndex(CursorHandle(), indexName_.c_str());
    if (r == zad::kZadUnknownIndex) DatabaseErrorFmt("Index %s existiert nicht", {indexName_});
    if (r != 0) RaiseZadErrorFmt(SessionOf(), "Index %s existiert nicht", {indexName_}, r);
}

void TZadTable::SetIndexName(const AnsiString& name) {
    if (name == indexName_) return;
    // Without a cursor the name is only remembered; InternalOpen applies it, and a wrong name
    // shows up only then.
    if (CursorHandle() <= 0) {
        indexName_ = name;
        return;
    }
    if (Active()) {
        CheckBrowseMode();
        UpdateCursorPos();
    }
    const AnsiString previous = indexName_;
    // The range is ended while the old index is still set, because its marks belong to that
    // index's order.
    if (rangeActive_) EndMarks();
    indexName_ = name;
    try {
        ApplyIndexName();
    } catch (...) {
        // The cursor keeps its order; so does the component.
        indexName_ = previous;
        throw;
    }
    if (Active()) {
        // The record stays current while its neighbours change with the new order, so the buffers
        // are filled again around it. An empty table has no record to position on.
        if (!IsEmpty()) SetPositionState(0);
        Resync(0);
    }
}

AnsiString TZadTable::GetOrderingName() {
    return indexName_.empty() ? TZadDataSet::GetOrderingName() : indexName_;
}

AnsiString TZadTable::IndexKeyDescription() {
    if (indexName_.empty()) return {};
    char text[kDescriptionMax + 1] = {};
    if (ZadCalls().ZadGetIndexDescription(relation_, indexName_.c_str(), text, kDescriptionMax, 0, 1) < 0) {
        return {};
    }
    return text;
}

TField* TZadTable::GetIndexField(int index) {
    indexDefs_.Update();
    const AnsiString name = NormalizeIndexName(indexName_);
    TIndexDef* def = nullptr;
    for (int i = 0; i < indexDefs_.Count() && def == nullptr; ++i) {
        // Names are compared without regard to case, and the wanted one is normalized first so
        // that it has the form the table's level uses.
        if (rtl::AnsiSameText(indexDefs_.Items(i)->Name(), name)) def = indexDefs_.Items(i);
    }
    if (def == nullptr) DatabaseErrorFmt("Index \"%s\" nicht vorhanden", {name});
    const std::vector<AnsiString> fields = SplitList(def->Fields(), ';', false);
    // An index without a field list, such as an expression index, gives no items, so every
    // position fails here with the field index error.
    if (index < 0 || index >= static_cast<int>(fields.size())) DatabaseError(kSFieldIndexError);
    return FieldByName(rtl::Trim(fields[static_cast<size_t>(index)]));
}

AnsiString TZadTable::PSGetKeyFields() {
    // A closed table is asked about only if its file exists; without this check, reading the
    // definitions would try to open a missing table and raise instead of returning no key.
    const bool exists = Active() || (GetDatabase() != nullptr &&
                                     ZadCalls().ZadTableFileExists(SessionOf(), tableName_.c_str()) == 1);
    if (!exists) return {};
    indexDefs_.Update();
    for (int i = 0; i < indexDefs_.Count(); ++i) {
        TIndexDef* def = indexDefs_.Items(i);
        // Takes the first unique index in list order, which need not be the primary one. Every
        // field of it must be known to the dataset or its field definitions, or the next index is
        // tried.
        if ((def->Options() & ixUnique) == 0 || def->Fields().empty()) continue;
        bool all = true;
        for (const AnsiString& field : SplitFieldNames(def->Fields())) {
            all = all && (FindField(field) != nullptr || FieldDefs().IndexOfName(field) >= 0);
        }
        if (all) return def->Fields();
    }
    return {};
}

// ---- Key searches ---------------------------------------------------------------------------

TRecordBuffer TZadTable::GetActiveRecordBuffer() {
    // This switch is what lets field objects fill a search key: in dsSetKey their reads and writes
    // land in the key buffer and not in the current record.
    if (State() == dsSetKey && static_cast<size_t>(keyIndex_) < keyBuffers_.size()) {
        return keyBuffers_[static_cast<size_t>(keyIndex_)];
    }
    return TZadDataSet::GetActiveRecordBuffer();
}

void TZadTable::InitKeyBuffer(int index) {
    // The checked access throws when the table is closed, since there are no key buffers then.
    TRecordBuffer buffer = keyBuffers_.at(static_cast<size_t>(index));
    DropBufferCaches(buffer);
    std::memset(buffer, 0, static_cast<size_t>(RecordBufferSize()));
}

void TZadTable::SetKeyFields(const std::vector<TVariant>& values) {
    CheckActive();
    keyIndex_ = 0;
    InitKeyBuffer(keyIndex_);
    // Must stand before the loop, as the assignments below reach the key buffer only in dsSetKey;
    // before this line they would go to the current record.
    TTempState temp(*this, dsSetKey);
    for (size_t i = 0; i < values.size(); ++i) {
        // The values follow the field order of the active index. Fewer values than fields leave
        // the rest of the key zeroed; more raise the field index error.
        GetIndexField(static_cast<int>(i))->SetAsVariant(values[i]);
    }
}

void TZadTable::EditKey() {
    CheckBrowseMode();
    // The buffer is not cleared, so the values of the last search are still there to be changed;
    // SetKeyFields, by contrast, starts from an empty key.
    keyIndex_ = 0;
    SetState(dsSetKey);
    DataEvent(deDataSetChange, 0);
}

bool TZadTable::FindKey(const std::vector<TVariant>& values) {
    CheckBrowseMode();
    SetKeyFields(values);
    return GotoKey();
}

void TZadTable::FindNearest(const std::vector<TVariant>& values) {
    CheckBrowseMode();
    SetKeyFields(values);
    GotoNearest();
}

bool TZadTable::GotoKey() {
    CheckBrowseMode();
    DoBeforeScroll();
    CursorPosChanged();
    if (indexName_.empty()) DatabaseError("GotoKey benötigt einen aktiven Index"_ansi);
    // Asks for an exact match, where GotoNearest passes 0. A result of 0 means not found and
    // leaves by returning false, without resynchronizing or calling DoAfterScroll; above 0 the
    // cursor stands on the record.
    uint8_t exact = 1;
    const int32_t r = ZadCalls().ZadFindKey(CursorHandle(), indexName_.c_str(), keyBuffers_.at(0),
                                            RecordBufferSize(), &exact);
    if (r < 0) RaiseZadError(SessionOf(), "Schlüsselsuche nach Datensatz"_ansi, static_cast<int16_t>(r));
    if (r == 0) return false;
    SetPositionState(0);
    Resync(rmExact | rmCenter);
    DoAfterScroll();
    return true;
}

void TZadTable::GotoNearest() {
    CheckBrowseMode();
    DoBeforeScroll();
    CursorPosChanged();
    if (indexName_.empty()) DatabaseError("GotoKey benötigt einen aktiven Index"_ansi);
    uint8_t exact = 0;
    const int32_t r = ZadCalls().ZadFindKey(CursorHandle(), indexName_.c_str(), keyBuffers_.at(0),
                                            RecordBufferSize(), &exact);
    if (r < 0) {
        RaiseZadError(SessionOf(), "Suche nach Datensatz mit bester Übereinstimmung"_ansi,
                      static_cast<int16_t>(r));
    }
    // Errors have already raised, so this is the case of no record at or after the key; the
    // dataset goes to its last record instead.
    if (r < 1) {
        Last();
        return;
    }
    SetPositionState(0);
    // Without rmExact, which GotoKey does pass, since the record found here need not match the
    // key.
    Resync(rmCenter);
    DoAfterScroll();
}

// ---- Emptying ----------------------------------------------------------------------------

void TZadTable::EmptyTable() {
    // Remembers who opened the table, so that a table the caller had open stays open and one
    // opened here is closed again on success and on failure.
    const bool openedHere = !Active();
    if (openedHere) Open();
    try {
        CheckBrowseMode();
        const int16_t r = ZadCalls().ZadEmptyTable(CursorHandle());
        if (r < 0) RaiseZadErrorFmt(SessionOf(), "Tabelle %s löschen"_ansi, {tableName_}, r);
        // The buffers still hold records that no longer exist, so they are cleared before First
        // reads again and before listeners are told.
        ClearBuffers();
        First();
        DataEvent(deDataSetChange, 0);
    } catch (...) {
        if (openedHere) Close();
        throw;
    }
    if (openedHere) Close();
}

}  // namespace dac
