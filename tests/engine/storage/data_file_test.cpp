/*
 * Drives a table's data file through its life on a real temporary folder: create, append, flush,
 * close, reopen, and then the ways this can go wrong. The fixture builds tables over one page
 * manager and one file system, and the tests check results on two levels, through the table object
 * and through the raw bytes on disk. Raw bytes show what a flush has written, so tests flush
 * before reading or altering them. Failures arrive in two forms: opening raises an engine
 * exception with a positive code, while most other calls return a negative number. Record contents
 * are computed from the record number, so expected bytes can be rebuilt at any point.
 */
#include "engine/storage/data_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/engine_messages.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/zf_memory.h"
#include "tests/support/fuzz_run.h"
#include "tests/support/temp_dir.h"

using namespace zad;

namespace {

// One call of the error callback that NewFile installs. The defaulted comparison lets a test match
// the whole list of reports at once, so an extra report fails as surely as a missing one.
struct Report {
    int16_t code;
    AnsiString text;
    friend bool operator==(const Report&, const Report&) = default;
};

// The folder's files; writes fail on request.
class FailingFileSystem : public TzfOSFileSystem {
public:
    // Fails before the base class is reached, so a refused write leaves the file on disk
    // untouched. WriteRunAt has the same switch, because a flush may write single pieces or a run
    // of them and both routes must fail together.
    int32_t WriteAt(int32_t handle, const void* buffer, int64_t offset, int32_t count) override {
        if (failWrites) return -1;
        return TzfOSFileSystem::WriteAt(handle, buffer, offset, count);
    }
    int32_t WriteRunAt(int32_t handle, const TzfWritePiece* pieces, int32_t count,
                       int64_t offset) override {
        if (failWrites) return -1;
        return TzfOSFileSystem::WriteRunAt(handle, pieces, count, offset);
    }
    // May be switched in the middle of a test, after a table was created normally. Reads, opens
    // and deletes keep working while it is set, which lets cleanup after a failed creation still
    // remove the file.
    bool failWrites = false;
};

// Gives each test an empty folder with its own file system, page manager and report list. Tables
// made by the helpers point into these members, so a table must be destroyed before the fixture;
// the tests keep them as locals, which guarantees it.
class DataFileTest : public ::testing::Test {
protected:
    DataFileTest() { fs_.SetRootDirectory(rtl::Utf8ToCp1252(dir_.path().string())); }

