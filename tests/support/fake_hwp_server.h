/*
 * Plays an automation server from scripted data: the App object hands out table and project
 * objects, a project its document object, and that its position object. These objects hold a
 * reference to the server and at most a name, while cursors, open numbers and close counters sit
 * in the server, so two objects for the same thing share their state. A served call first passes
 * Enter, which logs it and raises the scripted faults, and then works on the data. To read a
 * position a caller goes through suchen, Bearbeiten, Dokument, bearbeiten, Position and bearbeiten
 * in this order.
 */
#pragma once
// A scripted automation server of the other trade program: source tables
// by code (records of field -> value), each with its current record, the
// answer of "Angemeldet", and faults (a member missing, a call failing
// after n calls, a hook run inside a call). Every call is logged as
// "Angemeldet", "Table(KND)", "KND.ErsterSatz", "KND.feld(Nummer)".
//
// Projects of the server (Projekte, by number text) hold documents (header
// fields, positions). The project object finds them ("Projekt.suchen(12)",
// which also makes the "PRJ" record of that number current), opens one
// ("Projekt.Bearbeiten"), hands out its document object ("Dokument.
// bearbeiten(1)", "Dokument.Feld(Dokumenttyp)") and that its position
// object ("Position.bearbeiten(2)", "Position.Menge"). After "schliessen"
// a document or project still answers "offen" true as often as
// DokumentOffen / ProjektOffen say (-1: for ever).

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/masterdata/hwp_automation.h"

namespace testsupport {

// Tests set the public members and read back Log, Created and OffenGeantwortet. The objects and
// the installed factory refer to the server by reference, so it must outlive them.
class FakeHwpServer {
public:
    using Record = std::map<std::string, db::TVariant>;

    // A code without an entry acts as a table of no records, since lookups create it empty.
    std::map<std::string, std::vector<Record>> Tables;
    db::TVariant Angemeldet = int32_t{0};
    // Members (as logged, without arguments: "Angemeldet", "KND.naechstersatz")
    // that the server lacks.
    std::set<std::string> Missing;
    // The call (as logged, without arguments) that fails on its nth time.
    std::string FailCall;
    int FailAt = 0;
    // Run inside every call, before it answers.
    std::function<void(const std::string&)> OnCall;
    std::vector<std::string> Log;
    // False: calls are not logged (long benchmark runs).
    bool Protokollieren = true;
    bool Created = false;

    // Documents and positions are numbered from 0, so bearbeiten(1) opens the second one.
    struct Dokument {
        Record Kopf;
        // Each position's members ("Positionstyp", "Text", "Menge" ...).
        std::vector<Record> Positionen;
    };
    std::map<std::string, std::vector<Dokument>> Projekte;
    // Copied into a counter by schliessen, so a later change does not affect a close already made.
    int DokumentOffen = 0;
    int ProjektOffen = 0;
    // Polls of "offen" answered true after a "schliessen", as they came.
    int OffenGeantwortet = 0;

    // Installs this server as the factory's; the program's comes back at
    // the end.
    struct Installed {
        // The factory in force at the start, put back by the destructor. Nested scopes must
        // therefore end in reverse order.
        hwp::Factory before;
        explicit Installed(FakeHwpServer& s) : before(hwp::AutomationFactory()) {
            hwp::AutomationFactory() = [&s](const std::string& progId) -> std::unique_ptr<hwp::Object> {
                // A foreign program id is refused before Created is set, so Created tells that the
                // right server was asked for.
                if (progId != hwp::kProgId) throw hwp::AutomationError(progId, "unbekannt");
                s.Created = true;
                return std::make_unique<App>(s);
            };
        }
        ~Installed() { hwp::AutomationFactory() = before; }
    };

