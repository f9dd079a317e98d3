/*
 * Stores and restores the columns of a grid per user in DBGrids, one record per column, keyed by
 * user and the grid's object name. GridLayoutSpeichern replaces all records of that key in one
 * transaction, and GridLayoutLaden builds the column list from them in the order of Nr. Both run
 * on the main form's ZadQuery1, so the statement that query held before is replaced, and both set
 * its text before Schluessel fills in the key parameters.
 */
#include "app/shell/grid_layouts.h"

#include <QFont>
#include <QHeaderView>

#include "app/shell/main_form.h"
#include "app/shell/query_text.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "platform/rtl/ansi_text.h"
#include "platform/ui/qt_text.h"

namespace shell {

namespace {

// The user and grid of every statement go in as parameters: a name or a
// caption with "'" must neither break nor change the statement.
void Schluessel(dac::TZadQuery& query, const TFormHaupt& haupt, const ui::TDBGrid& grid) {
    query.Params().ParamByName("User")->SetAsString(haupt.AktBenutzer);
    query.Params().ParamByName("GridName")->SetAsString(ui::FromQt(grid.objectName()));
}

int Breite(const ui::TDBGrid& grid, size_t c) {
    const int i = static_cast<int>(c);
    // A column the view does not have yet is measured by the width kept in its description.
    return i < grid.columnCount() ? grid.columnWidth(i) : grid.Columns()[c].Width;
}

}  // namespace

AnsiString AusrichtungName(Qt::Alignment alignment) {
    // Right is tested before centre; with neither flag set the name is the one for left.
    if (alignment & Qt::AlignRight) return "Rechts";
    if (alignment & Qt::AlignHCenter) return "Mitte";
    return "Links";
}

std::vector<ui::TColumn> GAuswStandardspalten() {
    // Field name and title; an empty title means the field name. The literal with \xDF is split
    // because the e after it would count as another hex digit.
    const char* const spalten[][2] = {
        {"Datum", ""},        {"DokArt", "A"},       {"Nummer", ""},
        {"Kundennummer", "Kd.-Nr."}, {"Kurzbez", ""}, {"GesBrutto", "Brutto"},
        {"Offen", ""},        {"Strasse", "Stra\xDF" "e"}, {"PLZ", ""},
        {"Ort", ""}};
    std::vector<ui::TColumn> columns;
    for (const auto& s : spalten) {
        ui::TColumn c;
        c.FieldName = s[0];
        c.Title = *s[1] != '\0' ? s[1] : s[0];
        columns.push_back(c);
    }
    return columns;
}

void Titelschrift(ui::TDBGrid& grid) {
    QFont font(QStringLiteral("Arial"), 8);
    font.setBold(true);
    grid.horizontalHeader()->setFont(font);
}

void GridLayoutLaden(TFormHaupt& h, ui::TDBGrid& grid) {
    dac::TZadQuery& q = h.ZadQuery1;
    SqlSetzen(q, "select * from DBGrids where User = :User and GridName = :GridName "
                 "order by User,GridName,Nr");
    Schluessel(q, h, grid);
    q.Open();
    // Without a stored layout the grid keeps the columns it has.
    if (!q.IsEmpty()) {
        const db::TDataSet* ds = grid.DataSet();
        std::vector<ui::TColumn> columns;
        for (q.First(); !q.Eof(); q.Next()) {
            ui::TColumn c;
            c.FieldName = rtl::TrimRight(q.FieldByName("FieldName")->AsString());
            // Drops columns whose field the open data set does not have; without an open data set
            // nothing can be checked and all are taken.
            if (ds != nullptr && ds->Active() && ds->FindField(c.FieldName) == nullptr) continue;
            c.Title = q.FieldByName("Bez")->AsString();
            const int breite = q.FieldByName("Breite")->AsInteger();
            c.Width = breite > 0 ? breite : 30;
            columns.push_back(c);
        }
        Titelschrift(grid);
        grid.SetColumns(std::move(columns));
    }
    q.Close();
}

void GridLayoutSpeichern(TFormHaupt& h, ui::TDBGrid& grid) {
    const std::vector<ui::TColumn>& columns = grid.Columns();
    for (size_t c = 0; c < columns.size(); ++c) {
        // One column of width 0 abandons the save before anything is deleted, so the stored layout
        // stays.
        if (Breite(grid, c) == 0) return;
    }
    dac::TZadQuery& q = h.ZadQuery1;
    // The old rows go and the new ones come in one transaction: a process
    // killed in between leaves the user's previous layout, not none.
    h.Datenbank.StartTransaction();
    try {
        SqlSetzen(q, "delete from DBGrids where User = :User and GridName = :GridName");
        Schluessel(q, h, grid);
        q.ExecSQL();
        SqlSetzen(q, "INSERT INTO DBGrids (User, GridName, Nr, FieldName, Bez, Align, HAlign, Breite, "
                     "Maske) VALUES (:User, :GridName, :Nr, :FieldName, :Bez, :Align, :HAlign, "
                     ":Breite, '')");
        for (size_t c = 0; c < columns.size(); ++c) {
            const ui::TColumn& col = columns[c];
            Schluessel(q, h, grid);
            // The position in the list becomes Nr, by which loading restores the order.
            q.Params().ParamByName("Nr")->SetAsInteger(static_cast<int>(c));
            q.Params().ParamByName("FieldName")->SetAsString(col.FieldName);
            q.Params().ParamByName("Bez")->SetAsString(col.Title.empty() ? col.FieldName : col.Title);
            q.Params().ParamByName("Align")->SetAsString(AusrichtungName(col.Alignment));
            q.Params().ParamByName("HAlign")->SetAsString(AusrichtungName(col.TitleAlignment));
            q.Params().ParamByName("Breite")->SetAsInteger(Breite(grid, c));
            q.ExecSQL();
        }
        q.Close();
        h.Datenbank.Commit();
    } catch (...) {
        q.Close();
        try {
            h.Datenbank.Rollback();
        } catch (const std::exception&) {
            // The statement's own failure is the one to report.
        }
        // Rethrows the statement's failure, not one from Rollback, whose handler has ended by now.
        throw;
    }
}

}  // namespace shell
