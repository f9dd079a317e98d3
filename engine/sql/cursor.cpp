/*
 * Keeps a cursor over one relation: a position, an order, and optional range, filter and full-text
 * sets. Three record lists carry the sets: the accessor's own marks, which are what a walk in
 * bookmark order shows, plus filterList_ and rangeList_, which hold the sets not shown at the
 * moment. Switching the filter on or off copies these lists round, so code that changes a set must
 * first ask FilterActive which list holds it. Conditions are compiled to core code and evaluated
 * on the session's default accessor, not on the cursor's own. TZadCursorTable hands out the
 * cursors by number under a lock.
 */
#include "engine/sql/cursor.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "engine/language/coder.h"
#include "engine/language/fulltext_result.h"
#include "engine/language/relation.h"
#include "engine/language/services.h"
#include "engine/language/solver.h"
#include "engine/language/table_sets.h"
#include "engine/sql/accessor.h"
#include "engine/sql/db_context.h"
#include "engine/sql/sql_errors.h"
#include "engine/sql/sql_parser.h"
#include "engine/sql/sql_search_condition.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/index_file.h"
#include "platform/rtl/cp1252.h"

namespace zad {

namespace {

// The accessor's moves answer this when there is no further record. It is an ordinary end rather
// than a failure, so the positioning methods turn it into kNoSuchRecord and other negative codes
// into kPositionFailed.
constexpr int16_t kNoRecord = -19;
// MarkRecords passes this code through unchanged, so a caller can tell a refused read from a
// marking that broke down, which comes back as kMarkingFailed.
constexpr int16_t kReadRefused = -47;
// Messages of the copy.
constexpr int16_t kMsgCancelled = 114;
constexpr int16_t kMsgBadColumnNumber = 49;
// The low four bits of the mark flags choose what happens to a record that matches; bits 4 and 5
// (0x10 and 0x20) steer the comparison instead.
constexpr uint16_t kActionMask = 0x0F;
// Relation rights that allow writing.
constexpr uint16_t kWriteRights = 1 | 2 | 4;

// Folds only the letters a to z, so "NUMMER" equals "nummer" but an umlaut matches only in the
// same case. Comparing the lengths first keeps the loop inside both texts.
bool SameName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i];
        char16_t y = b[i];
        if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// The services' comparison flags of mark flags.
uint8_t CompareFlagsOf(uint16_t flags) {
    // Bit 0 of the result is the reverse of flag 0x10 and bit 1 is flag 0x20. So 0x00 gives 1,
    // 0x10 gives 0, 0x20 gives 1 - 2 = -1, masked to 3, and 0x30 gives -2, masked to 2.
    return static_cast<uint8_t>((1 - (flags >> 4)) & 3);
}

// Compiles a core-language condition for the slot and lets the solver
// prepare it (a quiet run in mode 2, which finds the errors a compile leaves
// to the run); false when either fails.
bool CompileCondition(TZadServices& services, uint16_t slot, std::u16string_view text,
                      std::string& code) {
    // The compiler wants a place for the tables the text uses; the set is not needed afterwards
    // and is dropped.
    TZadTableSet tables{};
    if (services.Coder()->Compile(0, static_cast<int16_t>(slot), WideString(text), tables, code) !=
        0) {
        return false;
    }
    try {
        // Only a negative result or an exception counts as an error here. Whether the condition
        // holds for the present record does not matter to the caller.
        return services.Solver()->EvaluateConditionQuietly(0, code, kModeNotFalse) >= 0;
    } catch (const rtl::Exception&) {
        return false;
    }
}

}  // namespace

// ---- Construction --------------------------------------------------------------

TZadCursor::TZadCursor(int16_t cursorNo, std::string_view name, uint16_t slot,
                       IZadLocalSession& session)
    : RelNo(slot),
      CursorNo(cursorNo),
      session_(session),
      accessor_(std::make_unique<TZadAccessor>(session, name, slot)) {
    RelationHandle = session.GetRelationHandle(slot);
    // The callbacks hold a pointer to this cursor, so it must stay at its address as long as the
    // accessor lives. The cursor owns the accessor, and the cursor table keeps the cursor itself
    // behind a unique_ptr.
    accessor_->OnRecordDeleted = [this](int32_t deleted, int32_t moved) {
        RecordDeleted(deleted, moved);
    };
    // Only the flag is set here; the lists are built again later, when EnsureFresh or Refresh is
    // called, so a run of changes costs one rebuild.
    accessor_->OnRecordChanged = [this] { NeedsRefresh = true; };
    accessor_->OnEmptied = [this] {
        accessor_->ResetPosition();
        accessor_->GetBookmarks().Clear();
        filterList_.Clear();
    };
}

TZadCursor::~TZadCursor() = default;

// A deleted record's number is taken over by the record that moved into its place. With 10
// records, deleting 3 may report moved = 10: entry 3 goes and entry 10 becomes 3. Removing must
// come first, or the list would hold 3 twice and could lose the wrong entry. When both numbers are
// equal nothing moved, and there is nothing to renumber.
void TZadCursor::RecordDeleted(int32_t deleted, int32_t moved) {
    for (TZadBookmarkList* list : {&filterList_, &rangeList_}) {
        list->Remove(deleted);
        const int32_t slot = list->IndexOf(moved);
        if (slot >= 0 && moved != deleted) list->SetItem(slot, deleted);
    }
    if (OnRecordMoved) OnRecordMoved(session_.GetSessionNumber(), CursorNo, deleted, moved);
}

// ---- Opening and refreshing ----------------------------------------------------

int16_t TZadCursor::Open() {
    // Both link sets start with the cursor's own relation alone; EnsureFresh checks the relations
    // in either set for changes.
    LinkSetOwn = TableSetOf(RelNo);
    LinkSetLinked = LinkSetOwn;
    FilterActive = false;
    IZadAccessor* deflt = session_.GetAccessor(RelNo);
    TZadRelation& relation = *accessor_->GetRelation();
    if (deflt != nullptr && deflt->GetRecordCount() <= -1 && relation.IdIndex != kNoIndexSlot) {
        accessor_->SetAccess(IZadAccessor::kIndexOrder, relation.IdIndex);
    } else if (!RangeText.empty()) {
        accessor_->SetAccess(1, TZadAccessor::kMarksIndexNumber);
    } else {
        accessor_->SetAccess(0, TZadAccessor::kNoIndexNumber);
    }
    // Refresh fills the lists from whatever texts are already set and may settle on another access
    // than the one chosen above.
    return Refresh();
}

void TZadCursor::Clear() {
    accessor_->Cancel();
    filterList_.Clear();
    rangeList_.Clear();
}

// A negative answer means that no order is set or that no index fits the fields; the callers test
// for that before using the number.
int16_t TZadCursor::IndexOfFields() {
    if (IndexFields.empty()) return -1;
    return accessor_->GetRelation()->FindIndexForFieldList(IndexFields, false);
}

