// The mail message file: headers of more than ASCII as encoded words, the
// request from name=value pairs, an attachment that cannot be read.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/print/mail_message.h"
#include "platform/rtl/ansi_literal.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace rtl::literals;
using rtl::AnsiString;

TEST(MailMessage, PairsHeadersAndAttachments) {
    // The values go in as CP1252, where \xfc is one byte for "ü". "attachment2" has a path but
    // stands behind the empty "attachment1", so it is not taken over.
    const print::TMailAnfrage a = print::MailAnfrageAusPaaren(
        {{"to", "m\xfcller@example.de"},
         {"subject",
          AnsiString("Rechnung für März – Übersicht über alle Leistungen des Jahres"_ansi)},
         {"body", "Hallo"},
         {"attachment0", "/x/a.xml"},
         {"attachment1", ""},
         {"attachment2", "/x/c.xml"}});
    EXPECT_EQ(a.An, "m\xfcller@example.de");
    ASSERT_EQ(a.Anlagen.size(), 1u) << "the list ends at the first empty number";

    testsupport::TempDir dir;
    const std::string pfad = dir.File("R.xml");
    // The unnamed stream is destroyed at the end of the statement, so the file is complete before
    // the message is built.
    std::ofstream(pfad, std::ios::binary) << "<a/>";
    print::TMailAnfrage b = a;
    // The parsed path was just a name; the message needs a file that exists.
    b.Anlagen = {pfad};
    std::string eml;
    AnsiString fehler;
    ASSERT_TRUE(print::MailNachricht(b, eml, fehler)) << fehler;
    // The single byte \xfc must have become the UTF-8 pair c3 bc before the Base64 step.
    EXPECT_NE(eml.find("To: =?UTF-8?B?" + print::Base64("m\xc3\xbcller@example.de") + "?=\r\n"),
              std::string::npos)
        << eml;
    // A long subject is split into words of whole characters on folded lines.
    const size_t s = eml.find("Subject: ");
    // Cuts the header out up to "MIME-Version", so this relies on that header coming right after
    // the subject.
    const std::string subject = eml.substr(s, eml.find("\r\nMIME-Version") - s);
    EXPECT_NE(subject.find("?=\r\n =?UTF-8?B?"), std::string::npos) << subject;
    std::string decoded;
    for (size_t p = subject.find("=?UTF-8?B?"); p != std::string::npos;
         p = subject.find("=?UTF-8?B?", p + 1)) {
        // 10 is the length of "=?UTF-8?B?"; the Base64 text runs from there to the next "?=".
        const size_t a0 = p + 10;
        const QByteArray teil = QByteArray::fromBase64(
            QByteArray::fromStdString(subject.substr(a0, subject.find("?=", a0) - a0)));
        // Decoded word by word, because the joined bytes would be valid again even if an "ü" had
        // been cut in two. fromUtf8 puts U+FFFD in place of broken sequences.
        EXPECT_FALSE(QString::fromUtf8(teil).contains(QChar(0xFFFD))) << "split inside a character";
        decoded += teil.toStdString();
    }
    EXPECT_EQ(decoded, rtl::Cp1252ToUtf8(b.Betreff));
    EXPECT_NE(eml.find("filename*=UTF-8''R.xml\r\n"), std::string::npos);

    // A missing attachment fails the whole message, and the error names its path.
    b.Anlagen = {dir.File("fehlt.xml")};
    EXPECT_FALSE(print::MailNachricht(b, eml, fehler));
    EXPECT_EQ(fehler, "Anlage kann nicht gelesen werden: " + dir.File("fehlt.xml"));
}

// The hand-over folders of earlier runs go at the next start; a young one
// (its mail program may still be reading), a link and other names stay.
TEST(MailMessage, HandOverFoldersOfEarlierRunsAreRemoved) {
    namespace fs = std::filesystem;
    testsupport::TempDir tmp;
    const fs::path alt = tmp.path() / "Belvora-Mail-alt123";
    const fs::path jung = tmp.path() / "Belvora-Mail-jung45";
    const fs::path fremd = tmp.path() / "Anderes-Mail-x";
    const fs::path ziel = tmp.path() / "ziel";
    for (const fs::path& p : {alt, jung, fremd, ziel}) fs::create_directories(p);
    std::ofstream(alt / "Nachricht.eml", std::ios::binary) << "X-Unsent: 1\r\n";
    std::ofstream(ziel / "bleibt.txt", std::ios::binary) << "x";
    // If the clean-up followed this link, "bleibt.txt" in its target would be lost.
    fs::create_symlink(ziel, tmp.path() / "Belvora-Mail-link");
    const auto vorStunden = fs::file_time_type::clock::now() - std::chrono::hours(2);
    // Must come after the file is written into the folder, since creating an entry renews the
    // folder's own time. Two hours is well past the ten minutes allowed below.
    fs::last_write_time(alt, vorStunden);

    EXPECT_EQ(print::MailOrdnerAufraeumen(tmp.path().string(), std::chrono::minutes(10)), 1);
    EXPECT_FALSE(fs::exists(alt));
    EXPECT_TRUE(fs::exists(jung));
    EXPECT_TRUE(fs::exists(fremd));
    EXPECT_TRUE(fs::exists(ziel / "bleibt.txt"));
    EXPECT_TRUE(fs::is_symlink(tmp.path() / "Belvora-Mail-link"));
}

}  // namespace
