#pragma once
// Database folders for the data-access components' tests, a dataset that
// opens a cursor on one table (the table component's seam), and the
// replacement of single handle calls.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/access/handle_calls.h"
#include "engine/access/zad_database.h"
#include "engine/access/zad_dataset.h"
#include "engine/access/zad_errors.h"
#include "platform/rtl/cp1252.h"
#include "tests/support/message_of.h"
#include "tests/support/temp_dir.h"

namespace componenttest {

using namespace dac;
using db::TVariant;

// Replaces one entry of the handle-call table while it lives.
template <typename F>
class ScopedHandleCall {
public:
    ScopedHandleCall(F TZadHandleCalls::*member, F replacement)
        : member_(member), saved_(ZadCalls().*member) {
        ZadCalls().*member = replacement;
    }
    ~ScopedHandleCall() { ZadCalls().*member_ = saved_; }
    ScopedHandleCall(const ScopedHandleCall&) = delete;
    ScopedHandleCall& operator=(const ScopedHandleCall&) = delete;

private:
    F TZadHandleCalls::*member_;
    F saved_;
};

// A dataset on one table of its database, opened with every right.
class TableDataSet : public TZadDataSet {
public:
    explicit TableDataSet(db::TComponent* owner = nullptr) : TZadDataSet(owner) {}
    ~TableDataSet() override {
        Destroying();
        Close();
    }
    AnsiString TableName;

protected:
    void OpenCursorHandle() override;
};

class ComponentTest : public ::testing::Test {
protected:
    ComponentTest() : root(rtl::Utf8ToCp1252(dir.path().string())) {}

    // Runs SQL texts through a session of its own, closed afterwards.
    void Sql(std::initializer_list<std::u16string_view> texts);
    void Sql(const std::vector<std::u16string>& texts);
    // A database on the folder, connected.
    std::unique_ptr<TZadDatabase> Connect(const AnsiString& name = "Datenbank");
    // A dataset on a table of the database of that name, open.
    std::unique_ptr<TableDataSet> Open(const AnsiString& table,
                                       const AnsiString& database = "Datenbank");

    testsupport::TempDir dir;
    std::string root;
};

using testsupport::MessageOf;

}  // namespace componenttest
