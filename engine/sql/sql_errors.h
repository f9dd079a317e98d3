#pragma once
// The exceptions of the SQL layer.
//
//   ESqlParser             a syntax error, with the row, the column and the
//                          line of the token at which it was found; message
//                          "SQL syntax error at row %d, column %d: " and the
//                          engine text of Code with Argument in its "%s".
//   EZadSqlUnexpectedToken a token of another kind than the grammar expected
//                          (code 56, Argument the expected kind's display
//                          text); message "\"%s\" expected at row %d, column
//                          %d.\r\n\"%s\" found".
//   ESqlCommand            a semantic error of a statement or expression node:
//                          an engine error (code and text) like any other.

#include <cstdint>

#include "engine/storage/engine_error.h"

namespace zad {

class ESqlParser : public EZadException {
public:
    ESqlParser(int16_t code, AnsiString argument, int32_t row, int32_t column, AnsiString lineText);

    int32_t Row;
    int32_t Column;
    int16_t Code;
    AnsiString Argument;
    AnsiString LineText;
    int32_t LinePosition;

protected:
    // For subclasses that compose their own message.
    ESqlParser(const std::string& message, int16_t code, AnsiString argument, int32_t row,
               int32_t column, AnsiString lineText);
};

class EZadSqlUnexpectedToken : public ESqlParser {
public:
    static constexpr int16_t kCode = 56;

    EZadSqlUnexpectedToken(AnsiString expected, AnsiString found, int32_t row, int32_t column,
                           AnsiString lineText);

    AnsiString FoundText;
};

class ESqlCommand : public EZadEngine {
public:
    using EZadEngine::EZadEngine;
};

[[noreturn]] void RaiseSqlCommand(int16_t code, const WideString& text = {});

}  // namespace zad
