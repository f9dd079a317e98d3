/*
 * Copies text both ways between a dataset field and an edit box: Anzeigen fills the box when its
 * owner calls it, and the box's textChanged signal sends typing back through Uebernehmen.
 */
#pragma once
// A memo field shown in a plain-text box; typing puts the record into edit.

#include <QPlainTextEdit>

#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/ui/qt_text.h"

namespace masterdata {

class TMemoBindung {
public:
    // The signal handler holds this object's address and feld is kept as a pointer, so the binding
    // must stay in place and the name must outlive it.
    TMemoBindung(QPlainTextEdit& box, db::TDataSource& quelle, const char* feld)
        : box_(box), quelle_(quelle), feld_(feld) {
        QObject::connect(&box_, &QPlainTextEdit::textChanged, &box_, [this] { Uebernehmen(); });
    }
    void Anzeigen() {
        zeigt_ = true;
        db::TDataSet* ds = quelle_.DataSet();
        db::TField* f = ds != nullptr && ds->Active() ? ds->FindField(feld_) : nullptr;
        // setPlainText emits textChanged at once; without zeigt_, merely showing a record would
        // put it into edit.
        box_.setPlainText(f != nullptr ? ui::ToQt(f->AsString()) : QString());
        zeigt_ = false;
    }

private:
    void Uebernehmen() {
        db::TDataSet* ds = quelle_.DataSet();
        if (zeigt_ || box_.isReadOnly() || ds == nullptr || !ds->Active()) return;
        db::TField* f = ds->FindField(feld_);
        if (f == nullptr) return;
        if (ds->State() == db::dsBrowse) {
            // An empty dataset has no record to edit, so the typed text stays in the box alone.
            if (ds->IsEmpty()) return;
            ds->Edit();
        }
        f->SetAsString(ui::FromQt(box_.toPlainText()));
    }
    QPlainTextEdit& box_;
    db::TDataSource& quelle_;
    const char* feld_;
    bool zeigt_ = false;
};

}  // namespace masterdata
