/*
 * Keeps the rows of a query result as record numbers, one per relation of the plan, and fetches
 * field values from the source relations when a row is read. SetColumns, SetContext, SetPlan and
 * SetOrderBy prepare it in that order; Fill then runs the plan under read locks and stores the
 * rows, sorted if an order was given. ReadRecord moves the context's accessors to a row's records
 * and AssembleRow builds the result record from them. Changes go through the accessor of the
 * context's current relation, and renumber handlers keep the stored numbers in step with
 * deletions.
 */
#include "engine/language/result_set.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "engine/language/coder.h"
#include "engine/language/services.h"
#include "engine/language/table_sets.h"
#include "engine/storage/column_layout.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/index_file.h"
#include "engine/storage/string_utils.h"
#include "engine/storage/zf_memory.h"

namespace zad {
namespace {

// Returned negated, as -19, wherever a row or its record does not exist. Row numbers start at 1,
// so callers can tell the two apart by sign.
constexpr int16_t kMsgNoRecord = 19;
constexpr int32_t kNoColumn = -10;
// The flags of a result over several relations: no right to change it.
constexpr uint16_t kSeveralRelationsFlags = 8;
constexpr uint8_t kPhysicalIndex = 255;
constexpr std::string_view kDataFileExtension = ".dat";

// Key entries hold their words low byte first, whatever the machine's own order: the bytes 0x34
// 0x12 read as 0x1234. PutWord is the exact reverse.
uint16_t WordAt(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
void PutWord(uint8_t* p, uint16_t w) {
    p[0] = static_cast<uint8_t>(w & 0xFF);
    p[1] = static_cast<uint8_t>(w >> 8);
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return UpCaseLatin1(x) == UpCaseLatin1(y);
           });
}

// Fields of these types hold a reference to data stored elsewhere, not the data. That is why
// WriteIntoCurrent keeps them apart from ordinary columns.
bool IsBlobColumnType(int16_t type) {
    return type == kColumnMemo || type == kColumnBlob || type == kColumnWideMemo;
}

// Rows by their first entry, the lowest first.
bool FirstEntryAfter(void*, const void* first, const void* second) {
    // The items arrive as untyped pointers, so the number is copied out rather than read through a
    // cast. Just the first entry counts; the rest of a row has no influence on the order.
    int32_t a = 0;
    int32_t b = 0;
    std::memcpy(&a, first, sizeof a);
    std::memcpy(&b, second, sizeof b);
    return a > b;
}

}  // namespace

// A null session is accepted: the base then gets no services, and the methods here test session_
// before they use it. The row list starts with one number per row, and SetPlan replaces it once
// the plan's relation count is known.
TZadResultSet::TZadResultSet(IZadLocalSession* session, std::string_view name)
    : TZadRelation(session != nullptr ? session->GetServices() : nullptr),
      session_(session),
      name_(name),
      rows_(std::make_unique<TDoubleLinkedList>(static_cast<int32_t>(sizeof(int32_t)))) {
    TableName = TableNameFromFile(name);
}

// The renumber handlers capture this object, so they must come off the accessors before it goes,
// and that needs context_ to be still alive. Resetting the context first would leave nothing to
// detach them from.
TZadResultSet::~TZadResultSet() {
    Close();
    InstallRenumberHandlers(false);
    plan_.reset();
    context_.reset();
}

// Callers rely on this not returning. CurrentAccessor dereferences its pointer right after the
// check, and several refused methods have no return statement.
void TZadResultSet::Refuse() {
    RaiseEngineError(kRefused, WideString());
}

// ---- Configuration ----------------------------------------------------------------

void TZadResultSet::SetColumns(std::vector<std::unique_ptr<TZadColumnDef>> columns,
                               std::vector<TZadColumnOrigin> origins) {
    // This also empties origins_, so the new origins may be stored only afterwards.
    ClearColumnDefs();
    for (std::unique_ptr<TZadColumnDef>& column : columns) ColumnDefs.Add(std::move(column));
    origins_ = std::move(origins);
    // Gives each column exactly one origin, with default ones added if too few came in.
    // AssembleRow and WriteIntoCurrent dereference OriginOf for columns 1 to the count without
    // testing for null.
    origins_.resize(static_cast<size_t>(GetColumnCount()));
    PrepareColumns();
}

void TZadResultSet::SetContext(std::unique_ptr<IZadDbContext> context) {
    // The old context's accessors lose their handlers while that context still exists. The new
    // context gets its handlers in SetPlan, not here.
    InstallRenumberHandlers(false);
    context_ = std::move(context);
}

void TZadResultSet::SetPlan(std::unique_ptr<IZadQueryExecutionPlan> plan) {
    plan_ = std::move(plan);
    // A row takes one int32 per plan relation, so three relations make items of 12 bytes. At least
    // one entry is kept, because AppendRecord writes row[0] even for a plan without relations.
    const int32_t entries = std::max(PlanRelationCount(), 1);
    rows_ = std::make_unique<TDoubleLinkedList>(entries * static_cast<int32_t>(sizeof(int32_t)));
    // The lock set comes from the context, so SetContext has to come before SetPlan. Without a
    // context the set stays empty. BeginRead and EndRead both use this set, so it must not be
    // replaced between them.
    TableSetClear(lockSet_);
    if (context_ != nullptr) context_->GetRelationSet(lockSet_);
    InstallRenumberHandlers(true);
}

