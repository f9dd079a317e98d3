#pragma once
// What the accounting tests share: the helper processes' small routines
// (settings from the environment, a line to the parent, waiting to be
// killed) and the texts and files of a list report's first page.

#include <QCoreApplication>
#include <QDir>
#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "platform/report/list_report.h"

namespace testsupport {

// The number in the environment variable, or vorgabe.
inline int Umgebung(const char* name, int vorgabe) {
    const char* text = std::getenv(name);
    return text != nullptr ? std::atoi(text) : vorgabe;
}

// A line to the parent process, at once.
inline void Melden(const char* zeile) {
    std::printf("%s\n", zeile);
    std::fflush(stdout);
}

// Waits until the parent kills the process.
[[noreturn]] inline void Warten() {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// Every text printed on the report's page.
inline std::vector<QString> SeitenTexte(const report::ListReport& r, int seite = 0) {
    std::vector<QString> out;
    for (const report::PageOp& op : r.Pages().GetPage(seite).ops) {
        if (const auto* t = std::get_if<report::TextOp>(&op)) out.push_back(t->text);
    }
    return out;
}

// Page 1 as screenshots/<name>.png and .pdf beside the test program.
inline void SeiteSpeichern(report::ListReport& r, const char* name) {
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots/");
    QDir().mkpath(dir);
    r.PageImage(0, 100).save(dir + QString::fromLatin1(name) + QStringLiteral(".png"));
    ASSERT_TRUE(r.ExportPdf(dir + QString::fromLatin1(name) + QStringLiteral(".pdf")));
}

}  // namespace testsupport
