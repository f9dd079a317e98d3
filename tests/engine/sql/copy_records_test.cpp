// Copying records between engine tables through the session: the column
// mapping, the conversions on the way, the counts and what ends a copy.

#include <string>
#include <utility>
#include <vector>

#include "engine/sql/accessor.h"
#include "engine/storage/named_defs.h"
#include "tests/engine/sql/local_session_fixture.h"

namespace sessiontest {
namespace {

using zad::kColumnFloat;
using zad::kColumnLink;
using zad::kColumnRecordId;
using zad::kColumnString;

class EngineCopyTest : public SessionFixture {
protected:
    EngineCopyTest() : SessionFixture(44) {
        EXPECT_EQ(OpenDatabase(), 0);
        // Customers, shown by their name.
        zad::TZadNamedDefs names;
        names.Add(std::make_unique<zad::TZadCandidateKeyDef>("", 0, "Name"));
        EXPECT_EQ(Create("Kunde",
                         {Spec("Name", kColumnString, 20), Spec("Nr", kColumnRecordId, 1, u"Name")},
                         5, 1, &names),
                  0);
        kunde = Slot("Kunde");
        Post(kunde, {"Meier"});
        Post(kunde, {"Koch"});
        // The old orders name their customer as text.
        EXPECT_EQ(Create("Alt", {Spec("Name", kColumnString, 20), Spec("Kunde", kColumnString, 20),
                                 Spec("Betrag", kColumnFloat, 2), Spec("Bild", zad::kColumnBlob)}),
                  0);
        alt = Slot("Alt");
        // The new ones link it; names are unique.
        zad::TZadNamedDefs keys;
        keys.Add(std::make_unique<zad::TZadCandidateKeyDef>("", 0, "Name"));
        EXPECT_EQ(session->CreateTable(
                      "Neu", "", nullptr, 1, &keys, nullptr, nullptr,
                      {Spec("Betrag", kColumnFloat, 2), Spec("Name", kColumnString, 20),
                       Spec("Kunde", kColumnLink, 0, u"Kunde"), Spec("Bild", kColumnString, 10)},
                      1000, 5, {}, 1),
                  0)
            << Message();
        neu = Slot("Neu");
    }

    uint16_t Slot(const std::string& name) {
        const int16_t slot = Open(name);
        EXPECT_GT(slot, 0) << name << ": " << Message();
        return static_cast<uint16_t>(slot);
    }
    // Appends a record with the texts in the first columns.
    void Post(uint16_t slot, const std::vector<std::string>& texts) {
        auto accessor = session->CreateAccessor(slot, "Schreiben");
        ASSERT_EQ(accessor->NewRecord(), 0) << Message();
        for (size_t i = 0; i < texts.size(); ++i) {
            if (!texts[i].empty()) {
                ASSERT_EQ(accessor->SetFieldAsString(static_cast<int32_t>(i + 1), texts[i], 0), 0);
            }
        }
        ASSERT_EQ(accessor->PostRecord(), 0) << Message();
    }
    // Each record's columns as text; NULL reads as "<null>".
    std::vector<std::vector<std::string>> Read(uint16_t slot) {
        std::vector<std::vector<std::string>> rows;
        auto accessor = session->CreateAccessor(slot, "Lesen");
        const int32_t columns = session->GetRelation(slot)->GetColumnCount();
        for (int16_t step = accessor->First(); step == 0; step = accessor->Next()) {
            std::vector<std::string> row;
            for (int32_t c = 1; c <= columns; ++c) {
                zad::TZadVariant value;
                accessor->FetchFieldValue(3, c, value);
                AnsiString text;
                accessor->GetFieldAsString(c, text);
                row.push_back(value.IsNull() ? "<null>" : rtl::Cp1252ToUtf8(text));
            }
            rows.push_back(row);
        }
        return rows;
    }
    std::vector<int16_t> Mapping() {
        std::vector<int16_t> mapping;
        session->BuildColumnMapping(alt, neu, false, mapping);
        return mapping;
    }

