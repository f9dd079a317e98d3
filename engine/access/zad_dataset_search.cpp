// Filters, searches, Locate and Lookup of the dataset component.

#include "engine/access/format_value_literal.h"
#include "engine/access/handle_calls.h"
#include "engine/access/zad_dataset.h"
#include "engine/access/zad_errors.h"
#include "platform/db/db_error.h"
#include "platform/db/db_messages.h"
#include "engine/access/error_table.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/ansi_text.h"

namespace dac {
namespace {

using namespace db;
using namespace rtl::literals;

// Engine filter flags.
constexpr int16_t kFilterBase = 1;
// These two flag values match the search flags for the same options further down, but the two sets
// go to different engine calls and are kept apart.
constexpr int16_t kFilterCaseInsensitive = 16;
constexpr int16_t kFilterPartial = 32;
// Search flags.
constexpr int16_t kSearchMark = 1;
constexpr int16_t kSearchFind = 4;
// Equals kSearchMark and kSearchFind combined (1 + 4), so test for it by the whole value and not
// by a single bit.
constexpr int16_t kSearchMove = 5;
constexpr int16_t kSearchCaseInsensitive = 16;
constexpr int16_t kSearchPartial = 32;
// ZadResolveLink's state for a text that names exactly one record.
constexpr int16_t kLinkExact = 2;

}  // namespace

// ---- Filter properties --------------------------------------------------------------

void TZadDataSet::SetFilterText(const AnsiString& text) {
    // The wide text is the leading copy; the ANSI property is a way in that converts and hands
    // over.
    SetWideFilterText(rtl::AnsiToWide(text));
}

// Stores the filter text and, on an open and filtered dataset, applies it first. If the engine
// refuses the text, ApplyFilter raises before either copy is changed, so the property keeps its
// former value.
void TZadDataSet::SetWideFilterText(const WideString& text) {
    if (Active()) {
        CheckBrowseMode();
        if (text != filterTextW_) {
            if (Filtered()) {
                // The new text is passed as an argument because filterTextW_ still holds the old
                // one at this point; the properties are updated after the engine has accepted it.
                ApplyFilter(text, wordFilter_, FilterOptions());
            } else {
                // With filtering off the engine is not called. Clearing the flag leaves the work
                // to SetFiltered or FindRecord, whichever needs the filter first.
                filterApplied_ = false;
            }
        }
    }
    TDataSet::SetFilterText(rtl::WideToAnsi(text));
    filterTextW_ = text;
    // The old position may not belong to the new set of records, so the view starts again at the
    // first one.
    if (Active() && Filtered()) First();
}

void TZadDataSet::SetWordFilter(const WideString& text) {
    if (Active()) {
        CheckBrowseMode();
        // Follows the same order as SetWideFilterText: apply with the new value, then store it,
        // then go to the first record.
        if (text != wordFilter_) {
            if (Filtered()) {
                ApplyFilter(filterTextW_, text, FilterOptions());
            } else {
                filterApplied_ = false;
            }
        }
    }
    wordFilter_ = text;
    if (Active() && Filtered()) First();
}

void TZadDataSet::SetFilterOptions(TFilterOptions options) {
    if (Active() && options != FilterOptions()) {
        if (Filtered()) {
            // The base class still reports the old options here, so the new ones have to be handed
            // over explicitly.
            ApplyFilter(filterTextW_, wordFilter_, options);
        } else {
            filterApplied_ = false;
        }
    }
    TDataSet::SetFilterOptions(options);
    if (Active() && Filtered()) First();
}

void TZadDataSet::SetFiltered(bool value) {
    // On a closed dataset there is no cursor to act on, so just the property is recorded.
    if (!Active()) {
        TDataSet::SetFiltered(value);
        return;
    }
    CheckBrowseMode();
    if (value == Filtered()) return;
    if (value) {
        // The engine filter is switched on only after the dataset counts as
        // filtered, so ApplyFilter sees the new state.
        TDataSet::SetFiltered(true);
        // The engine may already hold the current filter, either from an earlier filtered phase or
        // from FindRecord. In that case switching it on is enough and the text is not sent again.
        if (!filterApplied_) {
            ApplyFilter(filterTextW_, wordFilter_, FilterOptions());
        } else if (HasFilterText()) {
            ZadCalls().ZadSetFilterActive(cursor_, 1);
        }
    } else {
        if (HasFilterText()) ZadCalls().ZadSetFilterActive(cursor_, 0);
        TDataSet::SetFiltered(false);
    }
    First();
}

void TZadDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
    if (!Active()) {
        TDataSet::SetOnFilterRecord(std::move(handler));
        return;
    }
    // An edit in progress has to be settled first, because changing the handler on a filtered
    // dataset rebuilds the view from its first record.
    CheckBrowseMode();
    TDataSet::SetOnFilterRecord(std::move(handler));
    if (Filtered()) First();
}

