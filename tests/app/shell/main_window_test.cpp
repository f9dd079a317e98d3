// The main window's list, tree, filters, list keys, menus, rights and the
// commands with logic of their own, over a small client: documents of all
// six kinds in 2024 to 2026, drafts, the locked invoice R 1001 of
// "Müller & Söhne" with three positions.

#include "app/shell/main_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QScrollBar>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTest>
#include <QTreeWidget>
#include <QWheelEvent>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "app/shell/align_edit.h"
#include "app/shell/backup.h"
#include "app/shell/clock.h"
#include "app/shell/entry_help_form.h"
#include "app/shell/main_commands.h"
#include "app/shell/main_list.h"
#include "app/shell/message_form.h"
#include "app/shell/positions_view_form.h"
#include "app/shell/program_paths.h"
#include "app/shell/sort_choice_form.h"
#include "app/shell/wait_form.h"
#include "engine/access/zad_database.h"
#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/application.h"
#include "platform/ui/db_grid.h"
#include "tests/app/shell/admin_start.h"
#include "tests/app/shell/program_home.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"
#include "ui_TFormHaupt.h"

namespace {

namespace fs = std::filesystem;
using namespace rtl::literals;
using rtl::AnsiString;
using shell::TFormHaupt;
using testsupport::ScriptedDialogs;
using testsupport::ScriptedMessages;

// Expected text of the refusals for a missing right. It is plain ASCII and so can be compared as
// it stands; the expected texts with umlauts below go through Utf8ToCp1252 first, because the
// program's strings are in code page 1252.
const char* const kBerechtigung = "Berechtigung fehlt! Weiter mit OK";

// A connection of its own on a client folder (the fixture's and the
// helper process's writes).
class Mandant {
public:
    // The query finds its database by the name "Vorlage", so both must carry the same name. The
    // private directory is separate from the client folder; the tests pass a temporary directory
    // of their own.
    explicit Mandant(const fs::path& folder, const fs::path& privat) {
        db_.SetDatabaseName("Vorlage");
        db_.SetLocation(folder.string());
        db_.SetPrivateDir(privat.string());
        db_.Open();
        query_.SetDatabaseName("Vorlage");
    }
    // The query is closed before the database it reads from.
    ~Mandant() {
        query_.Close();
        db_.Close();
    }
    // Returns the shared query with the new text, neither opened nor executed, so that the caller
    // can set parameters first. The reference stays usable only until the next call of Sql, Run or
    // Count, which overwrite the statement.
    dac::TZadQuery& Sql(const std::string& text) {
        query_.Close();
        query_.SQL().Clear();
        query_.SQL().Add(text);
        return query_;
    }
    void Run(const std::string& text) {
        Sql(text).ExecSQL();
        query_.Close();
    }
    // Reads the first field of the first row as an integer. Besides COUNT(*) it therefore serves
    // for any single number, such as the ID of a document or its PosAnker.
    int Count(const std::string& text) {
        Sql(text).Open();
        const int n = query_.Fields().Fields(0)->AsInteger();
        query_.Close();
        return n;
    }
    dac::TZadDatabase& Db() { return db_; }

private:
    dac::TZadDatabase db_{nullptr};
    dac::TZadQuery query_{nullptr};
};

// Writes a document header dated the 10th of the given month. Offen is 0 for all of them, so a
// test that needs an open amount must set it afterwards. An anker of 1 makes the document a locked
// one; the default 0 leaves it unlocked.
void Dokument(Mandant& m, char art, int nummer, int jahr, int monat, const std::string& kurz, double brutto,
              int anker = 0) {
    dac::TZadQuery& q = m.Sql(
        "INSERT INTO Dokumente (DokArt, Nummer, Datum, Kundennummer, KurzBez, GesBrutto, Offen, PosAnker) "
        "VALUES (:Art, :Nr, :Datum, '10001', :Kurz, :Brutto, 0, :Anker)");
    // The kind is one character; AnsiString(1, art) makes a string of length one from it.
    q.Params().ParamByName("Art")->SetAsString(AnsiString(1, art));
    q.Params().ParamByName("Nr")->SetAsInteger(nummer);
    q.Params().ParamByName("Datum")->SetAsDate(rtl::EncodeDate(jahr, monat, 10));
    q.Params().ParamByName("Kurz")->SetAsString(kurz);
    q.Params().ParamByName("Brutto")->SetAsFloat(brutto);
    q.Params().ParamByName("Anker")->SetAsInteger(anker);
    q.ExecSQL();
    q.Close();
}

// A position belongs to its document by number and kind together, so R 1001 and A 1001 can both
// have positions. The long text is derived from the short one: "Position 1" gets "Langtext
// Position 1", which the positions view test looks for.
void Position(Mandant& m, char art, int nummer, int pos, const std::string& text) {
    dac::TZadQuery& q = m.Sql(
        "INSERT INTO Positionen (Dokument, DokArt, \"Pos\", Bezeichnung, Menge, Langtext) "
        "VALUES (:Nr, :Art, :Pos, :Text, 1, :Lang)");
    q.Params().ParamByName("Nr")->SetAsInteger(nummer);
    q.Params().ParamByName("Art")->SetAsString(AnsiString(1, art));
    q.Params().ParamByName("Pos")->SetAsInteger(pos);
    q.Params().ParamByName("Text")->SetAsString(text);
    q.Params().ParamByName("Lang")->SetAsString("Langtext " + text);
    q.ExecSQL();
    q.Close();
}

// A registered opener for the test's life; counts its runs.
class Oeffner {
public:
    // The run is counted before wirkung is called. Through wirkung a test plays the part of the
    // form: it sets on the main form what the real form would leave behind when it closes. The
    // name is kept as a pointer and must outlive the object, as a literal does.
    Oeffner(const char* name, std::function<void()> wirkung = {}) : name_(name) {
        shell::RegisterForm(name, [this, wirkung] {
            ++laeufe;
            if (wirkung) wirkung();
        });
    }
    ~Oeffner() { shell::RegisterForm(name_, {}); }
    int laeufe = 0;

private:
    const char* name_;
};

// Gives each test its own home and program folder with a filled client in it. SetUp leaves haupt_
// empty, so a test can still add data through a Mandant before it calls Start. The template in
// vorlage_ is shared by the whole suite and is only read once it exists.
class MainWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vorlage_ = new testsupport::TempDir(); }
    static void TearDownTestSuite() {
        delete vorlage_;
        vorlage_ = nullptr;
    }

    // The first test to get here makes the client by a real program start, fills it and saves a
    // copy as the template; it then goes on with the original in its own home. Later tests find
    // the folder "Daten" in the template and copy it. A test must therefore not depend on being
    // first.
    void SetUp() override {
        testsupport::ProgrammUmgebung(dir_.path(), programm_, home_);

        // The client is made once (first start plus the documents) and
        // copied into every test's home.
        const fs::path fertig = vorlage_->path() / "Daten";
        if (!fs::exists(fertig)) {
            Start();
            // Closing the main window asks about a backup; the answer must be scripted before
            // close() is called.
            messages_.Expect("Achtung...", shell::Sicherungsfrage(), ui::mrNo);
            haupt_->close();
            haupt_.reset();
            {
                Mandant m(Daten() / "Mandant1", dir_.path());
                Fuellen(m);
            }
            // Copying the parent of "Daten" puts its contents directly into the template folder,
            // which is why the check above looks for "Daten" right below it. The other branch
            // copies the same level back.
            fs::copy(Daten().parent_path(), vorlage_->path(), fs::copy_options::recursive);
        } else {
            fs::create_directories(Daten().parent_path());
            fs::copy(vorlage_->path(), Daten().parent_path(), fs::copy_options::recursive);
        }
    }

    // The main form goes first, while the environment it was started in still exists.
    void TearDown() override {
        haupt_.reset();
        testsupport::ProgrammUmgebungAufheben();
    }

    // Six kinds, three years and two months give 36 documents with the running numbers 101 to 136,
    // six for each kind: A 101 to 106, B 107 to 112, L 113 to 118, R 119 to 124, G 125 to 130, C
    // 131 to 136. Within a kind the years ascend, so A 103 and A 104 are those of 2025. Many
    // expected values below rest on this order.
    static void Fuellen(Mandant& m) {
        const char arten[] = {'A', 'B', 'L', 'R', 'G', 'C'};
        int nummer = 100;
        for (char art : arten) {
            for (int jahr = 2024; jahr <= 2026; ++jahr) {
                for (int monat : {3, 9}) {
                    ++nummer;
                    // The amount depends on the month: 33.33 for March and 11.11 for September,
                    // rounded.
                    Dokument(m, art, nummer, jahr, monat, "Kunde " + std::to_string(nummer), 100.0 / monat);
                }
            }
        }
        Dokument(m, 'R', 1001, 2025, 5, AnsiString("Müller & Söhne"_ansi), 12.5, 1);
        // The positions are written in descending order, so a view that shows 1, 2, 3 must have
        // sorted them and cannot just follow the order of writing.
        for (int pos = 3; pos >= 1; --pos) Position(m, 'R', 1001, pos, "Position " + std::to_string(pos));
        // Same number, other kind: this row shows whether a deletion or a view of R 1001 also
        // compares the kind.
        Position(m, 'A', 1001, 1, "Fremde Position");
        // A draft has the number -1. With it there are eight documents of kind R: 119 to 124, 1001
        // and this one.
        Dokument(m, 'R', -1, 2026, 11, "Entwurf", 0.0);
    }

    fs::path Daten() const { return home_ / ".local/share/NORVEX/Belvora/Daten"; }
    fs::path Client() const { return Daten() / "Mandant1"; }

    // before: runs on the main form before its first showing.
    TFormHaupt& Start(const std::function<void(TFormHaupt&)>& before = {}) {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFLogin", [](QDialog& form) {
            // The administrator enters in the grid.
            testsupport::AdminErfassungWaehlen(false);
            testsupport::Anmelden("Admin")(form);
        });
        haupt_ = std::make_unique<TFormHaupt>();
        if (before) before(*haupt_);
        haupt_->show();
        return *haupt_;
    }

    // The (kind, number) pairs the list shows.
    std::vector<std::string> Zeilen() {
        std::vector<std::string> rows;
        ui::TDBGrid& grid = *haupt_->Controls().GAusw;
        int art = -1;
        int nummer = -1;
        for (int c = 0; c < grid.columnCount(); ++c) {
            if (grid.Columns()[c].FieldName == "DokArt") art = c;
            if (grid.Columns()[c].FieldName == "Nummer") nummer = c;
        }
        for (int r = 0; r < grid.rowCount(); ++r) {
            const QAbstractItemModel& m = *grid.model();
            rows.push_back(m.index(r, art).data().toString().toStdString() +
                           m.index(r, nummer).data().toString().toStdString());
        }
        return rows;
    }

    // Looks the column up anew at each call, so it stays right after a test has changed the
    // columns. The result is -1 if no column has the field.
    int Spalte(const char* feld) {
        const auto& spalten = haupt_->Controls().GAusw->Columns();
        for (size_t c = 0; c < spalten.size(); ++c) {
            if (spalten[c].FieldName == feld) return static_cast<int>(c);
        }
        return -1;
    }

    // Moves the list to the row of that kind and number.
    void Waehlen(char art, int nummer) {
        dac::TZadTable& r = haupt_->Rechnungen;
        for (r.First(); !r.Eof(); r.Next()) {
            if (r.FieldByName("DokArt")->AsString() == AnsiString(1, art) &&
                r.FieldByName("Nummer")->AsInteger() == nummer) {
                return;
            }
        }
        FAIL() << "no row " << art << nummer;
    }

    // QComboBox emits activated only for a choice by the user, not for setCurrentText, so the
    // helper emits it to start the filter.
    void Jahr(const char* jahr) {
        QComboBox& box = *haupt_->Controls().CBJahresfilter;
        box.setCurrentText(QString::fromLatin1(jahr));
        emit box.activated(box.currentIndex());
    }

    QAction& Aktion(const char* name) {
        auto* a = haupt_->findChild<QAction*>(QString::fromLatin1(name));
        EXPECT_NE(a, nullptr) << name;
        return *a;
    }

    static testsupport::TempDir* vorlage_;
    testsupport::TempDir dir_;
    fs::path programm_;
    fs::path home_;
    ScriptedMessages messages_;
    std::unique_ptr<TFormHaupt> haupt_;
};

