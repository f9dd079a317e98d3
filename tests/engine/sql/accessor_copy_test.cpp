/*
 * Checks copying fields from one accessor to another by a column mapping, first between accessors
 * on the same table, then from an import table into one with other column types. CopyFieldsFrom
 * takes over values and contents but refuses text for a float column; CopyMappedFields converts,
 * turning text into numbers and links. In both cases the source stands on a posted record, while
 * the target is a new record that is inspected unposted and cancelled at the end. The mapped
 * fixture builds its two tables and attaches them, with their accessors, to the session that also
 * serves Waren.
 */
#include <gtest/gtest.h>

#include "engine/language/core_calculations.h"
#include "tests/engine/sql/accessor_fixture.h"

namespace accessortest {
namespace {

using zad::kColumnMappingTargetOffset;

// Builds the flat array the copy methods take: the number of pairs at index 0, the sources from
// index 1, and each target kColumnMappingTargetOffset places behind its source. Two pairs thus
// fill 1 and 2 and the same places plus the offset. There must be no more pairs than that offset,
// or the sources would run into the targets.
std::vector<int16_t> Mapping(std::initializer_list<std::pair<int16_t, int16_t>> pairs) {
    std::vector<int16_t> mapping(static_cast<size_t>(kColumnMappingTargetOffset) + pairs.size() +
                                 1);
    mapping[0] = static_cast<int16_t>(pairs.size());
    int16_t i = 1;
    for (const auto& [source, target] : pairs) {
        mapping[static_cast<size_t>(i)] = source;
        mapping[static_cast<size_t>(i + kColumnMappingTargetOffset)] = target;
        ++i;
    }
    return mapping;
}

class CopyTest : public AccessorTest, public ::testing::WithParamInterface<Backend> {
protected:
    CopyTest() { OpenWith(GetParam(), Generated(8)); }
};

INSTANTIATE_TEST_SUITE_P(Relations, CopyTest,
                         ::testing::Values(Backend::kMemory, Backend::kEngineTable), BackendName);

TEST_P(CopyTest, CopyFieldsFromCopiesContentsAndRefusesValuesThatDoNotFit) {
    auto source = MakeAccessor("Source");
    ASSERT_EQ(source->GotoRecord(2), 0);
    ASSERT_EQ(source->ModifyRecord(), 0);
    ASSERT_EQ(source->SetMemoString(kNotiz, "kopiert"), 0);
    ASSERT_EQ(source->SetBlobString(kBild, std::string("\x05\x06xyz", 5)), 0);
    // Posted before the copy, so the source offers stored contents and not pending ones.
    ASSERT_EQ(source->PostRecord(), 0);

    auto target = MakeAccessor("Target");
    ASSERT_EQ(target->NewRecord(), 0);
    int32_t newId = 0;
    ASSERT_EQ(target->GetRecordId(newId), 0);
    const auto all =
        Mapping({{kName, kName}, {kPreis, kPreis}, {kNotiz, kNotiz}, {kBild, kBild}, {kNr, kNr}});
    // The last argument decides about the record id. With false the target keeps the id drawn by
    // NewRecord although kNr is mapped; the second copy, with true, takes over the source's id 2.
    ASSERT_EQ(target->CopyFieldsFrom(*source, all, false), 0);
    int32_t id = 0;
    ASSERT_EQ(target->GetRecordId(id), 0);
    EXPECT_EQ(id, newId);
    EXPECT_EQ(NameOf(*target), Rows()[1].Name);
    AnsiString text;
    EXPECT_EQ(target->GetMemoString(kNotiz, text, -1), 0);
    EXPECT_EQ(text, "kopiert");
    EXPECT_EQ(target->GetBlobString(kBild, text, -1), 0);
    EXPECT_EQ(text, std::string("\x05\x06xyz", 5));
    ASSERT_EQ(target->CopyFieldsFrom(*source, all, true), 0);
    ASSERT_EQ(target->GetRecordId(id), 0);
    EXPECT_EQ(id, 2);

    // A string is not converted for a float column: the copy fails with -44 and the message names
    // both types.
    EXPECT_EQ(target->CopyFieldsFrom(*source, Mapping({{kName, kPreis}}), false), -44);
    EXPECT_EQ(services.GetErrorMessage(), u"Typen stimmen nicht überein: String->Float");
    EXPECT_EQ(target->Cancel(), 0);
}

// A second session table, Posten, takes rows of a third, Import, by the
// session's column mapping: the article's name becomes a link to Waren.
class MappedCopyTest : public AccessorTest {
protected:
    static constexpr uint16_t kImport = 2, kPosten = 3;
    // Column numbers are the positions of the AddColumn calls below, counted from 1. Moving a call
    // means changing the constant too.
    static constexpr int32_t kArtikel = 1, kMenge = 2, kBemerkung = 3;
    static constexpr int32_t kWare = 1, kAnzahl = 2, kGesetzt = 3, kHinweis = 4;

