#include "engine/storage/redo_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/storage/engine_messages.h"
#include "engine/storage/lock_file.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/redo_recovery.h"
#include "engine/storage/zf_memory.h"
#include "tests/support/temp_dir.h"

using namespace zad;

namespace {

constexpr int32_t kRecordSize = 16;

// What a roll-back asked of its table.
class RecordingTarget : public IRedoLogTarget {
public:
    int16_t PrepareUndo() override {
        calls.push_back("prepare");
        return 0;
    }
    int16_t UndoAppend(int32_t recordNo) override { return Note("append", recordNo, nullptr, {}); }
    int16_t UndoChange(int32_t recordNo, const uint8_t* image,
                       const TZadBlobDataList& blobs) override {
        return Note("change", recordNo, image, blobs);
    }
    int16_t UndoDelete(int32_t recordNo, const uint8_t* image,
                       const TZadBlobDataList& blobs) override {
        return Note("delete", recordNo, image, blobs);
    }
    int16_t FinishUndo() override {
        calls.push_back("finish");
        return 0;
    }

    std::vector<std::string> calls;
    int16_t failAt = -1;

private:
    int16_t Note(const std::string& what, int32_t n, const uint8_t* image,
                 const TZadBlobDataList& blobs) {
        std::string call = what + " " + std::to_string(n);
        if (image != nullptr) call += " " + std::string(reinterpret_cast<const char*>(image), 1);
        for (const TZadBlobData& b : blobs) {
            if (b.Column > 0) call += " [" + std::to_string(b.Column) + ":" + b.Data + "]";
        }
        if (static_cast<int16_t>(calls.size()) == failAt) return -3;
        calls.push_back(call);
        return 0;
    }
};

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
    TZadRedoLogCheck Check() {
        auto log = Log();
        EXPECT_EQ(log->OpenForUndo(), 0);
        TZadRedoLogCheck check;
        EXPECT_EQ(log->CheckStructure(check), 0);
        return check;
    }

    testsupport::TempDir dir_;
    TzfOSFileSystem fs_;
};

}  // namespace

TEST_F(RedoLogTest, ChangesAreReadBackNewestFirstWithTheirBlobValues) {
    WriteThreeChanges();
    auto log = Log();
    ASSERT_EQ(log->OpenForUndo(), 0);
    ASSERT_TRUE(log->ReadPrior());
    EXPECT_EQ(log->LastKind(), kRedoDeleted);
    EXPECT_EQ(log->LastNumber(), 7);
    EXPECT_EQ(log->RecordBuffer()[0], 'd');
    ASSERT_TRUE(log->ReadPrior());
    EXPECT_EQ(log->LastKind(), kRedoChanged);
    EXPECT_EQ(log->LastNumber(), 3);
    EXPECT_EQ(log->RecordBuffer()[kRecordSize - 1], 'c');
    ASSERT_GE(log->BlobList().size(), 2u);
    EXPECT_EQ(log->BlobList()[1].Column, 2);
    EXPECT_EQ(log->BlobList()[1].Data, "alt");
    ASSERT_TRUE(log->ReadPrior());
    EXPECT_EQ(log->LastKind(), kRedoAppended);
    EXPECT_EQ(log->LastNumber(), 5);
    // The older change keeps no blob value of the newer one.
    for (const TZadBlobData& b : log->BlobList()) EXPECT_EQ(b.Column, 0);
    EXPECT_FALSE(log->ReadPrior());
}

TEST_F(RedoLogTest, OneChangeWithTwoBlobValuesIsOneRead) {
    auto log = Log();
    ASSERT_EQ(log->CreateLog(), 0);
    TZadBlobDataList blobs(4);
    blobs[0] = {1, "memo", u""};
    blobs[3] = {4, "", u"wide Ü"};
    ASSERT_EQ(log->LogChanged(9, Image('x').data(), blobs), 0);
    log->Close();
    auto reader = Log();
    ASSERT_EQ(reader->OpenForUndo(), 0);
    ASSERT_TRUE(reader->ReadPrior());
    EXPECT_EQ(reader->LastNumber(), 9);
    ASSERT_EQ(reader->BlobList().size(), 4u);
    EXPECT_EQ(reader->BlobList()[0].Data, "memo");
    EXPECT_EQ(reader->BlobList()[3].Text, u"wide Ü");
    EXPECT_EQ(reader->BlobList()[1].Column, 0);
    EXPECT_FALSE(reader->ReadPrior());
}

TEST_F(RedoLogTest, ALogOfItsHeadOnlyHoldsNothing) {
    auto log = Log();
    ASSERT_EQ(log->CreateLog(), 0);
    log->Close();
    EXPECT_EQ(Bytes(), Head());
    const TZadRedoLogCheck check = Check();
    EXPECT_TRUE(check.Applicable);
    EXPECT_EQ(check.Changes, 0);
    auto reader = Log();
    ASSERT_EQ(reader->OpenForUndo(), 0);
    EXPECT_FALSE(reader->ReadPrior());
}

// A log already there is a transaction nobody has undone (its check failed,
// or its roll-back stopped): a new one must not take its place.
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

