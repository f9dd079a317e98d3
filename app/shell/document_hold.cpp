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

// How long a write waits for a header row another session has locked: long
// enough for another workstation's own write of the row to end, far
// shorter than a hold lasts.
constexpr int32_t kKurzWarten = 500;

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

AnsiString AnderswoBearbeitetBuchenMeldung() {
    return AnsiString(
        "Dokument wird an einem anderen Arbeitsplatz bearbeitet!\r\n\r\n"
        "Die Zahlung kann erst gebucht werden, wenn es dort gespeichert oder die Bearbeitung abgebrochen ist."_ansi);
}

AnsiString AnderswoBearbeitetAusbuchenMeldung() {
    return AnsiString(
        "Dokument wird an einem anderen Arbeitsplatz bearbeitet!\r\n\r\n"
        "Es wird nichts ausgebucht, bis es dort gespeichert oder die Bearbeitung abgebrochen ist."_ansi);
}

void OhneWartenAufGehaltene(dac::TZadDatabase& db, const AnsiString& meldung,
                            const std::function<void()>& schreiben) {
    struct Zuruecksetzen {
        dac::TZadDatabase& db;
        ~Zuruecksetzen() { db.SetSessionLockWait(db.LockTimeout()); }
    } zuruecksetzen{db};
    db.SetSessionLockWait(kKurzWarten);
    try {
        schreiben();
    } catch (const dac::EZezarADError& e) {
        if (e.EngineErrorCode == -kDatensatzBearbeitet) throw EAnderswoGehalten(meldung);
        throw;
    }
}

AnsiString AnderswoGeaendertMeldung() {
    return AnsiString(
        "Dokument wurde an einem anderen Arbeitsplatz geändert oder gelöscht, seit es hier "
        "geöffnet wurde!\r\n"
        "\r\nDie Änderungen hier werden nicht gespeichert, damit die dortigen erhalten bleiben."_ansi);
}

}  // namespace shell
