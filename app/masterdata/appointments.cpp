/*
 * Fills and keeps the appointment window from one reload, TermineLaden, which the tab, the
 * calendar, the page change and the timer lead to. It puts the day's texts into the grid, the
 * notes into notizen_ and the month into ueber_; the two painters then draw from these arrays. A
 * click on an hour runs the entry dialog, whose result decides between TerminSpeichern and
 * TerminLoeschen. The statements on Termine share the one query q1, so a statement has to be
 * finished and closed before the next is set. Signal handlers run inside Melden, which shows a
 * failure instead of letting it reach Qt.
 */
#include "app/masterdata/appointments.h"

#include <QCalendarWidget>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>

#include <cstdio>

#include "app/masterdata/appointment_entry.h"
#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "app/shell/query_text.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFNotizen.h"
#include "ui_TFTermineingabe.h"

namespace masterdata {

using rtl::AnsiString;
using namespace rtl::literals;

namespace {

// Rows of the day grid, hours 0 to 23; notizen_ has as many entries, and the checks against this
// value keep the index inside both.
constexpr int kStunden = 24;
constexpr int kZeilenhoehe = 20;
// A day of the month grid that has a row is stored as its number + kMarke.
constexpr int kMarke = 100;

const char* const kMonate[12] = {"Januar", "Februar", "M\xE4rz",    "April",   "Mai",      "Juni",
                                 "Juli",   "August",  "September", "Oktober", "November", "Dezember"};

// Closes the query however the block is left.
struct Schliessen {
    dac::TZadQuery& q;
    ~Schliessen() { q.Close(); }
};

// A sheet of note paper, 16 x 16: yellow with a folded corner and lines.
QPixmap NotizbildMalen() {
    QPixmap bild(16, 16);
    bild.fill(Qt::transparent);
    QPainter p(&bild);
    p.setPen(QColor(120, 100, 20));
    p.setBrush(QColor(255, 225, 80));
    const QPoint blatt[] = {{1, 1}, {11, 1}, {14, 4}, {14, 14}, {1, 14}};
    p.drawPolygon(blatt, 5);
    p.drawLine(11, 1, 11, 4);
    p.drawLine(11, 4, 14, 4);
    p.setPen(QColor(90, 90, 90));
    for (int y = 6; y <= 12; y += 3) p.drawLine(3, y, 12, y);
    return bild;
}

void TabelleEinrichten(QTableWidget& t, int zeilen, int spalten) {
    t.setRowCount(zeilen);
    t.setColumnCount(spalten);
    t.setEditTriggers(QAbstractItemView::NoEditTriggers);
    t.verticalHeader()->setVisible(false);
    t.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    t.verticalHeader()->setDefaultSectionSize(kZeilenhoehe);
    t.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Each cell gets an item, because Stundentext, Tageszeile and TermineLaden use item() without
    // testing for null.
    for (int r = 0; r < zeilen; ++r) {
        for (int c = 0; c < spalten; ++c) t.setItem(r, c, new QTableWidgetItem);
    }
}

}  // namespace

// The day grid: the text, and the note icon at the right end of an hour
// that has a note.
class TFNotizen::TagMaler : public QStyledItemDelegate {
public:
    explicit TagMaler(TFNotizen& form) : QStyledItemDelegate(&form), form_(form) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        const int stunde = index.row();
        // The icon hangs on the note alone: an hour with a text but no note shows none, one with a
        // note and no text does.
        if (stunde < 0 || stunde >= kStunden || form_.Stundennotiz(stunde).empty()) return;
        const QRect& r = option.rect;
        painter->drawPixmap(r.x() + r.width() - 16, r.y(), form_.notizbild_);
    }

private:
    TFNotizen& form_;
};

