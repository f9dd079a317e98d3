// A cursor's master link: its record set made of the records that the
// session's link model joins to one record of a master cursor, and new
// records filled from the master's current record or from a key text.

#include <algorithm>
#include <array>

#include "engine/language/coder.h"
#include "engine/language/link_text.h"
#include "engine/language/relation.h"
#include "engine/language/services.h"
#include "engine/language/table_sets.h"
#include "engine/sql/accessor.h"
#include "engine/sql/adl_model.h"
#include "engine/sql/cursor.h"
#include "engine/sql/db_context.h"
#include "engine/sql/local_session.h"
#include "engine/sql/query_plan.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/index_file.h"

namespace zad {

namespace {

constexpr int16_t kMsgOtherDatabase = 16;
constexpr int16_t kMsgEqualsMissing = 54;
constexpr int16_t kMsgException = 123;
constexpr int16_t kMsgNoRelationTable = 154;
// Fields a link pairs at most.
constexpr int kLinkFields = 10;

// Puts the entry's two bytes together low byte first and masks off the descending flag, so the
// result is a bare column number: bytes 3 and 0 give column 3. A result of 0 means no column,
// which is how InsertDetail finds the end of a link's field list.
uint16_t EntryColumn(const TZadShortKeyFieldList& list, int i) {
    const size_t at = static_cast<size_t>(i) * kKeyFieldEntrySize;
    return static_cast<uint16_t>((list[at] | (list[at + 1] << 8)) & ~kKeyFieldDescending);
}

// A column as a field-list entry: "${...}" takes a name of any characters
// (a relation table's columns are named "O-<table>" and "R-<table>").
WideString FieldOf(const AnsiString& name) {
    return u"${" + rtl::AnsiToWide(name) + u"}";
}

// The relation's RecordId column as a field-list entry; empty without one.
WideString RecordIdField(TZadRelation& relation) {
    for (int32_t column = 1; column <= relation.GetColumnCount(); ++column) {
        if (relation.GetColumnType(column) == kColumnRecordId) {
            return FieldOf(relation.GetColumnName(column));
        }
    }
    return {};
}

// Restores the link model when a master-link step ends on any path: its
// temporary links go, its primary comes back (a rebuild), and an alias
// relation opened for the step closes.
class TLinkScope {
public:
    // Remembers the primary as it stands at construction, so the scope has to be made before the
    // step adds a link or calls SetPrimary.
    explicit TLinkScope(TZadLocalSession& session)
        : session_(session), model_(session.LinkModel()), primary_(model_.GetPrimary()) {}
    // The order matters. The temporary links can name the alias, so they go before its relation is
    // closed, and the primary is put back once they are gone, so that the rebuild works on the
    // remaining links.
    ~TLinkScope() {
        model_.RemoveTemporaryLinks();
        model_.SetPrimary(primary_);
        if (Alias != 0) session_.CloseRelation(Alias, false, true);
    }
    TLinkScope(const TLinkScope&) = delete;
    TLinkScope& operator=(const TLinkScope&) = delete;

