// The first day with the program, through its real widgets and every form
// the program registers at its start: from an empty data folder the first
// start and the login; the client's own data, the sender line and the
// dunning fee; a customer with a Leitweg-ID of 30 characters; an article;
// an invoice of that article, a free text and a manual position with a
// discount at the second tax rate, printed into a PDF file through the
// layout that comes with the program (its text read back with pdftotext,
// its first page kept as a picture beside the screenshots); the XRechnung
// of it, which the official rules accept with the whole Leitweg-ID; and,
// when the invoice is overdue, the dunning letter printed into a PDF file
// through the shipped dunning layout and text modules.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTextEdit>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QXmlStreamReader>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/accounting/mahnwesen.h"
#include "app/masterdata/address_card.h"
#include "app/masterdata/customer_card.h"
#include "app/print/print_preview_form.h"
#include "app/print/print_service.h"
#include "app/print/xrechnung/xrechnung_form.h"
#include "app/program/form_registration.h"
#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "app/shell/new_position_form.h"
#include "app/shell/text_table_dialog.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/rich_text_block.h"
#include "tests/app/shell/main_form_client.h"
#include "tests/app/shell/program_home.h"
#include "tests/app/shell/login_steps.h"
#include "tests/support/german_locale.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/recording_printer.h"
#include "tests/support/ui/scripted_ui.h"
#include "ui_TFAdressstamm.h"
#include "ui_TFormHaupt.h"
#include "ui_TFMahnwesenStart.h"
#include "ui_TFXMLzugferd.h"
#include "ui_TKundenstamm.h"

namespace {

namespace fs = std::filesystem;
using namespace rtl::literals;
using testsupport::Click;
using testsupport::ScriptedDialogs;
using testsupport::ScriptedMessages;
using testsupport::SetText;

// A Leitweg-ID of 30 characters: coarse, fine addressing and check digits.
constexpr const char* kLeitwegID = "991-01234ABCDEF-12345678901-55";
static_assert(std::char_traits<char>::length(kLeitwegID) == 30);
constexpr const char* kZahlungsbedingung = "14 Tage netto";
constexpr const char* kBriefanrede = "Sehr geehrte Frau Berg,";
// The terms' text as the invoice of 02.03.2026 prints and sends it.
constexpr const char* kZahlungstext = "Zahlbar innerhalb von 14 Tagen bis zum 16.03.2026 ohne Abzug.";

std::string Lesen(const fs::path& datei) {
    std::ifstream in(datei, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The texts of the elements at pfad (the last names of the element's
// path, "/" between them; "@name" at the end: that attribute), in the
// order of the file.
std::vector<std::string> XmlWerte(const std::string& xml, const std::string& pfad) {
    QString ziel = QString::fromStdString(pfad);
    QString attribut;
    if (const qsizetype at = ziel.indexOf(u'@'); at >= 0) {
        attribut = ziel.mid(at + 1);
        ziel.truncate(at);
    }
    std::vector<std::string> werte;
    QStringList stapel;
    QXmlStreamReader r(QByteArray::fromStdString(xml));
    while (!r.atEnd()) {
        r.readNext();
        if (r.isEndElement()) stapel.removeLast();
        if (!r.isStartElement()) continue;
        stapel.append(r.qualifiedName().toString());
        if (!(u'/' + stapel.join(u'/')).endsWith(u'/' + ziel)) continue;
        if (!attribut.isEmpty()) {
            werte.push_back(r.attributes().value(attribut).toString().toStdString());
            continue;
        }
        werte.push_back(r.readElementText(QXmlStreamReader::IncludeChildElements).toStdString());
        stapel.removeLast();
    }
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
    return werte;
}

// A program of poppler-utils (scripts/packages.txt) on a PDF file; its
// output, or why there is none.
std::string Poppler(const QString& programm, const QStringList& argumente) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(programm, argumente);
    if (!p.waitForFinished(60000)) return "<" + programm.toStdString() + " did not run>";
    return p.readAll().toStdString();
}

// The text of a PDF file as pdftotext lays it out (UTF-8).
std::string PdfText(const QString& pdf) {
    return Poppler(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
}

// The first page as a PNG beside the test program's screenshots.
void ErsteSeiteAlsBild(const QString& pdf, const QString& name) {
    const QString ordner = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(ordner);
    Poppler(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"),
                                         QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                         QStringLiteral("1"), QStringLiteral("-singlefile"), pdf,
                                         ordner + u'/' + name});
    EXPECT_TRUE(QFile::exists(ordner + u'/' + name + QStringLiteral(".png"))) << name.toStdString();
}

// The kit's verdict on an XRechnung file: exit code and what it printed;
// -1 when the kit or java is not there (reason in ausgabe).
int Validieren(const fs::path& datei, std::string& ausgabe) {
    const QByteArray env = qgetenv("BELVORA_XRECHNUNG_KIT");
    const QString kit = env.isEmpty() ? QStringLiteral(BELVORA_XRECHNUNG_KIT_DIR) : QString::fromLocal8Bit(env);
    if (!QFile::exists(kit + QStringLiteral("/validate.sh"))) {
        ausgabe = "no validation kit at " + kit.toStdString();
        return -1;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("java")).isEmpty()) {
        ausgabe = "no java (install default-jre-headless)";
        return -1;
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("/bin/sh"), {kit + QStringLiteral("/validate.sh"), QString::fromStdString(datei.string())});
    p.waitForFinished(180000);
    ausgabe = p.readAll().toStdString();
    return p.exitCode();
}

class FirstDay : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ProgrammUmgebung(dir_.path(), programm_, home_);
        shell::SetToday(rtl::EncodeDate(2026, 3, 2));
        pdf_ = QString::fromStdString((dir_.path() / "pdf").string());
    }
    void TearDown() override {
        if (h_) h_->Bearbeitung = false;
        h_.reset();
        testsupport::ProgrammUmgebungAufheben();
    }