    // Builds the table object around its storage and hands over ownership of that storage. Nothing
    // is on disk yet: the caller goes on with either CreateFile or Open. Tables with the same name
    // made here share one page manager, which is what the tests with two sessions rely on.
    std::unique_ptr<TZadDataFile1> NewFile(const std::string& name = "Kunden.dat") {
        auto storage = std::make_unique<TZadClientStorage>(&manager_, &fs_, 1);
        storage->SetName(rtl::AnsiToWide(name));
        return std::make_unique<TZadDataFile1>(
            std::move(storage),
            [this](TZadServices*, int16_t code, const AnsiString& text) {
                // The callback holds the fixture's address and appends in call order, so reports
                // from all tables of a test land in one list.
                reports_.push_back({code, text});
            },
            nullptr);
    }
    // A table file of the level with a text, a number and a link column.
    std::unique_ptr<TZadDataFile1> SmallTable(int16_t level, uint8_t kind = kEncryptionNone,
                                              const WideString& password = {},
                                              const std::string& name = "Kunden.dat") {
        // Stops before CreateFile so that callers can still add a column, index names or
        // constraints. An added column becomes number 4, behind Name, Menge and Kunde. AddColumn
        // answers 0 on success.
        auto f = NewFile(name);
        f->SetTableLevel(level);
        f->SetEncryptionKind(kind);
        f->SetPassword(password);
        EXPECT_EQ(f->AddColumn("Name", kColumnString, u"", u"", 0, 20), 0);
        EXPECT_EQ(f->AddColumn("Menge", kColumnSmallInt, u"", u"", 0, 0), 0);
        EXPECT_EQ(f->AddColumn("Kunde", kColumnLink, u"", u"Kunden", 0, 0), 0);
        return f;
    }
    // A record of SmallTable.
    static std::vector<uint8_t> SmallRecord(const TZadDataFile1& f, int32_t n) {
        // The offsets are written out by hand: the text slot takes 21 bytes (a length byte and 20
        // characters), the number 2, the link 4, so the slots start at 0, 21 and 23 and a record
        // has 27 bytes. They hold only while these three columns come first. Bytes of a further
        // column stay zero.
        std::vector<uint8_t> r(static_cast<size_t>(f.RecordSize()), 0);
        const int16_t level = f.TableLevel();
        EXPECT_TRUE(WriteStringField(r, 0, 21, false, level, "Kunde " + std::to_string(n), false));
        EXPECT_TRUE(WriteSmallIntField(r, 21, 2, false, level, static_cast<int16_t>(n), false));
        EXPECT_TRUE(WriteLinkField(r, 23, 4, false, level, n, false));
        return r;
    }
    std::unique_ptr<TZadDataFile1> Opened(const std::string& name, const WideString& password = {},
                                          bool readOnly = false) {
        // For files expected to open: a refusal raises out of this helper and fails the test.
        // Tests that expect a refusal use OpenError.
        auto f = NewFile(name);
        f->SetPassword(password);
        f->Open(readOnly, false, nullptr, nullptr);
        return f;
    }
    // The code Open raises, 0 when it succeeds.
    int OpenError(TZadDataFile1& f, const WideString& password = {}, bool readOnly = false) {
        // Replaces the password the table had, with an empty one when none is passed. The same
        // object can be tried again after a refusal, which several tests do. Exceptions of another
        // type are not caught and fail the test.
        f.SetPassword(password);
        try {
            f.Open(readOnly, false, nullptr, nullptr);
        } catch (const EZadEngine& e) {
            return e.Code();
        }
        return 0;
    }
    std::string Path(const std::string& name) const { return dir_.File(name); }
    // Reads the file itself, past the table and its cached pages, so changes not yet flushed do
    // not show. A file that is not there gives an empty string, just as an empty file does.
    std::string Get(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void Put(const std::string& name, const std::string& bytes) const {
        std::ofstream(Path(name), std::ios::binary | std::ios::trunc) << bytes;
    }
    // The count in the header on disk, as opposed to GetRecordCount, which answers from memory and
    // may be lower for a file cut short. The place of the count depends on the level, so the level
    // passed must be the file's own. The file must be long enough to hold the field; nothing
    // checks it here.
    uint32_t StoredCount(const std::string& name, int16_t level) const {
        const std::string bytes = Get(name);
        return static_cast<uint32_t>(
            TzfMemory::ReadInteger(bytes.data(), RecordCountOffset(level)));
    }

    // Declared first and so destroyed last: the folder is removed after the manager and the file
    // system are gone.
    testsupport::TempDir dir_;
    FailingFileSystem fs_;
    TZadPageManager manager_;  // after fs_: closes its storages first
    std::vector<Report> reports_;
};

// ---- Round trips -----------------------------------------------------------

struct RoundTrip {
    // One parameter set of the round trip: table level, kind of encryption and the password used
    // for both writing and reading.
    int16_t level;
    uint8_t kind;
    const char16_t* password;
};

class DataFileRoundTripTest : public DataFileTest,
                              public ::testing::WithParamInterface<RoundTrip> {};

constexpr int32_t kRoundTripRecords = 100'000;

// A column of every type the level stores, each without and with NULL.
void AddEveryType(TZadDataFile1& f) {
    // Goes through the type codes by number, so a new type up to kLastColumnType is included
    // without a change here, provided FillRecord can fill it. The names carry the code: type 5
    // gives T5 and T5N. The ASSERT below leaves this helper alone, not the calling test.
    for (int type = 0; type <= kLastColumnType; ++type) {
        if (type == kColumnDirect || type == kColumnHLine) continue;
        // Types from kColumnLongInt upward exist from level 3 on, so tables of levels 1 and 2 get
        // the shorter list.
        if (type >= kColumnLongInt && f.TableLevel() < 3) continue;
        for (bool nullable : {false, true}) {
            if (type == kColumnRecordId && nullable) continue;
            const std::string name = "T" + std::to_string(type) + (nullable ? "N" : "");
            const uint32_t flags = nullable ? kColumnFlagNullable : 0;
            std::u16string target;
            int32_t size = 0;
            switch (type) {
                case kColumnString:
                    size = 12;
                    break;
                case kColumnWideString:
                    size = 6;
                    break;
                case kColumnFloat:
                    size = 2;
                    break;
                // For a RecordId column the size is the first number the counter hands out.
                // Starting at 1 makes the id of record n equal to n.
                case kColumnRecordId:
                    size = 1;
                    break;
                case kColumnEnum:
                    target = u"rot, grün, blau";
                    break;
                case kColumnLink:
                    target = u"Kunden";
                    break;
                case kColumnRelation:
                    target = u"Positionen";
                    break;
                default:
                    break;
            }
            ASSERT_EQ(f.AddColumn(name, type, u"", target, flags, size), 0) << name;
        }
    }
}

// Turns a record and column number into a repeatable value, so no table of expected values is
// needed. The arithmetic is unsigned and wraps by definition. The shift brings high bits down,
// which matters because callers mostly take the result modulo a small number.
uint32_t Mix(int32_t n, size_t column) {
    uint32_t h = static_cast<uint32_t>(n) * 2654435761u ^ static_cast<uint32_t>(column) * 40503u;
    h ^= h >> 15;
    return h * 2246822519u;
}

// Record n: a value in every column, NULL in some nullable ones; the RecordId
// is n. False when a value does not fit its slot.
bool FillRecord(const TZadDataFile1& f, int32_t n, TRecordSpan r) {
    // Clears the whole record first, because a field may use less than its slot and the round trip
    // compares records byte by byte. Left-over bytes of the record before would otherwise end up
    // in the comparison.
    std::fill(r.begin(), r.end(), uint8_t{0});
    const int16_t level = f.TableLevel();
    for (int32_t col = 1; col <= f.ColumnCount(); ++col) {
        const TColumnDefinition& c = f.Columns()[static_cast<size_t>(col - 1)];
        const size_t at = f.ColumnOffset(col);
        const int32_t size = c.SlotSize();
        // The codec's flag: whether the slot ends with a null byte. Types
        // without one store NULL as their zero form.
        const bool nullable = (c.Flags & kColumnFlagNullByte) != 0;
        // Spreads NULLs so that they fall on different columns from record to record: nullable
        // column 4 is NULL in records 1, 6 and 11, column 5 in records 5, 10 and 15. Columns
        // without the nullable flag never get one.
        const bool isNull = (c.Flags & kColumnFlagNullable) && (n + col) % 5 == 0;
        const uint32_t v = Mix(n, static_cast<size_t>(col));
        bool ok = true;
        switch (c.TypeCode) {
            case kColumnChar:
                ok = WriteCharField(r, at, size, nullable, level, static_cast<char>('A' + v % 26),
                                    isNull);
                break;
            case kColumnString:
                ok = WriteStringField(r, at, size, nullable, level,
                                      "Text" + std::to_string(v % 99999), isNull);
                break;
            case kColumnWideString:
                // Two letters and up to four digits make at most 6 characters, exactly the size
                // AddEveryType gives this column, so the full slot is exercised. The umlaut needs
                // a character beyond ASCII to survive.
                ok = WriteWideStringField(r, at, size, nullable, level,
                                          u"W\u00e4" + rtl::AnsiToWide(std::to_string(v % 9999)),
                                          isNull);
                break;
            case kColumnSmallInt:
                ok = WriteSmallIntField(r, at, size, nullable, level, static_cast<int16_t>(v),
                                        isNull);
                break;
            case kColumnFloat:
                ok = WriteFloatField(r, at, size, nullable, level, (v % 1000000) / 100.0, isNull);
                break;
            case kColumnByte:
            case kColumnBoolean:
                ok = WriteByteField(r, at, size, nullable, level,
                                    static_cast<uint8_t>(c.TypeCode == kColumnByte ? v : v % 2),
                                    isNull);
                break;
            case kColumnEnum:
                // Gives 1 to 3, matching the three values of the enum AddEveryType defines.
                ok = WriteByteField(r, at, size, nullable, level, static_cast<uint8_t>(1 + v % 3),
                                    isNull);
                break;
            case kColumnDate:
            case kColumnMemo:
            case kColumnBlob:
            case kColumnWideMemo:
                // Dates, memos and blobs occupy a 32-bit number in the record, so they share one
                // writer here. The memo and blob numbers refer to nothing; the test is about the
                // record bytes alone.
                ok = WriteLongIntField(r, at, size, nullable, level,
                                       static_cast<int32_t>(v % 1000000), isNull);
                break;
            case kColumnLongInt:
                ok = WriteLongIntField(r, at, size, nullable, level, static_cast<int32_t>(v),
                                       isNull);
                break;
            case kColumnRecordId:
                // Written as NOT NULL with the record's own number. AssignRecordId then finds the
                // value level with its counter and keeps it, so both stay in step from record to
                // record.
                ok = WriteLongIntField(r, at, size, false, level, n, false);
                break;
            case kColumnLink:
                // Link takes its nullability from the column's nullable flag, unlike its
                // neighbours, which pass the null-byte flag. The value stays within 0 to 4999,
                // since opening treats a negative link in the first record as the sign of a wrong
                // key.
                ok = WriteLinkField(r, at, size, (c.Flags & kColumnFlagNullable) != 0, level,
                                    static_cast<int32_t>(v % 5000), isNull);
                break;
            case kColumnTime:
                // Multiplies in 64 bits: the largest product is just under 864,000,000,000, far
                // beyond a 32-bit integer.
                ok = WriteTimeField(r, at, size, nullable, level, int64_t{v % 86'400'000} * 10'000,
                                    isNull);
                break;
            case kColumnTimeStamp:
                ok = WriteTimeStampField(
                    r, at, size, nullable, level,
                    {static_cast<int32_t>(v % 3000000), static_cast<int32_t>(v % 86'400'000)},
                    isNull);
                break;
            case kColumnHugeInt:
                // Shifts a 32-bit value up by 24 bits, so the result needs up to 56 bits. It
                // proves that the upper half of the number is stored too, and it cannot reach the
                // sign bit.
                ok = WriteHugeIntField(r, at, size, nullable, level, int64_t{v} << 24, isNull);
                break;
            case kColumnGuid: {
                rtl::TGuid g{v, static_cast<uint16_t>(n), 7, {1, 2, 3, 4, 5, 6, 7, 8}};
                ok = WriteGuidField(r, at, size, nullable, level, g, isNull);
                break;
            }
            default:  // Relation: no bytes
                break;
        }
        // Names the column in the failure, which the caller's ASSERT_TRUE on the plain bool could
        // not do.
        if (!ok) {
            ADD_FAILURE() << c.Name << " does not fit its slot";
            return false;
        }
    }
    return true;
}

// The entry a reader gives back for one written at the level.
TColumnDefinition AsRead(TColumnDefinition c, int16_t level) {
    // Works on a copy and changes flags alone. Reading a level-4 table marks every column as
    // converted. Below level 4 a type that can show NULL without a null byte comes back as
    // nullable even if it was declared NOT NULL, so T-columns and their N-twins may read alike.
    // Level 5 returns what was written.
    if (level == 4) c.Flags |= kColumnFlagConverted;
    if (level < 4 && ColumnTypeCanHoldNull(c.TypeCode, level) &&
        !ColumnTypeNeedsNullByte(c.TypeCode, level)) {
        c.Flags |= kColumnFlagNullable;  // the old forms cannot tell
    }
    return c;
}

// Writes 100,000 records at the given level and encryption, keeps a copy of every one in memory,
// and compares definition, counter and record bytes after reopening. The writer is closed and out
// of scope before the reader is made.
TEST_P(DataFileRoundTripTest, EveryStorableTypeRoundTrips) {
    const RoundTrip p = GetParam();
    TTableDefinition written;
    int32_t recordSize = 0;
    std::vector<uint8_t> records;
    {
        auto f = NewFile();
        f->SetTableLevel(p.level);
        f->SetEncryptionKind(p.kind);
        f->SetPassword(p.password);
        AddEveryType(*f);
        ASSERT_EQ(f->CreateFile(nullptr, nullptr), 0);
        written = f->Columns();
        recordSize = f->RecordSize();
        records.resize(static_cast<size_t>(recordSize) * kRoundTripRecords);
        for (int32_t n = 1; n <= kRoundTripRecords; ++n) {
            const TRecordSpan record(records.data() + static_cast<size_t>(n - 1) * recordSize,
                                     static_cast<size_t>(recordSize));
            ASSERT_TRUE(FillRecord(*f, n, record));
            // Must come before the append, and works in place on the kept copy: should it change
            // the id, the comparison further down still sees the bytes that were appended.
            ASSERT_EQ(f->AssignRecordId(record), 0);
            ASSERT_EQ(f->AppendRecord(record), n);
        }
        ASSERT_EQ(f->Flush(), 0);
        f->Close();
    }
    auto f = Opened("Kunden.dat", p.password);
    EXPECT_EQ(f->TableLevel(), p.level);
    ASSERT_EQ(f->GetRecordCount(), kRoundTripRecords);
    ASSERT_EQ(f->RecordSize(), recordSize);
    // The counter starts at 1 and ids 1 to 100,000 are used, so 100,001 comes next.
    EXPECT_EQ(f->GetNextRecordId(), kRoundTripRecords + 1);
    ASSERT_EQ(f->ColumnCount(), static_cast<int32_t>(written.size()));
    for (size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(f->Columns()[i], AsRead(written[i], p.level)) << written[i].Name;
    }
    std::vector<uint8_t> record(static_cast<size_t>(recordSize));
    for (int32_t n = 1; n <= kRoundTripRecords; ++n) {
        ASSERT_EQ(f->ReadRecord(n, record), 0) << n;
        ASSERT_EQ(
            std::memcmp(record.data(), records.data() + static_cast<size_t>(n - 1) * recordSize,
                        record.size()),
            0)
            << "record " << n;
    }
}

// Covers each level at least once, level 5 both plain and encrypted. The name generator joins
// level and kind, so two sets may not agree in both, or the test names would clash.
INSTANTIATE_TEST_SUITE_P(Levels, DataFileRoundTripTest,
                         ::testing::Values(RoundTrip{1, kEncryptionPasswordOnly, u"geheim"},
                                           RoundTrip{2, kEncryptionClassic, u"abc;4711"},
                                           RoundTrip{3, kEncryptionNone, u""},
                                           RoundTrip{4, kEncryptionBlowfish, u"Kennwort"},
                                           RoundTrip{5, kEncryptionNone, u""},
                                           RoundTrip{5, kEncryptionRijndael, u"Schl\u00fcssel"}),
                         [](const auto& info) {
                             return "Level" + std::to_string(info.param.level) + "Kind" +
                                    std::to_string(info.param.kind);
                         });

// Stores everything a definition can carry besides its columns, then reads it back into fresh
// objects. The RecordId column starts at 10, and since no record is added the reopened counter
// must still say 10.
TEST_F(DataFileTest, DefinitionRoundTripsWithKeysConstraintsAndIndexNames) {
    for (int16_t level : {4, 5}) {
        const std::string name = "T" + std::to_string(level) + ".dat";
        {
            auto f = SmallTable(level, kEncryptionNone, {}, name);
            ASSERT_EQ(f->AddColumn("Nr", kColumnRecordId, u"", u"", 0, 10), 0);
            f->AddConstraint("Positiv", u"Menge > 0");
            f->IndexNames() = {"Name", "Menge"};
            f->SetRecordIdKeyNames("Name");
            f->SetCapacity(5000);
            f->SetLangDriver("DEU");
            TZadNamedDefs keys, foreign;
            keys.Add(std::make_unique<TZadCandidateKeyDef>("PK", 1, "Nr"));
            foreign.Add(std::make_unique<TZadForeignKeyDef>("FK", 0, 0, "Nr", "Kunden", "Kunde"));
            ASSERT_EQ(f->CreateFile(&keys, &foreign), 0);
            f->Flush();
        }
        auto f = NewFile(name);
        TZadNamedDefs keys, foreign;
        keys.Add(std::make_unique<TZadCandidateKeyDef>("Alt", 0, "x"));  // emptied first
        f->Open(true, false, &keys, &foreign);
        EXPECT_EQ(f->Capacity(), 5000);
        EXPECT_EQ(f->LangDriver(), "DEU");
        EXPECT_EQ(f->IndexNames(), (std::vector<AnsiString>{"Name", "Menge"}));
        EXPECT_EQ(f->GetRecordIdKeyNames(), "Name");
        EXPECT_EQ(f->GetNextRecordId(), 10);
        ASSERT_EQ(f->Constraints().size(), 1u);
        EXPECT_EQ(f->Constraints()[0].Expression, u"Menge > 0");
        ASSERT_EQ(keys.GetCount(), 1);
        EXPECT_EQ(keys.GetItem(0)->Name, "PK");
        ASSERT_EQ(foreign.GetCount(), 1);
        EXPECT_EQ(static_cast<TZadForeignKeyDef*>(foreign.GetItem(0))->ParentTable, "Kunden");
        std::array<uint8_t, kKeyDescriptionSize> description;
        // Filling the buffer with a value other than zero shows that the call also clears the
        // entries it does not use. An entry takes five bytes: two for the column, two for the slot
        // size and one for the type, so the first one ends at byte 4 and the rest must be zero
        // from byte 5.
        description.fill(0xEE);
        f->GetRecordIdKeyFields(description);
        // Entry 1: column 1, slot 21, string; the rest zero.
        EXPECT_EQ(description[0], 1);
        EXPECT_EQ(description[2], 21);
        EXPECT_EQ(description[4], kColumnString);
        EXPECT_TRUE(std::all_of(description.begin() + 5, description.end(),
                                [](uint8_t b) { return b == 0; }));
    }
}

// ---- Protection ------------------------------------------------------------

TEST_F(DataFileTest, WrongPasswordsAreRefused) {
    // The password a table is made with and the one tried on it, with the code Open should raise:
    // 38 for a refusal, 0 for success. The record count matters below level 4, where a wrong key
    // can be noticed only by looking at a record.
    struct Case {
        const char* what;
        int16_t level;
        uint8_t kind;
        const char16_t* password;
        const char16_t* tried;
        int32_t records;
        int expected;
    };
    const Case cases[] = {
        // Levels 4 and 5: the check block and the check text.
        {"4: classic hashed", 4, kEncryptionClassicHashed, u"Kennwort", u"Kennwort1", 1, 38},
        {"4: Blowfish", 4, kEncryptionBlowfish, u"Kennwort", u"kennwort", 1, 38},
        {"4: Rijndael", 4, kEncryptionRijndael, u"Kennwort", u"", 0, 38},
        {"5: classic hashed", 5, kEncryptionClassicHashed, u"Kennwort", u"x", 0, 38},
        {"5: Blowfish", 5, kEncryptionBlowfish, u"Kennwort", u"Kennwort ", 1, 38},
        {"5: Rijndael", 5, kEncryptionRijndael, u"Kennwort", u"Kennwor", 1, 38},
        {"5: right password", 5, kEncryptionRijndael, u"Kennwort", u"Kennwort", 1, 0},
        // Below level 4: the password field, whose case does not count...
        {"2: password only", 2, kEncryptionPasswordOnly, u"geheim", u"anders", 1, 38},
        {"2: password in capitals", 2, kEncryptionPasswordOnly, u"geheim", u"GEHEIM", 1, 0},
        {"3: classic, other password", 3, kEncryptionClassic, u"abc;4711", u"abd;4711", 1, 38},
        // ... and a wrong key, which only the first record shows.
        {"3: classic, other key", 3, kEncryptionClassic, u"abc;4711", u"abc;4712", 1, 38},
        {"1: classic, other key", 1, kEncryptionClassic, u"abc;4711", u"abc;1", 1, 38},
        // The blind spot: an empty table has no record to show the key.
        {"3: classic, other key, empty", 3, kEncryptionClassic, u"abc;4711", u"abc;4712", 0, 0},
    };
    int fileNo = 0;
    for (const auto& c : cases) {
        // A file name per case, P1.dat, P2.dat and so on, because CreateFile refuses a name that
        // is already taken.
        const std::string name = "P" + std::to_string(++fileNo) + ".dat";
        {
            auto f = SmallTable(c.level, c.kind, c.password, name);
            ASSERT_EQ(f->CreateFile(nullptr, nullptr), 0) << c.what;
            for (int32_t n = 1; n <= c.records; ++n) f->AppendRecord(SmallRecord(*f, n));
            f->Flush();
        }
        auto f = NewFile(name);
        EXPECT_EQ(OpenError(*f, c.tried), c.expected) << c.what;
        EXPECT_EQ(f->IsOpen(), c.expected == 0) << c.what;
    }
}

// ---- Creation --------------------------------------------------------------

TEST_F(DataFileTest, CreationRules) {
    auto f = SmallTable(3, kEncryptionBlowfish, u"Kennwort");
    EXPECT_EQ(f->CreateFile(nullptr, nullptr), -117);  // ciphers need level 4
    EXPECT_FALSE(std::filesystem::exists(Path("Kunden.dat")));

    Put("Kunden.dat", "schon da");
    f = SmallTable(4);
    EXPECT_EQ(f->CreateFile(nullptr, nullptr), -72);
    EXPECT_EQ(Get("Kunden.dat"), "schon da");
    std::filesystem::remove(Path("Kunden.dat"));

    struct Unfit {
        int16_t level;
        uint8_t kind;
        const char16_t* password;
    };
    // Classic encryption needs a password and a key joined by a semicolon, which the first entry
    // lacks; the password-only kind needs a password that is not empty.
    for (const auto& u :
         {Unfit{2, kEncryptionClassic, u"ohne-schluessel"}, Unfit{5, kEncryptionPasswordOnly, u""},
          Unfit{1, kEncryptionPasswordOnly, u""}}) {
        f = SmallTable(u.level, u.kind, u.password);
        f->IndexNames() = {"A", "B", "C", "D", "E", "F"};  // level 1: a companion file
        EXPECT_EQ(f->CreateFile(nullptr, nullptr), -186) << u.level;
        EXPECT_FALSE(f->IsOpen());
        EXPECT_TRUE(std::filesystem::is_empty(dir_.path())) << "half-written files are deleted";
    }
}

TEST_F(DataFileTest, FileGrowsAndShrinksInWholePages) {
    auto f = SmallTable(2);
    ASSERT_EQ(f->CreateFile(nullptr, nullptr), 0);
    TZadClientStorage* storage = f->ClientStorage();
    EXPECT_EQ(storage->PageSize(), kDataFilePageSize);
    // The storage keeps whole tiles of the file system; a data-file page
    // is half a tile.
    const auto bytesFor = [](uint64_t end) {
        // Rounds up to the next multiple of a tile. An end exactly on a boundary stays as it is,
        // and one byte more asks for a whole further tile.
        const uint64_t tile = TzfOSFileSystem::kTileSize;
        return static_cast<int64_t>((end + tile - 1) / tile * tile);
    };
    for (int32_t n = 1; n <= 500; ++n) {
        ASSERT_EQ(f->AppendRecord(SmallRecord(*f, n)), n);
        // Checked after every append and before any flush: the storage must grow at the moment a
        // record crosses into a new tile, not later.
        ASSERT_EQ(storage->StorageSize(), bytesFor(f->GetDataEnd())) << n;
    }
    for (int32_t n = 0; n < 400; ++n) ASSERT_EQ(f->DeleteLastRecord(), 0);
    EXPECT_EQ(f->GetRecordCount(), 100);
    EXPECT_EQ(storage->StorageSize(), bytesFor(f->GetDataEnd()));
    // The deletions shrink the storage in memory; the file on disk is compared after the flush,
    // which passes the new length on.
    f->Flush();
    EXPECT_EQ(std::filesystem::file_size(Path("Kunden.dat")),
              static_cast<uintmax_t>(bytesFor(f->GetDataEnd())));
    ASSERT_EQ(f->Clear(), 0);
    EXPECT_EQ(f->GetRecordCount(), 0);
    EXPECT_EQ(f->GetDataEnd(), f->DataStart());
    EXPECT_EQ(f->DeleteLastRecord(), -19);
    f->Flush();
    EXPECT_EQ(StoredCount("Kunden.dat", 2), 0u);
    EXPECT_EQ(std::filesystem::file_size(Path("Kunden.dat")),
              static_cast<uintmax_t>(bytesFor(f->DataStart())));
}

// ---- Records ---------------------------------------------------------------

TEST_F(DataFileTest, RecordNumbersAndWrites) {
    // Record numbers run from 1, and -19 is the answer wherever there is no record to go to: an
    // empty table, past the last one, or before the first. Passing 0 to NextRecNo asks for the
    // first record.
    auto f = SmallTable(5);
    ASSERT_EQ(f->CreateFile(nullptr, nullptr), 0);
    EXPECT_EQ(f->FirstRecNo(), -19);
    EXPECT_EQ(f->LastRecNo(), -19);
    EXPECT_EQ(f->NextRecNo(0), -19);
    for (int32_t n = 1; n <= 3; ++n) ASSERT_EQ(f->AppendRecord(SmallRecord(*f, n)), n);
    EXPECT_EQ(f->FirstRecNo(), 1);
    EXPECT_EQ(f->LastRecNo(), 3);
    EXPECT_EQ(f->NextRecNo(0), 1);
    EXPECT_EQ(f->NextRecNo(2), 3);
    EXPECT_EQ(f->NextRecNo(3), -19);
    EXPECT_EQ(f->PriorRecNo(2), 1);
    EXPECT_EQ(f->PriorRecNo(1), -19);

    const uint64_t end = f->GetDataEnd();
    // Record 0 does not exist. The refused write must not move the end of the data either.
    EXPECT_EQ(f->WriteRecord(0, SmallRecord(*f, 9)), -3);
    EXPECT_EQ(f->GetDataEnd(), end);
    std::vector<uint8_t> record(static_cast<size_t>(f->RecordSize()));
    for (int32_t n = 1; n <= 3; ++n) {
        ASSERT_EQ(f->ReadRecord(n, record), 0);
        EXPECT_EQ(record, SmallRecord(*f, n));
    }
    ASSERT_EQ(f->WriteRecord(2, SmallRecord(*f, 22)), 0);
    ASSERT_EQ(f->ReadRecord(2, record), 0);
    EXPECT_EQ(record, SmallRecord(*f, 22));
    EXPECT_EQ(f->ReadRecord(0, record), -2);
    // A buffer of 3 bytes cannot take a record, and this is answered with -2 like a record number
    // out of range, before anything could be written past its end.
    EXPECT_EQ(f->ReadRecord(1, std::span<uint8_t>(record).first(3)), -2);

    f->Flush();
    auto reader = NewFile();
    reader->Open(true, false, nullptr, nullptr);
    EXPECT_EQ(reader->WriteRecord(1, SmallRecord(*f, 1)), -3);  // opened read-only
    EXPECT_EQ(reader->AppendRecord(SmallRecord(*f, 1)), -3);
    // A refused change of the count leaves the count as it was.
    EXPECT_EQ(reader->DeleteLastRecord(), -3);
    EXPECT_EQ(reader->Clear(), -3);
    EXPECT_EQ(reader->GetRecordCount(), 3);
    EXPECT_EQ(reader->LastRecNo(), 3);
}

TEST_F(DataFileTest, EncryptedWritesLeaveTheCallersBuffer) {
    auto f = SmallTable(5, kEncryptionBlowfish, u"Kennwort");
    ASSERT_EQ(f->CreateFile(nullptr, nullptr), 0);
    const std::vector<uint8_t> record = SmallRecord(*f, 1);
    const std::vector<uint8_t> copy = record;
    // The span passed in belongs to the caller, so encryption has to work on a copy of the record.
    // Encrypting in place would spoil the buffer for a caller that goes on using it.
    ASSERT_EQ(f->AppendRecord(record), 1);
    EXPECT_EQ(record, copy);
    f->Flush();
    // On disk the record is not in clear.
    const std::string bytes = Get("Kunden.dat");
    EXPECT_EQ(bytes.find("Kunde 1"), std::string::npos);
}

// Reopening for sharing can be refused by another handle that denies writing;
// the table keeps its file and says so by result.
TEST_F(DataFileTest, ARefusedReopenIsAnErrorAndKeepsTheRecords) {
    auto created = SmallTable(5);
    ASSERT_EQ(created->CreateFile(nullptr, nullptr), 0);
    ASSERT_EQ(created->AppendRecord(SmallRecord(*created, 1)), 1);
    created->Flush();
    created->Close();
    auto f = Opened("Kunden.dat", {}, true);
    // Granted because the table is open read-only. From here on no one may open the file for
    // writing, so the reopen is refused until this handle is closed.
    const int32_t denyWrite = fs_.OpenFile("Kunden.dat", kOpenRead | kShareDenyWrite);
    ASSERT_GE(denyWrite, 0);
    EXPECT_EQ(f->ReopenFile(), -115);
    fs_.CloseFile(denyWrite);
    std::vector<uint8_t> record(static_cast<size_t>(f->RecordSize()));
    ASSERT_EQ(f->ReadRecord(1, record), 0);
    EXPECT_EQ(record, SmallRecord(*f, 1));
    EXPECT_EQ(f->ReopenFile(), 0);
}

TEST_F(DataFileTest, RecordIdCounter) {
    auto f = SmallTable(5);
    ASSERT_EQ(f->AddColumn("Nr", kColumnRecordId, u"", u"", 0, 100), 0);
    ASSERT_EQ(f->CreateFile(nullptr, nullptr), 0);
    std::vector<uint8_t> record(static_cast<size_t>(f->RecordSize()), 0);
    int32_t id = 0;
    // The return value is the number of the RecordId column, 4 here, while the id itself comes
    // back through the second argument. A table without such a column answers -1, as the next test
    // shows.
    EXPECT_EQ(f->GetRecordId(record, id), 4);
    EXPECT_EQ(f->GetNextRecordId(), 100);

    ASSERT_EQ(f->AssignRecordId(record), 0);  // 0 is below the counter: gets 100
    f->GetRecordId(record, id);
    EXPECT_EQ(id, 100);
    EXPECT_EQ(f->GetNextRecordId(), 101);

    f->SetRecordId(record, 500);  // at or above: keeps its value
    f->AssignRecordId(record);
    f->GetRecordId(record, id);
    EXPECT_EQ(id, 500);
    EXPECT_EQ(f->GetNextRecordId(), 501);

    // A number goes back to the counter only if it was the last one handed out. With the counter
    // at 501, releasing 7 changes nothing, while releasing 500 sets it back to 500.
    f->ReleaseRecordId(7);  // not the one handed out last
    EXPECT_EQ(f->GetNextRecordId(), 501);
    f->ReleaseRecordId(500);
    EXPECT_EQ(f->GetNextRecordId(), 500);

    // AdjustNextRecordId moves the counter past an id that is already in a record and never lowers
    // it: 900 raises it to 901, and 5 leaves it there.
    f->SetRecordId(record, 900);
    f->AdjustNextRecordId(record);
    EXPECT_EQ(f->GetNextRecordId(), 901);
    f->SetRecordId(record, 5);
    f->AdjustNextRecordId(record);
    EXPECT_EQ(f->GetNextRecordId(), 901);
    f->Flush();
    f->Close();
    EXPECT_EQ(Opened("Kunden.dat")->GetNextRecordId(), 901);
}

TEST_F(DataFileTest, RecordIdCounterOfOldLevelsSitsAtTheHeaderEnd) {
    auto f = SmallTable(2);
    ASSERT_EQ(f->AddColumn("Nr", kColumnRecordId, u"", u"", 0, 1), 0);
    ASSERT_EQ(f->CreateFile(nullptr, nullptr), 0);
    std::vector<uint8_t> record = SmallRecord(*f, 1);
    record.resize(static_cast<size_t>(f->RecordSize()), 0);
    // Uses one record again and again. Its id is below the counter each time and is replaced: 0
    // becomes 1, then 1 becomes 2, up to 5, which leaves 6 as the next number in the last four
    // bytes before the records.
    for (int n = 0; n < 5; ++n) f->AssignRecordId(record);
    f->Flush();
    const uint64_t counterAt = f->DataStart() - 4;
    f->Close();
    EXPECT_EQ(TzfMemory::ReadInteger(Get("Kunden.dat").data(), counterAt), 6);

    auto plain = SmallTable(3, kEncryptionNone, {}, "Ohne.dat");
    ASSERT_EQ(plain->CreateFile(nullptr, nullptr), 0);
    int32_t id = 0;
    EXPECT_EQ(plain->GetRecordId(record, id), -1);
    EXPECT_EQ(id, kDataFileNoRecordId);
    EXPECT_EQ(plain->AssignRecordId(record), 0);  // no counter, nothing happens
    EXPECT_EQ(plain->GetNextRecordId(), 0);
}

// ---- Record count kept in memory ---------------------------------------------

TEST_F(DataFileTest, FileCutInsideARecordOpensWithTheWholeRecords) {
    for (int16_t level = 1; level <= 4; ++level) {
        const std::string name = "Cut" + std::to_string(level) + ".dat";
        uint64_t cut = 0;
        {
            auto f = SmallTable(level, kEncryptionNone, {}, name);
            ASSERT_EQ(f->CreateFile(nullptr, nullptr), 0);
            for (int32_t n = 1; n <= 10; ++n) f->AppendRecord(SmallRecord(*f, n));
            f->Flush();
            // Leaves seven whole records and 5 bytes of the eighth. The part of a record must not
            // be counted, so 7 is expected although the header says 10.
            cut = f->DataStart() + 7 * static_cast<uint64_t>(f->RecordSize()) + 5;
        }
        std::filesystem::resize_file(Path(name), cut);

        {
            auto reader = Opened(name, {}, true);
            EXPECT_EQ(reader->GetRecordCount(), 7) << level;
            EXPECT_TRUE(reader->StoredRecordCountExceedsFile());
            std::vector<uint8_t> record(static_cast<size_t>(reader->RecordSize()));
            for (int32_t n = 1; n <= 7; ++n) {
                ASSERT_EQ(reader->ReadRecord(n, record), 0);
                EXPECT_EQ(record, SmallRecord(*reader, n));
            }
            EXPECT_EQ(reader->WriteCorrectedRecordCount(), -3);  // read-only
        }
        // Opening, read-only or not, leaves the header as it is.
        {
            auto writer = Opened(name);
            EXPECT_EQ(writer->GetRecordCount(), 7);
            writer->Flush();
        }
        EXPECT_EQ(StoredCount(name, level), 10u) << level;
        // Correcting the stored count is a step of its own that a caller has to ask for. It
        // changes the header from 10 to 7 and clears the flag; the flush brings it to disk.
        auto writer = Opened(name);
        ASSERT_EQ(writer->WriteCorrectedRecordCount(), 0);
        EXPECT_FALSE(writer->StoredRecordCountExceedsFile());
        writer->Flush();
        EXPECT_EQ(StoredCount(name, level), 7u) << level;
    }
}

// A file cut short never hands out the records it lost. Below level 5 the
// table opens with the records the file holds whole; a level-5 file counts
// records only once they are in it, so a cut one is damaged. A file longer
// than its count keeps its count.
TEST_F(DataFileTest, CutFilesNeverReadBackMissingRecords) {
    struct Case {
        const char* what;
        int16_t level;
        int64_t length;  // from DataStart; below 0 counts from the file's start
        int code;        // Open's, 0 when it opens
        int32_t records;
    };
    constexpr int32_t kRecords = 12;
    // Lengths use the record size of 27 asserted below. With 2 * 27 + 5 = 59 bytes of data, level
    // 4 opens with 59 / 27 = 2 records, while level 5 refuses the same cut. Negative lengths keep
    // that many bytes from the start of the file, so -20 leaves its first 20 bytes.
    const Case cases[] = {
        {"inside the fixed header", 5, -20, kMsgReadError, 0},
        {"inside the definition block", 5, -5000, kMsgUnknownLevel, 0},
        {"at a record boundary", 5, 2 * 27, kMsgUnknownLevel, 0},
        {"inside a record", 5, 2 * 27 + 5, kMsgUnknownLevel, 0},
        {"before the first record", 5, 0, kMsgUnknownLevel, 0},
        {"inside the fixed header", 4, -20, kMsgReadError, 0},
        {"at a record boundary", 4, 2 * 27, 0, 2},
        {"inside a record", 4, 2 * 27 + 5, 0, 2},
        {"longer than its count", 5, 14 * 27, 0, kRecords},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << ", level " << c.level);
        const std::string name = "Cut" + std::to_string(c.level) + ".dat";
        // Cases of one level share a file name, and CreateFile would refuse the file of the case
        // before.
        std::filesystem::remove(Path(name));
        uint64_t dataStart = 0;
        {
            auto f = SmallTable(c.level, kEncryptionNone, {}, name);
            ASSERT_EQ(f->CreateFile(nullptr, nullptr), 0);
            ASSERT_EQ(f->RecordSize(), 27);
            for (int32_t n = 1; n <= kRecords; ++n) f->AppendRecord(SmallRecord(*f, n));
            f->Flush();
            dataStart = f->DataStart();
        }
        std::string bytes = Get(name);
        const uint64_t length = c.length < 0 ? static_cast<uint64_t>(-c.length)
                                             : dataStart + static_cast<uint64_t>(c.length);
        // The longer file: records 13 and 14 written, the header not yet.
        if (length > bytes.size()) {
            auto f = Opened(name);
            for (int32_t n = kRecords + 1; n <= 14; ++n) f->AppendRecord(SmallRecord(*f, n));
            f->Flush();
            f->Close();
            bytes = Get(name);
            // Sets the count back to 12 in the copy of the bytes while the two further records
            // stay behind it, so the file is longer than its header says.
            TzfMemory::WriteInteger(bytes.data(), RecordCountOffset(c.level), kRecords);
        }
        // Makes sure the resize below can only shorten. Growing the string would pad it with zeros
        // and test something else.
        ASSERT_LE(length, bytes.size());
        bytes.resize(length);
        Put(name, bytes);

        auto f = NewFile(name);
        ASSERT_EQ(OpenError(*f), c.code);
        if (c.code != 0) {
            EXPECT_FALSE(f->IsOpen());
            continue;
        }
        ASSERT_EQ(f->GetRecordCount(), c.records);
        EXPECT_LE(f->GetDataEnd(), length);
        std::vector<uint8_t> record(27);
        for (int32_t n = 1; n <= c.records; ++n) {
            ASSERT_EQ(f->ReadRecord(n, record), 0);
            EXPECT_EQ(record, SmallRecord(*f, n)) << n;
        }
    }
}

TEST_F(DataFileTest, ALevel5FileCutWhileOpenIsDamagedAtTheNextRefresh) {
    auto f = SmallTable(5);
    ASSERT_EQ(f->CreateFile(nullptr, nullptr), 0);
    for (int32_t n = 1; n <= 12; ++n) f->AppendRecord(SmallRecord(*f, n));
    f->Flush();
    // Shortens the file behind the back of the open table to three records and 10 bytes. Refresh
    // compares the count with the real length again, returns the message code as a negative number
    // and also reports it once.
    std::filesystem::resize_file(Path("Kunden.dat"), f->DataStart() + 3 * 27 + 10);
    EXPECT_EQ(f->Refresh(), -kMsgUnknownLevel);
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].code, kMsgUnknownLevel);
    EXPECT_EQ(f->GetRecordCount(), 3);  // the records still there, never zeros
}

