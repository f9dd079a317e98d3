/*
 * Builds the print dialog and the printer choice in code and lists the delivery-note layouts of a
 * folder. Both dialogs only collect choices: their widgets are public, the caller fills them
 * before showing and reads them after an accepted close. The print dialog runs FormShow on each
 * showing, which refills the layout list from Mandantenordner and resets a few fields, while the
 * others keep what they held. Its "Wählen" button hands over to a callback that the owner
 * installs.
 */
#include "app/print/printer_settings_form.h"

#include <dirent.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/print/named_widget.h"
#include "platform/report/print_output.h"

namespace print {

TFDruckereinstellungen::TFDruckereinstellungen(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TFDruckereinstellungen"));
    setWindowTitle(QStringLiteral("Duckereinstellungen"));
    resize(800, 600);
    auto* haupt = new QHBoxLayout(this);
    Image1 = Neu<QLabel>(this, "Image1");
    Image1->setFixedSize(380, 540);
    Image1->setAlignment(Qt::AlignCenter);
    haupt->addWidget(Image1);

    // Created without a parent; addLayout passes it to haupt. Stretch 1 gives this column the
    // width that the fixed-size picture leaves.
    auto* rechts = new QVBoxLayout;
    haupt->addLayout(rechts, 1);
    auto* druckerBox = Neu<QGroupBox>(this, "GBDrucker");
    druckerBox->setTitle(QStringLiteral("Drucker"));
    auto* druckerForm = new QGridLayout(druckerBox);
    LDrucker = Neu<QLabel>(druckerBox, "LDrucker");
    LDrucker->setText(QStringLiteral("Druckerschacht"));
    BitBtn2 = Neu<QPushButton>(druckerBox, "BitBtn2");
    BitBtn2->setText(QStringLiteral("Wählen"));
    ComboBox1 = Neu<QComboBox>(druckerBox, "ComboBox1");
    ComboBox2 = Neu<QComboBox>(druckerBox, "ComboBox2");
    // Must come before the two setEditText calls, which have no effect on a box that is not
    // editable. It also lets the boxes hold a tray text that is not in their list.
    for (QComboBox* box : {ComboBox1, ComboBox2}) box->setEditable(true);
    // FormShow compares with exactly these two texts to tell an untouched box from a filled one;
    // change them only together with it.
    ComboBox1->setEditText(QStringLiteral("ComboBox1"));
    ComboBox2->setEditText(QStringLiteral("ComboBox2"));
    druckerForm->addWidget(LDrucker, 0, 0);
    druckerForm->addWidget(BitBtn2, 0, 1);
    druckerForm->addWidget(new QLabel(QStringLiteral("1.Seiten"), druckerBox), 1, 0);
    druckerForm->addWidget(ComboBox1, 1, 1);
    druckerForm->addWidget(new QLabel(QStringLiteral("restliche Seiten"), druckerBox), 2, 0);
    druckerForm->addWidget(ComboBox2, 2, 1);
    rechts->addWidget(druckerBox);

    auto* farbe = Neu<QGroupBox>(this, "RGFarbe");
    farbe->setTitle(QStringLiteral("  Farbe  "));
    auto* farbZeile = new QHBoxLayout(farbe);
    Farbe = Neu<QRadioButton>(farbe, "Farbe");
    Farbe->setText(QStringLiteral("Farbe"));
    SchwarzWeiss = Neu<QRadioButton>(farbe, "SchwarzWeiss");
    SchwarzWeiss->setText(QStringLiteral("Schwarz-Weiß"));
    // Both buttons share the parent farbe, so Qt makes them exclude each other. One is checked
    // from the start, which lets RGFarbe look at SchwarzWeiss alone.
    Farbe->setChecked(true);
    farbZeile->addWidget(Farbe);
    farbZeile->addWidget(SchwarzWeiss);
    rechts->addWidget(farbe);

    auto* seiten = new QGroupBox(QStringLiteral("Seiten"), this);
    auto* seitenForm = new QFormLayout(seiten);
    CBalle = Neu<QCheckBox>(seiten, "CBalle");
    CBalle->setText(QStringLiteral("alle Seiten"));
    // Set only here and not in FormShow, so when the same dialog object is shown again the last
    // page choice is still there.
    CBalle->setChecked(true);
    Evon = Neu<QLineEdit>(seiten, "Evon");
    Ebis = Neu<QLineEdit>(seiten, "Ebis");
    EdKopien = Neu<QLineEdit>(seiten, "EdKopien");
    seitenForm->addRow(CBalle);
    seitenForm->addRow(QStringLiteral("von"), Evon);
    seitenForm->addRow(QStringLiteral("bis"), Ebis);
    seitenForm->addRow(QStringLiteral("Kopien"), EdKopien);
    rechts->addWidget(seiten);

    auto* lieferschein = new QGroupBox(QStringLiteral("Lieferschein"), this);
    auto* lsForm = new QFormLayout(lieferschein);
    ChLS = Neu<QCheckBox>(lieferschein, "ChLS");
    ChLS->setText(QStringLiteral("Lieferschein mit drucken"));
    CBLief = Neu<QComboBox>(lieferschein, "CBLief");
    // Editable so that FormShow can put in "Lieferschein" even if the folder holds no layout of
    // that name.
    CBLief->setEditable(true);
    lsForm->addRow(ChLS);
    lsForm->addRow(QStringLiteral("Lieferscheinformular"), CBLief);
    rechts->addWidget(lieferschein);

    CBalsKopiedrucken = Neu<QCheckBox>(this, "CBalsKopiedrucken");
    CBalsKopiedrucken->setText(QStringLiteral("als Kopie drucken"));
    rechts->addWidget(CBalsKopiedrucken);
    rechts->addStretch();
    BitBtn1 = Neu<QPushButton>(this, "BitBtn1");
    BitBtn1->setText(QStringLiteral("Drucken"));
    BitBtn1->setDefault(true);
    rechts->addWidget(BitBtn1, 0, Qt::AlignRight);

    // The button only closes the dialog as accepted; the printing is up to whoever showed it.
    connect(BitBtn1, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    // The callback is looked up at the click, so it may be installed after construction. The test
    // is needed because calling an empty std::function throws.
    connect(BitBtn2, &QPushButton::clicked, this, [this] {
        if (BitBtn2Click) BitBtn2Click();
    });
}

int TFDruckereinstellungen::RGFarbe() const { return SchwarzWeiss->isChecked() ? 1 : 0; }

// An index other than 1 selects colour, so RGFarbe returns 0 or 1 whatever was passed in.
void TFDruckereinstellungen::SetRGFarbe(int index) { (index == 1 ? SchwarzWeiss : Farbe)->setChecked(true); }

void TFDruckereinstellungen::showEvent(QShowEvent* event) {
    // Runs before the base class handles the event, so the fields are already set when the dialog
    // appears.
    FormShow();
    QDialog::showEvent(event);
}

void TFDruckereinstellungen::FormShow() {
    // Only the untouched design text is cleared; a tray entry that the caller set before showing
    // stays.
    if (ComboBox1->currentText() == QStringLiteral("ComboBox1")) ComboBox1->setEditText(QString());
    if (ComboBox2->currentText() == QStringLiteral("ComboBox2")) ComboBox2->setEditText(QString());
    CBLief->clear();
    // Mandantenordner has to be set before the dialog is shown. If the folder cannot be opened,
    // the list is just empty.
    CBLief->addItems(Lieferscheinformulare(Mandantenordner));
    // Comes after addItems, because filling an empty box selects its first entry and shows that
    // text. setEditText leaves the current index alone, so the chosen layout has to be read from
    // the text and not from the index.
    CBLief->setEditText(QStringLiteral("Lieferschein"));
    // Unchecked on each showing, so the mark for a copy has to be set anew for each print.
    CBalsKopiedrucken->setChecked(false);
}

QStringList Lieferscheinformulare(const QString& ordner) {
    QStringList namen;
    // The folder's own order (readdir), as the user's file manager lists it
    // unsorted.
    const QByteArray pfad = QFile::encodeName(ordner);
    // A missing or unreadable folder gives an empty list, without a message.
    DIR* dir = opendir(pfad.constData());
    if (!dir) return namen;
    while (const dirent* e = readdir(dir)) {
        const QString name = QFile::decodeName(e->d_name);
        if (!name.endsWith(QStringLiteral(".frmx"), Qt::CaseInsensitive)) continue;
        if (!name.toUpper().startsWith(QStringLiteral("LIEFERSCHEIN"))) continue;
        // Cuts the five characters of ".frmx"; the spelling of the rest is kept, so "LIEFERSCHEIN
        // kurz.FRMX" is listed as "LIEFERSCHEIN kurz".
        namen.append(name.left(name.size() - 5));
    }
    // The loop above has no return of its own, so the handle is closed on each path that opened
    // it.
    closedir(dir);
    return namen;
}

TFDruckerwahl::TFDruckerwahl(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TFDruckerwahl"));
    setWindowTitle(QStringLiteral("Drucker wählen"));
    auto* form = new QFormLayout(this);
    CBDrucker = Neu<QComboBox>(this, "CBDrucker");
    // The queues are read once, when the dialog is built. They come first, so a queue is
    // preselected if there is one, otherwise the PDF entry. That entry must stay the constant
    // kPdfTarget, because DruckerAuswaehlen compares the chosen text with it.
    CBDrucker->addItems(report::CupsQueues());
    CBDrucker->addItem(report::kPdfTarget);
    EdPdfOrdner = Neu<QLineEdit>(this, "EdPdfOrdner");
    form->addRow(QStringLiteral("Drucker"), CBDrucker);
    form->addRow(QStringLiteral("Ordner für PDF-Dateien"), EdPdfOrdner);
    auto* knoepfe = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(knoepfe);
    // OK closes without checking the folder text; it is handed on as typed.
    connect(knoepfe, &QDialogButtonBox::accepted, this, [this] { done(QDialog::Accepted); });
    connect(knoepfe, &QDialogButtonBox::rejected, this, [this] { done(QDialog::Rejected); });
}

}  // namespace print
