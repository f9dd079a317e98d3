/*
 * Runs typed SQL and shows the result in an editable grid, all through the one query Query1.
 * Picking a table or running a statement replaces the query's text and result, and grid, navigator
 * and wheel filter follow it through DataSource1 or the query itself. FormShow closes the main
 * form's tables before the console works on the database, and FormClose posts a pending row and
 * opens the document table again. geschlossen_ pairs the two, so each runs once per showing.
 */
#include "app/shell/sql_console_form.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QWheelEvent>

#include "app/shell/main_form.h"
#include "app/shell/main_list.h"
#include "platform/db/db_error.h"
#include "platform/db/field.h"
#include "platform/db/string_list.h"
#include "platform/rtl/ansi_text.h"
#include "platform/ui/application.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/qt_text.h"
#include "ui_TFSQL.h"

namespace shell {

namespace {

// In-place editing of a result cell: the text goes into the current
// record's field (the grid's column c is the result's field c), which is
// put into edit state first; the navigator or closing posts it.
class TZellenEditor : public QStyledItemDelegate {
public:
    TZellenEditor(ui::TDBGrid& grid) : QStyledItemDelegate(&grid), grid_(grid) {}

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        db::TDataSet* ds = grid_.DataSet();
        if (ds == nullptr || !ds->Active() || index.column() >= ds->FieldCount()) return;
        auto* zeile = qobject_cast<QLineEdit*>(editor);
        if (zeile == nullptr) return;
        // Edit is called only from browse state; a row already being edited or inserted keeps its
        // state and its other values.
        if (ds->State() == db::dsBrowse) ds->Edit();
        ds->Fields().Fields(index.column())->SetAsString(ui::FromQt(zeile->text()));
        model->setData(index, zeile->text());
    }

private:
    ui::TDBGrid& grid_;
};

// The wheel over the grid moves the result by the system's scroll lines.
class TRadFilter : public QObject {
public:
    TRadFilter(QObject* parent, dac::TZadQuery& query) : QObject(parent), query_(query) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        // A movement too small for a full line is passed on to the grid; any other is consumed
        // here, so the grid does not scroll a second time.
        const int zeilen = RadZeilen(static_cast<QWheelEvent*>(event)->angleDelta().y());
        if (zeilen == 0) return false;
        if (query_.Active()) query_.MoveBy(zeilen);
        return true;
    }

private:
    dac::TZadQuery& query_;
};

}  // namespace

TFSQL::TFSQL(TFormHaupt* haupt) : QDialog(haupt), haupt_(*haupt), ui(std::make_unique<Ui::TFSQL>()) {
    ui->setupUi(this);
    Query1.SetDatabaseName("Datenbank");
    Query1.RequestLive = true;
    DataSource1.SetDataSet(&Query1);
    ui->DBGrid1->SetDataSource(&DataSource1);
    // The view does not own its delegate; the delegate's constructor makes the grid its parent, so
    // it is deleted with the grid.
    ui->DBGrid1->setItemDelegate(new TZellenEditor(*ui->DBGrid1));
    ui->DBGrid1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                 QAbstractItemView::AnyKeyPressed);
    ui->DBGrid1->viewport()->installEventFilter(new TRadFilter(this, Query1));
    ui->DBNavigator1->SetDataSource(&DataSource1);
    ui->DBNavigator1->SetVisibleButtons({ui::nbFirst, ui::nbPrior, ui::nbNext, ui::nbLast, ui::nbInsert,
                                         ui::nbDelete, ui::nbEdit, ui::nbPost, ui::nbCancel});
    connect(ui->ListBox1, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { TabelleWaehlen(ui->ListBox1->row(item)); });
    connect(ui->Button1, &QPushButton::clicked, this, [this] { Ausfuehren(); });
}

