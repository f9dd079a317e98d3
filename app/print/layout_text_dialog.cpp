/*
 * Edits a text field's properties with a live sample and offers the placeholders that fit the
 * current area. FormShow fills the controls from Objekt while zeigt_ is false, which keeps the
 * font and size handlers from writing back half-filled controls. After that, font, size, style,
 * alignment and colour go into Objekt as soon as they change, whereas text, tab stop and position
 * wait for FormClose. SchriftprobeZeichnen redraws the sample after each of the visible changes.
 */
#include "app/print/layout_text_dialog.h"

#include <QButtonGroup>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>

#include "platform/ui/qt_text.h"
#include "ui_TFFormular_Textfeld.h"

namespace print {

namespace {

// Placeholders in the order of the editor's table, then the sum block's.
const QStringList kPhAllgemein = {"Seite",         "Kundennummer", "Dokumentnummer", "Dokumentdatum", "Dokumentart",
                                "KopieNr",       "Kopie",        "Projektnummer",  "allgZusatz1",   "allgZusatz2",
                                "allgZusatz3",   "allgZusatz4",  "allgZusatz5",    "allgZusatz6"};
const QStringList kPhKopf1 = {"Platzhalter1", "Absender", "Name1", "Name2",   "ASP",
                            "Strasse",      "PLZ",      "Ort",   "Storno", "Auftragsnummer",
                            "LeistungsdatumText"};
const QStringList kPhZwischensumme = {"Zwischensumme", "Offen", "Zinsen", "Mahngebuehren",
                                    "RabattProzent", "RabattText", "RabattZS"};
const QStringList kPhUebertrag = {"Uebertrag"};
const QStringList kPhPosition = {"PosNr",   "Menge",     "Bezeichnung", "ME",      "Einzelpreis",
                               "Rabatt",  "Preis",     "SC",          "BestNr",  "Mahngebuehr",
                               "Mahnstufe", "Artikelnummer", "Zusatz", "Zusatz1", "Zusatz2",
                               "Zusatz3", "Zusatz4",   "Zusatz5",     "Zusatz6"};
const QStringList kPhSummenblock = {"Offen",  "Zinsen",       "Mahngebuehren", "SummeMahnung",   "GesNettoOR",
                                  "GesNetto", "GesBrutto",  "SC",            "Ust",            "Netto",
                                  "MW",     "Brutto",       "ZuschlagText",  "ZuschlagWert",   "ZuschlagSteuercode",
                                  "ZuschlagSteuer", "ZuschlagProzentEURO", "ZuschlagSumme"};

}  // namespace

// The areas exclude each other, so at most one list is added. kFuss, for example, gives the 14
// general names plus "Uebertrag", 15 in all; an area not named here gets the general names alone.
QStringList PlatzhalterFuerBereich(std::string_view bereich) {
    QStringList liste = kPhAllgemein;
    if (bereich == kKopf1) liste += kPhKopf1;
    else if (bereich == kZwischensumme) liste += kPhZwischensumme;
    else if (bereich == kKopf2 || bereich == kFuss) liste += kPhUebertrag;
    else if (bereich == kMaterialposition) liste += kPhPosition;
    else if (bereich == kNettosumme || bereich == kMWSt || bereich == kBruttosumme) liste += kPhSummenblock;
    return liste;
}

TFFormular_Textfeld::TFFormular_Textfeld(QWidget* parent, const TEditorUmgebung& umgebung)
    : TEigenschaftsDialog(parent, umgebung), ui(std::make_unique<Ui::TFFormular_Textfeld>()) {
    ui->setupUi(this);
    NurAnsi(*ui->EdText, static_cast<int>(kTextMax));
    // A font missing here stays in the layout by its name.
    NurAnsi(*ui->CBSchrift->lineEdit(), static_cast<int>(kFontNameMax));
    // The group makes the three alignment buttons one choice: checking one clears the others. The
    // dialog is its parent and deletes it.
    auto* ausrichtung = new QButtonGroup(this);
    ausrichtung->setExclusive(true);
    for (QAbstractButton* b : {ui->CBlinks, ui->CBmitte, ui->CBrechts}) ausrichtung->addButton(b);
    // Qt emits clicked for a user's click but not for setChecked, so FormShow can set these
    // buttons one by one without StilUebernehmen storing a half-set state.
    for (QAbstractButton* b : {ui->CBFett, ui->CBItalic, ui->CBUnderline, ui->CBlinks, ui->CBmitte, ui->CBrechts}) {
        connect(b, &QAbstractButton::clicked, this, [this] { StilUebernehmen(); });
    }
    // Needs no zeigt_ check: drawing the sample changes nothing in Objekt, and FormShow draws it
    // once more when all controls are filled.
    connect(ui->EdText, &QLineEdit::textChanged, this, [this] { SchriftprobeZeichnen(); });
    auto schrift = [this] {
        if (!zeigt_) return;
        Objekt.FontName = Gekuerzt(ui::FromQt(ui->CBSchrift->currentText()), kFontNameMax);
        SchriftprobeZeichnen();
    };
    connect(ui->CBSchrift, &QComboBox::currentTextChanged, this, schrift);
    connect(ui->CBTabStop, &QComboBox::currentTextChanged, this, schrift);
    connect(ui->CBgroesse, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        if (!zeigt_) return;
        // While the box holds something that is no integer, such as a half-typed entry, Objekt
        // keeps its last size.
        if (IstGanzzahl(t)) Objekt.FontSize = GanzzahlOder(t, 10);
        SchriftprobeZeichnen();
    });
    connect(ui->SBEinfuegen, &QPushButton::clicked, this, [this] { SBEinfuegenClick(); });
    connect(ui->SBVordergrund, &QPushButton::clicked, this, [this] { SBVordergrundClick(); });
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
}

