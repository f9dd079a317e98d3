/*
 * Copies a column definition member by member, cloning the default value's expression because each
 * definition owns its own; a missing default stays null.
 */
#include "engine/sql/sql_column_definition.h"

namespace zad {

TZadSqlColumnDefinition::TZadSqlColumnDefinition(const TZadSqlColumnDefinition& other)
    : TzfObject(other),
      Name(other.Name),
      SqlType(other.SqlType),
      Size(other.Size),
      Parameter(other.Parameter),
      ParameterText(other.ParameterText),
      Nullable(other.Nullable),
      DefaultValue(other.DefaultValue ? other.DefaultValue->Clone() : nullptr) {}

TZadSqlColumnDefinition::~TZadSqlColumnDefinition() = default;

}  // namespace zad
