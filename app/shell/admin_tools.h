#pragma once
// The administrator tools: the chooser TFAdmintools ("Administratorwerkzeuge")
// with its twelve items, and the tools that need no form of their own.
//
// Only the user "Admin" runs them, never while a document is edited. The
// document list is closed while a tool runs; afterwards it is reopened and
// the main window shows the list, also when the tool failed (its error is
// shown).

#include <QDialog>

#include <memory>

#include "platform/rtl/cp1252.h"

namespace Ui {
class TFAdmintools;
}

class QRadioButton;

namespace dac {
class TZadTable;
}

namespace shell {

class TFormHaupt;

class TFAdmintools : public QDialog {
    Q_OBJECT
public:
    static constexpr int kAnzahl = 12;
    static constexpr int kFormulareditor = 5;

    explicit TFAdmintools(TFormHaupt* haupt);
    ~TFAdmintools() override;

    // The checked item (0..11).
    int ItemIndex() const;
    void SetItemIndex(int index);
    QRadioButton& Item(int index);
    // Whether the item's tool is there (forms of other parts register
    // themselves); "Starten" is enabled only for an available item.
    static bool Verfuegbar(int index);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void StartenFreigeben();

    std::unique_ptr<Ui::TFAdmintools> ui;
    QRadioButton* items_[kAnzahl] = {};
};

// "&Werkzeuge zur Administration".
void WerkzeugezurAdministration(TFormHaupt& haupt);
// Runs the tool of an item (the list is closed and reopened around it).
void WerkzeugAusfuehren(TFormHaupt& haupt, int item);

// The table Artikel on the main form's tool table ttb, shared and
// unfiltered (the long-text tools and the article import).
dac::TZadTable& ArtikelOeffnen(TFormHaupt& haupt);

// Items 3, 4, 7, 8, 9 and 11. Item 3 adds the dunning texts a client lacks
// (standard_texts.h), never replacing or doubling one.
void StandardtextbausteineAnlegen(TFormHaupt& haupt);
void StandardzahlungsbedingungenAnlegen(TFormHaupt& haupt);
void WortsuchbaeumeLoeschen(TFormHaupt& haupt);
void LangtexteAlsRtf(TFormHaupt& haupt);
void LangtexteStandardschrift(TFormHaupt& haupt);
void LangtexteLoeschen(TFormHaupt& haupt);

}  // namespace shell
