#pragma once
// The limit of an edit whose text goes into a column of fixed width: the
// edit takes no more characters than the column holds, and a keystroke or
// a paste that would go beyond shows a note below the edit (for a few
// seconds, or until the edit loses the focus) naming the limit and, where
// the caller gives one, where a longer text belongs.
// Nothing is cut off unseen and nothing moves on into another edit.
//
//   ui::FeldgrenzeSetzen(*edit, 40, "Längerer Text gehört in den Langtext.");
//
// Bound edits (TFieldBinding), the grids' cell editors and the editor's
// position cells all limit their edits this way.

#include <QLineEdit>
#include <QString>

namespace ui {

// An edit's own limit when no column limits it.
inline constexpr int kOhneFeldgrenze = 32767;

// maxLength <= 0: no limit (Qt's own) and no note. hinweis: a sentence
// added to the note; empty for none. May be called again with another
// limit (a binding that shows another field).
void FeldgrenzeSetzen(QLineEdit& edit, int maxLength, const QString& hinweis = QString());

// The note of an edit limited to maxLength characters.
QString FeldgrenzeText(int maxLength, const QString& hinweis = QString());

// The note the edit shows now; empty when none is shown.
QString FeldgrenzeHinweis(const QLineEdit& edit);

}  // namespace ui
