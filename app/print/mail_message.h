#pragma once
// Handing a message with attachments to the desktop's mail client: the
// message is a MIME file (.eml, marked unsent) that the client opens for the
// user to check and send.
//
// Layout: headers and body lines end in CR LF; "X-Unsent: 1"; To and
// Subject as RFC 2047 encoded words when they hold more than ASCII;
// multipart/mixed of a UTF-8 text part and one part per attachment, every
// part Base64 in lines of 76 characters; attachment names as RFC 2231
// parameters (filename*=UTF-8''...).

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/cp1252.h"

namespace print {

using rtl::AnsiString;

struct TMailAnfrage {
    AnsiString An, Betreff, Text;
    // Full paths of the files to attach.
    std::vector<AnsiString> Anlagen;
};

// The request from name=value pairs: "to", "subject", "body" and
// "attachment0", "attachment1", ... up to the first missing number; a pair
// with an empty value counts as missing.
TMailAnfrage MailAnfrageAusPaaren(const std::vector<std::pair<AnsiString, AnsiString>>& paare);

// Standard Base64 with "=" padding, without line breaks.
std::string Base64(const std::string& daten);

// The .eml text; false with the message when an attachment cannot be read.
bool MailNachricht(const TMailAnfrage& anfrage, std::string& eml, AnsiString& fehler);

struct TMailErgebnis {
    bool Uebergeben = false;
    // Where the message file lies (also when the hand-over failed).
    AnsiString Pfad;
    AnsiString Fehler;
};

class TMailClient {
public:
    virtual ~TMailClient() = default;
    virtual TMailErgebnis Senden(const TMailAnfrage& anfrage) = 0;
};

// The desktop's client: the message goes into a fresh temporary folder
// ("Belvora-Mail-XXXXXX", only the user may enter it) and is opened with
// the program the desktop has for .eml files. The desktop's opener returns
// before the mail program has read the file and says nothing when it has,
// so the folder stays until the program's next start
// (MailOrdnerAufraeumen).
class TDesktopMailClient : public TMailClient {
public:
    TMailErgebnis Senden(const TMailAnfrage& anfrage) override;
};

// The prefix of the hand-over folders in the temporary folder.
inline constexpr const char* kMailOrdnerPraefix = "Belvora-Mail-";

// Removes the hand-over folders of earlier runs from tempOrdner: only
// folders of this user (no links), and only those older than mindestAlter,
// so a mail program that was handed a message a moment ago can still read
// it. The number removed.
int MailOrdnerAufraeumen(const std::string& tempOrdner, std::chrono::seconds mindestAlter);
// The same for the temporary folder of the system, with the age the
// program's start uses (ten minutes).
int MailOrdnerAufraeumen();

// The client in use (the desktop's unless one is set; null restores it).
TMailClient& MailClient();
void SetMailClient(TMailClient* client);

}  // namespace print
