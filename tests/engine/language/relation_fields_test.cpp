#include <gtest/gtest.h>

#include <vector>

#include "engine/language/relation.h"
#include "engine/language/services.h"
#include "tests/support/fake_solver.h"
#include "tests/support/fake_sql_services.h"
#include "tests/support/mem_relation.h"

namespace zad {
namespace {

using testsupport::MemRelation;

// One column of every plain type, nullable where the type may be.
class RelationFieldsTest : public ::testing::Test {
protected:
    RelationFieldsTest() : relation_(&services_) {
        services_.SetSolver(std::make_unique<testsupport::FakeSolver>());
        relation_.AddColumn("Name", kColumnString, 0, 10);
        relation_.AddColumn("Titel", kColumnWideString, 0, 10);
        relation_.AddColumn("Menge", kColumnLongInt, kColumnFlagNullable);
        relation_.AddColumn("Klein", kColumnSmallInt);
        relation_.AddColumn("Bits", kColumnByte);
        relation_.AddColumn("Preis", kColumnFloat, kColumnFlagNullable);
        relation_.AddColumn("Datum", kColumnDate);
        relation_.AddColumn("Zeit", kColumnTime);
        relation_.AddColumn("Stempel", kColumnTimeStamp);
        relation_.AddColumn("Artikel", kColumnLink);
        relation_.AddColumn("Gross", kColumnHugeInt);
        relation_.AddColumn("Zeichen", kColumnChar);
        record_.assign(static_cast<size_t>(relation_.GetRecordSize()), 0);
    }