testsupport::TempDir* MainWindowTest::vorlage_ = nullptr;

// Goes through the filter sources one after the other on the same window. Each step builds on the
// state of the last: the kind chosen in the tree stays while the year changes, and the year stays
// while the view menu changes the kind.
TEST_F(MainWindowTest, TreeYearAndViewMenuFilterTheListAndTheTitlesMarkTheSortColumn) {
    TFormHaupt& h = Start();
    Ui::TFormHaupt& c = h.Controls();
    EXPECT_EQ(h.Rechnungen.Filter(), "DokArt='R'");

    // A real press on the node "Angebote".
    QTreeWidgetItem* angebote = c.TW->findItems("Angebote", Qt::MatchExactly | Qt::MatchRecursive).value(0);
    ASSERT_NE(angebote, nullptr);
    c.TW->scrollToItem(angebote);
    QTest::mousePress(c.TW->viewport(), Qt::LeftButton, {}, c.TW->visualItemRect(angebote).center());
    EXPECT_EQ(h.AktDokArt, "A");
    std::vector<std::string> rows = Zeilen();
    EXPECT_EQ(rows.size(), 6u);
    for (const std::string& r : rows) EXPECT_EQ(r[0], 'A') << r;

    Jahr("2025");
    EXPECT_EQ(h.Rechnungen.Filter(), "DokArt='A' AND YEAR(Datum)=2025");
    // The newest number comes first, as the list starts sorted by number in descending order.
    EXPECT_EQ(Zeilen(), (std::vector<std::string>{"A104", "A103"}));

    // The view menu filters by its kind but leaves AktDokArt.
    Aktion("Rechnungen2").trigger();
    EXPECT_EQ(h.AktDokArt, "A");
    EXPECT_EQ(h.Rechnungen.Filter(), "DokArt='R' AND YEAR(Datum)=2025");
    EXPECT_EQ(c.TW->currentItem()->text(0).toStdString(), "Rechnungen");
    Jahr("2024");
    EXPECT_EQ(Zeilen(), (std::vector<std::string>{"A102", "A101"}));

    // Titles: "Datum", then "Nummer"; only the sort column is violet.
    // 16500223 = 0x00FBC5FF: blue 251, green 197, red 255.
    const QColor violett(255, 197, 251);
    // Collects every violet title rather than testing one column, so a title left coloured after a
    // change of the sort column would show up as a second entry.
    auto violette = [&] {
        std::set<std::string> v;
        for (int col = 0; col < c.GAusw->columnCount(); ++col) {
            if (c.GAusw->TitleColor(col) == violett) {
                v.insert(c.GAusw->Columns()[col].FieldName);
            }
        }
        return v;
    };
    EXPECT_EQ(violette(), (std::set<std::string>{"Nummer"}));
    // The header's signal is emitted directly with the column's index, which stands for a click on
    // that title.
    emit c.GAusw->horizontalHeader()->sectionClicked(Spalte("Datum"));
    EXPECT_EQ(h.Rechnungen.IndexName(), "NumDatDesc");
    EXPECT_EQ(h.UserEinst.SortierungGAusw, "Datum");
    EXPECT_EQ(violette(), (std::set<std::string>{"Datum"}));
    emit c.GAusw->horizontalHeader()->sectionClicked(Spalte("Nummer"));
    EXPECT_EQ(h.Rechnungen.IndexName(), "NumDesc");
    EXPECT_EQ(violette(), (std::set<std::string>{"Nummer"}));
    emit c.GAusw->horizontalHeader()->sectionClicked(Spalte("Kurzbez"));
    EXPECT_EQ(h.Rechnungen.IndexName(), "NumDesc");

    // While editing the tree does nothing, the master-data nodes included.
    Oeffner zuschlaege("TFZuschlaege");
    // Called before Bearbeitung is set, so the node is already released through its opener. The
    // zero runs checked below then come from the editing mode and not from a missing form; the
    // same call after editing opens the form once.
    h.MenuesFreigeben();
    h.Bearbeitung = true;
    h.TWMouseDown(AnsiString("Zuschläge"_ansi), "Stammdaten");
    h.TWMouseDown("Lieferscheine", AnsiString("Vorgänge"_ansi));
    EXPECT_EQ(zuschlaege.laeufe, 0);
    EXPECT_EQ(h.AktDokArt, "A");
    h.Bearbeitung = false;
    h.TWMouseDown(AnsiString("Zuschläge"_ansi), "Stammdaten");
    EXPECT_EQ(zuschlaege.laeufe, 1);
}