    TZadAdlModel& Model() { return model_; }
    // Slot of the alias relation to close, 0 when none was opened. LinkToMaster sets it as soon as
    // the open has succeeded, so that the returns after it close the alias too.
    uint16_t Alias = 0;

private:
    TZadLocalSession& session_;
    TZadAdlModel& model_;
    uint16_t primary_;
};

}  // namespace

// Records the message with the session's services, when it has any, and answers the negated code,
// so Fail(54, ...) gives -54. Without services the caller still gets the code, but no message text
// is kept.
int16_t TZadCursor::Fail(int16_t code, std::string_view argument) {
    if (TZadServices* services = session_.GetServices()) services->SetError(code, argument);
    return static_cast<int16_t>(-code);
}

// ---- Master link ------------------------------------------------------------------

int16_t TZadCursor::SetMasterLink(int16_t masterCursor, int32_t masterRecNo,
                                  std::u16string_view indexFields, std::u16string_view linkSpec) {
    TZadCursor* master = TZadCursorTable::Get(masterCursor);
    if (master == nullptr) return kBadArgument;
    // A link model belongs to one session, so both cursors have to share it. The message names
    // both tables as "detail<->master", and the caller gets kUnknownIndex instead of the -16 that
    // Fail answers.
    if (&master->Session() != &session_) {
        AnsiString names = accessor_->GetRelation()->GetTableName();
        names += "<->";
        names += master->Accessor().GetRelation()->GetTableName();
        Fail(kMsgOtherDatabase, names);
        return kUnknownIndex;
    }
    // The arguments may be this cursor's own fields (a refresh): copies.
    const WideString fields(indexFields);
    const WideString link(linkSpec);
    int16_t result = 0;
    // Exceptions become result codes here. An engine exception keeps its own code and description,
    // while another standard exception is reported under code 123 with its what() text.
    try {
        result = LinkToMaster(*master, masterRecNo, fields, link);
    } catch (const EZadEngine& e) {
        result = Fail(e.Code(), rtl::WideToAnsi(e.Description()));
    } catch (const std::exception& e) {
        result = Fail(kMsgException, e.what());
    }
    // The link's description is stored only after LinkToMaster has succeeded. After a failure
    // MasterCursor, MasterRecNo, IndexFields and LinkSpec still hold the previous link.
    if (result < 0) return result;
    MasterCursor = static_cast<uint8_t>(masterCursor);
    MasterRecNo = masterRecNo;
    IndexFields = fields;
    LinkSpec = link;
    return 0;
}

// Settles which links join the two tables, makes the master the link model's primary and then asks
// whether this relation hangs below it. If it does, FillDetailSet collects the matching records;
// if not, the cursor shows its table without a master restriction. The model changes are temporary
// and are undone by the scope, while the resulting access and marks stay with the accessor.
int16_t TZadCursor::LinkToMaster(TZadCursor& master, int32_t masterRecNo,
                                 std::u16string_view indexFields, std::u16string_view linkSpec) {
    auto* local = dynamic_cast<TZadLocalSession*>(&session_);
    if (local == nullptr) return Fail(kMsgNotSupported, {});
    TZadRelation& relation = *accessor_->GetRelation();

    // The two sides: this table and the master's, or the link text's.
    WideString table1;
    WideString fields1;
    WideString table2;
    WideString fields2;
    // The text is parsed before the scope exists, so a link without a proper pair of sides is
    // refused while the link model is still untouched.
    if (!linkSpec.empty()) {
        if (ParseLinkSpec(1, linkSpec, table1, fields1) != 0 ||
            ParseLinkSpec(2, linkSpec, table2, fields2) != 0) {
            return Fail(kMsgEqualsMissing, rtl::WideToAnsi(linkSpec));
        }
    } else {
        table1 = rtl::AnsiToWide(relation.GetTableName());
        table2 = rtl::AnsiToWide(master.Accessor().GetRelation()->GetTableName());
    }

    TLinkScope scope(*local);
    TZadAdlModel& model = scope.Model();
    uint16_t masterSlot = master.RelNo;
    // A master on this very slot is read through an alias of the relation,
    // which the link then names as its second side.
    if (master.RelNo == RelNo) {
        // One slot cannot stand for both the master's record and the detail records in a single
        // plan. With both cursors on slot 5 and the alias opened on slot 9, masterSlot becomes 9
        // while RelNo stays 5, and the join runs between 5 and 9.
        const AnsiString alias = local->MakeUniqueTableName("Alias");
        const int16_t opened = local->OpenVirtualRelation(relation, alias);
        if (opened < 0) return opened;
        scope.Alias = static_cast<uint16_t>(opened);
        masterSlot = scope.Alias;
        table2 = rtl::AnsiToWide(alias);
    }

    // The field lists of a self link: element 0 holds this relation's fields, element 1 the
    // alias's. They are used only when withSelfLink is set.
    std::array<TZadShortKeyFieldList, 2> selfLink{};
    bool withSelfLink = false;
    if (!linkSpec.empty()) {
        WideString text;
        if (linkSpec.find(u"[]") == std::u16string_view::npos) {
            // The text is put together again from its parsed parts because table2 may by now be
            // the alias name instead of the name the caller wrote.
            FormatLinkSpec(table1, fields1, table2, fields2, text);
            if (const int16_t added = model.AddTemporaryLink(text); added < 0) return added;
            if (scope.Alias != 0) {
                // The link model places nothing under a virtual relation:
                // the plan joins this relation to the alias by the link's
                // fields itself.
                TZadKeyFieldList own{};
                TZadKeyFieldList other{};
                uint16_t ownSlot = 0;
                uint16_t otherSlot = 0;
                int16_t compiled = session_.CompileLinkSpec(1, text, own, ownSlot);
                if (compiled >= 0) compiled = session_.CompileLinkSpec(2, text, other, otherSlot);
                if (compiled < 0) return compiled;
                // The join needs this relation on the first side and the alias on the second. If
                // the compiled sides land on other slots, the lists would describe a different
                // pair of tables, so the link is refused.
                if (ownSlot != RelNo || otherSlot != scope.Alias) {
                    return Fail(kMsgEqualsMissing, rtl::WideToAnsi(linkSpec));
                }
                // The plan's join takes the short list form, so just the first
                // kShortKeyFieldListSize elements of each compiled list are passed on.
                std::copy_n(own.begin(), kShortKeyFieldListSize, selfLink[0].begin());
                std::copy_n(other.begin(), kShortKeyFieldListSize, selfLink[1].begin());
                withSelfLink = true;
            }
        } else if (fields1.empty() != fields2.empty()) {
            // The side with fields names a Relation column of its table; the
            // link runs from that table's RecordId to the relation table's
            // first column and from its second column to the target's
            // RecordId.
            const WideString& ownerName = fields1.empty() ? table2 : table1;
            const WideString& targetName = fields1.empty() ? table1 : table2;
            WideString column = fields1.empty() ? fields2 : fields1;
            // A leading "$" is dropped because FindColumn is given the plain column name.
            if (!column.empty() && column[0] == u'$') column.erase(0, 1);
            const AnsiString columnName = rtl::WideToAnsi(column);
            const int16_t ownerSlot = session_.FindRelation(rtl::WideToAnsi(ownerName));
            const int16_t targetSlot = session_.FindRelation(rtl::WideToAnsi(targetName));
            TZadRelation* owner =
                ownerSlot > 0 ? session_.GetRelation(static_cast<uint16_t>(ownerSlot)) : nullptr;
            TZadRelation* target =
                targetSlot > 0 ? session_.GetRelation(static_cast<uint16_t>(targetSlot)) : nullptr;
            // An owner that was not found gives n = 0, which fails the range test below before
            // owner is used. The column must also be of the Relation type and have a definition
            // that carries a LinkedRelation.
            const int32_t n = owner != nullptr ? owner->FindColumn(columnName) : 0;
            const auto* def =
                n >= 1 && n <= owner->GetColumnCount() && owner->GetColumnType(n) == kColumnRelation
                    ? dynamic_cast<const TZadAdlColumnDef*>(owner->GetColumnDef(n))
                    : nullptr;
            TZadRelation* between = def != nullptr && def->LinkedRelation != 0 &&
                                            session_.IsRelationOpen(def->LinkedRelation)
                                        ? session_.GetRelation(def->LinkedRelation)
                                        : nullptr;
            // Two columns are the least that will do, since column 1 leads back to the owner and
            // column 2 on to the target.
            if (between == nullptr || target == nullptr || between->GetColumnCount() < 2) {
                return Fail(kMsgNoRelationTable, columnName);
            }
            const WideString betweenName = rtl::AnsiToWide(between->GetTableName());
            // Two links make the bridge. For owner A, relation table R and target B they are A's
            // RecordId to R's column 1, then R's column 2 to B's RecordId. The plan then spans
            // three relations, which is why FillDetailSet has to expect repeated records.
            FormatLinkSpec(ownerName, RecordIdField(*owner), betweenName,
                           FieldOf(between->GetColumnName(1)), text);
            if (const int16_t added = model.AddTemporaryLink(text); added < 0) return added;
            FormatLinkSpec(betweenName, FieldOf(between->GetColumnName(2)), targetName,
                           RecordIdField(*target), text);
            if (const int16_t added = model.AddTemporaryLink(text); added < 0) return added;
        }
    }

    // The filter steps aside while the record set is rebuilt.
    const bool filterWasActive = FilterActive;
    if (filterWasActive) SetFilterActive(false);
    // From here the model's tree is seen from the master, so GetParent(RelNo) tells which relation
    // leads to this one, with 0 for none.
    model.SetPrimary(masterSlot);

    int16_t result = 0;
    // A self link is tested through its own flag because the model holds no parent for it.
    // DirectMaster names the master only when it is the immediate parent: with a chain 3 to 7 to 9
    // and the master on 3, the parent of 9 is 7, so DirectMaster is 0 although the set is still
    // filled.
    if (withSelfLink || model.GetParent(RelNo) != 0) {
        DirectMaster = withSelfLink || model.GetParent(RelNo) == masterSlot
                           ? static_cast<uint8_t>(master.CursorNo)
                           : uint8_t{0};
        result = FillDetailSet(master, masterSlot, masterRecNo, indexFields,
                               withSelfLink ? &selfLink : nullptr);
    } else {
        // No path leads from the master to this relation, so the cursor goes back to access
        // without an index. An index that matches indexFields then gives the order; without a
        // match the first SetAccess stands and the call still succeeds.
        DirectMaster = 0;
        accessor_->SetAccess(0, TZadAccessor::kNoIndexNumber);
        if (!indexFields.empty()) {
            const int16_t index = relation.FindIndexForFieldList(indexFields, false);
            if (index >= 0) accessor_->SetAccess(IZadAccessor::kIndexOrder, index);
        }
        accessor_->First();
    }

    // The filter's list was made for the previous record set, so it is built again. When the
    // cursor is on marks, MarkRecords is given a copy of them, so the filter is worked out against
    // the new detail set.
    if (filterWasActive) {
        filterList_.Clear();
        if (!FilterText.empty()) {
            TZadBookmarkList shown(16);
            shown.Assign(accessor_->GetBookmarks());
            const bool inMarks = accessor_->GetAccessKind() == IZadAccessor::kBookmarkOrder;
            MarkRecords(FilterText, {}, filterList_, inMarks ? &shown : nullptr, FilterFlags);
        }
        SetFilterActive(true);
        // With no record to stand on, the position is reset so that the cursor does not stay on a
        // record of the former set.
        if (accessor_->First() != 0) accessor_->ResetPosition();
    }
    return result;
}

// Runs a query plan from one fixed master record to this relation and turns the record numbers it
// yields into the accessor's marks. Both relations stay in a read bracket while the plan runs;
// sorting and removing duplicates follow after the brackets are closed. The answer is 0 for an
// empty set as well, and negative only for a failure.
int16_t TZadCursor::FillDetailSet(TZadCursor& master, uint16_t masterSlot, int32_t masterRecNo,
                                  std::u16string_view indexFields,
                                  const std::array<TZadShortKeyFieldList, 2>* selfLink) {
    TZadServices* services = session_.GetServices();
    TZadRelation& relation = *accessor_->GetRelation();
    if (!indexFields.empty()) {
        TZadCoder* coder = services != nullptr ? services->Coder() : nullptr;
        if (coder == nullptr) return Fail(kMsgNotSupported, {});
        TZadKeyFieldList list{};
        // This compile is a check only: the list is not used again, as SortBookmarks takes the
        // text itself. Doing it first means that bad index fields are refused while the old marks
        // are still in place.
        const int16_t compiled =
            coder->CompileIndexFields(WideString(indexFields), static_cast<int16_t>(RelNo), list);
        if (compiled < 0) return compiled;
    }
    // From here on the cursor shows the marks: none when the set cannot be
    // built, never the whole table.
    TZadBookmarkList& marks = accessor_->GetBookmarks();
    marks.Clear();
    accessor_->SetAccess(1, TZadAccessor::kMarksIndexNumber);
    TZadRelation& masterRelation = *master.Accessor().GetRelation();
    // A relation that cannot be read gives an empty detail set and not an error. If the master's
    // bracket fails second, this first one has to be closed again.
    if (relation.BeginRead() < 0) {
        accessor_->ResetPosition();
        return 0;
    }
    if (masterRelation.BeginRead() < 0) {
        relation.EndRead();
        accessor_->ResetPosition();
        return 0;
    }
    int16_t result = 0;
    std::vector<int32_t> found;
    int32_t relations = 0;
    {
        // The block limits the lifetime of the context, its readers and the plan: they are
        // destroyed before the two EndRead calls below. The cast is not tested because
        // LinkToMaster has already refused a session that is not local.
        auto* local = dynamic_cast<TZadLocalSession*>(&session_);
        TZadAdlModel& model = local->LinkModel();
        const TZadTableSet own = TableSetOf(RelNo);
        TZadTableSet chain{};
        // A self link involves just two slots, this relation and the alias. Otherwise the model
        // collects the relations needed, starting from this one.
        if (selfLink != nullptr) {
            chain = own;
            TableSetInclude(chain, masterSlot);
        } else {
            model.CollectRelations(own, chain);
        }
        // Accessors of the plan's own: the master's a copy of the master
        // cursor's (on the alias a fresh one), the others fresh.
        TZadDbContext context(&session_, uint8_t{0});
        for (int32_t n = kFirstTableNumber; n <= kLastTableNumber; ++n) {
            if (!TableSetContains(chain, n) || !session_.IsRelationOpen(static_cast<uint16_t>(n))) {
                continue;
            }
            auto reader = std::make_unique<TZadAccessor>(session_, "MasterLink_Temp",
                                                         static_cast<uint16_t>(n));
            if (n == masterSlot && master.RelNo == masterSlot) {
                reader->AssignFrom(master.Accessor(), 0);
            }
            // The context takes ownership of the reader, so the plan moves these accessors and
            // leaves the positions of the cursors' own accessors alone.
            context.AddAccessor(std::move(reader));
        }
        TZadQueryExecutionPlan plan(&session_, &model);
        try {
            if (selfLink != nullptr) {
                plan.SetContext(&context);
                // The master's slot goes in first and this relation is joined to it. Note the
                // order of the lists: selfLink[1], the alias's fields, comes before selfLink[0],
                // this relation's fields.
                plan.AddRelation(masterSlot);
                plan.AddRelation(RelNo);
                plan.AddLinkJoin(kPlanInner, RelNo, (*selfLink)[1], (*selfLink)[0], masterSlot);
                plan.Finish();
            } else {
                plan.BuildFromLinkModel(model, context, own);
            }
            relations = plan.GetRelationCount();
            // Pins the master's side to a single record before the rewind, so the rows that follow
            // are those joined to masterRecNo.
            plan.SetFixedRecNo(masterSlot, masterRecNo);
            plan.Rewind();
            IZadAccessor* detail = context.GetAccessor(RelNo);
            // A master without a current record (0 or less) has no details, so nothing is fetched
            // and the set stays empty.
            if (masterRecNo > 0 && detail != nullptr) {
                while (plan.Next()) {
                    const int32_t recNo = detail->GetRecNo();
                    if (recNo > 0) found.push_back(recNo);
                }
                // Next answers false at the end of the rows and after a failed fetch alike, so the
                // error has to be asked for separately. It is negated to fit the result
                // convention: 120 becomes -120.
                if (plan.GetFetchError() != 0) result = static_cast<int16_t>(-plan.GetFetchError());
            }
        } catch (const rtl::Exception& e) {
            result = Fail(kMsgException, e.what());
        }
    }
    masterRelation.EndRead();
    relation.EndRead();
    if (result < 0) {
        accessor_->ResetPosition();
        return result;
    }
    if (!indexFields.empty()) {
        // Sorted by the fields' keys, each record once.
        TZadBookmarkList sorted(static_cast<int32_t>(std::max<size_t>(found.size(), 16)));
        for (int32_t recNo : found) sorted.Add(recNo);
        const int16_t sortedResult = relation.SortBookmarks(indexFields, sorted);
        if (sortedResult < 0) return sortedResult;
        for (int32_t i = 0; i < sorted.Count(); ++i) {
            const int32_t recNo = sorted.GetItem(i);
            if (marks.IndexOf(recNo) < 0) marks.Add(recNo);
        }
    } else {
        // Through more than one link a record can come more than once.
        for (int32_t recNo : found) {
            // With two relations there is one join, so the costly IndexOf search is skipped. With
            // three or more, a record reached by two paths is kept at its first place: 4, 9, 4
            // becomes 4, 9.
            if (relations <= 2 || marks.IndexOf(recNo) < 0) marks.Add(recNo);
        }
    }
    accessor_->SetAccess(1, TZadAccessor::kMarksIndexNumber);
    if (accessor_->First() != 0) accessor_->ResetPosition();
    return 0;
}

// ---- New records from a master or a key --------------------------------------------

int16_t TZadCursor::InsertDetail(int16_t masterCursor) {
    // The record is started first, whatever the master is. With an unknown master, or one of
    // another session, no field is copied and the new record is left to the insert expressions.
    if (accessor_->NewRecord() < 0) return kPostFailed;
    TZadCursor* master = TZadCursorTable::Get(masterCursor);
    auto* local = dynamic_cast<TZadLocalSession*>(&session_);
    if (master != nullptr && local != nullptr && &master->Session() == &session_) {
        TLinkScope scope(*local);
        TZadAdlModel& model = scope.Model();
        // A link that names a relation table ("[]") pairs no fields of
        // these two tables.
        if (!LinkSpec.empty() && LinkSpec.find(u"[]") == WideString::npos) {
            model.AddTemporaryLink(LinkSpec);
        }
        model.SetPrimary(master->RelNo);
        // Fields are copied only across a direct link between two different slots. A master
        // further up the chain has no field pairs with this relation, and a master on the same
        // slot is left out.
        if (master->RelNo != RelNo && model.GetLinkIndex(RelNo) >= 0 &&
            model.GetParent(RelNo) == master->RelNo) {
            const TZadShortKeyFieldList own = model.GetChildLinkFields(RelNo);
            const TZadShortKeyFieldList theirs = model.GetParentLinkFields(RelNo);
            TZadRelation& relation = *accessor_->GetRelation();
            for (int i = 0; i < kLinkFields; ++i) {
                const uint16_t to = EntryColumn(own, i);
                const uint16_t from = EntryColumn(theirs, i);
                // The pairs end at the first missing column. Own columns 3, 0 and master columns
                // 1, 0 copy master field 1 into column 3 and stop at the second pair.
                if (to == 0 || from == 0 || to > relation.GetColumnCount()) break;
                std::vector<uint8_t> bytes;
                if (master->Accessor().GetRawField(from, bytes) < 0) break;
                // A field whose bytes are all zero, or that has no bytes, is passed on as empty.
                const bool empty =
                    std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
                // The field's data, without a null byte, as long as this
                // column's data.
                const TZadColumnDef* def = relation.GetColumnDef(to);
                const auto size =
                    static_cast<size_t>(std::max(def->Size - (def->HasNullIndicator() ? 1 : 0), 0));
                // The buffer has this column's data length, with zeros behind a shorter source: 4
                // bytes into a column of 8 leave 4 zeros, and 12 bytes are cut to 8.
                std::vector<uint8_t> data(size, 0);
                std::copy_n(bytes.begin(), std::min(size, bytes.size()), data.begin());
                accessor_->SetFieldData(to, data.data(), empty);
            }
        }
    }
    // The insert expressions run last, so that they work on a record which already holds the
    // linked fields.
    return accessor_->RunInsertExpressions() < 0 ? kPostFailed : int16_t{0};
}

// Fills a new record from the text of a key of the relation's IdIndex: the text becomes key bytes,
// and the key bytes are written into the record's columns.
int16_t TZadCursor::InsertByKey(std::u16string_view keyText) {
    if (accessor_->NewRecord() < 0) return kPostFailed;
    TZadRelation& relation = *accessor_->GetRelation();
    const int16_t n = relation.IdIndex;
    std::vector<uint8_t> key;
    // The key buffer gets its size from the index file, so the index must be loaded first. Without
    // a usable index the buffer stays empty, which the test below takes as failure.
    if (n != kNoIndexSlot && relation.EnsureIndexLoaded(n)) {
        key.resize(static_cast<size_t>(relation.GetIndexFile(n)->KeyBufferSize()));
    }
    uint8_t* record = accessor_->GetRecordBuffer();
    // The empty key is tested first, so KeyFromText is not called without a buffer or an index.
    // The record started above is cancelled on this path, so a bad key leaves no half-made record
    // behind.
    if (key.empty() || record == nullptr ||
        relation.KeyFromText(n, keyText, key.data(), u',', 0) < 0) {
        accessor_->Cancel();
        return kPostFailed;
    }
    relation.KeyToRecord(n, key.data(), record);
    return accessor_->RunInsertExpressions() < 0 ? kPostFailed : int16_t{0};
}

}  // namespace zad