TEST_F(DataFileTest, RecordsCountedBeforeTheyReachTheFileAreNotCutOff) {
    // Another process has written the header that counts 8 records, but not
    // yet the pages of records 6 to 8.
    uint64_t dataStart = 0;
    int32_t recordSize = 0;
    std::string whole;
    {
        auto f = SmallTable(3);
        ASSERT_EQ(f->CreateFile(nullptr, nullptr), 0);
        for (int32_t n = 1; n <= 8; ++n) f->AppendRecord(SmallRecord(*f, n));
        f->Flush();
        dataStart = f->DataStart();
        recordSize = f->RecordSize();
    }
    whole = Get("Kunden.dat");
    const size_t fiveRecords = dataStart + 5 * static_cast<size_t>(recordSize);
    Put("Kunden.dat", whole.substr(0, fiveRecords));

    auto opener = Opened("Kunden.dat");
    EXPECT_EQ(opener->GetRecordCount(), 5);
    // The flush must not write the 5 the opener counted. Storing it would overwrite the header of
    // the other process, and records 6 to 8 would be lost once they arrived.
    opener->Flush();
    EXPECT_EQ(StoredCount("Kunden.dat", 3), 8u);

    // The other process finishes its write; the opener sees every record.
    Put("Kunden.dat", whole);
    ASSERT_EQ(opener->Refresh(), 0);
    EXPECT_EQ(opener->GetRecordCount(), 8);
    std::vector<uint8_t> record(static_cast<size_t>(recordSize));
    ASSERT_EQ(opener->ReadRecord(8, record), 0);
    EXPECT_EQ(record, SmallRecord(*opener, 8));
}

