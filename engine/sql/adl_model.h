#pragma once
// The link model: a tree over a session's open relations, rooted at the
// primary relation. Every other relation it can reach gets a parent and the
// two key-field lists that join it to that parent: through explicit link
// definitions, through Link columns (a record holds the RecordId of a record
// of another table) and through Relation columns (an n:m link through a
// relation table). Query plans build their joins from it and cursors their
// master/detail links.
//
// Link definitions are compiled from link texts (link_text.h) by the
// session: relation A with up to ten key fields, relation B with as many.
// Definitions are numbered from 1 in the order they were added; the last
// TemporaryCount() of them were added as temporary.
//
// Kinds of a relation R placed under parent P:
//
//   kind  how                           reference       R's side fields     P's side fields
//   0     not placed                                    none                none
//   1     explicit link definition      its number      the definition's    the other side's
//   2     R has a Link column to P      R's column      the column's link   P's record-number
//                                                       index's fields      index's fields
//   3     P has a Link column to R      P's column      R's record-number   P's column alone
//                                                       index's fields
//
// Every walk is bounded by the 254 relations of a session.

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "engine/language/sql_services.h"
#include "engine/language/table_set.h"
#include "engine/storage/key_field_list.h"

namespace zad {

class TZadRelation;

class TZadAdlModel {
public:
    static constexpr int32_t kMaxLinks = 254;
    static constexpr int32_t kMaxRelations = 254;

    static constexpr uint8_t kNotPlaced = 0;
    static constexpr uint8_t kExplicitLink = 1;
    static constexpr uint8_t kChildLinkColumn = 2;
    static constexpr uint8_t kParentLinkColumn = 3;

    struct TLinkDef {
        bool Pending = false;
        uint16_t RelationA = 0;
        uint16_t RelationB = 0;
        TZadShortKeyFieldList FieldsA{};
        TZadShortKeyFieldList FieldsB{};
    };

    // REQUIRES: the session outlives the model.
    explicit TZadAdlModel(IZadLocalSession& session);
    TZadAdlModel(const TZadAdlModel&) = delete;
    TZadAdlModel& operator=(const TZadAdlModel&) = delete;

    // Sets the primary (0 none) and rebuilds.
    void SetPrimary(uint16_t relation);
    uint16_t GetPrimary() const { return primary_; }

    // Compiles a link text; 0 or a negative error: -99 with 254 definitions,
    // the session's compile errors, -146 (recorded with the text) for fields
    // that do not pair. Unless only checking, adds it and rebuilds.
    int16_t AddLink(std::u16string_view text, bool checkOnly);
    // AddLink; a definition added counts as temporary.
    int16_t AddTemporaryLink(std::u16string_view text);
    // Drops the temporary definitions (no rebuild).
    void RemoveTemporaryLinks();
    // Drops every definition with the relation on either side, the others
    // keeping their order, and rebuilds.
    void RemoveRelationLinks(uint16_t relation);
    // Drops every definition with a relation that is no longer open, the
    // others keeping their order (no rebuild).
    void PurgeClosedLinks();

    int32_t GetLinkCount() const { return static_cast<int32_t>(links_.size()); }
    int32_t GetTemporaryCount() const { return temporaryCount_; }
    // 1-based.
    const TLinkDef& GetLink(int32_t n) const { return links_.at(static_cast<size_t>(n - 1)); }

    // Parent of R, 0 when none.
    uint16_t GetParent(uint16_t relation) const;
    uint8_t GetLinkKind(uint16_t relation) const;
    int16_t GetLinkReference(uint16_t relation) const;
    // The index that serves R's side: kind 1 the first usable index of R
    // whose fields begin with R's side fields, kind 2 the Link column's link
    // index, kind 3 0; -1 when there is none.
    int16_t GetLinkIndex(uint16_t relation);
    // All zero for a relation that is not placed.
    TZadShortKeyFieldList GetChildLinkFields(uint16_t relation);
    TZadShortKeyFieldList GetParentLinkFields(uint16_t relation);
    // 0 and an empty text when P is not R's parent; -95 (nothing recorded)
    // when R's link index cannot be loaded; else 1 and R's side fields as
    // text (at most ten), respectively P's side fields as text of P.
    int16_t GetChildLinkFieldsText(uint16_t relation, uint16_t parent, AnsiString& text);
    int16_t GetParentLinkFieldsText(uint16_t relation, uint16_t parent, AnsiString& text);
    // The relations placed by the last rebuild, the primary included.
    const TZadTableSet& PlacedSet() const { return placed_; }

    void Rebuild();

    // The tables of the set and every table on their chains towards the
    // primary.
    void CollectRelations(const TZadTableSet& tables, TZadTableSet& collected) const;

    // Whether a relation stands for another (a virtual relation); such
    // relations are placed only after the others. Until the session sets
    // it, none is.
    std::function<bool(TZadRelation&)> IsVirtualRelation;

private:
    struct TParentEntry {
        int16_t Parent = 0;
        uint8_t Kind = kNotPlaced;
        int16_t Reference = 0;
    };

    TZadRelation* RelationOf(uint16_t n);
    bool IsVirtual(uint16_t n);
    bool HasLinkColumns(uint16_t n);
    bool Valid(uint16_t n) const { return n >= 1 && n <= kMaxRelations; }
    void Place(uint16_t child, uint16_t parent, uint8_t kind, int16_t reference);
    bool Done() const;
    bool ToPlace(uint16_t n) const;
    void ExplicitLinks();
    // A definition's child tried under the other side; true when the try
    // succeeds (with or without linking).
    bool TryLink(int32_t number, bool aIsChild);
    void Expand(uint16_t relation, bool linkColumnsFirst);
    void ExpandRelationColumns(uint16_t relation);
    void ExpandLinkColumns(uint16_t relation);
    void ReverseLinks(int pass);
    void RemoveLinkAt(size_t at);
    // The first ten key fields of an index of R; zeros when it is not usable.
    TZadShortKeyFieldList IndexFields(TZadRelation& relation, int16_t slot);
    int16_t LinkFieldsText(uint16_t relation, uint16_t parent, bool childSide, AnsiString& text);

    IZadLocalSession& session_;
    uint16_t primary_ = 0;
    std::vector<TLinkDef> links_;
    int32_t temporaryCount_ = 0;
    int32_t temporaryBase_ = 0;
    std::array<TParentEntry, kMaxRelations + 1> parents_{};  // 1..254
    TZadTableSet placed_{};
    TZadTableSet toPlace_{};
    // Guards a rebuild's depth-first walks.
    int32_t depth_ = 0;
};

// The tables of the set and every table on their chains in the model towards
// its primary table, into collected (emptied first).
void CollectModelRelations(IZadLocalSession& session, const TZadAdlModel& model,
                           const TZadTableSet& tables, TZadTableSet& collected);

}  // namespace zad
