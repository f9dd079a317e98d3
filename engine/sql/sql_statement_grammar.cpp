// The statement half of the grammar: the dispatch, queries with set
// operations, SELECT with its joins, the data-changing and the
// data-definition statements, and the statement loop.

#include "engine/sql/sql_column_definition.h"
#include "engine/sql/sql_data_commands.h"
#include "engine/sql/sql_definition_commands.h"
#include "engine/sql/sql_parser.h"
#include "engine/sql/sql_query.h"
#include "engine/sql/sql_search_condition.h"
#include "engine/sql/sql_select_expression.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/file_names.h"
#include "engine/storage/named_defs.h"
#include "engine/storage/number_text.h"
#include "platform/rtl/exceptions.h"

namespace zad {

namespace {

constexpr int16_t kMsgSyntax = 25;
constexpr int16_t kMsgBadTableName = 58;
constexpr int16_t kMsgTooManyValues = 150;

// The widest test for a name: a string literal counts too, so a quoted string can name a table, a
// table alias or a later part of a dotted name.
bool IsNameToken(uint8_t kind) {
    return kind == tkIdentifier || kind == tkName || kind == tkString;
}

// Leaves strings out, for places where a string is not a name, such as the start of a select
// element, where it begins an expression.
bool IsIdentifierOrName(uint8_t kind) {
    return kind == tkIdentifier || kind == tkName;
}

// The words that can begin a join. OUTER is missing because it is read only after LEFT, RIGHT or
// FULL.
bool IsJoinWord(uint8_t kind) {
    return kind == tkJoin || kind == tkInner || kind == tkLeft || kind == tkRight || kind == tkFull;
}

AnsiString Narrow(std::u16string_view text) {
    return rtl::WideToAnsi(text);
}

}  // namespace

// ---- The statement loop ------------------------------------------------------------

std::unique_ptr<TZadSqlCommand> TSqlParser::FirstStatement(IZadLocalSession* session) {
    // There is no test for an empty text here: with no token to dispatch on, ParseStatement ends
    // in ParseTablePrimary, which reports that SELECT was expected.
    Start(session);
    return ParseStatementAndEnd();
}

// Carries on from the current token, so it has to follow FirstStatement on the same text. The ";"
// was already taken by ParseStatementAndEnd, which leaves either the next statement's first word
// or the end of the text; null for the latter ends the caller's loop.
std::unique_ptr<TZadSqlCommand> TSqlParser::NextStatement(IZadLocalSession* session) {
    Session = session;
    if (TokenKind == tkEndOfText) return nullptr;
    return ParseStatementAndEnd();
}

// The ";" is optional after the last statement but required between two. Anything else left over
// means that the statement method stopped early, and it is reported instead of being read as a new
// statement.
std::unique_ptr<TZadSqlCommand> TSqlParser::ParseStatementAndEnd() {
    std::unique_ptr<TZadSqlCommand> statement = ParseStatement();
    if (TokenKind == tkSemicolon) {
        Scan();
    } else if (TokenKind != tkEndOfText) {
        RaiseExpected(tkEndOfText);
    }
    return statement;
}

// Looks at the current token to choose the method. The leading word is taken here for the
// data-changing and data-definition statements, but SELECT, TABLE and "(" are left in place,
// because ParseTablePrimary has to see them to choose its own branch.
std::unique_ptr<TZadSqlCommand> TSqlParser::ParseStatement() {
    switch (TokenKind) {
        case tkDrop:
            Scan();
            return ParseDrop();
        case tkAlter:
            Scan();
            Match(tkTable);
            return ParseAlterTable();
        case tkCreate:
            Scan();
            switch (TokenKind) {
                case tkTable:
                    Scan();
                    return ParseCreateTable();
                case tkFulltextindex:
                    Scan();
                    return ParseCreateFulltextIndex();
                case tkUnique:
                    Scan();
                    Match(tkIndex);
                    return ParseCreateIndex(true);
                case tkIndex:
                    Scan();
                    return ParseCreateIndex(false);
                default:
                    // There is no break or return after this call: the switch relies on
                    // RaiseExpected not returning, or control would run on into the DELETE case.
                    RaiseExpected(tkTable);
            }
        case tkDelete:
            Scan();
            return ParseDelete();
        case tkInsert:
            Scan();
            return ParseInsert();
        case tkUpdate:
            Scan();
            // INDEX or FULLTEXTINDEX is looked at but not taken, since ParseUpdateIndex still
            // reads from it which kind was written. These words have token kinds of their own, so
            // a plain identifier after UPDATE goes to ParseUpdate.
            if (TokenKind == tkIndex || TokenKind == tkFulltextindex) return ParseUpdateIndex();
            return ParseUpdate();
        default:
            return ParseQuery();
    }
}

// ---- Queries -----------------------------------------------------------------------

std::unique_ptr<TZadSqlQuery> TSqlParser::ParseQuery() {
    // Parentheses and right-hand operands bring the parser back into these methods recursively;
    // the object stays alive until this call returns.
    TNesting nesting(*this);
    auto query = std::make_unique<TZadSqlQuery>(Session);
    query->TableExpression = ParseTableExpression();
    // ORDER BY is read once, after all set operations, and so belongs to the whole query. A
    // parenthesized operand goes through ParseTableExpression and cannot have one of its own.
    if (TokenKind == tkOrder) {
        Scan();
        Match(tkBy);
        query->OrderBy.Add(ParseSortSpecification());
        while (TokenKind == tkComma) {
            Scan();
            query->OrderBy.Add(ParseSortSpecification());
        }
    }
    return query;
}

std::unique_ptr<TZadSqlTableExpression> TSqlParser::ParseTableExpression() {
    TNesting nesting(*this);
    // INTERSECT binds tighter than UNION and EXCEPT because the operands read here are whole
    // terms. For "A UNION B INTERSECT C" the first term is A, and the expression read for Right
    // consists of the single term B INTERSECT C.
    auto expression = std::make_unique<TZadSqlTableExpression>(ParseTableTerm());
    if (TokenKind == tkUnion || TokenKind == tkExcept) {
        // Has to come before Scan, which replaces the token that tells UNION from EXCEPT.
        expression->IsUnion = TokenKind == tkUnion;
        Scan();
        if (TokenKind == tkAll) {
            expression->All = true;
            Scan();
        }
        if (TokenKind == tkCorresponding) {
            Scan();
            if (TokenKind == tkBy) {
                Scan();
                expression->CorrespondingColumns = ParseColumnList();
            }
        }
        expression->Right = ParseTableExpression();
    }
    return expression;
}

std::unique_ptr<TZadSqlTableTerm> TSqlParser::ParseTableTerm() {
    TNesting nesting(*this);
    auto term = std::make_unique<TZadSqlTableTerm>(ParseTablePrimary());
    if (TokenKind == tkIntersect) {
        Scan();
        if (TokenKind == tkAll) {
            term->All = true;
            Scan();
        }
        if (TokenKind == tkCorresponding) {
            Scan();
            if (TokenKind == tkBy) {
                Scan();
                term->CorrespondingColumns = ParseColumnList();
            }
        }
        term->Right = ParseTableTerm();
    }
    return term;
}

std::unique_ptr<TZadSqlTablePrimitive> TSqlParser::ParseTablePrimary() {
    switch (TokenKind) {
        case tkOpen: {
            Scan();
            // The parentheses leave a node of their own in the tree, so a UNION inside them can be
            // the operand of an INTERSECT, which the plain order of precedence would not allow.
            auto primary = std::make_unique<TZadSqlTableSimplePrimitive>(ParseTableExpression());
            Match(tkClose);
            return primary;
        }
        case tkTable: {
            Scan();
            // Any token names the table; the end of the text names none.
            if (TokenKind == tkEndOfText) RaiseExpected(tkName);
            // TableNameOfToken checks the token without taking it, hence the separate Scan.
            auto primary = std::make_unique<TZadSqlTableSimplePrimitive>(TableNameOfToken());
            Scan();
            return primary;
        }
        case tkSelect:
            return ParseSelect();
        default:
            // As in ParseStatement, nothing is returned after this call, because RaiseExpected is
            // relied on not to return.
            RaiseExpected(tkSelect);
    }
}

std::unique_ptr<TZadSqlSelectExpression> TSqlParser::ParseSelect() {
    auto select = std::make_unique<TZadSqlSelectExpression>(Session);
    // Takes SELECT without checking it: ParseTablePrimary comes here only when it is the current
    // token.
    Scan();
    if (TokenKind == tkTop) {
        Scan();
        if (TokenKind != tkNumber) RaiseExpected(tkNumber);
        int64_t top = 0;
        // The number is read as 64 bits and then held against the 32-bit range, so that the cast
        // below cannot cut it. 3000000000 converts but is above 2147483647 and is reported. TOP 0
        // is accepted and means the same as no TOP.
        if (TryWideToInt64(TokenText, top) != 0 || top < INT32_MIN || top > INT32_MAX) {
            RaiseAt(kMsgSyntax, TokenText);
        }
        select->Top = static_cast<int32_t>(top);
        Scan();
    }
    if (TokenKind == tkDistinct) {
        select->Distinct = true;
        Scan();
    }
    ParseSelectList(*select);
    Match(tkFrom);
    select->References.Add(ParseTableReference());
    while (TokenKind == tkComma) {
        Scan();
        select->References.Add(ParseTableReference());
    }
    if (TokenKind == tkWhere) {
        Scan();
        select->Where = ParseSearchCondition();
    }
    if (TokenKind == tkGroup) {
        Scan();
        Match(tkBy);
        select->GroupBy.push_back(ParseExpression());
        while (TokenKind == tkComma) {
            Scan();
            select->GroupBy.push_back(ParseExpression());
        }
        // RASTER is looked for only inside the GROUP BY branch, after the last grouping
        // expression. Its FROM, TO and STEP parts are all required, in this order, which is why
        // other code may test RasterFrom alone.
        if (TokenKind == tkRaster) {
            Scan();
            Match(tkFrom);
            select->RasterFrom = ParseExpression();
            Match(tkTo);
            select->RasterTo = ParseExpression();
            Match(tkStep);
            select->RasterStep = ParseExpression();
        }
    }
    // Stands outside the GROUP BY branch, so HAVING may be written alone; IsGrouped decides what
    // that means.
    if (TokenKind == tkHaving) {
        Scan();
        select->Having = ParseSearchCondition();
    }
    return select;
}

void TSqlParser::ParseSelectList(TZadSqlSelectExpression& select) {
    // A bare star has to be the whole list. In "SELECT *, a FROM t" the comma is left as the
    // current token, and ParseSelect then finds it where FROM has to be.
    if (TokenKind == tkStar) {
        Scan();
        select.AddElement(std::make_unique<TZadSqlSelectElement>(), u"");
        return;
    }
    for (;;) {
        auto element = std::make_unique<TZadSqlSelectElement>();
        // t.* is read ahead; anything else is an expression.
        SaveMark();
        bool allOfTable = false;
        // Three tokens are needed to tell "t.*" from an expression. For "t.a" the look-ahead takes
        // "t" and ".", finds no star and leaves allOfTable false; RestoreMark then goes back to
        // "t", so that ParseExpression reads the column from its start.
        if (IsIdentifierOrName(TokenKind)) {
            // Copied, because the next Scan replaces TokenText.
            const WideString table = TokenText;
            Scan();
            if (TokenKind == tkDot) {
                Scan();
                if (TokenKind == tkStar) {
                    element->TableName = table;
                    allOfTable = true;
                    Scan();
                }
            }
        }
        if (!allOfTable) {
            RestoreMark();
            element->Expression = ParseExpression();
        }
        WideString alias;
        // After AS the name is required. Without AS only a plain identifier is taken as the alias;
        // any other token ends the element and is left for the comma test and then for
        // ParseSelect's FROM.
        if (TokenKind == tkAs) {
            Scan();
            alias = ParseDottedName();
        } else if (TokenKind == tkIdentifier) {
            alias = ParseDottedName();
        }
        select.AddElement(std::move(element), alias);
        if (TokenKind != tkComma) return;
        Scan();
    }
}

// Returns the parts joined by dots in one string, so a, b and c become "a.b.c". The first part
// goes through ExpectName; the later ones may also be strings.
WideString TSqlParser::ParseDottedName() {
    ExpectName();
    WideString name = TokenText;
    Scan();
    while (TokenKind == tkDot) {
        Scan();
        if (!IsNameToken(TokenKind)) RaiseUnknownIdentifier(TokenText);
        name += u"." + TokenText;
        Scan();
    }
    return name;
}

std::unique_ptr<TZadSqlTableReference> TSqlParser::ParseTableReference() {
    TNesting nesting(*this);
    std::unique_ptr<TZadSqlTableReference> reference;
    if (TokenKind == tkOpen) {
        Scan();
        // Parentheses only group: the inner reference is used as it is, without a node of its own,
        // and may itself become the left side of a join below.
        reference = ParseTableReference();
        if (TokenKind != tkClose) RaiseExpected(tkClose);
        Scan();
    } else {
        const WideString table = ParseTableName();
        if (TokenKind == tkAs) Scan();
        WideString alias;
        // LEFT, RIGHT and the other join words have token kinds of their own, so in "t LEFT JOIN
        // u" the word LEFT is not mistaken for an alias of t.
        if (IsNameToken(TokenKind)) alias = ParseDottedName();
        reference = std::make_unique<TZadSqlTableReference>(table, alias);
    }
    // Builds a tree that grows to the left. In "a JOIN b ON x JOIN c ON y" the first round makes
    // a-b with x, and the second puts that node on the left of c with y. In "a JOIN b JOIN c ON y
    // ON x" the recursive call for the right side takes b JOIN c ON y first, and x is left for the
    // outer join.
    while (IsJoinWord(TokenKind)) {
        // Each join node is one level deeper on the left.
        nesting.Add();
        auto join = std::make_unique<TZadSqlTableReference>();
        join->SetLeft(std::move(reference));
        // Kept before Scan moves on, since the join kind is chosen from it afterwards.
        const uint8_t word = TokenKind;
        Scan();
        switch (word) {
            case tkJoin:
                join->JoinKind = kJoinInner;
                break;
            case tkInner:
                join->JoinKind = kJoinInner;
                Match(tkJoin);
                break;
            default:
                join->JoinKind = word == tkLeft    ? kJoinLeftOuter
                                 : word == tkRight ? kJoinRightOuter
                                                   : kJoinFullOuter;
                // OUTER may be left out: "LEFT JOIN" and "LEFT OUTER JOIN" give the same kind.
                // JOIN itself is required after each word except a bare JOIN.
                if (TokenKind == tkOuter) Scan();
                Match(tkJoin);
                break;
        }
        join->Right = ParseTableReference();
        // Every join needs an ON condition, inner joins included.
        Match(tkOn);
        join->JoinCondition = ParseSearchCondition();
        // Done here because TZadSqlSelectExpression::AfterParse passes the call on only to WHERE
        // and HAVING.
        join->JoinCondition->AfterParse();
        reference = std::move(join);
    }
    return reference;
}

// Takes a single token, so a dot after it is left to the caller; UPDATE INDEX and DROP INDEX use
// that dot to reach the index name.
WideString TSqlParser::ParseTableName() {
    if (!IsNameToken(TokenKind)) RaiseAt(kMsgBadTableName, u"");
    WideString name = TableNameOfToken();
    Scan();
    return name;
}

// Only checks and returns the current token; the caller has to Scan. ParseForeignKey depends on
// this, as it calls the method for the check alone and then reads the same token again.
WideString TSqlParser::TableNameOfToken() {
    // A table's files are named in Windows-1252: a character without a byte
    // there would turn into "?", and a "?" or "*" is a wildcard to the
    // folder lookup: the statement would meet another table's files.
    if (!IsStorableName(TokenText))
        RaiseAt(kMsgText, rtl::AnsiToWide(UnstorableTableNameMessage()));
    return TokenText;
}

WideString TSqlParser::IndexNameOfToken() {
    // An index's file is named "<table>!<index>.ind": as a table name.
    if (!IsStorableName(TokenText))
        RaiseAt(kMsgText, rtl::AnsiToWide(UnstorableIndexNameMessage()));
    return TokenText;
}

// Qualifiers are dropped: "(t.a, b)" gives a and b. The list cannot be empty, since a name is
// expected straight after the opening parenthesis and after each comma.
std::vector<WideString> TSqlParser::ParseColumnList() {
    Match(tkOpen);
    std::vector<WideString> columns;
    for (;;) {
        ExpectName();
        WideString column = TokenText;
        Scan();
        if (TokenKind == tkDot) {
            Scan();
            column = TokenText;
            Scan();
        }
        columns.push_back(std::move(column));
        if (TokenKind != tkComma) break;
        Scan();
    }
    Match(tkClose);
    return columns;
}

std::unique_ptr<TZadSqlSortSpecification> TSqlParser::ParseSortSpecification() {
    // Any token names the item (ORDER BY 2); the end of the text names none.
    if (TokenKind == tkEndOfText) RaiseExpected(tkName);
    // The name is kept as text, so "ORDER BY 2 DESC" gives an item named "2" with Ascending false.
    // One qualifier at most is read: in "a.b.c" the second dot is left to the caller.
    auto item = std::make_unique<TZadSqlSortSpecification>(TokenText);
    Scan();
    if (TokenKind == tkDot) {
        Scan();
        if (TokenKind == tkEndOfText) RaiseExpected(tkName);
        item->Name += u"." + TokenText;
        Scan();
    }
    if (TokenKind == tkAsc) {
        Scan();
    } else if (TokenKind == tkDesc) {
        item->Ascending = false;
        Scan();
    }
    return item;
}

// ---- DELETE, INSERT, UPDATE ----------------------------------------------------------

std::unique_ptr<TZadSqlCommand> TSqlParser::ParseDelete() {
    auto command = std::make_unique<TZadSqlDeleteCommand>(Session);
    Match(tkFrom);
    command->TableName = ParseTableName();
    // Without WHERE no condition is set on the command.
    if (TokenKind == tkWhere) {
        Scan();
        command->Condition = ParseSearchCondition();
    }
    return command;
}

std::unique_ptr<TZadSqlCommand> TSqlParser::ParseInsert() {
    auto command = std::make_unique<TZadSqlInsertCommand>(Session);
    Match(tkInto);
    command->TableName = ParseTableName();
    // Remembered because it decides further down which token the error message names as expected.
    const bool listed = TokenKind == tkOpen;
    if (listed) {
        Scan();
        for (;;) {
            std::unique_ptr<TZadExpression> column = ParseExpression();
            // Columns are read with the general expression parser and then narrowed: "a" passes,
            // while "a + 1" is parsed in full and then refused.
            if (!column->IsBareColumn()) RaiseExpected(tkName);
            command->Columns.push_back(std::move(column));
            if (TokenKind != tkComma) break;
            Scan();
        }
        Match(tkClose);
    }
    if (TokenKind == tkValues) {
        Scan();
        if (TokenKind == tkOpen) {
            ParseValueList(*command);
        } else if (TokenKind == tkSelect) {
            // The SELECT may follow VALUES or stand directly after the table name or column list;
            // both forms fill SourceQuery and leave Values empty.
            command->SourceQuery = ParseQuery();
        } else if (!listed) {
            RaiseExpected(tkOpen);
        }
    } else if (TokenKind == tkSelect) {
        command->SourceQuery = ParseQuery();
    } else {
        RaiseExpected(listed ? tkValues : tkOpen);
    }
    return command;
}

void TSqlParser::ParseValueList(TZadSqlInsertCommand& insert) {
    Match(tkOpen);
    for (;;) {
        // Tested before each value is parsed, so the message points at the first one too many:
        // with two columns and "(1, 2, 3)" it is raised at 3, when Values already holds two.
        // Without a column list there is nothing to count against here.
        if (!insert.Columns.empty() && insert.Values.size() >= insert.Columns.size()) {
            RaiseAt(kMsgTooManyValues, TokenText);
        }
        insert.Values.push_back(ParseExpression());
        if (TokenKind != tkComma) break;
        Scan();
    }
    Match(tkClose);
}

std::unique_ptr<TZadSqlCommand> TSqlParser::ParseUpdate() {
    auto command = std::make_unique<TZadSqlUpdateCommand>(Session);
    command->TableName = ParseTableName();
    Match(tkSet);
    for (;;) {
        // ParseExpression has to stop in front of the "=", which the Match below then takes.
        std::unique_ptr<TZadExpression> target = ParseExpression();
        if (!target->IsBareColumn()) RaiseExpected(tkName);
        Match(tkEqual);
        // Targets and Values run parallel: each round adds one entry to both, so the value for a
        // target is found at the same index.
        command->Targets.push_back(std::move(target));
        command->Values.push_back(ParseExpression());
        if (TokenKind != tkComma) break;
        Scan();
    }
    if (TokenKind == tkWhere) {
        Scan();
        command->Condition = ParseSearchCondition();
    }
    return command;
}

std::unique_ptr<TZadSqlCommand> TSqlParser::ParseUpdateIndex() {
    auto command = std::make_unique<TZadSqlUpdateIndexCommand>(Session);
    // Needs INDEX or FULLTEXTINDEX as the current token, so it has to run before the Scan below.
    command->FullText = TokenKind == tkFulltextindex;
    Scan();
    command->TableName = ParseTableName();
    Match(tkDot);
    if (TokenKind == tkStar) {
        // The star is stored as the index name "*". The Scan after the branches takes whichever
        // token was used.
        command->IndexName.assign(1, u'*');
    } else {
        ExpectName();
        command->IndexName = TokenText;
    }
    Scan();
    return command;
}

std::unique_ptr<TZadSqlCommand> TSqlParser::ParseDrop() {
    auto command = std::make_unique<TZadSqlDropCommand>(Session);
    if (TokenKind == tkTable) {
        Scan();
        command->TableName = ParseTableName();
        return command;
    }
    // INDEX and FULLTEXTINDEX are handled alike from here on: the command gets just the table and
    // index names.
    if (TokenKind != tkIndex && TokenKind != tkFulltextindex) RaiseExpected(tkTable);
    Scan();
    command->TableName = ParseTableName();
    Match(tkDot);
    ExpectName();
    command->IndexName = TokenText;
    Scan();
    return command;
}

// ---- Data definition ----------------------------------------------------------------

void TSqlParser::ParseTableOptions(TTableOptions& options) {
    // Takes options in any order until a token that is none of them; if one is repeated, the last
    // one counts. The caller sets the starting values, which remain for options not written.
    for (;;) {
        switch (TokenKind) {
            case tkEncryption:
                // Encryption has a starting value, so it cannot show whether the option was
                // written; this flag can, and ParseAlterTable hands it on to its command.
                options.EncryptionWritten = true;
                Scan();
                if (TokenKind != tkIdentifier && TokenKind != tkString) RaiseExpected(tkString);
                if (!EncryptionMethodByName(TokenText, options.Encryption)) {
                    RaiseUnknownIdentifier(TokenText);
                }
                Scan();
                break;
            case tkLanguage:
                Scan();
                if (TokenKind != tkString) RaiseExpected(tkString);
                options.Language = TokenText;
                Scan();
                break;
            case tkLevel: {
                Scan();
                if (TokenKind != tkNumber) RaiseExpected(tkNumber);
                // Read as 32 bits first, so that a level out of range is noticed: 40000 is refused
                // below, where the bare cast would turn it into -25536.
                const int32_t level = StrToInt(TokenText);
                // The level is a 16-bit number.
                if (level < INT16_MIN || level > INT16_MAX) {
                    throw rtl::EConvertError("'" + Narrow(TokenText) +
                                             "' ist kein gültiger Integerwert");
                }
                options.Level = static_cast<int16_t>(level);
                Scan();
                break;
            }
            case tkPassword:
                Scan();
                if (TokenKind != tkString) RaiseExpected(tkString);
                options.Password = TokenText;
                Scan();
                break;
            default:
                // Encryption from kEncryptionProtection upwards needs a password, and a password
                // needs such encryption. This can be tested only once the options have ended,
                // because PASSWORD may come before ENCRYPTION.
                if (options.Encryption >= kEncryptionProtection && options.Password.empty()) {
                    RaiseExpected(tkPassword);
                }
                if (!options.Password.empty() && options.Encryption < kEncryptionProtection) {
                    RaiseExpected(tkEncryption);
                }
                return;
        }
    }
}

std::unique_ptr<TZadSqlCommand> TSqlParser::ParseCreateTable() {
    auto command = std::make_unique<TZadSqlCreateTableCommand>(Session);
    command->TableName = ParseTableName();
    // These values stand for options that were not written. ParseAlterTable starts from others,
    // level 0 and kEncryptionNone, so the two sets are not interchangeable.
    TTableOptions options{kDefaultTableLevel, {}, kEncryptionDefault, {}, false};
    ParseTableOptions(options);
    command->Level = options.Level;
    command->Language = options.Language;
    command->Encryption = options.Encryption;
    command->Password = options.Password;
    Match(tkOpen);
    while (TokenKind != tkClose) {
        // The first token tells a column from a constraint, because constraint words have token
        // kinds of their own. Columns and constraints may therefore be mixed in any order.
        if (IsIdentifierOrName(TokenKind)) {
            command->Columns.push_back(ParseColumnDefinition());
        } else {
            // Stays empty when CONSTRAINT was not written, and the constraint is then created with
            // an empty name.
            WideString name;
            if (TokenKind == tkConstraint) {
                Scan();
                name = ParseIdentifierOrName();
            }
            switch (TokenKind) {
                case tkCheck:
                    command->Checks.push_back(ParseCheckConstraint(name));
                    break;
                case tkForeign:
                    command->ForeignKeys.Add(ParseForeignKey(name));
                    break;
                case tkPrimary:
                case tkUnique:
                    command->Keys.Add(ParseKeyConstraint(name));
                    break;
                default:
                    // Also ends the loop when the text stops before the closing parenthesis, since
                    // the end of the text is neither a name nor a constraint word.
                    RaiseExpected(tkPrimary);
            }
        }
        if (TokenKind != tkClose) Match(tkComma);
    }
    Match(tkClose);
    return command;
}

std::unique_ptr<TZadSqlColumnDefinition> TSqlParser::ParseColumnDefinition() {
    ExpectName();
    // Held back until the type is known, because the check below depends on it. The type is parsed
    // into a new definition, which gets the name only after that check.
    const WideString name = TokenText;
    Scan();
    std::unique_ptr<TZadSqlColumnDefinition> definition = ParseDataType();
    // A Relation column's name names its relation table ("<name>.rel").
    if (definition->SqlType == kSqlTypeRelation && !IsStorableName(name)) {
        RaiseAt(kMsgText, rtl::AnsiToWide(UnstorableTableNameMessage()));
    }
    definition->Name = name;
    if (TokenKind == tkDefault) {
        Scan();
        definition->DefaultValue = ParseExpression();
    }
    return definition;
}

WideString TSqlParser::ParseIdentifierOrName() {
    if (!IsIdentifierOrName(TokenKind)) RaiseExpected(tkIdentifier);
    WideString name = TokenText;
    Scan();
    return name;
}

std::unique_ptr<TZadCandidateKeyDef> TSqlParser::ParseKeyConstraint(std::u16string_view name) {
    // PRIMARY or UNIQUE is still the current token here: the callers look at it but leave it, as
    // it decides the kind of key. PRIMARY must be followed by KEY, UNIQUE stands alone.
    const bool primary = TokenKind == tkPrimary;
    if (primary) {
        Scan();
        Match(tkKey);
    } else if (TokenKind == tkUnique) {
        Scan();
    } else {
        RaiseExpected(tkPrimary);
    }
    auto key = std::make_unique<TZadCandidateKeyDef>(Narrow(name), primary ? 1 : 0, "");
    Match(tkOpen);
    // The first column is read outside the loop, so a key has at least one.
    key->AddColumn(Narrow(ParseIdentifierOrName()));
    while (TokenKind == tkComma) {
        Scan();
        key->AddColumn(Narrow(ParseIdentifierOrName()));
    }
    Match(tkClose);
    return key;
}

std::unique_ptr<TZadForeignKeyDef> TSqlParser::ParseForeignKey(std::u16string_view name) {
    // Takes FOREIGN without checking it; the callers come here only when it is the current token.
    Scan();
    Match(tkKey);
    auto key = std::make_unique<TZadForeignKeyDef>(Narrow(name), kForeignKeyNoAction,
                                                   kForeignKeyNoAction, "", "", "");
    Match(tkOpen);
    key->AddColumn(Narrow(ParseIdentifierOrName()));
    while (TokenKind == tkComma) {
        Scan();
        key->AddColumn(Narrow(ParseIdentifierOrName()));
    }
    Match(tkClose);
    Match(tkReferences);
    // Called only for its check on the parent table's name, so the result is dropped. Other tokens
    // skip it and get the "identifier expected" error from the next line.
    if (IsIdentifierOrName(TokenKind)) TableNameOfToken();
    key->SetParentTable(Narrow(ParseIdentifierOrName()));
    // The parent's columns are optional; without them the key names only the parent table.
    if (TokenKind == tkOpen) {
        Scan();
        key->AddParentColumn(Narrow(ParseIdentifierOrName()));
        while (TokenKind == tkComma) {
            Scan();
            key->AddParentColumn(Narrow(ParseIdentifierOrName()));
        }
        Match(tkClose);
    }
    // ON DELETE and ON UPDATE may come in either order, and either may be missing. A missing one
    // keeps the no-action value given to the constructor above. In "ON DELETE CASCADE" the first
    // word after ON sets onDelete, and the action read after it goes to that side alone.
    while (TokenKind == tkOn) {
        Scan();
        if (TokenKind != tkDelete && TokenKind != tkUpdate) RaiseExpected(tkDelete);
        const bool onDelete = TokenKind == tkDelete;
        Scan();
        uint8_t action = kForeignKeyNoAction;
        if (TokenKind == tkCascade) {
            action = kForeignKeyCascade;
            Scan();
        } else if (TokenKind == tkNo) {
            Scan();
            Match(tkAction);
        } else {
            RaiseExpected(tkCascade);
        }
        if (onDelete) {
            key->SetDeleteAction(action);
        } else {
            key->SetUpdateAction(action);
        }
    }
    return key;
}

std::unique_ptr<TZadSqlCheckConstraint> TSqlParser::ParseCheckConstraint(std::u16string_view name) {
    // Takes CHECK, which the callers have seen but left in place.
    Scan();
    Match(tkOpen);
    auto check = std::make_unique<TZadSqlCheckConstraint>(name, ParseSearchCondition());
    Match(tkClose);
    return check;
}

std::unique_ptr<TZadSqlCommand> TSqlParser::ParseAlterTable() {
    auto command = std::make_unique<TZadSqlAlterTableCommand>(Session);
    command->TableName = ParseTableName();
    TTableOptions options{0, {}, kEncryptionNone, {}, false};
    ParseTableOptions(options);
    command->Level = options.Level;
    command->Language = Narrow(options.Language);
    command->Encryption = options.Encryption;
    command->EncryptionWritten = options.EncryptionWritten;
    command->Password = options.Password;
    // Each operation ends on its last token; a "," after it is taken, a ";"
    // is left to the statement loop.
    for (;;) {
        // Column operations share one list of changes and are told apart by the two arguments of
        // AddChange. An empty old name with a definition adds a column, a name with null drops it,
        // a name with a full definition modifies it, and an old name with a definition of type
        // kSqlTypeNone that holds just the new name renames it.
        switch (TokenKind) {
            case tkAdd: {
                Scan();
                WideString name;
                if (TokenKind == tkConstraint) {
                    Scan();
                    name = ParseIdentifierOrName();
                }
                // COLUMN is optional here and in DROP, MODIFY and RENAME: "ADD COLUMN a" and "ADD
                // a" lead to the same change.
                if (TokenKind == tkColumn) Scan();
                switch (TokenKind) {
                    case tkPrimary:
                    case tkUnique:
                        command->Keys.Add(ParseKeyConstraint(name));
                        break;
                    case tkCheck:
                        command->Checks.push_back(ParseCheckConstraint(name));
                        break;
                    case tkForeign:
                        command->ForeignKeys.Add(ParseForeignKey(name));
                        break;
                    case tkIdentifier:
                    case tkName:
                        command->AddChange(u"", ParseColumnDefinition());
                        break;
                    default:
                        RaiseExpected(tkIdentifier);
                }
                break;
            }
            case tkDrop:
                Scan();
                // Constraints are dropped by name through a list of their own and do not appear
                // among the column changes.
                if (TokenKind == tkConstraint) {
                    Scan();
                    command->DroppedConstraints.push_back(ParseIdentifierOrName());
                } else {
                    if (TokenKind == tkColumn) Scan();
                    ExpectName();
                    command->AddChange(TokenText, nullptr);
                    Scan();
                }
                break;
            case tkModify: {
                Scan();
                if (TokenKind == tkColumn) Scan();
                std::unique_ptr<TZadSqlColumnDefinition> definition = ParseColumnDefinition();
                // Copied first, because the definition is moved away in the same call that needs
                // its name.
                const WideString name = definition->Name;
                command->AddChange(name, std::move(definition));
                break;
            }
            case tkRename: {
                Scan();
                if (TokenKind == tkColumn) Scan();
                ExpectName();
                const WideString oldName = TokenText;
                Scan();
                Match(tkTo);
                ExpectName();
                auto definition = std::make_unique<TZadSqlColumnDefinition>(kSqlTypeNone);
                definition->Name = TokenText;
                Scan();
                command->AddChange(oldName, std::move(definition));
                break;
            }
            default:
                // Any other token ends the statement here; ParseStatementAndEnd then accepts it
                // only if it is ";" or the end of the text.
                return command;
        }
        if (TokenKind == tkComma) Scan();
    }
}

std::unique_ptr<TZadSqlCommand> TSqlParser::ParseCreateIndex(bool unique) {
    auto command = std::make_unique<TZadSqlCreateIndexCommand>(Session);
    command->Unique = unique;
    ExpectName();
    // Both names are checked, as both become part of the index's file name. The check leaves the
    // token in place, so a Scan follows each.
    command->IndexName = IndexNameOfToken();
    Scan();
    Match(tkOn);
    ExpectName();
    command->TableName = TableNameOfToken();
    Scan();
    Match(tkOpen);
    // The test keeps the closing parenthesis away from ParseSortSpecification, which would accept
    // any token as a column name. A token that is not a name ends the loop, and Match then insists
    // on ")".
    while (IsNameToken(TokenKind)) {
        command->Columns.Add(ParseSortSpecification());
        if (TokenKind == tkComma) Scan();
    }
    Match(tkClose);
    return command;
}

std::unique_ptr<TZadSqlCommand> TSqlParser::ParseCreateFulltextIndex() {
    auto command = std::make_unique<TZadSqlCreateFulltextIndexCommand>(Session);
    ExpectName();
    command->IndexName = IndexNameOfToken();
    Scan();
    Match(tkOn);
    ExpectName();
    command->TableName = TableNameOfToken();
    Scan();
    Match(tkOpen);
    // Unlike CREATE INDEX, the columns are plain identifiers without a sort direction, and each
    // further one needs a comma before it.
    if (TokenKind == tkIdentifier) {
        command->Columns.push_back(TokenText);
        Scan();
        while (TokenKind == tkComma) {
            Scan();
            if (TokenKind != tkIdentifier) RaiseExpected(tkIdentifier);
            command->Columns.push_back(TokenText);
            Scan();
        }
    }
    Match(tkClose);
    // The dictionary is a required part of the statement, outside the column list.
    Match(tkDictionary);
    if (TokenKind != tkIdentifier) RaiseExpected(tkIdentifier);
    command->Dictionary = TokenText;
    Scan();
    // Both words are optional but have a fixed order, CREATE before UPDATE. Written the other way
    // round, CREATE is left over and ParseStatementAndEnd reports it.
    if (TokenKind == tkCreate) {
        command->CreateDictionary = true;
        Scan();
    }
    if (TokenKind == tkUpdate) {
        command->UpdateDictionary = true;
        Scan();
    }
    return command;
}

}  // namespace zad
