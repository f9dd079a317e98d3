// Damaged journals after a writer died in the middle of a commit over three
// tables (fork and exec; the writer is killed before its commit record is
// deleted, when every table's pages are written): the folder then holds the
// tables at the new document, three journals that put them back, and the
// record. Whatever is damaged, the next session finds every table at the
// old document or every table at the new one, sound, or refuses every table
// of the commit with the damage code; no table opens torn, and a refused
// commit keeps its journals.
//
// The sweep takes every cut length and every single-byte change of each
// journal and of the record: in the suite every n-th of them (all within a
// file's first and last bytes, where its header and names lie), with
// BELVORA_CRASH_STRIDE=1 all of them, by hand. A run by hand may be split
// over processes: BELVORA_SWEEP_FILE=<name> takes only that file, and
// BELVORA_SWEEP_SHARD=k/n only the offsets that leave k divided by n.
//
// The random run damages one file at a time (bytes changed, the file cut, or
// both): in a folder the journals and the record, in a single-file database
// the file and its journal. It runs a few seeded variants in the suite;
// BELVORA_FUZZ_ITERATIONS=n runs n by hand and prints how each ended.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/local_session.h"
#include "engine/storage/compound_file.h"
#include "engine/storage/compound_file_format.h"
#include "engine/storage/spare_files.h"
#include "engine/storage/zf_memory.h"
#include "tests/engine/sql/document_rows.h"
#include "tests/support/child_process.h"
#include "tests/support/fuzz_run.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string kHelper = TABLE_CRASH_HELPER;
constexpr const char* kDatabase = "Firma.zdb";
constexpr size_t kTableCount = 3;
constexpr int kAnswerTimeoutMs = 120000;
// Variants the sweep takes in the suite, about; and the bytes at each end of
// a file that it takes whole.
constexpr size_t kSuiteVariants = 60;
constexpr size_t kEdgeBytes = 4;
constexpr int kSuiteRandomVariants = 6;
constexpr unsigned kRandomSeed = 93001;

using Files = std::map<std::string, std::string>;

enum class Outcome { kOld, kNew, kRefused, kMissing, kOtherError, kRaised, kTorn, kMixed };

const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::kOld:
            return "old state";
        case Outcome::kNew:
            return "new state";
        case Outcome::kRefused:
            return "refused as damaged";
        case Outcome::kMissing:
            return "reported missing (-37)";
        case Outcome::kOtherError:
            return "refused with another code";
        case Outcome::kRaised:
            return "an exception left the session";
        case Outcome::kTorn:
            return "opened torn";
        case Outcome::kMixed:
            return "some tables refused as damaged, the others open";
    }
    return "?";
}

bool IsJournalOrRecord(const std::string& name) {
    return name.ends_with(".jnl") || name.ends_with(".cmt");
}

