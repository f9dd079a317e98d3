#pragma once
// Scripted stand-ins for the message service and the dialog runner, and
// helpers that reach a form's widgets by objectName.
//
// Each stand-in installs itself while it lives. Expectations are taken in
// order; a message or form that does not match the next one, or comes when
// none is left, fails the test, and so does one still expected when the
// stand-in goes (or at Verify).

#include <QAbstractButton>
#include <QColor>
#include <QDialog>
#include <QList>
#include <QString>
#include <QWidget>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"

namespace testsupport {

class ScriptedMessages : public ui::IMessageService {
public:
    ScriptedMessages();
    ~ScriptedMessages() override;
    ScriptedMessages(const ScriptedMessages&) = delete;
    ScriptedMessages& operator=(const ScriptedMessages&) = delete;

    // The next message has exactly this caption and text (Windows-1252);
    // it is answered with answer.
    ScriptedMessages& Expect(const std::string& caption, const std::string& text,
                             int answer = ui::mrOk);
    // The same for a text that begins with textStart.
    ScriptedMessages& ExpectStart(const std::string& caption, const std::string& textStart,
                                  int answer = ui::mrOk);
    int Show(const ui::TMessage& message) override;
    // Fails the test for each expectation left, and forgets them.
    void Verify();
    // Every message shown, in order.
    const std::vector<ui::TMessage>& Shown() const { return shown_; }

private:
    struct Expectation {
        std::string caption;
        std::string text;
        bool prefix;
        int answer;
    };
    std::deque<Expectation> expected_;
    std::vector<ui::TMessage> shown_;
};

class ScriptedDialogs : public ui::IDialogRunner {
public:
    using Fill = std::function<void(QDialog& form)>;

    ScriptedDialogs();
    ~ScriptedDialogs() override;
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    // The next modal form is the one of that objectName. It is shown (its
    // show handlers run), fill works on it, and when it is still open
    // afterwards it ends with result.
    ScriptedDialogs& Expect(const QString& formName, Fill fill = {}, int result = ui::mrOk);
    // The same for the very next modal form, ahead of those expected
    // already (a form that a fill finds the shown form will open).
    ScriptedDialogs& ExpectNext(const QString& formName, Fill fill = {}, int result = ui::mrOk);
    // The next file dialog (open or save) answers fileName; an empty name
    // cancels.
    ScriptedDialogs& ExpectFile(const QString& fileName);
    // The next colour dialog answers color; an invalid colour cancels.
    // custom, when given, sees the custom colours offered and may change them.
    using Custom = std::function<void(QList<QColor>&)>;
    ScriptedDialogs& ExpectColor(const QColor& color, Custom custom = {});

    int ShowModal(QDialog& form) override;
    bool OpenFileName(QWidget* parent, const QString& caption, const QString& filter,
                      QString& fileName) override;
    bool SaveFileName(QWidget* parent, const QString& caption, const QString& filter,
                      QString& fileName) override;
    bool ChooseColor(QWidget* parent, QColor& color, QList<QColor>& customColors) override;
    void Verify();
    // What each file dialog (open or save) was shown with, in order.
    struct FileQuestion {
        QString caption;
        QString filter;
        QString proposal;
    };
    const std::vector<FileQuestion>& FileQuestions() const { return fileQuestions_; }

private:
    enum class Kind { Form, File, Color };
    struct Expectation {
        Kind kind;
        QString name;
        Fill fill;
        int result;
        QColor color;
        Custom custom;
    };
    bool Take(Kind kind, const QString& what, Expectation& out);
    std::deque<Expectation> expected_;
    std::vector<FileQuestion> fileQuestions_;
};

// The child widget of that objectName and type; fails the test (and
// throws) when there is none.
QWidget& ChildWidget(const QWidget& form, const char* name, const char* typeName,
                     QWidget* found);
template <typename W>
W& Child(const QWidget& form, const char* name) {
    W* widget = form.findChild<W*>(QString::fromLatin1(name));
    return static_cast<W&>(ChildWidget(form, name, W::staticMetaObject.className(), widget));
}

// Replaces the text of an edit or an editable combo box as typing would.
void SetText(const QWidget& form, const char* name, const std::string& utf8);
// A left click on a button or check box.
void Click(const QWidget& form, const char* name);
// Clicks where the button takes clicks (a check box: its indicator and text).
void Click(QAbstractButton& button);
// Writes a PNG of the widget into "screenshots" beside the test program.
void SaveScreenshot(QWidget& widget, const std::string& fileName);

}  // namespace testsupport