// Sends text and options to the engine and switches the filter on if the dataset is filtered.
// FindRecord also calls it on an unfiltered dataset: the engine then knows the filter, but it
// stays inactive.
void TZadDataSet::ApplyFilter(const WideString& text, const WideString& wordFilter,
                              TFilterOptions options) {
    int16_t flags = kFilterBase;
    if ((options & foCaseInsensitive) != 0) flags |= kFilterCaseInsensitive;
    // Partial comparison is the default and the option turns it off, hence the reversed test. No
    // options give 1 + 32 = 33; both options together give 1 + 16 = 17.
    if ((options & foNoPartialCompare) == 0) flags |= kFilterPartial;
    // The previous filter is switched off before it is replaced. The callers have not stored the
    // new text yet, so HasFilterText is asked about the old state.
    if (Filtered() && HasFilterText()) ZadCalls().ZadSetFilterActive(cursor_, 0);
    int16_t result = 0;
    if (!text.empty()) result = ZadCalls().ZadSetFilter(cursor_, text.c_str(), flags);
    if (Filtered() && (!text.empty() || !wordFilter.empty()) && result >= 0) {
        ZadCalls().ZadSetFilterActive(cursor_, 1);
    }
    // The error is raised before filterApplied_ is set, so a refused filter is not recorded as
    // applied by this call.
    if (result < 0) RaiseZadError(SessionOf(), "Setze Filter", result);
    filterApplied_ = true;
}

// ---- Finding ---------------------------------------------------------------------------

int32_t TZadDataSet::MoveWithFilter(int32_t distance, bool fromEnd, bool filtering) {
    for (;;) {
        int32_t r = 0;
        if (filtering) {
            r = ZadCalls().ZadMoveFiltered(cursor_, distance, fromEnd ? 1 : 0);
        } else if (fromEnd) {
            // A start from the end is chosen by direction: moving backward begins at the last
            // record, moving forward at the first.
            r = distance <= 0 ? ZadCalls().ZadLast(cursor_) : ZadCalls().ZadFirst(cursor_);
        } else {
            r = ZadCalls().ZadMoveBy(cursor_, distance);
        }
        // Just the first move may jump to an end. If a record were refused with the flag still
        // set, the loop would jump to that same record again and not finish.
        fromEnd = false;
        if (r < 0 || !OnFilterRecord()) return r;
        // The cursor now stands on a record, so the state is reset before reading. The handler
        // judges the copy in TempBuffer, which leaves the displayed records alone until a Resync.
        positionState_ = 0;
        ReadRecordBuffer(TempBuffer());
        if (FilterAccepts(TempBuffer())) return r;
    }
}

bool TZadDataSet::FindRecord(bool restart, bool goForward) {
    CheckBrowseMode();
    DoBeforeScroll();
    SetFound(false);
    // The search starts from the active record, so the cursor is put there first. CursorPosChanged
    // then tells the base class that the cursor is about to leave the position it knows.
    UpdateCursorPos();
    CursorPosChanged();
    if (!filterApplied_) ApplyFilter(filterTextW_, wordFilter_, FilterOptions());
    const bool filtering = HasFilterText();
    bool found = false;
    if (Filtered()) {
        if (restart) {
            if (goForward) {
                InternalFirst();
            } else {
                InternalLast();
            }
        }
        // With filtering on, GetRecord already skips hidden records, so one step is enough. After
        // a restart the cursor stands before the first or behind the last record, and the step
        // reaches the outermost visible one.
        found = GetRecord(TempBuffer(), goForward ? gmNext : gmPrior, true) == grOK;
    } else {
        // With filtering off, the filter acts as a search condition for this one move, while the
        // dataset goes on showing the other records too.
        found = MoveWithFilter(goForward ? 1 : -1, restart, filtering) >= 0;
        // State 2 marks a cursor that ran off the end, 1 one that ran off the beginning, and 0 one
        // that stands on a record.
        if (!found) positionState_ = goForward ? 2 : 1;
    }
    if (found) {
        positionState_ = 0;
        Resync(rmExact | rmCenter);
        SetFound(true);
    } else {
        UpdateCursorPos();
    }
    DoAfterScroll();
    return Found();
}