// The month grid: days in black, days with a row in red inside a grey
// frame whose right edge is 10 px in; one-digit days 4 px further right.
class TFNotizen::MonatMaler : public QStyledItemDelegate {
public:
    explicit MonatMaler(TFNotizen& form) : QStyledItemDelegate(&form), form_(form) {}
    // Draws the whole cell itself and leaves out the base class, whose text would be the raw
    // value: a marked 15th is held as 115 in the item too.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QRect& r = option.rect;
        painter->save();
        painter->fillRect(r, Qt::white);
        int wert = form_.Uebersicht(index.row(), index.column());
        QFont schrift = painter->font();
        schrift.setPointSize(5);
        schrift.setBold(false);
        schrift.setItalic(false);
        painter->setFont(schrift);
        // Days are 1 to 31 and marked ones 101 to 131, so the comparison separates them; 115
        // becomes 15 again and is drawn in red. A 0 is a cell outside the month and stays white.
        if (wert >= kMarke) {
            wert -= kMarke;
            painter->setPen(Qt::gray);
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(QRect(r.left(), r.top(), r.width() - 10, r.height() - 1));
            painter->setPen(Qt::red);
        } else {
            painter->setPen(Qt::black);
        }
        if (wert > 0) {
            const int x = r.left() + 2 + (wert < 10 ? 4 : 0);
            painter->drawText(QRect(x, r.top(), r.width() - 2, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                              QString::number(wert));
        }
        painter->restore();
    }

private:
    TFNotizen& form_;
};

TFNotizen::TFNotizen(shell::TFormHaupt* haupt)
    : QDialog(haupt), ui(std::make_unique<Ui::TFNotizen>()), haupt_(*haupt) {
    ui->setupUi(this);
    TabControl1_ = new QTabBar(ui->TabTermine);
    TabControl1_->setObjectName(QStringLiteral("TabControl1"));
    TabControl1_->setExpanding(false);
    ui->LayoutTag->insertWidget(0, TabControl1_);
    ui->LayoutTag->addStretch(1);

    TabelleEinrichten(*ui->Stunden, kStunden, 1);
    ui->Stunden->horizontalHeader()->setVisible(false);
    ui->Stunden->setFixedWidth(56);
    ui->Stunden->setSelectionMode(QAbstractItemView::NoSelection);
    ui->Stunden->setFocusPolicy(Qt::NoFocus);
    TabelleEinrichten(*ui->SG, kStunden, 1);
    ui->SG->horizontalHeader()->setVisible(false);
    ui->SG->horizontalHeader()->setStretchLastSection(true);
    ui->SG->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->SG->setSelectionMode(QAbstractItemView::SingleSelection);
    ui->SG->setItemDelegate(new TagMaler(*this));
    // Scroll bars are off, so the height has to hold the 24 rows: 24 * 20 = 480 pixels plus the
    // frame on both sides.
    for (QTableWidget* t : {ui->Stunden, ui->SG}) t->setFixedHeight(kStunden * kZeilenhoehe + 2 * t->frameWidth());
    for (int h = 0; h < kStunden; ++h) ui->Stunden->item(h, 0)->setText(::ui::ToQt(StundenText(h)));

    TabelleEinrichten(*ui->SGUeber, 6, 7);
    ui->SGUeber->setHorizontalHeaderLabels(
        {QStringLiteral("Mo"), QStringLiteral("Di"), QStringLiteral("Mi"), QStringLiteral("Do"),
         QStringLiteral("Fr"), QStringLiteral("Sa"), QStringLiteral("So")});
    ui->SGUeber->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ui->SGUeber->horizontalHeader()->setDefaultSectionSize(32);
    ui->SGUeber->setSelectionMode(QAbstractItemView::NoSelection);
    ui->SGUeber->setFocusPolicy(Qt::NoFocus);
    ui->SGUeber->setItemDelegate(new MonatMaler(*this));
    ui->SGUeber->setFixedSize(7 * 32 + 2 * ui->SGUeber->frameWidth(),
                              6 * kZeilenhoehe + ui->SGUeber->horizontalHeader()->sizeHint().height() +
                                  2 * ui->SGUeber->frameWidth());

    ui->Kalender->setFirstDayOfWeek(Qt::Monday);
    ui->Kalender->setVerticalHeaderFormat(QCalendarWidget::ISOWeekNumbers);
    ui->Kalender->setGridVisible(true);
    ui->MZwischenablage->setVisible(false);
    notizbild_ = NotizbildMalen();

    q1.SetDatabaseName("Datenbank");
    Timer1_.setObjectName(QStringLiteral("Timer1"));
    Timer1_.setInterval(10000);
    // A database failure is shown here rather than thrown through Qt's
    // event handling; the timer then stays stopped.
    connect(&Timer1_, &QTimer::timeout, this, [this] { Melden([this] { Timer1Timer(); }); });
    connect(TabControl1_, &QTabBar::currentChanged, this, [this] { Melden([this] { TabControl1Change(); }); });
    connect(ui->Kalender, &QCalendarWidget::selectionChanged, this,
            [this] { Melden([this] { TabControl1Change(); }); });
    connect(ui->PageControl1, &QTabWidget::currentChanged, this,
            [this] { Melden([this] { PageControl1Change(); }); });
    connect(ui->SG, &QTableWidget::cellClicked, this, [this](int row, int) { Melden([this, row] { SGClick(row); }); });
    // A child of this window, which deletes it; the same dialog object serves each click on an
    // hour.
    eingabe_ = new TFTermineingabe(*this);
}

