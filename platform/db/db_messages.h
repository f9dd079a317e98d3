/*
 * Holds the message texts as compile-time string views, some plain and some with placeholders that
 * DatabaseErrorFmt fills in the order of its argument list. Changing the number, order or kind of
 * placeholders in a text therefore means changing the calls that raise it. Texts with umlauts
 * carry the _ansi suffix, which plain ASCII texts can do without.
 */
#pragma once
// The dataset framework's own German messages (Windows-1252). Every layer
// above raises these texts through the constants, never spelt again.

#include <string_view>

#include "platform/rtl/ansi_literal.h"

namespace db {

using namespace rtl::literals;

// The default constructor of EAbort takes this as its text.
inline constexpr std::string_view kSOperationAborted = "Vorgang abgebrochen";
inline constexpr std::string_view kSFieldNotFound = "Feld '%s' nicht gefunden";
inline constexpr std::string_view kSDataSetClosed =
    "Aktion kann auf geschlossener Datenmenge nicht ausgeführt werden"_ansi;
inline constexpr std::string_view kSDataSetOpen =
    "Aktion kann auf geöffneter Datenmenge nicht ausgeführt werden"_ansi;
inline constexpr std::string_view kSDataSetEmpty =
    "Aktion kann auf leerer Datenmenge nicht ausgeführt werden"_ansi;
inline constexpr std::string_view kSNotEditing =
    "Datenmenge weder im Editier- noch im Einfügemodus"_ansi;
inline constexpr std::string_view kSDataSetReadOnly =
    "Eine Datenmenge, die nur zum Lesen ist, kann nicht geändert werden"_ansi;
inline constexpr std::string_view kSRecordNotFound = "Datensatz nicht gefunden";
inline constexpr std::string_view kSFieldRequired = "Feld '%s' muss einen Wert haben";
inline constexpr std::string_view kSFieldReadOnly = "Feld '%s' kann nicht verändert werden"_ansi;
inline constexpr std::string_view kSInvalidIntegerValue = "'%s' ist kein gültiger Integerwert"_ansi;
inline constexpr std::string_view kSInvalidFloatValue =
    "'%s' ist kein gültiger Gleitkommawert"_ansi;
inline constexpr std::string_view kSInvalidBoolValue =
    "'%s' ist kein gültiger Boolescher Wert"_ansi;
inline constexpr std::string_view kSInvalidGuidValue = "'%s' ist keine gültige GUID"_ansi;
// Takes four arguments: the refused value, the field's display name, the lowest and the highest
// allowed value. A smallint field given 40000 fills it with 40000, the name, -32768 and 32767.
inline constexpr std::string_view kSFieldRangeError =
    "%s ist kein gültiger Wert für das Feld '%s'. Der erlaubte Bereich ist %s bis %s"_ansi;
// The display name comes first, then the type that was asked for, such as Integer, not the field's
// own type.
inline constexpr std::string_view kSFieldAccessError =
    "Auf Feld '%s' kann nicht als Typ %s zugegriffen werden"_ansi;
inline constexpr std::string_view kSDuplicateFieldName = "Doppelter Feldname '%s'";
inline constexpr std::string_view kSFieldIndexError =
    "Feldindex außerhalb des gültigen Bereichs"_ansi;
inline constexpr std::string_view kSDataSetMissing = "Feld '%s' hat keine Datenmenge";
inline constexpr std::string_view kSLookupInfoError =
    "Die Lookup-Informationen für Feld '%s' sind unvollständig"_ansi;
inline constexpr std::string_view kSCircularDataLink =
    "Zirkuläre Datenverbindungen sind nicht erlaubt"_ansi;
inline constexpr std::string_view kSParamNotFound = "Parameter '%s' nicht gefunden";
inline constexpr std::string_view kSIndexNotFound = "Index '%s' nicht gefunden";
inline constexpr std::string_view kSFieldDefNotFound = "Felddefinition '%s' nicht gefunden";
inline constexpr std::string_view kSNotSupported =
    "Die Datenmenge unterstützt diese Aktion nicht"_ansi;
// The one placeholder here that takes a number; the others expect text, so numbers are turned into
// strings before they are passed.
inline constexpr std::string_view kSListIndexError = "Listenindex überschreitet das Maximum (%d)"_ansi;

}  // namespace db