// A log whose file stays after its transaction ended (committed, or rolled
// back) because it could not be deleted must never be undone (again), and
// must not bar the next transaction.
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
    for (const bool committed : {true, false}) {
        SCOPED_TRACE(committed ? "committed" : "rolled back");
        WriteThreeChanges();
        TZadRedoLog log(&stuck, kRecordSize, false, "kunden.dat");
        RecordingTarget first;
        if (committed) {
            ASSERT_EQ(log.OpenForUndo(), 0);
            EXPECT_EQ(log.CloseAndDelete(), -kStreamWriteFailed);
        } else {
            EXPECT_EQ(RollBackRedoLog(log, first).Result, -kStreamWriteFailed);
            EXPECT_EQ(first.calls.size(), 5u);
        }
        ASSERT_TRUE(LogExists());
        RecordingTarget again;
        TZadRedoLog leftOver(&stuck, kRecordSize, false, "kunden.dat");
        RollBackRedoLog(leftOver, again);
        EXPECT_EQ(again.calls, (std::vector<std::string>{"prepare", "finish"}));
        auto next = Log();
        EXPECT_EQ(next->CreateLog(), 0);
        EXPECT_EQ(next->CloseAndDelete(), 0);
    }
}

TEST_F(RedoLogTest, ALiveWritersLogCannotBeOpened) {
    auto writer = Log();
    ASSERT_EQ(writer->CreateLog(), 0);
    auto other = Log();
    EXPECT_NE(other->OpenForUndo(), 0);
    EXPECT_FALSE(other->IsOpen());
}

