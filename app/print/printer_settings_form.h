#pragma once
// The print dialog of the editor's preview ("Duckereinstellungen"): page 1
// as a picture, the printer and its trays for the first and the other
// pages, colour or grey, page range, extra copies, the delivery note printed
// with an invoice and "als Kopie drucken"; and the printer choice.

#include <functional>

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace print {

class TFDruckereinstellungen : public QDialog {
public:
    explicit TFDruckereinstellungen(QWidget* parent = nullptr);

    QLabel* Image1;
    QLabel* LDrucker;
    QComboBox* ComboBox1;
    QComboBox* ComboBox2;
    QPushButton* BitBtn2;
    // RGFarbe: 0 colour, 1 grey.
    QRadioButton* Farbe;
    QRadioButton* SchwarzWeiss;
    QCheckBox* CBalle;
    QLineEdit* Evon;
    QLineEdit* Ebis;
    QLineEdit* EdKopien;
    QCheckBox* ChLS;
    QComboBox* CBLief;
    QCheckBox* CBalsKopiedrucken;
    QPushButton* BitBtn1;

    int RGFarbe() const;
    void SetRGFarbe(int index);

    // The client folder whose delivery-note layouts CBLief lists.
    QString Mandantenordner;
    // "Wählen": the main form's printer choice.
    std::function<void()> BitBtn2Click;

    // Before showing: design texts of the tray boxes emptied, the
    // delivery-note layouts listed, "als Kopie drucken" unchecked.
    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;
};

// The layouts "Lieferschein*.frmx" (any case) of the folder without their
// extension, in the folder's order.
QStringList Lieferscheinformulare(const QString& ordner);

// The printer choice: the CUPS queues and "PDF-Datei" with its folder.
class TFDruckerwahl : public QDialog {
public:
    explicit TFDruckerwahl(QWidget* parent = nullptr);
    QComboBox* CBDrucker;
    QLineEdit* EdPdfOrdner;
};

}  // namespace print