// Sorts the shown marks, then the filter list. When both hold the same entries the finished order
// is copied instead of sorting twice. The filter list is sorted even if the marks failed, and the
// first failure is the one answered.
int32_t TZadCursor::SortMarksAndFilterList() {
    const int32_t result = accessor_->SortMarks(IndexFields);
    const TZadBookmarkList& shown = accessor_->GetBookmarks();
    // A sort's order depends only on the marks it is given.
    if (result >= 0 && filterList_.Count() == shown.Count() &&
        filterList_.SortedEntries() == shown.SortedEntries()) {
        filterList_.Assign(shown);
        return 0;
    }
    const int32_t filtered = accessor_->GetRelation()->SortBookmarks(IndexFields, filterList_);
    return result < 0 ? result : filtered;
}

// Builds the range, the filter, the full-text hits and the order in that sequence, since each step
// works on the result of the ones before; then it chooses the access and checks the position. A
// negative result skips the remaining steps.
int16_t TZadCursor::Refresh() {
    if (MasterCursor > 0) {
        // A detail set is built again for the stored master record; the
        // set stays as it is when that fails.
        SetMasterLink(MasterCursor, MasterRecNo, IndexFields, LinkSpec);
        NeedsRefresh = false;
        return 0;
    }
    // Suppressing a refresh only spares the rebuilding of the lists; the access and the position
    // are still brought into line below.
    if (!RefreshSuppressed) {
        int32_t result = 0;
        if (!RangeText.empty()) {
            TZadBookmarkList& marks = accessor_->GetBookmarks();
            marks.Clear();
            result = MarkRecords(RangeText, {}, marks, nullptr, RangeFlags);
        }
        if (result >= 0 && !FilterText.empty()) {
            filterList_.Clear();
            result = MarkRecords(FilterText, {}, filterList_, nullptr, FilterFlags);
        }
        // The hits narrow the filter list rather than replace it, so this step has to follow the
        // one that fills the list from FilterText. Pack then closes the holes left by the entries
        // taken out.
        if (result >= 0 && !FullTextQuery.empty()) {
            TZadRelation& relation = *accessor_->GetRelation();
            TZadFulltextResult hits(FullTextIndex, relation.GetRecordCount(), FullTextQuery);
            result = relation.FullTextSearch(FullTextIndex, FullTextQuery, kMarkReplace, hits);
            if (result >= 0) {
                hits.MarkBookmarks(filterList_, kMarkKeepOnlyHits);
                filterList_.Pack();
            }
        }
        if (result >= 0 && !IndexFields.empty()) result = SortMarksAndFilterList();
        // Leaving here keeps NeedsRefresh as it was, so a cursor marked stale is tried again at
        // the next EnsureFresh.
        if (result < 0) return static_cast<int16_t>(result);
    }
    // The range bounds are raw key bytes and must be read before the access changes. They are put
    // back below only if the key size is still the same: bounds of 8 bytes mean nothing to an
    // index with 12-byte keys.
    std::vector<uint8_t> lower(static_cast<size_t>(accessor_->GetKeySize()));
    std::vector<uint8_t> upper(lower.size());
    accessor_->GetRange(lower.data(), upper.data());
    // A filter or a range can only be shown through the marks, so either one takes precedence over
    // an index. SetAccess is called only when the kind really differs.
    if (FilterActive || !RangeText.empty()) {
        if (accessor_->GetAccessKind() != IZadAccessor::kBookmarkOrder) {
            accessor_->SetAccess(1, TZadAccessor::kMarksIndexNumber);
        }
    } else if (IndexFields.empty()) {
        if (accessor_->GetAccessKind() != IZadAccessor::kPhysicalOrder) {
            accessor_->SetAccess(0, TZadAccessor::kNoIndexNumber);
        }
    } else {
        const int16_t index = IndexOfFields();
        // If no index fits the fields, the access stays as it is.
        if (index >= 0 && (accessor_->GetAccessKind() != IZadAccessor::kIndexOrder ||
                           accessor_->GetIndexNumber() != index)) {
            accessor_->SetAccess(IZadAccessor::kIndexOrder, index);
        }
        if (index >= 0 && static_cast<int32_t>(lower.size()) == accessor_->GetKeySize()) {
            accessor_->SetRange(index, lower.data(), upper.data());
        }
    }
    ResetWhenOutside(false);
    NeedsRefresh = false;
    return 0;
}

// Moves a cursor whose record has dropped out of the shown set. It tries the next record, then the
// prior one, then, with withFirst, the first one, and gives up the position only when all of these
// report no record. A cursor without a position, or on a record still in the set, is left alone.
void TZadCursor::ResetWhenOutside(bool withFirst) {
    if (accessor_->GetRecNo() <= 0 || accessor_->HasCurrentRecord()) return;
    const int32_t recNo = accessor_->GetRecNo();
    if (accessor_->Next() == kNoRecord) {
        // The failed Next may have moved the accessor, so the search backwards starts again from
        // the old record.
        accessor_->GotoRecord(recNo);
        if (accessor_->Prior() == kNoRecord && (!withFirst || accessor_->First() == kNoRecord)) {
            accessor_->ResetPosition();
        }
    }
}

// Answers 1 when a refresh was run and 0 when none was needed. The relations are checked before
// NeedsRefresh is read, so a change reported through OnRecordChanged during the check is dealt
// with in the same call.
int16_t TZadCursor::EnsureFresh(bool checkChanged) {
    if (checkChanged) {
        for (int32_t n = kFirstTableNumber; n <= kLastTableNumber; ++n) {
            if (!TableSetContains(LinkSetOwn, n) && !TableSetContains(LinkSetLinked, n)) continue;
            const auto slot = static_cast<uint16_t>(n);
            // The link sets may name slots whose relation is no longer open in the session; these
            // are passed over.
            if (!session_.IsRelationOpen(slot)) continue;
            if (TZadRelation* relation = session_.GetRelation(slot)) relation->CheckForChanges();
        }
    }
    if (!NeedsRefresh) return 0;
    Refresh();
    return 1;
}

// ---- Editing ------------------------------------------------------------------

int16_t TZadCursor::Insert() {
    return accessor_->NewRecord() < 0 ? kPostFailed : int16_t{0};
}

int16_t TZadCursor::InsertCopy() {
    return accessor_->DuplicateRecord() < 0 ? kPostFailed : int16_t{0};
}

// Works only after Insert or InsertCopy. A failed post returns before the lists are touched, so
// they never take up a record that was not stored.
int16_t TZadCursor::PostInsert() {
    if (accessor_->GetEditState() != IZadAccessor::kInserting) return kWrongState;
    if (accessor_->PostRecord() < 0) return kPostFailed;
    // The lists come first: until the new record is entered it lies outside a filtered set, and
    // ResetWhenOutside would move the cursor away from it.
    UpdateLists(false);
    ResetWhenOutside(true);
    return 0;
}

int16_t TZadCursor::CancelInsert() {
    if (accessor_->GetEditState() != IZadAccessor::kInserting) return kWrongState;
    accessor_->Cancel();
    return 0;
}

int16_t TZadCursor::Edit() {
    return accessor_->ModifyRecord() < 0 ? kEditFailed : int16_t{0};
}

