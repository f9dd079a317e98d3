/*
 * Keeps the link definitions and turns them, with the Link and Relation columns of the open
 * relations, into a parent table rooted at the primary relation. AddLink compiles and checks a
 * definition; Rebuild then starts the whole tree afresh, moving relations from toPlace_ to placed_
 * one by one, and the first parent found is final. The getters read parents_ and, for explicit
 * links, links_ through the stored definition number. RemoveTemporaryLinks and PurgeClosedLinks
 * change links_ without rebuilding, so Rebuild must run before the tree is read again.
 */
#include "engine/sql/adl_model.h"

#include <algorithm>

#include "engine/language/column_defs.h"
#include "engine/language/easy_types.h"
#include "engine/language/relation.h"
#include "engine/language/services.h"
#include "engine/language/solver.h"
#include "engine/language/table_sets.h"
#include "engine/storage/index_file.h"
#include "engine/storage/string_utils.h"

namespace zad {

namespace {

// Codes are kept positive, the form SetError receives, and are returned negated: 61 reaches the
// caller as -61.
constexpr int16_t kMsgTooManyKeyFields = 61;
constexpr int16_t kMsgOutOfMemory = 99;
constexpr int16_t kMsgIndexDamaged = 95;
constexpr int16_t kMsgIncompatibleLink = 146;
// Link columns with this flag are not followed backwards.
constexpr uint32_t kColumnFlagNoReverseLink = 64;
// A Relation column's relation table links its records through its first
// column to the table of the Relation column, through its second to the
// target table.
constexpr int16_t kRelationTableOwnerColumn = 1;
constexpr int16_t kRelationTableTargetColumn = 2;
constexpr int kLinkFieldCount = kMaxShortKeyFields;

// Column number of entry i, stored low byte first: bytes 2 and 1 give 2 + 256 = 258. Column 0
// marks the end of a list.
uint16_t EntryColumn(const TZadShortKeyFieldList& list, int i) {
    const auto at = static_cast<size_t>(i * kKeyFieldEntrySize);
    return static_cast<uint16_t>(list[at] | list[at + 1] << 8);
}

uint8_t EntryType(const TZadShortKeyFieldList& list, int i) {
    return list[static_cast<size_t>(i * kKeyFieldEntrySize + 4)];
}

// Entries that do not fit the short form are dropped without notice, so a caller that must reject
// longer lists has to look at the wide list itself.
TZadShortKeyFieldList ShortOf(const TZadKeyFieldList& list) {
    TZadShortKeyFieldList fields{};
    std::copy_n(list.begin(), fields.size(), fields.begin());
    return fields;
}

TZadKeyFieldList Widened(const TZadShortKeyFieldList& list) {
    TZadKeyFieldList fields{};
    WidenShortKeyFieldList(list, fields);
    return fields;
}

}  // namespace

TZadAdlModel::TZadAdlModel(IZadLocalSession& session) : session_(session) {}

// ---- Relations of the session ------------------------------------------------------------

TZadRelation* TZadAdlModel::RelationOf(uint16_t n) {
    return Valid(n) ? session_.GetRelation(n) : nullptr;
}

// Answers false while the callback is unset, so every open relation then takes part in the first
// placing round.
bool TZadAdlModel::IsVirtual(uint16_t n) {
    TZadRelation* relation = RelationOf(n);
    return relation != nullptr && IsVirtualRelation && IsVirtualRelation(*relation);
}

// A cheap test that spares the tree walks from fetching column definitions of relations that have
// neither kind of column.
bool TZadAdlModel::HasLinkColumns(uint16_t n) {
    TZadRelation* relation = RelationOf(n);
    if (relation == nullptr) return false;
    for (int32_t column = 1; column <= relation->GetColumnCount(); ++column) {
        const int type = relation->GetColumnType(column);
        if (type == kColumnLink || type == kColumnRelation) return true;
    }
    return false;
}

// ---- Definitions -------------------------------------------------------------------------

int16_t TZadAdlModel::AddLink(std::u16string_view text, bool checkOnly) {
    TZadServices* services = session_.GetServices();
    // Records the error where services exist and returns the negated code either way, so a session
    // without services still sees the failure.
    const auto fail = [&](int16_t code, bool withText) {
        if (services != nullptr) {
            if (withText) {
                services->SetError(code, text);
            } else {
                services->SetError(code);
            }
        }
        return static_cast<int16_t>(-code);
    };
    // The limit is tested before compiling, so even a check-only call fails once the model is
    // full.
    if (GetLinkCount() >= kMaxLinks) return fail(kMsgOutOfMemory, false);

    TLinkDef def;
    TZadKeyFieldList fieldsA{};
    TZadKeyFieldList fieldsB{};
    int16_t result = session_.CompileLinkSpec(1, text, fieldsA, def.RelationA);
    if (result < 0) return result;
    result = session_.CompileLinkSpec(2, text, fieldsB, def.RelationB);
    if (result < 0) return result;
    // A definition holds ten fields a side.
    def.FieldsA = ShortOf(fieldsA);
    def.FieldsB = ShortOf(fieldsB);
    // ShortOf has already cut the lists, so the wide ones are examined here: a nonzero column
    // number in the entry right after the short list's last one means the text named too many
    // fields.
    const auto beyondTen = [](const TZadKeyFieldList& list) {
        return list[kLinkFieldCount * kKeyFieldEntrySize] != 0 ||
               list[kLinkFieldCount * kKeyFieldEntrySize + 1] != 0;
    };
    if (beyondTen(fieldsA) || beyondTen(fieldsB)) return fail(kMsgTooManyKeyFields, true);

    TZadSolver* solver = services != nullptr ? services->Solver() : nullptr;
    // Different column types pair only when the solver accepts them in both directions, because
    // either side may end up as the child. Without a solver only identical types pair.
    const auto compatible = [solver](uint8_t a, uint8_t b) {
        if (a == b) return true;
        if (solver == nullptr) return false;
        const auto typeA = static_cast<uint16_t>(ColumnTypeToEasyType(a));
        const auto typeB = static_cast<uint16_t>(ColumnTypeToEasyType(b));
        return solver->AreCompatible(typeA, typeB) && solver->AreCompatible(typeB, typeA);
    };
    // Walks both sides in step. Two fields against three fail at i = 2, where A has ended and B
    // has not; two against two stop there with success.
    for (int i = 0; i < kLinkFieldCount; ++i) {
        const bool endA = EntryColumn(def.FieldsA, i) == 0;
        const bool endB = EntryColumn(def.FieldsB, i) == 0;
        if (endA && endB) break;
        if (endA != endB || !compatible(EntryType(def.FieldsA, i), EntryType(def.FieldsB, i))) {
            return fail(kMsgIncompatibleLink, true);
        }
    }
    if (checkOnly) return 0;
    // Reached only after all checks, so a failed or check-only call leaves both the definitions
    // and the tree untouched.
    links_.push_back(def);
    Rebuild();
    return 0;
}

int16_t TZadAdlModel::AddTemporaryLink(std::u16string_view text) {
    // Comparing the count before and after tells whether a definition was really added, so a
    // failed AddLink leaves the temporary count alone.
    const int32_t before = GetLinkCount();
    const int16_t result = AddLink(text, false);
    if (GetLinkCount() > before) ++temporaryCount_;
    return result;
}

// Pops from the end, relying on the temporary definitions being the last ones. Permanent
// definitions therefore have to be added while no temporary ones are present.
void TZadAdlModel::RemoveTemporaryLinks() {
    while (temporaryCount_ > temporaryBase_ && !links_.empty()) {
        links_.pop_back();
        --temporaryCount_;
    }
}

// Erasing moves every later definition down by one number, which makes stored explicit link
// references stale until the next Rebuild.
void TZadAdlModel::RemoveLinkAt(size_t at) {
    // The temporary definitions are the last ones: taking one of them out
    // leaves one temporary definition less.
    if (at >= links_.size() - static_cast<size_t>(temporaryCount_)) --temporaryCount_;
    links_.erase(links_.begin() + static_cast<std::ptrdiff_t>(at));
}

void TZadAdlModel::RemoveRelationLinks(uint16_t relation) {
    // Runs from the back so that an erase shifts only definitions already examined. With no
    // definitions the loop body is not entered.
    for (size_t i = links_.size(); i-- > 0;) {
        if (links_[i].RelationA == relation || links_[i].RelationB == relation) RemoveLinkAt(i);
    }
    Rebuild();
}

void TZadAdlModel::PurgeClosedLinks() {
    for (size_t i = links_.size(); i-- > 0;) {
        const TLinkDef& def = links_[i];
        if (!session_.IsRelationOpen(def.RelationA) || !session_.IsRelationOpen(def.RelationB)) {
            RemoveLinkAt(i);
        }
    }
}

// ---- Reading the tree --------------------------------------------------------------------

uint16_t TZadAdlModel::GetParent(uint16_t relation) const {
    return Valid(relation) ? static_cast<uint16_t>(std::max<int16_t>(parents_[relation].Parent, 0))
                           : uint16_t{0};
}

uint8_t TZadAdlModel::GetLinkKind(uint16_t relation) const {
    return Valid(relation) ? parents_[relation].Kind : kNotPlaced;
}

int16_t TZadAdlModel::GetLinkReference(uint16_t relation) const {
    return Valid(relation) ? parents_[relation].Reference : int16_t{0};
}

// Takes any slot number, including the -1 of GetLinkIndex, and answers an all-zero list for one
// that is out of range or cannot be loaded.
TZadShortKeyFieldList TZadAdlModel::IndexFields(TZadRelation& relation, int16_t slot) {
    if (slot < 0 || slot >= kIndexSlotTableSize || !relation.EnsureIndexLoaded(slot)) return {};
    return ShortOf(relation.GetIndexFile(slot)->KeyFields());
}

int16_t TZadAdlModel::GetLinkIndex(uint16_t relation) {
    TZadRelation* r = RelationOf(relation);
    if (r == nullptr) return -1;
    const TParentEntry& entry = parents_[relation];
    switch (entry.Kind) {
        case kExplicitLink: {
            const TLinkDef& def = GetLink(entry.Reference);
            // One test settles the side: a relation is never placed under itself, since a child
            // must still be waiting while its parent is already placed.
            const bool isA = def.RelationA == relation;
            return r->FindIndexByShortFields(isA ? def.FieldsA : def.FieldsB, false, false);
        }
        case kChildLinkColumn: {
            // For this kind the reference is a column of the relation itself, and the range check
            // keeps the column lookup within its current columns.
            const auto* link =
                entry.Reference >= 1 && entry.Reference <= r->GetColumnCount()
                    ? dynamic_cast<const TZadAdlColumnDef*>(r->GetColumnDef(entry.Reference))
                    : nullptr;
            if (link == nullptr || link->IndexSlot == TZadAdlColumnDef::kNoIndexSlot) return -1;
            return link->IndexSlot;
        }
        case kParentLinkColumn:
            return 0;
        default:
            return -1;
    }
}

TZadShortKeyFieldList TZadAdlModel::GetChildLinkFields(uint16_t relation) {
    TZadRelation* r = RelationOf(relation);
    if (r == nullptr) return {};
    const TParentEntry& entry = parents_[relation];
    switch (entry.Kind) {
        case kExplicitLink: {
            const TLinkDef& def = GetLink(entry.Reference);
            return def.RelationA == relation ? def.FieldsA : def.FieldsB;
        }
        case kChildLinkColumn:
            return IndexFields(*r, GetLinkIndex(relation));
        case kParentLinkColumn:
            return IndexFields(*r, r->RecordNumberIndex);
        default:
            return {};
    }
}

TZadShortKeyFieldList TZadAdlModel::GetParentLinkFields(uint16_t relation) {
    TZadRelation* r = RelationOf(relation);
    if (r == nullptr) return {};
    const TParentEntry& entry = parents_[relation];
    TZadRelation* p = RelationOf(static_cast<uint16_t>(std::max<int16_t>(entry.Parent, 0)));
    switch (entry.Kind) {
        case kExplicitLink: {
            const TLinkDef& def = GetLink(entry.Reference);
            return def.RelationA == relation ? def.FieldsB : def.FieldsA;
        }
        case kChildLinkColumn:
            return p == nullptr ? TZadShortKeyFieldList{} : IndexFields(*p, p->RecordNumberIndex);
        case kParentLinkColumn: {
            // Builds a one-entry list by hand: column, size and type, numbers low byte first.
            // Column 3 with size 4 gives 3, 0, 4, 0 and the type; the zeros after it end the list.
            TZadShortKeyFieldList fields{};
            if (p == nullptr || entry.Reference < 1 || entry.Reference > p->GetColumnCount()) {
                return fields;
            }
            const TZadColumnDef* def = p->GetColumnDef(entry.Reference);
            const auto column = static_cast<uint16_t>(entry.Reference);
            const auto size = static_cast<uint16_t>(std::max<int16_t>(def->Size, 0));
            fields[0] = static_cast<uint8_t>(column & 0xFF);
            fields[1] = static_cast<uint8_t>(column >> 8);
            fields[2] = static_cast<uint8_t>(size & 0xFF);
            fields[3] = static_cast<uint8_t>(size >> 8);
            fields[4] = static_cast<uint8_t>(def->Type);
            return fields;
        }
        default:
            return {};
    }
}

// Shared by both text getters. The child's index is checked for either side, so the parent's text
// also fails when the child's index cannot be loaded.
int16_t TZadAdlModel::LinkFieldsText(uint16_t relation, uint16_t parent, bool childSide,
                                     AnsiString& text) {
    text.clear();
    // Parent 0 is refused first, because GetParent also answers 0 for an unplaced relation and the
    // comparison would then match.
    if (parent == 0 || GetParent(relation) != parent) return 0;
    TZadRelation* r = RelationOf(relation);
    TZadRelation* p = RelationOf(parent);
    if (r == nullptr || p == nullptr) return 0;
    // R's link index must be usable: for a kind-3 link that is its
    // record-number index.
    const int16_t index =
        GetLinkKind(relation) == kParentLinkColumn ? r->RecordNumberIndex : GetLinkIndex(relation);
    if (index < 0 || !r->EnsureIndexLoaded(index)) return -kMsgIndexDamaged;
    const TZadKeyFieldList fields =
        Widened(childSide ? GetChildLinkFields(relation) : GetParentLinkFields(relation));
    // Column numbers mean something only within their own table, so the list is formatted by the
    // relation whose side was asked for.
    text = (childSide ? r : p)->FormatFieldList(fields, true, kLinkFieldCount, 0, false);
    return 1;
}

int16_t TZadAdlModel::GetChildLinkFieldsText(uint16_t relation, uint16_t parent, AnsiString& text) {
    return LinkFieldsText(relation, parent, true, text);
}

int16_t TZadAdlModel::GetParentLinkFieldsText(uint16_t relation, uint16_t parent,
                                              AnsiString& text) {
    return LinkFieldsText(relation, parent, false, text);
}

// Follows each table's parents up to the root: with 5 under 3 and 3 under primary 1, the set {5}
// becomes {5, 3, 1}. An unplaced table adds only itself. The two sets must be distinct objects,
// since the result is cleared before the input is read.
void TZadAdlModel::CollectRelations(const TZadTableSet& tables, TZadTableSet& collected) const {
    TableSetClear(collected);
    for (int32_t n = kFirstTableNumber; n <= kLastTableNumber; ++n) {
        if (!TableSetContains(tables, n)) continue;
        auto at = static_cast<uint16_t>(n);
        for (int32_t step = 0; step <= kMaxRelations && at != 0; ++step) {
            TableSetInclude(collected, at);
            at = GetParent(at);
        }
    }
}

void CollectModelRelations(IZadLocalSession&, const TZadAdlModel& model, const TZadTableSet& tables,
                           TZadTableSet& collected) {
    model.CollectRelations(tables, collected);
}

// ---- Rebuilding --------------------------------------------------------------------------

void TZadAdlModel::SetPrimary(uint16_t relation) {
    primary_ = relation;
    Rebuild();
}

bool TZadAdlModel::Done() const {
    return TableSetIsEmpty(toPlace_);
}

bool TZadAdlModel::ToPlace(uint16_t n) const {
    return TableSetContains(toPlace_, n);
}

// Checks nothing itself: callers first make sure the child is still in toPlace_. Moving it between
// the sets here is what keeps a relation from getting a second parent.
void TZadAdlModel::Place(uint16_t child, uint16_t parent, uint8_t kind, int16_t reference) {
    parents_[child] = {static_cast<int16_t>(parent), kind, reference};
    TableSetExclude(toPlace_, child);
    TableSetInclude(placed_, child);
}

void TZadAdlModel::Rebuild() {
    TableSetClear(placed_);
    TableSetClear(toPlace_);
    parents_.fill(TParentEntry());
    // Virtual relations are held back in a set of their own, so the first rounds can neither place
    // them nor count them as work left.
    TZadTableSet virtuals{};
    for (uint16_t n = 1; n <= kMaxRelations; ++n) {
        if (n == primary_ || !session_.IsRelationOpen(n)) continue;
        TableSetInclude(IsVirtual(n) ? virtuals : toPlace_, n);
    }
    if (Valid(primary_)) TableSetInclude(placed_, primary_);
    // Each rebuild offers every definition again, including those used up in the previous one.
    for (TLinkDef& def : links_) def.Pending = true;
    depth_ = 0;

    // Explicit definitions go first, so they win over a column link that would reach the same
    // relation.
    ExplicitLinks();
    // Without an open, non-virtual primary the column walks have no root to start from, and the
    // tree stays as it is.
    if (!Valid(primary_) || !session_.IsRelationOpen(primary_) || IsVirtual(primary_)) return;
    if (!Done()) {
        TZadRelation* primary = RelationOf(primary_);
        AnsiString name = primary != nullptr ? primary->GetFileName() : AnsiString();
        UpperCaseLatin1(name);
        // A primary whose file name ends in .REL, in any case, follows its Link columns before its
        // Relation columns; every other expansion does it the other way round.
        const bool relationTable =
            name.size() >= 4 && name.compare(name.size() - 4, 4, ".REL") == 0;
        Expand(primary_, relationTable);
    }
    // From here on virtual relations can be placed through columns. Explicit definitions that name
    // one are still skipped in ExplicitLinks.
    TableSetUnion(toPlace_, virtuals);
    // The expansion may have placed a side that a pending definition was waiting for, so the
    // definitions are retried here and once more after the reverse walks.
    ExplicitLinks();
    // Pass 0 attaches relations that point straight at the primary before pass 1 accepts any
    // placed target, which favours short chains.
    ReverseLinks(0);
    ReverseLinks(1);
    ExplicitLinks();
}

// Repeats because one placement can unlock another. Say definition 1 joins primary P and X,
// definition 2 joins X and Y: round one finds 2 not yet usable and places X by 1, round two places
// Y by 2. A round that settles nothing ends the loop.
void TZadAdlModel::ExplicitLinks() {
    int32_t open = 0;
    for (uint16_t n = 1; n <= kMaxRelations; ++n) {
        if (session_.IsRelationOpen(n)) ++open;
    }
    for (int32_t round = 0; round < std::max(open, 1) && !Done(); ++round) {
        bool any = false;
        // Goes from the highest number down, so when two definitions could place the same relation
        // in a round, the one added later is tried first.
        for (int32_t number = GetLinkCount(); number >= 1; --number) {
            TLinkDef& def = links_[static_cast<size_t>(number - 1)];
            if (!def.Pending || IsVirtual(def.RelationA) || IsVirtual(def.RelationB)) continue;
            if (TryLink(number, true) || TryLink(number, false)) {
                def.Pending = false;
                any = true;
            }
        }
        if (!any) break;
    }
}

// False means the definition may still work later or in the other direction; true means it is
// settled and leaves the pending ones.
bool TZadAdlModel::TryLink(int32_t number, bool aIsChild) {
    if (Done()) return true;
    const TLinkDef& def = links_[static_cast<size_t>(number - 1)];
    const uint16_t child = aIsChild ? def.RelationA : def.RelationB;
    const uint16_t parent = aIsChild ? def.RelationB : def.RelationA;
    if (!Valid(child) || !ToPlace(child) || !TableSetContains(placed_, parent)) return false;
    TZadRelation* relation = RelationOf(child);
    // A child without an index over its side's fields cannot be served by
    // the definition.
    if (relation == nullptr ||
        relation->FindIndexByShortFields(aIsChild ? def.FieldsA : def.FieldsB, false, false) < 0) {
        // Returning true without placing settles the definition for this rebuild, so it is not
        // retried in later rounds. The child stays free for a column link.
        return true;
    }
    Place(child, parent, kExplicitLink, static_cast<int16_t>(number));
    return true;
}

void TZadAdlModel::Expand(uint16_t relation, bool linkColumnsFirst) {
    // Each relation is expanded once, when it is placed: the walk is as deep
    // as the relations of a session.
    if (Done() || depth_ > kMaxRelations) return;
    ++depth_;
    if (linkColumnsFirst) {
        ExpandLinkColumns(relation);
        ExpandRelationColumns(relation);
    } else {
        ExpandRelationColumns(relation);
        ExpandLinkColumns(relation);
    }
    --depth_;
}

void TZadAdlModel::ExpandRelationColumns(uint16_t relation) {
    TZadRelation* x = RelationOf(relation);
    if (x == nullptr || Done() || !HasLinkColumns(relation)) return;
    // Children are collected first and expanded afterwards, so all direct links of this relation
    // are placed before any deeper path can claim their targets.
    std::vector<uint16_t> expandNext;
    for (int32_t column = 1; column <= x->GetColumnCount(); ++column) {
        if (x->GetColumnType(column) != kColumnRelation) continue;
        const auto* def = dynamic_cast<const TZadAdlColumnDef*>(x->GetColumnDef(column));
        if (def == nullptr) continue;
        const uint16_t table = def->LinkedRelation;
        const uint16_t target = def->TargetRelation;
        // Both tables must still be free, otherwise the column is passed over whole and no half of
        // an n:m link is placed.
        if (table == 0 || target == 0 || !ToPlace(table) || !ToPlace(target)) continue;
        // Makes the chain relation, relation table, target. The relation table's column 2 points
        // down to the target and its column 1 up to the owner, hence the two different kinds.
        Place(target, table, kParentLinkColumn, kRelationTableTargetColumn);
        Place(table, relation, kChildLinkColumn, kRelationTableOwnerColumn);
        expandNext.push_back(table);
    }
    // The list is worked off from its end, so the child found through the last column is expanded
    // first.
    for (auto it = expandNext.rbegin(); it != expandNext.rend() && !Done(); ++it) {
        Expand(*it, false);
    }
}

void TZadAdlModel::ExpandLinkColumns(uint16_t relation) {
    TZadRelation* x = RelationOf(relation);
    if (x == nullptr || Done() || !HasLinkColumns(relation)) return;
    std::vector<uint16_t> expandNext;
    for (int32_t column = 1; column <= x->GetColumnCount(); ++column) {
        if (x->GetColumnType(column) != kColumnLink) continue;
        const auto* def = dynamic_cast<const TZadAdlColumnDef*>(x->GetColumnDef(column));
        if (def == nullptr) continue;
        const uint16_t target = def->LinkedRelation;
        // A target that already has a parent keeps it. When two Link columns lead to the same
        // table, the lower-numbered column is therefore the one used.
        if (!Valid(target) || !ToPlace(target)) continue;
        Place(target, relation, kParentLinkColumn, static_cast<int16_t>(column));
        expandNext.push_back(target);
    }
    for (auto it = expandNext.rbegin(); it != expandNext.rend() && !Done(); ++it) {
        Expand(*it, false);
    }
}

// Places relations that point at the tree rather than being pointed at from it. Walks repeat
// because numbers are visited in ascending order: if 2 links to 4 and 4 to the placed 5, pass 1
// places 4 in its first walk and 2 only in the next.
void TZadAdlModel::ReverseLinks(int pass) {
    // Each walk places at least one relation or ends the passes.
    for (int32_t walk = 0; walk <= kMaxRelations && !Done(); ++walk) {
        bool placedAny = false;
        for (uint16_t c = 1; c <= kMaxRelations && !Done(); ++c) {
            if (!ToPlace(c) || IsVirtual(c) || !HasLinkColumns(c)) continue;
            TZadRelation* relation = RelationOf(c);
            if (relation == nullptr) continue;
            for (int32_t column = 1; column <= relation->GetColumnCount(); ++column) {
                if (relation->GetColumnType(column) != kColumnLink ||
                    relation->ColumnHasFlag(column, kColumnFlagNoReverseLink)) {
                    continue;
                }
                const auto* def =
                    dynamic_cast<const TZadAdlColumnDef*>(relation->GetColumnDef(column));
                if (def == nullptr) continue;
                const uint16_t target = def->LinkedRelation;
                const bool reaches = target == primary_ || (pass == 1 && target != 0 &&
                                                            TableSetContains(placed_, target));
                // The column's link index is required, since GetLinkIndex and the child's field
                // list are taken from it for this kind of link.
                if (!reaches || parents_[c].Parent != 0 ||
                    def->IndexSlot == TZadAdlColumnDef::kNoIndexSlot) {
                    continue;
                }
                Place(c, target, kChildLinkColumn, static_cast<int16_t>(column));
                placedAny = true;
                // The new relation's own columns are followed at once, so tables it points to can
                // hang below it before the walk reaches the next number.
                Expand(c, false);
                // One parent is enough: the first column that qualifies decides, and the remaining
                // ones are not looked at.
                break;
            }
        }
        if (!placedAny) break;
    }
}

}  // namespace zad