// A fresh session opens the database at root and reads the tables: how it
// ended. A database refused as a whole counts as refused when the answer is
// the damage code. With write, tables that open whole take one more
// document, so that a damaged file is also written, flushed and closed.
// Raises what leaves the session. detail, when given, gets the answers and
// what was found wrong.
Outcome OpenAndCheck(const zad::AnsiString& root, bool write = false,
                     std::string* detail = nullptr) {
    std::string ignored;
    std::string& told = detail != nullptr ? *detail : ignored;
    told.clear();
    zad::TZadLocalSession session;
    session.Open(62);
    session.SetLocation(root);
    if (const int16_t opened = session.OpenDatabase(); opened < 0) {
        told = "database " + std::to_string(opened);
        session.Close();
        return opened == -37 ? Outcome::kMissing
               : opened == -2 ? Outcome::kRefused
                              : Outcome::kOtherError;
    }
    documents::Tables tables;
    size_t refused = 0;
    size_t otherwise = 0;
    for (size_t i = 0; i < kTableCount; ++i) {
        const int16_t slot = session.OpenTable(documents::kTables[i], zad::WideString(), 0,
                                               zad::TZadLocalSession::kSystemFlags);
        if (slot > 0) {
            tables.List.push_back(dynamic_cast<zad::TZadTable*>(
                session.GetRelation(static_cast<uint16_t>(slot))));
        } else if (session.GetServices()->LastErrorCode == -2) {
            ++refused;
        } else {
            ++otherwise;
            told += " " + documents::kTables[i] + " " + std::to_string(slot) + " (" +
                    std::to_string(session.GetServices()->LastErrorCode) + " " +
                    rtl::WideToAnsi(session.GetServices()->ErrorArgument) + ")";
        }
    }
    Outcome outcome = Outcome::kMixed;
    if (tables.List.size() == kTableCount) {
        int n = -1;
        const std::string problem = documents::CheckDocuments(tables, n);
        told = problem;
        outcome = !problem.empty()                          ? Outcome::kTorn
                  : n == documents::kFirstDocuments         ? Outcome::kOld
                  : n == documents::kFirstDocuments + 1     ? Outcome::kNew
                                                            : Outcome::kTorn;
        if (write && outcome != Outcome::kTorn) documents::SaveDocument(session, tables, n + 1);
    } else if (otherwise > 0) {
        outcome = Outcome::kOtherError;
    } else if (refused == kTableCount) {
        outcome = Outcome::kRefused;
    }
    session.Close();
    return outcome;
}

class JournalDamageTest : public ::testing::TestWithParam<bool> {
protected:
    bool Single() const { return GetParam(); }

    void SetUp() override {
        root_ = rtl::Utf8ToCp1252(dir_.path().string());
        if (Single()) {
            zad::TzfCompoundFileIntf::CreateCompoundFile(rtl::Utf8ToCp1252(dir_.File(kDatabase)));
            root_ += "/" + std::string(kDatabase);
        }
        zad::TZadLocalSession session;
        session.Open(61);
        session.SetLocation(root_);
        ASSERT_EQ(session.OpenDatabase(), 0);
        ASSERT_EQ(documents::MakeTables(session, kTableCount), 0);
        session.Close();
        made_ = Read();
        const Files& made = made_;
        // Counted once, then killed before the record goes (in a folder),
        // or halfway through the container's calls (in one file).
        const std::vector<std::string> counted = Write(0);
        ASSERT_FALSE(counted.empty());
        ASSERT_EQ(counted[0].rfind("calls ", 0), 0u) << counted[0];
        int64_t kill = 0;
        if (Single()) {
            kill = std::stoll(counted[0].substr(6)) / 2;
        } else {
            for (size_t k = 1; k < counted.size() && kill == 0; ++k) {
                if (counted[k].rfind("call delete ", 0) == 0 && counted[k].ends_with(".cmt")) {
                    kill = static_cast<int64_t>(k);
                }
            }
        }
        ASSERT_GT(kill, 0);
        PutBack(made);
        ASSERT_TRUE(Write(kill).empty());
        left_ = Read();
        if (!Single()) {
            size_t journals = 0;
            for (const auto& [name, bytes] : left_) journals += IsJournalOrRecord(name) ? 1 : 0;
            ASSERT_EQ(journals, kTableCount + 1) << "three journals and the record";
        }
    }

    // Runs the writer over the tables: one document, with secure flush,
    // killed before its k-th changing call (k >= 1). Its output lines.
    std::vector<std::string> Write(int64_t k) {
        std::vector<std::string> args = {dir_.path().string(), "documents", std::to_string(k), "0",
                                         std::to_string(zad::TZadLocalSession::kSystemFlags | 0x200),
                                         std::to_string(kTableCount), "1"};
        if (Single()) args.push_back("single");
        testsupport::ChildProcess child(kHelper, args);
        std::vector<std::string> lines;
        for (std::string line = child.ReadLine(kAnswerTimeoutMs); !line.empty();
             line = child.ReadLine(kAnswerTimeoutMs)) {
            lines.push_back(line);
        }
        const int code = child.Wait();
        EXPECT_EQ(code, k > 0 ? -1 : 0);
        return lines;
    }