    // Counts entries equal to the whole text, arguments included: "KND.feld" does not match
    // "KND.feld(Nummer)".
    int Count(const std::string& entry) const {
        int n = 0;
        for (const std::string& l : Log) n += l == entry ? 1 : 0;
        return n;
    }

private:
    // Index of the current record; it may stand at or past the end, which means no current record.
    struct Cursor {
        size_t current = 0;
    };
    std::map<std::string, Cursor> cursors_;
    std::map<std::string, int> calls_;
    // The project the search found and the one opened; the document open.
    std::string gefunden_;
    std::string offenesProjekt_;
    bool projektOffen_ = false;
    int projektRest_ = 0;
    // Number of the opened document, -1 for none. It stays after schliessen, so fields can still
    // be read while dokumentOffen_ is false.
    int dokument_ = -1;
    bool dokumentOffen_ = false;
    int dokumentRest_ = 0;
    int position_ = -1;

    // The order matters: a call is logged even when it then fails, and the hook can change Missing
    // or FailCall in time for the same call. member is the name without arguments that faults are
    // matched against, entry the logged form.
    void Enter(const std::string& member, const std::string& entry) {
        if (Protokollieren) Log.push_back(entry);
        if (OnCall) OnCall(entry);
        if (Missing.count(member) != 0) throw hwp::AutomationError(member, "Unbekannter Name");
        // Calls count from 1, and just those named by FailCall count. With FailAt 3 the first two
        // pass, the third throws and the fourth passes again; 0 lets them all pass.
        if (!FailCall.empty() && member == FailCall && ++calls_[member] == FailAt) {
            throw hwp::AutomationError(member, "Der Server antwortet nicht");
        }
    }

    class TableObject : public hwp::Object {
    public:
        TableObject(FakeHwpServer& s, std::string code) : s_(s), code_(std::move(code)) {}
        db::TVariant Call(const std::string& member, const hwp::Args&) override {
            const std::string m = code_ + "." + member;
            s_.Enter(m, m);
            std::vector<Record>& rows = s_.Tables[code_];
            // A new cursor stands on record 0, so the first record is current even without
            // ErsterSatz.
            Cursor& c = s_.cursors_[code_];
            if (member == "ErsterSatz") {
                c.current = 0;
                return {};
            }
            if (member == "naechstersatz") {
                // Stepping past the end raises nothing here. With two records the second step from
                // the first leaves current at 2, and the next feld fails.
                ++c.current;
                return {};
            }
            if (member == "anzahl") return static_cast<int32_t>(rows.size());
            throw hwp::AutomationError(member, "Unbekannter Name");
        }
        db::TVariant Get(const std::string& member, const db::TVariant& index) override {
            const std::string m = code_ + "." + member;
            s_.Enter(m, m + "(" + index.AsString() + ")");
            // Both spellings are served, but Log, Missing and FailCall see them as different
            // members.
            if (member != "feld" && member != "Feld") throw hwp::AutomationError(member, "Unbekannter Name");
            std::vector<Record>& rows = s_.Tables[code_];
            const Cursor& c = s_.cursors_[code_];
            if (c.current >= rows.size()) throw hwp::AutomationError(member, "Kein aktueller Satz");
            auto f = rows[c.current].find(index.AsString());
            // An absent field reads as an empty string, so a test learns of a misspelt field by
            // its value and not by an error.
            return f == rows[c.current].end() ? db::TVariant(rtl::AnsiString()) : f->second;
        }
        std::unique_ptr<hwp::Object> CallObject(const std::string& member, const hwp::Args&) override {
            throw hwp::AutomationError(member, "Unbekannter Name");
        }
        std::unique_ptr<hwp::Object> GetObject(const std::string& member, const db::TVariant&) override {
            throw hwp::AutomationError(member, "Unbekannter Name");
        }

    private:
        FakeHwpServer& s_;
        std::string code_;
    };

    // Answers "offen": open, or closed but still reported open a while.
    bool Offen(bool& offen, int& rest) {
        // With rest 2 after closing, two polls answer true and the third false. A negative rest is
        // not counted down, so it keeps answering true. Polls while really open are not counted.
        if (offen) return true;
        if (rest == 0) return false;
        if (rest > 0) --rest;
        ++OffenGeantwortet;
        return true;
    }
    std::vector<Dokument>& Dokumente() { return Projekte[offenesProjekt_]; }
    Dokument& Offenes() {
        std::vector<Dokument>& d = Dokumente();
        // bearbeiten takes any number; the range is checked here, so a wrong one shows at the
        // first access to the document's data.
        if (dokument_ < 0 || static_cast<size_t>(dokument_) >= d.size()) {
            throw hwp::AutomationError("Dokument", "Kein Dokument offen");
        }
        return d[static_cast<size_t>(dokument_)];
    }