// Compiles the order text and rewrites it in terms of result columns, because Fill builds its keys
// from the assembled result record. A null text clears the order. On failure the result is
// negative and order_ is all zero, so a later Fill keeps the plan's order.
int16_t TZadResultSet::SetOrderBy(const WideString* text) {
    order_.fill(0);
    if (text == nullptr) return 0;
    TZadCoder* coder = Services != nullptr ? Services->Coder() : nullptr;
    if (coder == nullptr) Refuse();
    TZadKeyDefinition definition{};
    TZadTableSet tables{};
    const int16_t compiled = coder->CompileKeyDefinition(
        *text, static_cast<int16_t>(RelationNumber), definition, tables);
    if (compiled < 0) return compiled;
    for (int entry = 0; entry < kMaxKeyFields; ++entry) {
        // A compiled entry holds a relation word, a column word with the descending flag, a size
        // word and a type byte. The stored entry drops the relation and moves the rest forward by
        // two bytes.
        const uint8_t* from = definition.data() + entry * kKeyDefinitionEntrySize;
        uint8_t* to = order_.data() + entry * kKeyFieldEntrySize;
        const uint16_t relation = WordAt(from);
        // Relation 0 ends the list. The remaining entries of order_ are still zero from the fill
        // at the top.
        if (relation == 0) break;
        const uint16_t column = WordAt(from + 2);
        // The name was resolved against this result itself, so the column number already fits. The
        // word is copied whole, which keeps its descending flag.
        if (relation == RelationNumber) {
            PutWord(to, column);
            PutWord(to + 2, WordAt(from + 4));
            to[4] = from[6];
            continue;
        }
        // The flag must go before the comparison, or a descending column would match no source
        // column. It is put back when the entry is stored.
        const uint16_t source = column & static_cast<uint16_t>(~kKeyFieldDescending);
        int32_t found = 0;
        // The lowest matching column wins when the same source column appears more than once in
        // the result.
        for (int32_t c = 1; c <= GetColumnCount() && found == 0; ++c) {
            const TZadColumnOrigin* origin = OriginOf(c);
            const TZadColumnDef* def = GetColumnDef(c);
            if (origin != nullptr && origin->Kind == kOriginSourceColumn &&
                def->SourceRelation == relation && def->SourceColumn == source) {
                found = c;
            }
        }
        // An order column has to be among the result's columns, since the key can be built from
        // nothing else. The name is looked up for the error text alone; if the relation or column
        // is unknown, the text is the number, such as "#7".
        if (found == 0) {
            TZadRelation* owner = session_ != nullptr ? session_->GetRelation(relation) : nullptr;
            const AnsiString name =
                owner != nullptr && source >= 1 && source <= owner->GetColumnCount()
                    ? owner->GetColumnName(source)
                    : AnsiString("#" + std::to_string(source));
            // Entries translated before the failing one are thrown away too, so that no
            // half-finished order stays behind.
            order_.fill(0);
            SetError(kMsgUnknownName, name);
            return -kMsgUnknownName;
        }
        const TZadColumnDef* def = GetColumnDef(found);
        PutWord(to, static_cast<uint16_t>(found | (column & kKeyFieldDescending)));
        // Size and type come from the result column, not from the source, because the bytes that
        // go into the key lie in the result record.
        PutWord(to + 2, static_cast<uint16_t>(def->Size));
        to[4] = static_cast<uint8_t>(def->Type);
    }
    return 0;
}

// Runs the plan from its start and replaces the stored rows. Without an order, rows go straight
// into the list. With one, their record numbers and keys are collected first, the keys are sorted,
// and the rows are stored in key order. Returns 0, or a negative code if locking fails or the
// engine raises an error.
int16_t TZadResultSet::Fill() {
    rows_->Clear();
    if (context_ == nullptr || plan_ == nullptr) Refuse();
    // If the locks are refused, nothing has been taken or moved yet, so this return needs no
    // cleanup.
    const int16_t locked = BeginRead();
    if (locked < 0) return locked;
    const int32_t keySize = KeyBufferSize(order_, kMaxKeyFields - 1);
    // A key begins with a four-byte number for the row's place. A size of just four bytes
    // therefore means there are no order fields, and sorting is skipped.
    const bool sorted = keySize > static_cast<int32_t>(sizeof(int32_t)) && Services != nullptr;
    const int32_t entries = rows_->ItemSize() / static_cast<int32_t>(sizeof(int32_t));
    const int32_t relations = PlanRelationCount();
    std::vector<uint8_t> key;
    // Each key holds its row's place, so that equal fields keep the plan's
    // order.
    TZadBulkVector<int32_t>& sequence = fill_rows_;
    TZadBulkVector<uint8_t>& keys = fill_keys_;
    // Both buffers are members and may still hold an earlier fill's data. Places are computed from
    // the size of sequence, so it has to start empty.
    sequence.clear();
    keys.clear();
    std::optional<TZadKeyComparer> comparer;
    if (sorted) {
        key.assign(static_cast<size_t>(keySize), 0);
        comparer.emplace(*this, order_, keySize);
    }
    // Whatever happens: the locks and the accessors as before.
    struct TCleanup {
        TZadResultSet& Set;
        ~TCleanup() {
            Set.EndRead();
            Set.ResetAccessors();
        }
    } cleanup{*this};

    // Entries start at 0, which stands for no record. A plan without relations still has one
    // entry, and it keeps that 0.
    std::vector<int32_t> row(static_cast<size_t>(entries), 0);
    std::vector<uint8_t> record(static_cast<size_t>(std::max(GetRecordSize(), 1)), 0);
    std::vector<TStanding> standing(static_cast<size_t>(relations), TStanding{nullptr, false});
    try {
        plan_->Rewind();
        // Without sorting, reading stops as soon as the limit is reached, before the plan takes
        // another step. With sorting, every row must be read, since a later one may belong at the
        // front. A limit of 0 or below means no limit.
        while (!(rowLimit_ > 0 && !sorted && rows_->Count() >= rowLimit_) && plan_->Next()) {
            for (int32_t i = 0; i < relations; ++i) {
                IZadAccessor* accessor = PlanAccessor(i);
                // The plan can deliver a row in which a relation has no record. Its entry is then
                // 0, and ReadRecord clears that accessor's position. The answer is also handed to
                // AssembleRow so that the accessor need not be asked again.
                const bool onRecord = accessor != nullptr && accessor->HasCurrentRecord();
                standing[static_cast<size_t>(i)] = {accessor, onRecord};
                row[static_cast<size_t>(i)] = onRecord ? accessor->GetRecNo() : 0;
            }
            if (!sorted) {
                // Moving to the position behind the last row makes the insertion an append.
                rows_->MoveTo(rows_->Count());
                rows_->Insert(row.data());
                continue;
            }
            sequence.insert(sequence.end(), row.begin(), row.end());
            // Counted after the row was added, so places start at 1: with two entries per row, the
            // third row gives 6 / 2 = 3.
            const auto place = static_cast<int32_t>(sequence.size() / row.size());
            AssembleRow(record.data(), standing);
            BuildKey(record.data(), order_, key.data(), place);
            keys.insert(keys.end(), key.begin(), key.end());
        }
        if (sorted) {
            const size_t width = key.size();
            const size_t count = keys.size() / width;
            uint8_t duplicate = 0;
            // The keys alone are rearranged; sequence stays in plan order, and the place inside
            // each key leads back to its row.
            comparer->SortKeys(keys.data(), count, width, duplicate, &fill_sort_);
            rows_->MoveTo(rows_->Count());
            for (size_t i = 0; i < count; ++i) {
                // The limit applies after sorting, so the kept rows are the first ones in the
                // requested order.
                if (rowLimit_ > 0 && rows_->Count() >= rowLimit_) break;
                // The key's record number is its row's place, counted from 1.
                const auto place =
                    static_cast<size_t>(TzfMemory::ReadInteger(keys.data() + i * width, 0)) - 1;
                // With two entries per row, a key with place 3 gives (3 - 1) * 2 = 4, so the row
                // is copied from elements 4 and 5.
                rows_->Insert(sequence.data() + place * row.size());
            }
        }
    } catch (const EZadEngine& e) {
        // Engine errors become a stored error and a negative code. Other exceptions pass on to the
        // caller, and the cleanup object runs in both cases.
        if (Services != nullptr) Services->SetError(e.Code(), e.Description());
        return static_cast<int16_t>(-e.Code());
    }
    if (relations == 1) {
        TZadRelation* only =
            session_ != nullptr ? session_->GetRelation(plan_->GetRelationNo(0)) : nullptr;
        // A result over one relation takes over that relation's rights, which IsReadOnly
        // evaluates. If the relation cannot be found, no right is granted.
        Flags = only != nullptr ? only->Flags : uint16_t{0};
    } else {
        Flags = kSeveralRelationsFlags;
    }
    open_ = true;
    return 0;
}

