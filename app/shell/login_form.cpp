#include "app/shell/login_form.h"

#include <algorithm>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "app/shell/colours.h"
#include "app/shell/main_form.h"
#include "app/shell/password.h"
#include "app/shell/password_form.h"
#include "app/shell/program_paths.h"
#include "app/shell/workstation_settings.h"
#include "platform/db/field.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFLogin.h"
#include "ui_TFormHaupt.h"

namespace shell {
namespace {

using ui::FromQt;
using ui::ToQt;

// The password a user chose: its hash, or the text itself where the
// column is too narrow for a hash (an old file another workstation kept
// the upgrade from widening).
AnsiString Gespeichert(const db::TField& field, const AnsiString& password) {
    AnsiString hash = PasswortHash(password);
    return field.Size() >= static_cast<int>(hash.size()) ? hash : password;
}

}  // namespace

TFLogin::TFLogin(TFormHaupt* haupt)
    : QDialog(haupt), haupt_(*haupt), ui(std::make_unique<Ui::TFLogin>()) {
    ui->setupUi(this);
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] {
        BitBtn1Click();
        done(ui::mrOk);
    });
    // Return in the name box logs in as in the password box (where the
    // dialog's default button takes it): the editable combo box keeps the
    // key to itself. The typed name is no new entry of the list.
    ui->ENutzer->setInsertPolicy(QComboBox::NoInsert);
    connect(ui->ENutzer->lineEdit(), &QLineEdit::returnPressed, ui->BitBtn1, &QPushButton::click);
}

TFLogin::~TFLogin() = default;

void TFLogin::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TFLogin::FormShow() {
    dac::TZadTable& users = haupt_.TBUser;
    if (!users.Active()) users.Open();
    AnsiString name = "Admin";
    if (!NachMandantenwechsel) {
        TArbeitsplatz store(haupt_.RegModus, ArbeitsplatzOrdner(haupt_.Datenpfad), Rechnername());
        AnsiString letzter;
        // A settings file written before anybody logged in names nobody.
        if (store.LetzterBenutzerLesen(letzter) && !letzter.empty() && letzter != kKeinBenutzer) {
            name = letzter;
        }
    }
    haupt_.AktBenutzer = kKeinBenutzer;
    ui->ENutzer->clear();
    for (users.First(); !users.Eof(); users.Next()) {
        ui->ENutzer->addItem(ToQt(users.FieldByName("Name")->AsString()));
    }
    ui->ENutzer->setEditText(ToQt(name));
    ui->EPasswort->clear();
    ui->ENutzer->setFocus();
}

void TFLogin::BitBtn1Click() {
    dac::TZadTable& users = haupt_.TBUser;
    if (!users.Active()) users.Open();
    const AnsiString name = FromQt(ui->ENutzer->currentText());
    const AnsiString password = FromQt(ui->EPasswort->text());
    // A password set before such characters were refused was stored with
    // "?" in their place: typed again it still matches (it keeps working),
    // but so would any other such characters, so it is replaced at once.
    const bool ersetzen = !ui::FitsAnsi(ui->EPasswort->text());
    for (users.First(); !users.Eof(); users.Next()) {
        if (users.FieldByName("Name")->AsString() != name) continue;
        db::TField& stored = *users.FieldByName("Passwort");
        const AnsiString value = stored.AsString();
        if (!PasswortPruefen(password, value)) continue;
        if (password.empty() || ersetzen) {
            // Nobody goes on without a password (or with one that any
            // characters outside the code page match): the user sets one
            // now, or is not logged in.
            TFPasswort& form = haupt_.Formular<TFPasswort>();
            form.Vorbereiten(name, ersetzen);
            if (ui::Dialogs().ShowModal(form) != ui::mrOk) break;
            users.Edit();
            stored.SetAsString(Gespeichert(stored, form.Passwort()));
            users.Post();
        } else if (!IstPasswortHash(value)) {
            // A password still in the clear is hashed now, where the column
            // holds the hash (older files get wider columns by the upgrade).
            const AnsiString hash = Gespeichert(stored, password);
            if (hash != password) {
                users.Edit();
                stored.SetAsString(hash);
                users.Post();
            }
        }
        Uebernehmen();
        break;
    }
    users.Close();
}

void TFLogin::Uebernehmen() {
    dac::TZadTable& u = haupt_.TBUser;
    TFormHaupt& h = haupt_;
    auto text = [&](const char* field) { return u.FieldByName(field)->AsString(); };
    auto number = [&](const char* field) { return u.FieldByName(field)->AsInteger(); };
    auto flag = [&](const char* field) { return u.FieldByName(field)->AsBoolean(); };

    h.AktBenutzer = text("Name");
    h.IstAdmin = text("Admin") == "J";
    h.ErfassungNeuAktiv = !flag("ErfAlt");
    TUserEinst& e = h.UserEinst;
    e.NichtSichern = flag("NichtSichern");
    e.KeineToolbox = flag("KeineToolbox");
    e.SortierungKunden = text("SortierungKunden");
    e.SortierungLieferanten = text("SortierungLieferanten");
    e.SortierungArtikel = text("SortierungArtikel");
    e.SortierungAdr = text("SortierungAdr");
    e.SortierungGAusw = text("SortierungGAusw");
    e.SortierungProjekte = text("SortierungProjekte");
    e.Jahr = number("Jahr");
    e.FTop = number("FTop");
    e.FLeft = number("FLeft");
    e.FWidth = number("FWidth");
    e.FHeight = number("FHeight");

    e.NotizenZeigen = !flag("KeineNotizen");
    h.NotizenUebernehmen(e.NotizenZeigen ? text("Notizen") : AnsiString());

    Ui::TFormHaupt& c = h.Controls();
    const int splitter = number("Splitter");
    // Never narrower than its check boxes: their captions show whole.
    c.Panel11->setFixedWidth(std::max(splitter < 10 ? 185 : splitter, c.Panel11->minimumSizeHint().width()));

    db::TStringList projekte;
    projekte.SetText(text("LetztPrj"));
    c.CBLetztPrj->clear();
    for (const AnsiString& line : projekte.Items()) c.CBLetztPrj->addItem(ToQt(line));
    c.CBLetztPrj->setCurrentIndex(c.CBLetztPrj->count() > 0 ? 0 : -1);

    if (db::TField* noUpdate = u.FindField("NoUpdate")) {
        h.PositionsdialogDirekt = noUpdate->AsBoolean();
    }

    h.Rechte = AnsiString(80, 'N');
    const AnsiString rechte = text("Rechte");
    for (size_t i = 0; i < rechte.size() && i < 80; ++i) h.Rechte[i] = rechte[i];

    if (number("GAuswColor") == number("GAuswColorF")) {
        if (h.Standardfarben) h.Standardfarben();
    } else {
        Faerben(*c.GAusw, number("GAuswColor"), number("GAuswColorF"));
        Faerben(*c.TW, number("TWColor"), number("TWColorF"));
        Faerben(*c.Panel5, number("TWColor"), number("TWColorF"));
    }
    const AnsiString custom = text("CustomColor");
    if (!custom.empty()) h.CustomColor = custom;
}

}  // namespace shell
