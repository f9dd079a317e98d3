/*
 * Fills the dialog's widgets from the document header, the surcharge and the main form's values,
 * lets pickers and table lookups change the widgets, and writes everything back when the dialog
 * closes. Dokument and Kopf must be set before the dialog is shown, since showEvent runs FormShow,
 * which reads both. Every way of closing ends in done, which lets FormClose check the input first
 * and then store it. Most buttons touch only the edits, so their result reaches the document on
 * closing; changing the customer and expanding the pre-text write to it at once. offen_ marks the
 * time between filling and a successful close, fuellt_ the filling itself.
 */
#include "app/shell/header_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include <memory>
#include <string>

#include <QTextDocument>

#include "app/shell/client_structure.h"
#include "app/shell/header_fields.h"
#include "app/shell/main_form.h"
#include "app/shell/payment_terms_text.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/number_input.h"
#include "platform/ui/date_edit.h"
#include "platform/ui/field_limit.h"
#include "platform/ui/message_service.h"
#include "platform/ui/number_edit.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/rich_text.h"
#include "ui_TFRechkopf.h"

namespace shell {

using namespace rtl::literals;
using ui::FromQt;
using ui::ToQt;

namespace {

// Positions of the tabs in PageControl1 as the form lays them out, so they must follow a change of
// the tab order. Tab 0 is the one FormShow selects.
constexpr int kTabBerechnung = 1;
constexpr int kTabZusatz = 2;

// A whole number of the text, 0 for anything else.
int Zahl(const QString& text) {
    // Blanks around the number are dropped, so " 30 " gives 30. A value beyond the range of int
    // fails toInt as well and becomes 0, like letters or an empty box.
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : 0;
}

// A text ReadTypedAmount refuses gives a fresh Currency, not whatever the failed reading may have
// left in c.
rtl::Currency Geld(const QString& text) {
    rtl::Currency c;
    return rtl::ReadTypedAmount(FromQt(text), c) ? c : rtl::Currency();
}

// The start values are day 0 of TDateTime, 30.12.1899, which stands for a date not given.
QDate AlsQDate(rtl::TDateTime t) {
    int y = 1899, m = 12, d = 30;
    rtl::DecodeDate(t, y, m, d);
    return QDate(y, m, d);
}

// The way back from AlsQDate: 30.12.1899 becomes 0 again. An invalid QDate reports year, month and
// day 0, which cannot be encoded, and so gives 0 too.
rtl::TDateTime AlsDatum(const QDate& d) {
    rtl::TDateTime t = 0;
    return rtl::TryEncodeDate(d.year(), d.month(), d.day(), t) ? t : 0;
}

void Text(QLineEdit* e, const AnsiString& t) { e->setText(ToQt(t)); }
AnsiString Text(const QLineEdit* e) { return FromQt(e->text()); }

// The box lists every value of the table's column in its order and shows
// text. Table and column are the program's own names.
void Auswahl(QComboBox& box, dac::TZadDatabase& db, const char* tabelle, const char* feld,
             const AnsiString& text) {
    dac::TZadQuery q(nullptr);
    q.SetDatabaseName(db.DatabaseName());
    q.SQL().Add(AnsiString("SELECT ") + feld + " FROM " + tabelle + " ORDER BY " + feld);
    q.Open();
    box.clear();
    for (; !q.Eof(); q.Next()) box.addItem(ToQt(q.FieldByName(feld)->AsString()));
    q.Close();
    // Set only after the list is filled, because clear() and the first addItem change the current
    // entry themselves.
    box.setCurrentText(ToQt(text));
}

}  // namespace

// Dokument and Kopf are still null here, so whatever depends on the document waits for FormShow.
TFRechkopf::TFRechkopf(TFormHaupt* haupt)
    : QDialog(haupt), haupt_(*haupt), ui(std::make_unique<Ui::TFRechkopf>()) {
    ui->setupUi(this);
    // A date not given is day 0, the date edits' minimum: shown empty.
    for (QDateEdit* datum : {ui->DTPLDatum, ui->RechnungszeitraumVon, ui->RechnungszeitraumBis}) {
        // One blank rather than an empty text, because Qt takes an empty special value text as
        // switching the feature off.
        datum->setSpecialValueText(QStringLiteral(" "));
    }
    // An editable box can show terms that are no longer in the table Zahlungsbedingungen;
    // setCurrentText then simply enters the text.
    ui->CBZB->setEditable(true);
    ui->DBGrid1->setColumnCount(2);
    ui->DBGrid1->setHorizontalHeaderLabels({QStringLiteral("Name1"), QStringLiteral("Name2")});
    // Each edit takes no more than the document's column holds.
    const std::pair<QLineEdit*, const char*> spalten[] = {
        {ui->kbez, "Kurzbez"},          {ui->n1, "Name1"},
        {ui->n2, "Name2"},              {ui->asp, "Asp"},
        {ui->bra, "Briefanrede"},       {ui->str, "Strasse"},
        {ui->plz, "PLZ"},               {ui->ort, "Ort"},
        {ui->Z1, "Zusatz1"},            {ui->Z2, "Zusatz2"},
        {ui->Z3, "Zusatz3"},            {ui->Z4, "Zusatz4"},
        {ui->Z5, "Zusatz5"},            {ui->Z6, "Zusatz6"},
        {ui->Kopftext1, "KopfFeld1"},   {ui->EdLiefName, "LeistungName"},
        {ui->EdLiefStrasse, "LeistungStrasse"}, {ui->EdLiefPLZ, "LeistungPLZ"},
        {ui->EdLiefOrt, "LeistungOrt"}, {ui->EdLiefEMail, "LeistungEMail"},
        {ui->EdLiefTelefon, "LeistungTelefon"}, {ui->EdLiefStNr, "StNr"},
        {ui->EdLiefUStID, "UStID"},     {ui->EdLiefBestnummer, "Bestellnummer"},
        {ui->EdLiefBauvorhaben, "Bauvorhaben"}, {ui->EdLiefVertNr, "Vertragsnummer"}};
    for (const auto& [edit, spalte] : spalten) {
        ui::FeldgrenzeSetzen(*edit, Feldbreite("Dokumente", spalte));
    }
    connect(ui->SBloesch, &QPushButton::clicked, this, [this] { SBloeschClick(); });
    connect(ui->SpeedButton2, &QPushButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(ui->SBOrigAdresse, &QPushButton::clicked, this, [this] { SBOrigAdresseClick(); });
    connect(ui->SBKndStamm, &QPushButton::clicked, this, [this] { SBKndStammClick(); });
    connect(ui->SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(ui->SpeedButton3, &QPushButton::clicked, this, [this] { SpeedButton3Click(); });
    connect(ui->SBPrj, &QPushButton::clicked, this, [this] { SBPrjClick(); });
    connect(ui->SBZusatz, &QPushButton::clicked, this, [this] { SBZusatzClick(); });
    // activated fires only when the user picks an entry, not on setCurrentText. FormShow can
    // therefore show the stored surcharge and terms, and SBloeschClick can empty the box, without
    // a table lookup overwriting the other edits.
    connect(ui->CB1, &QComboBox::activated, this, [this] { CB1Change(); });
    connect(ui->CBZB, &QComboBox::activated, this, [this] { CBZBChange(); });
    zahlen_ = {new ui::TZahlfeld(*ui->Skonto, "Skonto"),
               new ui::TZahlfeld(*ui->ZuschlagProz, "Zuschlag")};
    // The nine rate edits are found by their object names EdSC1 to EdSC9. A renamed edit would
    // give a null pointer, dereferenced right here.
    for (int c = 1; c <= 9; ++c) {
        zahlen_.push_back(new ui::TZahlfeld(*findChild<QLineEdit*>(QStringLiteral("EdSC%1").arg(c)),
                                            "SC" + std::to_string(c)));
    }
}

// Defaulted here and not in the header, because unique_ptr needs the complete Ui::TFRechkopf to
// delete it and the header only declares that class.
TFRechkopf::~TFRechkopf() = default;

// Reads through Dokument, so it must not be called before that is set. Document kind 'C' is the
// purchase order.
bool TFRechkopf::Bestellung() const { return Dokument->Kopf.DokArt == 'C'; }

// A show event also arrives when a minimized window is restored. offen_ keeps that from filling
// the dialog again and losing what was typed; it also spares a second filling when FormShow was
// called directly.
void TFRechkopf::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!offen_) FormShow();
}

// Fills everything from the document and can run again for another one, so each widget that
// depends on the document's kind is set anew. fuellt_ stays true to the end and makes CB1Change
// and CBZBChange return at once.
void TFRechkopf::FormShow() {
    offen_ = true;
    fuellt_ = true;
    const ThKnd& k = Dokument->Kopf;
    dac::TZadDatabase& db = haupt_.Datenbank;
    int kunde = 0;
    const bool kundeIstZahl = [&] {
        bool ok = false;
        kunde = ToQt(Kopf->KNr).trimmed().toInt(&ok);
        return ok;
    }();
    {
        // The customer's note, read-only on "Kundeninfo".
        dac::TZadQuery q1(nullptr);
        q1.SetDatabaseName(db.DatabaseName());
        q1.SQL().Add("SELECT Nummer,Hinweis FROM Kunden WHERE Nummer=:N");
        // A customer number that is not a whole number is looked up as -1, so it is not mistaken
        // for customer 0.
        q1.Params().ParamByName("N")->SetAsInteger(kundeIstZahl ? kunde : -1);
        q1.Open();
        // Without a row the box is emptied, otherwise the note of the previously shown customer
        // would remain.
        ui->Hinweis->setPlainText(q1.Eof() ? QString() : ToQt(q1.FieldByName("Hinweis")->AsString()));
        q1.Close();
    }
    ui->PageControl1->setCurrentIndex(0);
    // Only a choice made from now on may rebuild the terms text; a flag left from the last opening
    // would replace the stored one.
    ZBGewaehlt = false;

    Text(ui->rn, Kopf->ReNr);
    // The number can be typed only while the document is new.
    ui->rn->setReadOnly(!k.Neu);
    Text(ui->kbez, k.Kurzbez);
    Text(ui->n1, k.Name1);
    Text(ui->n2, k.Name2);
    Text(ui->asp, k.Asp);
    Text(ui->bra, k.Briefanrede);
    Text(ui->str, k.Strasse);
    Text(ui->plz, k.PLZ);
    Text(ui->ort, k.Ort);
    ui->LiefAdr->setText(QString::number(k.LieferOrt));
    // Only 1 shows as checked, and FormClose stores 1 or 0.
    ui->CBAuto->setChecked(k.ManNum == 1);
    ui->anr->setText(QString::number(k.Auftragsnummer));
    ui->DTPLDatum->setDate(AlsQDate(k.Leistungsdatum));
    ui->RechnungszeitraumVon->setDate(AlsQDate(k.RechnungszeitraumVon));
    ui->RechnungszeitraumBis->setDate(AlsQDate(k.RechnungszeitraumBis));
    ui->ReDat->setDate(QDate::fromString(ToQt(Kopf->ReDat), QStringLiteral("dd.MM.yyyy")));
    ui->pnr->setText(QString::number(Kopf->AktProjekt));

    // Hidden first whatever the document, as the previous opening may have shown them for another
    // kind.
    ui->PageControl1->setTabVisible(kTabBerechnung, false);
    ui->PageControl1->setTabVisible(kTabZusatz, false);
    if (!Bestellung()) {
        ui->PageControl1->setTabVisible(kTabBerechnung, true);
        ui->PageControl1->setTabVisible(kTabZusatz, true);
        // Steuer is used from index 1 so that it matches the edits' names: Steuer[3] belongs to
        // EdSC3. Index 0 is neither shown nor written.
        for (int c = 1; c <= 9; ++c) {
            findChild<QLineEdit*>(QStringLiteral("EdSC%1").arg(c))
                ->setText(ToQt(k.Steuer[static_cast<size_t>(c)].ToString()));
        }
        Auswahl(*ui->CBZB, db, "Zahlungsbedingungen", "KurzBez", k.Zahlungsbedingungen);
        // The document's own discount and days, which may differ from those the table holds for
        // the same terms. CBZBChange loads the table's values only when the user picks an entry.
        ui->Skonto->setText(ToQt(k.Skonto.ToString()));
        ui->SkontoTage->setText(QString::number(k.SkontoTage));
        ui->NettoTage->setText(QString::number(k.NettoTage));
        ui->CBsteuerfrei->setChecked(k.Steuerfrei);

        const TZuschlagAngabe& z = Dokument->Zuschlag;
        Auswahl(*ui->CB1, db, "Zuschlaege", "Bezeichnung", z.Zuschlag);
        ui->ZuschlagProz->setText(ToQt(z.ZuschlagProzent.ToString()));
        Text(ui->ZuschlagTex, z.ZuschlagText);
        Text(ui->Kopftext1, k.KopfFeld1);
        // This label also carries the value: FormClose reads the surcharge as absolute exactly
        // when the text is "Euro".
        ui->LAbsolut->setText(z.ZuschlagAbsolut ? QStringLiteral("Euro") : QStringLiteral("%"));
        Text(ui->ESteuer, ZuschlagSteuerText(z.ZuschlagSteuer));

        // Only kind 'R' can be a recurring invoice. For the others the box is disabled and
        // unchecked, and FormClose leaves the stored flag alone.
        const bool rechnung = k.DokArt == 'R';
        ui->CBDauerrechnung->setEnabled(rechnung);
        ui->CBDauerrechnung->setChecked(rechnung && k.IstDauerrechnung);
        ui->CBBrutto->setChecked(k.Bruttorechnung);

        // The customer's other addresses; several may be marked.
        lieferadressen_.clear();
        dac::TZadQuery q(nullptr);
        q.SetDatabaseName(db.DatabaseName());
        q.SQL().Add("SELECT * FROM Lieferadressen WHERE Kunde=:K");
        q.Params().ParamByName("K")->SetAsInteger(kundeIstZahl ? kunde : -1);
        q.Open();
        for (; !q.Eof(); q.Next()) {
            // The values follow the order of Lieferadresse's members. All are strings, so a
            // swapped pair would compile and put the text into the wrong edit.
            lieferadressen_.push_back({q.FieldByName("Name1")->AsString(), q.FieldByName("Name2")->AsString(),
                                       q.FieldByName("ASP")->AsString(), q.FieldByName("Strasse")->AsString(),
                                       q.FieldByName("PLZ")->AsString(), q.FieldByName("Ort")->AsString()});
        }
        q.Close();
        ui->DBGrid1->clearSelection();
        ui->DBGrid1->setRowCount(static_cast<int>(lieferadressen_.size()));
        // Grid row r shows entry r of lieferadressen_, and SpeedButton2Click relies on that.
        // Sorting the grid alone would make it pick the wrong address.
        for (size_t r = 0; r < lieferadressen_.size(); ++r) {
            ui->DBGrid1->setItem(static_cast<int>(r), 0, new QTableWidgetItem(ToQt(lieferadressen_[r].Name1)));
            ui->DBGrid1->setItem(static_cast<int>(r), 1, new QTableWidgetItem(ToQt(lieferadressen_[r].Name2)));
        }
    }

    // The array counts from 0 and the edits from 1, so Zusatz[0] goes to Z1 and Zusatz[5] to Z6.
    for (int i = 0; i < 6; ++i) {
        Text(findChild<QLineEdit*>(QStringLiteral("Z%1").arg(i + 1)), k.Zusatz[static_cast<size_t>(i)]);
    }
    Text(ui->EdLiefName, k.LeistungName);
    Text(ui->EdLiefStrasse, k.LeistungStrasse);
    Text(ui->EdLiefPLZ, k.LeistungPLZ);
    Text(ui->EdLiefOrt, k.LeistungOrt);
    Text(ui->EdLiefEMail, k.LeistungEMail);
    Text(ui->EdLiefTelefon, k.LeistungTelefon);
    Text(ui->EdLiefStNr, k.StNr);
    Text(ui->EdLiefUStID, k.UStID);
    Text(ui->EdLiefBestnummer, k.Bestellnummer);
    Text(ui->EdLiefBauvorhaben, k.Bauvorhaben);
    Text(ui->EdLiefVertNr, k.Vertragsnummer);
    // The free fields' names: the supplier's for a purchase order, else the
    // customer's.
    const char* stamm = Bestellung() ? "LiefZus" : "KunZus";
    // Globals is opened for this when closed, and left as it was.
    const bool globalsOffen = haupt_.Globals.Active();
    if (!globalsOffen) haupt_.Globals.Open();
    for (int i = 1; i <= 6; ++i) {
        // Label L3, for example, takes its text from LiefZus3 for a purchase order and from
        // KunZus3 otherwise.
        findChild<QLabel*>(QStringLiteral("L%1").arg(i))
            ->setText(ToQt(haupt_.Globals.FieldByName(stamm + std::to_string(i))->AsString()));
    }
    if (!globalsOffen) haupt_.Globals.Close();
    fuellt_ = false;
}

// Runs all checks before the first assignment, so a refusal leaves document and main form as they
// were. The first check that fails ends the method.
bool TFRechkopf::FormClose() {
    // A date still typed in its box is taken or refused here, as when the
    // box is left: closing never keeps the old date unseen.
    for (ui::TDatumEdit* datum : {ui->ReDat, ui->DTPLDatum, ui->RechnungszeitraumVon, ui->RechnungszeitraumBis}) {
        if (!datum->Pruefen()) return false;
    }
    // So is a number.
    for (ui::TZahlfeld* zahl : zahlen_) {
        if (!zahl->Pruefen()) return false;
    }
    const AnsiString rn = Text(ui->rn);
    // Compares with Kopf->ReNr, which still holds the old number here; it is replaced only further
    // down. "Gut" and a confirmed change both go on to the storing.
    switch (NummerPruefen(rn, Kopf->ReNr)) {
        case TNummerPruefung::Leer:
            ui::MessageDlg("Fehler ...", "Rechnungsnummer ist leer!", ui::mtError, ui::mbOK);
            return false;
        case TNummerPruefung::KeineZahl:
            ui::MessageDlg("Fehler ...", "Rechnungsnummer ist keine Zahl!", ui::mtError, ui::mbOK);
            return false;
        case TNummerPruefung::Geaendert:
            if (ui::MessageDlg("Warnung...", AnsiString("Rechnungsnummer wurde gändert! Trotzdem weiter?"_ansi),
                               ui::mtWarning, ui::mbYes | ui::mbNo) != ui::mrYes) {
                return false;
            }
            break;
        case TNummerPruefung::Gut:
            break;
    }
    ThKnd& k = Dokument->Kopf;
    k.Kurzbez = Text(ui->kbez);
    Kopf->KKBez = k.Kurzbez.str();
    k.Name1 = Text(ui->n1);
    k.Name2 = Text(ui->n2);
    k.Asp = Text(ui->asp);
    k.Briefanrede = Text(ui->bra);
    k.Strasse = Text(ui->str);
    k.PLZ = Text(ui->plz);
    k.Ort = Text(ui->ort);
    k.Auftragsnummer = Zahl(ui->anr->text());
    Kopf->AktProjekt = Zahl(ui->pnr->text());
    // Main form and document hold the same project number; both are set from the one edit.
    Dokument->Projekt = Kopf->AktProjekt;
    k.Leistungsdatum = AlsDatum(ui->DTPLDatum->date());
    k.RechnungszeitraumVon = AlsDatum(ui->RechnungszeitraumVon->date());
    k.RechnungszeitraumBis = AlsDatum(ui->RechnungszeitraumBis->date());
    k.LieferOrt = Zahl(ui->LiefAdr->text());
    for (int i = 0; i < 6; ++i) {
        k.Zusatz[static_cast<size_t>(i)] = Text(findChild<QLineEdit*>(QStringLiteral("Z%1").arg(i + 1)));
    }
    // The same pattern FormShow parses, with two-digit day and month. Changing one without the
    // other would break the next opening.
    Kopf->ReDat = FromQt(ui->ReDat->date().toString(QStringLiteral("dd.MM.yyyy")));
    Kopf->ReNr = rn;
    k.LeistungName = Text(ui->EdLiefName);
    k.LeistungStrasse = Text(ui->EdLiefStrasse);
    k.LeistungPLZ = Text(ui->EdLiefPLZ);
    k.LeistungOrt = Text(ui->EdLiefOrt);
    k.LeistungEMail = Text(ui->EdLiefEMail);
    k.LeistungTelefon = Text(ui->EdLiefTelefon);
    k.StNr = Text(ui->EdLiefStNr);
    k.UStID = Text(ui->EdLiefUStID);
    k.Bestellnummer = Text(ui->EdLiefBestnummer);
    k.Bauvorhaben = Text(ui->EdLiefBauvorhaben);
    k.Vertragsnummer = Text(ui->EdLiefVertNr);
    k.ManNum = ui->CBAuto->isChecked() ? 1 : 0;

    // For a purchase order FormShow did not fill these widgets, so they may still hold another
    // document's values. Storing them would overwrite the header with foreign data.
    if (!Bestellung()) {
        for (int c = 1; c <= 9; ++c) {
            k.Steuer[static_cast<size_t>(c)] = Geld(findChild<QLineEdit*>(QStringLiteral("EdSC%1").arg(c))->text());
        }
        k.Skonto = Geld(ui->Skonto->text());
        k.SkontoTage = Zahl(ui->SkontoTage->text());
        k.NettoTage = Zahl(ui->NettoTage->text());
        // Without a new choice both the name of the terms and their full text stay as stored, even
        // if the table has changed since.
        if (ZBGewaehlt) {
            k.Zahlungsbedingungen = FromQt(ui->CBZB->currentText());
            Dokument->ZB = Zahlungsbedingungstext(haupt_.Datenbank, k.Zahlungsbedingungen);
        }
        k.KopfFeld1 = Text(ui->Kopftext1);
        k.Steuerfrei = ui->CBsteuerfrei->isChecked();
        TZuschlagAngabe& z = Dokument->Zuschlag;
        z.Zuschlag = FromQt(ui->CB1->currentText());
        z.ZuschlagProzent = Geld(ui->ZuschlagProz->text());
        z.ZuschlagText = Text(ui->ZuschlagTex);
        // An emptied label, as SBloeschClick leaves it, counts as not absolute. Likewise an empty
        // tax text becomes code 0 in the next line.
        z.ZuschlagAbsolut = ui->LAbsolut->text() == QLatin1String("Euro");
        z.ZuschlagSteuer = ZuschlagSteuerCode(Text(ui->ESteuer));
        if (k.DokArt == 'R') k.IstDauerrechnung = ui->CBDauerrechnung->isChecked();
        k.Bruttorechnung = ui->CBBrutto->isChecked();
    }
    // List and grid are emptied together to keep their rows matched. FormShow fills them again on
    // the next opening.
    lieferadressen_.clear();
    ui->DBGrid1->setRowCount(0);
    return true;
}

// QDialog passes accept, reject, Esc and the window's close button through here, so each of them
// stores the input. Returning without calling QDialog::done keeps the dialog open. offen_ is reset
// before the dialog hides, so that the next show fills it again.
void TFRechkopf::done(int result) {
    if (offen_ && !FormClose()) return;
    offen_ = false;
    QDialog::done(result);
}

// Clears the edits only; the document loses its surcharge when FormClose reads them.
void TFRechkopf::SBloeschClick() {
    ui->CB1->setCurrentText(QString());
    ui->ZuschlagProz->clear();
    ui->LAbsolut->clear();
    ui->ESteuer->clear();
    ui->ZuschlagTex->clear();
}

// Copies the picked surcharge's values from its table row into the edits, where the user can still
// change them before closing. If no row is found, the edits keep their contents.
void TFRechkopf::CB1Change() {
    if (fuellt_) return;
    dac::TZadTable t(nullptr);
    t.SetDatabaseName(haupt_.Datenbank.DatabaseName());
    t.SetTableName("Zuschlaege");
    t.SetIndexName("ZuBezeichnung");
    t.Open();
    if (t.FindKey({db::TVariant(FromQt(ui->CB1->currentText()))})) {
        // Goes through Currency so that the rate has the same text form as in FormShow.
        ui->ZuschlagProz->setText(
            ToQt(rtl::Currency::FromDouble(t.FieldByName("Prozent")->AsFloat()).ToString()));
        Text(ui->ZuschlagTex, t.FieldByName("Fuer")->AsString());
        ui->LAbsolut->setText(t.FieldByName("ZuschlagAbsolut")->AsBoolean() ? QStringLiteral("Euro")
                                                                            : QStringLiteral("%"));
        const int code = t.FieldByName("ZuschlagSteuer")->AsInteger();
        // Any other code leaves the tax text as it was.
        if (code >= 0 && code <= 2) Text(ui->ESteuer, ZuschlagSteuerText(code));
    } else {
        ui::MessageDlg("Fehler", "Zuschlag nicht gefunden! Weiter mit OK", ui::mtError, ui::mbOK);
    }
    t.Close();
}

void TFRechkopf::CBZBChange() {
    if (fuellt_) return;
    // Set before the lookup, so the terms text is rebuilt on closing even if no row is found here.
    ZBGewaehlt = true;
    dac::TZadTable t(nullptr);
    t.SetDatabaseName(haupt_.Datenbank.DatabaseName());
    t.SetTableName("Zahlungsbedingungen");
    t.SetIndexName("KurzBez");
    t.Open();
    if (t.FindKey({db::TVariant(FromQt(ui->CBZB->currentText()))})) {
        ui->Skonto->setText(ToQt(rtl::Currency::FromDouble(t.FieldByName("Skonto")->AsFloat()).ToString()));
        ui->SkontoTage->setText(QString::number(t.FieldByName("SkontoTage")->AsInteger()));
        ui->NettoTage->setText(QString::number(t.FieldByName("NettoTage")->AsInteger()));
    }
    t.Close();
}

// Shared by the four buttons that take over an address. It sets only the edits and leaves short
// name and salutation as they are.
void TFRechkopf::AdresseSetzen(const AnsiString& n1, const AnsiString& n2, const AnsiString& asp,
                               const AnsiString& str, const AnsiString& plz, const AnsiString& ort) {
    Text(ui->n1, n1);
    Text(ui->n2, n2);
    Text(ui->asp, asp);
    Text(ui->str, str);
    Text(ui->plz, plz);
    Text(ui->ort, ort);
}

void TFRechkopf::SpeedButton2Click() {
    const QModelIndexList rows = ui->DBGrid1->selectionModel()->selectedRows();
    // The grid allows several marked rows, but only one address can be taken over, so none and two
    // or more are both refused.
    if (rows.size() != 1) {
        ui::MessageDlg("Achtung", "Bitte eine Adresse markieren!", ui::mtWarning, ui::mbOK);
        return;
    }
    const Lieferadresse& a = lieferadressen_.at(static_cast<size_t>(rows.front().row()));
    AdresseSetzen(a.Name1, a.Name2, a.ASP, a.Strasse, a.PLZ, a.Ort);
}

// Searches by Kopf->KNr, which SpeedButton1Click updates at once: after a change of customer this
// brings the new customer's address. If the customer is not found, the edits stay.
void TFRechkopf::SBOrigAdresseClick() {
    dac::TZadQuery q(nullptr);
    q.SetDatabaseName(haupt_.Datenbank.DatabaseName());
    q.SQL().Add("SELECT Name1, Name2, ASP, Strasse, PLZ, Ort FROM Kunden WHERE Nummer=:N");
    q.Params().ParamByName("N")->SetAsInteger(Zahl(ToQt(Kopf->KNr)));
    q.Open();
    if (!q.Eof()) {
        AdresseSetzen(q.FieldByName("Name1")->AsString(), q.FieldByName("Name2")->AsString(),
                      q.FieldByName("ASP")->AsString(), q.FieldByName("Strasse")->AsString(),
                      q.FieldByName("PLZ")->AsString(), q.FieldByName("Ort")->AsString());
    }
    q.Close();
}

// Reads the row the dataset stands on, so the caller must have it open and positioned. The values
// follow the member order of TKundenwahl, which the compiler cannot check, as all are strings.
TKundenwahl KundenwahlAus(const db::TDataSet& kunden) {
    const auto feld = [&kunden](const char* name) { return kunden.FieldByName(name)->AsString(); };
    TKundenwahl k{feld("Nummer"), feld("Kurzbez"), feld("Name1"), feld("Name2"), feld("ASP"),
                  feld("Strasse"), feld("PLZ"),     feld("Ort"),   {}};
    for (size_t i = 0; i < 6; ++i) k.Zusatz[i] = feld(("Zusatz" + std::to_string(i + 1)).c_str());
    return k;
}

void TFRechkopf::SBKndStammClick() {
    // Another address for this document; its customer stays.
    TKundenwahl k;
    // The first test is needed because calling an empty std::function throws.
    if (!KundeWaehlen || !KundeWaehlen(k)) return;
    AdresseSetzen(k.Name1, k.Name2, k.Asp, k.Strasse, k.PLZ, k.Ort);
}

// Changes the customer itself, not just the address. The customer number has no edit that
// FormClose would read, so it goes into the document and the main form's values right away.
void TFRechkopf::SpeedButton1Click() {
    TKundenwahl k;
    if (!KundeWaehlen || !KundeWaehlen(k)) return;
    AdresseSetzen(k.Name1, k.Name2, k.Asp, k.Strasse, k.PLZ, k.Ort);
    for (int i = 0; i < 6; ++i) {
        Text(findChild<QLineEdit*>(QStringLiteral("Z%1").arg(i + 1)), k.Zusatz[static_cast<size_t>(i)]);
    }
    ThKnd& kopf = Dokument->Kopf;
    kopf.Kundennummer = k.Nummer;
    kopf.Kurzbez = k.Kurzbez;
    Kopf->KNr = kopf.Kundennummer.str();
    Kopf->KKBez = kopf.Kurzbez.str();
    // The edit must follow, or FormClose would write the old short name back over the new one.
    Text(ui->kbez, kopf.Kurzbez);
    ZBGewaehlt = true;
    ui::ShowMessage(AnsiString(
        "Der Kunde wurde gewechselt. Bitte überprüfen Sie alle weiteren Einstellungen."_ansi));
}

// The picker gets the document's customer number, which already is the new one after
// SpeedButton1Click. The chosen address fills the service-address edits, and its number goes to
// LiefAdr, from which FormClose takes LieferOrt.
void TFRechkopf::SpeedButton3Click() {
    TLieferadresswahl a;
    if (!LieferadresseWaehlen || !LieferadresseWaehlen(Zahl(ToQt(Dokument->Kopf.Kundennummer.str())), a)) {
        return;
    }
    ui->LiefAdr->setText(QString::number(a.Lieferort));
    Text(ui->EdLiefName, LeistungNameAus(a.Name1, a.Name2, a.ASP));
    Text(ui->EdLiefStrasse, a.Strasse);
    Text(ui->EdLiefPLZ, a.PLZ);
    Text(ui->EdLiefOrt, a.Ort);
    Text(ui->EdLiefEMail, a.EMail);
    Text(ui->EdLiefTelefon, a.Telefon);
}

void TFRechkopf::SBPrjClick() {
    int projekt = 0;
    // A cancelled choice leaves the project number as it was.
    if (ProjektWaehlen && ProjektWaehlen(projekt)) ui->pnr->setText(QString::number(projekt));
}

// Replaces the document's pre-text immediately, without waiting for FormClose.
void TFRechkopf::SBZusatzClick() {
    if (!KundenzusatzEinfuegen) return;
    // Through the editor's document, as a pre-text is stored.
    Dokument->Vortext =
        ui::DocumentToRtf(*ui::RtfToDocument(KundenzusatzEinfuegen(Dokument->Vortext)));
    // Shows the document's values again, not what the edits held before.
    for (int i = 0; i < 6; ++i) {
        Text(findChild<QLineEdit*>(QStringLiteral("Z%1").arg(i + 1)),
             Dokument->Kopf.Zusatz[static_cast<size_t>(i)]);
    }
}

}  // namespace shell
