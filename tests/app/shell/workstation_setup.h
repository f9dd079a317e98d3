#pragma once
// A workstation of the tests on a shared folder, in this process: the
// program folder dir/prog with the shared "Daten" in it, a home and a
// runtime folder of its own, its host name, the day.

#include <QSettings>
#include <QString>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/shell/clock.h"
#include "app/shell/program_paths.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/application.h"

namespace testsupport {

inline void Arbeitsplatz(const std::filesystem::path& dir, const std::string& rechner) {
    namespace fs = std::filesystem;
    const fs::path home = dir / ("home-" + rechner);
    const fs::path run = dir / ("run-" + rechner);
    fs::create_directories(dir / "prog" / "Daten");
    fs::create_directories(home);
    fs::create_directories(run);
    fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QString::fromStdString((home / ".config").string()));
    shell::SetProgrammOrdner((dir / "prog").string());
    const rtl::AnsiString name = rechner;
    shell::SetRechnername(&name);
    shell::SetToday(rtl::EncodeDate(2026, 12, 13));
    ui::Application().ResetTerminated();
}

}  // namespace testsupport
