#include "platform/ui/db_controls.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>

#include "platform/db/dataset.h"
#include "platform/db/db_error.h"
#include "platform/db/field.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/application.h"
#include "platform/ui/field_limit.h"
#include "platform/ui/qt_text.h"

namespace ui {
namespace {

// Day 0 of the date-time count: a date field never set.
QDate KeinDatum() { return QDate(1899, 12, 30); }

}  // namespace

int Textlaenge(const db::TField* field) {
    if (field == nullptr) return 0;
    switch (field->DataType()) {
        case db::ftString:
        case db::ftFixedChar:
        case db::ftWideString:
        case db::ftGuid:
            return field->Size() > 0 ? field->Size() : 0;
        default:
            return 0;
    }
}

class TFieldBinding::Link : public db::TDataLink {
public:
    explicit Link(TFieldBinding& binding) : binding_(binding) {}

protected:
    void ActiveChanged() override {
        binding_.Halten(false);
        binding_.Anzeigen();
    }
    void RecordChanged(db::TField* field) override {
        // Another record (a scroll, a refresh): it may be free to edit.
        if (field == nullptr) binding_.Halten(false);
        if (field == nullptr || field == binding_.Field()) binding_.Anzeigen();
    }
    void EditingChanged() override { binding_.Anzeigen(); }
    void UpdateData() override { binding_.ZahlVorDemPost(); }

private:
    TFieldBinding& binding_;
};

// Sees an edit's keys before it does (TFieldBinding::VorDerTaste).
class TFieldBinding::Tasten : public QObject {
public:
    Tasten(TFieldBinding& binding, QLineEdit& edit) : QObject(&edit), binding_(binding), edit_(edit) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        bool aendert = false;
        if (event->type() == QEvent::KeyPress) {
            aendert = AendertText(static_cast<const QKeyEvent&>(*event));
        } else if (event->type() == QEvent::InputMethod) {
            aendert = !static_cast<const QInputMethodEvent&>(*event).commitString().isEmpty();
        }
        // A key dropped was told about.
        return aendert && !binding_.VorDerTaste();
    }

private:
    // Whether the key would change the text (were the edit writable).
    bool AendertText(const QKeyEvent& key) const {
        const bool auswahl = edit_.hasSelectedText();
        const int cursor = edit_.cursorPosition();
        if (key.matches(QKeySequence::Paste)) {
            const QClipboard* ablage = QGuiApplication::clipboard();
            return ablage != nullptr && !ablage->text().isEmpty();
        }
        if (key.matches(QKeySequence::Cut)) return auswahl;
        if (key.matches(QKeySequence::Undo)) return edit_.isUndoAvailable();
        if (key.matches(QKeySequence::Redo)) return edit_.isRedoAvailable();
        if (key.matches(QKeySequence::DeleteEndOfLine)) return auswahl || cursor < edit_.text().size();
        if (key.key() == Qt::Key_Backspace) return auswahl || cursor > 0;
        if (key.key() == Qt::Key_Delete) return auswahl || cursor < edit_.text().size();
        if (key.modifiers() & Qt::ControlModifier) return false;
        const QString text = key.text();
        if (text.isEmpty() || !text.at(0).isPrint()) return false;
        // A character beyond the field's size is refused by the edit.
        return auswahl || edit_.text().size() < edit_.maxLength();
    }

    TFieldBinding& binding_;
    QLineEdit& edit_;
};

TFieldBinding::TFieldBinding(QWidget& widget, db::TDataSource* source,
                             const rtl::AnsiString& fieldName)
    : widget_(widget), fieldName_(fieldName), link_(std::make_unique<Link>(*this)) {
    if (auto* edit = qobject_cast<QLineEdit*>(&widget)) {
        QObject::connect(edit, &QLineEdit::textEdited, edit, [this] { Uebernehmen(); });
        tasten_ = new Tasten(*this, *edit);
        edit->installEventFilter(tasten_);
    } else if (auto* check = qobject_cast<QCheckBox*>(&widget)) {
        QObject::connect(check, &QCheckBox::clicked, check, [this] { Uebernehmen(); });
    } else if (auto* combo = qobject_cast<QComboBox*>(&widget)) {
        QObject::connect(combo, &QComboBox::currentTextChanged, combo, [this] { Uebernehmen(); });
    } else if (auto* date = qobject_cast<QDateEdit*>(&widget)) {
        date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        // The zero date stands for no date and shows empty.
        date->setMinimumDate(KeinDatum());
        date->setSpecialValueText(QStringLiteral(" "));
        QObject::connect(date, &QDateEdit::dateChanged, date, [this] { Uebernehmen(); });
    }
    link_->SetDataSource(source);
    Anzeigen();
}

