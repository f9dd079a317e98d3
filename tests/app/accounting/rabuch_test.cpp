// The outgoing invoice journal dialog: heading and remembered options, the
// selection by invoice or service date, the transfer file's bytes, the
// print with its locking question, and the four journal reports.

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QRadioButton>

#include <variant>

#include "app/accounting/accounting_forms.h"
#include "app/accounting/rabuch_sperre.h"
#include "app/accounting/rabuch_start.h"
#include "app/masterdata/customer_card.h"
#include "app/print/print_service.h"
#include "app/shell/document_store.h"
#include "app/shell/query_text.h"
#include "platform/db/params.h"
#include "tests/app/accounting/rabuch_client.h"
#include "ui_TFRABuchStart.h"

namespace {

using accounting::TFRABuchStart;
using report::Band;
using report::BandKind;
using testsupport::Click;
using testsupport::ScriptedDialogs;

// The texts drawn on a page of the report, in order.
std::vector<QString> Texte(const report::ListReport& r, int seite = 0) {
    // Pages exist only after the report was prepared, so call this after Prepare(). Drawing
    // operations of other kinds in the variant are skipped, because get_if yields null for them.
    std::vector<QString> out;
    for (const report::PageOp& op : r.Pages().GetPage(seite).ops) {
        if (const auto* t = std::get_if<report::TextOp>(&op)) out.push_back(t->text);
    }
    return out;
}

// Whether the texts hold want as a run in this order (others between).
bool Folge(const std::vector<QString>& texte, const std::vector<QString>& want) {
    // One pass is enough: i moves on at each hit, so all wanted texts were found in order once it
    // reaches the end. Gaps are allowed, so a hit does not prove that texts stand side by side.
    // With {"R", "1042"} the "R" may come from an earlier row, and only "1042" pins the invoice.
    // An empty want is true.
    size_t i = 0;
    for (const QString& t : texte) {
        if (i < want.size() && t == want[i]) ++i;
    }
    return i == want.size();
}

// Compares whole texts, not parts of them: "(=11,40)" is found only if it was drawn as a text of
// its own. This is what the tests use to prove absence, which a run check cannot do.
bool Enthaelt(const std::vector<QString>& texte, const QString& text) {
    return std::find(texte.begin(), texte.end(), text) != texte.end();
}

// Fixture around one dialog. Dialog() fetches and shows it and sets f_; C(), Auswahl(), Vorschau()
// and Drucken() all work through f_, so a test calls Dialog() or assigns f_ itself before using
// them.
class RABuchTest : public testsupport::RABuchClientTest {
protected:
    // The base runs first, then the accounting forms are registered with h_. Without the
    // registration the tests could not ask h_ for a form or open one by command.
    void SetUp() override {
        RABuchClientTest::SetUp();
        accounting::BuchhaltungsformulareAnmelden(h_);
    }
    void TearDown() override {
        // The hook is a global. A test that stops halfway through a failed ASSERT would otherwise
        // leave its throwing hook in place for the tests after it.
        accounting::RechnungenSperrenHaken = nullptr;
        // Tests that do not touch the dialog leave f_ null. The form is hidden before the base
        // takes the environment down.
        if (f_ != nullptr) f_->hide();
        RABuchClientTest::TearDown();
    }

    // The dialog shown, period 01.11.–30.11.2026.
    TFRABuchStart& Dialog() {
        // The dates are set after show(), because a freshly shown dialog stands at 30.11.2026 for
        // both ends, as the heading test checks. The end date is set as well, so the helper does
        // not depend on that start value.
        f_ = &h_.Formular<TFRABuchStart>();
        f_->show();
        C().DateVon1->setDate(QDate(2026, 11, 1));
        C().DateBis1->setDate(QDate(2026, 11, 30));
        return *f_;
    }
    Ui::TFRABuchStart& C() { return f_->Controls(); }

