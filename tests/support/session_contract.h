#pragma once
// What the language asks of its local session, as test bodies shared by every
// session that answers it: FakeLocalSession (test_engine_language) and the
// engine's TZadLocalSession (test_engine_sql). Each program instantiates the
// bodies with a harness of its own:
//
//   INSTANTIATE_TYPED_TEST_SUITE_P(Fake, LocalSessionContract, FakeSessionHarness);
//
// A harness H gives
//   static constexpr int16_t kSessionNumber;
//   zad::IZadLocalSession& Session();  // its services hold the core language
//   // Puts the relation into the first free slot, activated and with an
//   // accessor in the session's context; the slot, 0 or less on failure.
//   int16_t Add(std::unique_ptr<zad::TZadRelation> relation);
//   void Remove(uint16_t slot);        // closes the slot and frees it
//
// What one session can do and the other cannot stays out of here: scripted
// answers and call records of the fake (NewTable, dBase export and import,
// plans counted) in the language's own tests, files and system tables of the
// engine's session in the SQL layer's.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/language/column_defs.h"
#include "engine/language/core_coder.h"
#include "engine/language/core_solver.h"
#include "engine/language/error_object.h"
#include "engine/language/relation_list.h"
#include "engine/language/services.h"
#include "engine/language/sql_services.h"
#include "engine/language/table_sets.h"
#include "engine/storage/column_layout.h"
#include "tests/support/fake_sql_services.h"
#include "tests/support/mem_relation.h"
#include "tests/support/run_source.h"

namespace testsupport {

// The fake session over relations the harness owns, with the core language.
class FakeSessionHarness {
public:
    static constexpr int16_t kSessionNumber = 3;

    FakeSessionHarness() {
        session_.OpenLanguage(std::make_unique<zad::TZadCoreCoder>(services_),
                              std::make_unique<zad::TZadCoreSolver>(&services_));
    }
    ~FakeSessionHarness() {
        for (uint16_t slot = 1; slot <= 254; ++slot) Remove(slot);
    }

    zad::IZadLocalSession& Session() { return session_; }
    FakeLocalSession& Fake() { return session_; }

    int16_t Add(std::unique_ptr<zad::TZadRelation> relation) {
        uint16_t slot = 1;
        while (slot <= 254 && session_.IsRelationOpen(slot)) ++slot;
        if (slot > 254) return -94;
        if (!relation->IsOpen()) {
            const int16_t opened = relation->Activate(0);
            if (opened < 0) return opened;
        }
        accessors_[slot] =
            std::make_unique<FakeAccessor>(*relation, slot, &services_, &session_.Context());
        session_.Attach(slot, relation.get(), accessors_[slot].get());
        relations_[slot] = std::move(relation);
        return static_cast<int16_t>(slot);
    }
    void Remove(uint16_t slot) {
        if (relations_[slot] == nullptr) return;
        session_.Detach(slot);
        accessors_[slot].reset();
        relations_[slot].reset();
    }

private:
    zad::TZadServices services_{kSessionNumber};
    std::array<std::unique_ptr<zad::TZadRelation>, 255> relations_;
    std::array<std::unique_ptr<zad::IZadAccessor>, 255> accessors_;
    FakeLocalSession session_{kSessionNumber, &services_};
};

// A relation whose read lock is refused, as when another session writes.
class LockedRelation : public MemRelation {
public:
    using MemRelation::MemRelation;
    int16_t BeginRead() override { return -104; }
};

// A relation whose read lock raises, as a damaged lock file or header does.
class RaisingLockRelation : public MemRelation {
public:
    using MemRelation::MemRelation;
    int16_t BeginRead() override { zad::RaiseEngineError(2, "C.dat"); }
};

template <class Harness>
class LocalSessionContract : public ::testing::Test {
protected:
    zad::IZadLocalSession& Session() { return harness.Session(); }
    zad::TZadServices& Services() { return *Session().GetServices(); }

    // A relation of that file name with the columns (name, type, length),
    // put into the next slot; the relation stays the session's.
    template <class Relation = MemRelation>
    Relation* Add(const char* fileName,
                  std::initializer_list<std::tuple<const char*, int, int32_t>> columns) {
        auto relation = std::make_unique<Relation>(&Services(), 5, fileName);
        for (const auto& [name, type, length] : columns) relation->AddColumn(name, type, 0, length);
        Relation* added = relation.get();
        const int16_t slot = harness.Add(std::move(relation));
        EXPECT_GT(slot, 0) << fileName;
        return slot > 0 ? added : nullptr;
    }
    std::vector<uint8_t> NewRecord(MemRelation& relation) {
        std::vector<uint8_t> record(static_cast<size_t>(relation.GetRecordSize()));
        relation.InitRecord(record.data());
        return record;
    }

