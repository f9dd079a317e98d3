#include "engine/storage/redo_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/storage/engine_messages.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/zf_memory.h"
#include "tests/support/temp_dir.h"

using namespace zad;

namespace {

constexpr int32_t kRecordSize = 16;

class RedoLogTest : public ::testing::Test {
protected:
    RedoLogTest() { fs_.SetRootDirectory(rtl::Utf8ToCp1252(dir_.path().string())); }

    std::unique_ptr<TZadRedoLog> Log() {
        return std::make_unique<TZadRedoLog>(&fs_, kRecordSize, false, "kunden.dat");
    }
    static std::vector<uint8_t> Image(char fill) {
        return std::vector<uint8_t>(static_cast<size_t>(kRecordSize), static_cast<uint8_t>(fill));
    }
    static TZadBlobDataList Blobs(int32_t column, const AnsiString& data) {
        TZadBlobDataList list(static_cast<size_t>(column));
        list[static_cast<size_t>(column - 1)].Column = column;
        list[static_cast<size_t>(column - 1)].Data = data;
        return list;
    }
    // A log of three changes: appended 5, changed 3 (memo of column 2),
    // deleted 7.
    void WriteThreeChanges() {
        auto log = Log();
        ASSERT_EQ(log->CreateLog(), 0);
        ASSERT_EQ(log->LogAppended(5), 0);
        ASSERT_EQ(log->LogChanged(3, Image('c').data(), Blobs(2, "alt")), 0);
        ASSERT_EQ(log->LogDeleted(7, Image('d').data(), {}), 0);
    }
    std::string Bytes() const {
        std::ifstream in(dir_.File("kunden.tra"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void Put(const std::string& bytes) const {
        std::ofstream(dir_.File("kunden.tra"), std::ios::binary | std::ios::trunc) << bytes;
    }
    bool LogExists() const { return std::filesystem::exists(dir_.path() / "kunden.tra"); }
    // One record in the log's byte form.
    static std::string Record(uint8_t kind, int32_t number, const std::string& payload,
                              int32_t length = -1) {
        std::string bytes(5, '\0');
        bytes[0] = static_cast<char>(kind);
        TzfMemory::WriteInteger(bytes.data(), 1, number);
        bytes += payload;
        std::string trailer(4, '\0');
        TzfMemory::WriteInteger(trailer.data(), 0,
                                length >= 0 ? length : static_cast<int32_t>(5 + payload.size()));
        return bytes + trailer;
    }
    static std::string Head() {
        std::string head(8, '\0');
        TzfMemory::WriteInteger(head.data(), 0, static_cast<int32_t>(kRedoLogMagic));
        return head;
    }
    testsupport::TempDir dir_;
    TzfOSFileSystem fs_;
};

}  // namespace

// Each change is one record (with its blob values after it), in the order
// they were logged.
TEST_F(RedoLogTest, ChangesAreAppendedAsRecords) {
    WriteThreeChanges();
    const std::string image3(kRecordSize, 'c');
    const std::string image7(kRecordSize, 'd');
    EXPECT_EQ(Bytes(), Head() + Record(kRedoAppended, 5, "") + Record(kRedoChanged, 3, image3) +
                           Record(kRedoMemo, 2, "alt") + Record(kRedoDeleted, 7, image7));

    auto log = Log();
    ASSERT_EQ(log->CreateLog(), -kStreamWriteFailed);
    TZadBlobDataList blobs(4);
    blobs[0] = {1, "memo", u""};
    blobs[3] = {4, "", u"wÜ"};
    std::filesystem::remove(dir_.path() / "kunden.tra");
    ASSERT_EQ(log->CreateLog(), 0);
    ASSERT_EQ(log->LogChanged(9, Image('x').data(), blobs), 0);
    log->Close();
    const std::string wide("w\0\xDC\0", 4);
    EXPECT_EQ(Bytes(), Head() + Record(kRedoChanged, 9, std::string(kRecordSize, 'x')) +
                           Record(kRedoMemo, 1, "memo") + Record(kRedoWideMemo, 4, wide));
}

// Changes gather in memory and go out in bulk: once enough has gathered,
// when asked, and at the close; a log deleted at its end drops the rest.
TEST_F(RedoLogTest, GatheredChangesReachTheFileInBulk) {
    auto log = Log();
    ASSERT_EQ(log->CreateLog(), 0);
    const std::string one = Record(kRedoAppended, 1, "");
    std::string logged = Head();
    int32_t n = 0;
    while (logged.size() - Head().size() + one.size() < kRedoWriteAt) {
        ASSERT_EQ(log->LogAppended(++n), 0);
        logged += Record(kRedoAppended, n, "");
    }
    EXPECT_EQ(Bytes(), Head());
    ASSERT_EQ(log->LogAppended(++n), 0);
    logged += Record(kRedoAppended, n, "");
    EXPECT_EQ(Bytes(), logged);
    EXPECT_EQ(log->Position(), static_cast<int64_t>(logged.size()));

    ASSERT_EQ(log->LogDeleted(n, Image('d').data(), {}), 0);
    logged += Record(kRedoDeleted, n, std::string(kRecordSize, 'd'));
    EXPECT_EQ(log->Position(), static_cast<int64_t>(logged.size()));
    EXPECT_NE(Bytes(), logged);
    ASSERT_EQ(log->WritePending(), 0);
    EXPECT_EQ(Bytes(), logged);

    ASSERT_EQ(log->LogAppended(n + 1), 0);
    log->Close();
    EXPECT_EQ(Bytes(), logged + Record(kRedoAppended, n + 1, ""));

    std::filesystem::remove(dir_.path() / "kunden.tra");
    ASSERT_EQ(log->CreateLog(), 0);
    ASSERT_EQ(log->LogAppended(1), 0);
    ASSERT_EQ(log->CloseAndDelete(), 0);
    EXPECT_FALSE(LogExists());
}

TEST_F(RedoLogTest, ANewLogIsItsHead) {
    auto log = Log();
    ASSERT_EQ(log->CreateLog(), 0);
    log->Close();
    EXPECT_EQ(Bytes(), Head());
    // One of no more than a head is taken over.
    ASSERT_EQ(Log()->CreateLog(), 0);
}

// A log already there that holds records is a transaction whose writer
// did not end it: a new one must not take its place.
TEST_F(RedoLogTest, ALogThatIsThereIsNeverOverwritten) {
    WriteThreeChanges();
    const std::string kept = Bytes();
    auto next = Log();
    EXPECT_EQ(next->CreateLog(), -kStreamWriteFailed);
    EXPECT_FALSE(next->IsOpen());
    // Nor does a log that was not created take records.
    EXPECT_NE(next->LogAppended(1), 0);
    EXPECT_EQ(Bytes(), kept);
}

// A log whose file stays after its transaction ended, because it could
// not be deleted, is empty: it must not bar the next transaction.
TEST_F(RedoLogTest, ALogLeftBehindAfterItsEndHoldsNothing) {
    class UndeletableFiles : public TzfOSFileSystem {
    public:
        bool DeleteFile(const AnsiString&) override {
            SetError(5);
            return false;
        }
    };
    UndeletableFiles stuck;
    stuck.SetRootDirectory(rtl::Utf8ToCp1252(dir_.path().string()));
    WriteThreeChanges();
    TZadRedoLog log(&stuck, kRecordSize, false, "kunden.dat");
    ASSERT_EQ(log.OpenForUndo(), 0);
    EXPECT_EQ(log.CloseAndDelete(), -kStreamWriteFailed);
    ASSERT_TRUE(LogExists());
    EXPECT_EQ(Bytes(), "");
    auto next = Log();
    EXPECT_EQ(next->CreateLog(), 0);
    EXPECT_EQ(next->CloseAndDelete(), 0);
    EXPECT_FALSE(LogExists());
}

TEST_F(RedoLogTest, ALiveWritersLogCannotBeOpened) {
    auto writer = Log();
    ASSERT_EQ(writer->CreateLog(), 0);
    auto other = Log();
    EXPECT_NE(other->OpenForUndo(), 0);
    EXPECT_FALSE(other->IsOpen());
}

// A log left behind opens to be deleted, however far its writer got with
// its head; a file of another kind is not taken for one.
TEST_F(RedoLogTest, HeadsAndMagic) {
    struct Case {
        std::string name;
        std::string bytes;
        int16_t open;
    };
    const std::vector<Case> cases = {
        {"the writer died creating it", Head().substr(0, 3), 0},
        {"empty", "", 0},
        {"a short foreign file", "abc", -1},
        {"another magic", std::string(8, 'x'), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(c.bytes);
        auto log = Log();
        EXPECT_EQ(log->OpenForUndo(), c.open);
        if (c.open == 0) {
            EXPECT_EQ(log->CloseAndDelete(), 0);
            EXPECT_FALSE(LogExists());
        }
    }
}
