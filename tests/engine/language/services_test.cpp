/*
 * Checks TZadServices, the object that holds one session's error state, solver, language driver,
 * variables and file systems. Each test works on a fresh object from the fixture and installs a
 * fake solver where it has to see what the services pass on. Errors flow from the services to the
 * solver, while definitions are evaluated by the solver on behalf of the variables. The driver
 * tests load real driver files from a folder named by the build and follow the name, the loaded
 * state and the comparison results together.
 */
#include "engine/language/services.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/storage/os_file_system.h"
#include "tests/support/fake_solver.h"
#include "tests/support/temp_dir.h"

using namespace zad;

namespace {

// The build has to define this macro. The folder holds files named RavURi60. plus the driver name,
// as the path test at the end spells out.
const std::string kDriverDir = ZAD_TEST_DRIVER_DIR;

class ServicesTest : public ::testing::Test {
protected:
    // GoogleTest constructs the fixture anew for each test, so no error, solver or driver carries
    // over from one test to the next.
    TZadServices services{3};

    // Installs a fake solver and returns it; the services own it.
    testsupport::FakeSolver& WithSolver() {
        auto solver = std::make_unique<testsupport::FakeSolver>(3);
        // The reference is taken before the move. Moving the unique_ptr hands over the pointer and
        // leaves the object where it is, so the reference stays good until the services replace or
        // drop their solver.
        testsupport::FakeSolver& fake = *solver;
        services.SetSolver(std::move(solver));
        return fake;
    }
};

}  // namespace

TEST_F(ServicesTest, Defaults) {
    EXPECT_EQ(services.SessionNumber, 3);
    EXPECT_EQ(services.Coder(), nullptr);
    EXPECT_EQ(services.Solver(), nullptr);
    // The star stands for no driver chosen yet. An empty name is a different state: it counts as a
    // choice and blocks later drivers.
    EXPECT_EQ(services.LanguageDriverName, "*");
    EXPECT_FALSE(services.Driver().IsLoaded());
    EXPECT_EQ(services.CompareFlags, 1);
    EXPECT_EQ(services.DecimalSeparator, ',');
    EXPECT_EQ(services.BlobBlockSize, 512);
    EXPECT_EQ(services.IndexPageSize, 4096);
    EXPECT_EQ(services.GetTransactionState(), 0);
    EXPECT_EQ(services.ErrorState, kErrorNone);
    EXPECT_EQ(services.GetErrorMessage(), u"");
    EXPECT_EQ(services.Variables.GetSlot(1)->Name, "T-Eingabe");
}

TEST_F(ServicesTest, LastError) {
    // The code is kept negated, 37 as -37, and the narrow argument is kept as wide text.
    services.SetError(37, "kunden.dat");
    EXPECT_EQ(services.ErrorState, kErrorRecorded);
    EXPECT_EQ(services.LastErrorCode, -37);
    EXPECT_EQ(services.GetErrorMessage(),
              u"Datei nicht gefunden oder Zugriff verweigert: \"kunden.dat\"");
    // An error already reported leaves the earlier one in place.
    services.SetError(kErrorAlreadyReported, "other");
    EXPECT_EQ(services.LastErrorCode, -37);
    EXPECT_EQ(services.ErrorArgument, u"kunden.dat");
    // A code without a message is recorded all the same.
    services.SetError(200, u"x");
    EXPECT_EQ(services.LastErrorCode, -200);
    EXPECT_EQ(services.GetErrorMessage(), u"");
    services.ClearError();
    EXPECT_EQ(services.ErrorState, kErrorNone);
    EXPECT_EQ(services.LastErrorCode, 0);
    EXPECT_EQ(services.ErrorArgument, u"");
}