// Turns key fields and values into one engine condition and searches with it. A partial search for
// Ab in Name together with null in Nr asks for $Name= with the literal for Ab*, followed by and
// not $Nr. The search goes to the engine directly, or through LocateFiltered when a filter hides
// records.
bool TZadDataSet::LocateRecord(const AnsiString& keyFields, const TVariant& keyValues, bool move,
                               TLocateOptions options) {
    CheckBrowseMode();
    CursorPosChanged();
    std::vector<TField*> fields;
    GetFieldList(fields, keyFields);
    WideString condition;
    for (size_t i = 0; i < fields.size(); ++i) {
        TField* field = fields[i];
        TZadFieldDef* def = ZadDefOf(field);
        if (def == nullptr) DatabaseErrorFmt(kSFieldNotFound, {field->FieldName()});
        // An array supplies one value per field in the same order; a single value is compared with
        // all the listed fields.
        const TVariant& value =
            keyValues.IsArray() ? keyValues.Item(static_cast<int>(i)) : keyValues;
        if (!condition.empty()) condition += u" and ";
        const WideString name = rtl::AnsiToWide(field->FieldName());
        // Null has no literal to compare with, so the condition asks for an empty field by
        // negating it.
        if (value.IsNull()) {
            condition += u"not $" + name;
            continue;
        }
        const TZadDataType type = def->DataTypeZad();
        // The trailing star makes sense for text columns alone; other types are compared in full
        // even when loPartialKey is set.
        const bool partial =
            (options & loPartialKey) != 0 && (type == dtString || type == dtWideString);
        bool matchesNothing = false;
        const TVariant literal =
            partial ? TVariant(value.AsWideString() + u"*") : ConditionValue(field, value, matchesNothing);
        // A value that cannot occur in the column settles the whole search, since the parts are
        // joined by and. The engine is not asked.
        if (matchesNothing) return false;
        condition += u"$" + name + u"=" + FormatValueLiteral(literal, *def);
    }
    int16_t flags = 0;
    if ((options & loPartialKey) != 0) flags |= kSearchPartial;
    if ((options & loCaseInsensitive) != 0) flags |= kSearchCaseInsensitive;
    const bool filtered = Filtered() && (HasFilterText() || static_cast<bool>(OnFilterRecord()));
    if (!filtered) {
        const int32_t r =
            ZadCalls().ZadSearch(cursor_, condition.c_str(), flags | (move ? kSearchMove : kSearchFind), nullptr);
        if (r < 0) RaiseZadErrorFmt(SessionOf(), "Suche in Datenquelle %s", {Name()}, static_cast<int16_t>(r));
        if (r < 1) return false;
        if (move) positionState_ = 0;
        return true;
    }
    return LocateFiltered(condition, flags);
}