    uint16_t kunde = 0;
    uint16_t alt = 0;
    uint16_t neu = 0;
};

TEST_F(EngineCopyTest, TextsBecomeLinksAndDuplicatesAreSkipped) {
    Post(alt, {"A1", "Meier", "10"});
    Post(alt, {"A2", "Koch", "20"});
    Post(alt, {"A1", "Koch", "30"});  // a second A1: skipped
    Post(alt, {"A3", "", "40"});      // no customer: no link
    Post(alt, {"A4", "Meier", "50"});
    const std::vector<int16_t> mapping = Mapping();
    // Betrag, Name and the text to link; Blob into string is no pair.
    ASSERT_EQ(mapping[0], 3);

    std::vector<std::pair<int32_t, int32_t>> calls;
    const auto progress = [&calls](int32_t done, int32_t total) {
        calls.emplace_back(done, total);
        return 0;
    };
    EXPECT_EQ(session->CopyRecords(alt, neu, progress, u"", mapping), 4) << Message();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front(), std::make_pair(0, 5));
    EXPECT_EQ(calls.back(), std::make_pair(5, 5));
    using Rows = std::vector<std::vector<std::string>>;
    // Customer texts became the customers' RecordIds; no text, no link.
    EXPECT_EQ(Read(neu), (Rows{{"10.00", "A1", "1", ""},
                               {"20.00", "A2", "2", ""},
                               {"40.00", "A3", "0", ""},
                               {"50.00", "A4", "1", ""}}));
    // Both brackets ended.
    EXPECT_EQ(session->GetRelation(neu)->GetWriteLockCount(), 0);
    EXPECT_EQ(session->GetRelation(alt)->GetReadLockCount(), 0);

    // A condition admits only some source records: 30, 40 and 50 (the
    // second A1 no duplicate now).
    ASSERT_GE(session->GetRelation(neu)->EmptyTable(), 0);
    EXPECT_EQ(session->CopyRecords(alt, neu, {}, u"Betrag > 25", mapping), 3) << Message();
    EXPECT_EQ(session->GetRelation(neu)->GetRecordCount(), 3);
}

// A refusal other than a duplicate key ends the copy with its error; what was
// appended before stays.
TEST_F(EngineCopyTest, RecordRefusedByAForeignKeyEndsTheCopyWithItsError) {
    zad::TZadNamedDefs foreign;
    foreign.Add(
        std::make_unique<zad::TZadForeignKeyDef>("KdPflicht", 0, 0, "Name", "Kunde", "Kunde"));
    ASSERT_EQ(Create("Pflicht", {Spec("Name", kColumnString, 20), Spec("Kunde", kColumnString, 20)},
                     5, 1, nullptr, &foreign),
              0)
        << Message();
    const uint16_t pflicht = Slot("Pflicht");
    Post(alt, {"A1", "Meier", "10"});
    Post(alt, {"A2", "Fehlt", "20"});
    Post(alt, {"A3", "Koch", "30"});
    std::vector<int16_t> mapping;
    session->BuildColumnMapping(alt, pflicht, false, mapping);
    ASSERT_EQ(mapping[0], 2);
    std::vector<std::pair<int32_t, int32_t>> calls;
    const auto progress = [&calls](int32_t done, int32_t total) {
        calls.emplace_back(done, total);
        return 0;
    };
    EXPECT_EQ(session->CopyRecords(alt, pflicht, progress, u"", mapping), -179);
    EXPECT_EQ(LastError(), -179);
    EXPECT_NE(Message().find("KdPflicht"), std::string::npos) << Message();
    EXPECT_EQ(session->GetRelation(pflicht)->GetRecordCount(), 1);
    // A cancelled copy reports no end.
    ASSERT_FALSE(calls.empty());
    EXPECT_NE(calls.back(), std::make_pair(3, 3));
    EXPECT_EQ(session->GetRelation(pflicht)->GetWriteLockCount(), 0);
    EXPECT_EQ(session->GetRelation(alt)->GetReadLockCount(), 0);
}

TEST_F(EngineCopyTest, StoppedCopyAnswersZeroAndKeepsWhatItAppended) {
    for (int i = 1; i <= 6; ++i) Post(alt, {"A" + std::to_string(i), "Meier", "1"});
    const auto stop = [](int32_t done, int32_t) { return done >= 3 ? 1 : 0; };
    EXPECT_EQ(session->CopyRecords(alt, neu, stop, u"", Mapping()), 0);
    EXPECT_EQ(session->GetRelation(neu)->GetRecordCount(), 3);
    EXPECT_EQ(session->GetRelation(neu)->GetWriteLockCount(), 0);
}

}  // namespace
}  // namespace sessiontest