    Files Read() const {
        Files files;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            if (zad::IsSpareFileName(entry.path().filename().string())) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            files[entry.path().filename().string()] =
                std::string(std::istreambuf_iterator<char>(in), {});
        }
        return files;
    }

    void PutBack(const Files& files) {
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            if (zad::IsSpareFileName(entry.path().filename().string())) continue;
            std::filesystem::remove(entry.path());
        }
        for (const auto& [name, bytes] : files) {
            std::ofstream(dir_.File(name), std::ios::binary) << bytes;
        }
    }

    // The left folder with file name's bytes replaced, opened by a fresh
    // session: how it ended. A refused commit must keep the damaged file.
    Outcome Try(const std::string& name, const std::string& bytes) {
        Files files = left_;
        files[name] = bytes;
        PutBack(files);
        Outcome outcome = Outcome::kRaised;
        try {
            outcome = OpenAndCheck(root_, Single(), &detail_);
        } catch (const std::exception& e) {
            detail_ = e.what();
        }
        if (outcome == Outcome::kRefused && IsJournalOrRecord(name) && Read()[name] != bytes) {
            ADD_FAILURE() << name << " was not kept";
        }
        return outcome;
    }


    testsupport::TempDir dir_;
    zad::AnsiString root_;
    Files made_;  // the tables before the writer
    Files left_;
    std::string detail_;  // of the last Try
};

INSTANTIATE_TEST_SUITE_P(Databases, JournalDamageTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "InOneFile" : "InAFolder"; });

// The sweep, over the journals and the record of a folder.
class JournalDamageSweepTest : public JournalDamageTest {};
INSTANTIATE_TEST_SUITE_P(Folder, JournalDamageSweepTest, ::testing::Values(false),
                         [](const auto&) { return "InAFolder"; });

// The single file's own journal.
class ContainerJournalDamageTest : public JournalDamageTest {};
INSTANTIATE_TEST_SUITE_P(Single, ContainerJournalDamageTest, ::testing::Values(true),
                         [](const auto&) { return "InOneFile"; });

// The sweep takes every n-th variant: n from the suite's budget, or as
// BELVORA_CRASH_STRIDE says.
size_t SweepStride(size_t variants) {
    bool bad = false;
    const auto given = testsupport::EnvironmentNumber("BELVORA_CRASH_STRIDE", 1 << 20, bad);
    if (given.has_value()) return std::max<size_t>(1, static_cast<size_t>(*given));
    return std::max<size_t>(1, variants / kSuiteVariants);
}

// The part of a sweep by hand this process takes (BELVORA_SWEEP_FILE,
// BELVORA_SWEEP_SHARD): a file name or all, and the offsets at % n == k.
struct SweepPart {
    std::string File;
    size_t K = 0;
    size_t N = 1;
    bool Whole() const { return File.empty() && N == 1; }
    bool Takes(const std::string& name, size_t at) const {
        return (File.empty() || name == File) && at % N == K;
    }
};

SweepPart SweepPartFromEnvironment() {
    SweepPart part;
    if (const char* file = std::getenv("BELVORA_SWEEP_FILE"); file != nullptr) part.File = file;
    if (const char* shard = std::getenv("BELVORA_SWEEP_SHARD"); shard != nullptr) {
        size_t k = 0;
        size_t n = 0;
        if (std::sscanf(shard, "%zu/%zu", &k, &n) == 2 && n > 0 && k < n) {
            part.K = k;
            part.N = n;
        } else {
            ADD_FAILURE() << "BELVORA_SWEEP_SHARD is k/n with k < n, not " << shard;
        }
    }
    return part;
}

}  // namespace