    // "G17|R1042|..." of the selection.
    rtl::AnsiString Auswahl() {
        // Runs the dialog's own selection and walks its query to the end, so the string shows both
        // which documents were chosen and their order. The query stays open and stands at Eof
        // afterwards.
        f_->Auswahl();
        rtl::AnsiString out;
        for (; !f_->RABuchSQL.Eof(); f_->RABuchSQL.Next()) {
            out += (out.empty() ? "" : "|") + f_->RABuchSQL.FieldByName("DokArt")->AsString() +
                   f_->RABuchSQL.FieldByName("Nummer")->AsString();
        }
        return out;
    }

    QString Datei() const { return QString::fromStdString((dir_.path() / "RABuch-Muster.txt").string()); }

    // "Vorschau" with the transfer file saved as Datei().
    std::string Vorschau() {
        // CBErzeugen stays checked after the call, so later previews in the same test ask for a
        // file too. The two expectations follow the course of the click: first the file question,
        // then the preview.
        C().CBErzeugen->setChecked(true);
        ScriptedDialogs dialoge;
        dialoge.ExpectFile(Datei());
        dialoge.Expect("Vorschau", {}, ui::mrOk);
        Click(*C().Vorschau);
        dialoge.Verify();
        return Lesen(Datei());
    }

    // "Drucken": the printer dialog (to a PDF file unless cancelled), then
    // the question answered.
    void Drucken(int frage, bool abbrechen = false, const char* fehler = nullptr) {
        // frage is the answer to the locking question and has no effect when abbrechen is set,
        // since that question is then not expected. fehler, if given, is the text of an error
        // message expected after the answer.
        ScriptedDialogs dialoge;
        const QString pdf = QString::fromStdString((dir_.path() / "journal.pdf").string());
        // The callback points the printer at a file in the test's folder, so nothing reaches a
        // real printer and the result can be measured. The path is captured by value.
        dialoge.Expect(
            "Druckerauswahl", [pdf](QDialog& d) { static_cast<QPrintDialog&>(d).printer()->setOutputFileName(pdf); },
            abbrechen ? ui::mrCancel : ui::mrOk);
        // \xc4 is the single Latin-1 byte for Ä. The escape ends there by itself, because the
        // following n is not a hex digit.
        if (!abbrechen)
            messages_.Expect("Frage...",
                             "War der Druck in Ordnung?\r\n\r\nDie Rechnungen werden jetzt gegen \xc4nderungen gesichert!",
                             frage);
        if (fehler != nullptr) messages_.Expect("Fehler ...", fehler);
        Click(*C().Drucken);
        dialoge.Verify();
        messages_.Verify();
    }

