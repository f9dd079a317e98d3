#pragma once
// The application object: Qt's, with the last catch of the message loop. An
// exception that no handler caught is shown (caption: the application's
// title) and the loop goes on, as the platform's default message box did.
//
// Terminate asks the loop to end and is remembered, so code that runs
// without a loop (tests, the start before the loop) sees the request.
//
// The process's numeric locale stays "C" whatever the desktop's is (Qt
// takes the environment's locale when it starts): the program's numbers
// follow its own German settings (platform/rtl).

#include <QApplication>

namespace ui {

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    void Terminate();
    bool Terminated() const { return terminated_; }
    // Forgets an earlier Terminate (a test starts again).
    void ResetTerminated() { terminated_ = false; }

    // Runs the events that are waiting, then returns.
    static void ProcessMessages();

private:
    bool terminated_ = false;
};

// The application object; REQUIRES: one exists.
TApplication& Application();

// Shows an error through the message service under the application's
// title; db::EAbort, the silent failure, shows nothing.
void ShowException(const std::exception& error);

}  // namespace ui
