/*
 * Builds a mail with its attachments as MIME text, stores it in a new temporary folder and asks
 * the desktop to open it. MailAnfrageAusPaaren makes the request, and TDesktopMailClient::Senden
 * passes it to MailNachricht before it creates any folder, so an unreadable attachment leaves
 * nothing on disk. The folders outlive the call; MailOrdnerAufraeumen later finds them by their
 * name prefix and age. Callers reach the client through MailClient, which SetMailClient can
 * redirect.
 */
#include "app/print/mail_message.h"

#include <nettle/base64.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>

#include "platform/rtl/file_replace.h"
#include "platform/ui/qt_text.h"

namespace print {
namespace {

constexpr const char* kCrLf = "\r\n";

// Control characters below 0x20 fail as well. A subject holding a line break is thus sent as
// Base64 and cannot start a header line of its own.
bool NurAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80 || c < 0x20) return false;
    return true;
}

std::string Utf8(const AnsiString& text) {
    return rtl::Cp1252ToUtf8(text);
}

// RFC 2047: one encoded word per 45 bytes of UTF-8 (60 Base64 characters),
// split between characters, folded onto continuation lines.
std::string Kopfwert(const AnsiString& text) {
    const std::string u = Utf8(text);
    if (NurAscii(u)) return u;
    std::string out;
    size_t p = 0;
    while (p < u.size()) {
        // Steps back while the next word would begin with a continuation byte. If bytes 44 and 45
        // form one character, n drops from 45 to 44 and the whole character opens the next word. A
        // character has at most three such bytes, so p still advances.
        size_t n = std::min<size_t>(45, u.size() - p);
        while (p + n < u.size() && (static_cast<unsigned char>(u[p + n]) & 0xC0) == 0x80) --n;
        // Readers drop the white space between adjacent encoded words, so the fold does not show
        // up in the decoded text.
        if (!out.empty()) out += std::string(kCrLf) + " ";
        out += "=?UTF-8?B?" + Base64(u.substr(p, n)) + "?=";
        p += n;
    }
    return out;
}

// RFC 2231 extended value: UTF-8, every byte outside the unreserved set
// percent-encoded.
std::string Parameterwert(const std::string& utf8) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "UTF-8''";
    // c must be unsigned: a negative value would make c >> 4 a negative index into hex. The two
    // bytes of "ü", C3 BC, become "%C3%BC".
    for (unsigned char c : utf8) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string Zeilen76(const std::string& b64) {
    std::string out;
    // 100 characters give lines of 76 and 24; an empty text gives no line at all.
    for (size_t p = 0; p < b64.size(); p += 76) out += b64.substr(p, 76) + kCrLf;
    return out;
}

std::string Inhaltstyp(const QString& name) {
    const QString ext = QFileInfo(name).suffix().toLower();
    if (ext == QLatin1String("xml")) return "application/xml";
    if (ext == QLatin1String("pdf")) return "application/pdf";
    return "application/octet-stream";
}

TMailClient* eingesetzt = nullptr;

}  // namespace

std::string Base64(const std::string& daten) {
    // Exactly the encoded length, since the raw encoder adds no terminating null: four characters
    // for every three bytes begun, so 4 bytes give 8.
    std::string out(BASE64_ENCODE_RAW_LENGTH(daten.size()), '\0');
    base64_encode_raw(out.data(), daten.size(), reinterpret_cast<const uint8_t*>(daten.data()));
    return out;
}

TMailAnfrage MailAnfrageAusPaaren(const std::vector<std::pair<AnsiString, AnsiString>>& paare) {
    // The first pair with the name wins; a name that is missing yields an empty text, which also
    // ends the attachment loop below.
    auto wert = [&](const AnsiString& name) -> AnsiString {
        for (const auto& [n, v] : paare)
            if (n == name) return v;
        return {};
    };
    TMailAnfrage a;
    a.An = wert("to");
    a.Betreff = wert("subject");
    a.Text = wert("body");
    for (int i = 0;; ++i) {
        const AnsiString pfad = wert("attachment" + std::to_string(i));
        if (pfad.empty()) break;
        a.Anlagen.push_back(pfad);
    }
    return a;
}

