// Master/detail links, ranges and word filters of the table component.

#include "engine/access/format_value_literal.h"
#include "engine/access/handle_calls.h"
#include "engine/access/handle_records.h"
#include "engine/access/interface_texts.h"
#include "engine/access/zad_errors.h"
#include "engine/access/zad_table.h"
#include "platform/db/db_error.h"
#include "platform/db/db_messages.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/ansi_text.h"

namespace dac {
namespace {

using namespace db;
using namespace rtl::literals;

// The text buffers below are declared one byte larger than the limit passed to the engine and
// start zeroed, which leaves room for a terminating zero.
constexpr int16_t kTextMax = 255;
constexpr int16_t kTableNameMax = 44;
// The engine's AutoInc column type, and the column name in a column
// information record.
constexpr int16_t kColumnAutoInc = 9;
constexpr size_t kInfoNameOffset = 2;
constexpr size_t kInfoNameLength = 40;
// ZadSearch: mark the records found.
constexpr int16_t kSearchMark = 1;
// ZadSetWordFilter modes: the hits alone, or the hits among the filter's
// records.
constexpr int16_t kWordsOnly = 1;
// Chosen by ApplyFilter when a filter text is set as well, so the words narrow that filter instead
// of replacing it.
constexpr int16_t kWordsInFilter = 6;
constexpr std::u16string_view kWordCharacters = u"_0123456789";
// A condition no record meets: a value that names nothing.
constexpr std::u16string_view kNoRecord = u"False";

// The engine's progress callback receives only two numbers, so the table to notify is passed
// through this variable. It is per thread, so filters running on two threads do not report to each
// other's table.
thread_local TZadTable* g_progressTable = nullptr;

// The file name of a table name without folder and without ".dat".
AnsiString BareTableName(const AnsiString& tableName) {
    // "data\Orders.dat" loses its first five characters and then the last four, giving "Orders".
    // The size test needs more than four characters, so a name that is just ".dat" is kept and the
    // result does not become empty through this step.
    AnsiString name = tableName;
    const size_t slash = name.find_last_of("\\/");
    if (slash != AnsiString::npos) name.erase(0, slash + 1);
    if (name.size() > 4 && rtl::AnsiSameText(std::string_view(name).substr(name.size() - 4), ".dat")) {
        name.resize(name.size() - 4);
    }
    return name;
}

// "$a;$b" for "a;b": a field list of a link expression.
AnsiString LinkFieldList(const AnsiString& fields) {
    // The separator changes as well: "Nr;Pos" becomes "$Nr,$Pos". An empty list stays empty, which
    // BuildLinkExpression turns into "[]".
    if (fields.empty()) return {};
    AnsiString out = "$";
    for (const char ch : fields) {
        if (ch == ';') {
            out += ",$";
        } else {
            out += ch;
        }
    }
    return out;
}

// No parts give an empty text, which SetRange replaces by a condition that all records meet.
WideString Joined(const std::vector<WideString>& parts) {
    WideString out;
    for (const WideString& part : parts) {
        if (!out.empty()) out += u" and ";
        out += part;
    }
    return out;
}

}  // namespace

int16_t KeywordFilterProgressCallback(int32_t done, int32_t total) {
    // The product is formed in 64 bits because done * 100 can leave the 32-bit range: 30,000,000
    // of 60,000,000 gives 3,000,000,000 before the division brings it to 50. A total of zero or
    // less is reported as 100 and avoids the division.
    const auto percent = static_cast<uint8_t>(total <= 0 ? 100 : static_cast<int64_t>(done) * 100 / total);
    TZadTable* table = g_progressTable;
    bool stop = false;
    // The handler receives stop by reference. Without a table or handler it stays false and the
    // filter runs on.
    if (table != nullptr && table->OnProgress) table->OnProgress(table, percent, stop);
    return stop ? 1 : 0;
}

// ---- Master/detail ----------------------------------------------------------------------

void TZadTable::SetMasterSource(TDataSource* source) {
    // The circle test comes before any member changes, so a refused source leaves the old link and
    // its free notification as they were. Both the source itself and the source that its dataset
    // follows are tested.
    if (source != nullptr) {
        TDataSet* master = source->DataSet();
        if (IsLinkedTo(source) || (master != nullptr && IsLinkedTo(master->GetDataSource()))) {
            DatabaseError(kSCircularDataLink);
        }
    }
    // Setting the same source again must not remove its notification; only a source being replaced
    // is released.
    if (masterSource_ != nullptr && masterSource_ != source) masterSource_->RemoveFreeNotification(this);
    masterSource_ = source;
    if (source != nullptr) source->FreeNotification(this);
    // Unlinking takes effect at once. A new source is linked here only when the relation is open,
    // because SetupMasterLink asks the engine about relation_.
    if (source == nullptr || relation_ > 0) SetupMasterLink();
}

// An automatic link holds the names of all master fields. They are hidden here so that they are
// not taken for fields chosen by the user.
AnsiString TZadTable::MasterFields() const {
    if (!Active()) return masterFields_;
    return masterLink_.Automatic ? AnsiString() : masterLink_.FieldNames();
}

// Naming fields ends automatic mode, including for an empty list. The stored text is also what
// BuildLinkExpression, MasterCondition and CopyMasterFields work from.
void TZadTable::SetMasterFields(const AnsiString& fields) {
    masterFields_ = fields;
    masterLink_.Automatic = false;
    masterLink_.SetFieldNames(fields);
}

void TZadTable::SetDetailFields(const AnsiString& fields) {
    if (fields == detailFields_) return;
    detailFields_ = fields;
    if (CursorHandle() > 0) SetupMasterLink();
}

// Decides between an automatic and a named link. Automatic needs a TZadTable as master, no master
// fields and a link known to the engine; otherwise the link gets masterFields_ as it stands, which
// may be empty.
void TZadTable::SetupMasterLink() {
    if (masterSource_ == nullptr) {
        masterLink_.Automatic = false;
        masterLink_.SetDataSource(nullptr);
        return;
    }
    auto* master = dynamic_cast<TZadTable*>(masterSource_->DataSet());
    if (master != nullptr && masterFields_.empty()) {
        // The engine compares two relations, so the master's must be open even if its dataset is
        // not active yet.
        master->OpenTable();
        char detailColumns[kTextMax + 1] = {};
        char masterColumns[kTextMax + 1] = {};
        if (ZadCalls().ZadGetRelationLink(relation_, master->relation_, detailColumns, masterColumns,
                                          kTextMax, kTextMax) > 0) {
            // Every master field relinks: the engine knows which ones join.
            AnsiString names;
            // A master without field objects can still supply names from its definitions, which
            // are read here first.
            if (master->FieldCount() == 0) master->FieldDefs().Update();
            const auto add = [&names](const AnsiString& name) {
                names += (names.empty() ? "" : ";") + name;
            };
            if (master->FieldCount() > 0) {
                for (TField* field : master->Fields()) add(field->FieldName());
            } else {
                for (int i = 0; i < master->FieldDefs().Count(); ++i) add(master->FieldDefs().Items(i)->Name());
            }
            // masterFields_ stays empty in this case. BuildLinkExpression and InternalInsert rely
            // on that to tell the engine's link from a named one.
            masterLink_.Automatic = true;
            masterLink_.SetDataSource(masterSource_);
            masterLink_.SetFieldNames(names);
            return;
        }
    }
    masterLink_.Automatic = false;
    masterLink_.SetDataSource(masterSource_);
    masterLink_.SetFieldNames(masterFields_);
}

// Returns the first AutoInc column of the named table, or an empty text when the relation or
// cursor is not available or no such column is found. Columns count from 1.
AnsiString TZadTable::FindAutoIncColumn(const AnsiString& tableName) {
    const std::u16string name = rtl::AnsiToWide(tableName);
    const int16_t relation = ZadCalls().ZadFindRelation(SessionOf(), name.c_str());
    if (relation <= 0) return {};
    const int16_t cursor = ZadCalls().ZadCreateCursor(relation, "FindAutoInc_Temp");
    if (cursor <= 0) return {};
    AnsiString found;
    const int16_t count = ZadCalls().ZadGetColumnCount(cursor);
    for (int16_t column = 1; column <= count && found.empty(); ++column) {
        if (ZadCalls().ZadGetColumnType(cursor, column) != kColumnAutoInc) continue;
        uint8_t info[zad::kColumnInfoSize] = {};
        if (ZadCalls().ZadGetColumnInfo(cursor, column, info) == 0) found = zad::ReadRecordText(info, kInfoNameOffset, kInfoNameLength);
    }
    // The early returns above happen before a cursor exists; from there on the loop has no other
    // exit, so the temporary cursor is released here.
    ZadCalls().ZadFreeCursor(cursor);
    return found;
}

// Only valid while the master is a TZadTable, since the cast is used unchecked; LinkToMaster calls
// it in that branch alone. With own table "Orders.dat", master "Kunden.dat", master field "Nr" and
// detail field "KundeNr" the result is "$Orders[$KundeNr]=$Kunden[$Nr]". An empty result means
// that the component's fields determine no expression.
AnsiString TZadTable::BuildLinkExpression() {
    auto* master = dynamic_cast<TZadTable*>(masterSource_->DataSet());
    const AnsiString masterName = BareTableName(master->TableName());
    const AnsiString ownName = BareTableName(tableName_);
    AnsiString masterField;
    AnsiString detailField;
    if (masterFields_.empty()) {
        if (detailFields_.empty()) return {};
        // With only a detail field named, it must be a link or relation column that points to the
        // master table. A dtLink column joins the master's AutoInc column; for dtRelation the
        // master side stays empty, as in "$Orders[$Kunde]=$Kunden[]".
        TZadFieldDef* def = FieldDefsZad().Find(detailFields_);
        if (def == nullptr) return {};
        const TZadDataType type = def->DataTypeZad();
        if ((type != dtLink && type != dtRelation) || !rtl::AnsiSameText(def->TypeDetail, masterName)) {
            return {};
        }
        detailField = detailFields_;
        if (type == dtLink) masterField = FindAutoIncColumn(masterName);
    } else {
        masterField = masterFields_;
        if (!detailFields_.empty()) {
            detailField = detailFields_;
        } else {
            // The mirrored case: only the master field is named. If it is a link or relation
            // column pointing to this table, the detail side is this table's AutoInc column or
            // empty. In every other case, a missing definition included, both sides use the same
            // field names.
            TZadFieldDef* def = master->FieldDefsZad().Find(masterFields_);
            const TZadDataType type = def == nullptr ? dtUnknown : def->DataTypeZad();
            if ((type == dtLink || type == dtRelation) && rtl::AnsiSameText(def->TypeDetail, ownName)) {
                if (type == dtLink) detailField = FindAutoIncColumn(ownName);
            } else {
                detailField = masterFields_;
            }
        }
    }
    return "$" + ownName + "[" + LinkFieldList(detailField) + "]=$" + masterName + "[" +
           LinkFieldList(masterField) + "]";
}

WideString TZadTable::MasterCondition() {
    TDataSet* master = masterSource_->DataSet();
    if (masterFields_.empty()) DatabaseError("Für MasterFields muss ein Wert angegeben werden"_ansi);
    const std::vector<AnsiString> masterNames = SplitFieldNames(masterFields_);
    // Without detail fields the master's names serve for both sides. Names pair up by position,
    // and surplus names in the longer list are ignored.
    const std::vector<AnsiString> detailNames =
        SplitFieldNames(detailFields_.empty() ? masterFields_ : detailFields_);
    std::vector<WideString> parts;
    for (size_t i = 0; i < masterNames.size() && i < detailNames.size(); ++i) {
        TField* source = master->FieldByName(masterNames[i]);
        TField* target = FieldByName(detailNames[i]);
        const WideString name = u"$" + rtl::AnsiToWide(detailNames[i]);
        // With detail fields "KundeNr;Jahr" and a null second master value, the condition reads
        // "$KundeNr = ... and not $Jahr".
        if (source->IsNull()) {
            // The engine's conditions read a column without a value as its
            // type's empty value, so IsUndef would never hold: the records
            // without a value are those whose field is empty.
            parts.push_back(u"not " + name);
            continue;
        }
        // The literal is written for the detail column's type, not the master's, because the
        // condition is evaluated on the detail table.
        TZadFieldDef* def = ZadDefOf(target);
        if (def == nullptr) DatabaseErrorFmt(kSFieldNotFound, {detailNames[i]});
        bool matchesNothing = false;
        WideString literal;
        // Conversion errors from either call are replaced by one message that names the real cause
        // for the user: the field type does not suit a link.
        try {
            const TVariant value = ConditionValue(target, source->AsVariant(), matchesNothing);
            if (!matchesNothing) literal = FormatValueLiteral(value, *def);
        } catch (const rtl::Exception&) {
            DatabaseError("Dieser Feldtyp kann nicht für eine Master-Detail Relation verwendet werden"_ansi);
        }
        // The parts are joined by "and", so one value that cannot match decides the whole
        // condition and the remaining pairs need not be looked at.
        if (matchesNothing) return WideString(kNoRecord);
        parts.push_back(name + u" = " + literal);
    }
    return Joined(parts);
}

void TZadTable::LinkToMaster() {
    TDataSet* masterSet = masterSource_ == nullptr ? nullptr : masterSource_->DataSet();
    if (masterSet == nullptr || !masterSet->Active()) return;
    // The link replaces whatever a range had selected. Clearing the flag keeps InternalRefresh
    // from marking the old range again.
    rangeActive_ = false;
    if (auto* master = dynamic_cast<TZadTable*>(masterSet)) {
        const AnsiString expression = BuildLinkExpression();
        // The master's cursor on its current record, with the values being
        // edited.
        master->UpdateCursorPos();
        if (master->State() == dsEdit || master->State() == dsInsert) {
            ZadCalls().ZadPutRecord(master->CursorHandle(), master->ActiveBuffer(),
                                    master->RecordBufferSize());
        }
        const int32_t position = master->IsEmpty() ? 0 : ZadCalls().ZadGetPosition(master->CursorHandle());
        const AnsiString key = IndexKeyDescription();
        // An empty master is passed as position 0. The key text asks for the detail records in the
        // current index's order and is empty without an index.
        const int16_t r = ZadCalls().ZadLinkToMaster(CursorHandle(), master->CursorHandle(), position,
                                                     expression.c_str(), key.c_str());
        if (r < 0) RaiseZadError(SessionOf(), "Linking to master table:" + expression, r);
        masterMarks_ = false;
    } else {
        MarkCursor(MasterCondition(), "ZezarAD Detail Tabelle %s öffnen"_ansi, tableName_);
        // Set after MarkCursor, which raises on failure, so the flag stands only for marks that
        // were really made. InternalRefresh uses it to build them again.
        masterMarks_ = true;
    }
    if (CursorHandle() < 1) {
        RaiseZadErrorFmt(SessionOf(), "ZezarAD Detail Tabelle %s öffnen"_ansi, {tableName_}, CursorHandle());
    }
}

void TZadTable::MasterChanged() {
    CheckBrowseMode();
    // The position must be read before relinking, which changes the cursor's record set. If the
    // old record cannot be reached under the new master record, the table goes to its first
    // record; otherwise it stays there and the buffers are resynchronised.
    const int32_t position = ZadCalls().ZadGetPosition(CursorHandle());
    LinkToMaster();
    if (position <= 0 || ZadCalls().ZadGotoPosition(CursorHandle(), position) <= 0) {
        First();
        return;
    }
    SetPositionState(0);
    Resync(0);
}

// Ends the restriction by replacing the cursor. The new one starts without the settings made on
// the old, so callback, filter and index are applied again before moving to the first record.
void TZadTable::MasterDisabled() {
    rangeActive_ = false;
    masterMarks_ = false;
    ZadCalls().ZadFreeCursor(CursorHandle());
    // The handle is cleared before reopening so that a failing open does not leave the freed
    // cursor in use.
    SetCursorHandle(0);
    OpenCursorHandle();
    ZadCalls().ZadSetRecordMovedCallback(CursorHandle(), &DatabaseRecordMovedCallback);
    SetFilterApplied(false);
    ApplyFilter(WideFilterText(), WordFilter(), FilterOptions());
    ApplyIndexName();
    First();
}

void TZadTable::InternalInsert() {
    TDataSet* masterSet = masterSource_ == nullptr ? nullptr : masterSource_->DataSet();
    if (masterSet == nullptr || !masterSet->Active()) {
        TZadDataSet::InternalInsert();
        return;
    }
    // The wider cast includes masters that are datasets of this engine but not tables. Their
    // current buffer is written to the cursor first, so unposted values are there when the insert
    // starts.
    if (auto* master = dynamic_cast<TZadDataSet*>(masterSet); master != nullptr && !master->IsEmpty()) {
        master->UpdateCursorPos();
        ZadCalls().ZadPutRecord(master->CursorHandle(), master->ActiveBuffer(), master->RecordBufferSize());
    }
    // A table master links through the engine, which fills the new
    // record's link from the master's current record.
    auto* table = dynamic_cast<TZadTable*>(masterSet);
    // StartInsert reads this during the base class's insert. Zero, for a master that is no table,
    // makes it take the ordinary path.
    insertMaster_ = table != nullptr ? table->CursorHandle() : int16_t{0};
    // The destructor clears the handle even when the insert raises. A handle left behind would tie
    // a later insert, made without an active master, to an old master cursor.
    struct Reset {
        int16_t& master;
        ~Reset() { master = 0; }
    } reset{insertMaster_};
    TZadDataSet::InternalInsert();
    // The engine fills the link model's link; the fields named for the link
    // are copied (a query master's always).
    if (table == nullptr || !masterFields_.empty()) CopyMasterFields();
}

int16_t TZadTable::StartInsert() {
    if (insertMaster_ > 0) return ZadCalls().ZadInsertDetail(CursorHandle(), insertMaster_);
    return TZadDataSet::StartInsert();
}

void TZadTable::CopyMasterFields() {
    TDataSet* master = masterSource_->DataSet();
    const std::vector<AnsiString> masterNames = SplitFieldNames(masterFields_);
    const std::vector<AnsiString> detailNames =
        SplitFieldNames(detailFields_.empty() ? masterFields_ : detailFields_);
    // The fields are assigned while the dataset counts as inserting. The try block sits inside the
    // loop, so a failing pair does not keep the following ones from being copied.
    TTempState temp(*this, dsInsert);
    for (size_t i = 0; i < masterNames.size() && i < detailNames.size(); ++i) {
        try {
            FieldByName(detailNames[i])->SetAsVariant(master->FieldByName(masterNames[i])->AsVariant());
        } catch (const rtl::Exception&) {
            // A value the detail field does not take stays unset.
        }
    }
}

// ---- Ranges -----------------------------------------------------------------------------

void TZadTable::MarkCursor(const WideString& condition, std::string_view failure, const AnsiString& name) {
    // Callers set their flags only after this returns: a failed search raises with the cursor
    // already out of its former marks.
    const int16_t cursor = CursorHandle();
    // Out of any marks first, so the search starts from none.
    ZadCalls().ZadSetAccess(cursor, "Nummer", 0);
    const int32_t r = ZadCalls().ZadSearch(cursor, condition.c_str(), kSearchMark, nullptr);
    // The sign is tested before narrowing to 16 bits; a result of 40000 narrowed first would read
    // as -25536 and look like an error.
    if (r < 0) RaiseZadErrorFmt(SessionOf(), failure, {name}, static_cast<int16_t>(r));
    ZadCalls().ZadSetAccess(cursor, "Markierung", 1);
    // Access through marks does not follow the index, so the marks are sorted by the index's key
    // columns.
    const AnsiString key = IndexKeyDescription();
    ZadCalls().ZadSortMarks(cursor, key.c_str());
}

// Leaves the marks and the index first, then lets ApplyIndexName set the current index anew. Both
// flags go down, so a refresh does not bring the marks back.
void TZadTable::EndMarks() {
    const int16_t cursor = CursorHandle();
    ZadCalls().ZadSetAccess(cursor, "Nummer", 0);
    ZadCalls().ZadSetIndex(cursor, "");
    rangeActive_ = false;
    masterMarks_ = false;
    ApplyIndexName();
}

void TZadTable::SetRange(const std::vector<TVariant>& low, const std::vector<TVariant>& high) {
    CheckBrowseMode();
    std::vector<WideString> parts;
    bool matchesNothing = false;
    // The lists may differ in length; a missing value counts as an open side, like a null.
    const size_t count = std::max(low.size(), high.size());
    for (size_t i = 0; i < count; ++i) {
        TField* field = GetIndexField(static_cast<int>(i));
        TZadFieldDef* def = ZadDefOf(field);
        if (def == nullptr) DatabaseErrorFmt(kSFieldNotFound, {field->FieldName()});
        const WideString name = u"$" + rtl::AnsiToWide(field->FieldName());
        // The bound's literal; empty for none.
        const auto bound = [&](const std::vector<TVariant>& values) {
            if (i >= values.size() || values[i].IsNull()) return WideString();
            bool nothing = false;
            const TVariant value = ConditionValue(field, values[i], nothing);
            // An empty text alone would read as an open side and widen the range, so a value that
            // cannot match is also recorded in the outer flag.
            if (nothing) {
                matchesNothing = true;
                return WideString();
            }
            return FormatValueLiteral(value, *def);
        };
        const WideString lower = bound(low);
        const WideString upper = bound(high);
        // "from ... upto" lets the search walk the index between both keys.
        if (!lower.empty() && !upper.empty()) {
            // Each field is bounded on its own and the parts are joined by "and". For index fields
            // A and B, low {5, 10} and high {5, 20}, with literals written as plain digits, this
            // gives "$A from 5 upto 5 and $B from 10 upto 20".
            parts.push_back(name + u" from " + lower + u" upto " + upper);
        } else if (!lower.empty()) {
            parts.push_back(name + u">=" + lower);
        } else if (!upper.empty()) {
            parts.push_back(name + u"<=" + upper);
        }
    }
    // A bound that cannot match outweighs all other parts. With every side open the condition is
    // "True", so all records are marked and the range still counts as active.
    WideString condition = matchesNothing ? WideString(kNoRecord) : Joined(parts);
    if (condition.empty()) condition = u"True";
    MarkCursor(condition, "Suche in Datenquelle %s", Name());
    rangeActive_ = true;
    masterMarks_ = false;
    // Kept as finished text, so a refresh repeats the same bounds even if the key buffers have
    // changed since.
    rangeCondition_ = condition;
    First();
}

void TZadTable::CancelRange() {
    CheckBrowseMode();
    if (!rangeActive_) return;
    TDataSet* master = masterSource_ == nullptr ? nullptr : masterSource_->DataSet();
    if (master != nullptr && master->Active()) {
        // The master's restriction comes back.
        LinkToMaster();
    } else {
        EndMarks();
    }
    rangeActive_ = false;
    First();
}

void TZadTable::InternalRefresh() {
    TZadDataSet::InternalRefresh();
    // The engine's refresh goes back to the index's order; the marks are
    // found again.
    if (rangeActive_) {
        // SetRange and LinkToMaster each clear the other's flag, so the later restriction is the
        // one restored. The range reuses its stored condition, while the master's is built anew
        // from its current values.
        MarkCursor(rangeCondition_, "Suche in Datenquelle %s", Name());
    } else if (masterMarks_) {
        LinkToMaster();
    }
}

// ---- Word filters -----------------------------------------------------------------------

void TZadTable::ApplyFilter(const WideString& text, const WideString& wordFilter, TFilterOptions options) {
    // The base class applies the filter text first, because the word filter may have to work
    // within its result.
    TZadDataSet::ApplyFilter(text, wordFilter, options);
    if (wordFilter.empty()) return;
    // Clears the progress table on every way out, raised errors included, so that a later callback
    // on this thread does not reach a table that may be gone.
    struct Forget {
        ~Forget() { g_progressTable = nullptr; }
    } forget;
    if (TableLevel() >= 4) {
        g_progressTable = this;
        const int16_t r = ZadCalls().ZadSetWordFilter(CursorHandle(), FulltextIndexName.c_str(),
                                                      wordFilter.c_str(), text.empty() ? kWordsOnly : kWordsInFilter);
        CheckZadResult(r, SessionOf(), "Setting word filter", {});
    } else {
        // Below level 4 the words are looked up in a separate table, whose open relation is needed
        // for the calls that follow.
        if (fullTextTable_ == nullptr || !fullTextTable_->Active()) {
            DatabaseError("Schlüsselwort-Tabelle muss für den Schlüsselwort-Filter definiert und offen sein"_ansi);
        }
        char columns[kTextMax + 1] = {};
        const int16_t r =
            ZadCalls().ZadGetRelationColumnsTo(relation_, fullTextTable_->relation_, columns, kTextMax);
        // Only the first column of the comma-separated list is used: "Wort,Ref" gives "Wort".
        // Without a comma, find returns npos and the whole text is kept.
        const AnsiString column = AnsiString(columns).substr(0, AnsiString(columns).find(','));
        if (r < 0 || column.empty()) {
            DatabaseError(
                "Die Volltext-Tabelle ist nicht über ein Relations-Feld verknüpft oder die erste Spalte ist "
                "nicht alphanummerisch"_ansi);
        }
        char linked[kTableNameMax + 1] = {};
        ZadCalls().ZadGetLinkedTableName(relation_, column.c_str(), linked, kTableNameMax);
        uint8_t record[zad::kKeywordFilterSize] = {};
        zad::WriteRecordWideText(record, zad::kKeywordRelationOffset, zad::kKeywordRelationLength,
                                 rtl::AnsiToWide(column));
        // One linked table; the zeros after it end the list.
        zad::WriteRecordWideText(record, zad::kKeywordTablesOffset, zad::kKeywordTablesLength,
                                 rtl::AnsiToWide(linked));
        zad::WriteRecordWideText(record, zad::kKeywordWordsOffset, zad::kKeywordWordsLength, wordFilter);
        zad::WriteRecordWideText(record, zad::kKeywordCharactersOffset, zad::kKeywordCharactersLength,
                                 kWordCharacters);
        g_progressTable = this;
        // The flag tells the engine whether a filter text is set too. The callback finds this
        // table through g_progressTable, which therefore has to be set before the call.
        const int16_t k = ZadCalls().ZadSetKeywordFilter(CursorHandle(), record, text.empty() ? 0 : 1,
                                                         &KeywordFilterProgressCallback);
        if (k < 0) RaiseZadError(SessionOf(), "Setze Filter", k);
    }
    // Reached only after the engine accepted the word filter; a failure raises before this.
    SetFilterApplied(true);
}

}  // namespace dac
