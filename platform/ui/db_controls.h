#pragma once
// Field binding: an edit, check box, combo box or date edit shows one field
// of a data source's current record and writes what the user changes into
// it (the dataset goes into edit state; Post writes the record).
//
//   ui::TFieldBinding name(*form.ENachname, source, "Name");
//
// A date edit shows "dd.MM.yyyy". An edit (or an editable combo box) of a
// text field takes no more characters than the field holds and says so at
// the limit (field_limit.h), so nothing the user types is cut off unseen.
// The binding lives as long as the widget (make it a member of the form).
//
// The first change of a record puts the dataset into edit state, which
// locks the record and reads it again. An edit starts it before the key
// that changes its text goes in: the widgets on the record show what is
// stored now (another session may have changed it since it was shown) and
// the key goes into that text. When the edit is refused (another session
// edits the record), the change is undone, the engine's message is shown
// at once and the widget takes no input while the record stays: an edit's
// next key that would change it tries again (the message again while the
// record is held), a check box, combo box or date edit waits until the
// dataset shows another record.
//
// An edit of a Float field (a quantity, an amount, a rate) is a number
// field (number_edit.h): its text is read as the user typed it when the
// edit is left, on Enter or Tab, and before the record is posted; a text
// that is no number is refused with a message naming the field
// (SetDisplayName, else the field's name), the edit keeps the focus and
// the post does not happen (db::Abort). The field then shows the number
// read in its own form ("1.234,50" for money).

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

#include "platform/db/data_source.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/currency.h"
#include "platform/ui/number_edit.h"

namespace ui {

// The most characters a text field holds (its size); 0 for a field of
// another type or none.
int Textlaenge(const db::TField* field);

class TFieldBinding {
public:
    // widget: a QLineEdit, QCheckBox, QComboBox or QDateEdit.
    TFieldBinding(QWidget& widget, db::TDataSource* source, const rtl::AnsiString& fieldName);
    ~TFieldBinding();
    TFieldBinding(const TFieldBinding&) = delete;
    TFieldBinding& operator=(const TFieldBinding&) = delete;

    db::TField* Field() const;
    QWidget& Widget() const { return widget_; }
    // Read-only: an edit keeps showing the field but takes no typing; a
    // check box, combo box or date edit is disabled.
    void SetReadOnly(bool value);
    bool ReadOnly() const { return readOnly_; }
    // The name a number field's messages give it ("VK1").
    void SetDisplayName(const rtl::AnsiString& name);
    // A number still typed into the edit is taken, or refused (message,
    // the focus back): false then. Before a form closes.
    bool Pruefen();

private:
    class Link;
    class Tasten;
    // Before a key changes an edit's text while the dataset browses: the
    // edit started (the record read again); false when it is refused (the
    // user told, the key is dropped).
    bool VorDerTaste();
    void Anzeigen();
    void Halten(bool an);
    void Uebernehmen();
    // The dataset in edit state for the user's change; false (the widget
    // showing the field again) when it cannot be.
    bool Bearbeiten();
    TZahlfeld* Zahlfeld();
    void ZahlSchreiben(const std::optional<rtl::Currency>& wert);
    void ZahlVorDemPost();

    QWidget& widget_;
    rtl::AnsiString fieldName_;
    rtl::AnsiString displayName_;
    // The number field over the edit of a Float field (owned by the edit).
    QPointer<TZahlfeld> zahl_;
    // An edit's key filter (owned by the edit).
    QPointer<QObject> tasten_;
    std::unique_ptr<Link> link_;
    bool showing_ = false;
    bool writing_ = false;
    bool readOnly_ = false;
    // The record refused the edit (held by another session): read-only
    // until the dataset shows another record; an edit's own read-only
    // state from before comes back then.
    bool gehalten_ = false;
    bool warNurLesbar_ = false;
};

}  // namespace ui
