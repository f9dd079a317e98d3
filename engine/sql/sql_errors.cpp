/*
 * Builds the message text of parser errors and raises semantic ones. The public constructors
 * compose their text with a helper first, then pass it to the protected ESqlParser constructor,
 * which alone fills the position, code and line fields.
 */
#include "engine/sql/sql_errors.h"

#include <string>

#include "engine/storage/engine_messages.h"

namespace zad {

namespace {

std::string ParserMessage(int16_t code, std::string_view argument, int32_t row, int32_t column) {
    return "SQL syntax error at row " + std::to_string(row) + ", column " + std::to_string(column) +
           ": " + FormatEngineMessage(code, argument);
}

std::string UnexpectedMessage(std::string_view expected, std::string_view found, int32_t row,
                              int32_t column) {
    std::string message = "\"";
    message.append(expected).append("\" expected at row ").append(std::to_string(row));
    message.append(", column ").append(std::to_string(column)).append(".\r\n\"");
    message.append(found).append("\" found");
    return message;
}

}  // namespace

// Only lineText is moved here: argument is needed twice, for the message and for the field, and
// the order in which the two uses are evaluated is unspecified.
ESqlParser::ESqlParser(int16_t code, AnsiString argument, int32_t row, int32_t column,
                       AnsiString lineText)
    : ESqlParser(ParserMessage(code, argument, row, column), code, argument, row, column,
                 std::move(lineText)) {}

ESqlParser::ESqlParser(const std::string& message, int16_t code, AnsiString argument, int32_t row,
                       int32_t column, AnsiString lineText)
    : EZadException(message),
      Row(row),
      Column(column),
      Code(code),
      Argument(std::move(argument)),
      LineText(std::move(lineText)),
      LinePosition(column) {}

// The expected text also becomes Argument, so a handler can read both sides without parsing the
// message; kCode does not supply the wording.
EZadSqlUnexpectedToken::EZadSqlUnexpectedToken(AnsiString expected, AnsiString found, int32_t row,
                                               int32_t column, AnsiString lineText)
    : ESqlParser(UnexpectedMessage(expected, found, row, column), kCode, expected, row, column,
                 std::move(lineText)),
      FoundText(found) {}

void RaiseSqlCommand(int16_t code, const WideString& text) {
    throw ESqlCommand(code, text);
}

}  // namespace zad