    // The base of the three objects: a member call logged with its
    // arguments, refused when unknown.
    class Teil : public hwp::Object {
    public:
        Teil(FakeHwpServer& s, std::string name) : s_(s), name_(std::move(name)) {}
        // The public calls build the log entry, pass Enter and then hand over to Lesen, Objekt or
        // Aufruf, so a derived class supplies just the answers of its members and need not repeat
        // the logging or the faults.
        db::TVariant Get(const std::string& member, const db::TVariant& index) override {
            const std::string m = name_ + "." + member;
            s_.Enter(m, m + "(" + index.AsString() + ")");
            return Lesen(member, index);
        }
        std::unique_ptr<hwp::Object> CallObject(const std::string& member, const hwp::Args&) override {
            const std::string m = name_ + "." + member;
            s_.Enter(m, m);
            return Objekt(member);
        }
        std::unique_ptr<hwp::Object> GetObject(const std::string& member, const db::TVariant&) override {
            throw hwp::AutomationError(member, "Unbekannter Name");
        }
        db::TVariant Call(const std::string& member, const hwp::Args& args) override {
            const std::string m = name_ + "." + member;
            std::string entry = m;
            if (!args.empty()) {
                entry += "(";
                for (size_t i = 0; i < args.size(); ++i) {
                    const db::TVariant& a = args[i];
                    // An array argument is logged by its first item: 2 and an array starting with
                    // 7 give "(2,7)".
                    entry += (i > 0 ? "," : "") + (a.IsArray() ? a.Item(0).AsString() : a.AsString());
                }
                entry += ")";
            }
            s_.Enter(m, entry);
            return Aufruf(member, args);
        }

    protected:
        virtual db::TVariant Aufruf(const std::string& member, const hwp::Args& args) = 0;
        virtual db::TVariant Lesen(const std::string& member, const db::TVariant&) {
            throw hwp::AutomationError(member, "Unbekannter Name");
        }
        virtual std::unique_ptr<hwp::Object> Objekt(const std::string& member) {
            throw hwp::AutomationError(member, "Unbekannter Name");
        }
        FakeHwpServer& s_;
        std::string name_;
    };

    class PositionObject : public Teil {
    public:
        explicit PositionObject(FakeHwpServer& s) : Teil(s, "Position") {}

    protected:
        db::TVariant Aufruf(const std::string& member, const hwp::Args& args) override {
            // Fetched first, so even Anzahl and bearbeiten fail while no document is open.
            std::vector<Record>& p = s_.Offenes().Positionen;
            if (member == "Anzahl") return static_cast<int32_t>(p.size());
            if (member == "bearbeiten") {
                s_.position_ = args.at(0).AsInteger();
                return true;
            }
            if (s_.position_ < 0 || static_cast<size_t>(s_.position_) >= p.size()) {
                throw hwp::AutomationError(member, "Keine Position offen");
            }
            const Record& r = p[static_cast<size_t>(s_.position_)];
            // Any other name counts as a field of the position, and one it lacks reads as empty.
            auto f = r.find(member);
            return f == r.end() ? db::TVariant(rtl::AnsiString()) : f->second;
        }
    };

    class DocumentObject : public Teil {
    public:
        explicit DocumentObject(FakeHwpServer& s) : Teil(s, "Dokument") {}

