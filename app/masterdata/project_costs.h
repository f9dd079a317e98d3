/*
 * Offers the main form two dialogs for editing bookings and their types. Each owns its dataset and
 * data source and feeds its widgets and field bindings from them. One use runs from the first show
 * event, which opens the data, to done, which posts and closes it.
 */
#pragma once
// The cost capture of one project ("Kostenerfassung": purchase costs in
// KostenPrj) and the cost types editor ("Kostenarten").

#include <QDialog>

#include <memory>
#include <vector>

#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"
#include "platform/db/data_source.h"
#include "platform/rtl/cp1252.h"

namespace Ui {
class TFKostenerfassung;
class TFKostenarten;
}  // namespace Ui

namespace shell {
class TFormHaupt;
}

namespace ui {
class TFieldBinding;
}

namespace masterdata {

using rtl::AnsiString;
class TMemoBindung;

class TFKostenerfassung : public QDialog {
    Q_OBJECT
public:
    explicit TFKostenerfassung(shell::TFormHaupt* haupt);
    // Defined in the .cpp file, because the unique_ptr members point to types that are only
    // declared here.
    ~TFKostenerfassung() override;
    Ui::TFKostenerfassung& Controls() { return *ui; }

    // q1 holds the project's cost rows and stays open while the dialog is shown; q2 is read once
    // per opening to fill the combo box.
    dac::TZadQuery q1{nullptr}, q2{nullptr};
    db::TDataSource DSq1{nullptr};
    // The project's number as text; set before showing.
    AnsiString Projekt;

    void FormShow();
    void FormClose();
    void DBNavigator1InsertClick();
    void CBKAChange();
    void q1BeforePost();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    int ProjektZahl() const;

    std::unique_ptr<Ui::TFKostenerfassung> ui;
    std::vector<std::unique_ptr<ui::TFieldBinding>> bindungen_;
    // True from FormShow to FormClose, so further show events do not reload the data and a
    // repeated close does nothing.
    bool offen_ = false;
};

class TFKostenarten : public QDialog {
    Q_OBJECT
public:
    explicit TFKostenarten(shell::TFormHaupt* haupt);
    ~TFKostenarten() override;
    Ui::TFKostenarten& Controls() { return *ui; }

    dac::TZadTable KA{nullptr};
    db::TDataSource DSKA{nullptr};

    void FormShow();
    void FormClose();
    void SBNeuClick();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TFKostenarten> ui;
    std::vector<std::unique_ptr<ui::TFieldBinding>> bindungen_;
    std::unique_ptr<TMemoBindung> beschreibung_;
    bool offen_ = false;
};

}  // namespace masterdata
