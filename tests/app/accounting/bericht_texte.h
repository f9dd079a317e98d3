#pragma once
// What a recorded list report drew: the texts of a page in order, runs of
// them, and page 1 saved as a PNG beside the test program.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>

#include <algorithm>
#include <variant>
#include <vector>

#include "platform/report/list_report.h"

namespace testsupport {

inline std::vector<QString> Texte(const report::ListReport& r, int seite = 0) {
    std::vector<QString> out;
    for (const report::PageOp& op : r.Pages().GetPage(seite).ops) {
        if (const auto* t = std::get_if<report::TextOp>(&op)) out.push_back(t->text);
    }
    return out;
}

// Whether the texts hold want as a run in this order (others between).
inline bool Folge(const std::vector<QString>& texte, const std::vector<QString>& want) {
    size_t i = 0;
    for (const QString& t : texte) {
        if (i < want.size() && t == want[i]) ++i;
    }
    return i == want.size();
}

inline bool Enthaelt(const std::vector<QString>& texte, const QString& text) {
    return std::find(texte.begin(), texte.end(), text) != texte.end();
}

// Page 1 (and, when asked, the whole report as PDF) into "screenshots".
inline void BerichtBild(report::ListReport& r, const QString& name, bool pdf = false) {
    const QString ordner = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(ordner);
    EXPECT_TRUE(r.PageImage(0, 100).save(ordner + QLatin1Char('/') + name + QStringLiteral(".png")));
    if (pdf) {
        EXPECT_TRUE(r.ExportPdf(ordner + QLatin1Char('/') + name + QStringLiteral(".pdf")));
    }
}

}  // namespace testsupport