// Returns a copy, so the caller may keep it while rows are deleted or the list is replaced. An
// invalid row number gives an empty vector.
std::vector<int32_t> TZadResultSet::GetRow(int32_t row) {
    const int32_t* item = RowItem(row);
    if (item == nullptr) return {};
    const int32_t entries = rows_->ItemSize() / static_cast<int32_t>(sizeof(int32_t));
    return std::vector<int32_t>(item, item + entries);
}

// ---- Helpers ---------------------------------------------------------------------------

const TZadColumnOrigin* TZadResultSet::OriginOf(int32_t column) const {
    if (column < 1 || static_cast<size_t>(column) > origins_.size()) return nullptr;
    return &origins_[static_cast<size_t>(column - 1)];
}

int32_t TZadResultSet::PlanRelationCount() const {
    // The 0 for a missing plan also protects the loops that use plan_ directly in their bodies:
    // they do not run at all.
    return plan_ != nullptr ? std::max(plan_->GetRelationCount(), 0) : 0;
}

IZadAccessor* TZadResultSet::PlanAccessor(int32_t i) {
    if (context_ == nullptr || plan_ == nullptr) return nullptr;
    return context_->GetAccessor(plan_->GetRelationNo(i));
}

// Rows are numbered from 1, list positions from 0. The pointer leads into the list itself and must
// not be used after the row is deleted. The call also moves the list's current position.
int32_t* TZadResultSet::RowItem(int32_t row) {
    if (row < 1 || row > rows_->Count()) return nullptr;
    rows_->MoveTo(row - 1);
    return static_cast<int32_t*>(rows_->CurrentItem());
}

// Guarantees an accessor that has a relation, so callers use both without a test. An absent
// context or current accessor raises the refusal instead.
IZadAccessor& TZadResultSet::CurrentAccessor() {
    IZadAccessor* accessor = context_ != nullptr ? context_->GetCurrentAccessor() : nullptr;
    if (accessor == nullptr || accessor->GetRelation() == nullptr) Refuse();
    return *accessor;
}

TZadRelation& TZadResultSet::CurrentRelation() {
    return *CurrentAccessor().GetRelation();
}

// Finds the relation and column behind a result column. For a calculated column, an unknown
// relation or a column number outside the relation it returns null with sourceColumn 0.
TZadRelation* TZadResultSet::SourceOf(int32_t column, int32_t& sourceColumn) {
    sourceColumn = 0;
    const TZadColumnOrigin* origin = OriginOf(column);
    if (origin == nullptr || origin->Kind != kOriginSourceColumn || session_ == nullptr) {
        return nullptr;
    }
    const TZadColumnDef* def = GetColumnDef(column);
    TZadRelation* relation = session_->GetRelation(def->SourceRelation);
    if (relation == nullptr || def->SourceColumn < 1 ||
        def->SourceColumn > relation->GetColumnCount()) {
        return nullptr;
    }
    sourceColumn = def->SourceColumn;
    return relation;
}

// For callers that cannot go on without a source: they use the pointer at once, so null becomes an
// error here.
TZadRelation* TZadResultSet::RequireSource(int32_t column, int32_t& sourceColumn) {
    TZadRelation* relation = SourceOf(column, sourceColumn);
    if (relation == nullptr) Refuse();
    return relation;
}

