// The exchange beside Debian's Python dBase packages: files that
// python3-dbf writes are imported, and exported files are read back by
// python3-dbfread. Run with Debian's own interpreter; without the modules
// the test is skipped on a developer's machine and fails under CI.

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/engine/sql/dbase_fixture.h"
#include "tests/support/child_process.h"

namespace {

using sessiontest::Spec;

constexpr const char* kPython = "/usr/bin/python3";

// Runs the script in the folder with the arguments; its output lines, and
// "exit <code>" last when it failed.
std::vector<std::string> RunPython(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::ChildProcess child(kPython, argv);
    child.CloseInput();
    std::vector<std::string> lines;
    for (std::string line = child.ReadLine(); !line.empty(); line = child.ReadLine()) {
        lines.push_back(line);
    }
    const int code = child.Wait();
    if (code != 0) lines.push_back("exit " + std::to_string(code));
    return lines;
}

bool ModulesPresent() {
    return RunPython("import dbf, dbfread\nprint('ok')", {}) == std::vector<std::string>{"ok"};
}

class DbaseCrossCheckTest : public dbasetest::DbaseFixture {
protected:
    void SetUp() override {
        if (!ModulesPresent()) {
            if (std::getenv("CI") != nullptr) {
                FAIL() << "python3-dbf and python3-dbfread are missing (scripts/packages.txt)";
            }
            GTEST_SKIP() << "python3-dbf or python3-dbfread not installed";
        }
        DbaseFixture::SetUp();
    }
};

// Writes a table with three records, the second deleted, of the kind
// ("db3" or "fp") at the path.
const char* const kWriteScript = R"(
import sys, datetime, dbf
kind, path = sys.argv[1], sys.argv[2]
t = dbf.Table(path, 'name C(20); wert N(8,2); menge N(5,0); datum D; ok L; notiz M',
              dbf_type=kind, codepage='cp1252')
t.open(dbf.READ_WRITE)
t.append(('M\u00fcller', 12.5, 42, datetime.date(2024, 3, 15), True, 'Erste Zeile\r\nzweite'))
t.append(('weg', 1, 1, datetime.date(2000, 1, 1), False, 'gel\u00f6scht'))
t.append(('Lang', -3.25, -7, None, False, 'x' * 70000 + '!'))
dbf.delete(t[1])
t.close()
print('written')
)";

TEST_F(DbaseCrossCheckTest, ImportsWhatPythonDbfWrites) {
    for (const char* kind : {"db3", "fp"}) {
        SCOPED_TRACE(kind);
        ASSERT_EQ(RunPython(kWriteScript, {kind, dir.File("py.dbf")}),
                  std::vector<std::string>{"written"});
        EXPECT_TRUE(Exists(std::string(kind) == "fp" ? "py.fpt" : "py.dbt"));
        ASSERT_EQ(Import("py", "Neu"), 0) << Message();
        const uint16_t slot = OpenRead("Neu");
        ASSERT_GT(slot, 0);
        const auto rows = Rows(slot);
        session->CloseRelation(slot, true, true);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0], (std::vector<std::string>{"M\xFCller", "12.50", "42", "15.03.2024",
                                                     "True", "Erste Zeile\r\nzweite"}));
        EXPECT_EQ(rows[1], (std::vector<std::string>{"Lang", "-3.25", "-7", "", "False",
                                                     std::string(70000, 'x') + "!"}));
        ASSERT_EQ(session->DeleteTable("Neu", {}, {}, 0), 0);
        for (const char* file : {"py.dbf", "py.dbt", "py.fpt"}) std::filesystem::remove(dir.File(file));
    }
}

// Prints the fields, then every record (values by repr, dates ISO), then the
// number of deleted records.
const char* const kReadScript = R"(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding='cp1252', char_decode_errors='strict')
for f in t.fields:
    print('field', f.name, f.type, f.length, f.decimal_count)
for r in t:
    print('|'.join(v.isoformat() if hasattr(v, 'isoformat') else repr(v) for v in r.values()))
print('deleted', len(list(t.deleted)))
)";

TEST_F(DbaseCrossCheckTest, PythonDbfreadReadsTheExport) {
    zad::TZadFieldSpecList specs = {
        Spec("Name", zad::kColumnString, 12), Spec("Nr", zad::kColumnLongInt),
        Spec("Preis", zad::kColumnFloat, 2),  Spec("Datum", zad::kColumnDate),
        Spec("Aktiv", zad::kColumnBoolean),   Spec("Notiz", zad::kColumnMemo)};
    for (auto& spec : specs) spec.Flags = zad::kColumnFlagNullable;
    MakeTable("Kunden", specs,
              {{"M\xFCller", "7", "12.5", "15.03.2024", "True", "Zeile\r\n" + std::string(600, 'z')},
               {"Schulz", "-12", "", "", "False", ""}});
    ASSERT_EQ(Export("Kunden", "kunden"), 0) << Message();
    const auto lines = RunPython(kReadScript, {dir.File("kunden.dbf")});
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "field NAME C 12 0", "field NR N 11 0", "field PREIS N 15 2",
                         "field DATUM D 8 0", "field AKTIV L 1 0", "field NOTIZ M 10 0",
                         "'Müller'|7|12.5|2024-03-15|True|'Zeile\\r\\n" + std::string(600, 'z') +
                             "'",
                         "'Schulz'|-12|None|None|False|''", "deleted 0"}));
}

}  // namespace
