/*
 * Copies the six extra texts of a document between the dialog's edits, the document header DokKopf
 * and the customer's row in Kunden. Showing the dialog fills the edits from the header. One button
 * writes the edits to the header and on to the row, the other reads the row back into both. Both
 * find the row through the header's customer number and share the query q1, which gets its SQL
 * anew on each click.
 */
#include "app/masterdata/customer_extras.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <charconv>

#include "app/shell/main_form.h"
#include "app/shell/query_text.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFKundenzusatz.h"

namespace masterdata {

using namespace rtl::literals;

namespace {

QLineEdit& Zeile(QDialog& form, int n) { return *form.findChild<QLineEdit*>(QStringLiteral("Z%1").arg(n)); }

// The header keeps the customer's number as text; Kunden.Nummer is a
// number. A text that is no whole number finds no customer.
bool KundenNummer(const rtl::AnsiString& text, int32_t& nummer) {
    // Only blanks at the two ends are skipped: " 1042 " gives 1042, while "10a" stops at the "a",
    // so rest is not ende and the result is false. Empty text and numbers beyond 32 bits fail
    // through the error code. Use nummer only after true, since "10a" has already stored 10 in it.
    const char* anfang = text.data();
    const char* ende = anfang + text.size();
    while (anfang < ende && *anfang == ' ') ++anfang;
    while (ende > anfang && ende[-1] == ' ') --ende;
    const auto [rest, fehler] = std::from_chars(anfang, ende, nummer);
    return fehler == std::errc() && rest == ende && anfang != ende;
}

}  // namespace

TFKundenzusatz::TFKundenzusatz(shell::TFormHaupt* haupt)
    : QDialog(haupt), ui(std::make_unique<Ui::TFKundenzusatz>()), haupt_(*haupt) {
    ui->setupUi(this);
    q1.SetDatabaseName("Datenbank");
    connect(ui->SBInKundenStamm, &QPushButton::clicked, this, [this] { SBInKundenStammClick(); });
    connect(ui->SBAusKundenStamm, &QPushButton::clicked, this, [this] { SBAusKundenStammClick(); });
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { done(::ui::mrOk); });
}

TFKundenzusatz::~TFKundenzusatz() = default;

void TFKundenzusatz::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TFKundenzusatz::FormShow() {
    for (int n = 1; n <= 6; ++n) {
        // Widget names count from 1 and the array from 0, so Z1 shows Zusatz[0] and Z6 shows
        // Zusatz[5].
        Zeile(*this, n).setText(::ui::ToQt(haupt_.DokKopf.Zusatz[static_cast<size_t>(n - 1)]));
        findChild<QCheckBox*>(QStringLiteral("CheckBox%1").arg(n))->setChecked(false);
    }
}

void TFKundenzusatz::SBInKundenStammClick() {
    shell::ThKnd& kopf = haupt_.DokKopf;
    // The header is filled first because the parameters below are read from it, not from the
    // edits.
    for (int n = 1; n <= 6; ++n) kopf.Zusatz[static_cast<size_t>(n - 1)] = ::ui::FromQt(Zeile(*this, n).text());
    int32_t nummer = 0;
    if (KundenNummer(rtl::AnsiString(kopf.Kundennummer.str()), nummer)) {
        shell::SqlSetzen(q1, "UPDATE Kunden SET Zusatz1=:Z1, Zusatz2=:Z2, Zusatz3=:Z3, Zusatz4=:Z4, Zusatz5=:Z5, "
                             "Zusatz6=:Z6 WHERE Nummer=:N");
        for (int n = 1; n <= 6; ++n) {
            q1.Params().ParamByName("Z" + std::to_string(n))->SetAsString(kopf.Zusatz[static_cast<size_t>(n - 1)]);
        }
        q1.Params().ParamByName("N")->SetAsInteger(nummer);
        q1.ExecSQL();
        q1.Close();
    }
    ::ui::MessageDlg("Meldung!", rtl::AnsiString("Zusätze zum Kunden übertragen"_ansi), ::ui::mtInformation, ::ui::mbOK);
}

void TFKundenzusatz::SBAusKundenStammClick() {
    shell::ThKnd& kopf = haupt_.DokKopf;
    int32_t nummer = 0;
    bool gefunden = false;
    if (KundenNummer(rtl::AnsiString(kopf.Kundennummer.str()), nummer)) {
        shell::SqlSetzen(q1, "SELECT * FROM Kunden WHERE Nummer=:N");
        q1.Params().ParamByName("N")->SetAsInteger(nummer);
        q1.Open();
        // Anything but exactly one row counts as not found and leaves edits and header as they
        // were.
        if (q1.RecordCount() == 1) {
            gefunden = true;
            for (int n = 1; n <= 6; ++n) {
                const rtl::AnsiString wert = q1.FieldByName("Zusatz" + std::to_string(n))->AsString();
                Zeile(*this, n).setText(::ui::ToQt(wert));
                kopf.Zusatz[static_cast<size_t>(n - 1)] = wert;
            }
        }
        q1.Close();
    }
    if (!gefunden) ::ui::MessageDlg("Fehler", "Nicht gefunden", ::ui::mtError, ::ui::mbOK);
}

}  // namespace masterdata
