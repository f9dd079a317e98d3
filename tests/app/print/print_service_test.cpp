/*
 * Exercises printing from the tray text up to the choice of printer. Tray entries are built and
 * parsed as text, remembered per printer as lines of one string, and used by DurchgangDrucken,
 * which reaches the printer through two callbacks, one setting a tray and one printing a page
 * range. Either callback can end the pass by returning false. The last tests drive the settings
 * form and the printer dialog, which changes the shared Drucker(), reports it through a signal of
 * DruckDienst() and keeps the PDF folder.
 */
#include "app/print/print_service.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "app/print/printer_settings_form.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/recording_printer.h"
#include "tests/support/ui/scripted_ui.h"

#include <fstream>

namespace print {
namespace {

// The number is read from between the parentheses; if one of them is absent there is no value.
// Text that is no number, or parentheses in the wrong order, gives 1. 40000 lies outside the
// signed 16-bit range, so bereich is false and nummer 0, while -32768 is just inside.
TEST(Schaechte, EntriesAndTheirNumbers) {
    EXPECT_EQ(SchachtEintrag(QStringLiteral("Fach 1"), 257), QStringLiteral("Fach 1 (257)"));
    struct Case {
        const char* eintrag;
        bool gesetzt;
        int nummer;
        bool bereich;
    } const cases[] = {{"Fach 1 (257)", true, 257, true}, {"Fach 2 (abc)", true, 1, true}, {"Fach 2", false, 0, true},
                       {"Fach (7", false, 0, true},       {"(40000)", true, 0, false},    {"x (-32768)", true, -32768, true},
                       {"x )1(", true, 1, true},          {"", false, 0, true}};
    for (const Case& c : cases) {
        const auto n = SchachtNummer(QString::fromLatin1(c.eintrag));
        ASSERT_EQ(n.has_value(), c.gesetzt) << c.eintrag;
        // Entries without a value have nothing to compare; their last two table columns are mere
        // fillers.
        if (!n) continue;
        EXPECT_EQ(n->nummer, c.nummer) << c.eintrag;
        EXPECT_EQ(n->bereich, c.bereich) << c.eintrag;
    }
}

TEST(Schaechte, AnotherPrintersLineIsNeitherTakenNorLost) {
    const QString text = QStringLiteral("Buero Laser|L1 (1)|L2 (2)\r\nA|a (1)|b (2)");
    // "Buero" is only the beginning of "Buero Laser", so the name must match completely up to the
    // first bar.
    EXPECT_FALSE(GemerkteSchaechte(text, QStringLiteral("Buero")).has_value());
    const QString neu = SchaechteMerken(text, QStringLiteral("Buero"), QStringLiteral("Fach 1 (257)"),
                                        QStringLiteral("Fach 2 (258)"));
    // A printer without a line of its own gets one at the end, and the other printers' lines stay
    // as they were.
    EXPECT_EQ(neu, QStringLiteral("Buero Laser|L1 (1)|L2 (2)\r\nA|a (1)|b (2)\r\nBuero|Fach 1 (257)|Fach 2 (258)"));
    // The printer's own line is replaced, the last one counts.
    const QString wieder = SchaechteMerken(neu + QStringLiteral("\r\nBuero|x|y"), QStringLiteral("Buero"),
                                           QStringLiteral("F1"), QStringLiteral("F2"));
    // "Buero Laser|" does not contain "Buero|", so this counts only the printer's own lines: both
    // the earlier one and the appended x|y have given way to one.
    EXPECT_EQ(wieder.count(QStringLiteral("Buero|")), 1);
    EXPECT_EQ(GemerkteSchaechte(wieder, QStringLiteral("Buero")), std::make_pair(QStringLiteral("F1"), QStringLiteral("F2")));
    EXPECT_EQ(GemerkteSchaechte(text, QStringLiteral("Buero Laser")),
              std::make_pair(QStringLiteral("L1 (1)"), QStringLiteral("L2 (2)")));
}

// Different trays over all pages split the pass: page 1 from A, pages 2 to 3 from B. With a page
// range both trays are set in turn and one job follows, so B is the last one set. A single page
// never reaches B, and equal trays need one setting and one job. With tray control off no tray is
// set, but the split after page 1 remains.
TEST(Schaechte, TrayRuleOfOnePass) {
    struct Case {
        const char* name;
        TDurchgang d;
        std::vector<std::string> erwartet;  // "T:<entry>" tray set, "P:<from>-<to>" print
    } const cases[] = {
        {"trays differ, all pages", {true, "A (1)", "B (2)", true, 1, 3, 3}, {"T:A (1)", "P:1-1", "T:B (2)", "P:2-3"}},
        {"range 3-5", {true, "A (1)", "B (2)", false, 3, 5, 3}, {"T:A (1)", "T:B (2)", "P:3-5"}},
        {"one page", {true, "A (1)", "B (2)", true, 1, 1, 1}, {"T:A (1)", "P:1-1"}},
        {"equal trays", {true, "A (1)", "A (1)", true, 1, 3, 3}, {"T:A (1)", "P:1-3"}},
        {"equal trays, range", {true, "A (1)", "A (1)", false, 2, 3, 3}, {"T:A (1)", "P:2-3"}},
        {"tray control off", {false, "A (1)", "B (2)", true, 1, 3, 3}, {"P:1-1", "P:2-3"}},
    };
    for (const Case& c : cases) {
        // Both callbacks write to the same list, so the comparison also checks the order of tray
        // changes and jobs.
        std::vector<std::string> ist;
        EXPECT_TRUE(DurchgangDrucken(
            c.d,
            [&](const QString& e) {
                ist.push_back("T:" + e.toStdString());
                return true;
            },
            [&](int von, int bis) {
                ist.push_back("P:" + std::to_string(von) + "-" + std::to_string(bis));
                return true;
            }));
        EXPECT_EQ(ist, c.erwartet) << c.name;
    }
    // A refused tray stops before anything is printed.
    int gedruckt = 0;
    EXPECT_FALSE(DurchgangDrucken({true, "A (99999)", "B", true, 1, 3, 3}, [](const QString&) { return false; },
                                  [&](int, int) { return ++gedruckt > 0; }));
    EXPECT_EQ(gedruckt, 0);
    // A refused job stops the pass: the other pages' job is not sent.
    std::vector<std::string> jobs;
    // The job for page 1 is refused, so pages 2 to 3 are never offered and the pass itself returns
    // false.
    EXPECT_FALSE(DurchgangDrucken({false, "A (1)", "B (2)", true, 1, 3, 3}, [](const QString&) { return true; },
                                  [&](int von, int) {
                                      jobs.push_back(std::to_string(von));
                                      return false;
                                  }));
    EXPECT_EQ(jobs, std::vector<std::string>{"1"});
}

TEST(Druckereinstellungen, ShowEmptiesDesignTextsAndListsDeliveryNoteLayouts) {
    testsupport::TempDir dir;
    // Only the first two names qualify: the beginning is compared without regard to case, and the
    // extension must be .frmx, which the list then drops.
    for (const char* name : {"Lieferschein2.frmx", "LIEFERSCHEIN.frmx", "Rechnung.frmx", "lieferschein.txt"})
        std::ofstream(dir.File(name)) << "x";
    TFDruckereinstellungen form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Duckereinstellungen"));
    EXPECT_EQ(form.size(), QSize(800, 600));
    // FormShow reads this folder for its list, so it must be set first. The box below is ticked
    // beforehand to make its reset visible.
    form.Mandantenordner = QString::fromStdString(dir.path().string());
    form.CBalsKopiedrucken->setChecked(true);
    form.FormShow();
    EXPECT_TRUE(form.ComboBox1->currentText().isEmpty());
    EXPECT_TRUE(form.ComboBox2->currentText().isEmpty());
    QStringList liste;
    for (int i = 0; i < form.CBLief->count(); ++i) liste << form.CBLief->itemText(i);
    // Makes the comparison independent of the order in the box. The sort is case-sensitive, so
    // LIEFERSCHEIN comes before Lieferschein2.
    liste.sort();
    EXPECT_EQ(liste, (QStringList{QStringLiteral("LIEFERSCHEIN"), QStringLiteral("Lieferschein2")}));
    // The preset text is spelled differently from both list entries, so it is not simply one of
    // them selected.
    EXPECT_EQ(form.CBLief->currentText(), QStringLiteral("Lieferschein"));
    EXPECT_FALSE(form.CBalsKopiedrucken->isChecked());
}

TEST(Druckerwahl, ThePdfFolderIsKeptInTheSettings) {
    testsupport::TempDir dir;
    // Sends user settings in INI format to the temporary directory; it has to run before the
    // settings are opened.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(dir.path().string()));
    const QString ordner = QString::fromStdString(dir.File("pdf"));
    QSignalSpy geaendert(&DruckDienst(), &TDruckDienst::DruckerGeaendert);
    {
        testsupport::ScriptedDialogs dialogs;
        // The handler must be registered before DruckerAuswaehlen opens the dialog. Without a
        // third argument the dialog ends accepted, as the ASSERT_TRUE below requires.
        dialogs.Expect("TFDruckerwahl", [&](QDialog& f) {
            auto& wahl = static_cast<TFDruckerwahl&>(f);
            wahl.CBDrucker->setCurrentText(report::kPdfTarget);
            wahl.EdPdfOrdner->setText(ordner);
        });
        ASSERT_TRUE(DruckerAuswaehlen(nullptr));
    }
    // The cast gives null for any other kind of target, so the assertion has to come before
    // Folder() is called.
    auto* pdf = dynamic_cast<report::PdfFolderTarget*>(&Drucker().Target());
    ASSERT_NE(pdf, nullptr);
    EXPECT_EQ(pdf->Folder(), ordner);
    EXPECT_EQ(PdfOrdner(), ordner);
    ASSERT_EQ(geaendert.count(), 1);
    EXPECT_EQ(geaendert.front().front().toString(), report::kPdfTarget);
    // Another printer chosen meanwhile: the choice offers the kept folder;
    // cancelled, nothing changes.
    Drucker().SetTarget(std::make_unique<testsupport::RecordingTarget>());
    {
        testsupport::ScriptedDialogs dialogs;
        dialogs.Expect("TFDruckerwahl",
                       [&](QDialog& f) { EXPECT_EQ(static_cast<TFDruckerwahl&>(f).EdPdfOrdner->text(), ordner); },
                       ui::mrCancel);
        EXPECT_FALSE(DruckerAuswaehlen(nullptr));
    }
    EXPECT_EQ(Drucker().Name(), QStringLiteral("Testdrucker"));
    EXPECT_EQ(geaendert.count(), 1);
}

}  // namespace
}  // namespace print