    // Borrowed from h_ and not deleted here. Null means that no dialog was fetched and TearDown
    // has nothing to hide.
    TFRABuchStart* f_ = nullptr;
};

// A PDF file the system does not let the journal write: told, and the
// invoices are not offered for locking.
TEST_F(RABuchTest, AJournalThatIsNotPrintedLocksNothing) {
    TFRABuchStart& f = h_.Formular<TFRABuchStart>();
    f_ = &f;
    f.show();
    ScriptedDialogs dialoge;
    dialoge.Expect("Druckerauswahl", [](QDialog& d) {
        // /proc/self is a directory of the Linux proc file system in which no file can be created,
        // not even by root. A folder without write permission would not stop a test run as root.
        static_cast<QPrintDialog&>(d).printer()->setOutputFileName(QStringLiteral("/proc/self/journal.pdf"));
    });
    // Only the start is fixed here; the reason further on in the text is checked below. No locking
    // question is scripted, so the error has to be the only message.
    messages_.ExpectStart("Fehler ...", "Der Druckauftrag ");
    Click(*C().Drucken);
    dialoge.Verify();
    messages_.Verify();
    EXPECT_NE(messages_.Shown().back().Text.find("Die PDF-Datei /proc/self/journal.pdf kann nicht geschrieben werden."),
              std::string::npos);
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Dokumente WHERE PosAnker = 1"), "0");
}

TEST_F(RABuchTest, HeadingFollowsTheDatesAndOptionsComeFromTheSettings) {
    // Set before the form is fetched and shown, so that CBFeld can take it over.
    h_.GlobEinst.Feldtrenner = "Tab";
    TFRABuchStart& f = h_.Formular<TFRABuchStart>();
    f_ = &f;
    f.show();
    EXPECT_EQ(C().Edit1->text(), QStringLiteral("Firma: Muster von: 30.11.2026  bis: 30.11.2026"));
    EXPECT_TRUE(C().LBatchdruck->text().isEmpty());
    // A heading typed by hand is lost as soon as a date changes, because the whole text is built
    // anew from the dates. The start date, now later than the end date, is left as it is. The two
    // spaces before "bis:" belong to the text.
    C().Edit1->setText(QStringLiteral("eigene"));
    C().DateBis1->setDate(QDate(2026, 11, 15));
    EXPECT_EQ(C().Edit1->text(), QStringLiteral("Firma: Muster von: 30.11.2026  bis: 15.11.2026"));
    EXPECT_EQ(f.ZeitraumBis, "15.11.2026");
    EXPECT_EQ(C().CBFeld->currentText(), QStringLiteral("Tab"));
    EXPECT_EQ(C().CBText->currentText(), QStringLiteral("\""));
    EXPECT_TRUE(C().CBUeb->isChecked());
    EXPECT_FALSE(C().CBErzeugen->isChecked());
    EXPECT_TRUE(C().CBalsKopie->isChecked());
    testsupport::SaveScreenshot(f, "TFRABuchStart.png");
    // The printer choice shows the printer the main form reports.
    print::TDruckDienst& dienst = print::DruckDienst();
    const auto alt = dienst.DruckerWaehlen;
    dienst.DruckerWaehlen = [&dienst] { emit dienst.DruckerGeaendert(QStringLiteral("Buero Laser")); };
    Click(*C().SBDruckerwahl);
    dienst.DruckerWaehlen = alt;
    EXPECT_EQ(C().EdDrucker->text(), QStringLiteral("Buero Laser"));

    // Closing writes the options back; the other choices stay for the run.
    C().CBFeld->setEditText(QStringLiteral("||"));
    C().CBErzeugen->setChecked(true);
    C().RBAusfuehrlich->setChecked(true);
    C().CBSort->setEditText(QStringLiteral("Datum"));
    // Leaving through Abbruch stores the options as well: the separator typed above is in the
    // settings afterwards.
    Click(*C().Abbruch);
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(h_.GlobEinst.Feldtrenner, "||");
    EXPECT_TRUE(h_.GlobEinst.Uebergabe);
    f.show();
    EXPECT_EQ(C().CBFeld->currentText(), QStringLiteral("||"));
    EXPECT_TRUE(C().CBErzeugen->isChecked());
    EXPECT_TRUE(C().RBAusfuehrlich->isChecked());
    EXPECT_EQ(C().CBSort->currentText(), QStringLiteral("Datum"));
    // Compares addresses: with RBAusfuehrlich checked, Bericht() must hand out the dialog's own
    // detailed report object, not a copy or one of the others.
    EXPECT_EQ(&f.Bericht(), &f.RABuchAusf);
}

TEST_F(RABuchTest, OpenerAsksForTheRight) {
    // Without the admin flag the letter in Rechte[11] decides: 'N' refuses with a message, 'J'
    // opens the dialog.
    h_.IstAdmin = false;
    h_.Rechte[11] = 'N';
    ScriptedDialogs dialoge;  // no dialog may show
    messages_.Expect("Fehler", "Berechtigung fehlt! Weiter mit OK");
    // The command reports true even when the right is missing: it was recognised and dealt with,
    // by a message instead of a dialog.
    EXPECT_TRUE(h_.Kommando("Rechnungsausgangsbuch1"));
    messages_.Verify();
    h_.Rechte[11] = 'J';
    dialoge.Expect("TFRABuchStart", [](QDialog& d) { Click(d, "Abbruch"); });
    EXPECT_TRUE(h_.Kommando("Rechnungsausgangsbuch1"));
    dialoge.Verify();
}

TEST_F(RABuchTest, SelectionByDateKindAndOrder) {
    Dialog();
    struct Fall {
        bool leistung;
        const char* sort;
        const char* erwartet;
    };
    // Only the exact spelling "Nummer" sorts by number; "nummer" gives the same order as "Datum":
    // 1042 of 03.11., 1043 of 10.11., G 17 of 12.11. By service date 1041, dated 31.10., comes in
    // and 1042 drops out.
    const Fall faelle[] = {{false, "Nummer", "G17|R1042|R1043"},
                           {false, "nummer", "R1042|R1043|G17"},
                           {false, "Datum", "R1042|R1043|G17"},
                           {true, "Nummer", "G17|R1041|R1043"}};
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.sort);
        (fall.leistung ? C().RBLeistungsdatum : C().RBRechnungsdatum)->setChecked(true);
        C().CBSort->setEditText(QString::fromLatin1(fall.sort));
        EXPECT_EQ(Auswahl(), fall.erwartet);
    }
    // The end date is still 30.11., so the start now lies after the end and no row can match.
    C().DateVon1->setDate(QDate(2026, 12, 1));
    EXPECT_EQ(Auswahl(), "");
}