    // The program as its main starts it (the same start-up, every form
    // registered), shown; the login answered.
    void Starten() {
        ScriptedDialogs dialoge;
        // Admin's first login sets his password.
        dialoge.Expect("TFLogin", testsupport::Anmelden("Admin"));
        // The day's notes come up after the login; closed.
        dialoge.Expect("TFNotizen");
        h_ = program::Hauptformular({});
        h_->resize(1024, 768);
        h_->show();
        dialoge.Verify();
        ASSERT_FALSE(h_->Abbruch);
    }
    // A menu command as the user picks it.
    void Menue(const char* name) {
        QAction* aktion = h_->findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(aktion, nullptr) << name;
        ASSERT_TRUE(aktion->isEnabled()) << name;
        aktion->trigger();
    }
    QToolButton& Knopf(const char* name) { return *h_->findChild<QToolButton*>(QString::fromLatin1(name)); }
    std::string Wert(std::string_view sql) { return testsupport::Zeilen(*h_, sql); }
    // The open document printed into "PDF-Datei" (the folder pdf_), chosen
    // in the print dialog, and saved when asked; the print dialog's
    // screenshot under that name when one is given.
    void DruckenAlsPdf(const char* bildschirmfoto = nullptr) {
        ScriptedDialogs dialoge;
        dialoge.Expect("TFDruckereinstellungen", [bildschirmfoto](QDialog& f) {
            Click(f, "BitBtn2");
            if (bildschirmfoto != nullptr) testsupport::SaveScreenshot(f, bildschirmfoto);
            Click(f, "BitBtn1");
        });
        dialoge.Expect("TFDruckerwahl", [this](QDialog& f) {
            testsupport::Child<QComboBox>(f, "CBDrucker").setCurrentText(report::kPdfTarget);
            testsupport::Child<QLineEdit>(f, "EdPdfOrdner").setText(pdf_);
        });
        meldungen_.Expect("Frage ...", "Soll das Dokument gespeichert werden?", ui::mrYes);
        Click(Knopf("SBVorschau"));
        dialoge.Verify();
    }

    testsupport::TempDir dir_;
    fs::path programm_;
    fs::path home_;
    QString pdf_;
    ScriptedMessages meldungen_;
    std::unique_ptr<shell::TFormHaupt> h_;
};

