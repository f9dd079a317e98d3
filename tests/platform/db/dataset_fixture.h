#pragma once
// A small table of documents in memory, and a data link that counts what
// it hears, for the dataset framework's tests.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/db/data_source.h"
#include "platform/db/db_error.h"
#include "tests/support/mem_dataset.h"
#include "tests/support/message_of.h"

namespace dbtest {

using namespace db;
using testsupport::MemDataSet;

// Nummer (integer, required), Name (string 20), Betrag (float), Datum
// (date), Aktiv (Boolean); rows Nummer 1..count, Name "Name<n>",
// Betrag n * 1.5.
inline std::unique_ptr<MemDataSet> MakeDocuments(int count) {
    auto ds = std::make_unique<MemDataSet>();
    ds->SetName("Dokumente");
    ds->AddColumn("Nummer", ftInteger, 0, true);
    ds->AddColumn("Name", ftString, 20);
    ds->AddColumn("Betrag", ftFloat);
    ds->AddColumn("Datum", ftDate);
    ds->AddColumn("Aktiv", ftBoolean);
    ds->Open();
    for (int i = 1; i <= count; ++i) {
        ds->AddRow({TVariant(i), TVariant("Name" + std::to_string(i)), TVariant(i * 1.5),
                    TVariant::Null(), TVariant(i % 2 == 0)});
    }
    ds->First();
    return ds;
}

class CountingLink : public TDataLink {
public:
    int Scrolls = 0;
    int Changes = 0;
    int LastScrollDistance = 0;
    int RecordChanges = 0;
    int StateChanges = 0;
    int Total() const { return Scrolls + Changes + RecordChanges; }

protected:
    void DataSetScrolled(int distance) override {
        ++Scrolls;
        LastScrollDistance = distance;
    }
    void DataSetChanged() override { ++Changes; }
    void RecordChanged(TField*) override { ++RecordChanges; }
    void ActiveChanged() override { ++StateChanges; }
};

using testsupport::MessageOf;

}  // namespace dbtest