    TZadServices services_{1};
    MemRelation relation_;
    std::vector<uint8_t> record_;
};

TZadVariant Value(uint16_t kind, int64_t n, std::u16string_view text = {}) {
    TZadVariant v;
    switch (kind) {
        case kVariantString:
            v.SetString(text);
            break;
        case kVariantReal:
            v.SetFloat(static_cast<double>(n) / 4);
            break;
        case kVariantDate:
            v.SetDate(n);
            break;
        case kVariantTime:
            v.SetTime(n);
            break;
        case kVariantDateTime:
            v.SetDateTime(TZadTimeStamp{DayNumberToDate(static_cast<int32_t>(n)), 1234});
            break;
        default:
            v.SetInteger(n);
            break;
    }
    return v;
}

TEST_F(RelationFieldsTest, ValuesRoundTripThroughTheirFields) {
    struct Case {
        int32_t Column;
        TZadVariant Stored;
    };
    const Case cases[] = {
        {1, Value(kVariantString, 0, u"Schraube")}, {2, Value(kVariantString, 0, u"Mutter")},
        {3, Value(kVariantInteger, -70000)},        {4, Value(kVariantInteger, -300)},
        {5, Value(kVariantInteger, 255)},           {6, Value(kVariantReal, 10)},
        {7, Value(kVariantDate, 738000)},           {8, Value(kVariantTime, 36000000000)},
        {9, Value(kVariantDateTime, 738000)},       {10, Value(kVariantInteger, 17)},
        {11, Value(kVariantInteger, 1LL << 40)},    {12, Value(kVariantString, 0, u"X")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(relation_.GetColumnName(c.Column));
        ASSERT_EQ(relation_.SetValue(record_.data(), c.Column, c.Stored), 0);
        TZadVariant read;
        ASSERT_EQ(relation_.GetValue(record_.data(), c.Column, read), 0);
        EXPECT_EQ(read.Kind, c.Stored.Kind);
        EXPECT_EQ(read.Value, c.Stored.Value);
        EXPECT_EQ(read.Aux, c.Stored.Aux);
        EXPECT_EQ(read.Str, c.Stored.Str);
    }
}

TEST_F(RelationFieldsTest, ConversionRangeAndNullRules) {
    // An Integer into a Float column is converted by the session's solver.
    ASSERT_EQ(relation_.SetValue(record_.data(), 6, Value(kVariantInteger, 3)), 0);
    TZadVariant read;
    relation_.GetValue(record_.data(), 6, read);
    EXPECT_EQ(read.Kind, kVariantReal);
    EXPECT_EQ(read.AsFloat(), 3.0);

    // Out of the field's range: refused, the field keeps its value.
    ASSERT_EQ(relation_.SetValue(record_.data(), 5, Value(kVariantInteger, 7)), 0);
    EXPECT_EQ(relation_.SetValue(record_.data(), 5, Value(kVariantInteger, 300)), -43);
    EXPECT_EQ(relation_.SetValue(record_.data(), 4, Value(kVariantInteger, 40000)), -43);
    EXPECT_EQ(relation_.SetValue(record_.data(), 3, Value(kVariantInteger, 1LL << 33)), -43);
    relation_.GetValue(record_.data(), 5, read);
    EXPECT_EQ(read.Value, 7);

    // NULL only where the column takes it.
    TZadVariant null;
    null.SetNull();
    EXPECT_EQ(relation_.SetValue(record_.data(), 4, null), -47);
    EXPECT_EQ(services_.LastErrorCode, -47);
    EXPECT_EQ(services_.ErrorArgument, u"Klein");
    ASSERT_EQ(relation_.SetValue(record_.data(), 3, null), 0);
    relation_.GetValue(record_.data(), 3, read);
    EXPECT_TRUE(read.IsNull());
    // A stored date 0 reads as NULL.
    std::vector<uint8_t> blank(record_.size(), 0);
    relation_.GetValue(blank.data(), 7, read);
    EXPECT_TRUE(read.IsNull());
}

TEST(RelationKeysTest, RecNoOfInrFindsTheRecordOfAnId) {
    MemRelation relation;
    relation.AddColumn("Name", kColumnString, 0, 8);
    relation.AddColumn("Nr", kColumnRecordId);
    relation.PrepareColumns();
    std::vector<uint8_t> record(static_cast<size_t>(relation.GetRecordSize()));
    for (int32_t id : {5, 9, 12}) {
        std::fill(record.begin(), record.end(), 0);
        relation.SetRecordId(record.data(), id);
        relation.AppendRecord(record.data(), nullptr);
    }
    EXPECT_EQ(relation.RecNoOfInr(9), 2);
    EXPECT_EQ(relation.RecNoOfInr(12), 3);
    EXPECT_EQ(relation.RecNoOfInr(7), 0);
    EXPECT_EQ(relation.RecNoOfInr(0), 0);
    EXPECT_EQ(relation.RecNoOfInr(-5), 0);

    MemRelation withoutIds;
    withoutIds.AddColumn("Name", kColumnString, 0, 8);
    EXPECT_EQ(withoutIds.RecNoOfInr(1), 0);
}

TEST(FakeAccessorFieldsTest, FetchAndSetThroughTheRelation) {
    MemRelation relation;
    relation.AddColumn("Preis", kColumnFloat);
    relation.AddColumn("Notiz", kColumnMemo);
    testsupport::FakeAccessor accessor(relation, 1);
    accessor.NewRecord();
    TZadVariant value;
    value.SetFloat(2.5);
    ASSERT_EQ(accessor.SetFieldValue(1, value), 0);
    value.SetString(u"lang");
    ASSERT_EQ(accessor.SetFieldValue(2, value), 0);
    ASSERT_EQ(accessor.PostRecord(), 0);
    ASSERT_EQ(accessor.GotoRecord(1), 0);
    TZadVariant read;
    ASSERT_EQ(accessor.FetchFieldValue(3, 1, read), 0);
    EXPECT_EQ(read.AsFloat(), 2.5);
    ASSERT_EQ(accessor.FetchFieldValue(3, 2, read), 0);
    EXPECT_EQ(read.Str, u"lang");
    EXPECT_EQ(accessor.FetchFieldValue(3, 3, read), -14);
    EXPECT_EQ(accessor.SetFieldValue(0, value), -14);
}

}  // namespace
}  // namespace zad