TEST_P(JournalDamageSweepTest, EveryCutAndChangedByteRecoversWholeOrRefusesTheCommit) {
    size_t variants = 0;
    for (const auto& [name, bytes] : left_) variants += IsJournalOrRecord(name) ? 2 * bytes.size() : 0;
    const size_t stride = SweepStride(variants);
    const SweepPart part = SweepPartFromEnvironment();
    std::map<Outcome, int> seen;
    for (const auto& [name, whole] : left_) {
        if (!IsJournalOrRecord(name)) continue;
        const auto taken = [&](size_t at) {
            return stride == 1 || at < kEdgeBytes || at + kEdgeBytes >= whole.size() ||
                   at % stride == 0;
        };
        for (size_t at = 0; at < whole.size(); ++at) {
            if (!taken(at) || !part.Takes(name, at)) continue;
            std::string changed = whole;
            changed[at] = static_cast<char>(changed[at] ^ 0xA5);
            for (const auto& [what, bytes] : {std::pair{"cut at ", whole.substr(0, at)},
                                              std::pair{"byte changed at ", changed}}) {
                const Outcome outcome = Try(name, bytes);
                ++seen[outcome];
                ASSERT_TRUE(outcome == Outcome::kOld || outcome == Outcome::kNew ||
                            outcome == Outcome::kRefused)
                    << name << " " << what << at << ": " << OutcomeName(outcome);
            }
        }
    }
    std::cout << "[ sweep    ] " << variants << " variants, every " << stride << ":";
    for (const auto& [outcome, count] : seen) std::cout << " " << OutcomeName(outcome) << " " << count << ";";
    std::cout << "\n";
    if (!part.Whole()) return;
    // The journals' damage refuses the commit; the record's leaves it whole.
    EXPECT_GT(seen[Outcome::kRefused], 0);
    EXPECT_GT(seen[Outcome::kOld], 0);
}

// Whichever journal of the commit is damaged, every table of it is refused
// with the damage code naming that journal, not the table's own.
TEST_P(JournalDamageSweepTest, EveryTableOfTheCommitIsRefusedNamingTheDamagedJournal) {
    for (const std::string& table : documents::kTables) {
        const std::string damaged = table + ".jnl";
        SCOPED_TRACE(damaged + " damaged");
        ASSERT_EQ(left_.count(damaged), 1u);
        Files files = left_;
        std::string& bytes = files[damaged];
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0xA5);
        PutBack(files);
        // Twice: the session that meets the damage first, and the next.
        for (int session = 0; session < 2; ++session) {
            zad::TZadLocalSession s;
            s.Open(64);
            s.SetLocation(root_);
            ASSERT_EQ(s.OpenDatabase(), 0);
            for (const std::string& name : documents::kTables) {
                EXPECT_LT(s.OpenTable(name, zad::WideString(), 0,
                                      zad::TZadLocalSession::kSystemFlags),
                          0)
                    << name;
                EXPECT_EQ(s.GetServices()->LastErrorCode, -2) << name;
                const std::string named = rtl::WideToAnsi(s.GetServices()->ErrorArgument);
                EXPECT_TRUE(named.ends_with("/" + damaged) || named.ends_with("\\" + damaged))
                    << name << " refused naming " << named;
            }
            s.Close();
        }
        EXPECT_EQ(Read()[damaged], bytes) << "kept for the repair tools";
    }
}