TEST_F(FirstDay, AnInvoicePrintedSentAsXRechnungAndDunnedFromAnEmptyDataFolder) {
    Starten();
    shell::TFormHaupt& h = *h_;

    // The client's own data: the address "Mandant" with its contact.
    {
        ScriptedDialogs dialoge;
        dialoge.Expect("TFAdressstamm", [](QDialog& f) {
            auto& k = static_cast<masterdata::TFAdressstamm&>(f);
            Click(*k.Controls().Neu1);
            for (const auto& [feld, text] :
                 {std::pair{"Kurzbez", "Mandant"}, {"Name1", "Tischlerei Holzwurm GmbH"},
                  {"Strasse", "Werkstattweg 7"}, {"PLZ", "54321"}, {"Ort", "Holzhausen"},
                  {"Telefon", "05555 12345"}, {"EMail", "rechnung@holzwurm.example"}, {"UStID", "DE123456789"},
                  {"StNr", "12/345/67890"}, {"Bank1", "Sparkasse Holzhausen"},
                  {"Konto1", "DE02120300000000202051"}, {"BLZ1", "BYLADEM1001"}})
                SetText(f, feld, text);
            k.Controls().PageControl1->setCurrentIndex(masterdata::TFAdressstamm::tsAnsprechpartner);
            Click(k.Controls().DBNASPs->Button(ui::nbInsert));
            SetText(f, "APName", "Hans Holzwurm");
            SetText(f, "APTelefon", "05555 12346");
            SetText(f, "APEMail", "hans@holzwurm.example");
            Click(*k.Controls().BBSchliessen);
        });
        Menue("Adressen1");
    }
    ASSERT_EQ(Wert("SELECT Name1, Konto1 FROM Adressen WHERE Kurzbez='Mandant'"),
              "Tischlerei Holzwurm GmbH;DE02120300000000202051");

    // The sender line and the first level's dunning fee.
    {
        ScriptedDialogs dialoge;
        dialoge.Expect("THaupteinstellungen", [](QDialog& f) {
            SetText(f, "DBEAbsender", "Tischlerei Holzwurm GmbH \xE2\x80\xA2 Werkstattweg 7 \xE2\x80\xA2 54321 Holzhausen");
            SetText(f, "mg1", "5,00");
            Click(f, "BitBtn1");
        });
        meldungen_.ExpectStart("Achtung ...", "Falls Sie ", ui::mrNo);
        Menue("Einstellungen");
    }

    // The customer, a town's building office with its Leitweg-ID.
    {
        ScriptedDialogs dialoge;
        dialoge.Expect("TKundenstamm", [](QDialog& f) {
            auto& k = static_cast<masterdata::TKundenstamm&>(f);
            Click(*k.Controls().Neu1);
            for (const auto& [feld, text] :
                 {std::pair{"Kurzbez", "Musterstadt"}, {"Name1", "Stadt Musterstadt"}, {"Name2", "Bauamt"},
                  {"Strasse", "Rathausplatz 1"}, {"PLZ", "12345"}, {"Ort", "Musterstadt"},
                  {"EMail", "rechnung@musterstadt.example"}})
                SetText(f, feld, text);
            k.Controls().PageControl1->setCurrentIndex(1);
            QLineEdit& leitweg = testsupport::Child<QLineEdit>(f, "LeitwegID");
            leitweg.setFocus();
            QTest::keyClicks(&leitweg, QString::fromLatin1(kLeitwegID));
            EXPECT_EQ(leitweg.text().toStdString(), kLeitwegID);
            Click(*k.Controls().BBSchliessen);
        });
        Menue("Kunden1");
    }
    EXPECT_EQ(Wert("SELECT LeitwegID FROM Kunden WHERE Kurzbez='Musterstadt'"), kLeitwegID);

    // Payment terms with their text, given to the customer with his
    // salutation; never picked again in a document.
    {
        ScriptedDialogs dialoge;
        dialoge.Expect("TFZahlungsbedingungen", [](QDialog& f) {
            Click(f, "SBNeu");
            SetText(f, "KurzBez", kZahlungsbedingung);
            SetText(f, "NettoTage", "14");
            // 2 % cash discount within 7 days.
            SetText(f, "Skonto", "2");
            SetText(f, "SkontoTage", "7");
            QTextEdit& text = static_cast<shell::TTextTabellenDialog&>(f).Editor().Editor();
            text.setFocus();
            QTest::keyClicks(&text, "Zahlbar innerhalb von @TageNetto@ Tagen bis zum @DatumNetto@ ohne Abzug.");
        });
        Menue("Zahlungsbedingungen1");
        dialoge.Expect("TKundenstamm", [](QDialog& f) {
            auto& k = static_cast<masterdata::TKundenstamm&>(f);
            QComboBox& zb = *k.Controls().DBLZB;
            const int i = zb.findText(QString::fromLatin1(kZahlungsbedingung));
            ASSERT_GE(i, 0);
            zb.setCurrentIndex(i);
            Q_EMIT zb.activated(i);
            SetText(f, "Briefanrede", kBriefanrede);
            Click(*k.Controls().BBSchliessen);
        });
        Menue("Kunden1");
    }
    EXPECT_EQ(Wert("SELECT Zahlungsbedingungen, NettoTage, Briefanrede FROM Kunden WHERE Kurzbez='Musterstadt'"),
              std::string(kZahlungsbedingung) + ";14;" + kBriefanrede);

    // The article: oak boards at the full rate.
    {
        ScriptedDialogs dialoge;
        dialoge.Expect("TFArtikelstamm", [](QDialog& f) {
            Click(f, "NeuerArtikel");
            SetText(f, "Nummer", "4711");
            SetText(f, "Bezeichnung", "Eichenbrett 200 x 20 cm, gehobelt");
            SetText(f, "ME", "Stk");
            SetText(f, "VK", "24,90");
            testsupport::Child<QComboBox>(f, "UST").setCurrentText("1");
            Click(f, "BBSchliessen");
        });
        Menue("Artikel1");
    }
    ASSERT_EQ(Wert("SELECT Nummer, VK, UST FROM Artikel"), "4711;24,9;1");

    // The invoice: the customer, then the boards from the master by their
    // number and Enter; the quantity typed on the page over the one shown.
    {
        ScriptedDialogs dialoge;
        dialoge.Expect("TFKundenauswahl", [](QDialog& f) {
            SetText(f, "Suchbegriff", "Muster");
            Click(f, "BitBtn1");
        });
        dialoge.Expect("TFNeuePosition", [](QDialog& f) {
            Click(f, "RBMaterial");
            testsupport::Child<QComboBox>(f, "CBSuchfeld").setCurrentText(QStringLiteral("Nummer"));
            QLineEdit& suche = testsupport::Child<QLineEdit>(f, "EdSuche");
            suche.setFocus();
            QTest::keyClicks(&suche, QStringLiteral("4711"));
            QTest::keyClick(&suche, Qt::Key_Return);
        });
        Menue("NeueRechnung1");
    }
    // The dialog keeps the search field for the process: the other tests
    // search by name.
    shell::Suchfeld = "Bezeichnung";
    ASSERT_TRUE(h.Bearbeitung);
    ASSERT_TRUE(h.Controls().PErfassungNeu->isVisible()) << "a new user enters on the page";
    ASSERT_TRUE(h.Controls().PPosition->isVisible());
    h.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h));
    ASSERT_NE(h.focusWidget(), nullptr);
    ASSERT_EQ(h.focusWidget()->objectName(), QStringLiteral("PEMenge"));
    QTest::keyClicks(h.focusWidget(), QStringLiteral("3"));
    QTest::keyClick(h.focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(h.Dokument.Positionen.Cell(shell::kSpMenge, 0), "3,00");
    EXPECT_EQ(h.Dokument.Positionen.Cell(shell::kSpGPreis, 0), "74,70");
    // A free text, typed into the text editor.
    {
        ScriptedDialogs dialoge;
        dialoge.Expect("TFNeuePosition", [](QDialog& f) {
            Click(f, "RBText");
            Click(f, "BOK");
        });
        dialoge.Expect("TFRiched", [](QDialog& f) {
            QTest::keyClicks(&testsupport::Child<ui::RichTextBlock>(f, "RichEdit1").Editor(),
                             "Die Lieferung erfolgt frei Baustelle.");
            Click(f, "BitBtn1");
        });
        Click(Knopf("SBEinfuegen"));
    }
    // A manual position: two hours of fitting less 10 %, at the reduced rate.
    {
        ScriptedDialogs dialoge;
        dialoge.Expect("TFNeuePosition", [](QDialog& f) {
            Click(f, "RBmanuell");
            Click(f, "BOK");
        });
        Click(Knopf("SBEinfuegen"));
    }
    ASSERT_TRUE(h.Controls().PPosition->isVisible()) << "the page editor opens on the new row";
    const auto tippen = [&h](const char* feld, const char* text) {
        auto* f = h.Controls().PPosition->findChild<QLineEdit*>(QString::fromLatin1(feld));
        ASSERT_NE(f, nullptr) << feld;
        f->setFocus();
        f->selectAll();
        QTest::keyClicks(f, QString::fromLatin1(text));
    };
    tippen("PEBezeichnung", "Montage vor Ort");
    tippen("PEMenge", "2");
    tippen("PEME", "Std");
    tippen("PEEinzelpreis", "65,00");
    tippen("PERabatt", "10");
    tippen("PESC", "2");
    Click(*h.Controls().SBPosSchliessen);
    const shell::TPositionGrid& g = h.Dokument.Positionen;
    ASSERT_EQ(g.RowCount(), 3);
    EXPECT_EQ(g.Cell(shell::kSpArtNr, 0), "4711");
    EXPECT_EQ(g.Cell(shell::kSpGPreis, 0), "74,70");
    EXPECT_EQ(g.Cell(shell::kSpPosArt, 1), "FT");
    EXPECT_EQ(g.Cell(shell::kSpGPreis, 2), "117,00");
    EXPECT_EQ(g.Cell(shell::kSpSC, 2), "2");
    EXPECT_EQ(h.Dokument.Summen.GesBrutto.Format(2), "214,08");
    testsupport::SaveScreenshot(h, "first-day-invoice-page.png");

    // Printed into "PDF-Datei", chosen in the print dialog, and saved: the
    // invoice takes its number.
    DruckenAlsPdf("first-day-print-dialog.png");
    meldungen_.Verify();
    EXPECT_FALSE(h.Bearbeitung);
    ASSERT_EQ(Wert("SELECT Nummer, GesBrutto FROM Dokumente WHERE DokArt='R'"), "1;214,08");
    const QString rechnung = pdf_ + QStringLiteral("/Rechnung 1 2026-03-02.pdf");
    ASSERT_TRUE(QFile::exists(rechnung));
    const std::string text = PdfText(rechnung);
    for (const char* erwartet :
         {"Tischlerei Holzwurm GmbH", "Stadt Musterstadt", "Bauamt", "Rathausplatz 1", "12345 Musterstadt",
          "Rechnung Nr. 1", kBriefanrede, "Eichenbrett 200 x 20 cm, gehobelt", "3,00", "24,90", "74,70",
          "Die Lieferung erfolgt frei Baustelle.", "Montage vor Ort", "65,00", "117,00", "Nettobetrag",
          "191,70 €", "zzgl. 19 % USt. (USt 1) auf 74,70 €", "14,19 €", "zzgl. 7 % USt. (USt 2) auf 117,00 €",
          "8,19 €", "Gesamtbetrag", "214,08 €", "IBAN DE02120300000000202051", "USt-IdNr. DE123456789"})
        EXPECT_NE(text.find(erwartet), std::string::npos) << erwartet << "\n" << text;
    // The customer's payment terms, their placeholders filled.
    EXPECT_NE(text.find(kZahlungstext), std::string::npos) << text;
    for (const char* platzhalter : {"@TageNetto@", "@DatumNetto@"})
        EXPECT_EQ(text.find(platzhalter), std::string::npos) << text;
    ErsteSeiteAlsBild(rechnung, QStringLiteral("first-day-invoice"));
    // The date of supply, none entered: the invoice's; the address block
    // without the empty line of the missing contact person; the copy named
    // as one and marked so.
    {
        EXPECT_NE(text.find("Leistungsdatum entspricht Rechnungsdatum"), std::string::npos) << text;
        const QStringList zeilen = QString::fromStdString(text).split(u'\n');
        const auto zeile = [&](const char* was) {
            for (int i = 0; i < zeilen.size(); ++i)
                if (zeilen[i].contains(QString::fromUtf8(was))) return i;
            return -1;
        };
        const int name = zeile("Stadt Musterstadt"), bauamt = zeile("Bauamt"), strasse = zeile("Rathausplatz 1"),
                  ort = zeile("12345 Musterstadt");
        ASSERT_GE(name, 0) << text;
        EXPECT_EQ(bauamt, name + 1) << text;
        EXPECT_EQ(strasse, bauamt + 1) << text;
        EXPECT_EQ(ort, strasse + 1) << text;
        const QString kopie = pdf_ + QStringLiteral("/Rechnung 1 2026-03-02 Kopie.pdf");
        ASSERT_TRUE(QFile::exists(kopie));
        EXPECT_NE(PdfText(kopie).find("Kopie"), std::string::npos);
        EXPECT_FALSE(QFile::exists(pdf_ + QStringLiteral("/Rechnung 1 2026-03-02 (2).pdf")));
    }

    // The XRechnung of the invoice, opened from the list on its page.
    const fs::path xml = dir_.path() / "R1.xml";
    {
        ASSERT_TRUE(h.Rechnungen.Locate("Nummer", db::TVariant(1), {}));
        Click(Knopf("SBOeffnen"));
        ASSERT_TRUE(h.Bearbeitung);
        ScriptedDialogs dialoge;
        dialoge.Expect("TFXMLzugferd", [&](QDialog& f) {
            auto& c = static_cast<xrechnung::TFXMLzugferd&>(f).Controls();
            EXPECT_EQ(c.EdLeitwegID->text().toStdString(), kLeitwegID);
            // The seller from the client's own data, its contact picked.
            if (c.EdVerkName->text().isEmpty()) {
                dialoge.Expect("TFASPWahl", [](QDialog& w) {
                    auto* grid = w.findChild<ui::TDBGrid*>(QStringLiteral("DBGrid1"));
                    ASSERT_NE(grid, nullptr);
                    ASSERT_GT(grid->model()->rowCount(), 0);
                    const QRect zelle = grid->visualRect(grid->model()->index(0, 0));
                    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, zelle.center());
                    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, zelle.center());
                });
                Click(f, "SpeedButton2");
            }
            EXPECT_EQ(c.EdVerkName->text().toStdString(), "Tischlerei Holzwurm GmbH");
            EXPECT_EQ(c.EdVerkASPName->text().toStdString(), "Hans Holzwurm");
            // The e-invoice goes to the customer's address.
            EXPECT_EQ(c.EdRechnungAnEMail->text().toStdString(), "rechnung@musterstadt.example");
            Click(f, "BBRefresh");
            testsupport::SaveScreenshot(f, "first-day-xrechnung.png");
            dialoge.ExpectFile(QString::fromStdString(xml.string()));
            Click(f, "BBSpeichern");
        });
        Click(Knopf("SBXRechnung"));
        dialoge.Verify();
    }
    meldungen_.Verify();
    ASSERT_TRUE(fs::exists(xml));
    EXPECT_NE(Lesen(xml).find(std::string("<cbc:BuyerReference>") + kLeitwegID + "</cbc:BuyerReference>"),
              std::string::npos);
    // The terms go along as the payment terms' note.
    {
        const std::string x = Lesen(xml);
        const size_t bedingungen = x.find("<cac:PaymentTerms>");
        ASSERT_NE(bedingungen, std::string::npos) << x;
        EXPECT_NE(x.find(std::string("<cbc:Note>") + kZahlungstext, bedingungen), std::string::npos) << x;
    }
    // What the file says, field by field: the buyer's endpoint is the
    // customer's address, the seller's contact the client's
    // "Ansprechpartner", due is the net date with the discount in the
    // terms, the hours are hours, the legal names stand alone, and the date
    // of supply is the invoice's, as the printed invoice says.
    {
        const std::string x = Lesen(xml);
        const std::pair<const char*, std::string> felder[] = {
            {"cac:AccountingCustomerParty/cac:Party/cbc:EndpointID", "rechnung@musterstadt.example"},
            {"cac:AccountingCustomerParty/cac:Party/cac:PartyLegalEntity/cbc:RegistrationName", "Stadt Musterstadt"},
            {"cac:AccountingSupplierParty/cac:Party/cac:PartyLegalEntity/cbc:RegistrationName",
             "Tischlerei Holzwurm GmbH"},
            {"cac:AccountingSupplierParty/cac:Party/cac:Contact/cbc:Name", "Hans Holzwurm"},
            {"cac:AccountingSupplierParty/cac:Party/cac:Contact/cbc:Telephone", "05555 12346"},
            {"cac:AccountingSupplierParty/cac:Party/cac:Contact/cbc:ElectronicMail", "hans@holzwurm.example"},
            {"cbc:IssueDate", "2026-03-02"},
            {"cbc:DueDate", "2026-03-16"},
            {"cac:PaymentTerms/cbc:Note", std::string(kZahlungstext) + "\n#SKONTO#TAGE=7#PROZENT=2.00#\n"},
            {"cac:Delivery/cbc:ActualDeliveryDate", "2026-03-02"},
        };
        for (const auto& [pfad, wert] : felder) EXPECT_EQ(XmlWerte(x, pfad), std::vector<std::string>{wert}) << pfad;
        // The boards by the piece, the fitting by the hour.
        EXPECT_EQ(XmlWerte(x, "cac:InvoiceLine/cbc:InvoicedQuantity@unitCode"),
                  (std::vector<std::string>{"H87", "HUR"}));
        for (const std::string& name : XmlWerte(x, "cac:PartyLegalEntity/cbc:RegistrationName"))
            EXPECT_EQ(name.find(';'), std::string::npos) << name;
    }
    // The kit's verdict where the kit is there; the rest of the day goes on
    // without it.
    std::string urteil;
    if (const int geprueft = Validieren(xml, urteil); geprueft == -1) {
        std::cout << "XRechnung not validated: " << urteil << '\n';
    } else {
        EXPECT_EQ(geprueft, 0) << urteil;
    }
    meldungen_.Expect("Achtung...",
                      std::string("Die Bearbeitung ohne speichern beenden?\r\n\r\nÄnderungen gehen verloren!"_ansi),
                      ui::mrYes);
    Click(*h.findChild<QToolButton*>("SpeedButton10"));
    meldungen_.Verify();

    // The dunning letters' payment target: three weeks after printing.
    {
        ScriptedDialogs dialoge;
        dialoge.Expect("THaupteinstellungen", [](QDialog& f) {
            EXPECT_EQ(testsupport::Child<QLineEdit>(f, "Mahnziel").text(), QStringLiteral("14"));
            SetText(f, "Mahnziel", "21");
            Click(f, "BitBtn1");
        });
        meldungen_.ExpectStart("Achtung ...", "Falls Sie ", ui::mrNo);
        Menue("Einstellungen");
    }
    meldungen_.Verify();

    // Six weeks later the invoice is overdue: a reminder with its fee,
    // printed from the preview into the same folder; the level rises.
    shell::SetToday(rtl::EncodeDate(2026, 4, 15));
    {
        ScriptedDialogs dialoge;
        dialoge.Expect("TFMahnwesenStart", [](QDialog& f) {
            auto& c = static_cast<accounting::TFMahnwesenStart&>(f).Controls();
            EXPECT_EQ(c.CBFormular->currentText(), QStringLiteral("Mahnung"));
            Click(*c.SBWeiter);
            c.CBMahngebuehr->setChecked(true);
            Click(*c.BitBtn1);
        });
        dialoge.Expect("TFPreview", [this](QDialog& f) {
            auto& p = static_cast<print::TFPreview&>(f);
            EXPECT_GE(p.width(), 800) << "the preview opens at a usable size";
            ASSERT_EQ(p.Seiten().PageCount(), 1);
            testsupport::SaveScreenshot(p, "first-day-dunning-preview.png");
            meldungen_.Expect("Frage ...", std::string("Druck in Ordnung?\r\nMahnstufe jetzt erhöhen?"_ansi),
                              ui::mrYes);
            Click(*p.PrintButton);
        }, ui::mrCancel);
        Menue("Mahnwesen1");
        dialoge.Verify();
    }
    meldungen_.Verify();
    EXPECT_EQ(Wert("SELECT Mahnstufe FROM Dokumente WHERE Nummer=1"), "1");
    // Beside the invoice and its copy (a new client prints one copy of an
    // invoice) the letter, each named for what it holds.
    const QStringList dateien = QDir(pdf_).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
    EXPECT_EQ(dateien, QStringList({"Mahnung Stadt Musterstadt 2026-04-15.pdf", "Rechnung 1 2026-03-02 Kopie.pdf",
                                    "Rechnung 1 2026-03-02.pdf"}));
    const QString mahnung = pdf_ + QStringLiteral("/Mahnung Stadt Musterstadt 2026-04-15.pdf");
    const std::string brief = PdfText(mahnung);
    // The customer's salutation, and the target of the settings: 21 days
    // after 15.04.2026.
    for (const char* erwartet : {kBriefanrede, "bis zum 06.05.2026"})
        EXPECT_NE(brief.find(erwartet), std::string::npos) << erwartet << "\n" << brief;
    for (const char* erwartet :
         {"Tischlerei Holzwurm GmbH", "Stadt Musterstadt", "Zahlungserinnerung",
          "Sicher ist dies nur ein Versehen.", "214,08", "02.03.2026", "5,00", "Mahngebühren", "Zu zahlender Betrag", "219,08 €",
          "Bitte überweisen Sie den offenen Betrag von 219,08 €", "Mit freundlichen Grüßen"})
        EXPECT_NE(brief.find(erwartet), std::string::npos) << erwartet << "\n" << brief;
    ErsteSeiteAlsBild(mahnung, QStringLiteral("first-day-dunning"));

    // A quote entered on the page by keyboard alone: a manual row walked
    // with Tab through every cell, each value in its cell and the sums
    // following at once; the header's date typed over the shown one.
    {
        ScriptedDialogs dialoge;
        dialoge.Expect("TFKundenauswahl", [](QDialog& f) {
            SetText(f, "Suchbegriff", "Muster");
            Click(f, "BitBtn1");
        });
        dialoge.Expect("TFNeuePosition", [](QDialog& f) {
            Click(f, "RBmanuell");
            Click(f, "BOK");
        });
        Menue("NeuesAngebot1");
        dialoge.Verify();
    }
    ASSERT_TRUE(h.Bearbeitung);
    ASSERT_TRUE(h.Controls().PPosition->isVisible());
    h.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h));
    // The new row begins at its description: the main window's focus, which
    // has the keys while it is active (the offscreen platform leaves the
    // application's focus in the closed dialog).
    const auto tasten = [&h] { return h.focusWidget(); };
    ASSERT_NE(tasten(), nullptr);
    EXPECT_EQ(tasten()->objectName(), QStringLiteral("PEBezeichnung"));
    const shell::TPositionGrid& angebot = h.Dokument.Positionen;
    const struct {
        const char* getippt;
        int spalte;
        const char* zelle;
        const char* brutto;
    } zellen[] = {{"Montage vor Ort", shell::kSpBezeichnung, "Montage vor Ort", "0,00"},
                  {"2", shell::kSpMenge, "2,00", "0,00"},
                  {"Std", shell::kSpME, "Std", "0,00"},
                  {"65,00", shell::kSpEPreis, "65,00", "154,70"},
                  {"10", shell::kSpRabatt, "10,00", "139,23"}};
    for (const auto& z : zellen) {
        SCOPED_TRACE(z.getippt);
        QTest::keyClicks(tasten(), QString::fromLatin1(z.getippt));
        QTest::keyClick(tasten(), Qt::Key_Tab);
        EXPECT_TRUE(h.Controls().PPosition->isVisible());
        EXPECT_EQ(angebot.RowCount(), 1);
        EXPECT_EQ(angebot.Cell(z.spalte, 0), z.zelle);
        EXPECT_EQ(h.Dokument.Summen.GesBrutto.Format(2), z.brutto);
    }
    EXPECT_EQ(angebot.Cell(shell::kSpGPreis, 0), "117,00");
    EXPECT_TRUE(testsupport::PageTexts(h.Druckseiten, 0).join(u' ').contains(QStringLiteral("139,23")));
    testsupport::SaveScreenshot(h, "first-day-quote-page.png");
    {
        ScriptedDialogs dialoge;
        dialoge.Expect("TFRechkopf", [](QDialog& f) {
            f.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
            auto& datum = testsupport::Child<QDateEdit>(f, "ReDat");
            datum.setFocus(Qt::TabFocusReason);
            QTest::keyClicks(&datum, QStringLiteral("05.10.2026"));
            testsupport::Child<QLineEdit>(f, "n1").setFocus(Qt::TabFocusReason);
            EXPECT_EQ(datum.text(), QStringLiteral("05.10.2026"));
        });
        Click(Knopf("SBKopfdaten"));
        dialoge.Verify();
    }
    EXPECT_EQ(h.Controls().PErfassungAlt->findChild<QDateEdit*>("ReDat")->text(), QStringLiteral("05.10.2026"));
    EXPECT_EQ(h.Editor.ReDat, "05.10.2026");
    meldungen_.Expect("Achtung...",
                      std::string("Die Bearbeitung ohne speichern beenden?\r\n\r\nÄnderungen gehen verloren!"_ansi),
                      ui::mrYes);
    Click(*h.findChild<QToolButton*>("SpeedButton10"));
    meldungen_.Verify();
}

