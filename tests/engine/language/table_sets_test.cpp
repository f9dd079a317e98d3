/*
 * Fills a TZadTableSet with TableSetInclude and walks it with TableSetNext, which gives the first
 * member at or after a start value and a negative number when none is left. The cases cover 0 and
 * 255, the 63/64 and 127/128 borders, and starts outside 0 to 255.
 */
#include "engine/language/table_sets.h"

#include <gtest/gtest.h>

#include <vector>

namespace zad {
namespace {

std::vector<int32_t> Walk(const TZadTableSet& set, int32_t from) {
    std::vector<int32_t> members;
    // The next search starts at n + 1, as starting at n would find the same member forever. After
    // member 255 it asks from 256.
    for (int32_t n = TableSetNext(set, from); n >= 0; n = TableSetNext(set, n + 1)) {
        members.push_back(n);
    }
    return members;
}

TEST(TableSetsTest, NextWalksTheMembersInOrder) {
    struct Case {
        std::vector<int32_t> Members;
        int32_t From;
        std::vector<int32_t> Expected;
    };
    const std::vector<Case> cases = {
        {{}, 0, {}},
        {{0, 7, 8, 63, 64, 65, 127, 128, 200, 254, 255},
         0,
         {0, 7, 8, 63, 64, 65, 127, 128, 200, 254, 255}},
        // Starting inside a byte and inside a 64-bit stretch.
        {{3, 9, 70, 254}, 4, {9, 70, 254}},
        {{3, 9, 70, 254}, 71, {254}},
        {{3, 9, 70, 254}, 255, {}},
        // Below 0 walks from 0; from 256 on there is nothing.
        {{1, 2}, -5, {1, 2}},
        {{1, 255}, 256, {}},
    };
    for (const Case& c : cases) {
        TZadTableSet set;
        for (int32_t n : c.Members) TableSetInclude(set, n);
        EXPECT_EQ(Walk(set, c.From), c.Expected) << "from " << c.From;
    }
}

}  // namespace
}  // namespace zad