int16_t TZadCursor::PostEdit() {
    if (accessor_->GetEditState() != IZadAccessor::kEditing) return kWrongState;
    if (accessor_->PostRecord() < 0) return kPostFailed;
    // The edit may have changed a field that the filter, the range or the order depends on, so the
    // record can enter a list, leave it or change its place in it.
    UpdateLists(true);
    ResetWhenOutside(true);
    return 0;
}

int16_t TZadCursor::CancelEdit() {
    // Unlike CancelInsert, this does not look at the edit state and answers 0 in every case.
    accessor_->Cancel();
    return 0;
}

int16_t TZadCursor::Delete() {
    // The lists are not touched here; they are corrected by RecordDeleted, which the accessor
    // calls through OnRecordDeleted.
    return accessor_->DeleteRecord() < 0 ? kDeleteFailed : int16_t{0};
}

// Tests the record on which the session's default accessor stands, so that accessor must be placed
// first, as UpdateLists does. Missing services, a text that does not compile, an evaluation error
// and an exception all count as no match.
bool TZadCursor::Matches(const WideString& text, uint16_t flags) {
    TZadServices* services = session_.GetServices();
    if (services == nullptr || services->Coder() == nullptr || services->Solver() == nullptr) {
        return false;
    }
    std::string code;
    if (!CompileCondition(*services, RelNo, text, code)) return false;
    // The comparison flags belong to the session's services and are shared with other conditions,
    // so they are put back on the exception path too.
    const uint8_t saved = services->CompareFlags;
    services->CompareFlags = CompareFlagsOf(flags);
    uint16_t usage = 0;
    int16_t error = 0;
    bool holds = false;
    try {
        holds = services->Solver()->EvaluateCondition(0, code, usage, error, kModeExecute);
    } catch (const rtl::Exception&) {
        holds = false;
    }
    services->CompareFlags = saved;
    return holds && error <= 0;
}

// Takes a record out of a list and, if that list is the one on show, moves the cursor to a
// neighbour. From 4, 7, 9, removing 7 leads to 9 and removing 9 leads to 7; removing the last
// entry left gives up the position.
void TZadCursor::LeaveList(TZadBookmarkList& target, int32_t recNo) {
    const int32_t slot = target.IndexOf(recNo);
    if (slot < 0) return;
    // The address tells whether the target is the accessor's own marks; even those are on show
    // only while the access runs through them.
    const bool shown = &target == &accessor_->GetBookmarks() &&
                       accessor_->GetAccessKind() == IZadAccessor::kBookmarkOrder;
    int32_t neighbour = -1;
    if (shown) {
        // The neighbour is remembered as a record number, and before the deletion, because
        // deleting and packing shift the slots.
        int32_t next = target.NextIndex(slot);
        if (next < 0) next = target.PriorIndex(slot);
        if (next >= 0) neighbour = target.GetItem(next);
    }
    target.Delete(slot);
    target.Pack();
    if (!shown) return;
    if (neighbour > 0) {
        accessor_->SetAccess(1, TZadAccessor::kMarksIndexNumber);
        accessor_->GotoRecord(neighbour);
    } else {
        accessor_->ResetPosition();
    }
}

// Brings the lists up to date after a post without walking the relation again. With editing false
// the record is new, so it cannot be in a list yet and never has to be taken out.
void TZadCursor::UpdateLists(bool editing) {
    const int32_t recNo = accessor_->GetRecNo();
    if (recNo <= 0) return;
    IZadAccessor* deflt = session_.GetAccessor(RelNo);
    // Matches evaluates on the default accessor, which has to stand on the posted record. If it is
    // the cursor's own accessor it is already there.
    if (deflt != nullptr && deflt != accessor_.get()) deflt->GotoRecord(recNo);
    // The index of the cursor's fields matters only to a record entering a
    // filter's or range's list; it is compiled from the field names, which
    // a plain post (no filter, no range) need not pay for.
    std::optional<int16_t> index;
    // Without an index the record goes to the end, unless an edited one is already listed. With an
    // index it is always taken out and inserted again, because the edit may have changed its key
    // and with it its place.
    const auto enter = [&](TZadBookmarkList& target) {
        if (!index.has_value()) index = IndexOfFields();
        if (*index < 0) {
            if (!editing || target.IndexOf(recNo) < 0) target.Add(recNo);
        } else {
            target.Remove(recNo);
            target.Pack();
            accessor_->GetRelation()->InsertBookmarkSorted(recNo, target, *index);
        }
    };
    if (!FilterText.empty()) {
        // While the filter is on, its live set is in the accessor's marks and filterList_ is only
        // the copy from the time of switching.
        TZadBookmarkList& target = FilterActive ? accessor_->GetBookmarks() : filterList_;
        if (Matches(FilterText, FilterFlags)) {
            enter(target);
        } else if (editing) {
            LeaveList(target, recNo);
        }
    }
    if (!RangeText.empty()) {
        // The range is the mirror image: its set is on show without the filter and parked in
        // rangeList_ while the filter is on.
        TZadBookmarkList& target = FilterActive ? rangeList_ : accessor_->GetBookmarks();
        if (Matches(RangeText, RangeFlags)) {
            enter(target);
        } else if (editing) {
            LeaveList(target, recNo);
        }
    } else if (!editing) {
        // With no range text but a set of marks on show, a new record is added to that set so that
        // it does not vanish after posting. While the filter is on the set is parked in rangeList_
        // and returns when the filter goes off.
        if (FilterActive && SavedAccessKind == IZadAccessor::kBookmarkOrder) {
            rangeList_.Add(recNo);
        } else if (!FilterActive && accessor_->GetAccessKind() == IZadAccessor::kBookmarkOrder) {
            accessor_->GetBookmarks().Add(recNo);
        }
    }
}

// ---- Positioning ----------------------------------------------------------------

int16_t TZadCursor::CursorFirst() {
    // Success is 1 here and in CursorLast, but 0 in CursorMoveBy; the loop in BatchCopy relies on
    // both.
    const int16_t result = accessor_->First();
    if (result == 0) return 1;
    return result == kNoRecord ? kNoSuchRecord : kPositionFailed;
}

int16_t TZadCursor::CursorLast() {
    const int16_t result = accessor_->Last();
    if (result == 0) return 1;
    return result == kNoRecord ? kNoSuchRecord : kPositionFailed;
}

int16_t TZadCursor::CursorMoveBy(int32_t count) {
    const int16_t result = accessor_->MoveBy(count);
    if (result >= 0) return 0;
    return result == kNoRecord ? kNoSuchRecord : kPositionFailed;
}