    protected:
        db::TVariant Aufruf(const std::string& member, const hwp::Args& args) override {
            if (member == "Anzahl") return static_cast<int32_t>(s_.Dokumente().size());
            if (member == "Bearbeiten" || member == "bearbeiten") {
                s_.dokument_ = args.at(0).AsInteger();
                s_.dokumentOffen_ = true;
                s_.dokumentRest_ = 0;
                return true;
            }
            if (member == "offen") return s_.Offen(s_.dokumentOffen_, s_.dokumentRest_);
            if (member == "schliessen") {
                s_.dokumentOffen_ = false;
                s_.dokumentRest_ = s_.DokumentOffen;
                return {};
            }
            throw hwp::AutomationError(member, "Unbekannter Name");
        }
        db::TVariant Lesen(const std::string& member, const db::TVariant& index) override {
            if (member != "Feld") throw hwp::AutomationError(member, "Unbekannter Name");
            const Record& r = s_.Offenes().Kopf;
            auto f = r.find(index.AsString());
            return f == r.end() ? db::TVariant(rtl::AnsiString()) : f->second;
        }
        std::unique_ptr<hwp::Object> Objekt(const std::string& member) override {
            if (member != "Position") throw hwp::AutomationError(member, "Unbekannter Name");
            // Fetching the position object forgets the current position, also for position objects
            // handed out before, so bearbeiten must come before the fields.
            s_.position_ = -1;
            return std::make_unique<PositionObject>(s_);
        }
    };

    class ProjectObject : public Teil {
    public:
        explicit ProjectObject(FakeHwpServer& s) : Teil(s, "Projekt") {}

    protected:
        db::TVariant Aufruf(const std::string& member, const hwp::Args& args) override {
            if (member == "suchen") {
                // The number is the first item of an array passed as the second argument.
                const std::string nr = args.at(1).Item(0).AsString();
                // A failed search leaves the earlier find and the PRJ cursor as they were.
                if (s_.Projekte.count(nr) == 0) return false;
                s_.gefunden_ = nr;
                std::vector<Record>& prj = s_.Tables["PRJ"];
                for (size_t i = 0; i < prj.size(); ++i) {
                    // With several records of this number the last one becomes current; with none
                    // the cursor stays.
                    if (prj[i]["Nummer"].AsString() == nr) s_.cursors_["PRJ"].current = i;
                }
                return true;
            }
            if (member == "Bearbeiten") {
                // Opens what the last successful search found; the arguments are not looked at.
                s_.offenesProjekt_ = s_.gefunden_;
                s_.projektOffen_ = true;
                s_.projektRest_ = 0;
                // Document numbers belong to a project, so one from the project before must not
                // carry over.
                s_.dokument_ = -1;
                return true;
            }
            if (member == "offen") return s_.Offen(s_.projektOffen_, s_.projektRest_);
            if (member == "schliessen") {
                s_.projektOffen_ = false;
                s_.projektRest_ = s_.ProjektOffen;
                return {};
            }
            throw hwp::AutomationError(member, "Unbekannter Name");
        }
        std::unique_ptr<hwp::Object> Objekt(const std::string& member) override {
            if (member != "Dokument") throw hwp::AutomationError(member, "Unbekannter Name");
            return std::make_unique<DocumentObject>(s_);
        }
    };

    class App : public hwp::Object {
    public:
        explicit App(FakeHwpServer& s) : s_(s) {}
        db::TVariant Call(const std::string& member, const hwp::Args&) override {
            s_.Enter(member, member);
            if (member == "Angemeldet") return s_.Angemeldet;
            throw hwp::AutomationError(member, "Unbekannter Name");
        }
        db::TVariant Get(const std::string& member, const db::TVariant&) override {
            // Logged first, then refused: the root object has no readable properties.
            s_.Enter(member, member);
            throw hwp::AutomationError(member, "Unbekannter Name");
        }
        std::unique_ptr<hwp::Object> CallObject(const std::string& member, const hwp::Args&) override {
            s_.Enter(member, member);
            if (member == "Projekt") return std::make_unique<ProjectObject>(s_);
            throw hwp::AutomationError(member, "Unbekannter Name");
        }
        std::unique_ptr<hwp::Object> GetObject(const std::string& member, const db::TVariant& index) override {
            s_.Enter(member, member + "(" + index.AsString() + ")");
            if (member != "Table") throw hwp::AutomationError(member, "Unbekannter Name");
            return std::make_unique<TableObject>(s_, index.AsString());
        }

    private:
        FakeHwpServer& s_;
    };
};

}  // namespace testsupport