// Builds a result record from wherever the accessors stand at the moment. Source columns are
// copied and the others calculated. A failure does not stop the loop: the remaining columns are
// still filled, and the last failure is returned.
int16_t TZadResultSet::AssembleRow(uint8_t* record, std::span<const TStanding> known) {
    const int32_t size = GetRecordSize();
    // Columns that are skipped below keep these zeros. For a column with a null indicator, a zero
    // in its last byte means null, so a relation without a record shows empty fields and not the
    // previous row's.
    if (size > 0) std::memset(record, 0, static_cast<size_t>(size));
    int16_t result = 0;
    // Columns of one relation mostly follow one another: its accessor is
    // asked once per run of them whether it stands on a record (in index
    // order that asks the index range), not once per column. Nothing inside
    // a run moves the accessor; a calculated column ends the run.
    int32_t runRelation = -1;
    TZadRelation* runSource = nullptr;
    IZadAccessor* runAccessor = nullptr;
    // Bit k is set once the answer in known[k] has been used up. For columns from relations 5, 5,
    // 7, 5 the known answers serve the first run of 5 and the run of 7; the last column asks its
    // accessor again.
    uint64_t used = 0;
    for (int32_t c = 1; c <= GetColumnCount(); ++c) {
        const TZadColumnOrigin* origin = OriginOf(c);
        if (origin->Kind == kOriginSourceColumn) {
            const TZadColumnDef* def = GetColumnDef(c);
            if (def->SourceRelation != runRelation) {
                runRelation = def->SourceRelation;
                runAccessor =
                    context_ != nullptr ? context_->GetAccessor(def->SourceRelation) : nullptr;
                // A known answer stands for the accessor's first run only:
                // the run's reads may load its record and rebuild its key.
                std::optional<bool> answer;
                // The mask has 64 bits, so later entries are not looked at. Their accessors are
                // asked directly, which gives the answer without the shortcut.
                for (size_t k = 0; k < known.size() && k < 64; ++k) {
                    if (known[k].Accessor != runAccessor) continue;
                    if ((used & (uint64_t{1} << k)) == 0) answer = known[k].OnRecord;
                    used |= uint64_t{1} << k;
                    break;
                }
                const bool onRecord = runAccessor != nullptr &&
                                      (answer ? *answer : runAccessor->HasCurrentRecord());
                // A null source marks the whole run as being without a record, and each of its
                // columns is then skipped.
                runSource = onRecord ? runAccessor->GetRelation() : nullptr;
            }
            TZadRelation* source = runSource;
            IZadAccessor* accessor = runAccessor;
            if (source == nullptr || def->SourceColumn < 1 ||
                def->SourceColumn > source->GetColumnCount()) {
                continue;
            }
            const int16_t r =
                CopyFieldFrom(accessor->GetRecordBuffer(), *source->GetColumnDef(def->SourceColumn),
                              c, record, source->GetTableLevel());
            if (r < 0) result = r;
            continue;
        }
        // No relation has the number -1, so the next source column opens a new run even if it
        // belongs to the same relation as before.
        runRelation = -1;
        // A calculation may move accessors: from here on they are asked.
        known = {};
        TZadVariant value;
        if (origin->Calculation != nullptr && context_ != nullptr) {
            try {
                origin->Calculation->Calculate(*context_, value);
            } catch (const EZadEngine& e) {
                // A failed calculation spoils its own field, which becomes null, while the rest of
                // the record is still built.
                if (Services != nullptr) Services->SetError(e.Code(), e.Description());
                value.SetNull();
                result = static_cast<int16_t>(-e.Code());
            }
        } else {
            value.SetNull();
        }
        const int16_t r = SetValue(record, c, value);
        if (r < 0) result = r;
    }
    return result;
}

// Carries the changed fields of a result record over to the accessor of the current relation.
// Unlike AssembleRow it stops at the first failure; columns before it have already been set by
// then. The caller must still append or write the record.
int16_t TZadResultSet::WriteIntoCurrent(IZadAccessor& accessor, const uint8_t* record,
                                        const TZadBlobDataList* blobs) {
    const uint16_t current = accessor.GetRelationNumber();
    TZadRelation* target = accessor.GetRelation();
    for (int32_t c = 1; c <= GetColumnCount(); ++c) {
        const TZadColumnOrigin* origin = OriginOf(c);
        const TZadColumnDef* def = GetColumnDef(c);
        // Only the current relation's own columns are its to take; memo,
        // blob and wide-memo references are another record's chains and
        // change only through the blob data.
        if (origin->Kind != kOriginSourceColumn || def->Size <= 0 ||
            def->SourceRelation != current || IsBlobColumnType(def->Type) ||
            def->SourceColumn < 1 || def->SourceColumn > target->GetColumnCount()) {
            continue;
        }
        const TZadColumnDef* targetDef = target->GetColumnDef(def->SourceColumn);
        if (IsBlobColumnType(targetDef->Type)) continue;
        // The null indicator is the last byte of the field and counts towards its size: with
        // offset 10 and size 5 it is byte 14, and 0 there means null.
        const bool isNull = def->HasNullIndicator() && record[def->Offset + def->Size - 1] == 0;
        int16_t r = 0;
        // Bytes may be handed over directly only when type and size agree on both sides, for then
        // both fields have the same layout.
        if (targetDef->Type == def->Type && targetDef->Size == def->Size) {
            r = accessor.SetFieldData(def->SourceColumn, record + def->Offset, isNull);
        } else {
            // The result column has another form than its source: the value
            // goes over, never the bytes.
            TZadVariant value;
            GetValue(record, c, value);
            r = accessor.SetFieldValue(def->SourceColumn, value);
        }
        if (r < 0) return r;
    }
    if (blobs == nullptr) return 0;
    for (const TZadBlobData& blob : *blobs) {
        // Entries for unknown columns, calculated columns or other relations are passed over
        // without an error.
        if (blob.Column < 1 || blob.Column > GetColumnCount()) continue;
        const TZadColumnDef* def = GetColumnDef(blob.Column);
        if (OriginOf(blob.Column)->Kind != kOriginSourceColumn || def->SourceRelation != current) {
            continue;
        }
        int16_t r = 0;
        // Memo and blob content comes from the byte string Data, wide memo content from the UTF-16
        // Text. An entry for a column of another type changes nothing.
        switch (def->Type) {
            case kColumnMemo:
                r = accessor.SetMemoString(def->SourceColumn, blob.Data);
                break;
            case kColumnBlob:
                r = accessor.SetBlobString(def->SourceColumn, blob.Data);
                break;
            case kColumnWideMemo:
                r = accessor.SetWideMemoString(def->SourceColumn, blob.Text);
                break;
            default:
                break;
        }
        if (r < 0) return r;
    }
    return 0;
}

