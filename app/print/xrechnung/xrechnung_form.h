#pragma once
// "XRechnung": the document in the editor as an electronic invoice. The
// fields are filled from the document when the form opens; the recipient's
// address from the customer (his XRechnung e-mail, else his e-mail). The
// seller is the client itself: its fields come from the client's own
// address ("Mandant") when they are empty, and what they show stays from
// one invoice to the next while the client is the same. Its contact is
// what was saved with the client's last XRechnung (Globals), else the
// address's one contact ("Ansprechpartner"), else the address's own
// contact person, telephone and e-mail. The XML is shown in an editable
// memo, saved with up to three attachments and handed to the mail client.
// A save writes the XML the fields make when it is pressed; the memo as
// the user edited it only while the fields still make what it was made
// from. The mail sends the saved file only while it is what a save would
// write now. The document comes through a TXRechnungQuelle (the editor
// gives it).

#include <QDialog>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "app/print/xrechnung/xrechnung_source.h"
#include "app/print/xrechnung/xrechnung_writer.h"
#include "engine/access/zad_query.h"

class QLineEdit;

namespace Ui {
class TFXMLzugferd;
}

namespace xrechnung {

class TFXMLzugferd : public QDialog {
    Q_OBJECT
public:
    // A child of the source's window.
    explicit TFXMLzugferd(TXRechnungQuelle& quelle);
    ~TFXMLzugferd() override;
    Ui::TFXMLzugferd& Controls() { return *ui; }

    // Clears and fills the fields, then generates.
    void FormShow();
    // Checks the document and rebuilds the memo; false with the message
    // shown.
    bool MakeXML();
    // Makes the XML from the fields as they stand, asks for a file,
    // inserts the attachments and writes it.
    void BBSpeichernClick();
    // Mails the last saved file, while it is what a save would write.
    void SpeedButton1Click();
    // Chooses and encodes the attachment of slot 0..2.
    void SBAnlageClick(int slot);
    void SpeedButton2Click();
    void SBKndASPsClick();
    void SBLieferAdrsClick();
    void BBKopfClick();

    // The values the writer gets, from the fields and the document.
    TXRechnungDaten Daten() const;
    const AnsiString& LetzteDatei() const { return letzteDatei_; }

private:
    struct Anlage {
        AnsiString Pfad, Name;
        QByteArray Base64;
    };
    // The XML the fields make now, its header comment dated zeit, under
    // the header template where there is one; Fehler set when it cannot be
    // made (kopfFehler: the template's fault).
    TXRErgebnis Erzeugen(const AnsiString& zeit, bool* kopfFehler = nullptr) const;
    // Whether the fields still make the XML last put into the memo.
    bool FelderWieErzeugt() const;
    // Whether the saved file is what a save would write now, apart from
    // the time in its header comment.
    bool GespeichertWieAngezeigt() const;
    // The attachment slots in use.
    std::vector<TXRAnlage> Anlagen() const;
    // Every field but the seller's.
    void FelderLeeren();
    static bool IstVerkaeuferfeld(const QLineEdit& feld);
    // Empty seller fields from the client's own address and its contact;
    // all of them emptied first when the client is another one.
    void VerkaeuferVorbelegen();
    // The client's own address into the seller fields (nurLeere: only into
    // the empty ones); false when there is none. qASP stays on its row.
    bool MandantLesen(bool nurLeere);
    // The seller's contact kept with the client for its next XRechnung.
    void KontaktMerken();
    // The customer's address for e-invoices: his XRechnung e-mail, else
    // his e-mail; empty without a customer.
    AnsiString EmpfaengerMail(const AnsiString& kundennummer);
    bool AnsprechpartnerWaehlen(const AnsiString& nummer, char art);
    // Runs a picker's queries on qASP; a failure is shown, qASP closed.
    void MitAbfrage(const std::function<void()>& aktion);
    void Fehler(const AnsiString& text, const AnsiString& caption = "Fehler...");

    TXRechnungQuelle& quelle_;
    std::unique_ptr<Ui::TFXMLzugferd> ui;
    dac::TZadQuery qASP{nullptr};
    std::array<Anlage, 3> anlagen_;
    AnsiString letzteDatei_;
    // The XML last made from the fields, the memo's text right after and
    // the time in its header comment: a memo that differs was edited by
    // hand.
    QString erzeugt_, erzeugtMemo_;
    AnsiString erzeugtZeit_;
    // What the last save wrote, and the time in its header comment.
    QByteArray gespeichert_;
    AnsiString gespeichertZeit_;
    // The client the seller's fields were filled for.
    AnsiString verkaeuferMandant_;
};

// The source's form, made on first use as a child of its window.
TFXMLzugferd& XRechnungFormular(TXRechnungQuelle& quelle);
// Fills the source's form from its document and shows it modally (the
// opener "TFXMLzugferd").
void XRechnungZeigen(TXRechnungQuelle& quelle);

}  // namespace xrechnung
