// The program's start from the main form's first showing to the end of the
// reminders, the login answered at once, over a client of 100,000
// documents (six kinds over 20 years) and 400,000 positions, offscreen.
// Prints each group of steps and the total. The client is made once in a
// temporary folder and removed at the end.
//
//   build/release/bench/bench_app_start [documents]

#include <QDialog>
#include <QPushButton>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/shell/client_structure.h"
#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "bench/client_fill.h"
#include "bench/login_answers.h"
#include "engine/access/zad_database.h"
#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"
#include "platform/db/field.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv) {
    const int documents = argc > 1 ? std::atoi(argv[1]) : 100000;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ui::TApplication app(argc, argv);
    const fs::path root = fs::temp_directory_path() / ("belvora-bench-start-" + std::to_string(getpid()));
    fs::create_directories(root / "Daten" / "Mandant1");
    int result = 0;
    try {
        auto t0 = Clock::now();
        bench::FillClient(root / "Daten" / "Mandant1", documents);
        std::printf("client filled: %d documents, %d positions in %.1f s\n", documents,
                    documents * 4,
                    std::chrono::duration<double>(Clock::now() - t0).count());

        bench::SetUpProgramFolder(root);
        bench::LoginAnswers answers;
        ui::SetDialogRunner(&answers);
        ui::SetMessageService(&answers);
        for (int run = 0; run < 3; ++run) {
            shell::TFormHaupt haupt;
            std::vector<std::pair<std::string, double>> groups;
            auto last = Clock::now();
            const auto start = last;
            haupt.Schrittende = [&](const char* group) {
                const auto now = Clock::now();
                groups.emplace_back(group, std::chrono::duration<double, std::milli>(now - last).count());
                last = now;
            };
            haupt.show();
            const double total = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            std::printf("run %d: %s\n", run + 1, haupt.AktBenutzer.c_str());
            for (const auto& [name, ms] : groups) std::printf("  %-32s %8.1f ms\n", name.c_str(), ms);
            std::printf("  %-32s %8.1f ms\n", "total", total);
            haupt.close();
        }
        ui::SetDialogRunner(nullptr);
        ui::SetMessageService(nullptr);
    } catch (const std::exception& e) {
        std::printf("failed: %s\n", e.what());
        result = 1;
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return result;
}