// A damaged journal of the single file refuses the database naming the
// journal, as a table's damaged journal is named, and stays as it was.
TEST_P(ContainerJournalDamageTest, TheDatabaseIsRefusedNamingTheDamagedJournal) {
    const std::string journal = std::string(kDatabase) + ".cjl";
    // The writer killed at the call after its first step's journal got its
    // name.
    const std::vector<std::string> counted = Write(0);
    int64_t kill = 0;
    for (size_t k = 1; k < counted.size() && kill == 0; ++k) {
        if (counted[k].rfind("call publish ", 0) == 0 && counted[k].ends_with(".cjl")) {
            kill = static_cast<int64_t>(k) + 1;
        }
    }
    ASSERT_GT(kill, 0);
    PutBack(made_);
    ASSERT_TRUE(Write(kill).empty());
    Files files = Read();
    ASSERT_EQ(files.count(journal), 1u) << "the killed writer left its step's journal";
    std::string& bytes = files[journal];
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0xA5);
    PutBack(files);
    // Twice: the session that meets the damage first, and the next.
    for (int session = 0; session < 2; ++session) {
        zad::TZadLocalSession s;
        s.Open(65);
        s.SetLocation(root_);
        EXPECT_EQ(s.OpenDatabase(), -2);
        EXPECT_EQ(s.GetServices()->LastErrorCode, -2);
        const std::string named = rtl::WideToAnsi(s.GetServices()->ErrorArgument);
        EXPECT_TRUE(named.ends_with("/" + journal)) << "refused naming " << named;
        s.Close();
    }
    EXPECT_EQ(Read()[journal], bytes) << "kept for the repair tools";
}

TEST_P(JournalDamageTest, RandomDamageNeverTearsACommit) {
    const testsupport::FuzzRun run = testsupport::FuzzRunFromEnvironment(kSuiteRandomVariants, kRandomSeed);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : left_) {
        if (Single() ? name.starts_with(kDatabase) : IsJournalOrRecord(name)) names.push_back(name);
    }
    ASSERT_FALSE(names.empty());
    std::mt19937 random(run.Seed);
    std::map<Outcome, int> seen;
    for (int i = 0; i < run.Count; ++i) {
        const std::string& name = names[random() % names.size()];
        std::string bytes = left_.at(name);
        const uint32_t kind = random() % 3;  // 0 bytes changed, 1 cut, 2 both
        std::string damage;
        if (kind != 1 && !bytes.empty()) {
            for (uint32_t n = 1 + random() % 8; n > 0; --n) {
                const size_t at = random() % bytes.size();
                bytes[at] = static_cast<char>(random() % 256);
                damage += " byte " + std::to_string(at);
            }
        }
        if (kind != 0) {
            bytes.resize(random() % (bytes.size() + 1));
            damage += " cut to " + std::to_string(bytes.size());
        }
        const Outcome outcome = Try(name, bytes);
        ++seen[outcome];
        // Damage to a journal or the record of a folder never tears the
        // commit. A damaged single file never raises and is never answered
        // as missing.
        if (!Single()) {
            EXPECT_TRUE(outcome == Outcome::kOld || outcome == Outcome::kNew ||
                        outcome == Outcome::kRefused)
                << "variant " << i << ", " << name << ": " << OutcomeName(outcome);
        } else {
            EXPECT_TRUE(outcome != Outcome::kRaised && outcome != Outcome::kMissing)
                << "variant " << i << ", " << name << damage << ": " << OutcomeName(outcome)
                << ": " << detail_;
            if (std::getenv("BELVORA_FUZZ_VERBOSE") != nullptr && outcome != Outcome::kOld &&
                outcome != Outcome::kNew && outcome != Outcome::kRefused) {
                std::cout << "[ variant  ] " << i << ", " << name << damage << ": "
                          << OutcomeName(outcome) << ": " << detail_ << "\n";
            }
        }
        if (HasFailure()) return;
    }
    std::cout << "[ random   ] " << run.Count << " variants:";
    for (const auto& [outcome, count] : seen) std::cout << " " << OutcomeName(outcome) << " " << count << ";";
    std::cout << "\n";
}

