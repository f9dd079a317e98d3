#pragma once
// A mail client that keeps what it was given: the request and the message
// file's text, and answers as told.

#include <string>
#include <vector>

#include "app/print/mail_message.h"

namespace testsupport {

class FakeMailClient : public print::TMailClient {
public:
    FakeMailClient() { print::SetMailClient(this); }
    ~FakeMailClient() override { print::SetMailClient(nullptr); }
    FakeMailClient(const FakeMailClient&) = delete;
    FakeMailClient& operator=(const FakeMailClient&) = delete;

    print::TMailErgebnis Senden(const print::TMailAnfrage& anfrage) override {
        anfragen.push_back(anfrage);
        print::TMailErgebnis e;
        std::string eml;
        if (!print::MailNachricht(anfrage, eml, e.Fehler)) return e;
        nachrichten.push_back(eml);
        e.Pfad = "/tmp/fake/Nachricht.eml";
        e.Uebergeben = uebergeben;
        return e;
    }

    bool uebergeben = true;
    std::vector<print::TMailAnfrage> anfragen;
    std::vector<std::string> nachrichten;
};

}  // namespace testsupport