TEST_F(ServicesTest, ErrorWithSourceReachesTheSolver) {
    testsupport::FakeSolver& solver = WithSolver();
    // Each tab in the source becomes one space. The length stays the same, so position 7 points at
    // the same character in both texts.
    services.SetErrorWithSource(25, u"a +", false, u"x\t:= a +\t1", 7);
    EXPECT_EQ(services.ErrorState, kErrorWithSource);
    EXPECT_EQ(services.LastErrorCode, -25);
    EXPECT_EQ(services.GetErrorMessage(), u"Syntax-Fehler im Ausdruck \"a +\"");
    EXPECT_EQ(services.ErrorSource, u"x := a + 1");
    EXPECT_EQ(services.ErrorPosition, 7);
    // The solver receives the positive code 25 while the services keep -25. The size is asserted
    // because the next lines index into the list.
    ASSERT_EQ(solver.raised.size(), 1u);
    EXPECT_EQ(solver.raised[0].code, 25);
    EXPECT_EQ(solver.raised[0].argument, u"a +");

    // Without force the first error keeps its text and source.
    services.SetErrorWithSource(50, u"y", false, u"other", 2);
    EXPECT_EQ(services.LastErrorCode, -25);
    EXPECT_EQ(services.ErrorSource, u"x := a + 1");
    EXPECT_EQ(solver.raised.size(), 1u);

    // Forced, the new error replaces it; the solver gets a short argument.
    const WideString longName(300, u'n');
    // Two limits apply. The services keep all 300 characters of the argument but the solver gets
    // the first 255, and position 70000 is held at 65535.
    services.SetErrorWithSource(50, longName, true, u"src", 70000);
    EXPECT_EQ(services.LastErrorCode, -50);
    EXPECT_EQ(services.ErrorArgument, longName);
    EXPECT_EQ(services.ErrorPosition, 65535);
    ASSERT_EQ(solver.raised.size(), 2u);
    EXPECT_EQ(solver.raised[1].argument, WideString(255, u'n'));

    // An error recorded without its source gets it.
    services.ClearError();
    services.SetError(44, u"Integer->String");
    // Code 44 was recorded with text but no source. This call contributes its source alone: its
    // own code 25 and its argument are dropped, and the state moves on to kErrorWithSource.
    services.SetErrorWithSource(25, u"ignored", false, u"s := 1", 3);
    EXPECT_EQ(services.LastErrorCode, -44);
    EXPECT_EQ(services.ErrorSource, u"s := 1");
    EXPECT_EQ(services.ErrorState, kErrorWithSource);
}

TEST_F(ServicesTest, ErrorWithSourceWithoutASolver) {
    // The error is recorded in full even when there is nobody to raise it to.
    services.SetErrorWithSource(25, u"a", false, u"\ta", 1);
    EXPECT_EQ(services.ErrorState, kErrorWithSource);
    EXPECT_EQ(services.ErrorSource, u" a");
    EXPECT_EQ(services.GetErrorMessage(), u"Syntax-Fehler im Ausdruck \"a\"");
}

TEST_F(ServicesTest, TheSolverEvaluatesDefinitions) {
    testsupport::FakeSolver& solver = WithSolver();
    TZadVariant today;
    today.SetString(u"12.12.2026");
    TZadVariant now;
    now.SetString(u"20:15");
    // The fake looks its answers up by the definition's code, so both entries must be in place
    // before CreatePredefined has the definitions evaluated.
    solver.definitions[std::string("\xC8\x05(\xCF\x21)")] = today;
    solver.definitions[std::string("\xC8\x04(\xCF\x22)")] = now;
    solver.usage = 5;
    services.Variables.CreatePredefined();
    // Creating the two definitions evaluates each once. Each GetValue below evaluates again, which
    // gives 2 + 2 = 4 at the end, so a value is not remembered between reads.
    EXPECT_EQ(solver.evaluations, 2);

    TZadVariant value;
    uint16_t flags = 0;
    const uint16_t todayNumber = services.Variables.Lookup("today");
    EXPECT_EQ(todayNumber, 8194);
    EXPECT_EQ(services.Variables.GetValue(todayNumber, 0, flags, value), 0);
    EXPECT_EQ(value.Str, u"12.12.2026");
    // The flags are the solver's usage value, set to 5 above, handed through by GetValue.
    EXPECT_EQ(flags, 5);
    EXPECT_EQ(services.Variables.GetValue(services.Variables.Lookup("now"), 0, flags, value), 0);
    EXPECT_EQ(value.Str, u"20:15");
    EXPECT_EQ(solver.evaluations, 4);

    // Without a solver a definition has no value.
    services.SetSolver(nullptr);
    EXPECT_EQ(services.Variables.GetValue(todayNumber, 0, flags, value), kVarNoValue);
}

