// Every form of forms/, laid out at the size it opens with on the screen
// the program is made for (1024 x 768, the default fonts), fits the screen,
// shows each caption of its labels, check boxes and buttons whole, and has
// no two widgets over each other; each of its date boxes is the program's.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDir>
#include <QLabel>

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
        for (const std::string& paar : testsupport::UeberdeckteWidgets(*form)) fehler += f.Name + ": " + paar + "\n";
        testsupport::SaveScreenshot(*form, "form-" + f.Name + ".png");
        form->close();
    }
    EXPECT_TRUE(fehler.empty()) << fehler;
}

// The check itself: two shown, named siblings over each other are found;
// side by side, hidden, unnamed or in different parents they are not.
TEST(Formulare, UeberdeckteWidgetsWerdenGefunden) {
    QWidget fenster;
    fenster.setObjectName(QStringLiteral("Fenster"));
    fenster.resize(400, 200);
    const auto label = [&fenster](QWidget* eltern, const char* name, QRect wo) {
        auto* l = new QLabel(QStringLiteral("Text"), eltern != nullptr ? eltern : &fenster);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(wo);
        return l;
    };
    label(nullptr, "Steuerfrei", QRect(10, 10, 200, 20));
    label(nullptr, "Brutto", QRect(150, 10, 200, 20));
    label(nullptr, "Daneben", QRect(10, 30, 100, 20));
    label(nullptr, "DanebenRechts", QRect(110, 30, 100, 20));
    label(nullptr, "Versteckt", QRect(10, 30, 100, 20))->hide();
    label(nullptr, "", QRect(10, 30, 100, 20));
    auto* feld = new QWidget(&fenster);
    feld->setObjectName(QStringLiteral("Feld"));
    feld->setGeometry(0, 100, 400, 100);
    label(feld, "Innen", QRect(10, 0, 100, 20));
    fenster.show();
    EXPECT_EQ(testsupport::UeberdeckteWidgets(fenster), std::vector<std::string>{"Brutto und Steuerfrei überdecken sich"});
}

// Every date box of every form takes a typed date as typed (date_edit.h).
TEST(Formulare, JedesDatumsfeldIstDasDesProgramms) {
    std::string fehler;
    int felder = 0;
    for (const auto& f : testsupport::Formulare()) {
        std::unique_ptr<QWidget> form = f.Bauen();
        for (QDateTimeEdit* d : form->findChildren<QDateTimeEdit*>()) {
            ++felder;
            if (!d->inherits("ui::TDatumEdit") && !d->inherits("ui::TDatumZeitEdit")) {
                fehler += f.Name + ": " + d->objectName().toStdString() + "\n";
            }
        }
    }
    EXPECT_GT(felder, 30);
    EXPECT_TRUE(fehler.empty()) << fehler;
}

}  // namespace