TEST_F(DataFileTest, SecondSessionSeesRecordsNotYetFlushed) {
    // Two sessions of one process share the storage and its cached pages:
    // records the first has appended count although the file lacks them.
    auto first = SmallTable(3);
    ASSERT_EQ(first->CreateFile(nullptr, nullptr), 0);
    for (int32_t n = 1; n <= 400; ++n) first->AppendRecord(SmallRecord(*first, n));
    // Proves the premise: some of the 400 records exist in cached pages alone. If the second
    // session measured the file on disk, it would count too few and take the table for one that
    // was cut.
    ASSERT_LT(std::filesystem::file_size(Path("Kunden.dat")), first->GetDataEnd());
    auto second = Opened("Kunden.dat");
    EXPECT_EQ(second->GetRecordCount(), 400);
    EXPECT_FALSE(second->StoredRecordCountExceedsFile());
    first->Flush();
}

// ---- Opening ---------------------------------------------------------------

TEST_F(DataFileTest, FailedOpensLeaveTheFileClosedAndEmpty) {
    {
        auto f = SmallTable(2);
        ASSERT_EQ(f->CreateFile(nullptr, nullptr), 0);
        f->AppendRecord(SmallRecord(*f, 1));
        f->Flush();
    }
    const std::string good = Get("Kunden.dat");
    struct Case {
        const char* what;
        std::string bytes;
        int code;
    };
    // The damaged variants are made from one good level-2 file by changing a single header byte or
    // by shortening it, so each case has one cause.
    std::string level6 = good;
    level6[4] = 6;
    std::string noColumns = good;
    noColumns[12] = 0;
    std::vector<Case> cases = {
        {"level 6", level6, kMsgUnknownLevel},
        {"no columns", noColumns, kMsgUnknownLevel},
        {"three bytes", good.substr(0, 3), kMsgReadError},
        {"empty file", "", kMsgReadError},
    };
    // One object goes through all the failures and then opens the good file. Anything left over
    // from a failed attempt, such as columns, a count or an encryption object, would show here.
    auto f = NewFile();
    for (const auto& c : cases) {
        Put("Kunden.dat", c.bytes);
        EXPECT_EQ(OpenError(*f), c.code) << c.what;
        EXPECT_FALSE(f->IsOpen()) << c.what;
        EXPECT_EQ(f->ColumnCount(), 0) << c.what;
        EXPECT_EQ(f->GetRecordCount(), 0) << c.what;
        EXPECT_EQ(f->Encryption(), nullptr) << c.what;
    }
    Put("Kunden.dat", good);
    EXPECT_EQ(OpenError(*f), 0);
    EXPECT_EQ(f->GetRecordCount(), 1);
    f->Close();

    auto missing = NewFile("Fehlt.dat");
    EXPECT_EQ(OpenError(*missing), kMsgFileNotFound);
}

