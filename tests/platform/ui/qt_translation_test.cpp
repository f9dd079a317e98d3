// Qt's own texts speak German once the application object is made: the
// standard buttons of a message box and the file dialog's labels; a missing
// translation leaves Qt's English and nothing fails.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "platform/ui/qt_translation.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(QtUebersetzung, StandardButtonsAndFileDialogSpeakGerman) {
    QMessageBox frage;
    EXPECT_EQ(frage.addButton(QMessageBox::Yes)->text(), QStringLiteral("&Ja"));
    EXPECT_EQ(frage.addButton(QMessageBox::No)->text(), QStringLiteral("&Nein"));
    EXPECT_EQ(frage.addButton(QMessageBox::Cancel)->text(), QStringLiteral("Abbrechen"));

    QFileDialog datei(nullptr, QStringLiteral("Speichern"));
    datei.setOption(QFileDialog::DontUseNativeDialog);
    datei.setAcceptMode(QFileDialog::AcceptSave);
    const QLabel* suchenIn = datei.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    ASSERT_NE(suchenIn, nullptr);
    EXPECT_EQ(suchenIn->text(), QStringLiteral("Suchen in:"));
    const QLabel* dateiname = datei.findChild<QLabel*>(QStringLiteral("fileNameLabel"));
    ASSERT_NE(dateiname, nullptr);
    EXPECT_EQ(dateiname->text(), QStringLiteral("Datei&name:"));
}

TEST(QtUebersetzung, AMissingTranslationIsNoFailure) {
    testsupport::TempDir leer;
    EXPECT_FALSE(ui::QtUebersetzungLaden(QString::fromStdString(leer.path().string())));
    QMessageBox frage;
    // The German one loaded at the start stays.
    EXPECT_EQ(frage.addButton(QMessageBox::Yes)->text(), QStringLiteral("&Ja"));
}

}  // namespace
