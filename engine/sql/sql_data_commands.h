#pragma once
// DELETE, INSERT and UPDATE as written:
//
//   DELETE FROM t [WHERE c]
//   INSERT INTO t [(columns)] VALUES (values) | query
//   UPDATE t SET column = value {, column = value} [WHERE c]
//
// Columns and targets are plain column references. Check binds them and
// gives each value's first factor its target column (so constants and
// parameters take the column's type); AssignValues writes the values into
// the current record of the target's accessor.

#include <memory>
#include <vector>

#include "engine/sql/sql_command.h"

namespace zad {

class TZadSearchCondition;
class TZadSqlQuery;

class TZadSqlDeleteCommand : public TZadSqlCommand {
public:
    using TZadSqlCommand::TZadSqlCommand;
    ~TZadSqlDeleteCommand() override;

    WideString GetSqlText() const override;
    // The command, then the condition.
    void AcceptVisitor(TZadSyntaxNodeVisitor& visitor) override;
    TZadSqlCommand* Bind(IZadDbContext& context, uint8_t mode) override;
    void AfterParse() override;

    std::unique_ptr<TZadSearchCondition> Condition;
};

class TZadSqlInsertCommand : public TZadSqlCommand {
public:
    using TZadSqlCommand::TZadSqlCommand;
    ~TZadSqlInsertCommand() override;

    // The target, then the source query's tables.
    WideString GetTableList() const override;
    WideString GetSqlText() const override;
    // The command, then the source query or the values.
    void AcceptVisitor(TZadSyntaxNodeVisitor& visitor) override;
    // Without listed columns, the target table's first columns, one per
    // value (ESqlCommand 50 when no open table has the target's name); with
    // a source query its check; otherwise binds column and value pairs.
    void Check(IZadDbContext& context, uint8_t mode) override;
    TZadSqlCommand* Bind(IZadDbContext& context, uint8_t mode) override;
    void AfterParse() override;

    // Each value evaluated in order into the column of the same index.
    void AssignValues();
    int ColumnCount() const { return static_cast<int>(Columns.size()); }
    WideString ColumnName(int i) const;
    TZadExpression& Value(int i) const { return *Values.at(static_cast<size_t>(i)); }
    int ValueCount() const { return static_cast<int>(Values.size()); }
    // The source becomes TABLE name.
    void SetSourceTable(std::u16string_view name);

    std::vector<std::unique_ptr<TZadExpression>> Columns;
    std::vector<std::unique_ptr<TZadExpression>> Values;
    std::unique_ptr<TZadSqlQuery> SourceQuery;
};

class TZadSqlUpdateCommand : public TZadSqlCommand {
public:
    using TZadSqlCommand::TZadSqlCommand;
    ~TZadSqlUpdateCommand() override;

    WideString GetSqlText() const override;
    // The command, then each value.
    void AcceptVisitor(TZadSyntaxNodeVisitor& visitor) override;
    // Binds each target and its value.
    void Check(IZadDbContext& context, uint8_t mode) override;
    TZadSqlCommand* Bind(IZadDbContext& context, uint8_t mode) override;
    void AfterParse() override;

    // For each target in order: its value evaluated and written, so a later
    // value sees an earlier assignment.
    void AssignValues();
    TZadExpression& Target(int i) const { return *Targets.at(static_cast<size_t>(i)); }
    int TargetCount() const { return static_cast<int>(Targets.size()); }
    TZadExpression& Value(int i) const { return *Values.at(static_cast<size_t>(i)); }
    int ValueCount() const { return static_cast<int>(Values.size()); }

    std::vector<std::unique_ptr<TZadExpression>> Targets;
    std::vector<std::unique_ptr<TZadExpression>> Values;
    std::unique_ptr<TZadSearchCondition> Condition;
};

}  // namespace zad