    MappedCopyTest() {
        Open();
        AddRows(Generated(6));
        EXPECT_GE(waren.CreateIndexFromText("sys_Id", u"Name", {}, 1000, false), 0);

        import.AddColumn("Artikel", zad::kColumnString, 0, 20);
        import.AddColumn("Menge", zad::kColumnString, 0, 10);
        import.AddColumn("Bemerkung", zad::kColumnMemo);
        posten.AddColumn(
            std::make_unique<zad::TZadAdlColumnDef>("Ware", "Waren", 0, zad::kColumnLink));
        // Nullable, so that an empty text can arrive as NULL instead of 0.
        posten.AddColumn("Anzahl", zad::kColumnLongInt, zad::kColumnFlagNullable);
        // Set by the insert expressions from the link as it stands then.
        posten.AddColumn("Gesetzt", zad::kColumnLongInt);
        posten.GetColumnDef(kGesetzt)->Flags |=
            zad::kColumnFlagExprKind1 | zad::kColumnFlagExprKind4;
        posten.GetColumnDef(kGesetzt)->SetCalculation(
            std::make_unique<zad::TZadTplCalculation>(&services, u"Ware"));
        posten.AddColumn("Hinweis", zad::kColumnMemo);
        import.Activate(0);
        posten.Activate(0);
        // Each table is attached twice. The accessors are built from the session and a table
        // number, so the relations go in first; the second call adds the accessor, which did not
        // exist before.
        session.Attach(kImport, &import);
        session.Attach(kPosten, &posten);
        importAccessor =
            std::make_unique<TZadAccessor>(session, zad::kDefaultAccessorName, kImport);
        postenAccessor =
            std::make_unique<TZadAccessor>(session, zad::kDefaultAccessorName, kPosten);
        session.Attach(kImport, &import, importAccessor.get());
        session.Attach(kPosten, &posten, postenAccessor.get());
        context.AddAccessor(*importAccessor);
        context.AddAccessor(*postenAccessor);
    }

    // Adds one posted import record, with the quantity as text so that copying must convert it. A
    // failed ASSERT leaves only this helper, not the calling test.
    void AddImport(std::string_view artikel, std::string_view menge, std::string_view memo) {
        ASSERT_EQ(importAccessor->NewRecord(), 0);
        ASSERT_EQ(importAccessor->SetFieldAsString(kArtikel, artikel, 0), 0);
        ASSERT_EQ(importAccessor->SetFieldAsString(kMenge, menge, 0), 0);
        ASSERT_EQ(importAccessor->SetMemoString(kBemerkung, memo), 0);
        ASSERT_EQ(importAccessor->PostRecord(), 0);
    }

    testsupport::MemRelation import{&services, 5, "Import.dat"};
    testsupport::MemRelation posten{&services, 5, "Posten.dat"};
    // Declared after the relations and therefore destroyed before them, so neither accessor
    // outlives the table it was built for.
    std::unique_ptr<TZadAccessor> importAccessor;
    std::unique_ptr<TZadAccessor> postenAccessor;
};

TEST_F(MappedCopyTest, ATextBecomesALinkInTheThirdRound) {
    AddImport("Koch", "7", "erste");
    AddImport("", "", "zweite");
    const auto mapping = Mapping({{kArtikel, kWare}, {kMenge, kAnzahl}, {kBemerkung, kHinweis}});
    // Finds the number the link must hold. Records count from 1, so the row at index i is record i
    // + 1; 0 means the name was not generated, which the next check rules out.
    const int32_t kochId = [&] {
        for (size_t i = 0; i < Rows().size(); ++i) {
            if (Rows()[i].Name == "Koch") return static_cast<int32_t>(i + 1);
        }
        return 0;
    }();
    ASSERT_GT(kochId, 0);

    ASSERT_EQ(importAccessor->GotoRecord(1), 0);
    ASSERT_EQ(postenAccessor->NewRecord(), 0);
    ASSERT_EQ(postenAccessor->CopyMappedFields(*importAccessor, mapping), 0);
    TZadVariant value;
    ASSERT_EQ(postenAccessor->GetFieldValue(kWare, value), 0);
    EXPECT_EQ(value.Value, kochId);
    ASSERT_EQ(postenAccessor->GetFieldValue(kAnzahl, value), 0);
    EXPECT_EQ(value.Value, 7);
    // The insert expressions ran before the link was written.
    ASSERT_EQ(postenAccessor->GetFieldValue(kGesetzt, value), 0);
    EXPECT_EQ(value.Value, 0);
    AnsiString memo;
    EXPECT_EQ(postenAccessor->GetMemoString(kHinweis, memo, -1), 0);
    EXPECT_EQ(memo, "erste");
    // The known name made no new record.
    EXPECT_EQ(waren.GetRecordCount(), 6);

    // An empty text links nothing and an empty number is NULL.
    ASSERT_EQ(importAccessor->GotoRecord(2), 0);
    // The same unposted record is filled again, so the link to Koch and the 7 from the first copy
    // must be overwritten, not left standing.
    ASSERT_EQ(postenAccessor->CopyMappedFields(*importAccessor, mapping), 0);
    ASSERT_EQ(postenAccessor->GetFieldValue(kWare, value), 0);
    // Both NULL and 0 count as no link here.
    EXPECT_TRUE(value.IsNull() || value.Value == 0);
    ASSERT_EQ(postenAccessor->GetFieldValue(kAnzahl, value), 0);
    EXPECT_TRUE(value.IsNull());
    EXPECT_EQ(postenAccessor->Cancel(), 0);
    // The decision depends on the two column kinds alone: a wide memo counts as text for a link,
    // while a number is no text even when the target is a relation column.
    EXPECT_TRUE(zad::TZadAccessor::IsTextToLinkConversion(zad::kColumnWideMemo, zad::kColumnLink));
    EXPECT_FALSE(
        zad::TZadAccessor::IsTextToLinkConversion(zad::kColumnLongInt, zad::kColumnRelation));
}

}  // namespace
}  // namespace accessortest