TFNotizen::~TFNotizen() = default;

// Takes std::exception only; anything else passes through. The handler is left at the point of
// failure, so what follows there, such as the restart of the timer in TermineLaden, does not
// happen.
void TFNotizen::Melden(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        ::ui::ShowException(error);
    }
}

AnsiString TFNotizen::StundenText(int stunde) {
    // Two places, filled with a blank: 7 gives " 7:00", 13 gives "13:00"; with the closing NUL
    // that is 6 of the 8 bytes.
    char text[8];
    std::snprintf(text, sizeof text, "%2d:00", stunde);
    return text;
}

AnsiString TFNotizen::Benutzer() const {
    const int i = TabControl1_->currentIndex();
    // No tab is current while the bar is empty; the common calendar then stands in.
    return i < 0 ? AnsiString("Alle") : ::ui::FromQt(TabControl1_->tabText(i));
}

rtl::TDateTime TFNotizen::Tag() const { return shell::AlsDatum(ui->Kalender->selectedDate()); }

AnsiString TFNotizen::Stundentext(int stunde) const { return ::ui::FromQt(ui->SG->item(stunde, 0)->text()); }

void TFNotizen::Tageszeile(int stunde, const AnsiString& text) { ui->SG->item(stunde, 0)->setText(::ui::ToQt(text)); }

void TFNotizen::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Qt sends a show event also when a minimized window comes back; FormShow would then overwrite
    // notes typed since the opening, so it runs once per opening.
    if (!offen_) FormShow();
}

void TFNotizen::FormShow() {
    offen_ = true;
    // The notes as stored now (another workstation of the user may have
    // saved them since the login); notes changed here whose save failed
    // stay as they are, to be saved again.
    if (!haupt_.NotizenGeaendert()) Melden([this] { haupt_.NotizenLesen(); });
    // The list's text ends with a line break; the memo shows no empty line
    // after the notes.
    QString notizen = ::ui::ToQt(haupt_.BenutzerNotizen.Text());
    while (notizen.endsWith(QLatin1Char('\n')) || notizen.endsWith(QLatin1Char('\r'))) notizen.chop(1);
    ui->MToDo1->setPlainText(notizen);
    {
        // Setting the date would otherwise start a reload through selectionChanged; FormShow does
        // one itself further down.
        const QSignalBlocker b(ui->Kalender);
        ui->Kalender->setSelectedDate(shell::AlsQDate(shell::Today()));
    }
    gezeigt_ = true;
    Timer1_.stop();
    // Appointments older than a year go, for every user.
    shell::SqlSetzen(q1, "DELETE FROM Termine WHERE (Datum < :Grenze)");
    // Strictly older: a row dated exactly 365 days before today stays.
    q1.Params().ParamByName("Grenze")->SetAsDate(shell::Today() - 365);
    {
        Schliessen s{q1};
        q1.ExecSQL();
    }
    {
        // Removing and adding tabs changes the current one; without the block each change would
        // query Termine while the list is half built.
        const QSignalBlocker b(TabControl1_);
        while (TabControl1_->count() > 0) TabControl1_->removeTab(0);
        TabControl1_->addTab(QStringLiteral("Alle"));
        dac::TZadTable& user = haupt_.TBUser;
        if (!user.Active()) user.Open();
        for (user.First(); !user.Eof(); user.Next()) {
            TabControl1_->addTab(::ui::ToQt(user.FieldByName("Name")->AsString()));
        }
        TabControl1_->setCurrentIndex(0);
    }
    ui->TabTermine->layout()->activate();
    TermineLaden();
    ui->Panel1->setText(::ui::ToQt("Notizen f\xFCr Benutzer: " + haupt_.AktBenutzer));
}

