// The program: one per user session, the start picture, the main form
// whose first showing runs the start-up, the message loop.

#include <QMessageBox>

#include <vector>

#include "app/print/mail_message.h"
#include "app/program/form_registration.h"
#include "app/shell/instance_guard.h"
#include "app/shell/main_form.h"
#include "app/shell/start_form.h"
#include "platform/rtl/cp1252.h"
#include "platform/ui/application.h"

int main(int argc, char** argv) {
    ui::TApplication app(argc, argv);
    shell::TInstanzSperre sperre;
    if (!sperre.Erwerben()) {
        QMessageBox::critical(nullptr, QString(), QStringLiteral("Anwendung läuft bereits!!!!!"));
        return 1;
    }
    // The mail hand-overs of earlier runs: their mail programs have long
    // read them.
    print::MailOrdnerAufraeumen();
    shell::TFStartBild start;
    start.show();
    ui::TApplication::ProcessMessages();

    std::vector<rtl::AnsiString> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(rtl::Utf8ToCp1252(argv[i]));
    std::unique_ptr<shell::TFormHaupt> haupt = program::Hauptformular(std::move(arguments));
    haupt->StartBild = &start;
    haupt->show();
    start.close();
    if (!app.Terminated()) app.exec();
    haupt->close();
    return 0;
}