// Moves by records of the filter list without switching the filter on: it walks the accessor's
// present order and counts only the records in the list. A negative distance goes backwards. With
// fromEnd the walk starts at the first record, or at the last for a negative distance, and that
// record counts too if it passes.
int16_t TZadCursor::MoveInFilter(int32_t distance, bool fromEnd) {
    // The filter's records as a set over record numbers: one look-up per
    // record walked.
    std::vector<bool> passes;
    for (int32_t slot = filterList_.FirstIndex(); slot >= 0; slot = filterList_.NextIndex(slot)) {
        const auto recNo = static_cast<size_t>(filterList_.GetItem(slot));
        // The set is indexed by record number, so a list of 3 and 8 gives nine entries with two of
        // them true.
        if (recNo >= passes.size()) passes.resize(recNo + 1, false);
        passes[recNo] = true;
    }
    if (passes.empty()) return kNoSuchRecord;
    TZadRelation& relation = *accessor_->GetRelation();
    if (relation.BeginRead() < 0) return kEditFailed;
    const int32_t saved = accessor_->GetRecNo();
    const bool forward = distance >= 0;
    const auto passing = [&] {
        const auto recNo = accessor_->GetRecNo();
        return recNo > 0 && static_cast<size_t>(recNo) < passes.size() &&
               passes[static_cast<size_t>(recNo)];
    };
    // A distance of 0 asks for one passing record. INT32_MIN has no positive counterpart in 32
    // bits, so abs would overflow, and the largest count is used instead.
    int32_t remaining =
        distance == 0 ? 1 : (distance == INT32_MIN ? INT32_MAX : std::abs(distance));
    int16_t step = 0;
    if (fromEnd) {
        step = forward ? accessor_->First() : accessor_->Last();
        if (step == 0 && passing()) --remaining;
    } else if (distance == 0) {
        // Distance 0 without fromEnd only asks whether the current record passes; setting step to
        // kNoRecord keeps the loop below from moving.
        remaining = passing() ? 0 : 1;
        step = remaining == 0 ? int16_t{0} : kNoRecord;
    }
    while (step == 0 && remaining > 0) {
        step = forward ? accessor_->Next() : accessor_->Prior();
        if (step == 0 && passing()) --remaining;
    }
    relation.EndRead();
    if (step == 0 && remaining == 0) return 1;
    // The walk failed or ran out of records, so the cursor goes back to where it stood.
    accessor_->GotoRecord(saved);
    return step == kNoRecord ? kNoSuchRecord : kPositionFailed;
}

int32_t TZadCursor::GotoRecNo(int32_t recNo) {
    return accessor_->GotoRecord(recNo) == 0 ? recNo : kNoSuchRecord;
}

int32_t TZadCursor::GotoPosition(int32_t position) {
    const int32_t result = accessor_->GotoPosition(position);
    return result >= 0 ? result : kNoSuchRecord;
}

int32_t TZadCursor::GetRecNo() const {
    return accessor_->GetRecNo();
}

int32_t TZadCursor::GetPosition() {
    return accessor_->GetPosition();
}

int32_t TZadCursor::GetRecordCount() {
    return accessor_->GetRecordCount();
}

// A result set whose default accessor gives a negative count is counted by the keys of its id
// index, or as 0 if that index is absent or cannot be loaded. Otherwise it is the relation's own
// record count, without regard to a filter or range.
int32_t TZadCursor::GetDisplayCount() {
    TZadRelation& relation = *accessor_->GetRelation();
    IZadAccessor* deflt = session_.GetAccessor(RelNo);
    const int32_t count = deflt != nullptr ? deflt->GetRecordCount() : relation.GetRecordCount();
    if (relation.IsResultSet() && count < 0 && relation.GetIndexCount() >= 0) {
        if (relation.IdIndex == kNoIndexSlot || !relation.EnsureIndexLoaded(relation.IdIndex)) {
            return 0;
        }
        return relation.GetIndexFile(relation.IdIndex)->ReadKeyCount();
    }
    return relation.GetRecordCount();
}

// ---- Orders -------------------------------------------------------------------

int16_t TZadCursor::SetIndexName(std::u16string_view fileName) {
    // An empty name takes the index order away. An unknown file, or one that cannot be loaded,
    // returns before IndexFields changes, so the old order stays in force.
    TZadRelation& relation = *accessor_->GetRelation();
    WideString fields;
    int16_t index = -1;
    if (!fileName.empty()) {
        index = relation.IndexNumberOfFile(rtl::WideToAnsi(fileName));
        if (index < 0 || !relation.EnsureIndexLoaded(index)) return kUnknownIndex;
        // "${name}": the fields read back as the same list whatever the
        // columns are called (a relation table's "O-Kunde", say).
        fields = rtl::AnsiToWide(relation.GetIndexDefinitionText(index, false, 0, false));
    }
    if (fields == IndexFields) return 0;
    const bool wasIndexed = accessor_->GetAccessKind() == IZadAccessor::kIndexOrder;
    // The cursor was walking an index that did not come from IndexFields, such as one set by
    // SetAccessByName, so everything is set up again through Refresh.
    if (wasIndexed && IndexFields.empty() && index >= 0) {
        IndexFields = fields;
        return Refresh();
    }
    IndexFields = fields;
    // All three lists are sorted, including the parked ones, because switching the filter later
    // copies them into view without sorting them by IndexFields.
    if (index >= 0) {
        SortMarksAndFilterList();
        relation.SortBookmarks(IndexFields, rangeList_);
    } else {
        accessor_->GetBookmarks().Sort();
        filterList_.Sort();
        rangeList_.Sort();
    }
    // In bookmark order the newly sorted marks already show the order, and changing the access
    // would lose the set.
    if (accessor_->GetAccessKind() != IZadAccessor::kBookmarkOrder) {
        if (index >= 0) {
            accessor_->SetAccess(IZadAccessor::kIndexOrder, index);
        } else if (wasIndexed) {
            accessor_->SetAccess(0, TZadAccessor::kNoIndexNumber);
        }
    }
    return 0;
}

// Two names are reserved: "Markierung" shows the filter list as marks, and "Nummer", like an empty
// name, means physical order. Any other name is taken as an index file.
int16_t TZadCursor::SetAccessByName(std::u16string_view name, bool useFilterList) {
    TZadRelation& relation = *accessor_->GetRelation();
    IZadAccessor* deflt = session_.GetAccessor(RelNo);
    // With a negative count from the default accessor the id index is the only order offered,
    // whatever name was asked for.
    if (deflt != nullptr && deflt->GetRecordCount() <= -1) {
        if (relation.IdIndex == kNoIndexSlot) return kUnknownAccess;
        accessor_->SetAccess(IZadAccessor::kIndexOrder, relation.IdIndex);
        return 0;
    }
    const bool inMarks = accessor_->GetAccessKind() == IZadAccessor::kBookmarkOrder;
    const auto exchange = [&] {
        TZadBookmarkList swap(1000);
        swap.Assign(accessor_->GetBookmarks());
        accessor_->GetBookmarks().Assign(filterList_);
        filterList_.Assign(swap);
    };
    if (SameName(name, u"Markierung")) {
        if (!useFilterList) return kUnknownAccess;
        // After the exchange filterList_ holds the former marks, which are dropped; in effect the
        // filter list moves into the marks.
        exchange();
        filterList_.Clear();
        accessor_->SetAccess(1, TZadAccessor::kMarksIndexNumber);
        return 0;
    }
    // The name is resolved before any list is touched, so an unknown one leaves both the lists and
    // the access as they were.
    int16_t index = -1;
    if (!name.empty() && !SameName(name, u"Nummer")) {
        index = relation.IndexNumberOfFile(rtl::WideToAnsi(name));
        if (index < 0 || !relation.EnsureIndexLoaded(index)) return kUnknownAccess;
    }
    // Leaving the marks hands the shown set back to filterList_, from where "Markierung" can fetch
    // it again.
    if (useFilterList && inMarks) {
        exchange();
        accessor_->GetBookmarks().Clear();
    }
    if (index >= 0) {
        accessor_->SetAccess(IZadAccessor::kIndexOrder, index);
    } else {
        accessor_->SetAccess(0, TZadAccessor::kNoIndexNumber);
    }
    return 0;
}