void TFNotizen::FormClose() {
    haupt_.BenutzerNotizen.SetText(::ui::FromQt(ui->MToDo1->toPlainText()));
    // Changed notes go into the user's row now, not only when the program
    // ends normally: a crash or a kill later keeps them.
    if (haupt_.NotizenGeaendert()) Melden([this] { haupt_.NotizenSpeichern(); });
}

void TFNotizen::done(int result) {
    // QDialog leads Esc and the title bar's close here too, by way of reject(). offen_ lets
    // FormClose run once per opening, and clearing it makes the next showing run FormShow again.
    if (offen_) {
        FormClose();
        offen_ = false;
    }
    QDialog::done(result);
}

void TFNotizen::TabControl1Change() {
    if (gezeigt_) TermineLaden();
}

void TFNotizen::PageControl1Change() {
    if (gezeigt_) TermineLaden();
}

void TFNotizen::Timer1Timer() {
    if (gezeigt_) TermineLaden();
}

void TFNotizen::TermineLaden() {
    Timer1_.stop();
    // Hours without a row of this user and day have to end up empty, so the old day is wiped
    // before the rows are read.
    for (int h = 0; h < kStunden; ++h) {
        Tageszeile(h, "");
        notizen_[static_cast<size_t>(h)].clear();
    }
    const AnsiString benutzer = Benutzer();
    const QDate tag = ui->Kalender->selectedDate();
    {
        shell::SqlSetzen(q1, "SELECT * FROM Termine WHERE (Benutzer=:Benutzer)AND(Datum=:Datum)");
        q1.Params().ParamByName("Benutzer")->SetAsString(benutzer);
        q1.Params().ParamByName("Datum")->SetAsDate(shell::AlsDatum(tag));
        // Declared before Open, so q1 is closed also when opening or reading throws; the block
        // ends before the month's statement is set in q1.
        Schliessen s{q1};
        q1.Open();
        for (; !q1.Eof(); q1.Next()) {
            const int stunde = q1.FieldByName("Stunde")->AsInteger();
            // A stored hour outside 0 to 23 has no grid row and no entry in notizen_.
            if (stunde < 0 || stunde >= kStunden) continue;
            Tageszeile(stunde, q1.FieldByName("Text")->AsString());
            notizen_[static_cast<size_t>(stunde)] = q1.FieldByName("Memo")->AsString();
        }
    }
    // The literal is split because b is a hexadecimal digit: written in one piece, \xDC and the
    // letters after it would be read as one longer escape.
    ui->Panel4->setText(::ui::ToQt("\xDC" "bersicht - " + AnsiString(kMonate[tag.month() - 1]) + " " +
                                   std::to_string(tag.year())));

    const QDate erster(tag.year(), tag.month(), 1);
    const int tage = erster.daysInMonth();
    std::array<bool, 32> markiert{};
    {
        shell::SqlSetzen(q1, "SELECT Datum FROM Termine WHERE (Benutzer=:Benutzer)AND(Datum between :Von and :Bis)");
        q1.Params().ParamByName("Benutzer")->SetAsString(benutzer);
        q1.Params().ParamByName("Von")->SetAsDate(shell::AlsDatum(erster));
        q1.Params().ParamByName("Bis")->SetAsDate(shell::AlsDatum(erster.addDays(tage - 1)));
        Schliessen s{q1};
        q1.Open();
        for (; !q1.Eof(); q1.Next()) {
            const QDate d = shell::AlsQDate(q1.FieldByName("Datum")->AsDateTime());
            if (d.month() == erster.month() && d.year() == erster.year()) markiert[static_cast<size_t>(d.day())] = true;
        }
    }
    ueber_.fill(0);
    // dayOfWeek() is 1 for Monday. A month beginning on a Wednesday gives spalte 2, so its 1st
    // lies in cell 2 and its 31st in cell 32. The furthest case, a Sunday and 31 days, reaches
    // cell 6 + 30 = 36, inside the 42.
    const int spalte = erster.dayOfWeek() - 1;
    for (int d = 1; d <= tage; ++d) ueber_[static_cast<size_t>(spalte + d - 1)] = d + (markiert[static_cast<size_t>(d)] ? kMarke : 0);
    for (int i = 0; i < 42; ++i) {
        const int w = ueber_[static_cast<size_t>(i)];
        ui->SGUeber->item(i / 7, i % 7)->setText(w == 0 ? QString() : QString::number(w));
    }
    // The painters read notizen_ and ueber_, whose changes the tables do not notice, so a repaint
    // is asked for.
    ui->SG->viewport()->update();
    ui->SGUeber->viewport()->update();
    Timer1_.start();
}

