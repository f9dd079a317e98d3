#include "tests/support/ui/scripted_ui.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/rtl/cp1252.h"

namespace testsupport {
namespace {

// Used for failure output only; matching compares the unconverted Windows-1252 strings.
std::string Utf8(const std::string& ansi) {
    return rtl::Cp1252ToUtf8(ansi);
}

}  // namespace

ScriptedMessages::ScriptedMessages() {
    ui::SetMessageService(this);
}

ScriptedMessages::~ScriptedMessages() {
    // Leaves no service installed instead of restoring an earlier one, so the lifetimes of two
    // instances must not overlap.
    ui::SetMessageService(nullptr);
    Verify();
}

ScriptedMessages& ScriptedMessages::Expect(const std::string& caption, const std::string& text,
                                           int answer) {
    expected_.push_back({caption, text, false, answer});
    return *this;
}

ScriptedMessages& ScriptedMessages::ExpectStart(const std::string& caption,
                                                const std::string& textStart, int answer) {
    expected_.push_back({caption, textStart, true, answer});
    return *this;
}

int ScriptedMessages::Show(const ui::TMessage& message) {
    // Recorded before any check, so Shown() also holds unexpected and mismatched messages.
    shown_.push_back(message);
    if (expected_.empty()) {
        ADD_FAILURE() << "unexpected message [" << Utf8(message.Caption) << "] "
                      << Utf8(message.Text);
        return ui::mrNone;
    }
    // Taken off the queue even if the comparison below fails: one wrong message uses up one
    // expectation, and its answer is still returned.
    const Expectation e = expected_.front();
    expected_.pop_front();
    // With the prefix "File", only the first 4 characters of the text are compared. A text shorter
    // than the prefix does not match, and an empty prefix matches every text.
    const bool textMatches = e.prefix ? message.Text.compare(0, e.text.size(), e.text) == 0
                                      : message.Text == e.text;
    if (message.Caption != e.caption || !textMatches) {
        ADD_FAILURE() << "message [" << Utf8(message.Caption) << "] " << Utf8(message.Text)
                      << "\n  expected [" << Utf8(e.caption) << "] " << Utf8(e.text)
                      << (e.prefix ? "..." : "");
    }
    return e.answer;
}

void ScriptedMessages::Verify() {
    for (const Expectation& e : expected_) {
        ADD_FAILURE() << "message never shown: [" << Utf8(e.caption) << "] " << Utf8(e.text);
    }
    // Keeps the destructor from reporting the same expectations again after an explicit call.
    expected_.clear();
}

ScriptedDialogs::ScriptedDialogs() {
    ui::SetDialogRunner(this);
}

ScriptedDialogs::~ScriptedDialogs() {
    ui::SetDialogRunner(nullptr);
    Verify();
}

ScriptedDialogs& ScriptedDialogs::Expect(const QString& formName, Fill fill, int result) {
    expected_.push_back({Kind::Form, formName, std::move(fill), result, {}, {}});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::ExpectNext(const QString& formName, Fill fill, int result) {
    // Two calls in a row are taken in reverse order, since the later one goes in front.
    expected_.push_front({Kind::Form, formName, std::move(fill), result, {}, {}});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::ExpectFile(const QString& fileName) {
    expected_.push_back({Kind::File, fileName, {}, 0, {}, {}});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::ExpectColor(const QColor& color, Custom custom) {
    expected_.push_back({Kind::Color, {}, {}, 0, color, std::move(custom)});
    return *this;
}

bool ScriptedDialogs::Take(Kind kind, const QString& what, Expectation& out) {
    // Only forms are compared by name; for file and colour dialogs the kind decides, and what
    // serves just the failure text. Unlike in Show, a mismatch leaves the expectation queued for a
    // later dialog or for Verify.
    if (expected_.empty() || expected_.front().kind != kind ||
        (kind == Kind::Form && expected_.front().name != what)) {
        ADD_FAILURE() << "unexpected dialog " << what.toStdString()
                      << (expected_.empty() ? std::string(" (none expected)")
                                            : ", expected " + expected_.front().name.toStdString());
        return false;
    }
    // The entry leaves the queue before ShowModal runs its fill, so a form opened from within the
    // fill meets the next expectation, such as one added by ExpectNext.
    out = std::move(expected_.front());
    expected_.pop_front();
    return true;
}

int ScriptedDialogs::ShowModal(QDialog& form) {
    Expectation e;
    if (!Take(Kind::Form, form.objectName(), e)) return ui::mrNone;
    form.show();
    if (e.fill) e.fill(form);
    // A fill that closed the form, say by clicking its cancel button, has already set the result;
    // calling done then would overwrite it with e.result.
    if (form.isVisible()) form.done(e.result);
    return form.result();
}

bool ScriptedDialogs::OpenFileName(QWidget*, const QString& caption, const QString& filter,
                                   QString& fileName) {
    // Stored before the match and before fileName is overwritten, so the caller's proposal is kept
    // even for an unexpected dialog.
    fileQuestions_.push_back({caption, filter, fileName});
    Expectation e;
    if (!Take(Kind::File, "file dialog " + caption, e) || e.name.isEmpty()) return false;
    fileName = e.name;
    return true;
}

bool ScriptedDialogs::SaveFileName(QWidget* parent, const QString& caption, const QString& filter,
                                   QString& fileName) {
    return OpenFileName(parent, caption, filter, fileName);
}

bool ScriptedDialogs::ChooseColor(QWidget*, QColor& color, QList<QColor>& customColors) {
    Expectation e;
    if (!Take(Kind::Color, "colour dialog", e)) return false;
    // Runs before the validity check, so changes to the custom colours reach the caller even when
    // the dialog is cancelled.
    if (e.custom) e.custom(customColors);
    if (!e.color.isValid()) return false;
    color = e.color;
    return true;
}

void ScriptedDialogs::Verify() {
    for (const Expectation& e : expected_) {
        ADD_FAILURE() << "dialog never shown: " << e.name.toStdString();
    }
    expected_.clear();
}

QWidget& ChildWidget(const QWidget& form, const char* name, const char* typeName, QWidget* found) {
    if (found == nullptr) {
        ADD_FAILURE() << form.objectName().toStdString() << " has no " << typeName << " " << name;
        // A recorded failure alone would let execution go on to dereference the null pointer.
        throw std::runtime_error(std::string("no widget ") + name);
    }
    return *found;
}

void SetText(const QWidget& form, const char* name, const std::string& utf8) {
    const QString text = QString::fromStdString(utf8);
    if (auto* combo = form.findChild<QComboBox*>(QString::fromLatin1(name))) {
        combo->setEditText(text);
        return;
    }
    auto& edit = Child<QLineEdit>(form, name);
    edit.selectAll();
    // Replaces the selection, subject to the field's validator and maximum length; an empty text
    // just clears the field.
    edit.insert(text);
}

void Click(QAbstractButton& button) {
    // A check box or radio button wider than its caption takes clicks only
    // on its indicator and text, not in the middle of the widget.
    QPoint where = button.rect().center();
    QStyleOptionButton option;
    option.initFrom(&button);
    if (qobject_cast<QCheckBox*>(&button) != nullptr) {
        where = button.style()->subElementRect(QStyle::SE_CheckBoxClickRect, &option, &button).center();
    } else if (qobject_cast<QRadioButton*>(&button) != nullptr) {
        where = button.style()->subElementRect(QStyle::SE_RadioButtonClickRect, &option, &button).center();
    }
    QTest::mouseClick(&button, Qt::LeftButton, {}, where);
}

void Click(const QWidget& form, const char* name) { Click(Child<QAbstractButton>(form, name)); }

void SaveScreenshot(QWidget& widget, const std::string& fileName) {
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    // Succeeds if the directory already exists; if it cannot be created, the save below fails and
    // reports it.
    QDir().mkpath(dir);
    const QPixmap image = widget.grab();
    EXPECT_TRUE(image.save(dir + '/' + QString::fromStdString(fileName), "PNG")) << fileName;
}

}  // namespace testsupport