bool MailNachricht(const TMailAnfrage& anfrage, std::string& eml, AnsiString& fehler) {
    // The underscore in the boundary does not occur in standard Base64, so no line of an encoded
    // body can be mistaken for it.
    const std::string grenze =
        "----=_Teil_" + QUuid::createUuid().toString(QUuid::Id128).toStdString();
    // Built apart from eml and moved there at the end, so a failure leaves the caller's text as it
    // was.
    std::string m;
    m += std::string("X-Unsent: 1") + kCrLf;
    if (!anfrage.An.empty()) m += "To: " + Kopfwert(anfrage.An) + kCrLf;
    m += "Subject: " + Kopfwert(anfrage.Betreff) + kCrLf;
    m += std::string("MIME-Version: 1.0") + kCrLf;
    m += "Content-Type: multipart/mixed; boundary=\"" + grenze + "\"" + kCrLf;
    m += kCrLf;
    m += "--" + grenze + kCrLf;
    m += std::string("Content-Type: text/plain; charset=UTF-8") + kCrLf;
    // The second line break makes the empty line that ends the part's headers.
    m += std::string("Content-Transfer-Encoding: base64") + kCrLf + kCrLf;
    m += Zeilen76(Base64(Utf8(anfrage.Text)));
    for (const AnsiString& pfad : anfrage.Anlagen) {
        const QString q = ui::ToQt(pfad);
        QFile f(q);
        // One unreadable attachment fails the whole message rather than being left out of it.
        if (!f.open(QIODevice::ReadOnly)) {
            fehler = "Anlage kann nicht gelesen werden: " + pfad;
            return false;
        }
        const QByteArray inhalt = f.readAll();
        const std::string name = QFileInfo(q).fileName().toStdString();
        m += "--" + grenze + kCrLf;
        m += "Content-Type: " + Inhaltstyp(q) + kCrLf;
        m += "Content-Disposition: attachment; filename*=" + Parameterwert(name) + kCrLf;
        m += std::string("Content-Transfer-Encoding: base64") + kCrLf + kCrLf;
        m += Zeilen76(Base64(inhalt.toStdString()));
    }
    // The trailing "--" marks the end of the last part.
    m += "--" + grenze + "--" + kCrLf;
    eml = std::move(m);
    return true;
}

TMailErgebnis TDesktopMailClient::Senden(const TMailAnfrage& anfrage) {
    TMailErgebnis e;
    std::string eml;
    if (!MailNachricht(anfrage, eml, e.Fehler)) return e;
    // The name has to begin with kMailOrdnerPraefix, or the cleanup would not find the folder.
    // QTemporaryDir replaces the six X with characters of its own.
    QTemporaryDir ordner(QDir::tempPath() + QLatin1Char('/') + QLatin1StringView(kMailOrdnerPraefix) +
                         QStringLiteral("XXXXXX"));
    ordner.setAutoRemove(false);  // the mail client reads it after we return
    if (!ordner.isValid()) {
        e.Fehler = "Die Nachricht kann nicht abgelegt werden.";
        return e;
    }
    const QString pfad = ordner.filePath(QStringLiteral("Nachricht.eml"));
    // The folder is fresh and the process's own; the file is made anew all
    // the same, never through anything at its name.
    if (rtl::WriteNewFile(QFile::encodeName(pfad).toStdString(), eml) != 0) {
        e.Fehler = "Die Nachricht kann nicht abgelegt werden.";
        return e;
    }
    e.Pfad = ui::FromQt(pfad);
    // If the desktop does not open the file, Uebergeben is false while Fehler stays empty and Pfad
    // is set; the earlier failures set Fehler and leave Pfad empty.
    e.Uebergeben = QDesktopServices::openUrl(QUrl::fromLocalFile(pfad));
    return e;
}

int MailOrdnerAufraeumen(const std::string& tempOrdner, std::chrono::seconds mindestAlter) {
    namespace fs = std::filesystem;
    const std::string praefix = kMailOrdnerPraefix;
    const auto grenze = std::chrono::system_clock::now() - mindestAlter;
    int entfernt = 0;
    std::error_code ec;
    // With the error code the iterator does not throw when a folder cannot be read: a missing
    // tempOrdner gives 0, and an error on the way ends the loop with the count so far.
    for (fs::directory_iterator it(tempOrdner, ec), ende; !ec && it != ende; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // rfind from position 0 can match only at the start, which makes this a prefix test.
        if (name.rfind(praefix, 0) != 0) continue;
        // Never through a link, never another user's folder.
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
            continue;
        }
        // With ten minutes, a folder last modified 9 minutes ago stays and one of 11 minutes goes.
        if (std::chrono::system_clock::from_time_t(info.st_mtime) > grenze) continue;
        // Separate from ec, so a folder that cannot be removed does not end the loop. It is not
        // counted either, even if part of its contents is gone.
        std::error_code fehler;
        if (fs::remove_all(it->path(), fehler) != static_cast<std::uintmax_t>(-1) && !fehler) ++entfernt;
    }
    return entfernt;
}

int MailOrdnerAufraeumen() {
    return MailOrdnerAufraeumen(QDir::tempPath().toStdString(), std::chrono::minutes(10));
}

TMailClient& MailClient() {
    // Created on the first call and kept until the program ends, so the reference returned stays
    // valid.
    static TDesktopMailClient desktop;
    return eingesetzt != nullptr ? *eingesetzt : desktop;
}

// Keeps only the pointer and takes no ownership: the client must live until another one or null is
// set.
void SetMailClient(TMailClient* client) {
    eingesetzt = client;
}

}  // namespace print
