/*
 * Keeps the last user, client and data root of a computer behind one interface, with the store
 * chosen once in the constructor. Every read opens the store anew and nothing is cached, so a read
 * sees what was last written. File reads go through Zeilen, whose line order has to match the
 * order in which Schreiben puts the values out.
 */
#include "app/shell/workstation_settings.h"

#include <QSettings>
#include <QString>

#include <fstream>
#include <sstream>
#include <vector>

#include "app/shell/program_paths.h"
#include "platform/rtl/file_replace.h"
#include "platform/ui/qt_text.h"

namespace shell {
namespace {

using ui::FromQt;
using ui::ToQt;

constexpr const char* kGruppe = "5.0";

QSettings Registry() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("NORVEX"),
                     QStringLiteral("Belvora"));
}



}  // namespace

TArbeitsplatz::TArbeitsplatz(bool regModus, const AnsiString& folder, const AnsiString& rechner)
    : regModus_(regModus), folder_(folder), rechner_(rechner) {}

bool TArbeitsplatz::Zeilen(std::vector<AnsiString>& lines) const {
    if (!HatDatei()) return false;
    std::ifstream in(Native(DateiName()), std::ios::binary);
    if (!in) return false;
    std::string line;
    // Lines are appended and the limit counts what is already there, so callers pass an empty
    // vector.
    while (lines.size() < 3 && std::getline(in, line)) {
        // The file is opened in binary and getline cuts at LF only, so a file with CR LF would
        // leave a CR at the end of each value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(rtl::Utf8ToCp1252(line));
    }
    // Reaching the end early is no failure: a file of one line succeeds, and each caller checks
    // that the line it wants is there.
    return !in.bad();
}

AnsiString TArbeitsplatz::MandantLesen() const {
    if (regModus_) {
        QSettings reg = Registry();
        if (!reg.childGroups().contains(QString::fromLatin1(kGruppe))) return kKeinMandant;
        reg.beginGroup(QString::fromLatin1(kGruppe));
        const AnsiString mandant = FromQt(reg.value(QStringLiteral("Mandant")).toString());
        return mandant.empty() ? AnsiString(kKeinMandant) : mandant;
    }
    std::vector<AnsiString> lines;
    if (!Zeilen(lines) || lines.size() < 2) return kKeinMandant;
    return lines[1];
}

bool TArbeitsplatz::LetzterBenutzerLesen(AnsiString& name) const {
    if (regModus_) {
        QSettings reg = Registry();
        if (!reg.childGroups().contains(QString::fromLatin1(kGruppe))) return false;
        reg.beginGroup(QString::fromLatin1(kGruppe));
        const QVariant value = reg.value(QStringLiteral("LastUser"));
        // Only a missing value counts as none. A stored empty name is returned as it is, whereas
        // an empty client becomes "xxx".
        if (!value.isValid()) return false;
        name = FromQt(value.toString());
        return true;
    }
    std::vector<AnsiString> lines;
    if (!Zeilen(lines) || lines.empty()) return false;
    name = lines[0];
    return true;
}

bool TArbeitsplatz::Schreiben(const AnsiString& benutzer, const AnsiString& mandant,
                              const AnsiString& datenpfad, bool withUser) const {
    if (regModus_) {
        QSettings reg = Registry();
        reg.beginGroup(QString::fromLatin1(kGruppe));
        reg.setValue(QStringLiteral("Datenpfad"), ToQt(datenpfad));
        reg.setValue(QStringLiteral("Mandant"), ToQt(mandant));
        if (withUser) reg.setValue(QStringLiteral("LastUser"), ToQt(benutzer));
        reg.endGroup();
        // Forces the write now, so that status() reports its outcome and not just that of the
        // setValue calls.
        reg.sync();
        return reg.status() == QSettings::NoError;
    }
    // Having no host name is not an error; callers get true although nothing is stored.
    if (!HatDatei()) return true;
    std::ostringstream text;
    text << rtl::Cp1252ToUtf8(benutzer) << '\n'
         << rtl::Cp1252ToUtf8(mandant) << '\n'
         << rtl::Cp1252ToUtf8(datenpfad) << '\n';
    // Replaced whole through a temporary file of its own (the folder is
    // shared): a process killed meanwhile leaves the old settings, never
    // half of the new ones, and nothing planted at a name is written through.
    return rtl::ReplaceFile(Native(DateiName()), text.str()) == 0;
}

}  // namespace shell
