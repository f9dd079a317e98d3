/*
 * Maps the interface's error codes to their texts through one constant table, searched linearly.
 * ErrorTableText goes from code to text, while ErrorTableCount and ErrorTableCode together let a
 * caller walk the codes by index. No lookup fails: an unlisted code and an index out of range both
 * lead to the unknown error. The table is fixed at compile time and never changes, so the
 * functions share no mutable state.
 */
#include "engine/access/error_table.h"

#include <array>

#include "platform/rtl/ansi_literal.h"

namespace zad {

namespace {

using namespace rtl::literals;

// Text is only a view. As the table is constexpr, its views can point only to static storage, so a
// text handed out stays valid for the whole run. Texts with umlauts or ß carry the _ansi suffix;
// the plain ones are pure ASCII, which has the same bytes in Windows-1252.
struct TErrorEntry {
    int16_t Code;
    std::string_view Text;
};

// In the order the table has always been built; lookup takes the first
// entry of a code.
constexpr std::array<TErrorEntry, 68> kErrorTable{{
    {1, "Unbekannter Fehler"},
    {0, "Kein Fehler"},
    {-1, "Cannot open table"},
    {-2, "Zuwenig Speicher"},
    {-3, "Modul kann nicht geöffnet werden"_ansi},
    {-5, "Ungültiger Datensatz"_ansi},
    {-7, "Ungültiger Ausdruck"_ansi},
    {-10, "Unbekannte Tabellenspalte"},
    {-11, "Datensatz existiert nicht"},
    {-12, "Falsches Passwort"},
    {-14, "Tabelle kann nicht erzeugt werden"},
    {-15, "Ungültiger Zugriff"_ansi},
    {-16, "Der Index existiert nicht"},
    {-17, "Ungültiger Relation Handle"_ansi},
    {-18, "Ungültige Index Definition"_ansi},
    {-19, "Die Funktion kann in diesem Kontext nicht aufgerufen werden"},
    {-20, "Kann Datensatz nicht löschen"_ansi},
    {-21, "Restrukturierung der Tabelle fehlgeschlagen"},
    {-22, "Die Relation verfügt über keine RecordId Spalte"_ansi},
    {-23, "Spalte hat nicht den korrekten Datentyp"},
    {-25, "Kann Datensatz nicht in die Tabelle schreiben"},
    {-26, "Datensatz verstößt gegen Eindeutigkeits-Beschränkung"_ansi},
    {-27, "Der Index wird noch benutzt"},
    {-30, "Die Datenbank-Tabelle ist nur zum Lesen geöffnet"_ansi},
    {-31, "Auf die Tabelle kann im Moment nicht zugegriffen werden"},
    {-32, "Index nicht verfügbar"_ansi},
    {-33, "Datensatz ist Null"},
    {-38, "Der Datensatz wurde nicht geändert"_ansi},
    {-40, "Die Prozedur existiert nicht"},
    {-41, "Das Module existiert nicht"},
    {-42, "Die Prozedur existiert bereits"},
    {-43, "Der Bezeichner ist kein gültiger ZezarAD Bezeichner"_ansi},
    {-44, "Ungültige Suchbedingung"_ansi},
    {-45, "Die Relation ist bereits geöffnet"_ansi},
    {-46, "Fehler beim Ausführen des SQL-Befehls"_ansi},
    {-47, "Die Datenbank-Tabelle ist gesperrt"},
    {-48, "Index kann nicht gelöscht werden"_ansi},
    {-49, "Relation kann nicht geschlossen werden"},
    {-50, "Fehlerhafter Equate Join"},
    {-51, "Tabelle kann nicht gelöscht werden"_ansi},
    {-52, "Relationstabelle (*.rel) nicht gefunden"},
    {-53, "Sitzung konnte nicht angelegt werden"},
    {-54, "Datei existiert bereits, Verzeichnis nicht gefunden oder kein Schreibrecht"},
    {-55, "Ein Blob/Memo-Transfer läuft bereits"_ansi},
    {-56, "Kein aktiver Blob/Memo-Transfer"},
    {-57, "Datensatz ist nicht im Editiermodus"},
    {-58, "Datenbank nicht gefunden"},
    {-59, "Der SQL-Befehl hat einen Fehler in Zeile %d, Spalte %d"},
    {-60, "Das SQL-Kommando kann nicht ausgeführt werden"_ansi},
    {-61, "Fehler beim Kompilieren"},
    {-62, "Fehler beim Ausführen des Programms"_ansi},
    {-63, "Transaktion kann nicht gestartet oder beendet werden"},
    {-64, "SQL-Befehl konnte nicht vorbereitet werden"},
    {-100, "Fehler in ZezarAD Engine"},
    {-101, "Der Handle der Tabelle ist ungültig"_ansi},
    {-102,
     "In der Datenbank-Engine ist ein Fehler aufgetreten. Bitte sichern Sie ihre Arbeit und "
     "starten Sie die Anwendung neu"},
    {-103, "Der übergebene Puffer ist zu klein für die Daten."_ansi},
    {-104, "Der Statement-Handle ist ungültig"_ansi},
    {-105, "Der Sitzungs-Handle ist ungültig"_ansi},
    {-106, "Der Datenbank-Server ist nicht verfügbar"_ansi},
    {-107, "Diese Funktion wird vom Datenbank-Server nicht unterstüzt"_ansi},
    {-108, "Es ist ein Kommunikationsfehler mit dem Datenbank-Server aufgetreten"},
    {-109, "Der Datenbank-Server nimmt keine weiteren Verbindungen an"},
    {-201, "Fehler beim Lesen aus Tabelle"},
    {-202, "Die Programmversionen von ZezarAD Server und Client sind nicht kompatibel"},
    {-203, "Unspezifizierter Fehler"},
    {-204, "Export fehlgeschlagen"},
    {-205, "Import fehlgeschlagen"},
}};

}  // namespace

std::string_view ErrorTableText(int16_t code) {
    // The codes have gaps and do not follow a strict order (1 comes before 0), so the search goes
    // entry by entry and cannot use the code as an index. The text comes back as stored: that of
    // -59 still contains its two %d for the caller to fill in.
    for (const TErrorEntry& entry : kErrorTable) {
        if (entry.Code == code) return entry.Text;
    }
    // The fallback relies on position, not on the code: code 1 must remain the first entry. A code
    // in a gap, such as -4, therefore reads "Unbekannter Fehler".
    return kErrorTable[0].Text;
}

int32_t ErrorTableCount() {
    return static_cast<int32_t>(kErrorTable.size());
}

int16_t ErrorTableCode(int32_t index) {
    // Valid indexes run from 0 to 67. Anything else yields code 1, which is also the proper answer
    // for index 0, so a caller has to bound its loop by ErrorTableCount and cannot wait for a
    // special end value.
    if (index < 0 || index >= ErrorTableCount()) return kZadUnknownError;
    return kErrorTable[static_cast<size_t>(index)].Code;
}

}  // namespace zad