// ---- Filter and marks -----------------------------------------------------------

int16_t TZadCursor::SetFilterActive(bool on) {
    // Switching on parks the shown marks in rangeList_ and copies filterList_ into the marks;
    // switching off reverses this. If the marks hold 1, 2, 3 and the filter list 2, the cursor
    // shows only 2 while the filter is on, and 1, 2, 3 again afterwards. Switching on twice is
    // harmless, but switching off an inactive filter answers kUnknownAccess.
    if (on) {
        if (FilterActive) return 0;
        if (accessor_->GetAccessKind() == IZadAccessor::kIndexOrder &&
            accessor_->GetRelation()->EnsureIndexLoaded(accessor_->GetIndexNumber())) {
            // The filtered records should appear in the order of the index now in use, so the list
            // is sorted by that index's fields before it is shown.
            accessor_->GetRelation()->SortBookmarks(
                rtl::AnsiToWide(accessor_->GetRelation()->GetIndexDefinitionText(
                    accessor_->GetIndexNumber(), false, 0, false)),
                filterList_);
        }
        // Kind and index have to be read before SetAccess below replaces them.
        SavedAccessKind = accessor_->GetAccessKind();
        SavedIndexNo = static_cast<uint8_t>(accessor_->GetIndexNumber());
        rangeList_.Assign(accessor_->GetBookmarks());
        accessor_->GetBookmarks().Assign(filterList_);
        accessor_->SetAccess(1, TZadAccessor::kMarksIndexNumber);
        FilterActive = true;
        return 0;
    }
    if (!FilterActive) return kUnknownAccess;
    // Posts and MarkByText change the marks while the filter is on, so the filter list is taken
    // back from them before the parked set overwrites them.
    filterList_.Assign(accessor_->GetBookmarks());
    accessor_->GetBookmarks().Assign(rangeList_);
    rangeList_.Clear();
    FilterActive = false;
    if (SavedAccessKind == IZadAccessor::kBookmarkOrder) {
        accessor_->SetAccess(1, TZadAccessor::kMarksIndexNumber);
    } else if (SavedAccessKind == IZadAccessor::kIndexOrder) {
        accessor_->SetAccess(IZadAccessor::kIndexOrder, SavedIndexNo);
    } else {
        // SetIndexName only sorts the lists while marks are on show, so an order chosen during the
        // filter gets its index here.
        const int16_t index = IndexOfFields();
        if (index >= 0) {
            accessor_->SetAccess(IZadAccessor::kIndexOrder, index);
        } else {
            accessor_->SetAccess(0, TZadAccessor::kNoIndexNumber);
        }
    }
    return 0;
}

// Walks the records, evaluates the condition on each and applies the action in the flags to
// target; answers the number of matches. With a source only the records in that list are walked.
// The session's default accessor is borrowed for the walk, so its state, its marks, the comparison
// flags and the halt request all have to be put back at the end.
int32_t TZadCursor::MarkRecords(std::u16string_view text, const TProgress& progress,
                                TZadBookmarkList& target, TZadBookmarkList* source,
                                uint16_t flags) {
    TZadServices* services = session_.GetServices();
    if (services == nullptr || services->Coder() == nullptr || services->Solver() == nullptr) {
        return kNoCondition;
    }
    std::string code;
    if (!CompileCondition(*services, RelNo, text, code)) return kNoCondition;
    IZadAccessor* walker = session_.GetAccessor(RelNo);
    if (walker == nullptr) return kNoCondition;
    TZadRelation& relation = *accessor_->GetRelation();
    const uint8_t savedFlags = services->CompareFlags;
    services->CompareFlags = CompareFlagsOf(flags);
    walker->PushState();
    std::unique_ptr<TZadBookmarkList> ownMarks;
    auto* real = dynamic_cast<TZadAccessor*>(walker);
    if (source != nullptr && real != nullptr) {
        // The walker gets a copy, since the walk must not depend on the caller's list; its own
        // marks are kept in ownMarks until the end.
        auto marks = std::make_unique<TZadBookmarkList>(std::max(source->Count(), 16));
        marks->Assign(*source);
        ownMarks = real->ReplaceMarks(std::move(marks));
        walker->SetAccess(1, TZadAccessor::kMarksIndexNumber);
    } else {
        walker->SetAccess(0, TZadAccessor::kNoIndexNumber);
        // A range left on the walker would hide records from the condition.
        walker->ClearRange();
        if (real != nullptr) real->ChooseIndexForFilter(text);
    }
    const uint16_t action = flags & kActionMask;
    // Into a list that starts empty a record can be added without searching for it first, because
    // the walk meets each record once. This spares a search per match.
    const bool wasEmpty = target.Count() == 0;
    int32_t count = 0;
    int16_t ended = 0;
    if (relation.BeginRead() < 0) {
        ended = kReadRefused;
    } else {
        // Counting a range walks it: only for a caller that shows progress.
        const int32_t total = progress ? walker->GetRecordCount() : 0;
        try {
            for (int16_t r = walker->First(); r == 0; r = walker->Next()) {
                // A halt ends the walk like the last record does: the matches found so far stay in
                // the list and their count is answered.
                if (session_.HaltRequested()) {
                    ended = kNoRecord;
                    break;
                }
                uint16_t usage = 0;
                int16_t error = 0;
                const bool holds =
                    services->Solver()->EvaluateCondition(0, code, usage, error, kModeExecute);
                if (error > 0) {
                    ended = static_cast<int16_t>(-error);
                    break;
                }
                if (progress) progress(0, total);
                // From here on the record matches. An action not among those below changes no
                // list, so the call just counts.
                if (!holds) continue;
                ++count;
                const int32_t recNo = walker->GetRecNo();
                if (action == kMarkAdd) {
                    if (wasEmpty || target.IndexOf(recNo) < 0) target.Add(recNo);
                } else if (action == kMarkToggle) {
                    target.Toggle(recNo);
                } else if (action == kMarkRemove) {
                    target.Remove(recNo);
                } else if (action == kMarkGoto || action == kMarkGotoStop) {
                    // The cursor's own accessor is moved, and the first match is enough, so the
                    // count is 1.
                    accessor_->GotoRecord(recNo);
                    break;
                }
                ended = kNoRecord;
            }
            // Nothing matched, or a goto stopped at its first match; both are normal ends.
            if (ended == 0) ended = kNoRecord;
        } catch (const rtl::Exception&) {
            ended = kMarkingFailed;
        }
        relation.EndRead();
    }
    if (action == kMarkToggle || action == kMarkRemove) target.Pack();
    // The walker must have its own marks again before PopState returns it to its saved state.
    if (ownMarks != nullptr) real->ReplaceMarks(std::move(ownMarks));
    walker->PopState();
    services->CompareFlags = savedFlags;
    session_.SetHaltRequested(false);
    if (ended == kReadRefused) return kReadRefused;
    // Evaluation errors and exceptions come back as one code; the target keeps what was marked
    // before the failure.
    if (ended != kNoRecord && ended != 0) return kMarkingFailed;
    return count;
}

