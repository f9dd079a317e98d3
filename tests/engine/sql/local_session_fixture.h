/*
 * Gives each test a numbered session whose location is a new temporary folder. The database is not
 * open yet: a test may change the location first, then calls OpenDatabase, then Create and Open.
 * These hand back the session's result codes unchecked, and Message and LastError read the details
 * from the session's services.
 */
#pragma once
// A local session on a folder database in a fresh temporary folder, and
// helpers that make tables through it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/language/services.h"
#include "engine/sql/engine_table.h"
#include "engine/sql/local_session.h"
#include "engine/storage/column_layout.h"
#include "engine/storage/spare_files.h"
#include "tests/support/temp_dir.h"

namespace sessiontest {

using zad::AnsiString;
using zad::TZadFieldSpec;
using zad::TZadFieldSpecList;
using zad::TZadLocalSession;
using zad::WideString;

inline TZadFieldSpec Spec(const char* name, int16_t type, int32_t parameter = 0,
                          std::u16string_view text = {}, uint8_t flags = 0) {
    TZadFieldSpec spec;
    spec.Name = name;
    spec.Type = type;
    spec.Parameter = parameter;
    spec.Text = WideString(text);
    spec.Flags = flags;
    return spec;
}

// "Name" string(20), "Wert" LongInt.
inline TZadFieldSpecList PlainColumns() {
    return {Spec("Name", zad::kColumnString, 20), Spec("Wert", zad::kColumnLongInt)};
}

// A column entry copied from the source table's column.
inline TZadFieldSpec From(int16_t source, TZadFieldSpec spec) {
    spec.SourceColumn = source;
    return spec;
}

class SessionFixture : public ::testing::Test {
protected:
    // The path is handed over in code page 1252, and the number becomes part of the handles of the
    // session's relations.
    explicit SessionFixture(int16_t number = 41) : number_(number) {
        root = rtl::Utf8ToCp1252(dir.path().string());
        session = std::make_unique<TZadLocalSession>();
        session->Open(number_);
        session->SetLocation(root);
    }
    ~SessionFixture() override {
        // A test may have reset the pointer, so Close runs only on a session that still exists.
        if (session != nullptr) session->Close();
    }

    int16_t OpenDatabase() { return session->OpenDatabase(); }

    int16_t Create(const std::string& name, const TZadFieldSpecList& specs, int16_t level = 5,
                   int32_t relationMode = 1, const zad::TZadNamedDefs* keys = nullptr,
                   const zad::TZadNamedDefs* foreignKeys = nullptr) {
        return session->CreateTable(name, "", nullptr, relationMode, keys, nullptr, foreignKeys,
                                    specs, 1000, level, {}, 1);
    }
    // A positive result is the slot the table took, a negative one an error code.
    int16_t Open(const std::string& name, uint16_t flags = TZadLocalSession::kSystemFlags) {
        return session->OpenTable(name, WideString(), 0, flags);
    }

    bool Exists(const std::string& name) const { return std::filesystem::exists(dir.File(name)); }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            if (zad::IsSpareFileName(entry.path().filename().string())) continue;
            names.push_back(entry.path().filename().string());
        }
        // directory_iterator promises no order, so sorting makes the list comparable.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string Message() const {
        // The text ends up in UTF-8, so umlauts compare equal to the literals in the tests.
        return rtl::Cp1252ToUtf8(rtl::WideToAnsi(session->GetServices()->GetErrorMessage()));
    }
    int16_t LastError() const { return session->GetServices()->LastErrorCode; }

    // Declared before session and so destroyed after it: the folder outlives the session that
    // works in it.
    testsupport::TempDir dir;
    AnsiString root;
    std::unique_ptr<TZadLocalSession> session;

private:
    int16_t number_;
};

}  // namespace sessiontest