TEST_F(DataFileTest, ImplausibleFirstRecordIsAWrongKey) {
    uint64_t dataStart = 0;
    {
        auto f = SmallTable(3);
        ASSERT_EQ(f->CreateFile(nullptr, nullptr), 0);
        f->AppendRecord(SmallRecord(*f, 1));
        f->Flush();
        dataStart = f->DataStart();
    }
    std::string bytes = Get("Kunden.dat");
    bytes[dataStart] = 21;  // a 20-character string with a length of 21
    Put("Kunden.dat", bytes);
    auto f = NewFile();
    EXPECT_EQ(OpenError(*f), kMsgInvalidCredentials);
    // Length 20 is the largest that fits and is valid again, so the second attempt is refused for
    // the link alone. The link starts at 21 + 2 = 23, and byte 26 is its highest: setting it to
    // 0x80 sets the sign bit.
    bytes[dataStart] = 20;
    bytes[dataStart + 21 + 2 + 3] = static_cast<char>(0x80);  // a negative link
    Put("Kunden.dat", bytes);
    EXPECT_EQ(OpenError(*f), kMsgInvalidCredentials);
}

TEST_F(DataFileTest, Level1TablesStartWithTheirRecordCount) {
    {
        auto f = SmallTable(1);
        f->IndexNames() = {"I1", "I2", "I3", "I4", "I5", "I6", "I7"};
        ASSERT_EQ(f->CreateFile(nullptr, nullptr), 0);
        for (int32_t n = 1; n <= 3; ++n) f->AppendRecord(SmallRecord(*f, n));
        f->Flush();
    }
    const std::string bytes = Get("Kunden.dat");
    EXPECT_EQ(TzfMemory::ReadInteger(bytes.data(), 0), 3);
    EXPECT_TRUE(std::filesystem::exists(Path("Kunden.cin")));
    auto f = Opened("Kunden.dat");
    EXPECT_EQ(f->TableLevel(), 1);
    EXPECT_EQ(f->GetRecordCount(), 3);
    EXPECT_EQ(f->IndexNames().size(), 7u);
    // Index names are counted from 1 here: deleting number 6 removes I6, and I7 moves up into its
    // place.
    f->DeleteIndexName(6);
    EXPECT_EQ(f->IndexNames().back(), "I7");
    ASSERT_EQ(f->WriteIndexNames(), 0);
    // Empties the list in memory first, so that the names compared below must have come from the
    // file.
    f->IndexNames().clear();
    ASSERT_EQ(f->ReadIndexNames(), 0);
    EXPECT_EQ(f->IndexNames(), (std::vector<AnsiString>{"I1", "I2", "I3", "I4", "I5", "I7"}));
    f->Flush();
}

