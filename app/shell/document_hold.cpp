#include "app/shell/document_hold.h"

#include "engine/access/zad_errors.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"

namespace shell {

using namespace rtl::literals;

namespace {

// The engine's code for a record another session edits (reported as
// -105).
constexpr int16_t kDatensatzBearbeitet = 105;

}  // namespace

TDokumentHalter::TDokumentHalter(dac::TZadDatabase& haupt) : haupt_(haupt) {
    // Unique among the connected databases of the process.
    db_.SetAutoDatabaseName(true);
    db_.SetDatabaseType(dac::dbtDirectory);
}

TDokumentHalter::~TDokumentHalter() {
    Loslassen();
}

int TDokumentHalter::Gehalten() const {
    return kopf_.Active() && kopf_.State() == db::dsEdit ? id_ : 0;
}

THalten TDokumentHalter::Halten(int id) {
    if (id != 0 && Gehalten() == id && !kopf_.Modified()) return THalten::Gehalten;
    Loslassen();
    if (id == 0) return THalten::Fehlt;
    db_.SetLocation(haupt_.Location());
    db_.SetPrivateDir(haupt_.PrivateDir());
    db_.Open();
    kopf_.SetDatabaseName(db_.DatabaseName());
    kopf_.SetTableName("Dokumente");
    kopf_.Open();
    if (!kopf_.Locate("ID", db::TVariant(id), {})) {
        Loslassen();
        return THalten::Fehlt;
    }
    try {
        kopf_.EditNow();
    } catch (const dac::EZezarADError& e) {
        Loslassen();
        if (e.EngineErrorCode == -kDatensatzBearbeitet) return THalten::Belegt;
        throw;
    } catch (...) {
        Loslassen();
        throw;
    }
    id_ = id;
    return THalten::Gehalten;
}

void TDokumentHalter::Loslassen() {
    id_ = 0;
    // Never raises: the editor is emptied whatever happens here, and a
    // session that cannot close keeps its lock only until the program ends.
    try {
        if (kopf_.Active()) {
            if (kopf_.State() != db::dsBrowse) kopf_.Cancel();
            kopf_.Close();
        }
    } catch (const std::exception&) {
    }
    try {
        if (db_.Connected()) db_.Close();
    } catch (const std::exception&) {
    }
}

AnsiString AnderswoBearbeitetMeldung() {
    return AnsiString(
        "Dokument wird an einem anderen Arbeitsplatz bearbeitet!\r\n\r\n"
        "Es kann erst geöffnet werden, wenn es dort gespeichert oder die Bearbeitung abgebrochen ist."_ansi);
}

AnsiString AnderswoBearbeitetSpeichernMeldung() {
    return AnsiString(
        "Dokument wird an einem anderen Arbeitsplatz bearbeitet!\r\n\r\n"
        "Die Änderungen hier werden nicht gespeichert."_ansi);
}

AnsiString AnderswoGeaendertMeldung() {
    return AnsiString(
        "Dokument wurde an einem anderen Arbeitsplatz geändert oder gelöscht, seit es hier "
        "geöffnet wurde!\r\n"
        "\r\nDie Änderungen hier werden nicht gespeichert, damit die dortigen erhalten bleiben."_ansi);
}

}  // namespace shell
