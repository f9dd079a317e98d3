#pragma once
// What the application benchmarks answer for the user: the login with its
// proposal (Admin, no password), the backup question at the end with No
// and any other message with OK; and the
// workstation file that names the client.

#include <QDialog>
#include <QPushButton>

#include <cstdio>
#include <filesystem>

#include "app/shell/backup.h"
#include "app/shell/program_paths.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"

namespace bench {

class LoginAnswers : public ui::IDialogRunner, public ui::IMessageService {
public:
    int ShowModal(QDialog& form) override {
        form.show();
        if (auto* ok = form.findChild<QPushButton*>(QStringLiteral("BitBtn1"))) ok->click();
        form.hide();
        return ui::mrOk;
    }
    bool OpenFileName(QWidget*, const QString&, const QString&, QString&) override { return false; }
    bool SaveFileName(QWidget*, const QString&, const QString&, QString&) override { return false; }
    bool ChooseColor(QWidget*, QColor&, QList<QColor>&) override { return false; }
    int Show(const ui::TMessage& m) override {
        if (m.Text == shell::Sicherungsfrage()) return ui::mrNo;
        std::printf("Meldung: %s\n", m.Text.c_str());
        return ui::mrOk;
    }
};

// "<host>.txt" in the program folder: user Admin, client Mandant1.
inline void WriteWorkstationFile(const std::filesystem::path& folder, const char* host) {
    std::FILE* f = std::fopen((folder / (std::string(host) + ".txt")).c_str(), "w");
    std::fputs("Admin\nMandant1\n\n", f);
    std::fclose(f);
}

// The program runs from folder on the workstation "bench", whose file
// names the user Admin and the client Mandant1.
inline void SetUpProgramFolder(const std::filesystem::path& folder) {
    static const rtl::AnsiString host = "bench";
    shell::SetProgrammOrdner(folder.string());
    shell::SetRechnername(&host);
    WriteWorkstationFile(folder, "bench");
}

}  // namespace bench
