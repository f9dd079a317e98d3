#pragma once
// The program's date boxes: a QDateEdit ("dd.MM.yyyy") and a QDateTimeEdit
// ("dd.MM.yyyy hh:mm") that take a typed date as it is typed.
//
// Qt's own date edit types into sections and puts its own day back (typing
// "05.10.2026" over a selected date kept the old day); these edit their
// text as text:
// - Tab (or a shortcut) into the box selects the whole text, so typing
//   replaces it; a box showing no date is empty while it has the focus.
//   Tab out of it goes to the next field.
// - In a whole date a digit overwrites the digit at the cursor and a
//   separator steps over the one at the cursor, so "07" typed at the day's
//   start makes the 7th.
// - The text becomes the date when it is one: a whole date at once, "5.3.",
//   "05.03.26" (the settings' century window) when the box is left or
//   Enter is pressed. A text that is no date ("31.02.2026") is refused with
//   "'31.02.2026' ist kein gültiges Datum." (caption "Fehler...") and the
//   box shows its date from before. The box keeps the focus with that text
//   selected: Enter and Tab stay in it, a click or shortcut elsewhere
//   comes back to it, so what is typed next corrects the date.
// - A box with a special value text (no date: the minimum date) left empty
//   gets its minimum again.
// - Up and Down (and the wheel) step the part of the date under the cursor.
//
// In a Designer file they are the custom widgets ui::TDatumEdit (extends
// QDateEdit) and ui::TDatumZeitEdit (extends QDateTimeEdit), header
// platform/ui/date_edit.h; every date box of forms/ is one of them.

#include <QDateEdit>
#include <QDateTimeEdit>

namespace ui {

// The text as a date (and time): a whole "d.m.yyyy" ("d.m.yyyy h:mm"), or
// what the German date rules read ("5.3.", "05.03.26"); invalid when it
// is none.
QDateTime DatumAusText(const QString& text, bool mitZeit);

// The behaviour above over Qt's date or date-time edit.
template <class Basis>
class TDatumFeld : public Basis {
public:
    explicit TDatumFeld(QWidget* parent);

    // Takes the text as the date (see above); false, after the message,
    // when it is no date. Called when the box is left and on Enter.
    bool Uebernehmen();
    // The same before a save or a close that would take the date: false,
    // after the message, with the box focused and its text selected.
    bool Pruefen();

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    QDateTime dateTimeFromText(const QString& text) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void stepBy(int steps) override;
    // Tab leaves the box (Qt's date edit walks its sections with it).
    bool focusNextPrevChild(bool next) override;

private:
    bool MitZeit() const;
    bool KeinDatum() const;
    // The whole text selected for typing over; a box without a date empty.
    void Markieren();
    bool uebernehmen_ = false;
};

class TDatumEdit : public TDatumFeld<QDateEdit> {
    Q_OBJECT
public:
    explicit TDatumEdit(QWidget* parent = nullptr);
};

class TDatumZeitEdit : public TDatumFeld<QDateTimeEdit> {
    Q_OBJECT
public:
    explicit TDatumZeitEdit(QWidget* parent = nullptr);
};

}  // namespace ui