namespace {

// A single-file database whose container is damaged where its own checks
// look: header fields, the root directory, a table's entry, cuts. Each case
// starts from a fresh container holding the tables. Whatever the damage,
// nothing raises out of the session (opening, reading, writing, closing),
// the damage is answered with the damage code (never as a missing file),
// and no table opens torn.
class SingleFileDamageTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = rtl::Utf8ToCp1252(dir_.File(kDatabase));
        zad::TzfCompoundFileIntf::CreateCompoundFile(root_);
        {
            zad::TZadLocalSession session;
            session.Open(61);
            session.SetLocation(root_);
            ASSERT_EQ(session.OpenDatabase(), 0);
            ASSERT_EQ(documents::MakeTables(session, kTableCount), 0);
            session.Close();
        }
        std::ifstream in(dir_.File(kDatabase), std::ios::binary);
        fresh_ = std::string(std::istreambuf_iterator<char>(in), {});
        ASSERT_EQ(fresh_.size() % zad::kCompoundPageSize, 0u);
        ASSERT_FALSE(std::filesystem::exists(dir_.File(std::string(kDatabase) + ".cjl")));
    }

    static int32_t Field(const std::string& bytes, size_t at) {
        return zad::TzfMemory::ReadInteger(reinterpret_cast<const uint8_t*>(bytes.data()), at);
    }
    static void SetField(std::string& bytes, size_t at, int32_t value) {
        zad::TzfMemory::WriteInteger(reinterpret_cast<uint8_t*>(bytes.data()), at, value);
    }
    int32_t PageCount() const { return Field(fresh_, zad::kCompoundPageCountOffset); }
    // The byte where the root directory's entry of name starts (the entries
    // of a fresh database lie in the directory's first page).
    size_t EntryOf(const std::string& name) const {
        const int32_t rootSize = Field(fresh_, zad::kCompoundRootSizeOffset);
        for (int32_t at = 0; at + zad::kDirEntrySize <= std::min(rootSize, zad::kCompoundPageSize);
             at += zad::kDirEntrySize) {
            const size_t entry = size_t{zad::kCompoundPageSize} + static_cast<size_t>(at);
            if (fresh_.compare(entry, name.size() + 1, name.c_str(), name.size() + 1) == 0) {
                return entry;
            }
        }
        ADD_FAILURE() << name << " has no entry in the root directory's first page";
        return 0;
    }

    // detail: the answers, or what was raised.
    Outcome OpenDamaged(const std::string& bytes, std::string& detail) {
        std::filesystem::remove(dir_.File(kDatabase));
        std::ofstream(dir_.File(kDatabase), std::ios::binary) << bytes;
        try {
            return OpenAndCheck(root_, true, &detail);
        } catch (const std::exception& e) {
            detail = e.what();
            return Outcome::kRaised;
        }
    }

    testsupport::TempDir dir_;
    zad::AnsiString root_;
    std::string fresh_;
};

}  // namespace