TEST_F(RABuchTest, TransferFileBytes) {
    Dialog();
    // The header has 28 names: six fixed ones, Netto0 to Netto9, Ust0 to Ust9, then UStID and
    // Land. The field count further down relies on this number.
    std::string kopf = "\"DokArt\";\"DokNummer\";\"Datum\";\"KundenNr\";\"KundenBez\";\"Brutto\"";
    for (int k = 0; k < 10; ++k) kopf += ";\"Netto" + std::to_string(k) + "\"";
    for (int k = 0; k < 10; ++k) kopf += ";\"Ust" + std::to_string(k) + "\"";
    kopf += ";\"UStID\";\"Land\"\r\n";
    // A credit note stands in the file with positive amounts, while the reports print it negative.
    // The net of 40,00 is in the second Netto column (code 1) and its 19 % tax of 7,60 in the
    // second Ust column, together 47,60 gross. Umlauts are one byte each, not UTF-8.
    const std::string g17 =
        "\"G\";\"17\";\"12.11.2026\";\"10001\";\"M\xfcller & S\xf6hne\";\"47,60\";\"0,00\";\"40,00\";\"0,00\";"
        "\"0,00\";\"0,00\";\"0,00\";\"0,00\";\"0,00\";\"0,00\";\"0,00\";\"0,00\";\"7,60\";\"0,00\";\"0,00\";\"0,00\";"
        "\"0,00\";\"0,00\";\"0,00\";\"0,00\";\"0,00\";\"DE123456789\";\"DE\"\r\n";
    std::string text = Vorschau();
    ASSERT_EQ(text.substr(0, kopf.size() + g17.size()), kopf + g17);
    // The header line plus one line for each of the three documents G 17, 1042 and 1043, the last
    // line ended as well.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
    EXPECT_NE(text.find("\"R\";\"1043\";\"10.11.2026\";\"10002\";\"O'Neill\";\"112,80\";\"20,00\""), std::string::npos);
    EXPECT_EQ(text.find("1044"), std::string::npos);
    EXPECT_TRUE(f_->RABuchSQL.Active());  // the preview leaves the selection open

    // Tab and no qualifier, no header; by service date column 3 stays the
    // invoice date.
    C().CBFeld->setEditText(QStringLiteral("Tab"));
    C().CBText->setEditText(QStringLiteral("keiner"));
    C().CBUeb->setChecked(false);
    C().RBLeistungsdatum->setChecked(true);
    text = Vorschau();
    // The expected text is exactly 42 bytes long, counting each tab and each umlaut as one. It
    // begins at byte 0 because the header is switched off.
    EXPECT_EQ(text.substr(0, 42), "G\t17\t12.11.2026\t10001\tM\xfcller & S\xf6hne\t47,60");
    // The leading line break makes sure that "R" starts a line. The document was chosen by its
    // service date, yet shows its invoice date in October.
    EXPECT_NE(text.find("\r\nR\t1041\t31.10.2026\t"), std::string::npos) << text;
    EXPECT_EQ(text.find("R\t1042\t"), std::string::npos) << text;
    C().RBRechnungsdatum->setChecked(true);

    // Apostrophe as qualifier, a name with quote and separator, a large
    // amount; read back: 28 fields per line.
    C().CBFeld->setEditText(QStringLiteral(";"));
    C().CBText->setEditText(QStringLiteral("'"));
    text = Vorschau();
    EXPECT_NE(text.find("'O''Neill'"), std::string::npos);
    C().CBText->setEditText(QStringLiteral("\""));
    // Changes just the document row, not the customer or the net amounts. The file must therefore
    // take name and gross from the document as stored, and write the amount without thousands
    // separators.
    Sql("UPDATE Dokumente SET Kurzbez = 'Fa. \"Blitz\"; Nord', GesBrutto = 123456789.12 WHERE Nummer = 1043");
    text = Vorschau();
    EXPECT_NE(text.find("\"Fa. \"\"Blitz\"\"; Nord\";\"123456789,12\""), std::string::npos);
    // Small reader for quoted lines. Each line, the last one included, must end in \r\n, as the
    // search for the next line start builds on it. The header is still off, so these are the three
    // document lines.
    for (size_t anfang = 0; anfang < text.size();) {
        const size_t ende = text.find("\r\n", anfang);
        // Counts separators outside quotes, starting at 1 because n separators part n + 1 fields.
        int felder = 1;
        bool drin = false;
        for (size_t i = anfang; i < ende; ++i) {
            // A doubled quote flips the state twice and so changes nothing. In "Fa. ""Blitz"";
            // Nord" the semicolon is therefore read as inside the value.
            if (text[i] == '"') drin = !drin;
            else if (text[i] == ';' && !drin) ++felder;
        }
        EXPECT_EQ(felder, 28) << text.substr(anfang, ende - anfang);
        anfang = ende + 2;
    }
    // An empty period: the header line only.
    C().CBUeb->setChecked(true);
    C().DateVon1->setDate(QDate(2026, 12, 1));
    // Equality with the bare header also shows that the earlier file at this path was replaced and
    // not appended to. It holds because separator and qualifier are back at the semicolon and the
    // double quote.
    EXPECT_EQ(Vorschau(), kopf);
}

