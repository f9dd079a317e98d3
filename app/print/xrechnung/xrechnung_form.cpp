/*
 * Fills a dialog from an invoice document, turns the field contents into e-invoice XML, and saves
 * that XML with attachments or hands the saved file to the mail client. Opening runs FormShow,
 * which loads the fields, completes the seller from the database and ends in MakeXML. From then on
 * the fields are the source: Daten collects them, Erzeugen makes the XML, and MakeXML puts it into
 * the memo. The form remembers the last generated text, its memo form and its time, and likewise
 * the last saved bytes. Saving and mailing compare against these to notice hand edits and later
 * changes. The database lookups share the one query qASP, so opening the next one gives up the row
 * of the one before.
 */
#include "app/print/xrechnung/xrechnung_form.h"

#include <QFile>
#include <QFileInfo>

#include <vector>

#include "app/print/mail_message.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/number_format.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/field_limit.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFXMLzugferd.h"

namespace xrechnung {
namespace {

using namespace rtl::literals;
using ui::FromQt;
using ui::ToQt;

AnsiString T(const QLineEdit* e) {
    return FromQt(e->text());
}
void T(QLineEdit* e, const AnsiString& text) {
    e->setText(ToQt(text));
}

// A date on or after 01.01.2000 as "dd.MM.yyyy"; none before.
AnsiString DatumAb2000(rtl::TDateTime dt) {
    // The year test also covers an unset date: a day value of 0 decodes to a year before 2000 and
    // so gives empty text, which the fields show as no date.
    int y = 0, m = 0, d = 0;
    rtl::DecodeDate(dt, y, m, d);
    return y >= 2000 ? rtl::FormatDateTime("dd.mm.yyyy", dt) : AnsiString();
}

// SBAnlageClick uses this as the caption for each of its error messages, including those for an
// unreadable or too large file.
const QString kFalschesFormat = QStringLiteral("Fehler, falsches Format der Anlage!");

// A field filled from stored data: always, or only while it is empty.
void Setzen(QLineEdit* e, const AnsiString& text, bool nurLeere) {
    if (!nurLeere || e->text().isEmpty()) T(e, text);
}

// The widths of the columns the seller's contact is kept in (Globals).
constexpr int kKontaktName = 40;
constexpr int kKontaktTelefon = 40;
constexpr int kKontaktMail = 80;

}  // namespace

// The source's window becomes the Qt parent and therefore deletes the form. The source itself is
// held by reference and must live as long as the form does.
TFXMLzugferd::TFXMLzugferd(TXRechnungQuelle& quelle)
    : QDialog(quelle.Fenster()), quelle_(quelle), ui(std::make_unique<Ui::TFXMLzugferd>()) {
    ui->setupUi(this);
    qASP.SetDatabaseName("Datenbank");
    connect(ui->BBRefresh, &QPushButton::clicked, this, [this] { MakeXML(); });
    connect(ui->BBSpeichern, &QPushButton::clicked, this, [this] { BBSpeichernClick(); });
    connect(ui->BitBtn2, &QPushButton::clicked, this, [this] { done(ui::mrOk); });
    connect(ui->BBKopf, &QPushButton::clicked, this, [this] { BBKopfClick(); });
    connect(ui->SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(ui->SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(ui->SBKndASPs, &QToolButton::clicked, this, [this] { SBKndASPsClick(); });
    connect(ui->SBLieferAdrs, &QToolButton::clicked, this, [this] { SBLieferAdrsClick(); });
    connect(ui->SBAnlage, &QToolButton::clicked, this, [this] { SBAnlageClick(0); });
    connect(ui->SBAnlage2, &QToolButton::clicked, this, [this] { SBAnlageClick(1); });
    connect(ui->SBAnlage3, &QToolButton::clicked, this, [this] { SBAnlageClick(2); });
    // finished is emitted whichever way the dialog is ended through done, so the query does not
    // stay open behind a closed form.
    connect(this, &QDialog::finished, this, [this] { qASP.Close(); });
    // The contact fields are limited to the column widths because KontaktMerken writes their text
    // back into Globals.
    ui::FeldgrenzeSetzen(*ui->EdVerkASPName, kKontaktName);
    ui::FeldgrenzeSetzen(*ui->EdVerkASPTel, kKontaktTelefon);
    ui::FeldgrenzeSetzen(*ui->EdVerkASPMail, kKontaktMail);
}

// Defined here, where ui_TFXMLzugferd.h is included: the unique_ptr can delete the Ui class only
// where that is a complete type, and the header merely declares it.
TFXMLzugferd::~TFXMLzugferd() = default;

void TFXMLzugferd::Fehler(const AnsiString& text, const AnsiString& caption) {
    ui::MessageDlg(caption, text, ui::mtError, ui::mbOK);
}

// Emptying the line edits also releases the attachment slots, because Anlagen goes by the text of
// EdAnhang1 to EdAnhang3 and not by what anlagen_ still holds. The cleared file label makes
// SpeedButton1Click refuse to mail until this invoice has been saved, although letzteDatei_ still
// names the previous file.
void TFXMLzugferd::FelderLeeren() {
    ui->LXMLDatei->clear();
    // The seller is the client itself: what it shows stays for the next
    // invoice.
    for (QLineEdit* e : findChildren<QLineEdit*>()) {
        if (!IstVerkaeuferfeld(*e)) e->clear();
    }
}

// The object name decides, so a field renamed in the form changes sides. EdVerkOrt is a seller
// field; EdVertragsnummer is not, as it differs at the sixth letter.
bool TFXMLzugferd::IstVerkaeuferfeld(const QLineEdit& feld) {
    return feld.objectName().startsWith(QLatin1String("EdVerk"));
}

// Works from the most specific source to the most general: what the fields already show, then
// Globals, then a single contact person, then the address row. Each step fills only what the
// earlier ones left empty.
void TFXMLzugferd::VerkaeuferVorbelegen() {
    const AnsiString mandant = quelle_.Mandantenordner();
    // On first use the remembered client is empty, so any named client counts as a change and is
    // recorded here. Without the clearing, the previous client's bank and tax data would stay,
    // because MandantLesen(true) skips filled fields.
    if (mandant != verkaeuferMandant_) {
        for (QLineEdit* e : findChildren<QLineEdit*>())
            if (IstVerkaeuferfeld(*e)) e->clear();
        verkaeuferMandant_ = mandant;
    }
    MitAbfrage([this] {
        if (!MandantLesen(true)) return;
        auto f = [this](const char* n) { return qASP.FieldByName(n)->AsString(); };
        // The address's own contact person, telephone and e-mail, for what
        // stays empty below.
        const AnsiString asp = f("ASP"), telefon = f("Telefon"), mail = f("EMail");
        // The number and the three values above are copied now because qASP is reopened on other
        // tables below, and f reads whatever row is current then.
        const AnsiString nummer = f("Nummer");
        // The contact is treated as a unit: with just a name present, neither Globals nor the
        // contact table is asked, so a stored telephone number of another person is not put beside
        // it.
        if (ui->EdVerkASPName->text().isEmpty() && ui->EdVerkASPTel->text().isEmpty() &&
            ui->EdVerkASPMail->text().isEmpty()) {
            // What was saved with the client's last XRechnung.
            qASP.Close();
            qASP.SQL().Clear();
            qASP.SQL().Add("SELECT XRechnungASP, XRechnungTelefon, XRechnungEMail FROM Globals");
            qASP.Open();
            if (!qASP.Eof()) {
                T(ui->EdVerkASPName, f("XRechnungASP"));
                T(ui->EdVerkASPTel, f("XRechnungTelefon"));
                T(ui->EdVerkASPMail, f("XRechnungEMail"));
            }
        }
        int32_t n = 0;
        // Tested again because Globals may have had no row or three empty columns. TryStrToInt
        // comes last and sets n, which is used only inside this block.
        if (ui->EdVerkASPName->text().isEmpty() && ui->EdVerkASPTel->text().isEmpty() &&
            ui->EdVerkASPMail->text().isEmpty() && rtl::TryStrToInt(nummer, n)) {
            // The client's contact when it has only one; of several the
            // user chooses one through the seller button.
            qASP.Close();
            qASP.SQL().Clear();
            qASP.SQL().Add("SELECT * FROM Ansprechpartner WHERE Art='A' AND Nummer=:Nummer");
            qASP.Params().ParamByName("Nummer")->SetAsInteger(n);
            qASP.Open();
            if (!qASP.Eof()) {
                // The first row is copied before Next moves off it. With one row, Next reaches the
                // end and the copies are used; with two, it does not, and the fields stay empty
                // for the address's own values below.
                const AnsiString name = f("Name"), tel = f("Telefon"), email = f("EMail");
                qASP.Next();
                if (qASP.Eof()) {
                    T(ui->EdVerkASPName, name);
                    T(ui->EdVerkASPTel, tel);
                    T(ui->EdVerkASPMail, email);
                }
            }
        }
        // These three work field by field, so a contact found above without a telephone number
        // still gets the one from the address.
        Setzen(ui->EdVerkASPName, asp, true);
        Setzen(ui->EdVerkASPTel, telefon, true);
        Setzen(ui->EdVerkASPMail, mail, true);
    });
}

// Sets the nine name, address, bank and tax fields, not the contact. With nurLeere false an empty
// column empties its field too. The query is deliberately left open because both callers go on
// reading the row, so call this inside MitAbfrage, which closes it.
bool TFXMLzugferd::MandantLesen(bool nurLeere) {
    qASP.Close();
    qASP.SQL().Clear();
    qASP.SQL().Add("SELECT * FROM Adressen WHERE Kurzbez='Mandant'");
    qASP.Open();
    if (qASP.Eof()) return false;
    auto f = [this](const char* n) { return qASP.FieldByName(n)->AsString(); };
    Setzen(ui->EdVerkName, Firmenname(f("Name1"), f("Name2")), nurLeere);
    Setzen(ui->EdVerkStrasse, f("Strasse"), nurLeere);
    Setzen(ui->EdVerkPLZ, f("PLZ"), nurLeere);
    Setzen(ui->EdVerkOrt, f("Ort"), nurLeere);
    Setzen(ui->EdVerkKtoName, f("Bank1"), nurLeere);
    Setzen(ui->EdVerkKtoIBAN, f("Konto1"), nurLeere);
    Setzen(ui->EdVerkKtoBIC, f("BLZ1"), nurLeere);
    Setzen(ui->EdVerkSteuerNr, f("StNr"), nurLeere);
    Setzen(ui->EdVerkUStNr, f("UStID"), nurLeere);
    return true;
}

// Runs after the file has been written, so a failure here shows a message but the save still
// counts. The UPDATE has no WHERE and sets whatever rows Globals has; without a row nothing is
// kept. Empty fields are stored as well and make the next lookup fall through to the contact
// person.
void TFXMLzugferd::KontaktMerken() {
    MitAbfrage([this] {
        qASP.Close();
        qASP.SQL().Clear();
        qASP.SQL().Add(
            "UPDATE Globals SET XRechnungASP=:Name, XRechnungTelefon=:Telefon, XRechnungEMail=:EMail");
        qASP.Params().ParamByName("Name")->SetAsString(T(ui->EdVerkASPName));
        qASP.Params().ParamByName("Telefon")->SetAsString(T(ui->EdVerkASPTel));
        qASP.Params().ParamByName("EMail")->SetAsString(T(ui->EdVerkASPMail));
        qASP.ExecSQL();
    });
}

AnsiString TFXMLzugferd::EmpfaengerMail(const AnsiString& kundennummer) {
    int32_t n = 0;
    if (!rtl::TryStrToInt(kundennummer, n)) return {};
    AnsiString mail;
    MitAbfrage([&] {
        qASP.Close();
        qASP.SQL().Clear();
        qASP.SQL().Add("SELECT XRechnungEMail, EMail FROM Kunden WHERE Nummer=:Nummer");
        qASP.Params().ParamByName("Nummer")->SetAsInteger(n);
        qASP.Open();
        // Leaves only the lambda: MitAbfrage still closes the query, and the empty mail is
        // returned.
        if (qASP.Eof()) return;
        // Trimmed before the test, so a column holding only blanks counts as empty and the
        // ordinary e-mail is used.
        mail = rtl::Trim(qASP.FieldByName("XRechnungEMail")->AsString());
        if (mail.empty()) mail = rtl::Trim(qASP.FieldByName("EMail")->AsString());
    });
    return mail;
}

// The order matters: clearing comes before filling, and the seller must be complete before
// MakeXML, which reads the fields and not the document's copy of these values.
void TFXMLzugferd::FormShow() {
    const TXRBeleg k = quelle_.Beleg();
    setWindowTitle(ToQt("XRechnung UBL V 0.2 beta Rechnung: " + k.ReNr));
    FelderLeeren();
    // The legal name; the contact person goes to the contact.
    T(ui->EdName, Firmenname(k.Name1, k.Name2));
    T(ui->EdASPKundeName, rtl::Trim(k.Asp));
    T(ui->EdRechnungAnEMail, EmpfaengerMail(k.Kundennummer));
    T(ui->EdPLZ, k.PLZ);
    T(ui->EdOrt, k.Ort);
    T(ui->EdStrasse, k.Strasse);
    T(ui->EdRGNr, k.ReNr);
    T(ui->EdRGDat, k.ReDat);
    T(ui->EdRGVon, DatumAb2000(k.RechnungszeitraumVon));
    T(ui->EdRGBis, DatumAb2000(k.RechnungszeitraumBis));
    T(ui->EdLiefDat, DatumAb2000(k.Leistungsdatum));
    rtl::TDateTime rechnungsdatum = 0;
    // An unreadable invoice date, or one before 2000, leaves the due date empty and also skips the
    // substitute for the date of supply.
    if (rtl::TryStrToDate(k.ReDat, rechnungsdatum) &&
        !DatumAb2000(rechnungsdatum).empty()) {
        // Due is the whole amount at the net date; the cash discount goes
        // along in the payment terms.
        T(ui->EdRGFaellig, DatumAb2000(rechnungsdatum + k.NettoTage));
        // Without a date or period of supply the invoice's date is it, as
        // the printed invoice says.
        if (ui->EdLiefDat->text().isEmpty() && ui->EdRGVon->text().isEmpty() &&
            ui->EdRGBis->text().isEmpty())
            T(ui->EdLiefDat, DatumAb2000(rechnungsdatum));
    }
    T(ui->EdBestellnummer, k.Bestellnummer);
    T(ui->EdBauvorhaben, k.Bauvorhaben);
    T(ui->EdVertragsnummer, k.Vertragsnummer);
    T(ui->EdSteuerNr, k.UStID);
    T(ui->EdLeitwegID, k.LeitwegID);
    T(ui->EdLiefName, k.LeistungName);
    T(ui->EdLiefStrasse, k.LeistungStrasse);
    T(ui->EdLiefPLZ, k.LeistungPLZ);
    T(ui->EdLiefOrt, k.LeistungOrt);
    T(ui->EdLiefTel, k.LeistungTelefon);
    T(ui->EdLiefEMail, k.LeistungEMail);
    VerkaeuferVorbelegen();
    MakeXML();
}

// The document's values go in first and the fields are written over them, so what the user sees
// and edits wins for every value assigned here.
TXRechnungDaten TFXMLzugferd::Daten() const {
    TXRechnungDaten d;
    quelle_.Dokumentwerte(d);
    d.Name = T(ui->EdName);
    d.Strasse = T(ui->EdStrasse);
    d.PLZ = T(ui->EdPLZ);
    d.Ort = T(ui->EdOrt);
    d.Bestellnummer = T(ui->EdBestellnummer);
    d.Bauvorhaben = T(ui->EdBauvorhaben);
    d.Vertragsnummer = T(ui->EdVertragsnummer);
    d.KaeuferUStID = T(ui->EdSteuerNr);
    d.LeitwegID = T(ui->EdLeitwegID);
    d.RechnungAnEMail = T(ui->EdRechnungAnEMail);
    d.KaeuferASPName = T(ui->EdASPKundeName);
    d.KaeuferASPMail = T(ui->EdASPKundeEMail);
    d.VerkName = T(ui->EdVerkName);
    d.VerkStrasse = T(ui->EdVerkStrasse);
    d.VerkPLZ = T(ui->EdVerkPLZ);
    d.VerkOrt = T(ui->EdVerkOrt);
    d.VerkSteuerNr = T(ui->EdVerkSteuerNr);
    d.VerkUStNr = T(ui->EdVerkUStNr);
    d.VerkASPName = T(ui->EdVerkASPName);
    d.VerkASPTel = T(ui->EdVerkASPTel);
    d.VerkASPMail = T(ui->EdVerkASPMail);
    d.VerkKtoName = T(ui->EdVerkKtoName);
    d.VerkKtoIBAN = T(ui->EdVerkKtoIBAN);
    d.VerkKtoBIC = T(ui->EdVerkKtoBIC);
    d.RGNr = T(ui->EdRGNr);
    d.RGDat = T(ui->EdRGDat);
    d.RGFaellig = T(ui->EdRGFaellig);
    d.RGVon = T(ui->EdRGVon);
    d.RGBis = T(ui->EdRGBis);
    d.LiefName = T(ui->EdLiefName);
    d.LiefStrasse = T(ui->EdLiefStrasse);
    d.LiefPLZ = T(ui->EdLiefPLZ);
    d.LiefOrt = T(ui->EdLiefOrt);
    d.LiefDat = T(ui->EdLiefDat);
    d.NullmengenAusblenden = ui->CBNullMengeAusbl->isChecked();
    d.Zeitstempel = rtl::DateTimeToStr(rtl::Now());
    return d;
}

// The time is passed in instead of being taken from the clock. The same fields with the same time
// can then be generated again and compared as text, which FelderWieErzeugt and
// GespeichertWieAngezeigt depend on.
TXRErgebnis TFXMLzugferd::Erzeugen(const AnsiString& zeit, bool* kopfFehler) const {
    TXRechnungDaten d = Daten();
    d.Zeitstempel = zeit;
    TXRErgebnis e;
    // The header template: read from where the header dialog keeps it.
    QFile vorlage(ToQt(quelle_.KopfVorlage()));
    // No template file is not an error: d.Kopf then stays as Daten delivered it.
    if (vorlage.exists()) {
        // Set to true in advance so that each early return below reports the template as the
        // cause; it is reset once the template has passed.
        if (kopfFehler != nullptr) *kopfFehler = true;
        AnsiString text;
        if (!vorlage.open(QIODevice::ReadOnly)) {
            e.Fehler = "XRechnung.txt kann nicht gelesen werden.";
            return e;
        }
        // Reads one byte more than 64 KiB. A longer file arrives as 65537 bytes and can be told
        // from one of exactly 65536, while a huge file is never loaded whole.
        const QByteArray bytes = vorlage.read(64 * 1024 + 1);
        text.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
        TXRKopf kopf;
        e.Fehler = KopfPruefen(text, kopf);
        if (!e.Fehler.empty()) return e;
        d.Kopf = kopf;
    }
    if (kopfFehler != nullptr) *kopfFehler = false;
    return XRechnungErzeugen(d);
}

bool TFXMLzugferd::MakeXML() {
    const AnsiString zeit = rtl::DateTimeToStr(rtl::Now());
    bool kopfFehler = false;
    const TXRErgebnis e = Erzeugen(zeit, &kopfFehler);
    if (!e.Ok()) {
        // A faulty template or the subtotal discount leaves the previous XML in the memo; other
        // errors clear it. Memo and erzeugtMemo_ are emptied together, otherwise the empty memo
        // would count as edited by hand. The discount is recognised by its exact message, so this
        // text must stay equal to the writer's.
        if (!kopfFehler && e.Fehler != "Rabatt auf Zwischensumme ist in XRechnung nicht erlaubt!") {
            ui->Memo1->clear();
            erzeugt_.clear();
            erzeugtMemo_.clear();
        }
        Fehler(e.Fehler);
        return false;
    }
    setWindowTitle(QStringLiteral("XRechnung-Export V 2.0 UBL-Format"));
    const char art = quelle_.Beleg().DokArt;
    const AnsiString was = art == 'R' ? " Rechnung: " : art == 'G' ? " Gutschrift: " : "";
    ui->Label1->setText(ToQt(was + quelle_.Beleg().ReNr));
    ui->Memo1->setPlainText(e.Xml);
    erzeugt_ = e.Xml;
    // Read back from the widget and not taken from e.Xml, because the text control may change line
    // ends: "\r\n" comes back as "\n". Comparing with the original would then report an edit
    // nobody made.
    erzeugtMemo_ = ui->Memo1->toPlainText();
    // Kept so that FelderWieErzeugt can generate with the same time; with the current time the
    // header comment alone would make the texts differ.
    erzeugtZeit_ = zeit;
    return true;
}

bool TFXMLzugferd::FelderWieErzeugt() const {
    const TXRErgebnis e = Erzeugen(erzeugtZeit_);
    return e.Ok() && e.Xml == erzeugt_;
}

// A slot counts as used while its field shows a name. Empty slots are skipped and the order is
// kept, so slots 1 and 3 give a list of two.
std::vector<TXRAnlage> TFXMLzugferd::Anlagen() const {
    std::vector<TXRAnlage> anlagen;
    const QLineEdit* felder[] = {ui->EdAnhang1, ui->EdAnhang2, ui->EdAnhang3};
    for (size_t i = 0; i < 3; ++i) {
        if (!felder[i]->text().isEmpty()) anlagen.push_back({anlagen_[i].Name, anlagen_[i].Base64});
    }
    return anlagen;
}

// An untouched memo is generated afresh from the fields with the time of the last save: saved at
// 10:00 and refreshed at 10:05 without changes, it still matches. An edited memo is taken as it
// stands, provided the fields have not moved on. Either way the attachments are inserted and the
// complete bytes compared, so a replaced attachment is noticed too.
bool TFXMLzugferd::GespeichertWieAngezeigt() const {
    QString text = ui->Memo1->toPlainText();
    if (text == erzeugtMemo_) {
        const TXRErgebnis e = Erzeugen(gespeichertZeit_);
        if (!e.Ok()) return false;
        text = e.Xml;
    } else if (!FelderWieErzeugt()) {
        return false;
    }
    QByteArray inhalt;
    return AnlagenEinfuegen(text, Anlagen(), inhalt).empty() && inhalt == gespeichert_;
}

void TFXMLzugferd::BBSpeichernClick() {
    const std::vector<AnsiString> luecken = XRechnungLuecken(Daten());
    if (!luecken.empty()) {
        AnsiString text("XRechnung unvollständig:"_ansi);
        for (const AnsiString& l : luecken) text += "\r\n" + l;
        Fehler(text);
        return;
    }
    // The e-invoice the fields make as they stand now. The memo as the user
    // edited it is written only while the fields still make what it was
    // made from; else he chooses.
    bool vonHand = ui->Memo1->toPlainText() != erzeugtMemo_;
    // FelderWieErzeugt generates the whole XML again, so it is asked only when the memo was
    // edited. Answering no ends the save with memo and file untouched; yes drops the edits and
    // goes the ordinary way.
    if (vonHand && !FelderWieErzeugt()) {
        if (ui::MessageDlg(
                "Achtung...",
                AnsiString("Die XML wurde von Hand geändert, die Felder seit dem Erzeugen "
                           "ebenfalls.\r\nXRechnung aus den Feldern neu erzeugen und speichern? "
                           "Die Änderungen an der XML gehen dabei verloren."_ansi),
                ui::mtConfirmation, ui::mbYes | ui::mbNo) != ui::mrYes)
            return;
        vonHand = false;
    }
    // Without hand edits the XML is always made anew, so field changes since the last refresh
    // reach the file. An edited memo must skip this, because MakeXML would overwrite it. MakeXML
    // has already shown the message when it fails.
    if (!vonHand && !MakeXML()) return;
    // The unedited case takes erzeugt_, which still has the line ends as generated, and not the
    // memo's converted text.
    const QString xml = vonHand ? ui->Memo1->toPlainText() : erzeugt_;
    QString name = ToQt(T(ui->EdRGNr) + ".XML");
    if (!ui::Dialogs().SaveFileName(this, QStringLiteral("XRechnung speichern"),
                                    QStringLiteral("XML-Dateien (*.xml)"), name))
        return;
    // Looks for the extension anywhere in the file name, in upper or lower case: "R1.xml" and
    // "R1.XML" stay, "R1" becomes "R1.xml".
    if (!QFileInfo(name).fileName().toUpper().contains(QLatin1String(".XML")))
        name += QLatin1String(".xml");
    QByteArray inhalt;
    // Inserted before anything is written, so an attachment error leaves an existing file as it
    // was.
    const AnsiString fehler = AnlagenEinfuegen(xml, Anlagen(), inhalt);
    if (!fehler.empty()) {
        Fehler(fehler);
        return;
    }
    const AnsiString schreibfehler = XRechnungDateiSchreiben(name, inhalt);
    if (!schreibfehler.empty()) {
        Fehler(schreibfehler);
        return;
    }
    // Recorded only after the write succeeded. A failed save keeps the earlier file, bytes and
    // time together, and the three must change together because GespeichertWieAngezeigt relies on
    // them matching.
    letzteDatei_ = FromQt(name);
    gespeichert_ = inhalt;
    gespeichertZeit_ = erzeugtZeit_;
    ui->LXMLDatei->setText(name);
    KontaktMerken();
}

void TFXMLzugferd::SpeedButton1Click() {
    // The label is checked as well because FormShow clears it: letzteDatei_ alone could still name
    // the previous invoice's file.
    if (letzteDatei_.empty() || ui->LXMLDatei->text().isEmpty()) {
        Fehler("Bitte die XRechnung zuerst speichern.");
        return;
    }
    // The file goes as it was saved: not when the fields, the XML or the
    // attachments changed since.
    if (!GespeichertWieAngezeigt()) {
        Fehler(
            AnsiString("Die XRechnung wurde nach dem Speichern geändert.\r\nBitte die "
                       "XRechnung zuerst speichern."_ansi));
        return;
    }
    const print::TMailAnfrage anfrage =
        print::MailAnfrageAusPaaren({{"to", T(ui->EdRechnungAnEMail)},
                                     {"subject", "Rechnung"},
                                     {"body", "Sehr geehrte Damen und Herren,"},
                                     {"attachment0", letzteDatei_}});
    const print::TMailErgebnis e = print::MailClient().Senden(anfrage);
    // Three outcomes: handed over; failed without a stored message, so its error is shown; or
    // stored under Pfad, which the user is told so he can send it himself.
    if (e.Uebergeben) return;
    if (e.Pfad.empty()) {
        Fehler(e.Fehler);
    } else {
        Fehler("Kein E-Mail-Programm gefunden. Die Nachricht liegt unter: " + e.Pfad);
    }
}

// Name, readability and size are checked before anything is stored, so a rejected file leaves the
// slot's earlier attachment in place.
void TFXMLzugferd::SBAnlageClick(int slot) {
    QString pfad;
    if (!ui::Dialogs().OpenFileName(
            this, QStringLiteral("Anlage"),
            QStringLiteral(
                "Anlagen (*.PDF *.PNG *.JPG *.CSV *.XLSX *.pdf *.png *.jpg *.csv *.xlsx)"),
            pfad))
        return;
    const QString name = QFileInfo(pfad).fileName();
    const AnsiString caption = FromQt(kFalschesFormat);
    bool umlaut = false;
    for (const QChar c : QStringLiteral("ÄÖÜßäöü")) umlaut = umlaut || name.contains(c);
    // An empty MIME type marks an extension that is not accepted. This repeats the dialog's
    // filter, which is only a display aid.
    if (umlaut || MimeTyp(FromQt(name)).empty()) {
        Fehler("Keine Umlaute und nur: .PDF, .PNG, .JPG, .CSV, und .XLSX.", caption);
        return;
    }
    QFile datei(pfad);
    if (!datei.open(QIODevice::ReadOnly)) {
        Fehler("Anlage kann nicht gelesen werden: " + FromQt(name), caption);
        return;
    }
    // Base64 grows the file by a third: the whole saved file must stay
    // within the limit.
    const qint64 neu = (datei.size() + 2) / 3 * 4;
    // Counted in UTF-8 bytes, since an umlaut takes two there but one character in the memo. Each
    // attachment is charged 1024 bytes on top of its Base64. The loop leaves out the slot being
    // filled, whose old content is replaced.
    qint64 gesamt = ui->Memo1->toPlainText().toUtf8().size() + neu + 1024;
    const QLineEdit* felder[] = {ui->EdAnhang1, ui->EdAnhang2, ui->EdAnhang3};
    for (int i = 0; i < 3; ++i)
        if (i != slot && !felder[i]->text().isEmpty())
            gesamt += anlagen_[static_cast<size_t>(i)].Base64.size() + 1024;
    if (gesamt > kHoechstGroesse) {
        Fehler(AnsiString("Anlage zu groß: höchstens 15 MB für XRechnung und Anlagen."_ansi),
               caption);
        return;
    }
    const QByteArray inhalt = datei.readAll();
    // readAll gives no separate error, so a short read shows only in the length.
    if (inhalt.size() != datei.size()) {
        Fehler("Anlage kann nicht gelesen werden: " + FromQt(name), caption);
        return;
    }
    Anlage& a = anlagen_[static_cast<size_t>(slot)];
    a.Pfad = FromQt(pfad);
    a.Name = FromQt(name);
    // Encoded at once and held in memory: later saves use this content even if the file on disk is
    // changed or deleted.
    a.Base64 = QByteArray::fromStdString(print::Base64(inhalt.toStdString()));
    QLineEdit* feld[] = {ui->EdAnhang1, ui->EdAnhang2, ui->EdAnhang3};
    // Comes last because the name in the field is what makes Anlagen include the slot.
    feld[slot]->setText(name);
}

// A number that cannot be read becomes 0, so the picker is still opened, with whatever is stored
// under 0. After true the callers read the chosen contact from qASP, so it must not be closed
// here.
bool TFXMLzugferd::AnsprechpartnerWaehlen(const AnsiString& nummer, char art) {
    int32_t n = 0;
    if (!rtl::TryStrToInt(nummer, n)) n = 0;
    qASP.Close();
    qASP.SQL().Clear();
    qASP.SQL().Add("SELECT * FROM Ansprechpartner WHERE Art=:Art AND Nummer=:Nummer");
    qASP.Params().ParamByName("Art")->SetAsString(AnsiString(1, art));
    qASP.Params().ParamByName("Nummer")->SetAsInteger(n);
    qASP.Open();
    return quelle_.AnsprechpartnerAuswaehlen(qASP);
}

// Closes the query after success and failure alike, so an action must copy what it needs before it
// ends. A return inside the action leaves only the action.
void TFXMLzugferd::MitAbfrage(const std::function<void()>& aktion) {
    try {
        aktion();
    } catch (const std::exception& e) {
        Fehler(e.what());
    }
    qASP.Close();
}

void TFXMLzugferd::SpeedButton2Click() {
    MitAbfrage([this] {
        if (MandantLesen(false)) {
            auto f = [this](const char* n) { return qASP.FieldByName(n)->AsString(); };
            // The client's number is read into the argument before the call closes the address
            // row. If the user picks nobody, the contact fields stay, but the other seller fields
            // have already been reloaded from the address.
            if (AnsprechpartnerWaehlen(f("Nummer"), 'A')) {
                T(ui->EdVerkASPName, f("Name"));
                T(ui->EdVerkASPTel, f("Telefon"));
                T(ui->EdVerkASPMail, f("EMail"));
            }
        }
    });
}

void TFXMLzugferd::SBKndASPsClick() {
    MitAbfrage([this] {
        if (AnsprechpartnerWaehlen(quelle_.Beleg().Kundennummer, 'D')) {
            auto f = [this](const char* n) { return qASP.FieldByName(n)->AsString(); };
            T(ui->EdASPKundeName, f("Name"));
            T(ui->EdASPKundeStrasse, f("Strasse"));
            T(ui->EdASPKundePLZ, f("PLZ"));
            T(ui->EdASPKundeOrt, f("Ort"));
            T(ui->EdASPKundeEMail, f("EMail"));
        }
    });
}

void TFXMLzugferd::SBLieferAdrsClick() {
    MitAbfrage([this] {
        int32_t kunde = 0;
        // As with the contacts, an unreadable customer number becomes 0 and the picker still
        // opens.
        if (!rtl::TryStrToInt(quelle_.Beleg().Kundennummer, kunde)) kunde = 0;
        qASP.Close();
        qASP.SQL().Clear();
        qASP.SQL().Add("SELECT * FROM Lieferadressen WHERE Kunde=:Kunde");
        qASP.Params().ParamByName("Kunde")->SetAsInteger(kunde);
        qASP.Open();
        if (quelle_.LieferadresseAuswaehlen(qASP)) {
            auto f = [this](const char* n) { return qASP.FieldByName(n)->AsString(); };
            T(ui->EdLiefName,
              TrennerBereinigen(f("Name1") + ";" + f("Name2") + ";" + f("ASP"), ';'));
            T(ui->EdLiefStrasse, f("Strasse"));
            T(ui->EdLiefPLZ, f("PLZ"));
            T(ui->EdLiefOrt, f("Ort"));
            T(ui->EdLiefTel, f("Telefon"));
            T(ui->EdLiefEMail, f("EMail"));
        }
    });
}

// Editing the template does not rebuild the memo. Erzeugen reads the file on each run, so a change
// shows at the next refresh or save, and until then the saved file may count as changed.
void TFXMLzugferd::BBKopfClick() {
    if (!quelle_.KopfBearbeiten(this)) ui::ShowMessage("XRechnung.txt nicht gefunden!");
}

// The empty name matches any direct child of this type. Because the form is reused, seller fields
// and the last save survive closing it. A form found here keeps the source it was made with, so a
// window should stay with one source.
TFXMLzugferd& XRechnungFormular(TXRechnungQuelle& quelle) {
    QWidget* fenster = quelle.Fenster();
    auto* form = fenster->findChild<TFXMLzugferd*>(QString(), Qt::FindDirectChildrenOnly);
    return form != nullptr ? *form : *new TFXMLzugferd(quelle);
}

void XRechnungZeigen(TXRechnungQuelle& quelle) {
    TFXMLzugferd& f = XRechnungFormular(quelle);
    // Filled before it is shown, so an error from MakeXML appears before the form does, and the
    // form opens all the same for the fields to be corrected.
    f.FormShow();
    ui::Dialogs().ShowModal(f);
}

}  // namespace xrechnung
