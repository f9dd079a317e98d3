/*
 * Turns the next scripted row into accessor positions, one for each relation of the plan.
 */
#include "tests/support/scripted_plan.h"

namespace testsupport {

bool ScriptedQueryPlan::Next() {
    if (next_ >= rows_.size()) return false;
    const std::vector<int32_t>& row = rows_[next_++];
    for (size_t i = 0; i < relations_.size(); ++i) {
        zad::IZadAccessor* accessor = context_.GetAccessor(relations_[i]);
        if (accessor == nullptr) continue;
        // A row shorter than the relation list counts as 0 for the rest: {7} over two relations
        // resets the second.
        const int32_t recNo = i < row.size() ? row[i] : 0;
        if (recNo > 0) {
            accessor->GotoRecord(recNo);
        } else {
            accessor->ResetPosition();
        }
    }
    ++RowsGiven;
    return true;
}

}  // namespace testsupport