TEST_F(RABuchTest, TransferFileCancelledOrUnwritable) {
    Dialog();
    C().CBErzeugen->setChecked(true);
    {
        // Cancelled: no file, the report still runs.
        ScriptedDialogs dialoge;
        // An empty file name is the answer of a user who cancels the file dialog.
        dialoge.ExpectFile(QString());
        dialoge.Expect("Vorschau");
        Click(*C().Vorschau);
        dialoge.Verify();
        EXPECT_EQ(Lesen(Datei()), "<fehlt>");
    }
    {
        // The target cannot be replaced (a folder of that name): told, the
        // report not run, nothing left behind.
        QDir(QString::fromStdString(dir_.path().string())).mkpath(QStringLiteral("RABuch-Muster.txt/x"));
        ScriptedDialogs dialoge;
        dialoge.ExpectFile(Datei());
        // The literal is split after \xdc because b and e are hex digits and would otherwise be
        // read as part of the escape. The text after the line break is left open.
        messages_.ExpectStart("Fehler ...", "\xdc" "bergabedatei konnte nicht geschrieben werden!\r\n");
        Click(*C().Vorschau);
        dialoge.Verify();
        messages_.Verify();
        // Looks for a leftover working file beside the target. Names starting with a dot are
        // listed only with QDir::Hidden, and QDir::Files keeps folders out of the list.
        const QStringList reste = QDir(QString::fromStdString(dir_.path().string()))
                                      .entryList({QStringLiteral(".RABuch*")}, QDir::Files | QDir::Hidden);
        EXPECT_TRUE(reste.isEmpty()) << reste.join(QStringLiteral(",")).toStdString();
    }
}