// Translates a row number into a record number of the current relation. If the plan covers
// relations 3 and 7, the row is {12, 40} and 7 is current, the answer is 40. 0 means that the row
// does not exist or has no record there.
int32_t TZadResultSet::RowRecordNumber(int32_t row) {
    const int32_t* item = RowItem(row);
    if (item == nullptr) return 0;
    // The entry of the current relation; a one-relation result's only one.
    int32_t entry = 0;
    if (context_ != nullptr && plan_ != nullptr) {
        const uint16_t current = context_->GetCurrentRelation();
        for (int32_t i = 0; i < PlanRelationCount(); ++i) {
            if (plan_->GetRelationNo(i) == current) {
                entry = i;
                break;
            }
        }
    }
    return item[entry];
}

// Sets or removes the handler on each accessor of the context. Each handler holds a bare pointer
// to this object, so removal has to happen before the object or its context is gone.
void TZadResultSet::InstallRenumberHandlers(bool install) {
    if (context_ == nullptr) return;
    for (int32_t i = 0; i < context_->GetItemCount(); ++i) {
        IZadAccessor* accessor = context_->GetItemAccessor(i);
        if (accessor == nullptr) continue;
        if (!install) {
            accessor->SetRenumberHandler({});
            continue;
        }
        const uint16_t relation = context_->GetItemRelation(i);
        accessor->SetRenumberHandler([this, relation](int32_t deleted, int32_t moved) {
            // The test runs when a record is renumbered, not when the handler is set. Only the
            // plan's first relation passes it, which matches RecordRenumbered, where just the
            // first entry of a row is compared.
            if (PlanRelationCount() > 0 && plan_->GetRelationNo(0) == relation) {
                RecordRenumbered(deleted, moved);
            }
        });
    }
}

// Follows a deletion in which another record may have moved into the gap. With deleted 5 and moved
// 20, rows on record 5 disappear and rows on record 20 now say 5. A moved value of 0 means that no
// record changed its number.
void TZadResultSet::RecordRenumbered(int32_t deleted, int32_t moved) {
    rows_->First();
    while (rows_->CurrentItem() != nullptr) {
        auto* entries = static_cast<int32_t*>(rows_->CurrentItem());
        if (entries[0] == deleted) {
            // The loop continues without Next because it counts on the following row being current
            // after the deletion. An extra step would skip that row.
            rows_->DeleteCurrent();
            continue;
        }
        if (moved > 0 && entries[0] == moved) entries[0] = deleted;
        rows_->Next();
    }
}

// Puts the context's accessors back to their starting access and empties their bookmarks, so that
// nothing from the plan's run affects later reads.
void TZadResultSet::ResetAccessors() {
    if (context_ == nullptr) return;
    for (int32_t i = 0; i < context_->GetItemCount(); ++i) {
        if (IZadAccessor* accessor = context_->GetItemAccessor(i)) {
            accessor->SetAccess(0, kPhysicalIndex);
            accessor->GetBookmarks().Clear();
        }
    }
}

// ---- Columns and definition ----------------------------------------------------------------

void TZadResultSet::ClearColumnDefs() {
    // Definitions and origins are parallel lists and have to be emptied together, or OriginOf
    // would describe columns that no longer exist.
    TZadRelation::ClearColumnDefs();
    origins_.clear();
}

bool TZadResultSet::IsReadOnly() {
    return (Flags & (kRelationRightAppend | kRelationRightModify | kRelationRightDelete)) == 0;
}

int32_t TZadResultSet::GetRecordSize() {
    const int32_t count = GetColumnCount();
    if (count == 0) return 0;
    // The record ends where its last column ends, so this is right only after PrepareColumns has
    // set the offsets.
    return GetColumnOffset(count) + GetColumnSize(count);
}

void TZadResultSet::PrepareColumns() {
    // The base class goes first so that the offsets set below are the ones that remain. Fields lie
    // without gaps: sizes 4, 9 and 2 give offsets 0, 4 and 13, and a record of 15 bytes. A
    // negative size takes no room.
    TZadRelation::PrepareColumns();
    int32_t offset = 0;
    for (int32_t c = 1; c <= GetColumnCount(); ++c) {
        TZadColumnDef* def = GetColumnDef(c);
        def->Offset = offset;
        offset += std::max<int32_t>(def->Size, 0);
    }
}

int16_t TZadResultSet::Open(int32_t) {
    // The rows are left as they are; this only sizes the record buffer to the columns and marks
    // the result open.
    RecordBuffer.assign(static_cast<size_t>(GetRecordSize()), 0);
    open_ = true;
    return 0;
}

int16_t TZadResultSet::InternalClose() {
    if (open_) DropObsoleteIndexes();
    rows_->Clear();
    // Swapping with an empty temporary gives the memory back, whereas clear may keep the capacity.
    // The rows are gone as well, so the result has to be filled again after closing.
    TZadBulkVector<int32_t>().swap(fill_rows_);
    TZadBulkVector<uint8_t>().swap(fill_keys_);
    fill_sort_ = TZadKeySortScratch{};
    open_ = false;
    return TZadRelation::InternalClose();
}