// The change being written when the writer died is cut off somewhere; the
// changes before it are whole and are undone.
TEST_F(RedoLogTest, ATornTailIsLeftOutAndTheChangesBeforeItCount) {
    const std::string image(kRecordSize, 'n');
    const std::string k1 = Record(kRedoChanged, 4, image);
    const std::string k3 = Record(kRedoMemo, 2, "neuer Text");
    struct Case {
        std::string name;
        std::string tail;
        int32_t changes;
        int64_t torn;
    };
    const std::vector<Case> cases = {
        {"one byte of a change", k1.substr(0, 1), 3, 1},
        {"its head", k1.substr(0, 5), 3, 5},
        {"part of the image", k1.substr(0, 12), 3, 12},
        {"all but the trailer", k1.substr(0, k1.size() - 4), 3,
         static_cast<int64_t>(k1.size() - 4)},
        {"part of an append", Record(kRedoAppended, 8, "").substr(0, 6), 3, 6},
        // One write carries a change with its blob values: the image of a
        // change whose memo was cut off never reached the table either.
        {"the image whole, its memo cut", k1 + k3.substr(0, 9), 3,
         static_cast<int64_t>(k1.size() + 9)},
        {"the image and one memo whole, the next cut", k1 + k3 + k3.substr(0, 7), 3,
         static_cast<int64_t>(k1.size() + k3.size() + 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteThreeChanges();
        const std::string whole = Bytes();
        Put(whole + c.tail);
        const TZadRedoLogCheck check = Check();
        EXPECT_TRUE(check.Applicable);
        EXPECT_EQ(check.Changes, c.changes);
        EXPECT_EQ(check.TornBytes(), c.torn);
        RecordingTarget target;
        auto log = Log();
        const TZadUndoReport report = RollBackRedoLog(*log, target);
        EXPECT_EQ(report.Result, 0);
        EXPECT_EQ(report.ChangesUndone, c.changes);
        EXPECT_EQ(report.TornBytes, c.torn);
        ASSERT_FALSE(target.calls.empty());
        EXPECT_EQ(target.calls.back(), "finish");
        EXPECT_EQ(target.calls[target.calls.size() - 2], "append 5");
        EXPECT_FALSE(LogExists());
    }
}

// A log whose records do not chain back to its head, or whose tail is no
// start of a record, is not applied at all.
TEST_F(RedoLogTest, ADamagedLogIsNotApplied) {
    const std::string image(kRecordSize, 'i');
    const std::string good = Record(kRedoAppended, 1, "") + Record(kRedoChanged, 2, image);
    std::string garbage(300, '\0');
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>(7 + i * 13);
    struct Case {
        std::string name;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"garbage throughout", garbage},
        {"a length reaching before the records", good + Record(kRedoAppended, 3, "", 5000)},
        {"an image one byte short", Record(kRedoChanged, 2, image.substr(1))},
        {"an unknown kind", good + Record(9, 3, "")},
        {"column 0", good + Record(kRedoMemo, 0, "x")},
        {"a column beyond the record", good + Record(kRedoMemo, kRecordSize + 1, "x")},
        {"a memo without its record", Record(kRedoMemo, 1, "x") + good},
        {"a memo after an append", Record(kRedoAppended, 1, "") + Record(kRedoMemo, 1, "x")},
        {"record number 0", Record(kRedoAppended, 0, "")},
        {"a broken record in the middle", good + Record(kRedoAppended, 3, "", 4) + good},
        {"an odd wide text before another change",
         good + Record(kRedoWideMemo, 1, "abc") + Record(kRedoAppended, 4, "")},
        {"a trailer that does not fit its image",
         Record(kRedoChanged, 2, image.substr(1)) + Record(kRedoChanged, 2, image).substr(0, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = Head() + c.body;
        Put(bytes);
        EXPECT_FALSE(Check().Applicable);
        RecordingTarget target;
        auto log = Log();
        const TZadUndoReport report = RollBackRedoLog(*log, target);
        EXPECT_EQ(report.Result, -kMsgReadError);
        EXPECT_TRUE(report.LogFound);
        EXPECT_TRUE(target.calls.empty());
        EXPECT_EQ(Bytes(), bytes);  // kept as it was, for inspection
    }
}

TEST_F(RedoLogTest, ReadPriorChecksEveryRecord) {
    Put(Head() + Record(kRedoAppended, 1, "") + Record(kRedoChanged, 2, "kurz"));
    auto log = Log();
    ASSERT_EQ(log->OpenForUndo(), 0);
    try {
        log->ReadPrior();
        ADD_FAILURE() << "read";
    } catch (const EZadEngine& e) {
        EXPECT_EQ(e.Code(), kMsgReadError);
    }
}

TEST_F(RedoLogTest, HeadsAndMagic) {
    struct Case {
        std::string name;
        std::string bytes;
        int16_t open;
        bool applicable;
    };
    const std::vector<Case> cases = {
        {"the writer died creating it", Head().substr(0, 3), 0, true},
        {"empty", "", 0, true},
        {"a short foreign file", "abc", -1, false},
        {"another magic", std::string(8, 'x'), -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(c.bytes);
        auto log = Log();
        EXPECT_EQ(log->OpenForUndo(), c.open);
        if (c.open == 0) {
            TZadRedoLogCheck check;
            ASSERT_EQ(log->CheckStructure(check), 0);
            EXPECT_EQ(check.Applicable, c.applicable);
            EXPECT_FALSE(log->ReadPrior());
        }
        log->Close();
        RecordingTarget target;
        const TZadUndoReport report = RollBackRedoLog(*Log(), target);
        EXPECT_EQ(report.Result, c.applicable ? 0 : -kMsgReadError);
        EXPECT_EQ(LogExists(), !c.applicable);
    }
}

TEST_F(RedoLogTest, RollBackOrderAndTargetFailure) {
    WriteThreeChanges();
    RecordingTarget failing;
    failing.failAt = 2;  // the change of record 3
    TZadUndoReport report = RollBackRedoLog(*Log(), failing);
    EXPECT_EQ(report.Result, -3);
    EXPECT_EQ(report.ChangesUndone, 1);
    EXPECT_TRUE(LogExists());

    RecordingTarget target;
    report = RollBackRedoLog(*Log(), target);
    EXPECT_EQ(report.Result, 0);
    EXPECT_EQ(target.calls, (std::vector<std::string>{"prepare", "delete 7 d", "change 3 c [2:alt]",
                                                      "append 5", "finish"}));
    EXPECT_FALSE(LogExists());

    // No log: nothing to do.
    RecordingTarget idle;
    report = RollBackRedoLog(*Log(), idle);
    EXPECT_EQ(report.Result, 0);
    EXPECT_FALSE(report.LogFound);
    EXPECT_TRUE(idle.calls.empty());
}

TEST_F(RedoLogTest, OnlyADeadWriterCounts) {
    TZadDeadSessions dead(2);
    dead[0].HeldLock = kTableLockRead;
    EXPECT_FALSE(HasDeadWriter(dead));
    dead[1].HeldLock = kTableLockWrite;
    EXPECT_TRUE(HasDeadWriter(dead));
}

// The log is the writer's: only a dead writer's log is undone, and not
// while a live session holds a table lock.
TEST_F(RedoLogTest, RecoverDeadWriterUndoesOnlyADeadWritersLog) {
    WriteThreeChanges();
    TZadLockFile lockFile(&fs_);
    lockFile.SetSessionId(1);
    lockFile.Open("kunden.dat", false);
    TZadDeadSessions dead(1);
    RecordingTarget target;

    dead[0].HeldLock = kTableLockRead;
    TZadUndoReport report = RecoverDeadWriter(lockFile, dead, *Log(), target);
    EXPECT_FALSE(report.LogFound);
    EXPECT_TRUE(target.calls.empty());
    EXPECT_TRUE(LogExists());

    dead[0].HeldLock = kTableLockWrite;
    ASSERT_TRUE(lockFile.LockTable(kTableLockRead, true));
    report = RecoverDeadWriter(lockFile, dead, *Log(), target);
    EXPECT_FALSE(report.LogFound);
    EXPECT_TRUE(LogExists());
    lockFile.UnlockTable(kTableLockRead, false);

    report = RecoverDeadWriter(lockFile, dead, *Log(), target);
    EXPECT_EQ(report.Result, 0);
    EXPECT_EQ(report.ChangesUndone, 3);
    EXPECT_FALSE(LogExists());
    // Every session must drop what it cached of the undone files.
    EXPECT_EQ(lockFile.ChangeCounter(), 1u);
    lockFile.Close();
}