// Invoice 1 with a date of supply typed into its header; then a new invoice
// to another customer, with none typed: its PDF says the date of supply is
// the invoice's, and its XRechnung carries the invoice's date, nothing of
// invoice 1's.
TEST_F(FirstDay, ANewInvoiceAfterOneWithADateOfSupplyHasNoneOfIt) {
    Starten();
    shell::TFormHaupt& h = *h_;
    testsupport::Ausfuehren(h, "INSERT INTO Kunden (Nummer, Kurzbez, Name1, Strasse, PLZ, Ort) VALUES "
                               "(10001, 'Berg', 'Anna Berg', 'Lindenweg 3', '12345', 'Musterstadt')");
    testsupport::Ausfuehren(h, "INSERT INTO Kunden (Nummer, Kurzbez, Name1, Strasse, PLZ, Ort) VALUES "
                               "(10002, 'Stein', 'Bernd Stein', 'Am Markt 1', '54321', 'Holzhausen')");
    testsupport::Ausfuehren(h, "INSERT INTO Artikel (Nummer, Bezeichnung, ME, VK, UST) VALUES "
                               "('4711', 'Eichenbrett 200 x 20 cm', 'Stk', 24.9, 1)");
    // A new invoice to the customer, one board, printed into a PDF file
    // and so saved under its number.
    const auto rechnung = [&](const char* kunde, const std::function<void()>& kopf) {
        {
            ScriptedDialogs dialoge;
            dialoge.Expect("TFKundenauswahl", [kunde](QDialog& f) {
                SetText(f, "Suchbegriff", kunde);
                Click(f, "BitBtn1");
            });
            dialoge.Expect("TFNeuePosition", [](QDialog& f) {
                Click(f, "RBMaterial");
                SetText(f, "EdSuche", "eichenbrett");
                SetText(f, "EdAnz", "1");
                Click(f, "BOK");
            });
            Menue("NeueRechnung1");
            dialoge.Verify();
        }
        ASSERT_TRUE(h.Bearbeitung);
        kopf();
        DruckenAlsPdf();
        meldungen_.Verify();
        EXPECT_FALSE(h.Bearbeitung);
    };
    // Invoice 1: the date of supply given in "Kopfdaten".
    rechnung("Berg", [&] {
        ScriptedDialogs dialoge;
        dialoge.Expect("TFRechkopf", [](QDialog& f) {
            testsupport::Child<QDateEdit>(f, "DTPLDatum").setDate(QDate(2026, 2, 15));
        });
        Click(Knopf("SBKopfdaten"));
        dialoge.Verify();
        EXPECT_EQ(h.DokKopf.Leistungsdatum, rtl::EncodeDate(2026, 2, 15));
    });
    const std::string erste = PdfText(pdf_ + QStringLiteral("/Rechnung 1 2026-03-02.pdf"));
    EXPECT_NE(erste.find("Leistungsdatum: 15.02.2026"), std::string::npos) << erste;
    // Invoice 2, to the other customer, nothing typed into its header.
    rechnung("Stein", [] {});
    const QString zweite = pdf_ + QStringLiteral("/Rechnung 2 2026-03-02.pdf");
    const std::string text = PdfText(zweite);
    EXPECT_NE(text.find("Bernd Stein"), std::string::npos) << text;
    EXPECT_NE(text.find("Leistungsdatum entspricht Rechnungsdatum"), std::string::npos) << text;
    EXPECT_EQ(text.find("15.02.2026"), std::string::npos) << text;
    ErsteSeiteAlsBild(zweite, QStringLiteral("first-day-second-invoice"));
    ASSERT_EQ(Wert("SELECT Nummer, Kurzbez, Leistungsdatum FROM Dokumente WHERE DokArt='R' ORDER BY Nummer"),
              "1;Berg;15.02.2026|2;Stein;");

    // Invoice 2's XRechnung: the seller, the buyer's Leitweg-ID and address
    // typed into the form.
    const fs::path xml = dir_.path() / "R2.xml";
    {
        h.Rechnungen.Close();
        h.Rechnungen.Open();
        ASSERT_TRUE(h.Rechnungen.Locate("Nummer", db::TVariant(2), {}));
        Click(Knopf("SBOeffnen"));
        ASSERT_TRUE(h.Bearbeitung);
        ScriptedDialogs dialoge;
        dialoge.Expect("TFXMLzugferd", [&](QDialog& f) {
            EXPECT_EQ(testsupport::Child<QLineEdit>(f, "EdLiefDat").text(), QStringLiteral("02.03.2026"));
            for (const auto& [feld, wert] :
                 {std::pair{"EdVerkName", "Tischlerei Holzwurm GmbH"}, {"EdVerkStrasse", "Werkstattweg 7"},
                  {"EdVerkPLZ", "54321"}, {"EdVerkOrt", "Holzhausen"}, {"EdVerkUStNr", "DE123456789"},
                  {"EdVerkASPName", "Hans Holzwurm"}, {"EdVerkASPTel", "05555 12346"},
                  {"EdVerkASPMail", "hans@holzwurm.example"}, {"EdVerkKtoIBAN", "DE02120300000000202051"},
                  {"EdLeitwegID", kLeitwegID}, {"EdRechnungAnEMail", "bernd@stein.example"}})
                SetText(f, feld, wert);
            Click(f, "BBRefresh");
            dialoge.ExpectFile(QString::fromStdString(xml.string()));
            Click(f, "BBSpeichern");
        });
        Click(Knopf("SBXRechnung"));
        dialoge.Verify();
    }
    meldungen_.Verify();
    ASSERT_TRUE(fs::exists(xml));
    const std::string x = Lesen(xml);
    EXPECT_EQ(XmlWerte(x, "cac:Delivery/cbc:ActualDeliveryDate"), std::vector<std::string>{"2026-03-02"}) << x;
    EXPECT_EQ(XmlWerte(x, "cbc:TaxPointDate"), std::vector<std::string>{"2026-03-02"}) << x;
    EXPECT_TRUE(XmlWerte(x, "cac:InvoicePeriod/cbc:StartDate").empty()) << x;
    EXPECT_EQ(x.find("2026-02-15"), std::string::npos) << x;
    std::string urteil;
    if (const int geprueft = Validieren(xml, urteil); geprueft == -1) {
        std::cout << "XRechnung not validated: " << urteil << '\n';
    } else {
        EXPECT_EQ(geprueft, 0) << urteil;
    }
    meldungen_.Expect("Achtung...",
                      std::string("Die Bearbeitung ohne speichern beenden?\r\n\r\nÄnderungen gehen verloren!"_ansi),
                      ui::mrYes);
    Click(*h.findChild<QToolButton*>("SpeedButton10"));
    meldungen_.Verify();
}