int32_t TZadCursor::MarkByText(std::u16string_view text, const TProgress& progress,
                               uint16_t flags) {
    // Marks go into the set the filter works with, which is the accessor's marks while the filter
    // is on.
    return MarkRecords(text, progress, FilterActive ? accessor_->GetBookmarks() : filterList_,
                       nullptr, flags);
}

int16_t TZadCursor::SetFilter(std::u16string_view text, uint16_t flags) {
    TZadServices* services = session_.GetServices();
    if (services == nullptr || services->Coder() == nullptr || services->Solver() == nullptr) {
        return kNoCondition;
    }
    std::string code;
    // Compiled here only as a check, since MarkRecords compiles again: a faulty text is refused
    // before the stored filter and its list are replaced.
    if (!CompileCondition(*services, RelNo, text, code)) return kNoCondition;
    FilterText = WideString(text);
    FilterFlags = flags;
    TZadBookmarkList& target = FilterActive ? accessor_->GetBookmarks() : filterList_;
    target.Clear();
    TZadBookmarkList* source = nullptr;
    TZadBookmarkList marks(16);
    // If a set of marks is on show, the filter looks only at its records and not at the whole
    // relation. The marks are copied first, so the source stays fixed during the walk.
    if (!FilterActive && accessor_->GetAccessKind() == IZadAccessor::kBookmarkOrder) {
        marks.Assign(accessor_->GetBookmarks());
        source = &marks;
    }
    const int32_t result = MarkRecords(FilterText, {}, target, source, flags);
    return result < 0 ? static_cast<int16_t>(result) : int16_t{0};
}

// Translates an SQL condition into core text and hands it to SetFilter, so FilterText holds the
// core form and Refresh needs no SQL parser. Errors are recorded in the services and answered as
// negative codes.
int16_t TZadCursor::SetFilterSql(std::u16string_view text, uint16_t flags) {
    TZadServices* services = session_.GetServices();
    try {
        TSqlParser parser;
        parser.SqlText = WideString(text);
        std::unique_ptr<TZadSearchCondition> condition = parser.ParseLoneSearchCondition(&session_);
        // Without this check a text with something left over after a complete condition would be
        // accepted.
        parser.ExpectEnd();
        condition->AfterParse();
        TZadDbContext context(&session_, *accessor_);
        // Flag 0x10 raises the binding mode from 1 to 3, and 0x20 adds 4: flags 0x20 give 5, and
        // 0x30 give 7.
        const uint8_t mode = (flags & 0x10) != 0 ? 3 : 1;
        condition->Bind(context, static_cast<uint8_t>(mode | ((flags & 0x20) != 0 ? 4 : 0)), {},
                        nullptr);
        const WideString core = condition->GetCoreText();
        return SetFilter(core, flags);
    } catch (const ESqlParser& e) {
        if (services != nullptr) {
            // The column and the source text go along so that the message can point at the place
            // of the error.
            services->SetErrorWithSource(e.Code, rtl::AnsiToWide(e.Argument), true, text, e.Column);
        }
        return static_cast<int16_t>(-e.Code);
    } catch (const EZadEngine& e) {
        if (services != nullptr) services->SetError(e.Code(), e.Description());
        return static_cast<int16_t>(-e.Code());
    } catch (const std::exception& e) {
        if (services != nullptr) services->SetError(int16_t{123}, std::string_view(e.what()));
        return kUnexpected;
    }
}

int32_t TZadCursor::FulltextSearch(std::string_view indexName, std::u16string_view query,
                                   int32_t mode) {
    TZadRelation& relation = *accessor_->GetRelation();
    TZadFulltextResult hits(indexName, relation.GetRecordCount(), query);
    // The new result takes the hits as they are; the mode marks them.
    const int16_t found = relation.FullTextSearch(indexName, query, kMarkReplace, hits);
    // A failed search leaves the list as well as the stored query and index as they were.
    if (found < 0) return found;
    // Removing leaves holes in the list, which a walk over it must not meet.
    TZadBookmarkList& target = FilterActive ? accessor_->GetBookmarks() : filterList_;
    hits.MarkBookmarks(target, mode);
    target.Pack();
    // Kept so that Refresh can repeat the search; there the hits narrow the list whatever mode was
    // used here.
    FullTextQuery = WideString(query);
    FullTextIndex = AnsiString(indexName);
    return found;
}

// ---- Blob transfers and record copies -------------------------------------------

int32_t TZadCursor::BeginBlobRead(int32_t column, uint16_t& signature) {
    // Columns count from 1. A good answer is the length of the value in the transfer just begun,
    // which ReadBlobData then fetches.
    if (column < 1 || column > accessor_->GetRelation()->GetColumnCount()) return kBadArgument;
    const int32_t length = accessor_->BeginReadTransfer(column, signature);
    return length < 0 ? kBlobFailed : length;
}

int16_t TZadCursor::ReadBlobData(void* destination, int32_t count) {
    if (!accessor_->IsReadTransferRunning()) {
        // The caller gets zeros rather than whatever was in its buffer when no transfer is
        // running.
        if (destination != nullptr && count > 0)
            std::memset(destination, 0, static_cast<size_t>(count));
        return kNoTransfer;
    }
    // One read from offset 0 ends the transfer, so count has to cover all that is wanted; another
    // read needs a new BeginBlobRead.
    accessor_->ReadTransferChunk(0, count, destination);
    accessor_->EndTransfer();
    return 0;
}

int16_t TZadCursor::BeginBlobWrite(int32_t column, int32_t size) {
    TZadRelation& relation = *accessor_->GetRelation();
    if (column < 1 || column > relation.GetColumnCount()) return kBadArgument;
    // A blob can only be written as part of a record being inserted or edited.
    if (accessor_->GetEditState() == IZadAccessor::kNotEditing) return kWrongState;
    const int type = relation.GetColumnType(column);
    if (type != kColumnMemo && type != kColumnBlob && type != kColumnWideMemo) return kBadArgument;
    // The size is in bytes and a wide character takes two: 8 bytes are four characters, while 7
    // would cut one in half.
    if (type == kColumnWideMemo && size % 2 != 0) return kBadArgument;
    return accessor_->BeginWriteTransfer(column, size) < 0 ? kBlobFailed : int16_t{0};
}

int16_t TZadCursor::WriteBlobChunk(int32_t offset, int32_t count, const void* source) {
    return accessor_->WriteTransferChunk(offset, count, source) < 0 ? kBlobFailed : int16_t{0};
}

void TZadCursor::EndBlobWrite() {
    accessor_->ClearTransfer();
}