    // Compiles the source for the table and runs it; the answer as a whole
    // number, or the error code negated when the run failed.
    int64_t Run(std::u16string_view source, uint16_t table = 1) {
        zad::TZadVariant value;
        const int16_t error = RunSource(Services(), source, table, value);
        if (error != 0) return -error;
        return value.Kind == zad::kVariantInteger ? value.Value : -999999;
    }

    Harness harness;
};

TYPED_TEST_SUITE_P(LocalSessionContract);

TYPED_TEST_P(LocalSessionContract, SlotsNamesAndHandles) {
    zad::IZadLocalSession& session = this->Session();
    MemRelation* kunden = this->Add("Kunden.dat", {{"Name", zad::kColumnString, 20}});
    MemRelation* artikel = this->Add("Artikel.dat", {{"Name", zad::kColumnString, 20}});
    ASSERT_NE(artikel, nullptr);
    EXPECT_EQ(session.GetRelation(1), kunden);
    EXPECT_EQ(session.GetRelation(2), artikel);
    EXPECT_EQ(session.GetRelation(0), nullptr);
    EXPECT_EQ(session.GetRelation(255), nullptr);
    EXPECT_FALSE(session.IsRelationOpen(3));
    EXPECT_EQ(session.GetHighestRelationNumber(), 2);
    // The table name decides, whatever the case, and a file name finds its
    // table.
    EXPECT_EQ(session.FindRelation("KUNDEN"), 1);
    EXPECT_EQ(session.FindRelation("Artikel.dat"), 2);
    EXPECT_LE(session.FindRelation("Lager"), 0);

    const int32_t handle = session.GetRelationHandle(2);
    EXPECT_EQ(handle, (TypeParam::kSessionNumber - 1) * 256 + 2);
    EXPECT_EQ(artikel->GetHandle(), handle);
    EXPECT_EQ(session.RelNoFromHandle(handle), 2);
    EXPECT_TRUE(zad::TRelationList::Instance().IsValidHandle(handle));
    zad::IZadAccessor* accessor = session.GetAccessor(2);
    ASSERT_NE(accessor, nullptr);
    EXPECT_EQ(accessor->GetRelation(), artikel);
    EXPECT_EQ(session.GetDbContext()->GetAccessor(2), accessor);
    zad::TZadTableSet open;
    zad::TableSetInclude(open, 1);
    zad::TableSetInclude(open, 2);
    EXPECT_EQ(session.GetOpenTables(), open);

    this->harness.Remove(2);
    EXPECT_FALSE(session.IsRelationOpen(2));
    EXPECT_EQ(session.GetAccessor(2), nullptr);
    EXPECT_FALSE(zad::TRelationList::Instance().IsValidHandle(handle));
    EXPECT_LE(session.FindRelation("Artikel"), 0);
    EXPECT_EQ(session.GetHighestRelationNumber(), 1);
    EXPECT_EQ(session.GetOpenTables(), zad::TableSetOf(1));
    this->harness.Remove(1);
    EXPECT_EQ(session.GetHighestRelationNumber(), 0);
}

TYPED_TEST_P(LocalSessionContract, FlagsOfTheSession) {
    zad::IZadLocalSession& session = this->Session();
    EXPECT_EQ(session.GetSessionNumber(), TypeParam::kSessionNumber);
    EXPECT_EQ(this->Services().LocalSession, &session);
    EXPECT_EQ(session.GetDecimalChar(), ',');
    EXPECT_FALSE(session.KeepsFailedAssignments());
    EXPECT_FALSE(session.HaltRequested());
    session.SetHaltRequested(true);
    EXPECT_TRUE(session.HaltRequested());
    session.SetHaltRequested(false);
    EXPECT_FALSE(session.HaltRequested());
}

// The session's language: the core coder and solver, and the predefined
// "Error" holding an "Exception".
TYPED_TEST_P(LocalSessionContract, OpeningPreparesTheLanguage) {
    zad::TZadServices& services = this->Services();
    EXPECT_NE(dynamic_cast<zad::TZadCoreCoder*>(services.Coder()), nullptr);
    ASSERT_NE(dynamic_cast<zad::TZadCoreSolver*>(services.Solver()), nullptr);
    const uint16_t number = services.Variables.Lookup("Error");
    EXPECT_EQ(number, zad::TZadVariables::PredefinedNumber(zad::kPredefError));
    EXPECT_TRUE(services.Variables.IsConstant(number));
    zad::TErrorEasyObject* error = zad::FindErrorObject(services.Variables, *services.Solver());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(services.Variables.GetSlotType(number), static_cast<uint16_t>(error->ClassId));
}

TYPED_TEST_P(LocalSessionContract, ReadLocksASetInOrderAndReleasesAfterAFailure) {
    zad::IZadLocalSession& session = this->Session();
    MemRelation* a = this->Add("A.dat", {{"Nr", zad::kColumnLongInt, 0}});
    MemRelation* b = this->Add("B.dat", {{"Nr", zad::kColumnLongInt, 0}});
    ASSERT_NE(this->template Add<LockedRelation>("C.dat", {{"Nr", zad::kColumnLongInt, 0}}),
              nullptr);
    ASSERT_NE(b, nullptr);

    const zad::TZadTableSet open = session.GetOpenTables();
    zad::TZadTableSet both = zad::TableSetOf(1);
    zad::TableSetInclude(both, 2);
    zad::TableSetInclude(both, 77);  // not open: passed over
    EXPECT_EQ(session.ReadLockRelationSet(both), 0);
    EXPECT_EQ(a->GetReadLockCount(), 1);
    EXPECT_EQ(b->GetReadLockCount(), 1);
    EXPECT_EQ(session.ReadUnlockRelationSet(both), 0);
    EXPECT_EQ(a->GetReadLockCount(), 0);

    EXPECT_EQ(session.ReadLockRelationSet(open), -104);
    EXPECT_EQ(a->GetReadLockCount(), 0);  // released again
    EXPECT_EQ(b->GetReadLockCount(), 0);
}

TYPED_TEST_P(LocalSessionContract, ARaisingReadLockReleasesTheLocksTaken) {
    zad::IZadLocalSession& session = this->Session();
    MemRelation* a = this->Add("A.dat", {{"Nr", zad::kColumnLongInt, 0}});
    ASSERT_NE(this->template Add<RaisingLockRelation>("C.dat", {{"Nr", zad::kColumnLongInt, 0}}),
              nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_THROW(session.ReadLockRelationSet(session.GetOpenTables()), zad::EZadEngine);
    EXPECT_EQ(a->GetReadLockCount(), 0);
}

// TransOn, TransOff and RollBack answer what the session's StartTransaction
// and EndTransaction answer.
TYPED_TEST_P(LocalSessionContract, TransactionsThroughTheLanguage) {
    MemRelation* artikel = this->Add("Artikel.dat", {{"Name", zad::kColumnString, 20}});
    ASSERT_NE(artikel, nullptr);
    zad::TZadServices& services = this->Services();

    EXPECT_EQ(this->Run(u"TransOn(1)"), 0);
    EXPECT_EQ(services.GetTransactionState(), zad::kTransactionRunning);
    EXPECT_EQ(this->Run(u"TransOn(1)"), -183);
    EXPECT_EQ(services.LastErrorCode, -183);

    // A read bracket still open: the transaction goes on.
    EXPECT_EQ(this->Run(u"Lock(1)"), 1);
    EXPECT_EQ(this->Run(u"TransOff(1)"), -170);
    EXPECT_EQ(services.ErrorArgument, u"Artikel");
    EXPECT_EQ(services.GetTransactionState(), zad::kTransactionRunning);
    EXPECT_EQ(this->Run(u"Unlock(1)"), 1);
    EXPECT_EQ(this->Run(u"RollBack(1)"), 0);
    EXPECT_EQ(services.GetTransactionState(), zad::kTransactionNone);
    EXPECT_EQ(this->Run(u"TransOff(1)"), 0);  // none running

    // The one write lock a written table keeps ends with the transaction; a
    // second one is a bracket still open.
    EXPECT_EQ(this->Run(u"TransOn(1)"), 0);
    ASSERT_EQ(artikel->BeginWrite(), 0);
    ASSERT_EQ(artikel->BeginWrite(), 0);
    EXPECT_EQ(this->Run(u"TransOff(1)"), -170);
    artikel->EndWrite();
    EXPECT_EQ(this->Run(u"TransOff(1)"), 0);
    EXPECT_EQ(artikel->GetWriteLockCount(), 0);
    EXPECT_EQ(services.GetTransactionState(), zad::kTransactionNone);
}

// Columns pair by name when the source's type converts into the target's;
// RecordId columns of the target only when asked for.
TYPED_TEST_P(LocalSessionContract, ColumnMappingPairsConvertibleColumnsByName) {
    ASSERT_NE(this->Add("Quelle.dat", {{"Name", zad::kColumnString, 20},
                                       {"Wert", zad::kColumnFloat, 0},
                                       {"Bild", zad::kColumnBlob, 0},
                                       {"Nr", zad::kColumnRecordId, 0},
                                       {"Datum", zad::kColumnDate, 0},
                                       {"Zeit", zad::kColumnTime, 0}}),
              nullptr);
    ASSERT_NE(this->Add("Ziel.dat", {{"Wert", zad::kColumnString, 30},
                                     {"Fehlt", zad::kColumnString, 10},
                                     {"Bild", zad::kColumnString, 10},
                                     {"Nr", zad::kColumnRecordId, 0},
                                     {"Zeit", zad::kColumnDate, 0},
                                     {"Datum", zad::kColumnTimeStamp, 0},
                                     {"NAME", zad::kColumnMemo, 0}}),
              nullptr);
    // (source, target) pairs in target order.
    const auto pairs = [this](bool withRecordIds) {
        std::vector<int16_t> mapping;
        this->Session().BuildColumnMapping(1, 2, withRecordIds, mapping);
        std::vector<std::pair<int16_t, int16_t>> found;
        EXPECT_FALSE(mapping.empty());
        for (int16_t i = 1; !mapping.empty() && i <= mapping[0]; ++i) {
            found.emplace_back(mapping[static_cast<size_t>(i)],
                               mapping[static_cast<size_t>(zad::kColumnMappingTargetOffset + i)]);
        }
        return found;
    };
    // Float to string converts, Blob to string and Time to Date do not;
    // Date to TimeStamp and string to Memo do.
    using Pairs = std::vector<std::pair<int16_t, int16_t>>;
    EXPECT_EQ(pairs(false), (Pairs{{2, 1}, {5, 6}, {1, 7}}));
    EXPECT_EQ(pairs(true), (Pairs{{2, 1}, {4, 4}, {5, 6}, {1, 7}}));
    std::vector<int16_t> none;
    this->Session().BuildColumnMapping(1, 9, true, none);
    ASSERT_FALSE(none.empty());
    EXPECT_EQ(none[0], 0);
}

// SetRecord copies the current record of one table into the buffer of
// another through the session's column mapping, writing nothing.
TYPED_TEST_P(LocalSessionContract, SetRecordCopiesThroughTheMapping) {
    MemRelation* quelle = this->Add(
        "Quelle.dat", {{"Name", zad::kColumnString, 20}, {"Menge", zad::kColumnLongInt, 0}});
    MemRelation* ziel = this->Add(
        "Ziel.dat", {{"Menge", zad::kColumnString, 10}, {"Name", zad::kColumnString, 20}});
    ASSERT_NE(ziel, nullptr);
    std::vector<uint8_t> record = this->NewRecord(*quelle);
    quelle->SetString(record.data(), 1, "Schraube");
    quelle->SetLongInt(record.data(), 2, 12);
    ASSERT_EQ(quelle->AppendRecord(record.data(), nullptr), 1);
    zad::IZadAccessor* from = this->Session().GetAccessor(1);
    zad::IZadAccessor* to = this->Session().GetAccessor(2);
    ASSERT_EQ(from->GotoRecord(1), 0);

    this->Run(u"SetRecord(1, 2)");
    const uint8_t* copied = to->GetRecordBuffer();
    EXPECT_EQ(ziel->GetString(copied, 2), "Schraube");
    EXPECT_EQ(ziel->GetString(copied, 1), "12");
    EXPECT_EQ(ziel->GetRecordCount(), 0);
}

REGISTER_TYPED_TEST_SUITE_P(LocalSessionContract, SlotsNamesAndHandles, FlagsOfTheSession,
                            OpeningPreparesTheLanguage,
                            ReadLocksASetInOrderAndReleasesAfterAFailure,
                            ARaisingReadLockReleasesTheLocksTaken, TransactionsThroughTheLanguage,
                            ColumnMappingPairsConvertibleColumnsByName,
                            SetRecordCopiesThroughTheMapping);

}  // namespace testsupport