// A German desktop: the supplier's price list, with decimal commas and
// thousands points, read through the administrator's price import into new
// articles; an invoice of them printed into a PDF file, whose prices and
// sums show the one money format ("1.249,50"), as do the page and the list.
TEST_F(FirstDay, APriceListReadOnAGermanDesktopPricesThePrintedInvoice) {
    testsupport::GermanLocale deutsch;
    ASSERT_TRUE(deutsch.Gesetzt());
    Starten();
    shell::TFormHaupt& h = *h_;
    testsupport::Ausfuehren(h, "INSERT INTO Kunden (Nummer, Kurzbez, Name1, Strasse, PLZ, Ort) VALUES "
                               "(10001, 'Berg', 'Anna Berg', 'Lindenweg 3', '12345', 'Musterstadt')");
    const fs::path liste = dir_.path() / "preisliste.csv";
    std::ofstream(liste, std::ios::binary) << "4711;Eichenbrett 200 x 20 cm;24,90\r\n"
                                              "4712;Leimholzplatte 2000 x 600 mm;1.249,50\r\n";
    {
        ScriptedDialogs dialoge;
        dialoge.Expect("TFAdmintools", [](QDialog& f) {
            Click(f, "Item2");
            Click(f, "BitBtn1");
        });
        dialoge.Expect("TFArtikelpreise", [&](QDialog& f) {
            SetText(f, "Edit1", liste.string());
            Click(f, "CBAnlegen");
            meldungen_.Expect("Fertig", "0 Preise ersetzt und 2 Artikel neu angelegt.");
            Click(f, "Start");
        });
        Menue("Werkzeuge1");
        dialoge.Verify();
    }
    meldungen_.Verify();
    ASSERT_EQ(Wert("SELECT Nummer, VK, UST FROM Artikel ORDER BY Nummer"), "4711;24,9;1|4712;1249,5;1");

    // The invoice: two boards and two panels from the master.
    {
        ScriptedDialogs dialoge;
        dialoge.Expect("TFKundenauswahl", [](QDialog& f) {
            SetText(f, "Suchbegriff", "Berg");
            Click(f, "BitBtn1");
        });
        dialoge.Expect("TFNeuePosition", [](QDialog& f) {
            Click(f, "RBMaterial");
            SetText(f, "EdSuche", "leimholz");
            SetText(f, "EdAnz", "2");
            Click(f, "BOK");
        });
        Menue("NeueRechnung1");
        dialoge.Expect("TFNeuePosition", [](QDialog& f) {
            Click(f, "RBMaterial");
            SetText(f, "EdSuche", "eichenbrett");
            SetText(f, "EdAnz", "3");
            Click(f, "BOK");
        });
        Click(Knopf("SBEinfuegen"));
        dialoge.Verify();
    }
    ASSERT_TRUE(h.Bearbeitung);
    const shell::TPositionGrid& g = h.Dokument.Positionen;
    ASSERT_EQ(g.RowCount(), 2);
    EXPECT_EQ(g.Cell(shell::kSpGPreis, 0), "2499,00");
    EXPECT_EQ(h.Dokument.Summen.GesBrutto.Format(2), "3062,70");
    EXPECT_TRUE(testsupport::PageTexts(h.Druckseiten, 0).join(u' ').contains(QStringLiteral("2.499,00")));
    testsupport::SaveScreenshot(h, "first-day-price-list-invoice-page.png");

    DruckenAlsPdf();
    meldungen_.Verify();
    ASSERT_EQ(Wert("SELECT Nummer, GesNetto, GesBrutto FROM Dokumente WHERE DokArt='R'"), "1;2573,7;3062,7");
    const QString rechnung = pdf_ + QStringLiteral("/Rechnung 1 2026-03-02.pdf");
    ASSERT_TRUE(QFile::exists(rechnung));
    const std::string text = PdfText(rechnung);
    for (const char* erwartet :
         {"Leimholzplatte 2000 x 600 mm", "1.249,50", "2.499,00", "Eichenbrett 200 x 20 cm", "24,90", "74,70",
          "Nettobetrag", "2.573,70 €", "zzgl. 19 % USt. (USt 1) auf 2.573,70 €", "489,00 €", "Gesamtbetrag",
          "3.062,70 €"})
        EXPECT_NE(text.find(erwartet), std::string::npos) << erwartet << "\n" << text;
    EXPECT_EQ(text.find("2573,70"), std::string::npos) << text;
    ErsteSeiteAlsBild(rechnung, QStringLiteral("first-day-price-list-invoice"));
}

}  // namespace