// Accepts a column number, a name or a name with its table, each with an optional leading "$".
// "$3" is column 3, and "Orders.Name" looks for Name in a source whose file is Orders.dat. Case is
// ignored and the first match wins.
int32_t TZadResultSet::FindColumn(std::string_view name) {
    if (!name.empty() && name.front() == '$') name.remove_prefix(1);
    if (name.empty()) return kNoColumn;
    if (std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        int64_t n = 0;
        for (char c : name) {
            n = n * 10 + (c - '0');
            // Leaving as soon as the number passes the column count also keeps a long row of
            // digits from overflowing n.
            if (n > GetColumnCount()) return kNoColumn;
        }
        return n >= 1 ? static_cast<int32_t>(n) : kNoColumn;
    }
    const size_t dot = name.find('.');
    AnsiString table;
    std::string_view columnName = name;
    if (dot != std::string_view::npos) {
        table = AnsiString(name.substr(0, dot));
        table += kDataFileExtension;
        columnName = name.substr(dot + 1);
    }
    for (int32_t c = 1; c <= GetColumnCount(); ++c) {
        // The table part is checked for source columns. A calculated column has no table and is
        // compared by the part after the dot.
        if (dot != std::string_view::npos && OriginOf(c)->Kind == kOriginSourceColumn) {
            int32_t sourceColumn = 0;
            TZadRelation* source = SourceOf(c, sourceColumn);
            if (source == nullptr || !SameTextIgnoringCase(source->GetFileName(), table)) continue;
        }
        if (SameTextIgnoringCase(GetColumnName(c), columnName)) return c;
    }
    return kNoColumn;
}

void TZadResultSet::GetColumnOrigin(int32_t column, AnsiString& tableName, AnsiString& columnName) {
    tableName.clear();
    columnName.clear();
    int32_t sourceColumn = 0;
    if (TZadRelation* source = SourceOf(column, sourceColumn)) {
        // The question is passed on to the source, which answers for its own column. Both texts
        // stay empty if there is no source.
        source->GetColumnOrigin(sourceColumn, tableName, columnName);
    }
}

AnsiString TZadResultSet::ReadColumnName(int32_t column) {
    const TZadColumnOrigin* origin = OriginOf(column);
    // Three outcomes: a calculated column gives an empty text, a source that cannot be found gives
    // the result's own column name, and otherwise the table name and the source's column name are
    // joined with a dot.
    if (origin == nullptr || origin->Kind != kOriginSourceColumn) return {};
    int32_t sourceColumn = 0;
    TZadRelation* source = SourceOf(column, sourceColumn);
    if (source == nullptr) return GetColumnName(column);
    return source->GetTableName() + "." + source->ReadColumnName(sourceColumn);
}

void TZadResultSet::GetDisplayFieldList(TZadKeyFieldList& list) {
    // Cleared first, so that a result without a record id column or without its source yields an
    // empty list and not the caller's old content.
    list.fill(0);
    if (!HasRecordIdColumn()) return;
    int32_t sourceColumn = 0;
    if (TZadRelation* source = SourceOf(RecordIdColumn, sourceColumn)) {
        source->GetDisplayFieldList(list);
    }
}

AnsiString TZadResultSet::GetDatabasePath(int32_t column) {
    int32_t sourceColumn = 0;
    TZadRelation* source = SourceOf(column, sourceColumn);
    return source != nullptr ? source->GetDatabasePath(sourceColumn) : AnsiString();
}

// ---- Memos and blobs of the source relations -----------------------------------------------

int32_t TZadResultSet::GetBlobSize(int32_t column, int32_t reference) {
    // A reference has meaning only in the storage of the relation it was copied from, so this and
    // the following readers hand it unchanged to the column's source, with the source's own column
    // number. A calculated column is refused.
    int32_t sourceColumn = 0;
    return RequireSource(column, sourceColumn)->GetBlobSize(sourceColumn, reference);
}

int32_t TZadResultSet::GetMemoLength(int32_t column, int32_t reference) {
    int32_t sourceColumn = 0;
    return RequireSource(column, sourceColumn)->GetMemoLength(sourceColumn, reference);
}

int16_t TZadResultSet::ReadMemo(int32_t column, int32_t reference, AnsiString& text,
                                bool lineBreaks, int32_t maxLength) {
    int32_t sourceColumn = 0;
    return RequireSource(column, sourceColumn)
        ->ReadMemo(sourceColumn, reference, text, lineBreaks, maxLength);
}

int32_t TZadResultSet::GetBlobSignature(int32_t column, int32_t reference) {
    int32_t sourceColumn = 0;
    return RequireSource(column, sourceColumn)->GetBlobSignature(sourceColumn, reference);
}

int16_t TZadResultSet::ReadBlob(int32_t column, int32_t reference, AnsiString& bytes) {
    int32_t sourceColumn = 0;
    return RequireSource(column, sourceColumn)->ReadBlob(sourceColumn, reference, bytes);
}

int16_t TZadResultSet::ReadBlobAsWideString(int32_t column, int32_t reference, WideString& text) {
    int32_t sourceColumn = 0;
    return RequireSource(column, sourceColumn)->ReadBlobAsWideString(sourceColumn, reference, text);
}

int32_t TZadResultSet::WriteMemo(uint8_t* record, int32_t column, std::string_view text) {
    // RequireSource is called for the column number it fills in and for its refusal of calculated
    // columns. The text itself goes to the current relation.
    int32_t sourceColumn = 0;
    RequireSource(column, sourceColumn);
    return CurrentRelation().WriteMemo(record, sourceColumn, text);
}

int32_t TZadResultSet::WriteBlob(uint8_t* record, int32_t column, std::string_view bytes) {
    int32_t sourceColumn = 0;
    RequireSource(column, sourceColumn);
    return CurrentRelation().WriteBlob(record, sourceColumn, bytes);
}

int32_t TZadResultSet::WriteBlobFromWideString(uint8_t* record, int32_t column,
                                               std::u16string_view text) {
    int32_t sourceColumn = 0;
    RequireSource(column, sourceColumn);
    return CurrentRelation().WriteBlobFromWideString(record, sourceColumn, text);
}

