/*
 * Keeps the one printer the process prints to and the text rules around it. Drucker() builds that
 * printer on first use; DruckerAuswaehlen swaps its target, keeps the PDF folder in the settings
 * file and then raises DruckerGeaendert, so whoever asks Drucker() next gets the new target. The
 * tray functions work on plain text: one pair writes and reads a tray entry, another writes and
 * reads a printer's line in Druckerschacht. DurchgangDrucken knows no printer; it only decides
 * which trays and page ranges to ask its two callbacks for. Drucken joins the silent job and the
 * error message.
 */
#include "app/print/print_service.h"

#include <limits>

#include <QComboBox>
#include <QLineEdit>
#include <QSettings>
#include <QStringList>

#include "app/print/printer_settings_form.h"
#include "platform/rtl/date_format.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"

namespace print {

namespace {

// The user's settings file (the same INI file that keeps the workstation's
// client and last user).
QSettings Einstellungen() {
    // Returned as a fresh temporary, which C++17 builds in place since QSettings cannot be copied.
    // Each call therefore opens its own object, and a changed value is written out at the latest
    // when that object is destroyed.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("NORVEX"), QStringLiteral("Belvora"));
}

constexpr const char* kPdfOrdnerSchluessel = "Drucker/PdfOrdner";

}  // namespace

QString PdfOrdner() {
    // A key that is missing and a key holding an empty text both give an empty string here, so
    // both lead to the default folder.
    const QString ordner = Einstellungen().value(QLatin1String(kPdfOrdnerSchluessel)).toString();
    return ordner.isEmpty() ? report::ApplicationPrinter::DefaultPdfFolder() : ordner;
}

report::ApplicationPrinter& Drucker() {
    // The lambda runs once, at the first call. It replaces the start target only when that is the
    // PDF folder; a CUPS queue stays. A folder stored later does not reach this object by itself,
    // which is why DruckerAuswaehlen also calls SetTarget.
    static report::ApplicationPrinter drucker = [] {
        report::ApplicationPrinter d;
        if (dynamic_cast<report::PdfFolderTarget*>(&d.Target()))
            d.SetTarget(std::make_unique<report::PdfFolderTarget>(PdfOrdner()));
        return d;
    }();
    return drucker;
}

bool DruckerAuswaehlen(QWidget* parent) {
    TFDruckerwahl wahl(parent);
    // CBDrucker is not editable, so a name that is not in its list changes nothing and the first
    // entry stays selected.
    wahl.CBDrucker->setCurrentText(Drucker().Name());
    if (auto* pdf = dynamic_cast<report::PdfFolderTarget*>(&Drucker().Target()))
        wahl.EdPdfOrdner->setText(pdf->Folder());
    else
        wahl.EdPdfOrdner->setText(PdfOrdner());
    // Nothing has been changed up to here, so cancelling leaves printer, folder and listeners as
    // they were.
    if (ui::Dialogs().ShowModal(wahl) != ui::mrOk) return false;
    const QString name = wahl.CBDrucker->currentText();
    if (name == report::kPdfTarget) {
        const QString ordner = wahl.EdPdfOrdner->text();
        Drucker().SetTarget(std::make_unique<report::PdfFolderTarget>(ordner));
        QSettings einstellungen = Einstellungen();
        einstellungen.setValue(QLatin1String(kPdfOrdnerSchluessel), ordner);
    } else
        Drucker().SetTarget(std::make_unique<report::CupsQueueTarget>(name));
    // Raised after SetTarget, so a receiver that calls Drucker() already meets the new target. It
    // is also raised when the same printer was confirmed again.
    emit DruckDienst().DruckerGeaendert(name);
    return true;
}

QString SchachtEintrag(const QString& name, int bin) {
    return name + QStringLiteral(" (") + QString::number(bin) + QLatin1Char(')');
}

// For "Fach 2 (258)" auf is 7 and zu is 11, so the three characters from index 8 are read: 258. A
// caller must tell three results apart: nothing, a usable number, and bereich false with nummer 0,
// as for "(40000)".
std::optional<TSchachtNummer> SchachtNummer(const QString& eintrag) {
    const qsizetype auf = eintrag.indexOf(u'(');
    const qsizetype zu = eintrag.indexOf(u')');
    if (auf < 0 || zu < 0) return std::nullopt;
    // With ")" before "(" the text is empty; the entry then counts as not numeric and gives 1, not
    // nothing.
    const QString text = zu > auf ? eintrag.mid(auf + 1, zu - auf - 1) : QString();
    bool ok = false;
    const qlonglong wert = text.trimmed().toLongLong(&ok);
    TSchachtNummer n;
    if (!ok) {
        n.nummer = 1;
        return n;
    }
    n.bereich = wert >= std::numeric_limits<int16_t>::min() && wert <= std::numeric_limits<int16_t>::max();
    n.nummer = n.bereich ? static_cast<int>(wert) : 0;
    return n;
}

namespace {

// Accepts both line endings. Empty lines at the end are dropped so that a line appended later
// follows directly; for an empty text the list is empty.
QStringList Zeilen(const QString& text) {
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList zeilen = t.split(u'\n');
    while (!zeilen.isEmpty() && zeilen.back().isEmpty()) zeilen.removeLast();
    return zeilen;
}

bool ZeileVon(const QString& zeile, const QString& drucker) {
    // section returns the whole line when it has no "|", so without the second test a bare printer
    // name would pass as an entry.
    return zeile.section(u'|', 0, 0) == drucker && zeile.contains(u'|');
}

}  // namespace

std::optional<std::pair<QString, QString>> GemerkteSchaechte(const QString& druckerschacht,
                                                             const QString& drucker) {
    const QStringList zeilen = Zeilen(druckerschacht);
    // Searched from the end because the last line of a printer wins if there are several.
    for (auto it = zeilen.crbegin(); it != zeilen.crend(); ++it) {
        if (!ZeileVon(*it, drucker)) continue;
        const QString rest = it->mid(it->indexOf(u'|') + 1);
        const qsizetype trenner = rest.indexOf(u'|');
        // A line with only one "|" still counts: its rest is the first-page entry and the other
        // one is empty.
        if (trenner < 0) return std::make_pair(rest, QString());
        return std::make_pair(rest.left(trenner), rest.mid(trenner + 1));
    }
    return std::nullopt;
}

QString SchaechteMerken(const QString& druckerschacht, const QString& drucker, const QString& erster,
                        const QString& restliche) {
    QStringList zeilen;
    // Drops every line of this printer, so duplicates shrink to the one new line. Other printers
    // keep their lines and order.
    for (const QString& zeile : Zeilen(druckerschacht))
        if (!ZeileVon(zeile, drucker)) zeilen.append(zeile);
    zeilen.append(drucker + u'|' + erster + u'|' + restliche);
    return zeilen.join(QStringLiteral("\r\n"));
}

// With different trays, pages 1 to 5 become drucke(1, 1) and drucke(2, 5), while 3 to 5 becomes
// only drucke(3, 5) from the second tray. This branch reads von and bis even when alleSeiten is
// set, so they must then be 1 and the page count. False does not mean that nothing was printed:
// the first job may already be out.
bool DurchgangDrucken(const TDurchgang& d, const std::function<bool(const QString&)>& schacht,
                      const std::function<bool(int, int)>& drucke) {
    if (d.schachtsteuerung && !schacht(d.schacht1)) return false;
    if (d.schacht1 != d.schacht2) {
        if ((d.alleSeiten || d.von == 1) && !drucke(1, 1)) return false;
        // A pass that ends at page 1 never touches the second tray.
        if (d.bis > 1) {
            if (d.schachtsteuerung && !schacht(d.schacht2)) return false;
            return d.von == 1 ? drucke(2, d.bis) : drucke(d.von, d.bis);
        }
        return true;
    }
    return d.alleSeiten ? drucke(1, d.seiten) : drucke(d.von, d.bis);
}

bool Drucken(const report::PageSet& seiten, int von, int bis, const QString& titel, bool grau,
             const QString& dateiname) {
    if (DruckenOhneMeldung(seiten, von, bis, titel, grau, dateiname)) return true;
    DruckfehlerMelden(titel);
    return false;
}

bool DruckenOhneMeldung(const report::PageSet& seiten, int von, int bis, const QString& titel, bool grau,
                        const QString& dateiname) {
    return Drucker().Print(seiten, von, bis, titel, grau, dateiname);
}

void DruckfehlerMelden(const QString& titel) {
    ui::MessageDlg("Fehler ...",
                   ui::FromQt(QStringLiteral("Der Druckauftrag ") + titel +
                              QStringLiteral(" wurde nicht gedruckt.\r\n") + Drucker().LastError()),
                   ui::mtError, ui::mbOK);
}

QString Druckdateiname(const QString& was, rtl::TDateTime datum) {
    const QString tag = ui::ToQt(rtl::FormatDateTime("yyyy-mm-dd", datum));
    // simplified trims the ends and turns each run of blanks or line breaks into one blank; if
    // nothing remains, the date alone is the name.
    const QString name = was.simplified();
    return name.isEmpty() ? tag : name + u' ' + tag;
}

QString Kopiedateiname(const QString& dateiname) {
    return dateiname.isEmpty() ? dateiname : dateiname + QStringLiteral(" Kopie");
}

TDruckDienst& DruckDienst() {
    static TDruckDienst dienst;
    return dienst;
}

}  // namespace print