TEST_F(RABuchTest, PrintLocksExactlyThePrintedDocuments) {
    Dialog();
    // One entry per document: kind, number and PosAnker, where 1 means locked. -3 is the draft,
    // 1041 the October invoice and 1044 the one without customer row.
    const rtl::AnsiString offen = "R;-3;0|G;17;0|R;1041;0|R;1042;0|R;1043;0|R;1044;0";
    // Preview and "Nein": nothing locked; the preview leaves the selection
    // open, the print closes it.
    ScriptedDialogs vorschau;
    vorschau.Expect("Vorschau");
    Click(*C().Vorschau);
    EXPECT_TRUE(f_->RABuchSQL.Active());
    Drucken(ui::mrNo);
    EXPECT_FALSE(f_->RABuchSQL.Active());
    EXPECT_EQ(Anker(), offen);
    // A cancelled printer dialog ends the action: no question, nothing.
    Drucken(0, true);
    EXPECT_EQ(Anker(), offen);
    // The second write fails: told, none locked.
    accounting::RechnungenSperrenHaken = [](int zeile) {
        if (zeile == 1) throw std::runtime_error("Schreibfehler");
    };
    Drucken(ui::mrYes, false, "Die Rechnungen konnten nicht gesichert werden!\r\nSchreibfehler");
    EXPECT_EQ(Anker(), offen);
    accounting::RechnungenSperrenHaken = nullptr;
    // "Ja": G 17, 1042 and 1043, not the invoice without customer row, the
    // draft or the October invoice.
    Drucken(ui::mrYes);
    EXPECT_EQ(Anker(), "R;-3;0|G;17;1|R;1041;0|R;1042;1|R;1043;1|R;1044;0");
    // The size shows that the journal really went into the file; an empty or barely started PDF
    // would stay below it.
    EXPECT_GT(QFile(QString::fromStdString((dir_.path() / "journal.pdf").string())).size(), 1000);
    shell::TDokument d;
    // Reads the invoice back through the document store, to show that the anchor set by the print
    // is what the rest of the program sees as Gesperrt.
    ASSERT_TRUE(shell::DokumentLesen(h_.Datenbank, std::stoi(std::string(Werte("SELECT ID FROM Dokumente WHERE Nummer = 1042"))), d));
    EXPECT_TRUE(d.Kopf.Gesperrt);
    // An empty period: the question still comes, nothing is locked.
    Sql("UPDATE Dokumente SET PosAnker = 0");
    C().DateVon1->setDate(QDate(2026, 12, 1));
    Drucken(ui::mrYes);
    EXPECT_EQ(Anker(), offen);
}

// ---- Reports ------------------------------------------------------------------

class RABuchBerichtTest : public RABuchTest {
protected:
    // The detail colours of a run.
    static std::vector<QColor> Farben(accounting::TRABuchBericht& r) {
        // Prepares the report itself and notes the detail band's colour for each row. The report
        // needs an open selection beforehand, and its pages can be read afterwards without another
        // Prepare().
        std::vector<QColor> out;
        Band& detail = *r.FindBand(BandKind::Detail);
        auto original = detail.BeforePrint;
        detail.BeforePrint = [&out, original](Band& b) {
            // The report's own handler must run first, because it sets the colour that is noted on
            // the next line. Its result is passed on, so the row prints or not as before.
            const bool weiter = original(b);
            out.push_back(b.color);
            return weiter;
        };
        r.Prepare();
        // The wrapper holds a reference to the local out, so it must be gone before this function
        // returns.
        detail.BeforePrint = original;
        return out;
    }
    static void Speichern(report::ListReport& r, const char* name, bool pdf = false) {
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots/");
        QDir().mkpath(dir);
        r.PageImage(0, 100).save(dir + QString::fromLatin1(name) + QStringLiteral(".png"));
        if (pdf) {
            // In a helper a failed ASSERT ends only this function; the test is marked as failed
            // but goes on.
            ASSERT_TRUE(r.ExportPdf(dir + QString::fromLatin1(name) + QStringLiteral(".pdf")));
        }
    }
};

