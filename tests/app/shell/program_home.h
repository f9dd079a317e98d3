#pragma once
// A program folder and a home of a test's own: the main form finds its
// data root, workstation file, INI store and runtime folder there, on the
// host "testpc", today 13.12.2026.

#include <QSettings>

#include <cstdlib>
#include <filesystem>

#include "app/shell/clock.h"
#include "app/shell/program_paths.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/application.h"

namespace testsupport {

// Makes dir/prog and dir/home and points the program at them.
inline void ProgrammUmgebung(const std::filesystem::path& dir, std::filesystem::path& programm,
                             std::filesystem::path& home) {
    namespace fs = std::filesystem;
    programm = dir / "prog";
    home = dir / "home";
    fs::create_directories(programm);
    fs::create_directories(home);
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QString::fromStdString((home / ".config").string()));
    shell::SetProgrammOrdner(programm.string());
    const rtl::AnsiString rechner = "testpc";
    shell::SetRechnername(&rechner);
    shell::SetToday(rtl::EncodeDate(2026, 12, 13));
    ui::Application().ResetTerminated();
}

// Points the program back at its own folders.
inline void ProgrammUmgebungAufheben() {
    shell::SetProgrammOrdner("");
    shell::SetRechnername(nullptr);
    shell::SetToday(-1);
}

}  // namespace testsupport