void TFNotizen::SGClick(int row) {
    if (row < 0 || row >= kStunden) return;
    Timer1_.stop();
    // Set before the dialog is shown: its FormShow asks GewaehlteStunde() for the hour to load.
    stunde_ = row;
    const int ergebnis = ::ui::Dialogs().ShowModal(*eingabe_);
    auto& e = eingabe_->Controls();
    // mrOk takes the dialog's fields over, mrCancel empties the hour, and mrNone from the title
    // bar matches neither branch and leaves grid, note and table as they are. Grid and notizen_
    // are set first, since TerminSpeichern reads text and note from there.
    if (ergebnis == ::ui::mrOk) {
        Tageszeile(stunde_, ::ui::FromQt(e.Edit1->text()));
        notizen_[static_cast<size_t>(stunde_)] = ::ui::FromQt(e.Memo1->toPlainText());
        TerminSpeichern();
    } else if (ergebnis == ::ui::mrCancel) {
        Tageszeile(stunde_, "");
        notizen_[static_cast<size_t>(stunde_)].clear();
        TerminLoeschen();
    }
    ui->SG->viewport()->update();
    Timer1_.start();
}

namespace {

// Removes the rows of one user, day and hour; where there is none, the statement changes nothing.
// It opens no transaction itself, so TerminSpeichern can make it part of its own.
void StundeLoeschen(dac::TZadQuery& q, const AnsiString& benutzer, rtl::TDateTime tag, int stunde) {
    shell::SqlSetzen(q, "DELETE FROM Termine WHERE (Benutzer=:Benutzer)AND(Datum=:Datum)AND([Stunde]=:Stunde)");
    q.Params().ParamByName("Benutzer")->SetAsString(benutzer);
    q.Params().ParamByName("Datum")->SetAsDate(tag);
    q.Params().ParamByName("Stunde")->SetAsInteger(stunde);
    Schliessen s{q};
    q.ExecSQL();
}

}  // namespace

void TFNotizen::TerminLoeschen() { StundeLoeschen(q1, Benutzer(), Tag(), stunde_); }

void TFNotizen::TerminSpeichern() {
    // Read once, so the delete and the insert address the same calendar and day.
    const AnsiString benutzer = Benutzer();
    const rtl::TDateTime tag = Tag();
    dac::TZadDatabase& db = haupt_.Datenbank;
    // The old row goes only when the new one is written.
    db.StartTransaction();
    try {
        StundeLoeschen(q1, benutzer, tag, stunde_);
        shell::SqlSetzen(q1,
                         "INSERT INTO Termine (Benutzer,Datum,Text,[Stunde],[Memo]) VALUES "
                         "(:Benutzer,:Datum,:Text,:Stunde,:Memo)");
        q1.Params().ParamByName("Benutzer")->SetAsString(benutzer);
        q1.Params().ParamByName("Datum")->SetAsDate(tag);
        q1.Params().ParamByName("Text")->SetAsString(Stundentext(stunde_));
        q1.Params().ParamByName("Stunde")->SetAsInteger(stunde_);
        q1.Params().ParamByName("Memo")->SetAsString(notizen_[static_cast<size_t>(stunde_)]);
        // Leaving the try block by an exception closes q1 before the handler below rolls back.
        Schliessen s{q1};
        q1.ExecSQL();
        db.Commit();
    } catch (...) {
        db.Rollback();
        // Passed on, so that SGClick stops here as well and Melden shows the error.
        throw;
    }
}

}  // namespace masterdata