int16_t TZadCursor::WriteBlobData(int32_t column, const void* source, int32_t size) {
    const int16_t begun = BeginBlobWrite(column, size);
    if (begun != 0 || size < 1) return begun;
    // The transfer is ended even when the chunk fails, so none stays open; the answer is the
    // chunk's result.
    const int16_t result = WriteBlobChunk(0, size, source);
    EndBlobWrite();
    return result;
}

int16_t TZadCursor::GetRecordCopy(uint8_t* buffer) {
    accessor_->CopyRecordTo(buffer);
    if (accessor_->GetEditState() == IZadAccessor::kNotEditing) return 0;
    TZadRelation& relation = *accessor_->GetRelation();
    for (int32_t column = 1; column <= relation.GetColumnCount(); ++column) {
        const int type = relation.GetColumnType(column);
        if (type != kColumnMemo && type != kColumnBlob && type != kColumnWideMemo) continue;
        // A blob changed but not yet posted can still have reference 0 in the record. The copy
        // marks it with -1, so that its reader can tell it from an empty column.
        if (accessor_->IsPendingColumn(column) && relation.GetBlobRef(buffer, column) == 0) {
            relation.SetBlobRef(buffer, column, -1);
        }
    }
    return 0;
}

int16_t TZadCursor::SetRecordFromCopy(const uint8_t* buffer) {
    TZadRelation& relation = *accessor_->GetRelation();
    // Turns the -1 marks set by GetRecordCopy back into 0, which is what the record buffer holds
    // for them. This is done in a private copy, so the caller's buffer stays unchanged.
    std::vector<uint8_t> copy(buffer, buffer + relation.GetRecordSize());
    for (int32_t column = 1; column <= relation.GetColumnCount(); ++column) {
        const int type = relation.GetColumnType(column);
        if (type != kColumnMemo && type != kColumnBlob && type != kColumnWideMemo) continue;
        if (relation.GetBlobRef(copy.data(), column) < 0)
            relation.SetBlobRef(copy.data(), column, 0);
    }
    accessor_->SetRecordBuffer(copy.data());
    return 0;
}

bool TZadCursor::IsWritable() {
    // Any one of the three rights is enough.
    return (accessor_->GetRelation()->Flags & kWriteRights) != 0;
}

// ---- Column queries ---------------------------------------------------------------

int32_t TZadCursor::GetColumnCount() {
    return accessor_->GetRelation()->GetColumnCount();
}

int16_t TZadCursor::GetColumnType(int32_t column) {
    if (column < 1 || column > GetColumnCount()) return kBadArgument;
    return accessor_->GetRelation()->GetColumnType(column);
}

int32_t TZadCursor::GetEnumOrdinal(int32_t column, std::u16string_view text) {
    if (column < 1 || column > GetColumnCount()) return kBadArgument;
    return accessor_->GetRelation()->EnumValueOf(column, rtl::WideToAnsi(text));
}

int16_t TZadCursor::GetColumnDescription(int32_t column, TZadColumnDescription& out) {
    if (column < 1 || column > GetColumnCount()) return kBadArgument;
    accessor_->GetRelation()->GetColumnDescription(column, out);
    return 0;
}

int16_t TZadCursor::GetLinkText(int32_t column, int32_t recordId, WideString& text) {
    text.clear();
    if (column < 1 || column > GetColumnCount()) return kBadArgument;
    TZadRelation& relation = *accessor_->GetRelation();
    const auto* def = dynamic_cast<const TZadAdlColumnDef*>(relation.GetColumnDef(column));
    const int type = relation.GetColumnType(column);
    if (def == nullptr || (type != kColumnLink && type != kColumnRelation)) return kBadArgument;
    // The two column types name their target in different fields of the definition. A target of 0
    // means none, and the relation must be open in this session for its text to be read.
    const uint16_t target = type == kColumnLink ? def->LinkedRelation : def->TargetRelation;
    TZadRelation* targetRelation =
        target != 0 && session_.IsRelationOpen(target) ? session_.GetRelation(target) : nullptr;
    // A record that is not there gives no text.
    if (targetRelation == nullptr || targetRelation->GetRecordDisplayText(recordId, text) < 0) {
        text.clear();
        return kBadArgument;
    }
    return 0;
}

// ---- Links and copies -----------------------------------------------------------

int32_t TZadCursor::FindLinkedRecord(int32_t column, std::u16string_view keyText, bool& found) {
    found = false;
    TZadRelation& relation = *accessor_->GetRelation();
    TZadServices* services = session_.GetServices();
    // A column out of range gets type -1, so it ends in the same error branch as a column of the
    // wrong type and is never looked up.
    const int type =
        column >= 1 && column <= relation.GetColumnCount() ? relation.GetColumnType(column) : -1;
    if (type != kColumnLink && type != kColumnRelation) {
        if (services != nullptr) {
            AnsiString argument(1, '#');
            argument += std::to_string(column);
            services->SetError(kMsgBadColumnNumber, argument);
        }
        return kBadArgument;
    }
    const auto* def = dynamic_cast<const TZadAdlColumnDef*>(relation.GetColumnDef(column));
    const uint16_t target =
        def == nullptr ? 0 : (type == kColumnLink ? def->LinkedRelation : def->TargetRelation);
    TZadRelation* targetRelation =
        target != 0 && session_.IsRelationOpen(target) ? session_.GetRelation(target) : nullptr;
    if (targetRelation == nullptr) {
        if (services != nullptr) {
            services->SetError(int16_t{88}, def != nullptr ? std::string_view(def->TargetTable)
                                                           : std::string_view());
        }
        return -1;
    }
    int32_t status = 0;
    // FindById gives an internal record id, which still has to be turned into a record number.
    // Status 0 means nothing was found, and only status 2 sets found; with any other status the
    // record is answered but found stays false.
    const int32_t id = targetRelation->FindById(keyText, status);
    if (id < 0 || status == 0) return kNoSuchRecord;
    const int32_t recNo = targetRelation->RecNoOfInr(id);
    if (recNo <= 0) return kNoSuchRecord;
    found = status == 2;
    return recNo;
}