// Three parts of the list window on one start: what GAuswZelle makes of a field for drawing, how
// far the wheel moves, and how the box of recent projects orders its entries.
TEST_F(MainWindowTest, CellsWheelAndRecentProjects) {
    {
        Mandant m(Client(), dir_.path());
        // Written before Start, so the list has the row from the beginning. The amount is large
        // enough to need a thousands separator.
        Dokument(m, 'R', 1002, 2025, 6, "Grossauftrag", 118881.0);
    }
    TFormHaupt& h = Start();
    Ui::TFormHaupt& c = h.Controls();
    Jahr("alle");
    ui::TDBGrid& grid = *c.GAusw;
    // If the row is missing, find returns the end, r equals the row count and EXPECT_LT reports
    // which row was sought. The column is looked up at each call because the columns change
    // further down.
    auto zelle = [&](const std::string& zeile, const char* feld) {
        const std::vector<std::string> rows = Zeilen();
        const int r = static_cast<int>(std::find(rows.begin(), rows.end(), zeile) - rows.begin());
        EXPECT_LT(r, grid.rowCount()) << zeile;
        return shell::GAuswZelle(grid, grid.model()->index(r, Spalte(feld)));
    };
    // A draft shows " Neu" in place of its number -1, drawn by the cell itself; an ordinary number
    // such as 1001 is left to the grid, so Eigen is false there.
    const shell::TZelle neu = zelle("R-1", "Nummer");
    EXPECT_TRUE(neu.Eigen);
    EXPECT_EQ(neu.Text.left(4).toStdString(), " Neu");
    EXPECT_EQ(neu.Links, 2);
    EXPECT_EQ(neu.Oben, 2);
    EXPECT_FALSE(zelle("R1001", "Nummer").Eigen);
    const shell::TZelle betrag = zelle("R1001", "GesBrutto");
    EXPECT_EQ(betrag.Text.toStdString(), "12,50");
    EXPECT_EQ(betrag.Ausrichtung & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(betrag.Rechts, 4);
    // Money as everywhere: the thousands grouped.
    EXPECT_EQ(zelle("R1002", "GesBrutto").Text.toStdString(), "118.881,00");
    // The locked column, once a layout shows it.
    std::vector<ui::TColumn> spalten = grid.Columns();
    spalten.push_back({"PosAnker", "G"});
    grid.SetColumns(spalten);
    // PosAnker appears as a mark, not as a number: 1 gives "*" and 0 gives a blank.
    EXPECT_EQ(zelle("R1001", "PosAnker").Text.toStdString(), "*");
    EXPECT_EQ(zelle("R119", "PosAnker").Text.toStdString(), " ");

    // One notch down moves by the wheel's lines.
    h.Rechnungen.First();
    ASSERT_EQ(grid.currentRow(), 0);
    // An angle of 120 units is one notch of a usual wheel; the negative sign means downwards. From
    // row 0 the current row must then equal the number of lines set in the application.
    QWheelEvent rad(QPointF(20, 20), grid.viewport()->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid.viewport(), &rad);
    EXPECT_TRUE(rad.isAccepted());
    EXPECT_EQ(grid.currentRow(), QApplication::wheelScrollLines());

    // Ten projects, then the third again: nine entries, no duplicate.
    for (int p = 1; p <= 10; ++p) {
        h.AktProjektnummer = p;
        h.AktProjektname = "Projekt " + std::to_string(p);
        h.LetzteProjekteAktualisieren();
    }
    QComboBox& box = *c.CBLetztPrj;
    ASSERT_EQ(box.count(), 9);
    EXPECT_EQ(box.itemText(0).toStdString(), "10 - Projekt 10");
    EXPECT_EQ(box.itemText(8).toStdString(), "2 - Projekt 2");
    h.AktProjektnummer = 3;
    h.AktProjektname = "Projekt 3";
    h.LetzteProjekteAktualisieren();
    ASSERT_EQ(box.count(), 9);
    EXPECT_EQ(box.itemText(0).toStdString(), "3 - Projekt 3");
    EXPECT_EQ(box.findText("3 - Projekt 3"), 0);
    // The order is now 3, 10, 9, 8, 7, 6, 5, 4, 2. Had the old entry for 3 stayed, project 2 would
    // have been pushed out and the last entry would be 3.
    EXPECT_EQ(box.itemText(8).toStdString(), "2 - Projekt 2");
    // Project number 0 means that none is chosen: the box shows an empty text, while its entries
    // stay for the choice below.
    h.AktProjektnummer = 0;
    h.LetzteProjekteAktualisieren();
    EXPECT_TRUE(box.currentText().isEmpty());

    // The picture opens the chosen project through the projects command.
    int geoeffnet = 0;
    Oeffner projekte("TFProjektstamm", [&] { geoeffnet = h.AktProjektnummer; });
    // Index 2 is project 9 in the order reached above. The opener notes the number the main form
    // holds at the moment the form opens.
    box.setCurrentIndex(2);
    testsupport::Click(h, "Image7");
    EXPECT_EQ(geoeffnet, 9);
}

// Three attempts on the same invoice: refused at the question, stopped by the log, carried out.
// After each one the tables are counted, so a deletion that removed only the header or only the
// positions would be seen.
TEST_F(MainWindowTest, DeleteAsksLogsAndRemovesHeaderAndPositionsTogether) {
    TFormHaupt& h = Start();
    Ui::TFormHaupt& c = h.Controls();
    Jahr("alle");
    const fs::path log = Client() / "prot.log";
    // Counts through the main form's own read-only query, which it closes before and after so that
    // the form finds it free.
    auto anzahl = [&](const std::string& sql) {
        h.qreadonly.Close();
        h.qreadonly.SQL().Clear();
        h.qreadonly.SQL().Add(sql);
        h.qreadonly.Open();
        const int n = h.qreadonly.Fields().Fields(0)->AsInteger();
        h.qreadonly.Close();
        return n;
    };
    const std::string kopf = "SELECT COUNT(*) FROM Dokumente WHERE DokArt='R' AND Nummer=1001";
    const std::string positionen = "SELECT COUNT(*) FROM Positionen WHERE DokArt='R' AND Dokument=1001";
    const char* frage = "Beachten Sie die gesetzlichen Aufbewahrungsfristen. Wirklich löschen?";

    Waehlen('R', 1001);
    // The text is written here in UTF-8 and converted, as the message arrives in code page 1252.
    messages_.Expect("Achtung !!!", rtl::Utf8ToCp1252(frage), ui::mrCancel);
    QTest::keyClick(c.GAusw, Qt::Key_Delete);
    messages_.Verify();
    EXPECT_EQ(anzahl(kopf), 1);
    EXPECT_FALSE(fs::exists(log));

    // A log that cannot be written stops the deletion.
    fs::create_directory(log);
    Waehlen('R', 1001);
    messages_.Expect("Achtung !!!", rtl::Utf8ToCp1252(frage), ui::mrOk);
    messages_.ExpectStart("Fehler ...", "Die Datei ");
    QTest::keyClick(c.GAusw, Qt::Key_Delete);
    messages_.Verify();
    EXPECT_EQ(anzahl(kopf), 1);
    EXPECT_EQ(anzahl(positionen), 3);
    fs::remove(log);

    Waehlen('R', 1001);
    messages_.Expect("Achtung !!!", rtl::Utf8ToCp1252(frage), ui::mrOk);
    QTest::keyClick(c.GAusw, Qt::Key_Delete);
    messages_.Verify();
    EXPECT_EQ(anzahl(kopf), 0);
    EXPECT_EQ(anzahl(positionen), 0);
    // The position of A 1001 has the same document number and must survive the deletion of R 1001.
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM Positionen WHERE DokArt='A' AND Dokument=1001"), 1);
    // Eight documents of kind R less the deleted one.
    EXPECT_EQ(Zeilen().size(), 7u);

    std::ifstream in(log, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The log is in code page 1252, so the umlauts are single bytes: F6 for ö and FC for ü. A hex
    // escape in C++ takes in every hex digit that follows; it ends correctly here because s, l and
    // h are none.
    const std::string anfang = "L\xF6schen:R1001 - M\xFCller & S\xF6hne durch Admin am ";
    // The time takes 19 characters, as in 31.12.2024 23:59:59, and the line end two. The length is
    // asserted first because the cuts and index accesses below rely on it.
    ASSERT_EQ(text.size(), anfang.size() + 19 + 2) << text;
    EXPECT_EQ(text.substr(0, anfang.size()), anfang);
    const std::string zeit = text.substr(anfang.size(), 19);
    EXPECT_TRUE(zeit[2] == '.' && zeit[5] == '.' && zeit[10] == ' ' && zeit[13] == ':' && zeit[16] == ':') << zeit;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

// Holds the header of R 1001 in edit, in a process of its own, until it
// is killed. The client folder comes in BELVORA_SPERR_ORDNER.
TEST(MainWindowHelper, DISABLED_HaeltRechnung) {
    const char* ordner = std::getenv("BELVORA_SPERR_ORDNER");
    ASSERT_NE(ordner, nullptr);
    testsupport::TempDir privat;
    Mandant m(ordner, privat.path());
    dac::TZadTable t(nullptr);
    t.SetDatabaseName("Vorlage");
    t.SetTableName("Dokumente.dat");
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) {
        // Stops on the record of R 1001, so the Edit below locks that header and no other.
        if (t.FieldByName("DokArt")->AsString() == "R" && t.FieldByName("Nummer")->AsInteger() == 1001) break;
    }
    // The record stays locked while it is edited.
    t.Edit();
    t.FieldByName("KurzBez")->SetAsString("gesperrt");
    std::printf("gesperrt\n");
    // Output to a pipe is buffered, so without the flush the waiting parent would not get the line
    // while this process sleeps.
    std::fflush(stdout);
    // There is neither Post nor Cancel: the record stays in edit until the parent kills the
    // process. The minute limits how long the process stays if nobody does.
    std::this_thread::sleep_for(std::chrono::seconds(60));
}

// The lock has to come from another process to resemble a second workstation. The order matters:
// the helper reports the lock, then the deletion is tried, and only after the helper has ended are
// the tables counted.
TEST_F(MainWindowTest, DeletingAHeaderAnotherWorkstationHoldsKeepsItsPositions) {
    TFormHaupt& h = Start();
    Jahr("alle");
    // Set before the child is started, so that it inherits the variable.
    setenv("BELVORA_SPERR_ORDNER", Client().c_str(), 1);
    testsupport::ChildProcess helfer(
        QCoreApplication::applicationFilePath().toStdString(),
        {"--gtest_also_run_disabled_tests", "--gtest_filter=MainWindowHelper.DISABLED_HaeltRechnung"});
    std::string line;
    // Skips the test framework's own output until the helper reports its lock. An empty line ends
    // the loop as well, and the assertion after it then fails instead of waiting for ever.
    do {
        line = helfer.ReadLine();
    } while (!line.empty() && line != "gesperrt");
    ASSERT_EQ(line, "gesperrt");

    Waehlen('R', 1001);
    messages_.ExpectStart("Achtung !!!", "Beachten Sie", ui::mrOk);
    // An empty beginning matches any text, so the test requires an error message but does not fix
    // its wording.
    messages_.ExpectStart("Fehler ...", "");
    QTest::keyClick(h.Controls().GAusw, Qt::Key_Delete);
    messages_.Verify();
    // The helper is killed and waited for before the counts, so its lock no longer plays a part in
    // them.
    helfer.Kill(SIGKILL);
    helfer.Wait();

    Mandant m(Client(), dir_.path());
    EXPECT_EQ(m.Count("SELECT COUNT(*) FROM Dokumente WHERE DokArt='R' AND Nummer=1001"), 1);
    EXPECT_EQ(m.Count("SELECT COUNT(*) FROM Positionen WHERE DokArt='R' AND Dokument=1001"), 3);
    // The log was opened first, but no line went in.
    EXPECT_TRUE(!fs::exists(Client() / "prot.log") || fs::file_size(Client() / "prot.log") == 0);
}

// The right arrow key works as a switch on the chosen document: PosAnker goes from 0 to 1 and back
// to 0, each time with its message.
TEST_F(MainWindowTest, RightArrowLocksAndUnlocksAndEmptyListsIgnoreTheKeys) {
    TFormHaupt& h = Start();
    Ui::TFormHaupt& c = h.Controls();
    Jahr("alle");
    Waehlen('R', 119);
    messages_.Expect("Achtung ...", "Rechnung gesperrt!");
    QTest::keyClick(c.GAusw, Qt::Key_Right);
    EXPECT_EQ(h.Rechnungen.FieldByName("PosAnker")->AsInteger(), 1);
    messages_.Expect("Achtung ...", "Rechnung entsperrt!");
    QTest::keyClick(c.GAusw, Qt::Key_Right);
    messages_.Verify();
    Mandant m(Client(), dir_.path());
    // Read through a second connection, this shows that the change was written to the table and
    // not just held in the form's dataset. Count returns the field's value here, not a number of
    // rows.
    EXPECT_EQ(m.Count("SELECT PosAnker FROM Dokumente WHERE DokArt='R' AND Nummer=119"), 0);

    // No document is dated 2006, so the list is empty and there is no record to delete or lock. No
    // message is scripted for the two keys.
    Jahr("2006");
    ASSERT_TRUE(h.Rechnungen.IsEmpty());
    QTest::keyClick(c.GAusw, Qt::Key_Delete);
    QTest::keyClick(c.GAusw, Qt::Key_Right);
}

// The commands whose forms later parts register, each with its check.
struct Formkommando {
    const char* kommando;
    const char* oeffner;
};
// The order counts: the test below keeps its openers in the same order and addresses them by
// index, such as 0 for the projects, 6 and 7 for surcharges and cost types, 9 for the text
// modules, 21 for the notes and the last for the users. New rows must not shift these.
const Formkommando kFormkommandos[] = {
    {"Projekte2", "TFProjektstamm"},           {"Kunden1", "TKundenstamm"},
    {"Lieferantenstamm1", "TFLieferantenstamm"}, {"Adressen1", "TFAdressstamm"},
    {"Artikel1", "TFArtikelstamm"},            {"Artikelgruppen1", "TFAGR"},
    {"Zuschlaege1", "TFZuschlaege"},           {"Kostenarten1", "TFKostenarten"},
    {"Steuerstze1", "TFSteuersaetze"},         {"Textbausteine1", "TFTextbausteine"},
    {"Zahlungsbedingungen1", "TFZahlungsbedingungen"},
    {"Rechnungsausgangsbuch1", "TFRABuchStart"}, {"Statistik", "TFStatistik"},
    {"Rechnungseingangsbuch1", "TFREBuchStart"}, {"Buchungsjurnal", "TFBuchungsjurnalStart"},
    {"Lagerbestand1", "TFLagerbestandStart"},  {"Auswert1", "TFAuswert"},
    {"Tabexp1", "TFExport"},                   {"Kassenbuch1", "TFKasse"},
    {"Kassenzhlung1", "TFKassenprotokoll"},    {"Kassenumsatz1", "TFKassenumsatzStart"},
    {"Notizen1", "TFNotizen"},                 {"Wiedervorlage1", "TFWiedervorlage"},
    {"Benutzer1", "TFUser"},
};

// Moves from the menu state to the checks inside the commands. After the first full pass each
// opener has run once; later steps compare with this count, so an unchanged 1 means that the
// command was refused.
TEST_F(MainWindowTest, CommandsNeedTheirOpenerAndPassTheirRightsChecks) {
    TFormHaupt& h = Start();
    // Not registered (the forms the program registers itself are taken
    // away first): disabled in both modes, the tree node too.
    for (const Formkommando& f : kFormkommandos) shell::RegisterForm(f.oeffner, {});
    for (bool bearbeitung : {false, true}) {
        h.Bearbeitung = bearbeitung;
        h.MenuesFreigeben();
        for (const Formkommando& f : kFormkommandos) EXPECT_FALSE(Aktion(f.kommando).isEnabled()) << f.kommando;
    }
    h.Bearbeitung = false;
    QTreeWidgetItem* knoten = h.Controls().TW->findItems("Zuschläge", Qt::MatchExactly | Qt::MatchRecursive).value(0);
    ASSERT_NE(knoten, nullptr);
    EXPECT_FALSE(knoten->flags() & Qt::ItemIsEnabled);
    EXPECT_FALSE(Aktion("Internet1").isEnabled());

    std::vector<std::unique_ptr<Oeffner>> oeffner;
    for (const Formkommando& f : kFormkommandos) oeffner.push_back(std::make_unique<Oeffner>(f.oeffner));
    h.MenuesFreigeben();
    // The same node was disabled before the openers were registered; MenuesFreigeben has to run
    // again for a new opener to take effect.
    EXPECT_TRUE(knoten->flags() & Qt::ItemIsEnabled);

    // An administrator with every right "N" opens every one.
    h.IstAdmin = true;
    h.Rechte = AnsiString(80, 'N');
    for (size_t i = 0; i < std::size(kFormkommandos); ++i) {
        SCOPED_TRACE(kFormkommandos[i].kommando);
        EXPECT_TRUE(Aktion(kFormkommandos[i].kommando).isEnabled());
        Aktion(kFormkommandos[i].kommando).trigger();
        EXPECT_EQ(oeffner[i]->laeufe, 1);
    }
    messages_.Verify();
    // The notes only for a user who keeps them.
    h.UserEinst.NotizenZeigen = false;
    Aktion("Notizen1").trigger();
    EXPECT_EQ(oeffner[21]->laeufe, 1);

    // The users editor: the user named "Admin", flag or not; not "admin".
    h.IstAdmin = false;
    Aktion("Benutzer1").trigger();
    EXPECT_EQ(oeffner.back()->laeufe, 2);
    h.AktBenutzer = "admin";
    h.IstAdmin = true;
    messages_.Expect("Fehler ...", rtl::Utf8ToCp1252("Änderungen nur durch den Benutzer Admin möglich!"));
    Aktion("Benutzer1").trigger();
    messages_.Verify();
    EXPECT_EQ(oeffner.back()->laeufe, 2);

    // Right 10 "N": both commands refused.
    h.IstAdmin = false;
    h.Rechte = AnsiString(80, 'J');
    h.Rechte[10] = 'N';
    for (const char* name : {"Zuschlaege1", "Kostenarten1"}) {
        messages_.Expect("Fehler", kBerechtigung);
        Aktion(name).trigger();
    }
    messages_.Verify();
    EXPECT_EQ(oeffner[6]->laeufe, 1);
    EXPECT_EQ(oeffner[7]->laeufe, 1);
    // "R" is no "J": the journals refuse it.
    h.Rechte[11] = 'R';
    messages_.Expect("Fehler", kBerechtigung);
    Aktion("Rechnungsausgangsbuch1").trigger();
    messages_.Verify();
    // The tax rates need an administrator.
    messages_.Expect("Fehler", rtl::Utf8ToCp1252("Ausführung nur mit Administratorrecht möglich! Weiter mit OK"));
    Aktion("Steuerstze1").trigger();
    messages_.Verify();

    // While editing: text modules silently nothing, the projects refused
    // with the rights message.
    h.Bearbeitung = true;
    // Kommando is called directly, so the check inside the command is tested and not the enabled
    // state of the menu action. It returns true although nothing opens.
    EXPECT_TRUE(h.Kommando("Textbausteine1"));
    EXPECT_EQ(oeffner[9]->laeufe, 1);
    messages_.Expect("Fehler", kBerechtigung);
    h.Kommando("Projekte2");
    messages_.Verify();
    EXPECT_EQ(oeffner[0]->laeufe, 1);
    h.Bearbeitung = false;
}

// The enabled states of MenuesFreigeben, one row per case.
struct Freigabe {
    const char* fall;
    bool bearbeitung;
    char art;
    bool neu;
    bool nurLesen;
    std::map<std::string, bool> erwartet;
};

// Each case sets the form's state by hand, calls MenuesFreigeben and compares the controls with
// its map. Openers for the editor commands are registered first, because a command without an
// opener stays disabled whatever the mode.
TEST_F(MainWindowTest, EnablingFollowsModeKindRightsAndLock) {
    TFormHaupt& h = Start();
    std::vector<std::unique_ptr<Oeffner>> oeffner;
    const char* editor[] = {"OefnenRechnung", "SpeichernRechnung", "NeuesAngebot1", "NeuerAuftrag1",
                            "NeuerLieferschein1", "NeueRechnung1", "NeueBestellung1", "NeueGutschrift1",
                            "Kopfdaten1", "Vortext1", "Endtext1", "WandelnAuftrag1", "WandelnLieferschein1",
                            "WandelnRechnung1", "KopierenAngebot1", "KopierenRechnung1", "MWStAendern1",
                            "SBNeu", "SBVorschau", "SBEinfuegen", "SBEinfAnf", "SBLangtext", "SBLoeschen"};
    for (const char* name : editor) oeffner.push_back(std::make_unique<Oeffner>(name));
    // The document number is read from a label with this object name; the test supplies one as a
    // child of the main form. The text "neu" stands for a document not yet numbered.
    auto* reNr = new QLabel(&h);
    reNr->setObjectName("ReNr");

    const std::map<std::string, bool> liste = {
        {"OefnenRechnung", true},   {"NeuesAngebot1", true},   {"SpeichernRechnung", false},
        {"KopierenAngebot1", false}, {"WandelnRechnung1", false}, {"SBNeuAusw", true},
        {"SBNeu", true},            {"SBOeffnen", true},       {"SBPositionen", true},
        {"SBSpeichern", false},     {"SBVorschau", false},     {"SBKopfdaten", false},
        {"Ansicht1", true},         {"Stammdaten1", true},     {"Bearbeiten1", false},
        {"TW", true}};
    // Expected states while editing. The four flags are what differs between the cases: conversion
    // to an order, a delivery note and an invoice, and the commands that write. Copying and the
    // preview stay enabled even when writing is not allowed.
    auto bearbeiten = [](bool auftrag, bool lieferschein, bool rechnung, bool schreiben) {
        return std::map<std::string, bool>{
            {"OefnenRechnung", false},     {"NeuesAngebot1", false},          {"SBNeuAusw", false},
            {"SBNeu", false},              {"SBPositionen", false},           {"Ansicht1", false},
            {"Stammdaten1", false},        {"Bearbeiten1", true},             {"TW", false},
            {"KopierenAngebot1", true},    {"KopierenRechnung1", true},       {"WandelnAuftrag1", auftrag},
            {"WandelnLieferschein1", lieferschein}, {"WandelnRechnung1", rechnung},
            {"SpeichernRechnung", schreiben}, {"SBEinfuegen", schreiben},     {"Kopfdaten1", schreiben},
            {"MWStAendern1", schreiben},   {"SBVorschau", true}};
    };
    // Conversions run forward only: a quote can become all three, an order a delivery note or
    // invoice, a delivery note an invoice. The case "neu" is a quote too but has no conversion,
    // and with the right "R" both conversions and writing are off.
    const std::vector<Freigabe> faelle = {
        {"Liste", false, 'R', false, false, liste},
        {"A", true, 'A', false, false, bearbeiten(true, true, true, true)},
        {"B", true, 'B', false, false, bearbeiten(false, true, true, true)},
        {"L", true, 'L', false, false, bearbeiten(false, false, true, true)},
        {"R", true, 'R', false, false, bearbeiten(false, false, false, true)},
        {"C", true, 'C', false, false, bearbeiten(false, false, false, true)},
        // A credit note leaves the conversions as list mode left them.
        {"G", true, 'G', false, false, bearbeiten(false, false, false, true)},
        {"neu", true, 'A', true, false, bearbeiten(false, false, false, true)},
        {"R-Recht", true, 'A', false, true, bearbeiten(false, false, false, false)},
    };
    for (const Freigabe& f : faelle) {
        SCOPED_TRACE(f.fall);
        h.Bearbeitung = false;
        h.DokKopf.Gesperrt = false;
        h.IstAdmin = true;
        // Each case starts from list mode, unlocked and as administrator. This pass is needed
        // because some states are left untouched while editing and would otherwise come from the
        // case before.
        h.MenuesFreigeben();
        h.Bearbeitung = f.bearbeitung;
        h.DokKopf.DokArt = f.art;
        reNr->setText(f.neu ? "neu" : "17");
        if (f.nurLesen) {
            // The right is only tested without the administrator flag. Place 24 is the one that
            // applies to quotes, the kind of this case.
            h.IstAdmin = false;
            h.Rechte = AnsiString(80, 'J');
            h.Rechte[24] = 'R';
        }
        h.MenuesFreigeben();
        for (const auto& [name, an] : f.erwartet) {
            const QString n = QString::fromStdString(name);
            bool ist = false;
            // A menu is also a widget, so it must be looked for first: its state in the menu bar
            // is that of its menuAction.
            if (auto* m = h.findChild<QMenu*>(n)) {
                ist = m->menuAction()->isEnabled();
            } else if (auto* a = h.findChild<QAction*>(n)) {
                ist = a->isEnabled();
            } else if (auto* w = h.findChild<QWidget*>(n)) {
                ist = w->isEnabled();
            } else {
                ADD_FAILURE() << "no " << name;
            }
            EXPECT_EQ(ist, an) << name;
        }
    }
    // A locked document is read-only for an administrator too.
    h.IstAdmin = true;
    h.DokKopf.DokArt = 'R';
    h.DokKopf.Gesperrt = true;
    h.MenuesFreigeben();
    EXPECT_FALSE(Aktion("SpeichernRechnung").isEnabled());
    EXPECT_TRUE(h.findChild<QWidget*>("SBVorschau")->isEnabled());
    h.DokKopf.Gesperrt = false;
    h.Bearbeitung = false;
}

// Ctrl+A is also the key with which an item view selects all its rows. One selected row and an
// unchanged current row show that the menu's shortcut got the key and the grid did not.
TEST_F(MainWindowTest, CtrlAInTheListIsTheNewQuote) {
    TFormHaupt& h = Start();
    Oeffner angebot("NeuesAngebot1");
    h.MenuesFreigeben();
    h.activateWindow();
    // Qt delivers shortcuts of a window only while it is active, so the test waits for that before
    // it presses the key.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h));
    h.Controls().GAusw->setFocus();
    const int zeile = h.Controls().GAusw->currentRow();
    QTest::keyClick(h.Controls().GAusw, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(angebot.laeufe, 1);
    EXPECT_EQ(h.Controls().GAusw->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(h.Controls().GAusw->currentRow(), zeile);
}

// The openers play the customer, project and drafts forms: they leave a document ID or a request
// on the main form, which acts on it once the form has closed. The test covers a table that fails
// to open, a missing right, each kind of request and a successful opening.
TEST_F(MainWindowTest, CustomerAndProjectFormsHandBackDocumentsAndRequests) {
    int rechnung = 0, entwurf = 0;
    {
        Mandant m(Client(), dir_.path());
        rechnung = m.Count("SELECT ID FROM Dokumente WHERE DokArt='R' AND Nummer=1001");
        entwurf = m.Count("SELECT ID FROM Dokumente WHERE DokArt='R' AND Nummer=-1");
    }
    TFormHaupt& h = Start();
    char rueckgabe = 'R';
    enum { Dokument, NeuesDok, Projekte } wunsch = Dokument;
    // Sets exactly one of the three requests. It captures wunsch and rueckgabe by reference, so
    // the test changes them between two runs of the same command.
    Oeffner kunden("TKundenstamm", [&] {
        h.DokKopf.DokArt = rueckgabe;
        h.AktDokumentID = rechnung;
        h.DokumentOeffnen = wunsch == Dokument;
        h.NeuesDokumentAnfrage = wunsch == NeuesDok;
        h.ProjektOeffnen = wunsch == Projekte;
    });
    Oeffner projekte("TFProjektstamm");
    Oeffner auftrag("NeuerAuftrag1");
    Oeffner bestellung("NeueBestellung");
    h.MenuesFreigeben();

    // Artikel.dat cannot be opened: nothing is loaded.
    fs::rename(Client() / "Artikel.dat", Client() / "Artikel.bak");
    // A directory in place of the table file makes opening it fail, whatever the rights of the
    // user running the test.
    fs::create_directory(Client() / "Artikel.dat");
    messages_.Expect("Fehler ...",
                     rtl::Utf8ToCp1252("Beim öffnen folgender Tabellen traten Fehler auf:\r\nArtikel .\r\n"
                                       "Die Datenbank kann nicht verwendet werden."));
    Aktion("Kunden1").trigger();
    messages_.Verify();
    EXPECT_TRUE(h.Controls().PStartbild->isVisible());
    fs::remove(Client() / "Artikel.dat");
    fs::rename(Client() / "Artikel.bak", Client() / "Artikel.dat");
    // Closes the tables opened before the failure, so that the next attempt starts from the
    // beginning.
    h.TabellenSchliessen();
    EXPECT_FALSE(h.Bearbeitung);

    // A kind whose right is "N".
    h.IstAdmin = false;
    h.Rechte = AnsiString(80, 'J');
    // Place 27 is the right for invoices, the kind in rueckgabe. The refusal must leave the start
    // picture in place and the customer table closed.
    h.Rechte[27] = 'N';
    messages_.Expect("Fehler...", rtl::Utf8ToCp1252("Kein Recht zum Öffnen!"));
    Aktion("Kunden1").trigger();
    messages_.Verify();
    EXPECT_TRUE(h.OeffnenVerweigert);
    EXPECT_FALSE(h.Bearbeitung);
    EXPECT_TRUE(h.Controls().PStartbild->isVisible());
    EXPECT_FALSE(h.Kunden.Active());

    // A new order, then the projects request.
    wunsch = NeuesDok;
    rueckgabe = 'B';
    Aktion("Kunden1").trigger();
    EXPECT_EQ(auftrag.laeufe, 1);
    wunsch = Projekte;
    Aktion("Kunden1").trigger();
    EXPECT_EQ(projekte.laeufe, 1);
    // The project form's new purchase order runs the inner routine.
    Oeffner projekt2("TFProjektstamm", [&] {
        h.DokKopf.DokArt = 'C';
        h.NeuesDokumentAnfrage = true;
    });
    Aktion("Projekte2").trigger();
    EXPECT_EQ(bestellung.laeufe, 1);

    // The drafts list hands back a document by its ID.
    h.IstAdmin = true;
    Oeffner entwuerfe("TFEntwurf", [&] { h.AktDokumentID = entwurf; });
    // The draft is found by its ID because its number -1 does not identify it. The editor shows
    // "neu" as the number, while the header keeps -1.
    h.TWMouseDown(AnsiString("Entwürfe"_ansi), AnsiString("Vorgänge"_ansi));
    EXPECT_TRUE(h.Bearbeitung);
    EXPECT_EQ(h.DokKopf.Nummer, -1);
    EXPECT_EQ(h.Editor.ReNr, "neu");
    EXPECT_FALSE(h.Controls().PStartbild->isVisible());
    // A grid user gets the table view.
    EXPECT_FALSE(h.Controls().PErfassungNeu->isVisible());
    // Start logs in with the grid chosen for entry, hence the old entry panel and not the new one.
    EXPECT_TRUE(h.Controls().PErfassungAlt->isVisible());
    EXPECT_FALSE(h.Controls().TW->isEnabled());
}

// Several commands that work on tables through a form's answer. The results are checked over a
// second connection, and the apostrophe in both the short name and the user's name tests that the
// values get into the SQL unharmed.
TEST_F(MainWindowTest, FollowUpsJournalDeletionAndPositionsView) {
    TFormHaupt& h = Start();
    Ui::TFormHaupt& c = h.Controls();
    auto* reNr = new QLabel("1001", &h);
    reNr->setObjectName("ReNr");
    h.DokKopf.DokArt = 'R';
    h.DokKopf.Kurzbez = "O'Neill";
    h.AktBenutzer = "O'Neill";
    const rtl::TDateTime tag = rtl::EncodeDate(2027, 1, 15);
    shell::TKalenderWahl& kalender = shell::Kalender();
    rtl::TDateTime gezeigt = 0;
    int antwort = ui::mrOk;
    // The calendar choice is a shared object: the caller puts the proposed date in, the form puts
    // the chosen date and its result back. The opener notes the proposal before overwriting it.
    Oeffner kalenderForm("TFKalender", [&] {
        gezeigt = kalender.Datum;
        kalender.Datum = tag;
        kalender.Ergebnis = antwort;
    });
    h.MenuesFreigeben();
    Mandant m(Client(), dir_.path());
    const std::string zaehlen = "SELECT COUNT(*) FROM Wiedervorlage WHERE Nr=1001 AND KurzBez='O''Neill'";

    messages_.Expect("Meldung ...", "Dokument R1001 wird zum 15.01.2027 wieder vorgelegt.");
    h.Kommando("SBWiedervorlage");
    messages_.Verify();
    EXPECT_EQ(gezeigt, shell::Today());
    EXPECT_EQ(m.Count(zaehlen), 1);
    // The answer No takes the follow-up away again: the count goes from 1 to 0, and the calendar
    // was opened with the stored day, 15.01.2027.
    antwort = ui::mrNo;
    messages_.Expect("Achtung ...", "Dokument R1001 wird nicht zum 15.01.2027 vorgelegt.");
    h.Kommando("SBWiedervorlage");
    messages_.Verify();
    EXPECT_EQ(gezeigt, tag);
    EXPECT_EQ(m.Count(zaehlen), 0);

    // Journal rows up to the chosen day go, later ones stay.
    for (rtl::TDateTime d : {rtl::EncodeDate(2024, 12, 30), rtl::EncodeDate(2024, 12, 31),
                             rtl::EncodeDate(2025, 1, 1)}) {
        dac::TZadQuery& q = m.Sql("INSERT INTO Journal (Datum) VALUES (:D)");
        q.Params().ParamByName("D")->SetAsDate(d);
        q.ExecSQL();
        q.Close();
    }
    Oeffner loeschen("TFBuchungsjurnalloeschen", [&] {
        h.JournalLoeschDatum = rtl::EncodeDate(2024, 12, 31);
        h.JournalLoeschenOk = true;
    });
    h.MenuesFreigeben();
    messages_.Expect("Hinweis!", rtl::Utf8ToCp1252("Journal wurde bis zum 31.12.2024 gelöscht."));
    Aktion("Buchungsjurnalloeschen1").trigger();
    messages_.Verify();
    EXPECT_EQ(m.Count("SELECT COUNT(*) FROM Journal"), 1);

    // The dunning form finds the overdue invoices open on TmpQuery.
    m.Run("UPDATE Dokumente SET Offen=12.5 WHERE DokArt='R' AND Nummer=1001");
    // The value -1 means that the form never ran or found the query closed; 0 would be an open
    // query without rows.
    int faellig = -1;
    Oeffner mahnwesen("TFMahnwesenStart", [&] {
        faellig = h.TmpQuery.Active() ? h.TmpQuery.RecordCount() : -1;
    });
    h.MenuesFreigeben();
    Aktion("Mahnwesen1").trigger();
    EXPECT_EQ(faellig, 1);
    EXPECT_FALSE(h.TmpQuery.Active());

    // Positions of R 1001 in their order; q2 closed afterwards.
    Jahr("alle");
    // The button works on the chosen row of the list, so the invoice must be selected first.
    Waehlen('R', 1001);
    ScriptedDialogs dialogs;
    dialogs.Expect("TFPosAnzeigen2", [&](QDialog& form) {
        auto& anzeige = static_cast<shell::TFPosAnzeigen2&>(form);
        EXPECT_EQ(anzeige.Ueberschrift(), "Rechnung: 1001");
        auto& grid = testsupport::Child<ui::TDBGrid>(form, "DBGrid1");
        // Three rows, so the position of A 1001 is not among them. The assertion leaves just this
        // function if it fails, which protects the row accesses below.
        ASSERT_EQ(grid.rowCount(), 3);
        EXPECT_EQ(grid.model()->index(0, 1).data().toString().toStdString(), "Position 1");
        EXPECT_EQ(grid.model()->index(2, 1).data().toString().toStdString(), "Position 3");
        EXPECT_EQ(testsupport::Child<QTextEdit>(form, "RichEdit1").toPlainText().toStdString(),
                  "Langtext Position 1");
    });
    testsupport::Click(h, "SBPositionen");
    dialogs.Verify();
    EXPECT_FALSE(h.q2.Active());
    (void)c;
}

// A round of small forms that need no document: sort choice, entry help, aligned edit field,
// waiting window, message window and the manual.
TEST_F(MainWindowTest, SmallDialogs) {
    TFormHaupt& h = Start();
    // The sort choice stores the combo's text when it closes.
    Oeffner liste("TFOPListe");
    h.MenuesFreigeben();
    {
        ScriptedDialogs dialogs;
        // The script must be in place before the command runs, because the choice comes up inside
        // it. After the dialog closes, the command goes on and opens the list form, hence the one
        // run of that opener.
        dialogs.Expect("TFSortierung", [](QDialog& form) {
            auto& box = testsupport::Child<QComboBox>(form, "ComboBox1");
            EXPECT_EQ(box.count(), 2);
            EXPECT_EQ(box.currentText().toStdString(), "Datum");
            box.setCurrentText("Nummer");
            testsupport::Click(form, "BitBtn1");
        });
        Aktion("OffenePostenliste1").trigger();
    }
    EXPECT_EQ(h.SortierWahl, "Nummer");
    EXPECT_EQ(liste.laeufe, 1);

    // The entry help: missing picture, then a picture kept centred.
    messages_.Expect("Fehler ...", "Datei nicht gefunden: AuftragUeb.jpg");
    h.Kommando("SBErfHilfe1");
    messages_.Verify();
    QImage bild(200, 100, QImage::Format_RGB32);
    bild.fill(Qt::blue);
    // The content is PNG although the name ends in jpg, so the picture must be recognised by its
    // content and not by its name.
    ASSERT_TRUE(bild.save(QString::fromStdString((programm_ / "AuftragUeb.jpg").string()), "PNG"));
    shell::TFHilfeErf& hilfe = h.Formular<shell::TFHilfeErf>();
    ASSERT_TRUE(hilfe.BildLaden(h.Programmpfad + "AuftragUeb.jpg"));
    hilfe.resize(600, 400);
    hilfe.show();
    // Centred means half of the remaining space: (600 - 200) / 2 = 200 across and (400 - 100) / 2
    // = 150 down.
    EXPECT_EQ(hilfe.Image1().pos(), QPoint(200, 150));
    hilfe.resize(100, 50);
    // The window is now smaller than the picture. The same calculation would give -50 and -25, but
    // the position stops at 0, so the upper left corner stays visible.
    EXPECT_EQ(hilfe.Image1().pos(), QPoint(0, 0));
    hilfe.close();

    shell::TAlignEdit edit;
    EXPECT_EQ(edit.Alignment(), shell::eaLeft);
    const std::pair<shell::TAlign, Qt::Alignment> ausrichtungen[] = {
        {shell::eaLeft, Qt::AlignLeft}, {shell::eaCenter, Qt::AlignHCenter}, {shell::eaRight, Qt::AlignRight}};
    for (const auto& [a, qt] : ausrichtungen) {
        edit.SetAlignment(a);
        EXPECT_EQ(edit.Alignment(), a);
        // The mask removes the vertical part of Qt's alignment, so just left, centre or right is
        // compared.
        EXPECT_EQ(edit.alignment() & Qt::AlignHorizontal_Mask, qt);
    }

    shell::TFWarten& warten = h.Formular<shell::TFWarten>();
    EXPECT_TRUE(warten.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(warten.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(warten.isModal());
    warten.LText().setText("Dokument wird geladen");
    warten.PB1().setValue(40);
    warten.show();
    testsupport::SaveScreenshot(warten, "TFWarten.png");
    warten.close();
    shell::TFMeldung& meldung = h.Formular<shell::TFMeldung>();
    EXPECT_TRUE(meldung.windowFlags() & Qt::WindowStaysOnTopHint);
    meldung.Memo1().setPlainText("Lagerabgang aus Rechnung: 1001");
    meldung.show();
    testsupport::SaveScreenshot(meldung, "TFMeldung.png");
    meldung.close();

    // "Kurzbeschreibung" without its file.
    messages_.Expect("Fehler ...", "Datei nicht gefunden: auftragsbearbeitung.pdf");
    Aktion("Kurzbeschreibung1").trigger();
    messages_.Verify();
    // With it, on a desktop without a program to open it (no launcher on
    // the path): said, naming the file.
    const fs::path handbuch = programm_ / "auftragsbearbeitung.pdf";
    std::ofstream(handbuch, std::ios::binary) << "%PDF-1.4\n";
    // Copied into a string before setenv, which may make the pointer from getenv invalid.
    const std::string pfad = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    // The folder "leer" is not created here, so no program can be found on the path. The old path
    // is restored right after the command, before the check.
    setenv("PATH", (dir_.path() / "leer").c_str(), 1);
    messages_.Expect("Fehler ...", "Die Kurzbeschreibung kann nicht angezeigt werden: Es ist kein Programm zum "
                                   "Anzeigen von PDF-Dateien eingerichtet.\r\nSie liegt in der Datei " +
                                       handbuch.string());
    Aktion("Kurzbeschreibung1").trigger();
    setenv("PATH", pfad.c_str(), 1);
    messages_.Verify();
}

// Checks that a long list is read in parts. The order of the steps matters, since painting, moving
// and reading cells each make the grid read rows.
TEST_F(MainWindowTest, ScreenshotOfAThousandDocuments) {
    {
        Mandant m(Client(), dir_.path());
        // One transaction around all the inserts, so they are committed once and not one by one.
        m.Db().StartTransaction();
        for (int i = 1; i <= 1000; ++i) {
            // The letter at i % 6 = 3 is R: i = 3, 9 and so on to 999, which makes 167 invoices.
            // With the eight of the template the list shows 175.
            Dokument(m, "ABLRGC"[i % 6], 2000 + i, 2020 + i % 7, 1 + i % 12,
                     "Kunde " + std::to_string(i % 97), 10.0 * i + 0.25);
        }
        m.Db().Commit();
    }
    TFormHaupt& h = Start();
    // A maximised window would not keep the size set next, and the picture should have the same
    // size each time.
    h.setWindowState(Qt::WindowNoState);
    h.resize(1024, 768);
    Jahr("alle");
    h.TWMouseDown("Rechnungen", AnsiString("Vorgänge"_ansi));
    // The list counts the rows and reads those shown.
    ui::TDBGrid& grid = *h.Controls().GAusw;
    EXPECT_EQ(grid.rowCount(), 175);
    testsupport::SaveScreenshot(h, "main-window-1000.png");
    EXPECT_EQ(grid.GeleseneZeilen(), ui::TDBGrid::kBlock);
    // Ctrl+End: the last document; only the last rows are read for it.
    QTest::keyClick(&grid, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(grid.currentRow(), 174);
    // Drawing is what makes the grid read the rows in view, so it is forced here before the count
    // is checked.
    grid.viewport()->grab();
    EXPECT_EQ(grid.GeleseneZeilen(), 75);
    // Taken after both counts, because this reads all 175 rows.
    const std::vector<std::string> rows = Zeilen();
    EXPECT_EQ(rows.back(), "R" + h.Rechnungen.FieldByName("Nummer")->AsString());
    // A row chosen in the middle is the dataset's record.
    grid.selectRow(130);
    EXPECT_EQ("R" + h.Rechnungen.FieldByName("Nummer")->AsString(), rows[130]);

    // The tree is 520 px high however large the window; the table view's
    // side panel takes the place and height of the tree's panel.
    Ui::TFormHaupt& c = h.Controls();
    EXPECT_EQ(c.TW->height(), 520);
    h.resize(1280, 1000);
    // Lets the pending layout changes happen before sizes are compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(c.TW->height(), 520);
    // Both rectangles are converted to the main form's coordinates, so they can be compared even
    // if the two panels have different parents.
    const QRect baum(c.Panel5->mapTo(&h, QPoint()), c.Panel5->size());
    // The editing view is switched on by the flag and AnsichtStart alone, without a loaded
    // document, and switched back the same way at the end.
    h.Bearbeitung = true;
    h.AnsichtStart();
    QCoreApplication::processEvents();
    EXPECT_EQ(QRect(c.PErfassung->mapTo(&h, QPoint()), c.PErfassung->size()), baum);
    h.Bearbeitung = false;
    h.AnsichtStart();
}

}  // namespace