TEST_F(ServicesTest, FileSystemsAndFolders) {
    TzfOSFileSystem database;
    TzfOSFileSystem external;
    // These two are passed by address and remain the test's own objects, whereas the directory
    // file system is handed over with its ownership.
    services.SetDatabaseFileSystem(&database);
    services.SetExternalFileSystem(&external);
    services.SetDirectoryFileSystem(std::make_unique<TzfOSFileSystem>());
    EXPECT_NE(services.DirectoryFileSystem(), nullptr);
    // An empty path or a lone separator selects the database. As soon as a folder is named,
    // relative or absolute, the external file system is chosen.
    EXPECT_EQ(services.FileSystemFor(""), &database);
    EXPECT_EQ(services.FileSystemFor("/"), &database);
    EXPECT_EQ(services.FileSystemFor("\\"), &database);
    EXPECT_EQ(services.FileSystemFor("daten/"), &external);
    EXPECT_EQ(services.FileSystemFor("/srv/daten"), &external);

    // An empty folder falls back to the system's temporary one, converted to the code page of the
    // stored name. A closing slash is added when missing and not doubled when present.
    services.SetPrivateDirectory("");
    EXPECT_EQ(services.PrivateDirectory,
              rtl::Utf8ToCp1252(std::filesystem::temp_directory_path().string()) + "/");
    services.SetPrivateDirectory("/srv/privat");
    EXPECT_EQ(services.PrivateDirectory, "/srv/privat/");
    services.SetPrivateDirectory("/srv/privat/");
    EXPECT_EQ(services.PrivateDirectory, "/srv/privat/");

    EXPECT_EQ(TZadServices::MaxKeyString(3), "\x7F\x7F\x7F");
    EXPECT_EQ(TZadServices::MaxKeyStringW(2), u"\x7F\x7F");
    // A negative length yields an empty string instead of being used as a size.
    EXPECT_EQ(TZadServices::MaxKeyString(-1), "");
}

TEST_F(ServicesTest, LanguageDriverIsLoadedWhenCurrent) {
    testsupport::FakeSolver& solver = WithSolver();
    services.SetDriverDirectory(kDriverDir);
    // Without a driver the built-in order applies, with a before b. The same call is repeated
    // after unloading to show that this order returns.
    EXPECT_LT(services.CompareStrings("a", "b", 0), 0);

    // A check loads and frees again.
    EXPECT_EQ(services.CheckLanguageDriver("good"), 0);
    EXPECT_FALSE(services.Driver().IsLoaded());
    EXPECT_EQ(services.LanguageDriverName, "*");

    EXPECT_EQ(services.SetLanguageDriver("good"), 0);
    EXPECT_TRUE(services.Driver().IsLoaded());
    EXPECT_EQ(services.LanguageDriverName, "good");
    // The driver compares now (backwards), with flags and 3 only.
    EXPECT_EQ(services.CompareStrings("a", "b", 0), 1);
    EXPECT_EQ(services.CompareStrings("b", "a", 7), -4);
    EXPECT_EQ(services.CompareWideStrings(u"a", u"b", 1), 2);
    // The lengths count, not the terminating zero: a is compared with ab, and the backward order
    // puts the shorter one last.
    EXPECT_EQ(services.CompareBuffers("ab", 1, "ab", 2, 0), 1);
    // The strings differ in length alone, 300 against 256, and still compare equal, so the part
    // beyond the compared length has no effect.
    EXPECT_EQ(services.CompareStrings(std::string(300, 'x'), std::string(256, 'x'), 0), 0);

    // The same name again loads nothing; another one is refused.
    EXPECT_EQ(services.SetLanguageDriver("good"), 0);
    // The name in use is checked before the file: with no driver loaded, this same name gives
    // kDriverInvalid instead.
    EXPECT_EQ(services.SetLanguageDriver("old"), kDriverOtherInUse);
    EXPECT_EQ(solver.LastErrorText, u"old");
    EXPECT_EQ(services.LanguageDriverName, "good");

    EXPECT_EQ(services.UnloadLanguageDriver(), 0);
    EXPECT_EQ(services.LanguageDriverName, "*");
    EXPECT_FALSE(services.Driver().IsLoaded());
    EXPECT_LT(services.CompareStrings("a", "b", 0), 0);
}