// Copies the cursor's records, in its present order and set, into destination and answers the
// number written. Entry i of columns names the source for target column i + 1: with 3, 0, 1 the
// first takes source column 3, the second keeps its starting value and the third takes source
// column 1. Only mode 1 writes; in any other mode the records are just walked.
int32_t TZadCursor::BatchCopy(TZadAccessor& destination, const TProgress& progress, int32_t mode,
                              const std::vector<int16_t>& columns) {
    // A halt request left over from earlier work would otherwise cancel the copy at its first
    // record.
    session_.SetHaltRequested(false);
    if (progress) progress(0, GetDisplayCount());
    TZadRelation& source = *accessor_->GetRelation();
    TZadRelation& target = *destination.GetRelation();
    int16_t result = target.BeginWrite();
    if (result < 0) return result;
    result = source.BeginRead();
    if (result < 0) {
        // The write already begun on the target has to be ended before leaving.
        target.EndWrite();
        return result;
    }
    int32_t written = 0;
    int16_t error = 0;
    const auto copyColumn = [&](int32_t from, int32_t to) -> int16_t {
        // A column without a source (0) keeps what the new record starts
        // with, and a RecordId column keeps the number the table gave it.
        const int toType = target.GetColumnType(to);
        if (from == 0 || toType == kColumnRecordId) return 0;
        if (from < 1 || from > source.GetColumnCount()) return -kMsgBadColumnNumber;
        const int fromType = source.GetColumnType(from);
        // A text goes over as text, and a NULL as NULL: its text form is
        // the empty text, which a text column keeps as a value.
        if ((toType == kColumnString || toType == kColumnChar || toType == kColumnWideString) &&
            fromType != kColumnMemo && fromType != kColumnBlob && fromType != kColumnWideMemo) {
            TZadVariant value;
            const int16_t read = accessor_->GetFieldValue(from, value);
            if (read < 0) return read;
            if (value.IsNull()) {
                return toType == kColumnWideString ? destination.SetFieldAsWideString(to, u"", 1)
                                                   : destination.SetFieldAsString(to, "", 1);
            }
        }
        if (toType == kColumnWideString || toType == kColumnWideMemo) {
            WideString text;
            // A wide memo has its own read call; the other column types are turned into wide text.
            if (fromType == kColumnWideMemo) {
                accessor_->GetWideMemoString(from, text);
            } else {
                accessor_->GetFieldAsWideString(from, text);
            }
            return toType == kColumnWideMemo ? destination.SetWideMemoString(to, text)
                                             : destination.SetFieldAsWideString(to, text, 0);
        }
        if (toType == kColumnMemo) {
            AnsiString text;
            if (fromType == kColumnMemo) {
                accessor_->GetMemoString(from, text, -1);
            } else {
                accessor_->GetFieldAsString(from, text);
            }
            return destination.SetMemoString(to, text);
        }
        if (toType == kColumnBlob) {
            AnsiString bytes;
            accessor_->GetBlobString(from, bytes, -1);
            return destination.SetBlobString(to, bytes);
        }
        if (toType == kColumnString || toType == kColumnChar) {
            AnsiString text;
            accessor_->GetFieldAsString(from, text);
            return destination.SetFieldAsString(to, text, 0);
        }
        // Numbers, dates, times and the rest as their values: a text form
        // would round a Float or a time.
        TZadVariant value;
        const int16_t read = accessor_->GetFieldValue(from, value);
        if (read < 0) return read;
        return destination.SetFieldValue(to, value);
    };
    // Ends through the breaks inside, or at once if there is no first record; at itself does not
    // change.
    for (int16_t at = CursorFirst(); at == 1;) {
        if (session_.HaltRequested()) {
            error = kMsgCancelled;
            break;
        }
        if (mode == 1) {
            result = destination.NewRecord();
            for (size_t i = 0; result >= 0 && i < columns.size(); ++i) {
                const auto to = static_cast<int32_t>(i + 1);
                // Surplus entries in columns are ignored when the target has fewer columns.
                if (to > target.GetColumnCount()) break;
                result = copyColumn(columns[i], to);
            }
            if (result >= 0) result = destination.PostRecord();
            if (result < 0) {
                // Drops the half-filled record. The rows posted before it stay in the target,
                // although the answer is then the error and not their number.
                destination.Cancel();
                error = static_cast<int16_t>(-result);
                break;
            }
            ++written;
        }
        // Any answer but 0 ends the copy, the ordinary end of the set included.
        if (CursorMoveBy(1) != 0) break;
        if (progress) progress(0, GetDisplayCount());
    }
    target.Flush(false);
    source.EndRead();
    // The rows copied did not reach the files when the last flush failed:
    // that is the answer.
    if (const int16_t ended = target.EndWrite(); error == 0 && ended < 0) return ended;
    if (error != 0) {
        TZadServices* services = session_.GetServices();
        // Only the cancellation is recorded here; an error of a column or a post is just passed on
        // as its negative code.
        if (services != nullptr && error == kMsgCancelled) services->SetError(error);
        return -error;
    }
    if (progress) progress(100, 100);
    return written;
}

// ---- The cursor table -----------------------------------------------------------

namespace {

// The cursor number is the index, so entry 0 stays unused and the array has one more place than
// there are cursors. It is made on first use and must be touched only under Lock.
std::array<std::unique_ptr<TZadCursor>, TZadCursorTable::kSlots + 1>& Slots() {
    static std::array<std::unique_ptr<TZadCursor>, TZadCursorTable::kSlots + 1> slots;
    return slots;
}

}  // namespace

std::mutex& TZadCursorTable::Lock() {
    static std::mutex lock;
    return lock;
}

int16_t TZadCursorTable::Create(std::string_view name, uint16_t relationSlot,
                                IZadLocalSession& session) {
    std::unique_ptr<TZadCursor> cursor;
    int16_t number = kNoFreeSlot;
    {
        std::lock_guard<std::mutex> guard(Lock());
        auto& slots = Slots();
        // Takes the lowest free number, so the number of a freed cursor is given out again.
        for (int16_t n = 1; n <= kSlots; ++n) {
            if (slots[static_cast<size_t>(n)] != nullptr) continue;
            slots[static_cast<size_t>(n)] =
                std::make_unique<TZadCursor>(n, name, relationSlot, session);
            number = n;
            break;
        }
    }
    // Open runs after the lock is released: Get takes the same lock, which a thread cannot take
    // twice, and the walk over the records would hold up every other cursor.
    if (number > 0) Get(number)->Open();
    return number;
}

bool TZadCursorTable::Free(int16_t cursorNo) {
    std::unique_ptr<TZadCursor> cursor;
    {
        std::lock_guard<std::mutex> guard(Lock());
        if (cursorNo < 1 || cursorNo > kSlots) return false;
        // Moving the cursor out empties the slot under the lock, while clearing and destroying it
        // happen afterwards without the lock. A second Free of the same number finds nothing and
        // answers false.
        cursor = std::move(Slots()[static_cast<size_t>(cursorNo)]);
    }
    if (cursor == nullptr) return false;
    cursor->Clear();
    return true;
}

// The lock covers only the look-up. The table keeps ownership, and the pointer is good only until
// the number is freed.
TZadCursor* TZadCursorTable::Get(int32_t cursorNo) {
    if (cursorNo < 1 || cursorNo > kSlots) return nullptr;
    std::lock_guard<std::mutex> guard(Lock());
    return Slots()[static_cast<size_t>(cursorNo)].get();
}

void TZadCursorTable::Shutdown() {
    // Free takes the lock for each number, so it must not be held here; empty numbers simply
    // answer false.
    for (int16_t n = 1; n <= kSlots; ++n) Free(n);
}

bool IsValidCursorHandle(int32_t cursorNo) {
    // A handle is valid while its slot is filled. Because numbers are used again, this does not
    // tell whether it is still the same cursor.
    return TZadCursorTable::Get(cursorNo) != nullptr;
}

bool IsInvalidCursorHandle(int32_t cursorNo) {
    return !IsValidCursorHandle(cursorNo);
}

}  // namespace zad
