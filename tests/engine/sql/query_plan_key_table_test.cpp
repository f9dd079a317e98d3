// An equality join whose inner side is looked up for many outer rows: after
// a number of tree searches the leaf reads the index once into a key table
// and takes the rows of each key from there. The rows and their order must
// be those of the tree: for each outer row in physical order, the inner rows
// of its key by record number; NULL keys find nothing; a change of the
// inner table, between runs or within one, shows at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/engine/sql/plan_fixture.h"
#include "tests/engine/sql/sql_fixture.h"

namespace plantest {
namespace {

using Rows_ = std::vector<std::string>;

class KeyTableJoinTest : public PlanTest {
protected:
    // a: 300 rows, k running over 0..59 with every 7th NULL, x = k % 3;
    // b: 90 rows, k over 0..44 (each twice, the pairs far apart) with
    // every 11th NULL, x = k % 3 except every 4th row.
    void Fill() {
        std::vector<Row> a;
        for (int i = 0; i < 300; ++i) {
            const int32_t k = (i * 37) % 60;
            a.push_back({i % 7 == 3 ? std::nullopt : std::optional<int32_t>(k), k % 3, 0, ""});
        }
        AddRows(kA, a);
        std::vector<Row> b;
        for (int i = 0; i < 90; ++i) {
            const int32_t k = (i * 13) % 45;
            b.push_back({i % 11 == 5 ? std::nullopt : std::optional<int32_t>(k),
                         i % 4 == 0 ? 7 : k % 3, 0, ""});
        }
        AddRows(kB, b);
    }

    // k and x of a record; nullopt for NULL.
    std::optional<int32_t> Value(uint16_t slot, int32_t recNo, int32_t column) {
        FailingRelation& t = Table(slot);
        std::vector<uint8_t> record(static_cast<size_t>(t.GetRecordSize()), 0);
        EXPECT_EQ(t.ReadRecord(recNo, record.data()), 0);
        zad::TZadVariant value;
        t.GetValue(record.data(), column, value);
        if (value.IsNull()) return std::nullopt;
        return static_cast<int32_t>(value.Value);
    }

    // The rows of the join computed by hand: a in physical order, b's
    // partners of each by record number (the index's order of equal keys).
    // withX: x must match too. left: a row without partner gives "r-0".
    Rows_ Expected(bool withX, bool left) {
        Rows_ rows;
        for (int32_t ra = 1; ra <= Table(kA).GetRecordCount(); ++ra) {
            bool any = false;
            for (int32_t rb = 1; rb <= Table(kB).GetRecordCount(); ++rb) {
                const auto ka = Value(kA, ra, kK);
                const auto kb = Value(kB, rb, kK);
                if (!ka || !kb || *ka != *kb) continue;
                if (withX && Value(kA, ra, kX) != Value(kB, rb, kX)) continue;
                rows.push_back(std::to_string(ra) + "-" + std::to_string(rb));
                any = true;
            }
            if (!any && left) rows.push_back(std::to_string(ra) + "-0");
        }
        return rows;
    }
};

TEST_F(KeyTableJoinTest, GivesTheRowsOfTheTreeInItsOrder) {
    Fill();
    Index(kB, "bk", u"k");
    Index(kB, "bkx", u"k;x");
    struct Case {
        const char16_t* Query;
        bool WithX;
        bool Left;
    };
    const Case cases[] = {
        {u"SELECT * FROM a JOIN b ON a.k = b.k", false, false},
        {u"SELECT * FROM a LEFT JOIN b ON a.k = b.k", false, true},
        // Two fields: a key of more bytes than a tag holds.
        {u"SELECT * FROM a JOIN b ON a.k = b.k AND a.x = b.x", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(sqltest::Narrow(zad::WideString(c.Query)));
        ASSERT_EQ(Prepare(c.Query), 0);
        ASSERT_GE(plan->FindNode(kB)->IndexNo, 0);
        const Rows_ expected = Expected(c.WithX, c.Left);
        // The first run searches the tree before it reads the table; the
        // second takes every key from the table, moving onto as many
        // records.
        EXPECT_EQ(Rows(*plan, {kA, kB}), expected);
        const int64_t visits = Visits(*plan, kB);
        EXPECT_EQ(Rows(*plan, {kA, kB}), expected);
        EXPECT_EQ(Visits(*plan, kB), 2 * visits);
    }
}

TEST_F(KeyTableJoinTest, SeesChangesOfTheInnerTable) {
    Fill();
    Index(kB, "bk", u"k");
    ASSERT_EQ(Prepare(u"SELECT * FROM a JOIN b ON a.k = b.k"), 0);
    EXPECT_EQ(Rows(*plan, {kA, kB}), Expected(false, false));

    // Between runs: a new partner for key 12, key 26 deleted (the last
    // record moves into its place).
    AddRows(kB, {{12, 0, 0, ""}});
    for (int32_t rb = Table(kB).GetRecordCount(); rb >= 1; --rb) {
        if (Value(kB, rb, kK) == 26) ASSERT_EQ(Table(kB).DeleteRecord(nullptr, rb), 0);
    }
    EXPECT_EQ(Rows(*plan, {kA, kB}), Expected(false, false));

    // Within a run, long after the table was read: a partner for every key
    // of a appears. The rows of a from there on find it, the row at which
    // it appeared too (after its older partners).
    const int32_t before = Table(kB).GetRecordCount();
    plan->Rewind();
    Rows_ rows;
    int32_t from = 0;
    while (plan->Next()) {
        const int32_t ra = Accessor(kA).GetRecNo();
        if (ra >= 200 && from == 0) {
            from = ra;
            for (int32_t k = 0; k < 60; ++k) AddRows(kB, {{k, 0, 0, ""}});
        }
        rows.push_back(std::to_string(ra) + "-" + std::to_string(Accessor(kB).GetRecNo()));
    }
    ASSERT_GT(from, 0);
    Rows_ expected;
    for (const std::string& row : Expected(false, false)) {
        if (std::stoi(row) >= from || std::stoi(row.substr(row.find('-') + 1)) <= before) {
            expected.push_back(row);
        }
    }
    EXPECT_EQ(rows, expected);
}

}  // namespace
}  // namespace plantest
