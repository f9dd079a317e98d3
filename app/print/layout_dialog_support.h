#pragma once
// What the layout editor and its property dialogs share: the program's
// services they use (client folder, the user's custom colours) and the
// small conversions of their edits.

#include <QColor>
#include <QDialog>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

#include "app/print/layout_model.h"
#include "platform/rtl/cp1252.h"

class QLineEdit;
class QWidget;

namespace print {

// The editor's view of the program, filled by whoever opens it.
struct TEditorUmgebung {
    // The client folder (Windows-1252), where pictures and layouts lie.
    std::function<rtl::AnsiString()> Mandantenordner;
    // The 16 custom colours of the colour dialog, from and back to the
    // user's custom-colour text.
    std::function<QList<QColor>()> Benutzerfarben;
    std::function<void(const QList<QColor>&)> BenutzerfarbenSetzen;
};

// An edit's text as a 32-bit integer (decimal, optional sign, blanks
// around allowed); vorgabe when it is none.
int32_t GanzzahlOder(const QString& text, int32_t vorgabe);
// Whether the text is such an integer.
bool IstGanzzahl(const QString& text);

// Windows colour values (0x00BBGGRR) and Qt colours.
QColor AlsQColor(int32_t bgr);
int32_t AlsBgr(const QColor& farbe);

// An edit that shows a colour as its background.
void FarbfeldSetzen(QLineEdit& feld, int32_t bgr);

// The colour dialog through the dialog runner, starting at farbe, with the
// custom colours given and taken back; true and farbe set when a colour is
// chosen.
bool FarbeWaehlen(QWidget* parent, int32_t& farbe, QList<QColor>& benutzerfarben);

// The picture dialog in the client folder: the first chosen file's name
// without folder; false when cancelled.
bool BilddateiWaehlen(QWidget* parent, const rtl::AnsiString& ordner, rtl::AnsiString& dateiname);

// The edit takes only characters of Windows-1252, at most maxLaenge.
void NurAnsi(QLineEdit& feld, int maxLaenge);

// A property dialog of the editor: it works on one record (the editor
// copies the object in before and out after, however the dialog closed),
// reads it in FormShow and writes it back in FormClose.
class TEigenschaftsDialog : public QDialog {
public:
    explicit TEigenschaftsDialog(QWidget* parent, const TEditorUmgebung& umgebung);

    // The property record.
    TFormularObjekt Objekt;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    virtual void FormShow() = 0;
    virtual void FormClose() = 0;
    // Edl, Edo, Edb, Edh from the record and back (0 for no integer).
    void PositionZeigen(bool mitHoehe = true);
    void PositionUebernehmen(bool mitHoehe = true);
    QLineEdit& Feld(const char* name) const;

    const TEditorUmgebung& umgebung_;
    // The custom colours while the dialog is open.
    QList<QColor> benutzerfarben_;
    void BenutzerfarbenLaden();
    void BenutzerfarbenZurueck();
};

}  // namespace print