TEST_F(SingleFileDamageTest, DamagedContainerIsReportedAsDamagedNeverMissingNorTorn) {
    std::string detail;
    ASSERT_EQ(OpenDamaged(fresh_, detail), Outcome::kOld) << detail;
    const int32_t pages = PageCount();
    const int32_t rootSize = Field(fresh_, zad::kCompoundRootSizeOffset);
    const size_t documentsEntry = EntryOf("Dokumente.dat");
    ASSERT_FALSE(HasFailure());
    // The root directory's size a whole number of entries, past its chain.
    const int32_t pastChain =
        (pages * zad::kCompoundPageSize / zad::kDirEntrySize) * zad::kDirEntrySize;
    ASSERT_GT(pastChain, zad::kCompoundPageSize);

    using Damage = std::function<void(std::string&)>;
    // refused: the whole database or every table answers the damage code;
    // otherwise the damaged table is refused and the others open whole.
    struct Case {
        const char* what;
        Damage damage;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"two bytes of the root directory's size changed (offset 18)",
         [](std::string& b) { b[18] = '\x01', b[19] = '\x00'; }, true},
        {"the root directory's size not whole entries",
         [&](std::string& b) { SetField(b, zad::kCompoundRootSizeOffset, rootSize + 1); }, true},
        {"the root directory's size past its chain",
         [&](std::string& b) { SetField(b, zad::kCompoundRootSizeOffset, pastChain); }, true},
        {"the page count past the file's end",
         [&](std::string& b) { SetField(b, zad::kCompoundPageCountOffset, pages + 1); }, true},
        {"the page count below the pages in use",
         [](std::string& b) { SetField(b, zad::kCompoundPageCountOffset, zad::kCompoundMinPageCount); },
         true},
        {"the free list's head past the pages",
         [&](std::string& b) { SetField(b, zad::kCompoundFreeHeadOffset, pages + 7); }, true},
        {"a format version above the engine's",
         [](std::string& b) { SetField(b, zad::kCompoundVersionOffset, zad::kCompoundVersion + 1); },
         true},
        {"cut inside the header", [](std::string& b) { b.resize(10); }, true},
        {"cut to the first page", [](std::string& b) { b.resize(zad::kCompoundPageSize); }, true},
        {"cut to half its pages",
         [&](std::string& b) { b.resize(size_t(pages / 2) * zad::kCompoundPageSize); }, true},
        {"a table's name without its end",
         [&](std::string& b) {
             std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(documentsEntry),
                         zad::kDirEntryNameField, 'D');
         },
         true},
        {"a table's first page past the pages",
         [&](std::string& b) {
             SetField(b, documentsEntry + zad::kDirEntryFirstPageOffset, pages + 3);
         },
         false},
        {"a table's first page the chain table's",
         [&](std::string& b) {
             SetField(b, documentsEntry + zad::kDirEntryFirstPageOffset, zad::kChainFilePage);
         },
         false},
        {"a table's size a negative number",
         [&](std::string& b) {
             std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(documentsEntry +
                                                                 zad::kDirEntrySizeOffset),
                         8, '\xF0');
         },
         false},
    };
    for (const Case& c : cases) {
        std::string bytes = fresh_;
        c.damage(bytes);
        const Outcome outcome = OpenDamaged(bytes, detail);
        if (c.refused) {
            EXPECT_EQ(outcome, Outcome::kRefused) << c.what << ": " << OutcomeName(outcome) << ": " << detail;
        } else {
            EXPECT_EQ(outcome, Outcome::kMixed) << c.what << ": " << OutcomeName(outcome) << ": " << detail;
        }
    }
}

// A single file whose first four bytes are no longer the container's (changed,
// or the file cut short of them) is a damaged database: OpenDatabase answers
// the damage code naming the file, never opens the folder it lies in (whose
// tables would then answer as missing), and leaves the file as it was.
TEST_F(SingleFileDamageTest, AFileThatNoLongerStartsAsAContainerIsDamagedNeverAFolder) {
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
    };
    const std::vector<Case> cases = {
        {"its first byte changed", [](std::string& b) { b[0] = static_cast<char>(b[0] ^ 0x5A); }},
        {"its first four bytes zero", [](std::string& b) { std::fill_n(b.begin(), 4, '\0'); }},
        {"its magic another file's", [](std::string& b) { b.replace(0, 4, "%PDF"); }},
        {"cut to three bytes", [](std::string& b) { b.resize(3); }},
        {"cut to one byte", [](std::string& b) { b.resize(1); }},
        {"cut to nothing", [](std::string& b) { b.clear(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = fresh_;
        c.damage(bytes);
        std::filesystem::remove(dir_.File(kDatabase));
        std::ofstream(dir_.File(kDatabase), std::ios::binary) << bytes;
        {
            zad::TZadLocalSession session;
            session.Open(63);
            session.SetLocation(root_);
            EXPECT_EQ(session.OpenDatabase(), -2);
            EXPECT_EQ(session.GetServices()->LastErrorCode, -2);
            EXPECT_EQ(rtl::WideToAnsi(session.GetServices()->ErrorArgument), root_);
            EXPECT_FALSE(session.IsOpen());
            session.Close();
        }
        std::string detail;
        EXPECT_EQ(OpenDamaged(bytes, detail), Outcome::kRefused) << detail;
        std::ifstream in(dir_.File(kDatabase), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
    }
}
