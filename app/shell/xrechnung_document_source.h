#pragma once
// The editor's document as the XRechnung form reads it: the main form's
// side of xrechnung::TXRechnungQuelle.

#include <QObject>

#include "app/print/xrechnung/xrechnung_source.h"

namespace shell {

using rtl::AnsiString;

class TFormHaupt;

// A child of the main form; it reads the editor live, so a form kept open
// over several documents sees the one shown.
class TXRechnungDokumentquelle : public QObject, public xrechnung::TXRechnungQuelle {
public:
    explicit TXRechnungDokumentquelle(TFormHaupt& haupt);

    QWidget* Fenster() override;
    AnsiString Mandantenordner() const override;
    xrechnung::TXRBeleg Beleg() const override;
    void Dokumentwerte(xrechnung::TXRechnungDaten& daten) const override;
    AnsiString KopfVorlage() const override;
    bool AnsprechpartnerAuswaehlen(dac::TZadQuery& q) override;
    bool LieferadresseAuswaehlen(dac::TZadQuery& q) override;
    bool KopfBearbeiten(QWidget* parent) override;

private:
    // The plain text of a rich text with its placeholders expanded.
    AnsiString Notiz(const AnsiString& rtf) const;

    TFormHaupt& haupt_;
};

}  // namespace shell