TEST_F(RABuchBerichtTest, SimpleJournalSignsSumsAndAlternatingBand) {
    Dialog();
    // Opens the query the report reads from; changing the dates alone does not do that.
    f_->Auswahl();
    accounting::TFRABuch& r = f_->RABuch;
    const QColor grau(0xE0, 0xE0, 0xE0), weiss(Qt::white);
    EXPECT_EQ(Farben(r), (std::vector<QColor>{grau, weiss, grau}));
    const std::vector<QString> t = Texte(r);
    EXPECT_TRUE(Folge(t, {"Rechnungsausgangsbuch", "Firma: Muster von: 01.11.2026  bis: 30.11.2026", "Art", "Nummer",
                          "Kunde", "Datum", "Ges. Netto", "Netto SC0", "Netto SC1", "Netto SC2", "Ges. Brutto"}));
    EXPECT_TRUE(Folge(t, {"G", "17", QStringLiteral("Müller & Söhne (10001)"), "12.11.2026", "-40,00", "0,00",
                          "-40,00", "0,00", "-47,60"}));
    // Net 210,00 is -40 + 150 + 100, gross 237,70 is -47,60 + 172,50 + 112,80. The three code
    // columns add up to only 130,00, because the 80,00 of 1043 under code 5 has no column here and
    // counts in the total alone.
    EXPECT_TRUE(Folge(t, {"Gesamt:", "210,00", "20,00", "60,00", "(=11,40)", "50,00", "(=3,50)", "237,70"}));
    EXPECT_TRUE(Enthaelt(t, "gedruckt: 30.11.2026"));
    EXPECT_TRUE(Enthaelt(t, "Seite: 1"));
    EXPECT_EQ(r.Title, QStringLiteral("RA-Buch"));
    Speichern(r, "TFRABuch");
    // The band goes on from where the last run stopped.
    EXPECT_EQ(Farben(r), (std::vector<QColor>{weiss, grau, weiss}));
}

TEST_F(RABuchBerichtTest, LandscapeJournalOrderOrProjectNumberAndPaidDate) {
    Dialog();
    Sql("UPDATE Dokumente SET BezahltAm = '20.11.2026' WHERE Nummer = 1043");
    accounting::TFRABuchBreit& r = f_->RABuchBreit;
    for (bool projekt : {false, true}) {
        SCOPED_TRACE(projekt);
        // Set before each selection and run, so that the same report object must switch both the
        // column heading and the numbers below it.
        C().CBProjekt->setChecked(projekt);
        f_->Auswahl();
        r.Prepare();
        const std::vector<QString> t = Texte(r);
        EXPECT_TRUE(Enthaelt(t, projekt ? "Projekt-Nr." : "Auftrags-Nr."));
        EXPECT_FALSE(Enthaelt(t, projekt ? "Auftrags-Nr." : "Projekt-Nr."));
        // A document without an order or project number prints 0, not an empty field.
        EXPECT_TRUE(Folge(t, {"G", "17", "0", QStringLiteral("Müller & Söhne (10001)")}));
        EXPECT_TRUE(Folge(t, {"R", "1042", projekt ? "7" : "42"}));
        EXPECT_TRUE(Folge(t, {"R", "1043", projekt ? "0" : "43", "O'Neill (10002)", "10.11.2026", "100,00", "20,00",
                              "0,00", "0,00", "112,80", "20.11.2026"}));
        EXPECT_TRUE(Folge(t, {"Gesamt:", "210,00", "20,00", "60,00", "50,00", "237,70"}));
        EXPECT_FALSE(Enthaelt(t, "(=11,40)"));
        // 30.12.1899 is day zero of the date type. An unpaid document must leave the column empty
        // instead of printing that day.
        EXPECT_FALSE(Enthaelt(t, "30.12.1899"));
    }
    EXPECT_EQ(r.Pages().GetPage(0).orientation, report::Orientation::Landscape);
    Speichern(r, "TFRABuchBreit");
}

