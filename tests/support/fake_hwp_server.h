#pragma once
// A scripted automation server of the other trade program: source tables
// by code (records of field -> value), each with its current record, the
// answer of "Angemeldet", and faults (a member missing, a call failing
// after n calls, a hook run inside a call). Every call is logged as
// "Angemeldet", "Table(KND)", "KND.ErsterSatz", "KND.feld(Nummer)".

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/masterdata/hwp_automation.h"

namespace testsupport {

class FakeHwpServer {
public:
    using Record = std::map<std::string, db::TVariant>;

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
    bool Created = false;

    // Installs this server as the factory's; the program's comes back at
    // the end.
    struct Installed {
        hwp::Factory before;
        explicit Installed(FakeHwpServer& s) : before(hwp::AutomationFactory()) {
            hwp::AutomationFactory() = [&s](const std::string& progId) -> std::unique_ptr<hwp::Object> {
                if (progId != hwp::kProgId) throw hwp::AutomationError(progId, "unbekannt");
                s.Created = true;
                return std::make_unique<App>(s);
            };
        }
        ~Installed() { hwp::AutomationFactory() = before; }
    };

    int Count(const std::string& entry) const {
        int n = 0;
        for (const std::string& l : Log) n += l == entry ? 1 : 0;
        return n;
    }

private:
    struct Cursor {
        size_t current = 0;
    };
    std::map<std::string, Cursor> cursors_;
    std::map<std::string, int> calls_;

    void Enter(const std::string& member, const std::string& entry) {
        Log.push_back(entry);
        if (OnCall) OnCall(entry);
        if (Missing.count(member) != 0) throw hwp::AutomationError(member, "Unbekannter Name");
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
            Cursor& c = s_.cursors_[code_];
            if (member == "ErsterSatz") {
                c.current = 0;
                return {};
            }
            if (member == "naechstersatz") {
                ++c.current;
                return {};
            }
            if (member == "anzahl") return static_cast<int32_t>(rows.size());
            throw hwp::AutomationError(member, "Unbekannter Name");
        }
        db::TVariant Get(const std::string& member, const db::TVariant& index) override {
            const std::string m = code_ + "." + member;
            s_.Enter(m, m + "(" + index.AsString() + ")");
            if (member != "feld" && member != "Feld") throw hwp::AutomationError(member, "Unbekannter Name");
            std::vector<Record>& rows = s_.Tables[code_];
            const Cursor& c = s_.cursors_[code_];
            if (c.current >= rows.size()) throw hwp::AutomationError(member, "Kein aktueller Satz");
            auto f = rows[c.current].find(index.AsString());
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

    class App : public hwp::Object {
    public:
        explicit App(FakeHwpServer& s) : s_(s) {}
        db::TVariant Call(const std::string& member, const hwp::Args&) override {
            s_.Enter(member, member);
            if (member == "Angemeldet") return s_.Angemeldet;
            throw hwp::AutomationError(member, "Unbekannter Name");
        }
        db::TVariant Get(const std::string& member, const db::TVariant&) override {
            s_.Enter(member, member);
            throw hwp::AutomationError(member, "Unbekannter Name");
        }
        std::unique_ptr<hwp::Object> CallObject(const std::string& member, const hwp::Args&) override {
            s_.Enter(member, member);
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
