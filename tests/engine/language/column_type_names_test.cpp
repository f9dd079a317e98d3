/*
 * Checks sample column type codes against their names, from -1 for NULL up to 21; codes outside
 * that range give an empty text and no error.
 */
#include "engine/language/column_type_names.h"

#include <gtest/gtest.h>

using namespace zad;

TEST(ColumnTypeNames, NamedByCodeFromMinusOne) {
    EXPECT_EQ(ColumnTypeName(-1), "NULL");
    EXPECT_EQ(ColumnTypeName(0), "Char");
    EXPECT_EQ(ColumnTypeName(1), "string");
    EXPECT_EQ(ColumnTypeName(14), "<Direct>");
    EXPECT_EQ(ColumnTypeName(17), "TimeStamp");
    EXPECT_EQ(ColumnTypeName(21), "Guid");
    EXPECT_EQ(ColumnTypeName(22), "");
    EXPECT_EQ(ColumnTypeName(-2), "");
    EXPECT_EQ(ColumnTypeName(255), "");
}
