#pragma once
// A query plan that delivers rows from a script: each row names one record
// number per relation of the plan, in plan order; 0 puts that relation's
// accessor on no record (the missing side of an outer join). Next positions
// the accessors of the context it was given and counts the rows it gave.

#include <cstdint>
#include <vector>

#include "engine/language/sql_services.h"

namespace testsupport {

class ScriptedQueryPlan : public zad::IZadQueryExecutionPlan {
public:
    ScriptedQueryPlan(zad::IZadDbContext& context, std::vector<uint16_t> relations,
                      std::vector<std::vector<int32_t>> rows)
        : context_(context), relations_(std::move(relations)), rows_(std::move(rows)) {}

    void Build(zad::IZadDbContext&, const zad::TZadTableSet&) override {}
    void StartAt(uint16_t, int32_t) override {}
    void Rewind() override {
        next_ = 0;
        ++Rewinds;
    }
    bool Next() override;
    int32_t GetRelationCount() const override { return static_cast<int32_t>(relations_.size()); }
    uint16_t GetRelationNo(int32_t index) const override {
        return index >= 0 && static_cast<size_t>(index) < relations_.size()
                   ? relations_[static_cast<size_t>(index)]
                   : uint16_t{0};
    }

    // Rows handed out so far, over every run.
    int32_t RowsGiven = 0;
    int32_t Rewinds = 0;

private:
    zad::IZadDbContext& context_;
    std::vector<uint16_t> relations_;
    std::vector<std::vector<int32_t>> rows_;
    size_t next_ = 0;
};

}  // namespace testsupport
