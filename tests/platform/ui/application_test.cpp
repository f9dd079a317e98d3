// The application object on a German desktop: Qt takes the environment's
// locale when it starts, but the process's numbers keep the C locale's
// point, so strtod and printf mean what the program's code means.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/child_process.h"

namespace {

// The helper: this program started again with LC_ALL=de_DE.UTF-8; its main
// made the application object.
TEST(Anwendung, DISABLED_Zahlen) {
    std::printf("bereit\n%s|%s|%.2f|%g\n", std::setlocale(LC_CTYPE, nullptr), std::localeconv()->decimal_point,
                2.5, std::strtod("2.75", nullptr));
    std::fflush(stdout);
}

TEST(Anwendung, NumbersKeepThePointOnAGermanDesktop) {
    const char* vorher = std::getenv("LC_ALL");
    const std::string alt = vorher != nullptr ? vorher : "";
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    auto kind = testsupport::StartHelperTest(QCoreApplication::applicationFilePath().toStdString(),
                                             "Anwendung.DISABLED_Zahlen", "bereit");
    if (vorher != nullptr) {
        setenv("LC_ALL", alt.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
    // The desktop's character set stays (file names, the terminal); the
    // numbers do not follow it.
    EXPECT_EQ(kind->ReadLine(), "de_DE.UTF-8|.|2.50|2.75")
        << "locale de_DE.UTF-8 missing? install the package locales-all";
    EXPECT_EQ(kind->Wait(), 0);
}

}  // namespace
