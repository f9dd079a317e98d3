#pragma once
// The editor's hold on the stored document it edits: the document's header
// row in Dokumente kept in edit, and with it record-locked, by a database
// session of its own for as long as the editor has the document. Another
// workstation that opens the document for editing meets the record lock and
// is refused ("Datensatz wird bereits editiert" is the engine's word for
// it); a session that dies leaves its record locks behind for the next one
// to clear, so a workstation that is killed holds nothing.
//
// A session of its own because the engine gives a session one record lock
// per table: the main session goes on writing other rows of Dokumente while
// a document is open. The save of a held document runs in this session and
// writes the header through the held row itself, so the record lock turns
// into the table's write lock of the save's transaction without a moment
// in which another session could take the row (document_store.h).

#include <functional>
#include <stdexcept>

#include "engine/access/zad_database.h"
#include "engine/access/zad_table.h"

namespace shell {

using rtl::AnsiString;

enum class THalten {
    Gehalten,
    // Another session holds the row (another workstation edits it).
    Belegt,
    // No such row.
    Fehlt,
};

class TDokumentHalter {
public:
    // The client folder and the folder for temporary files are taken from
    // haupt at each hold.
    explicit TDokumentHalter(dac::TZadDatabase& haupt);
    ~TDokumentHalter();
    TDokumentHalter(const TDokumentHalter&) = delete;
    TDokumentHalter& operator=(const TDokumentHalter&) = delete;

    // Holds the header row id (tried once: a row held elsewhere is told at
    // once). A row held before is let go first; the row held already and
    // unchanged stays held. Failures other than a held row raise.
    THalten Halten(int id);
    // Lets the row go and closes the session; nothing when none is held.
    // Never raises.
    void Loslassen();
    // The row held, 0 when none (a save through the row ends the hold).
    int Gehalten() const;

    // The session, connected while a row is held.
    dac::TZadDatabase& Datenbank() { return db_; }
    // The held row, in edit (while Gehalten() is not 0).
    dac::TZadTable& Kopf() { return kopf_; }

private:
    dac::TZadDatabase& haupt_;
    dac::TZadDatabase db_{nullptr};
    dac::TZadTable kopf_{nullptr};
    int id_ = 0;
};

// What a workstation is told when it opens a document another workstation
// has open for editing, and when its save finds the document held there.
AnsiString AnderswoBearbeitetMeldung();
AnsiString AnderswoBearbeitetSpeichernMeldung();
// What a save is told that finds the stored document changed (or deleted)
// by another workstation since it was loaded here.
AnsiString AnderswoGeaendertMeldung();
// What a payment and a write-off are told that find a document's header
// row held by another workstation.
AnsiString AnderswoBearbeitetBuchenMeldung();
AnsiString AnderswoBearbeitetAusbuchenMeldung();

// A write refused because another workstation holds a header row it
// writes; what() is the message for the user.
class EAnderswoGehalten : public std::runtime_error {
public:
    explicit EAnderswoGehalten(const AnsiString& meldung) : std::runtime_error(meldung) {}
};

// Runs schreiben, statements on db that write header rows of Dokumente,
// with the record-lock wait of db's session cut to a moment: a row another
// workstation holds for editing raises EAnderswoGehalten(meldung) at once
// instead of the connection's lock time waited out and the engine's text.
// The session's lock wait is set back afterwards; other failures pass as
// they are.
void OhneWartenAufGehaltene(dac::TZadDatabase& db, const AnsiString& meldung,
                            const std::function<void()>& schreiben);

}  // namespace shell
