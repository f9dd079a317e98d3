/*
 * Fills a table of kLargeRows rows on disk once and gives its folder to whoever asks.
 * LargeTableFolder holds a file lock while it looks for a finished folder; if there is none, Build
 * fills a side folder, which is then renamed into place. Build writes the rows through a cursor
 * inside one transaction and makes the indexes afterwards. LargeName and LargeCity derive a row's
 * texts from its number alone, so a test can work out what any row holds without reading it.
 */
#include "tests/engine/access/large_table.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/access/handle_interface.h"
#include "engine/language/relation.h"
#include "engine/sql/accessor.h"
#include "engine/sql/cursor.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/cp1252.h"

namespace componenttest {
namespace {

using namespace rtl::literals;

// The bits are 0xF8FF, above the int16_t maximum, so the cast yields the negative value -1793 with
// the same bit pattern.
constexpr int16_t kOpenAll = static_cast<int16_t>(0xF8F0 | 0x000F);

// Each step runs only while the result is still 0, so the first other code is what the caller
// gets; the statement is freed on either path.
int32_t Sql(int16_t session, const char16_t* text) {
    const int16_t statement = zad::ZadCreateStatement(session);
    int32_t result = zad::ZadSetSql(statement, text);
    if (result == 0) result = zad::ZadPrepare(statement, 0);
    if (result == 0) result = zad::ZadExecute(statement);
    zad::ZadFreeStatement(statement);
    return result;
}

void Build(const std::string& root) {
    const int16_t session = zad::ZadCreateSession(root.c_str());
    ASSERT_GT(session, 0);
    ASSERT_EQ(zad::ZadOpenDatabase(session, root.c_str(), u"", u"", 40960, 0), 0);
    ASSERT_EQ(Sql(session, u"CREATE TABLE Gross LEVEL 5 (Nummer INTEGER, KurzBez VARCHAR(30), "
                           u"Ort VARCHAR(20))"),
              0);
    const int16_t relation = zad::ZadOpenRelation(session, u"Gross", u"", kOpenAll, 0, 0);
    ASSERT_GT(relation, 0);
    const int16_t writer = zad::ZadCreateCursor(relation, "Fill");
    zad::TZadRelation& table = *zad::TZadCursorTable::Get(writer)->Accessor().GetRelation();
    std::vector<uint8_t> record(static_cast<size_t>(zad::ZadGetRecordSize(writer)));
    ASSERT_EQ(zad::ZadStartTransaction(session), 0);
    for (int i = 0; i < kLargeRows; ++i) {
        // 7919 shares no factor with 1,000,000, so the remainders never repeat, which the unique
        // index below relies on. i = 1 gives 7920; i = 127 gives 1,005,713, wrapped to 5,713, plus
        // 1 = 5714. The product reaches about 7.9 billion, hence the 64-bit step.
        const int nummer = static_cast<int>(static_cast<int64_t>(i) * 7919 % kLargeRows) + 1;
        ASSERT_EQ(zad::ZadInsert(writer), 0);
        zad::ZadGetRecord(writer, record.data(), static_cast<int32_t>(record.size()));
        zad::TZadVariant value;
        value.SetInteger(nummer);
        table.SetValue(record.data(), 1, value);
        table.SetAsString(record.data(), 2, false, rtl::Utf8ToCp1252(LargeName(nummer)));
        table.SetAsString(record.data(), 3, false, rtl::Utf8ToCp1252(LargeCity(nummer)));
        zad::ZadPutRecord(writer, record.data(), static_cast<int32_t>(record.size()));
        ASSERT_EQ(zad::ZadPostInsert(writer), 0);
    }
    ASSERT_EQ(zad::ZadEndTransaction(session, 1), 0);
    zad::ZadFreeCursor(writer);
    ASSERT_GE(Sql(session, u"CREATE UNIQUE INDEX Nummer ON Gross (Nummer)"), 0);
    ASSERT_GE(Sql(session, u"CREATE INDEX KurzBez ON Gross (KurzBez)"), 0);
    zad::ZadFreeSession(session);
}

}  // namespace

// 42 gives "Becker 0000042" (42 mod 20 = 2). The number must not be negative or longer than seven
// digits, since the padding count is unsigned.
std::string LargeName(int nummer) {
    static const char* const kNames[] = {
        "Abel",   "Bauer",  "Becker", "Braun",   "Fischer", "Hahn",    "Koch",
        "Krause", "Lange",  "Meier",  "Moser",   "Müller",  "Neumann", "Richter",
        "Schmid", "Schulz", "Vogel",  "Wagner",  "Weber",   "Zimmer"};
    std::string digits = std::to_string(nummer);
    digits.insert(0, 7 - digits.size(), '0');
    return std::string(kNames[nummer % 20]) + " " + digits;
}

std::string LargeCity(int nummer) {
    static const char* const kCities[] = {"Aachen", "Berlin", "Bonn", "Dresden", "Köln", "Mainz", "Trier"};
    return kCities[nummer % 7];
}

const std::string& LargeTableFolder() {
    // Kept beside the test program and made by the first process that needs
    // it (the others wait on the lock), so each test runs on the same rows
    // without paying for them again.
    static const std::string root = [] {
        namespace fs = std::filesystem;
        const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path() / "large_table_v1";
        const int lock = ::open((folder.string() + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (lock >= 0) ::flock(lock, LOCK_EX);
        // Checked under the lock, so a process that waited finds the folder the other one made.
        if (!fs::exists(folder / "ready")) {
            const fs::path building = folder.string() + ".building";
            fs::remove_all(building);
            // A rename cannot replace a folder that still has files in it.
            fs::remove_all(folder);
            fs::create_directories(building);
            Build(rtl::Utf8ToCp1252(building.string()));
            std::ofstream(building / "ready") << kLargeRows << "\n";
            fs::rename(building, folder);
        }
        // Closing the descriptor releases the lock.
        if (lock >= 0) ::close(lock);
        return rtl::Utf8ToCp1252(folder.string());
    }();
    return root;
}

}  // namespace componenttest