TFieldBinding::~TFieldBinding() {
    // The number field and the key filter live with the edit; they must
    // not call back here.
    delete zahl_.data();
    delete tasten_.data();
    link_->SetDataSource(nullptr);
}

db::TField* TFieldBinding::Field() const {
    db::TDataSet* ds = link_->DataSet();
    return ds != nullptr && ds->Active() ? ds->FindField(fieldName_) : nullptr;
}

void TFieldBinding::SetReadOnly(bool value) {
    readOnly_ = value;
    if (auto* edit = qobject_cast<QLineEdit*>(&widget_)) {
        if (gehalten_) {
            warNurLesbar_ = value;
        } else {
            edit->setReadOnly(value);
        }
    }
    Anzeigen();
}

void TFieldBinding::Halten(bool an) {
    if (an == gehalten_) return;
    gehalten_ = an;
    // An edit keeps what its form made of it once the record is free again.
    if (auto* edit = qobject_cast<QLineEdit*>(&widget_)) {
        if (an) {
            warNurLesbar_ = edit->isReadOnly();
            edit->setReadOnly(true);
        } else {
            edit->setReadOnly(warNurLesbar_);
        }
    }
}

void TFieldBinding::Anzeigen() {
    // While the user's change goes into the field the widget shows it
    // already.
    if (writing_) return;
    db::TField* field = Field();
    showing_ = true;
    const bool gesperrt = readOnly_ || gehalten_;
    widget_.setEnabled(field != nullptr && (!gesperrt || qobject_cast<QLineEdit*>(&widget_) != nullptr));
    QLineEdit* zeile = qobject_cast<QLineEdit*>(&widget_);
    if (auto* combo = qobject_cast<QComboBox*>(&widget_)) zeile = combo->lineEdit();
    if (zeile != nullptr) FeldgrenzeSetzen(*zeile, Textlaenge(field));
    if (auto* edit = qobject_cast<QLineEdit*>(&widget_)) {
        edit->setText(field ? ToQt(field->DisplayText()) : QString());
    } else if (auto* check = qobject_cast<QCheckBox*>(&widget_)) {
        check->setChecked(field != nullptr && !field->IsNull() && field->AsBoolean());
    } else if (auto* combo = qobject_cast<QComboBox*>(&widget_)) {
        const QString text = field ? ToQt(field->AsString()) : QString();
        // A fixed list shows no entry for a value it lacks (an empty field).
        if (combo->isEditable()) combo->setCurrentText(text);
        else combo->setCurrentIndex(combo->findText(text));
    } else if (auto* date = qobject_cast<QDateEdit*>(&widget_)) {
        QDate tag = KeinDatum();
        if (field != nullptr && !field->IsNull()) {
            int y = 0, m = 0, d = 0;
            rtl::DecodeDate(field->AsDateTime(), y, m, d);
            tag = QDate(y, m, d);
        }
        date->setDate(tag.isValid() && tag > KeinDatum() ? tag : KeinDatum());
    }
    showing_ = false;
}

bool TFieldBinding::Bearbeiten() {
    writing_ = true;
    bool editing = false;
    try {
        db::TDataSource* source = link_->DataSource();
        db::TDataSet* ds = link_->DataSet();
        // The user's typing or click does not wait for a held record; a
        // combo box or date edit changed by code (not in the user's
        // hands) waits as any edit does.
        const bool vomBenutzer = qobject_cast<QLineEdit*>(&widget_) != nullptr ||
                                 qobject_cast<QCheckBox*>(&widget_) != nullptr ||
                                 widget_.hasFocus();
        if (vomBenutzer && source != nullptr && source->AutoEdit && ds->State() == db::dsBrowse) {
            ds->EditNow();
        }
        editing = link_->Edit();
    } catch (const db::EAbort&) {
        // Stopped and told by whoever stopped it.
        writing_ = false;
        Anzeigen();
        return false;
    } catch (const std::exception& error) {
        // The record cannot be edited now (another session edits it):
        // the change goes, the field shows its value and takes no more
        // typing while the record stays, and the user is told at once,
        // not when the record is posted.
        writing_ = false;
        Halten(true);
        Anzeigen();
        ShowException(error);
        return false;
    }
    writing_ = false;
    if (!editing) Anzeigen();
    return editing;
}