// ---- Rows ------------------------------------------------------------------------------------

int32_t TZadResultSet::FirstRecNo() {
    // Outside this class, a record number of the result is a row's position from 1 to the row
    // count, not a number of the source table.
    return rows_->Count() > 0 ? 1 : -kMsgNoRecord;
}

int32_t TZadResultSet::NextRecNo(int32_t recNo) {
    // With three rows, 2 leads to 3, and 3 leads to -19. Starting from 0 gives the first row, if
    // there is one.
    return recNo < rows_->Count() ? recNo + 1 : -kMsgNoRecord;
}

int32_t TZadResultSet::PriorRecNo(int32_t recNo) {
    return recNo >= 2 ? recNo - 1 : -kMsgNoRecord;
}

int32_t TZadResultSet::LastRecNo() {
    return rows_->Count() > 0 ? rows_->Count() : -kMsgNoRecord;
}

int16_t TZadResultSet::ReadRecord(int32_t recNo, uint8_t* record) {
    // The row's entries are read in place: moving the accessors leaves the
    // row list as it is.
    const int32_t* row = RowItem(recNo);
    if (row == nullptr) return -kMsgNoRecord;
    const int32_t entries = rows_->ItemSize() / static_cast<int32_t>(sizeof(int32_t));
    // Limited by both counts, so that neither the plan's relations nor the row's entries are
    // overrun.
    const int32_t relations = std::min(PlanRelationCount(), entries);
    for (int32_t i = 0; i < relations; ++i) {
        IZadAccessor* accessor = PlanAccessor(i);
        if (accessor == nullptr) continue;
        if (row[i] > 0) {
            accessor->GotoRecord(row[i]);
        } else {
            // Without this, the accessor would still stand on the record of the row read before,
            // and its fields would appear in this one.
            accessor->ResetPosition();
        }
    }
    return AssembleRow(record);
}

int16_t TZadResultSet::InitRecord(uint8_t* record) {
    if (context_ != nullptr) {
        for (int32_t i = 0; i < context_->GetItemCount(); ++i) {
            // The blank values are set in the accessors first, because AssembleRow takes the
            // result's fields from there.
            if (IZadAccessor* accessor = context_->GetItemAccessor(i)) accessor->BlankRecord(true);
        }
    }
    AssembleRow(record);
    return 0;
}

int32_t TZadResultSet::AppendRecord(uint8_t* record, TZadBlobDataList* blobs) {
    IZadAccessor& accessor = CurrentAccessor();
    int16_t r = WriteIntoCurrent(accessor, record, blobs);
    if (r < 0) return r;
    r = accessor.AppendRecord();
    // The row list is touched only after the append has succeeded, so a failure adds no row.
    if (r < 0) return r;
    if (open_) {
        // One entry per plan relation: the new record first, the others no
        // record.
        std::vector<int32_t> row(static_cast<size_t>(rows_->ItemSize()) / sizeof(int32_t), 0);
        row[0] = accessor.GetRecNo();
        rows_->MoveTo(rows_->Count());
        rows_->Insert(row.data());
    }
    // The new row is the last one, so in an open result the row count is also its number.
    return rows_->Count();
}

int16_t TZadResultSet::UpdateRecord(uint8_t* newRecord, uint8_t*, int32_t recNo,
                                    TZadBlobDataList* blobs) {
    IZadAccessor& accessor = CurrentAccessor();
    const int32_t target = RowRecordNumber(recNo);
    // Covers both a row number out of range and a row in which the current relation has no record.
    if (target <= 0) return -kMsgNoRecord;
    // The accessor has to stand on the stored record before the fields are set. Columns of the
    // table that are not in the result then keep their stored values.
    int16_t r = accessor.GotoRecord(target);
    if (r < 0) return r;
    r = WriteIntoCurrent(accessor, newRecord, blobs);
    if (r < 0) return r;
    return accessor.WriteRecord(target);
}

int16_t TZadResultSet::DeleteRecord(uint8_t*, int32_t recNo) {
    IZadAccessor& accessor = CurrentAccessor();
    const int32_t target = RowRecordNumber(recNo);
    if (target <= 0) return -kMsgNoRecord;
    int16_t r = accessor.GotoRecord(target);
    if (r < 0) return r;
    // With the handlers installed, a deletion in the plan's first relation calls RecordRenumbered,
    // which takes the row out of the list. Row numbers behind it may therefore be different
    // afterwards.
    r = accessor.DeleteRecord();
    NotifyRecordDeleted(recNo, 0);
    return r;
}

int32_t TZadResultSet::EmptyTable() {
    // The loop below counts down by row position. With the handlers active, each deletion would
    // also remove rows from the list and shift those positions.
    InstallRenumberHandlers(false);
    struct TReinstall {
        TZadResultSet& Set;
        ~TReinstall() {
            // Runs on every way out, exceptions included: the numbers in the list are stale after
            // the deletions, so it is emptied before the handlers return.
            Set.rows_->Clear();
            Set.InstallRenumberHandlers(true);
        }
    } reinstall{*this};
    // The highest record first (the rows in ascending order, taken from the
    // last): each deletion moves the table's last record into the gap, and
    // that one is gone already or is not in the result.
    rows_->Sort(&FirstEntryAfter, nullptr);
    uint8_t* record = GetRecordBuffer();
    int32_t deleted = 0;
    int32_t firstFailure = 0;
    // Take rows on records 3, 7 and 10 of a table with 10 records. Deleting 10 moves nothing,
    // deleting 7 brings record 9 into its place, and deleting 3 brings record 8. Neither 9 nor 8
    // is in the result, so the numbers still to come stay right.
    for (int32_t n = rows_->Count(); n >= 1; --n) {
        int32_t r = ReadRecord(n, record);
        if (r >= 0) r = DeleteRecord(record, n);
        if (r >= 0) {
            ++deleted;
        } else if (firstFailure == 0) {
            // The first failure is remembered and the loop goes on, so one locked or unreadable
            // record does not keep the others from being deleted.
            firstFailure = r;
        }
    }
    // A partial failure still reports the count; the failure stays known.
    if (firstFailure < 0) SetError(static_cast<int16_t>(-firstFailure));
    // If two of three rows were deleted, the answer is 2. If none could be, it is the negative
    // code, and an empty result gives 0.
    return deleted > 0 || firstFailure == 0 ? deleted : firstFailure;
}