TFSQL::~TFSQL() {
    // The grid and the navigator are child widgets and outlive this class's members, so they must
    // let go of the data source before it and the query are destroyed.
    ui->DBGrid1->SetDataSource(nullptr);
    ui->DBNavigator1->SetDataSource(nullptr);
    DataSource1.SetDataSet(nullptr);
    Query1.Close();
}

void TFSQL::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (geschlossen_) FormShow();
}

void TFSQL::FormShow() {
    geschlossen_ = false;
    haupt_.TabellenSchliessen();
    haupt_.Rechnungen.Close();
    ui->ListBox1->clear();
    ui->ListBox2->clear();
    db::TStringList namen;
    haupt_.Datenbank.GetTableNames(namen, false);
    for (int i = 0; i < namen.Count(); ++i) {
        rtl::AnsiString name = namen.Strings(i);
        // Cuts the file extension: "Artikel.dat" is listed as "Artikel", the form TabelleZeigen
        // puts into its select.
        if (const size_t p = name.find(".dat"); p != rtl::AnsiString::npos) name.erase(p, 4);
        ui->ListBox1->addItem(ui::ToQt(name));
    }
}

void TFSQL::Oeffnen(const rtl::AnsiString& sql) {
    Query1.Close();
    Query1.SQL().Clear();
    Query1.SQL().Add(sql);
    Query1.Open();
}

void TFSQL::TabelleZeigen(const rtl::AnsiString& table) {
    const rtl::AnsiString sql = "select * from " + table + ";";
    ui->ListBox2->clear();
    // The statement is shown before it is opened, so it stays readable when opening raises; the
    // field list is then empty.
    ui->Edit1->setText(ui::ToQt(sql));
    Oeffnen(sql);
    for (int i = 0; i < Query1.FieldCount(); ++i) {
        ui->ListBox2->addItem(ui::ToQt(Query1.Fields().Fields(i)->FieldName()));
    }
}

void TFSQL::TabelleWaehlen(int row) {
    if (row < 0 || row >= ui->ListBox1->count()) return;
    ui->ListBox1->setCurrentRow(row);
    try {
        TabelleZeigen(ui::FromQt(ui->ListBox1->item(row)->text()));
    } catch (const std::exception& e) {
        ui::ShowException(e);
    }
}

void TFSQL::Ausfuehren() {
    const rtl::AnsiString text = ui::FromQt(ui->Edit1->text());
    // Any text with SELECT in it, in either case, is opened as a query. That includes "insert into
    // ... select ...", which has no rows to show: the exception caught below turns it into a
    // command.
    bool befehl = rtl::AnsiUpperCase(text).find("SELECT") == rtl::AnsiString::npos;
    try {
        if (!befehl) {
            try {
                Oeffnen(text);
            } catch (const db::ENoResultSet&) {
                // The statement ran; it only had no rows to show.
                befehl = true;
            }
        } else {
            Query1.Close();
            Query1.SQL().Clear();
            Query1.SQL().Add(text);
            Query1.ExecSQL();
        }
        // After a command the selected table, or the first one if none is selected, is shown again
        // so that its effect can be seen. TabelleZeigen replaces the typed command in Edit1 by its
        // own select.
        if (befehl && ui->ListBox1->count() > 0) {
            int row = ui->ListBox1->currentRow();
            if (row < 0) row = 0;
            TabelleZeigen(ui::FromQt(ui->ListBox1->item(row)->text()));
        }
    } catch (const std::exception& e) {
        ui::ShowException(e);
    }
}

void TFSQL::FormClose() {
    if (geschlossen_) return;
    geschlossen_ = true;
    try {
        if (Query1.Active() && Query1.State() != db::dsBrowse) Query1.Post();
    } catch (const std::exception& e) {
        ui::ShowException(e);
        // A row that could not be posted is given up after the message, so that the query can
        // close and the dialog can end.
        Query1.Cancel();
    }
    Query1.Close();
    haupt_.Rechnungen.Open();
}

void TFSQL::done(int result) {
    FormClose();
    QDialog::done(result);
}

}  // namespace shell