bool TFieldBinding::VorDerTaste() {
    auto* edit = qobject_cast<QLineEdit*>(&widget_);
    db::TDataSource* source = link_->DataSource();
    db::TDataSet* ds = link_->DataSet();
    if (edit == nullptr || Field() == nullptr || source == nullptr || !source->AutoEdit ||
        ds->State() != db::dsBrowse) {
        return true;
    }
    // An edit read-only of its own takes no key anyway.
    if (readOnly_ || (gehalten_ ? warNurLesbar_ : edit->isReadOnly())) return true;
    const QString vorher = edit->text();
    const int cursor = edit->cursorPosition();
    const int anfang = edit->selectionStart();
    const int laenge = edit->selectedText().size();
    try {
        // Locks the record and reads it again: every widget on it shows
        // what is stored now, this one too.
        ds->EditNow();
    } catch (const db::EAbort&) {
        return false;
    } catch (const std::exception& error) {
        Halten(true);
        Anzeigen();
        ShowException(error);
        return false;
    }
    Halten(false);
    if (edit->text() == vorher) {
        // Unchanged: the key goes where the user put it.
        if (laenge > 0) {
            edit->setSelection(anfang, laenge);
        } else {
            edit->setCursorPosition(cursor);
        }
    } else if (laenge == vorher.size() && laenge > 0) {
        // The whole text was selected to be replaced: the stored one is.
        edit->selectAll();
    }
    return true;
}

void TFieldBinding::Uebernehmen() {
    db::TField* field = Field();
    if (showing_ || writing_ || field == nullptr) return;
    const bool zahl = Zahlfeld() != nullptr;
    if (!Bearbeiten()) return;
    // A number is read when the edit is left (ZahlSchreiben).
    if (zahl) return;
    writing_ = true;
    try {
        if (auto* edit = qobject_cast<QLineEdit*>(&widget_)) {
            field->SetAsString(FromQt(edit->text()));
        } else if (auto* check = qobject_cast<QCheckBox*>(&widget_)) {
            field->SetAsBoolean(check->isChecked());
        } else if (auto* combo = qobject_cast<QComboBox*>(&widget_)) {
            field->SetAsString(FromQt(combo->currentText()));
        } else if (auto* date = qobject_cast<QDateEdit*>(&widget_)) {
            const QDate d = date->date();
            if (d <= KeinDatum()) {
                field->Clear();
            } else {
                field->SetAsDateTime(rtl::EncodeDate(d.year(), d.month(), d.day()));
            }
        }
    } catch (...) {
        writing_ = false;
        throw;
    }
    writing_ = false;
}

void TFieldBinding::SetDisplayName(const rtl::AnsiString& name) {
    displayName_ = name;
    if (!zahl_.isNull()) zahl_->SetName(name);
}

TZahlfeld* TFieldBinding::Zahlfeld() {
    auto* edit = qobject_cast<QLineEdit*>(&widget_);
    db::TField* field = Field();
    if (edit == nullptr || dynamic_cast<db::TFloatField*>(field) == nullptr) return nullptr;
    if (zahl_.isNull()) {
        zahl_ = new TZahlfeld(*edit, {});
        zahl_->Genommen = [this](const std::optional<rtl::Currency>& wert) { ZahlSchreiben(wert); };
    }
    zahl_->SetName(displayName_.empty() ? field->DisplayName() : displayName_);
    return zahl_;
}

void TFieldBinding::ZahlSchreiben(const std::optional<rtl::Currency>& wert) {
    db::TField* field = Field();
    if (field == nullptr || !Bearbeiten()) return;
    if (!wert) {
        field->Clear();
    } else if (field->DataType() == db::ftCurrency) {
        field->SetAsCurrency(*wert);
    } else {
        field->SetAsFloat(wert->ToDouble());
    }
    // The number in the field's own form, even where it did not change.
    Anzeigen();
}

void TFieldBinding::ZahlVorDemPost() {
    TZahlfeld* zahl = Zahlfeld();
    if (zahl == nullptr || !zahl->Edit().isModified()) return;
    if (!zahl->Pruefen()) db::Abort();
}

bool TFieldBinding::Pruefen() {
    TZahlfeld* zahl = Zahlfeld();
    return zahl == nullptr || zahl->Pruefen();
}

}  // namespace ui
