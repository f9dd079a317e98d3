// The log window's saving (Windows-1252 lines with CR LF, a file that
// cannot be written) and the date-range dialog's start dates.

#include "app/shell/log_window.h"

#include <gtest/gtest.h>

#include <QDateEdit>
#include <QPlainTextEdit>

#include <fstream>
#include <iterator>
#include <string>

#include "app/shell/date_range_form.h"
#include "platform/rtl/ansi_literal.h"
#include "tests/app/shell/admin_client.h"
#include "ui_TDatueb.h"
#include "ui_TFProtokoll.h"

namespace {

using namespace rtl::literals;

class LogWindowTest : public testsupport::AdminClientTest {};

TEST_F(LogWindowTest, SavesTheLinesAsWindows1252WithCrLfAndNamesAFileItCannotWrite) {
    auto& protokoll = haupt_->Formular<shell::TFProtokoll>();
    protokoll.Controls().Memo1->setPlainText(QStringLiteral("Projekt 1 übernommen\nFertig ....."));
    protokoll.show();
    testsupport::SaveScreenshot(protokoll, "TFProtokoll.png");
    const auto datei = dir_.path() / "protokoll.txt";
    {
        testsupport::ScriptedDialogs dialogs;
        dialogs.ExpectFile(QString::fromStdString(datei.string()));
        testsupport::Click(protokoll, "BitBtn1");
        dialogs.Verify();
    }
    // Opened in binary mode, so that the line ends are compared byte for byte.
    std::ifstream in(datei, std::ios::binary);
    // The line feed between the two lines becomes CR LF, and the last line gets one as well
    // although the memo's text ends without it.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              std::string("Projekt 1 übernommen\r\nFertig .....\r\n"_ansi));

    // The folder "fehlt" does not exist, so the file cannot be created. Speichern then reports the
    // path and returns false. The message is compared by its beginning, since the reason that
    // follows the colon is not fixed here.
    const auto ordner = dir_.path() / "fehlt" / "protokoll.txt";
    testsupport::ScriptedDialogs dialogs;
    dialogs.ExpectFile(QString::fromStdString(ordner.string()));
    messages_.ExpectStart("Fehler ...", "Die Datei " + ordner.string() + " kann nicht geschrieben werden: ");
    EXPECT_FALSE(protokoll.Speichern());
    messages_.Verify();
}

TEST_F(LogWindowTest, TheDateRangeStartsAtToday) {
    auto& datueb = haupt_->Formular<shell::TDatueb>();
    datueb.show();
    // The expected day is a constant, so the program's clock has to stand at that day while the
    // test runs.
    EXPECT_EQ(datueb.Controls().DateVon1->date(), QDate(2026, 12, 13));
    EXPECT_EQ(datueb.Controls().DateBis1->date(), QDate(2026, 12, 13));
    testsupport::SaveScreenshot(datueb, "TDatueb.png");
    datueb.close();
}

}  // namespace
