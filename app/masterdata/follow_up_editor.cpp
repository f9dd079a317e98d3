#include "app/masterdata/follow_up_editor.h"

#include <QLineEdit>
#include <QStyledItemDelegate>

#include "app/masterdata/organizer.h"
#include "app/shell/main_form.h"
#include "platform/db/field.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/qt_text.h"
#include "ui_TFWiedervorlage.h"

namespace masterdata {

// Typing into a cell writes the row's field: the table goes into edit (or
// stays in insert); the next post, scroll or closing writes the row.
class TFWiedervorlage::Zelleneditor : public QStyledItemDelegate {
public:
    explicit Zelleneditor(TFWiedervorlage& form) : QStyledItemDelegate(&form), form_(form) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        return new QLineEdit(parent);
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        db::TField* field = Feld(index);
        static_cast<QLineEdit*>(editor)->setText(field == nullptr ? QString() : ::ui::ToQt(field->AsString()));
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        db::TField* field = Feld(index);
        if (field == nullptr) return;
        const QString text = static_cast<QLineEdit*>(editor)->text();
        dac::TZadTable& t = form_.Tabelle1;
        if (t.State() == db::dsBrowse) {
            if (t.IsEmpty()) return;
            t.Edit();
        }
        field->SetAsString(::ui::FromQt(text));
        model->setData(index, ::ui::ToQt(field->AsString()));
    }

private:
    db::TField* Feld(const QModelIndex& index) const {
        const auto& columns = form_.ui->DBGrid1->Columns();
        if (!form_.Tabelle1.Active() || index.column() < 0 || index.column() >= static_cast<int>(columns.size())) {
            return nullptr;
        }
        return form_.Tabelle1.FindField(columns[static_cast<size_t>(index.column())].FieldName);
    }

    TFWiedervorlage& form_;
};

TFWiedervorlage::TFWiedervorlage(shell::TFormHaupt* haupt)
    : TTabellenfenster(haupt, "Wiedervorlage.dat", "WVInd"),
      ui(std::make_unique<Ui::TFWiedervorlage>()),
      haupt_(*haupt) {
    ui->setupUi(this);
    GridSetzen(*ui->DBGrid1);
    Tabelle1.OnNewRecord = [this](db::TDataSet* ds) {
        ds->FieldByName("User")->SetAsString(haupt_.AktBenutzer);
    };
    Tabelle1.AfterInsert = [this](db::TDataSet*) { ui->DBGrid1->NeueZeile(); };
    ui->DBGrid1->SetColumns({{"Datum", "Datum", 90},
                             {"DokArt", "Art", 40},
                             {"Nr", "Nummer", 80},
                             {"KurzBez", "Kurzbezeichnung", 220},
                             {"User", "Benutzer", 120}});
    ui->DBGrid1->setItemDelegate(new Zelleneditor(*this));
    ui->DBGrid1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                 QAbstractItemView::AnyKeyPressed);
    ui->DBNavigator1->SetVisibleButtons(
        {::ui::nbFirst, ::ui::nbPrior, ::ui::nbNext, ::ui::nbLast, ::ui::nbInsert, ::ui::nbDelete});
}

TFWiedervorlage::~TFWiedervorlage() { ui->DBNavigator1->SetDataSource(nullptr); }

rtl::AnsiString TFWiedervorlage::Filtertext() {
    return "User=" + FilterWert(Tabelle1, "User", db::TVariant(haupt_.AktBenutzer));
}

void TFWiedervorlage::Gebunden(db::TDataSource* quelle) { ui->DBNavigator1->SetDataSource(quelle); }

}  // namespace masterdata
