/*
 * A row of ten buttons that drives a dataset through a data link. A click runs through BtnClick to
 * Ausfuehren, which calls the dataset; after that, and on the link's notifications, ZustandZeigen
 * works out anew which buttons are enabled. A button's place in buttons_, its row in kKnoepfe and
 * its TNavigateBtn value are one and the same number, so the three must keep the same order.
 */
#include "platform/ui/db_navigator.h"

#include <QHBoxLayout>

#include "platform/db/dataset.h"
#include "platform/db/db_error.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/message_service.h"

namespace ui {

using namespace rtl::literals;

// Passes the source's notifications on, so a change that did not start with a click updates the
// buttons too.
class TDBNavigator::Link : public db::TDataLink {
public:
    explicit Link(TDBNavigator& nav) : nav_(nav) {}

protected:
    void ActiveChanged() override { nav_.ZustandZeigen(); }
    void DataSetChanged() override { nav_.ZustandZeigen(); }
    void EditingChanged() override { nav_.ZustandZeigen(); }

private:
    TDBNavigator& nav_;
};

namespace {

struct Knopf {
    const char* name;
    const char* text;
    const char* hint;
};

// Row i describes the button whose enum value is i: nbDelete is 5, so its texts stand in the sixth
// row.
constexpr std::array<Knopf, 10> kKnoepfe = {{
    {"nbFirst", "|<", "Erster Datensatz"},
    {"nbPrior", "<", "Vorheriger Datensatz"},
    {"nbNext", ">", "Nächster Datensatz"},
    {"nbLast", ">|", "Letzter Datensatz"},
    {"nbInsert", "+", "Datensatz einfügen"},
    {"nbDelete", "-", "Datensatz löschen"},
    {"nbEdit", "^", "Datensatz bearbeiten"},
    {"nbPost", "\u2713", "Datensatz speichern"},
    {"nbCancel", "x", "Bearbeiten abbrechen"},
    {"nbRefresh", "\u21bb", "Daten aktualisieren"},
}};

}  // namespace

TDBNavigator::TDBNavigator(QWidget* parent) : QWidget(parent), link_(std::make_unique<Link>(*this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    for (size_t i = 0; i < kKnoepfe.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(kKnoepfe[i].name));
        // UTF-8, because the check mark and the refresh arrow do not exist in Latin-1.
        button->setText(QString::fromUtf8(kKnoepfe[i].text));
        button->setToolTip(QString::fromUtf8(kKnoepfe[i].hint));
        button->setMinimumWidth(26);
        layout->addWidget(button);
        buttons_[i] = button;
        const auto which = static_cast<TNavigateBtn>(i);
        connect(button, &QToolButton::clicked, this, [this, which] { BtnClick(which); });
    }
    // No source is linked yet, so this disables the whole row.
    ZustandZeigen();
}

TDBNavigator::~TDBNavigator() {
    // Unlinked while the buttons still exist: a notification reaching the link later would touch
    // widgets being destroyed.
    link_->SetDataSource(nullptr);
}

void TDBNavigator::SetDataSource(db::TDataSource* source) {
    link_->SetDataSource(source);
    ZustandZeigen();
}

void TDBNavigator::SetVisibleButtons(std::initializer_list<TNavigateBtn> buttons) {
    // All are hidden first, so an empty list leaves no button visible.
    for (QToolButton* b : buttons_) b->setVisible(false);
    for (TNavigateBtn b : buttons) buttons_[b]->setVisible(true);
}

void TDBNavigator::BtnClick(TNavigateBtn button) {
    db::TDataSet* ds = link_->DataSet();
    // BtnClick is public and can be called without a click, so the disabled buttons alone do not
    // keep a closed dataset out.
    if (ds == nullptr || !ds->Active()) return;
    try {
        Ausfuehren(*ds, button);
    } catch (const db::EAbort&) {
        // A Before... handler stopped it and has told the user.
    }
    // Reached after an abort as well, since the dataset may have changed before the handler
    // stopped it.
    ZustandZeigen();
}

void TDBNavigator::Ausfuehren(db::TDataSet& dataSet, TNavigateBtn button) {
    db::TDataSet* ds = &dataSet;
    switch (button) {
        case nbFirst: ds->First(); break;
        case nbPrior: ds->Prior(); break;
        case nbNext: ds->Next(); break;
        case nbLast: ds->Last(); break;
        case nbInsert: ds->Insert(); break;
        case nbDelete:
            // Any answer other than mrOk leaves the record alone.
            if (MessageDlg(ApplicationTitle(), AnsiString("Datensatz löschen?"_ansi), mtConfirmation,
                           mbOK | mbCancel) == mrOk) {
                ds->Delete();
            }
            break;
        case nbEdit: ds->Edit(); break;
        case nbPost: ds->Post(); break;
        case nbCancel: ds->Cancel(); break;
        case nbRefresh: ds->Refresh(); break;
    }
}

void TDBNavigator::ZustandZeigen() {
    db::TDataSet* ds = link_->DataSet();
    // Without an open dataset the values below settle before ds is touched: leer, anfang and ende
    // become true, and ds may be null.
    const bool aktiv = ds != nullptr && ds->Active();
    const bool bearbeitet = aktiv && (ds->State() == db::dsEdit || ds->State() == db::dsInsert);
    const bool leer = !aktiv || ds->IsEmpty();
    const bool anfang = !aktiv || ds->Bof();
    const bool ende = !aktiv || ds->Eof();
    // While a record is edited or inserted only post and cancel are enabled. In browse state with
    // Bof true and Eof false, first and prior are off, next and last on.
    buttons_[nbFirst]->setEnabled(aktiv && !anfang && !bearbeitet);
    buttons_[nbPrior]->setEnabled(aktiv && !anfang && !bearbeitet);
    buttons_[nbNext]->setEnabled(aktiv && !ende && !bearbeitet);
    buttons_[nbLast]->setEnabled(aktiv && !ende && !bearbeitet);
    buttons_[nbInsert]->setEnabled(aktiv && !bearbeitet);
    buttons_[nbDelete]->setEnabled(aktiv && !leer && !bearbeitet);
    buttons_[nbEdit]->setEnabled(aktiv && !leer && !bearbeitet);
    buttons_[nbPost]->setEnabled(bearbeitet);
    buttons_[nbCancel]->setEnabled(bearbeitet);
    buttons_[nbRefresh]->setEnabled(aktiv && !bearbeitet);
}

}  // namespace ui