bool TZadDataSet::LocateFiltered(const WideString& condition, int16_t flags) {
    // The hits are marked on a cursor of their own, so the dataset's filter
    // marks stay as they are (a search marking into them would add to the
    // filter's records, and a later search would find an earlier one's
    // hits). The record found is the first hit the dataset shows and its
    // filter handler takes.
    const int16_t hits = ZadCalls().ZadCreateCursor(ZadCalls().ZadGetCursorRelation(cursor_), "Locate_Hits");
    if (hits <= 0) RaiseZadErrorFmt(SessionOf(), "Suche in Datenquelle %s", {Name()}, hits);
    // Frees the extra cursor on each way out, including the exceptions raised below.
    struct FreeHits {
        int16_t cursor;
        ~FreeHits() { ZadCalls().ZadFreeCursor(cursor); }
    } freeHits{hits};
    const int32_t r = ZadCalls().ZadSearch(hits, condition.c_str(), flags | kSearchMark, nullptr);
    if (r < 0) RaiseZadErrorFmt(SessionOf(), "Suche in Datenquelle %s", {Name()}, static_cast<int16_t>(r));
    if (r < 1) return false;
    // The first call jumps to the first marked hit, the later ones step on from there; a negative
    // result ends the list.
    for (int32_t m = ZadCalls().ZadMoveFiltered(hits, 1, 1); m >= 0;
         m = ZadCalls().ZadMoveFiltered(hits, 1, 0)) {
        const int32_t position = ZadCalls().ZadGetPosition(hits);
        // The engine returns the position it really reached. A different one means the dataset's
        // cursor cannot stand on this hit, so the next hit is tried.
        if (ZadCalls().ZadGotoPosition(cursor_, position) != position) continue;
        positionState_ = 0;
        if (OnFilterRecord()) {
            ReadRecordBuffer(TempBuffer());
            if (!FilterAccepts(TempBuffer())) continue;
        }
        return true;
    }
    return false;
}

// Translates a key value into what the column stores, so that a link or enumeration can be
// searched by its text. Null and numeric values pass unchanged, a number thus being compared as
// record id or ordinal. When matchesNothing is set, the returned value must not go into a
// condition.
TVariant TZadDataSet::ConditionValue(TField* field, const TVariant& value, bool& matchesNothing) {
    matchesNothing = false;
    const ColumnLayout* column = LayoutOf(field);
    if (column == nullptr || value.IsNull() || value.IsNumeric()) return value;
    switch (column->type) {
        case dtLink: {
            int16_t state = 0;
            const WideString text = value.AsWideString();
            const int32_t recordId =
                ZadCalls().ZadResolveLink(cursor_, column->column, text.c_str(), &state);
            // A missing record is a normal answer and ends in matchesNothing; other negative
            // results are engine errors.
            if (recordId < 0 && recordId != zad::kZadNoSuchRecord) {
                RaiseZadError(SessionOf(), "Suche verknüpften Datensatz"_ansi,
                              static_cast<int16_t>(recordId));
            }
            // A text that does not name exactly one record is not narrowed down to a guess; the
            // search simply finds nothing.
            if (recordId <= 0 || state != kLinkExact) matchesNothing = true;
            return TVariant(recordId);
        }
        case dtEnum: {
            const AnsiString text = value.AsString();
            const int16_t ordinal = ZadCalls().ZadGetEnumOrdinal(cursor_, column->column, text.c_str());
            if (ordinal < 1) matchesNothing = true;
            return TVariant(static_cast<int32_t>(ordinal));
        }
        case dtRelation:
            matchesNothing = true;
            return value;
        default:
            return value;
    }
}

bool TZadDataSet::Locate(const AnsiString& keyFields, const TVariant& keyValues,
                         TLocateOptions options) {
    DoBeforeScroll();
    const bool found = LocateRecord(keyFields, keyValues, true, options);
    if (found) {
        // LocateRecord has moved just the engine cursor. Resync reloads the dataset's buffers
        // around it, and after a failed search they are left as they are.
        Resync(rmExact | rmCenter);
        DoAfterScroll();
    }
    return found;
}

TVariant TZadDataSet::Lookup(const AnsiString& keyFields, const TVariant& keyValues,
                             const AnsiString& resultFields) {
    // Leaves the cursor on the record found, which is what gmCurrent fetches below; the dataset's
    // buffers are not resynchronized.
    if (!LocateRecord(keyFields, keyValues, true, 0)) return TVariant::Null();
    TRecordBuffer buffer = TempBuffer();
    if (Fetch(buffer, gmCurrent, false) != grOK) return TVariant::Null();
    // The state has to be changed before the values are read, because GetFieldData delivers
    // calculated fields in certain states, dsCalcFields among them. The result is built before
    // temp is destroyed, so it is still read under that state.
    TTempState temp(*this, dsCalcFields);
    CalculateFields(buffer);
    return FieldValues(resultFields);
}

}  // namespace dac
