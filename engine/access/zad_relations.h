#pragma once
// The linked records of one Relation field of one record buffer, as the
// dataset keeps them between reading the relation table and posting.
//
// Each entry remembers the RecordId the relation table holds for it
// (Stored; -1 for an entry added by editing) beside the one it names now
// (Current; 0 or less when the entry was removed), so a post changes
// exactly the relation-table records that differ.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/cp1252.h"

namespace dac {

struct TRelation {
    int32_t Stored = -1;
    int32_t Current = 0;
    // The linked record's display text.
    rtl::AnsiString Text;
};

class TRelations {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    TRelation& Items(int index) { return *items_.at(static_cast<size_t>(index)); }
    const TRelation& Items(int index) const { return *items_.at(static_cast<size_t>(index)); }
    TRelation& Add() { return *items_.emplace_back(std::make_unique<TRelation>()); }

    // The texts of the entries still linked, joined by "/".
    rtl::AnsiString Text() const {
        rtl::AnsiString text;
        for (const auto& item : items_) {
            if (item->Current <= 0 || item->Text.empty()) continue;
            if (!text.empty()) text += '/';
            text += item->Text;
        }
        return text;
    }

private:
    std::vector<std::unique_ptr<TRelation>> items_;
};

}  // namespace dac
