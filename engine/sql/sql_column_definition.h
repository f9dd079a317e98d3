#pragma once
// A column definition as SQL writes it: the data type of CREATE TABLE and
// ALTER TABLE columns and the target type of CAST.

#include <cstdint>
#include <memory>

#include "engine/sql/sql_expression.h"

namespace zad {

class TZadSqlColumnDefinition : public TzfObject {
public:
    explicit TZadSqlColumnDefinition(uint8_t sqlType = 0) : SqlType(sqlType) {}
    TZadSqlColumnDefinition(const TZadSqlColumnDefinition& other);
    ~TZadSqlColumnDefinition() override;

    WideString Name;
    uint8_t SqlType = 0;  // SQL type code; 0 for none
    // The characters of CHAR, VARCHAR, WCHAR and VARWCHAR.
    int32_t Size = 0;
    // The precision of the float types (4) and of TIME (3), the first
    // number of AUTOINC (1).
    int32_t Parameter = 0;
    // AUTOINC's text, the table of LINK and RELATION, ENUM's values joined
    // by ",".
    WideString ParameterText;
    bool Nullable = true;
    std::unique_ptr<TZadExpression> DefaultValue;
};

}  // namespace zad