int16_t TZadResultSet::RunTriggers(uint8_t* record, uint8_t kindMask) {
    return CurrentRelation().RunTriggers(record, kindMask);
}

// ---- Forwarded and refused ---------------------------------------------------------------------

int32_t TZadResultSet::GetCheckCount() {
    // Checks, triggers, flushing and write locks belong to a real table, so they are passed to the
    // current relation. CurrentRelation raises the refusal if there is none.
    return CurrentRelation().GetCheckCount();
}

TZadCheckDef* TZadResultSet::GetCheckDef(int32_t i) {
    return CurrentRelation().GetCheckDef(i);
}

void TZadResultSet::LoadIndexFile(int16_t, std::string_view) {
    // A result has no index files, storages or record id counter of its own, so requests of this
    // kind are refused with an error.
    Refuse();
}

int16_t TZadResultSet::CloseIndex(int16_t) {
    Refuse();
}

int16_t TZadResultSet::Flush(bool final) {
    return CurrentRelation().Flush(final);
}

void TZadResultSet::CloseStorages() {
    Refuse();
}

int16_t TZadResultSet::AssignRecordId(uint8_t*) {
    Refuse();
}

void TZadResultSet::AdjustNextRecordId(int32_t) {
    Refuse();
}

void TZadResultSet::ReleaseRecordId(int32_t value) {
    CurrentRelation().ReleaseRecordId(value);
}

int16_t TZadResultSet::GetRecordDisplayText(int32_t, WideString&) {
    Refuse();
}

int16_t TZadResultSet::FullTextSearch(std::string_view, std::u16string_view, int32_t,
                                      TZadFulltextResult&) {
    Refuse();
}

int32_t TZadResultSet::GetSessionCount() {
    Refuse();
}

int32_t TZadResultSet::GetReadLockCount() {
    // A lock count can be given for one relation. For a result over several, or without a plan, it
    // is 0.
    return PlanRelationCount() == 1 ? CurrentRelation().GetReadLockCount() : 0;
}

int32_t TZadResultSet::GetWriteLockCount() {
    return PlanRelationCount() == 1 ? CurrentRelation().GetWriteLockCount() : 0;
}

int16_t TZadResultSet::CheckForChanges() {
    int16_t answer = 0;
    for (int32_t i = 0; i < PlanRelationCount(); ++i) {
        TZadRelation* relation =
            session_ != nullptr ? session_->GetRelation(plan_->GetRelationNo(i)) : nullptr;
        if (relation == nullptr) continue;
        const int16_t r = relation->CheckForChanges();
        if (r < 0) return r;
        // The loop does not stop at the first change, so a failure in a later relation is still
        // reported, and it takes precedence over the 1.
        if (r > 0) answer = 1;
    }
    return answer;
}

int16_t TZadResultSet::TryBeginRead() {
    Refuse();
}

int16_t TZadResultSet::TryBeginWrite() {
    return CurrentRelation().TryBeginWrite();
}

int16_t TZadResultSet::LockTable() {
    return CurrentRelation().LockTable();
}

int16_t TZadResultSet::BeginRead() {
    // Reading may touch each relation in the set, so all are locked together, while BeginWrite
    // concerns the current relation alone. Without a session there is nothing to lock, and 0
    // counts as success.
    return session_ != nullptr ? session_->ReadLockRelationSet(lockSet_) : int16_t{0};
}

int16_t TZadResultSet::BeginWrite() {
    return CurrentRelation().BeginWrite();
}

int16_t TZadResultSet::EndRead() {
    // Must find the same lock set that BeginRead used, or the wrong relations would be released.
    return session_ != nullptr ? session_->ReadUnlockRelationSet(lockSet_) : int16_t{0};
}

int16_t TZadResultSet::EndWrite() {
    return CurrentRelation().EndWrite();
}

int16_t TZadResultSet::UnlockTable() {
    return CurrentRelation().UnlockTable();
}

int16_t TZadResultSet::LockRecord(int32_t recNo, IRelationListener* requester) {
    // The caller passes a row number, but the relation locks by its own record numbers. The row's
    // first entry supplies that number, here and in the three methods that follow.
    const std::vector<int32_t> row = GetRow(recNo);
    if (row.empty()) return -kMsgNoRecord;
    return CurrentRelation().LockRecord(row[0], requester);
}

int16_t TZadResultSet::CheckRecordFree(int32_t recNo, IRelationListener* requester) {
    const std::vector<int32_t> row = GetRow(recNo);
    if (row.empty()) return -kMsgNoRecord;
    return CurrentRelation().CheckRecordFree(row[0], requester);
}

int16_t TZadResultSet::RenumberRecordLock(int32_t oldRecNo, int32_t newRecNo) {
    const std::vector<int32_t> a = GetRow(oldRecNo);
    const std::vector<int32_t> b = GetRow(newRecNo);
    // Both rows must exist before the relation is called, so an invalid number leaves the lock
    // where it was.
    if (a.empty() || b.empty()) return -kMsgNoRecord;
    return CurrentRelation().RenumberRecordLock(a[0], b[0]);
}

int16_t TZadResultSet::UnlockRecord(int32_t recNo) {
    const std::vector<int32_t> row = GetRow(recNo);
    if (row.empty()) return -kMsgNoRecord;
    return CurrentRelation().UnlockRecord(row[0]);
}

int16_t TZadResultSet::TableChanged(uint64_t, int32_t, int32_t) {
    Refuse();
}

}  // namespace zad
