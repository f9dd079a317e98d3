/*
 * Works out the program, data, workstation and temporary folders and the host name, as
 * Windows-1252 text. Overrides kept in function-local statics win over what Qt reports until their
 * setters clear them.
 */
#include "app/shell/program_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QSysInfo>

#include <filesystem>
#include <optional>

#include "platform/ui/qt_text.h"

namespace shell {
namespace {

using ui::FromQt;
using ui::ToQt;

AnsiString& ProgrammOverride() {
    static AnsiString folder;
    return folder;
}

// An optional, because an empty host name is a valid override here, while an empty program folder
// means that none is set.
std::optional<AnsiString>& RechnerOverride() {
    static std::optional<AnsiString> name;
    return name;
}


AnsiString WithSlash(AnsiString folder) {
    // An empty folder becomes "/", which is why SetProgrammOrdner tests for empty before calling
    // this.
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

std::string Native(const AnsiString& path) {
    return rtl::Cp1252ToUtf8(path);
}

AnsiString FromNative(const std::string& path) {
    return rtl::Utf8ToCp1252(path);
}

AnsiString ProgrammOrdner() {
    if (!ProgrammOverride().empty()) return ProgrammOverride();
    return WithSlash(FromQt(QCoreApplication::applicationDirPath()));
}

void SetProgrammOrdner(const AnsiString& folder) {
    ProgrammOverride() = folder.empty() ? AnsiString() : WithSlash(folder);
}

AnsiString DatenWurzel(const AnsiString& programmOrdner) {
    std::error_code error;
    const AnsiString beside = programmOrdner + "Daten";
    // With the error code, a path that cannot be examined counts as no directory instead of
    // throwing.
    if (std::filesystem::is_directory(Native(beside), error)) return beside;
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return FromQt(appData) + "/Daten";
}

AnsiString ArbeitsplatzOrdner(const AnsiString& datenWurzel) {
    const size_t slash = datenWurzel.find_last_of('/');
    // "/srv/x/Daten" gives "/srv/x/"; a root without any slash gives an empty folder.
    return slash == AnsiString::npos ? AnsiString() : datenWurzel.substr(0, slash + 1);
}

AnsiString TempOrdner() {
    return FromQt(QDir::tempPath());
}

AnsiString Rechnername() {
    if (RechnerOverride()) return *RechnerOverride();
    return FromQt(QSysInfo::machineHostName());
}

void SetRechnername(const AnsiString* name) {
    if (name == nullptr) {
        RechnerOverride().reset();
    } else {
        RechnerOverride() = *name;
    }
}

}  // namespace shell
