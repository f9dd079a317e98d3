#pragma once
// A line edit that takes a quantity or an amount, read as the user typed it
// (platform/rtl/number_input.h: "1.000" is 1000, "12.50" is 12,5):
//
// - Typing is free: no key is refused and nothing is said while typing.
// - A changed text is read when the edit is left, on Enter and on Tab, and
//   by Pruefen before a save or a close. A text that is no number, or has
//   more places than the field takes, is refused with a message naming the
//   field ("Menge: '1.2.3' ist keine Zahl.", caption "Fehler..."); the edit
//   keeps the focus with its text selected (Enter and Tab stay in it, a
//   click elsewhere comes back to it), so the next keys correct it, and
//   nothing is taken.
// - A text that reads is handed to Genommen (nothing for an empty text) and
//   shown as Anzeige makes it, where set.
//
//   ui::TZahlfeld menge(*ui->EdMenge, "Menge", 2);
//   ...
//   if (!menge.Pruefen()) return;  // before OK

#include <QLineEdit>
#include <QObject>

#include <functional>
#include <optional>

#include "platform/rtl/cp1252.h"
#include "platform/rtl/currency.h"

namespace ui {

class TZahlfeld : public QObject {
public:
    // name: the field as the message names it; stellen: the places it
    // takes (0..4).
    TZahlfeld(QLineEdit& edit, const rtl::AnsiString& name, int stellen = 4);

    QLineEdit& Edit() const { return edit_; }
    const rtl::AnsiString& Name() const { return name_; }
    void SetName(const rtl::AnsiString& name) { name_ = name; }
    void SetStellen(int stellen) { stellen_ = stellen; }

    // The message's caption and a line before the refusal (a form's own
    // text: "Eingabe fehlerhaft").
    rtl::AnsiString Titel = "Fehler...";
    rtl::AnsiString Vorspann;
    // The number read from a changed text; nothing for an empty one.
    std::function<void(const std::optional<rtl::Currency>&)> Genommen;
    // The text a number read is shown as (money grouped, say); when unset
    // the text stays as typed.
    std::function<rtl::AnsiString(rtl::Currency)> Anzeige;

    // The text as a number; false when it is empty or none.
    bool Betrag(rtl::Currency& betrag) const;
    // The refusal of the text as it stands (empty when it reads or is
    // empty), whether changed or not.
    rtl::AnsiString Fehler() const;
    // Takes a changed text (see above): false, after the message, with the
    // text selected, when it is refused. An unchanged text is taken as it
    // is.
    bool Uebernehmen();
    // The same before a save or a close: on refusal the edit gets the focus
    // back.
    bool Pruefen();
    // The edit was refused and gets the focus back once the move that left
    // it is over: a save that this move starts says nothing more.
    bool Zurueck() const { return zurueck_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Zurueckholen();

    QLineEdit& edit_;
    rtl::AnsiString name_;
    int stellen_;
    bool laeuft_ = false;
    bool zurueck_ = false;
};

}  // namespace ui