TEST_F(RABuchBerichtTest, DetailedJournalTaxLinesAndTotals) {
    Dialog();
    // Code 1 had 16 % on G 17 and 19 % on the last row: the totals name 19.
    Sql("UPDATE Dokumente SET Steuer1 = 16 WHERE Nummer = 17");
    f_->Auswahl();
    accounting::TFRABuchAusf& r = f_->RABuchAusf;
    r.Prepare();
    const std::vector<QString> t = Texte(r);
    // Codes without a net amount are left out of a row's tax line. The totals put -40,00 at 16 %
    // and 100,00 at 19 % together as 60,00, since they are summed by code and not by rate.
    EXPECT_TRUE(Folge(t, {"G", "17", "0", QStringLiteral("Müller & Söhne (10001)"), "12.11.2026", "-40,00", "-47,60",
                          "Netto SC1[16%]=-40,00; ", "R", "1042", "42", QStringLiteral("Müller & Söhne (10001)"),
                          "03.11.2026", "150,00", "172,50", "Netto SC1[19%]=100,00; Netto SC2[7%]=50,00; ", "R",
                          "1043", "Netto SC0[0%]=20,00; Netto SC5[16%]=80,00; ", "Gesamt:",
                          "Netto ges. =210,00; Netto SC0[0%]=20,00; Netto SC1[19%]=60,00; Netto SC2[7%]=50,00; "
                          "Netto SC5[16%]=80,00; ",
                          "Brutto ges. =237,70"}));
    EXPECT_EQ(r.FindBand(BandKind::Detail)->color, QColor(0xE0, 0xE0, 0xE0));
    Speichern(r, "TFRABuchAusf", true);
    // An empty selection: one page with the headings and zero totals.
    C().DateVon1->setDate(QDate(2026, 12, 1));
    // The open query still holds the old rows, so the new period takes effect only with a new
    // selection.
    f_->Auswahl();
    r.Prepare();
    EXPECT_EQ(r.PageCount(), 1);
    EXPECT_TRUE(Folge(Texte(r), {"Rechnungsausgangsbuch", "Gesamt:", "Netto ges. =0,00; ", "Brutto ges. =0,00"}));
}

TEST_F(RABuchBerichtTest, CustomerListKeepsDraftsAndShowsOpenUnsigned) {
    // A query of its own in place of the dialog's selection. It has no condition on drafts, so -3
    // comes along.
    dac::TZadQuery q(nullptr);
    q.SetDatabaseName(h_.Datenbank.DatabaseName());
    shell::SqlSetzen(q, "select * from Dokumente where (Kundennummer = '10001')and((DokArt='R')or(DokArt='G'))"
                        "and(Datum BETWEEN :Von AND :Bis) order by Nummer,Datum");
    q.Params().ParamByName("Von")->SetAsDateTime(rtl::EncodeDate(2026, 11, 1));
    q.Params().ParamByName("Bis")->SetAsDateTime(rtl::EncodeDate(2026, 11, 30));
    q.Open();
    accounting::TFREADruck r;
    // The report only borrows the query. It must be set before Prepare(), and q, declared first,
    // outlives r.
    r.Auswahl = &q;
    r.Label("QRLabel2").text = QStringLiteral("Debitor: Müller & Söhne  [10001]");
    r.Prepare();
    const std::vector<QString> t = Texte(r);
    // The last column is the open amount: G 17 has -47,60 gross but 47,60 open. Net 115,00 is 5 -
    // 40 + 150, and code 1 gives 5 - 40 + 100 = 65,00 with 12,35 tax.
    EXPECT_TRUE(Folge(t, {"Rechnungsausgang", "Debitor: Müller & Söhne  [10001]", "offen", "R", "-3", "15.11.2026",
                          "5,00", "0,00", "5,00", "0,00", "5,95", "5,95", "G", "17", "12.11.2026", "-40,00", "0,00",
                          "-40,00", "0,00", "-47,60", "47,60", "R", "1042", "Gesamt:", "115,00", "0,00", "65,00",
                          "(=12,35)", "50,00", "(=3,50)", "130,85"}));
    Speichern(r, "TFREADruck");
    q.Close();

    // The customer card's "RA - Kunde" previews it with the card's heading.
    masterdata::TKundenstamm& karte = h_.Formular<masterdata::TKundenstamm>();
    karte.qDruck1.SetDatabaseName(h_.Datenbank.DatabaseName());
    shell::SqlSetzen(karte.qDruck1, "select * from Dokumente where Kundennummer = '10001' order by Nummer");
    karte.qDruck1.Open();
    karte.ReaUeberschrift = "Debitor: 10001";
    ScriptedDialogs dialoge;
    dialoge.Expect("Vorschau", [](QDialog& d) { EXPECT_EQ(d.windowTitle(), QStringLiteral("RA-Buch")); });
    // Opened by name, the report gets no query handed over here; the card's qDruck1 therefore has
    // to be open and its heading set beforehand.
    EXPECT_TRUE(shell::ShowRegisteredForm("TFREADruck"));
    dialoge.Verify();
    karte.qDruck1.Close();
}

}  // namespace