TFFormular_Textfeld::~TFFormular_Textfeld() = default;

void TFFormular_Textfeld::FormShow() {
    // Must come before the controls are filled. Setting CBTabStop below emits currentTextChanged,
    // whose handler would otherwise store the font box's previous text in Objekt.FontName before
    // that name has been shown.
    zeigt_ = false;
    ui->CBTextPlatzhalter->clear();
    ui->CBTextPlatzhalter->addItems(PlatzhalterFuerBereich(AktuellerBereich));
    // Filling an empty combo box selects its first entry; -1 takes that selection away again.
    ui->CBTextPlatzhalter->setCurrentIndex(-1);
    BenutzerfarbenLaden();
    FarbfeldSetzen(*ui->EdVg, Objekt.LinienFarbe);
    ui->EdText->setText(ui::ToQt(Objekt.Text));
    PositionZeigen();
    ui->CBTabStop->setCurrentText(QString::number(Objekt.TabStop));
    ui->CBSchrift->setEditText(ui::ToQt(Objekt.FontName));
    ui->CBgroesse->setCurrentText(QString::number(Objekt.FontSize));
    // An Align value that is neither centre nor right shows as left, so exactly one of the three
    // conditions holds. The next StilUebernehmen then stores such a value as taLinks.
    ui->CBlinks->setChecked(Objekt.Align != taMitte && Objekt.Align != taRechts);
    ui->CBmitte->setChecked(Objekt.Align == taMitte);
    ui->CBrechts->setChecked(Objekt.Align == taRechts);
    ui->CBFett->setChecked(Objekt.FontStyle & fsBold);
    ui->CBItalic->setChecked(Objekt.FontStyle & fsItalic);
    ui->CBUnderline->setChecked(Objekt.FontStyle & fsUnderline);
    zeigt_ = true;
    SchriftprobeZeichnen();
}

// Builds both values anew from the buttons rather than changing single bits: bold and underline
// pressed give fsBold | fsUnderline, and a bit outside the three styles does not survive.
void TFFormular_Textfeld::StilUebernehmen() {
    Objekt.Align = ui->CBmitte->isChecked() ? taMitte : ui->CBrechts->isChecked() ? taRechts : taLinks;
    Objekt.FontStyle = static_cast<uint8_t>((ui->CBFett->isChecked() ? fsBold : 0) |
                                            (ui->CBItalic->isChecked() ? fsItalic : 0) |
                                            (ui->CBUnderline->isChecked() ? fsUnderline : 0));
    SchriftprobeZeichnen();
}

void TFFormular_Textfeld::FormClose() {
    // From here on the handlers for font and size no longer write to Objekt; the lines below read
    // the controls themselves.
    zeigt_ = false;
    BenutzerfarbenZurueck();
    PositionUebernehmen();
    // Text that is no integer becomes -1 here, and 10 for the font size below.
    Objekt.TabStop = GanzzahlOder(ui->CBTabStop->currentText(), -1);
    Objekt.Text = Gekuerzt(ui::FromQt(ui->EdText->text()), kTextMax);
    Objekt.FontName = Gekuerzt(ui::FromQt(ui->CBSchrift->currentText()), kFontNameMax);
    Objekt.FontSize = GanzzahlOder(ui->CBgroesse->currentText(), 10);
    StilUebernehmen();
}

// Draws from the controls, not from Objekt, so the sample can run ahead of what is stored; the
// colour alone comes from Objekt.LinienFarbe.
void TFFormular_Textfeld::SchriftprobeZeichnen() {
    // Each dimension is raised on its own: an image area of 100 x 80 gives a sample of 360 x 80.
    const QSize groesse = ui->Image1->size().expandedTo(QSize(360, 60));
    QPixmap probe(groesse);
    probe.fill(Qt::white);
    QPainter p(&probe);
    QFont f(ui->CBSchrift->currentText());
    // Qt accepts only point sizes above 0. The limits hold for the sample alone: 500 is drawn at
    // 200 but stays 500 in Objekt.
    f.setPointSize(std::clamp(GanzzahlOder(ui->CBgroesse->currentText(), 10), 1, 200));
    f.setBold(ui->CBFett->isChecked());
    f.setItalic(ui->CBItalic->isChecked());
    f.setUnderline(ui->CBUnderline->isChecked());
    p.setFont(f);
    p.setPen(AlsQColor(Objekt.LinienFarbe));
    const Qt::Alignment a = ui->CBmitte->isChecked()    ? Qt::AlignHCenter
                            : ui->CBrechts->isChecked() ? Qt::AlignRight
                                                        : Qt::AlignLeft;
    p.drawText(probe.rect().adjusted(4, 0, -4, 0), a | Qt::AlignVCenter, ui->EdText->text());
    // Painting has to end before the pixmap is handed on.
    p.end();
    ui->Image1->setPixmap(probe);
}

// Inserts at the cursor and replaces selected text; choosing Name1 gives "@Name1@". The
// textChanged signal then redraws the sample.
void TFFormular_Textfeld::SBEinfuegenClick() {
    ui->EdText->insert(QStringLiteral("@") + ui->CBTextPlatzhalter->currentText() + QStringLiteral("@"));
}

void TFFormular_Textfeld::SBVordergrundClick() {
    int32_t farbe = Objekt.LinienFarbe;
    if (!FarbeWaehlen(this, farbe, benutzerfarben_)) return;
    // Has to be stored before the redraw, since the sample takes its pen colour from Objekt.
    Objekt.LinienFarbe = farbe;
    FarbfeldSetzen(*ui->EdVg, farbe);
    SchriftprobeZeichnen();
}

}  // namespace print
