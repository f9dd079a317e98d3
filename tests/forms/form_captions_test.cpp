// Every form of forms/, laid out at the size it opens with on the screen
// the program is made for (1024 x 768, the default fonts), fits the screen
// and shows each caption of its labels, check boxes and buttons whole.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>

#include <set>
#include <string>

#include "platform/ui/dialog_runner.h"
#include "tests/forms/form_list.h"
#include "tests/support/ui/caption_check.h"
#include "tests/support/ui/scripted_ui.h"

namespace {

TEST(Formulare, JedesFormularAusForms) {
    std::set<std::string> angemeldet;
    for (const auto& f : testsupport::Formulare()) angemeldet.insert(f.Name);
    std::set<std::string> dateien;
    for (const QString& datei : QDir(QStringLiteral(BELVORA_FORMS_DIR)).entryList({QStringLiteral("*.ui")})) {
        dateien.insert(datei.chopped(3).toStdString());
    }
    EXPECT_GT(dateien.size(), 100u);
    EXPECT_EQ(angemeldet, dateien);
}

TEST(Formulare, JedeBeschriftungPasstBei1024x768) {
    const QSize bildschirm(testsupport::kBildschirmBreite, testsupport::kBildschirmHoehe);
    std::string fehler;
    for (const auto& f : testsupport::Formulare()) {
        std::unique_ptr<QWidget> form = f.Bauen();
        ui::FensterBegrenzen(*form, bildschirm);
        form->show();
        QCoreApplication::processEvents();
        if (form->width() > bildschirm.width() || form->height() > bildschirm.height()) {
            fehler += f.Name + ": " + std::to_string(form->width()) + " x " + std::to_string(form->height()) +
                      " passt nicht auf den Bildschirm\n";
        }
        for (const std::string& text : testsupport::AbgeschnitteneTexte(*form)) fehler += f.Name + ": " + text + "\n";
        testsupport::SaveScreenshot(*form, "form-" + f.Name + ".png");
        form->close();
    }
    EXPECT_TRUE(fehler.empty()) << fehler;
}

}  // namespace