TEST_F(DataFileTest, WriteFailuresAreReportedAndHalfCreatedFilesRemoved) {
    auto f = SmallTable(5);
    ASSERT_EQ(f->CreateFile(nullptr, nullptr), 0);
    f->AppendRecord(SmallRecord(*f, 1));
    fs_.failWrites = true;
    EXPECT_EQ(f->Flush(), -3);
    EXPECT_EQ(reports_, (std::vector<Report>{{3, "Kunden.dat"}}));
    // Writes still fail at this point, so the changes that could not be written are dropped before
    // the table is closed.
    f->DiscardChanges();
    f->Close();
    std::filesystem::remove(Path("Kunden.dat"));

    auto g = SmallTable(4, kEncryptionNone, {}, "Neu.dat");
    // The table was never on disk before, so a creation that fails on writing has to delete the
    // file it had begun and leave the object closed.
    EXPECT_EQ(g->CreateFile(nullptr, nullptr), -3);
    EXPECT_FALSE(g->IsOpen());
    EXPECT_FALSE(std::filesystem::exists(Path("Neu.dat")));
}

// ---- Damaged files ---------------------------------------------------------

// Seeded byte changes in whole data files of every level: opening fails with
// a header code or succeeds, and then every record operation answers; nothing
// crashes, hangs or takes memory the file does not justify.
// BELVORA_FUZZ_ITERATIONS=n runs n files instead, by hand.
TEST_F(DataFileTest, DamagedFilesOpenOrFailWithTheirCode) {
    struct Seed {
        int16_t level;
        uint8_t kind;
        const char16_t* password;
    };
    // The index into this list is also the index into originals, and the damaged copy of a file is
    // opened with the password found here. Were the two to drift apart, opens would fail for the
    // password and not for the damage.
    const Seed seeds[] = {
        {1, kEncryptionNone, u""},           {2, kEncryptionClassic, u"abc;4711"},
        {3, kEncryptionPasswordOnly, u"pw"}, {4, kEncryptionBlowfish, u"Kennwort"},
        {5, kEncryptionNone, u""},           {5, kEncryptionClassic, u"k;1"},
    };
    std::vector<std::string> originals;
    for (const Seed& s : seeds) {
        const std::string name = "Seed" + std::to_string(originals.size()) + ".dat";
        auto f = NewFile(name);
        f->SetTableLevel(s.level);
        f->SetEncryptionKind(s.kind);
        f->SetPassword(s.password);
        AddEveryType(*f);
        f->IndexNames() = {"I1", "I2", "I3"};
        ASSERT_EQ(f->CreateFile(nullptr, nullptr), 0);
        std::vector<uint8_t> record(static_cast<size_t>(f->RecordSize()));
        for (int32_t n = 1; n <= 40; ++n) {
            ASSERT_TRUE(FillRecord(*f, n, record));
            ASSERT_EQ(f->AppendRecord(record), n);
        }
        ASSERT_EQ(f->Flush(), 0);
        f->Close();
        originals.push_back(Get(name));
    }

    // The generator is seeded with a given number, so a failing round can be repeated. Changing
    // the number or order of the rng calls below changes all files that follow.
    const auto [rounds, seed] = testsupport::FuzzRunFromEnvironment(200, 1129);
    std::mt19937 rng(seed);
    int opened = 0;
    // Opens the damaged bytes as a file of seed which and works on it.
    auto tryFile = [&](const std::string& bytes, size_t which, int round) {
        Put("Kaputt.dat", bytes);
        auto f = NewFile("Kaputt.dat");
        f->SetPassword(seeds[which].password);
        // Drawn for every file, so both ways of opening meet damaged headers. The modifying calls
        // further down run for writable tables alone.
        const bool readOnly = rng() % 2 == 0;
        try {
            f->Open(readOnly, false, nullptr, nullptr);
        } catch (const EZadEngine& e) {
            const int code = e.Code();
            // The codes that damage may lead to. Any other code, or an exception of another type,
            // fails the test.
            ASSERT_TRUE(code == kMsgReadError || code == kMsgInvalidCredentials ||
                        code == kMsgUnknownLevel || code == 124)
                << "round " << round << ": code " << code;
            ASSERT_FALSE(f->IsOpen());
            return;
        }
        ++opened;
        // Every record counted lies whole inside the file.
        ASSERT_LE(f->GetDataEnd(), bytes.size()) << "round " << round;
        std::vector<uint8_t> record(static_cast<size_t>(f->RecordSize()));
        const int32_t count = f->GetRecordCount();
        ASSERT_GE(count, 0);
        // Reads one record past the count, or stops at 51 for large counts, since a damaged header
        // may claim very many. Reading must answer 0 or -2 in either case.
        for (int32_t n = 1; n <= std::min(count, 50) + 1; ++n) {
            const int16_t read = f->ReadRecord(n, record);
            ASSERT_TRUE(read == 0 || read == -2) << read;
        }
        if (!readOnly) {
            const int32_t appended = f->AppendRecord(record);
            ASSERT_TRUE(appended == count + 1 || appended == -3) << appended;
            f->AssignRecordId(record);
            ASSERT_LE(f->DeleteLastRecord(), 0);
            ASSERT_TRUE(f->WriteIndexNames() == 0 || f->WriteIndexNames() == -3);
        }
        ASSERT_TRUE(f->Refresh() == 0);
        ASSERT_GE(f->ReadIndexNames(), -kMsgUnknownLevel);
        f->Flush();
        f->Close();
        // Bounds what the work above may leave on disk: a damaged count or offset must not blow
        // the file up. A file of 100 KB may end at 2 MiB at most, one of 3 MiB at 4 MiB.
        ASSERT_LE(std::filesystem::file_size(Path("Kaputt.dat")),
                  std::max<uint64_t>(bytes.size(), 1 << 20) + (1 << 20));
    };
    for (int round = 0; round < rounds; ++round) {
        const size_t which = rng() % originals.size();
        std::string bytes = originals[which];
        for (int i = 0, n = 1 + static_cast<int>(rng() % 6); i < n; ++i) {
            switch (rng() % 4) {
                case 0:  // the fixed fields at the start
                    // The XOR value lies between 1 and 255, never 0, so the byte really changes.
                    // The limit of 64 gives way to the file size, as an earlier change may have
                    // cut the file shorter.
                    bytes[rng() % std::min<size_t>(bytes.size(), 64)] ^=
                        static_cast<char>(1 + rng() % 255);
                    break;
                case 1:  // anywhere in the header or the records
                    bytes[rng() % bytes.size()] = static_cast<char>(rng());
                    break;
                case 2: {  // a 32-bit value at an edge
                    static const uint32_t kEdges[] = {0,      1,          0x7FFF,     0x8000,
                                                      0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
                    // Needs more than four bytes, or the modulo would divide by zero. The
                    // shortening case below therefore pads the file to at least 8 bytes, since up
                    // to six changes follow one another on the same bytes.
                    const size_t at = rng() % (bytes.size() - 4);
                    const uint32_t v = kEdges[rng() % std::size(kEdges)];
                    for (size_t k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>(v >> (8 * k));
                    break;
                }
                default:
                    bytes.resize(rng() % (bytes.size() + 1));
                    if (bytes.size() < 8) bytes.resize(8, '\0');
                    break;
            }
        }
        tryFile(bytes, which, round);
        // The ASSERTs in tryFile leave the lambda alone, so the loop has to ask whether one of
        // them failed.
        if (HasFatalFailure()) return;
    }
    // One kind of damage alone: the file cut at a random length, or one byte
    // of the stored record count changed.
    for (int round = 0; round < rounds; ++round) {
        // Even rounds cut, odd rounds alter one of the four count bytes. In the first loop several
        // changes may hide each other behind an early refusal; here the rest of the file is
        // intact. A cut may leave nothing at all, which is fine as no further change indexes into
        // it.
        const size_t which = rng() % originals.size();
        std::string bytes = originals[which];
        if (round % 2 == 0) {
            bytes.resize(rng() % (bytes.size() + 1));
        } else {
            bytes[RecordCountOffset(seeds[which].level) + rng() % 4] = static_cast<char>(rng());
        }
        tryFile(bytes, which, round);
        if (HasFatalFailure()) return;
    }
    // Without one successful open, none of the record checks would have run and the test would
    // pass without testing them.
    EXPECT_GT(opened, 0);
}

}  // namespace

// ---- Storing the RecordId key fields of an open file ----------------------------

TEST_F(DataFileTest, RecordIdKeyFieldsAreStoredInPlaceAtEveryLevel) {
    for (const int16_t level : {2, 4, 5}) {
        SCOPED_TRACE(level);
        const std::string name = "Ids" + std::to_string(level) + ".dat";
        const WideString password = level == 5 ? u"geheim" : u"";
        auto f =
            SmallTable(level, level == 5 ? kEncryptionRijndael : kEncryptionNone, password, name);
        ASSERT_EQ(f->AddColumn("Nr", kColumnRecordId, u"", u"", 0, 1), 0);
        ASSERT_EQ(f->CreateFile(nullptr, nullptr), 0);
        for (int32_t n = 1; n <= 3; ++n) {
            std::vector<uint8_t> record = SmallRecord(*f, n);
            f->AssignRecordId(record);
            ASSERT_EQ(f->AppendRecord(record), n);
        }
        ASSERT_EQ(f->Flush(), 0);
        const uint64_t dataStart = f->DataStart();

        // Two entries of five bytes: column number, slot size and type. The first fills bytes 0 to
        // 4, the second 5 to 9, and the zeros behind them mark the remaining entries as unused.
        // They read back as the names Name and Menge.
        uint8_t entries[kRecordIdKeyFieldsSize] = {};
        TzfMemory::WriteWord(entries, 0, 1);  // Name
        TzfMemory::WriteWord(entries, 2, 21);
        entries[4] = kColumnString;
        TzfMemory::WriteWord(entries, 5, 2);  // Menge
        TzfMemory::WriteWord(entries, 7, 2);
        entries[9] = kColumnSmallInt;
        ASSERT_EQ(f->StoreRecordIdKeyFields(entries, nullptr, nullptr), 0);
        // The key fields are overwritten where they lie. If the definition grew, the records would
        // have to move, and those already in the file would be read from the wrong place.
        EXPECT_EQ(f->DataStart(), dataStart);
        ASSERT_EQ(f->Flush(), 0);
        f->Close();

        auto again = Opened(name, password);
        EXPECT_EQ(again->GetRecordIdKeyNames(), "Name,Menge");
        EXPECT_EQ(again->GetRecordCount(), 3);
        EXPECT_EQ(again->GetNextRecordId(), 4);
        std::vector<uint8_t> record(static_cast<size_t>(again->RecordSize()));
        ASSERT_EQ(again->ReadRecord(2, record), 0);
        int32_t id = 0;
        again->GetRecordId(record, id);
        EXPECT_EQ(id, 2);
        // SmallRecord knows nothing of the fourth column, so its four bytes are taken over from
        // the record read. The id was checked on its own just before, and the comparison then
        // covers the other columns.
        std::vector<uint8_t> expected = SmallRecord(*again, 2);
        expected.resize(record.size(), 0);
        std::copy_n(record.begin() + static_cast<long>(again->ColumnOffset(4)), 4,
                    expected.begin() + static_cast<long>(again->ColumnOffset(4)));
        EXPECT_EQ(record, expected);
        again->Close();

        // A read-only open stores nothing.
        auto readOnly = Opened(name, password, true);
        EXPECT_EQ(readOnly->StoreRecordIdKeyFields(entries, nullptr, nullptr), -3);
    }
}