TEST_F(ServicesTest, LanguageDriversThatAreRefused) {
    testsupport::FakeSolver& solver = WithSolver();
    services.SetDriverDirectory(kDriverDir);
    struct Case {
        const char* name;
        int16_t result;
        bool namedInSolver;
    };
    const Case cases[] = {
        {"old", kDriverInvalid, true},
        {"incomplete", kDriverInvalid, false},
        {"missing", kDriverInvalid, false},
        {"unsupported", kDriverUnsupported, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the name left by the first case would still be there when the later cases
        // expect an empty text.
        solver.LastErrorText.clear();
        EXPECT_EQ(services.SetLanguageDriver(c.name), c.result);
        EXPECT_EQ(services.CheckLanguageDriver(c.name), c.result);
        EXPECT_FALSE(services.Driver().IsLoaded());
        EXPECT_EQ(services.LanguageDriverName, "*");
        EXPECT_EQ(solver.LastErrorText, c.namedInSolver ? rtl::AnsiToWide(c.name) : u"");
    }

    // Without a solver the refusal is the same.
    services.SetSolver(nullptr);
    EXPECT_EQ(services.SetLanguageDriver("old"), kDriverInvalid);

    // An empty name means no driver; from then on no other may come.
    EXPECT_EQ(services.SetLanguageDriver(""), 0);
    EXPECT_EQ(services.LanguageDriverName, "");
    EXPECT_EQ(services.SetLanguageDriver("good"), kDriverOtherInUse);
}

TEST_F(ServicesTest, ADriverNameIsNeverAPath) {
    // A folder whose name makes the joined path climb back to a real driver:
    // loaded as a path, the name would reach it.
    testsupport::TempDir dir;
    // The folder has to exist, because the system resolves the x/.. part of the path by walking
    // through it.
    std::filesystem::create_directory(dir.path() / "RavURi60.x");
    const std::filesystem::path target = std::filesystem::canonical(kDriverDir);
    std::string climb = "x/..";
    // One step up is added for each folder below the root. For /tmp/abc that is two, so the path
    // leaves RavURi60.x, climbs to the root and goes down again to the driver. The canonical path
    // is counted because .. follows the real folders, not symbolic links.
    for (const auto& part : std::filesystem::canonical(dir.path())) {
        if (part != "/") climb += "/..";
    }
    climb += target.string() + "/RavURi60.good";
    const std::string folder = dir.path().string() + "/";
    // Proves that the joined path does reach a driver file, so the refusal below comes from the
    // name and not from a missing file.
    ASSERT_TRUE(std::filesystem::exists(folder + "RavURi60." + climb));

    services.SetDriverDirectory(folder);
    // The names cover both slashes, a drive colon, the parent folder and an embedded zero. The
    // last one needs its length of 6, since the string would otherwise end at the zero and read
    // good.
    const std::string names[] = {climb, target.string() + "/RavURi60.good", "x\\y", "c:good",
                                 "..",  std::string("good\0x", 6)};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(services.SetLanguageDriver(name), kDriverInvalid);
        EXPECT_FALSE(services.Driver().IsLoaded());
    }
    EXPECT_TRUE(IsPlainDriverName("GER"));
    EXPECT_TRUE(IsPlainDriverName("de.DE"));
    // An empty name is not plain, yet SetLanguageDriver accepts it as no driver, so it has to be
    // handled apart from this check.
    EXPECT_FALSE(IsPlainDriverName(""));
}
