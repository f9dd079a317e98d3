#pragma once
// The interpreter of the core language: it runs the byte code of
// byte_code.h by recursive descent, applying precedence while it reads, and
// gives a TZadVariant. Each session has one, beside its compiler.
//
// Evaluation state (the fields below): Mode, Error, Usage, ContextObject,
// Code and Pos belong to the evaluation under way; Evaluate saves them, runs
// and puts them back, so built-ins that evaluate text (Val), definitions,
// aggregates and record scans may evaluate while another evaluation runs,
// and the caller's error state stays as it was.
//
// Error: 0 none; above 0 an engine message code, with its argument in
// LastErrorText; -1 "not available in this mode" (the value depends on data
// that checking does not read; no failure); 9999 a silent stop. Errors are
// no exceptions: every level stops at its next check. Exceptions of the
// layers below pass through; everything the interpreter changed for the
// time of a call is put back by scope guards then too.
//
// Operands live in Stack and are addressed by slot index: a nested
// evaluation may grow the stack and move every slot, so no reference to a
// slot, and none into Code, is kept across anything that may evaluate.
// Every push is popped on every path.
//
// Depth: parentheses, signs, nested factors and nested evaluations count
// against kMaxNestingDepth; beyond it the evaluation stops with 60, so a
// stored expression cannot exhaust the thread's stack.
//
// Built-in handlers (families 200..209) and the statement handlers are
// members called with a result that is not a stack slot (they may hold it
// across their argument fetchers). A handler reads its function number
// (NextByte), each argument with a fetcher, then CloseArgs; it sets the
// result in every mode, and reads or changes data, files or the host only
// while IsExecuting(); on failure it sets Error (above 0) and LastErrorText.
//
// A solver belongs to one session and is used by one thread at a time.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/language/solver.h"
#include "engine/language/sql_services.h"
#include "engine/storage/zad_variant.h"

namespace zad {

class TZadRelation;
class TZadServices;
class TZadVariables;

// Message codes of the interpreter.
enum TZadSolverMessage : int16_t {
    kErrNotAField = 14,
    kErrRecordMissing = 19,
    kErrSyntax = 25,
    kErrIncomplete = 41,
    kErrOperatorMismatch = 42,
    kErrOverflow = 43,
    kErrTypeMismatch = 44,
    kErrNotAllowed = 45,
    kErrNotANumber = 46,
    kErrArrayExpected = 51,
    kErrUnknown = 52,
    kErrEqualsMissing = 54,
    kErrExpected = 56,
    kErrUnknownIdentifier = 50,
    kErrBadTable = 58,
    kErrNoRecordIds = 64,
    kErrTooDeep = 60,
    kErrOutOfRange = 81,
    kErrKeyField = 87,
    kErrVariableExpected = 89,
    kErrAborted = 114,
    kErrConstant = 125,
    kErrNoObject = 126,
    kErrLogicalOperand = 48,
    kErrBadParameter = 49,
    kErrBadDate = 137,
    kErrBadTime = 140,
    kErrBadTimeStamp = 158,
    kErrNoWriteRight = 160,
    kErrNoValue = 161,
    kErrTooFewArguments = 177,
    kErrDivisionByZero = 178,
    kErrNotSupported = 187,
};

// The Error of a value not available in this mode.
constexpr int16_t kNotAvailable = -1;
// The Error of a silent stop, and the code that takes the session's last
// error (RaiseToErrorObject).
constexpr int16_t kSilentStop = 9999;
// Nesting levels an evaluation may use (factors within factors, and
// evaluations within evaluations).
constexpr int32_t kMaxNestingDepth = 200;

// Sets a byte flag for as long as it lives and puts the old value back.
class TZadFlagScope {
public:
    TZadFlagScope(uint8_t& flag, uint8_t value) : flag_(flag), saved_(flag) { flag_ = value; }
    ~TZadFlagScope() { flag_ = saved_; }
    TZadFlagScope(const TZadFlagScope&) = delete;
    TZadFlagScope& operator=(const TZadFlagScope&) = delete;

private:
    uint8_t& flag_;
    uint8_t saved_;
};

class TZadCoreSolver : public TZadSolver {
public:
    // services: the session's record, which owns the solver (not owned).
    explicit TZadCoreSolver(TZadServices* services);
    ~TZadCoreSolver() override;

    // ---- Evaluation state -------------------------------------------------

    // The context of the evaluation under way; null: the session's.
    IZadDbContext* Context = nullptr;
    int16_t Error = 0;
    uint8_t Mode = kModeCheck;
    // The highest RelationLevel of the tables read so far.
    uint16_t Usage = 0;
    // The handle of the object whose members the code may use without a
    // prefix; 0 none.
    int16_t ContextObject = 0;
    std::string_view Code;
    // The next byte to read, 1-based.
    int32_t Pos = 1;
    TZadVariantStack Stack;
    // Left by the condition evaluator's index analysis (see solver.h).
    int16_t IndexAnalysisResult = 0;
    // Set while a record scan runs.
    uint8_t InRecordScan = 0;
    // The three bytes of a skip mark (252, 0, 0) behind their length byte 3;
    // the condition evaluator inserts it.
    std::string SkipTemplate;
    // Rounds of NLoop still allowed; when it runs out the evaluation stops
    // with 114. Negative: no limit. Only a caller that runs arbitrary code
    // and must get control back (a fuzz harness) sets it.
    int64_t LoopBudget = -1;

    // ---- The interpreter's operations (solver.h) --------------------------

    int16_t GetIndexAnalysisResult() override { return IndexAnalysisResult; }
    int16_t RelationLevel(int16_t table) override;
    void RaiseToErrorObject(int16_t code, const WideString& argument) override;
    void SetErrorObject(int16_t code, const WideString& text) override;
    int16_t CompareVariants(const TZadVariant& left, const TZadVariant& right,
                            uint8_t flags) override;
    bool CanConvert(uint16_t targetType, uint16_t sourceType, bool strict) override;
    bool AreCompatible(uint16_t typeA, uint16_t typeB) override;
    int16_t AccumulateAggregates(const TZadTableSet& tables) override;
    void ResetAggregates(int16_t level, const TZadTableSet& tables, bool all) override;
    int16_t EvaluateCode(int16_t contextObject, std::string_view code,
                         TZadVariant& result) override;
    int16_t EvaluateCodeOnRecord(int16_t table, uint8_t* recordBuffer, std::string_view code,
                                 TZadVariant& result, int16_t contextObject) override;
    int16_t Evaluate(int16_t contextObject, std::string_view code, uint16_t& usage,
                     TZadVariant& result, uint8_t mode, int32_t& position) override;
    int16_t CheckCode(int16_t contextObject, std::string_view code) override;
    int16_t EvaluateText(std::string_view code, uint8_t mode, uint16_t& usage,
                         TZadVariant& result) override;
    void AssignVariable(uint16_t variable, const TZadVariant& value, int16_t& error) override;
    int16_t AssignVariableFromVariable(uint16_t target, uint16_t source) override;
    int32_t ReadIntegerOperand(std::string_view code, int32_t& position, int16_t& error) override;
    void ClearIndexAnalysisResult() override { IndexAnalysisResult = 0; }
    bool EvaluateCondition(int16_t contextObject, std::string& code, uint16_t& usage,
                           int16_t& error, uint8_t kind) override;
    int16_t EvaluateConditionQuietly(int16_t contextObject, std::string& code,
                                     uint8_t kind) override;
    int16_t EvaluateConditionOnRecord(int16_t table, uint8_t* recordBuffer, uint8_t kind,
                                      std::string& code, int16_t contextObject) override;
    int32_t ReadColonSuffix(int32_t& position, std::string_view code) override;
    // The path: n + 1 column triples, the first the starting table and its
    // link column. On 0 and on -19 the last table's accessor state is saved
    // (PushState) and the caller restores it; on -19 recordPosition is 0.
    // Other failures (-1 a table without RecordIds or accessor, -14 a column
    // the table lacks, -58 a table not open, the read lock's or GotoRecord's
    // code) leave nothing saved and no lock held.
    int16_t ResolveLinkPath(std::string_view path, uint8_t stepCount, int32_t& recordPosition,
                            uint16_t& column, int16_t& table) override;
    void AssignColumns(std::string_view code, bool noKeyCheck, int16_t& error,
                       bool checkOnly) override;

    // ---- Entries for other parts of the engine ----------------------------

    // Evaluate with context as Context for the call; result cleared first.
    int16_t EvaluateInContext(int16_t contextObject, std::string_view code, uint16_t& usage,
                              TZadVariant& result, IZadDbContext* context, uint8_t mode,
                              int32_t& position);
    bool EvaluateConditionInContext(int16_t contextObject, std::string& code, uint16_t& usage,
                                    int16_t& error, IZadDbContext* context, uint8_t kind);
    // The record scan behind Link, Exists, CountRecs and SumRecs (kinds 217,
    // 218, 219, 222); 0 or a negated error.
    int16_t ScanRecords(uint8_t kind, std::string& code, TZadVariant& result);

    // Context when set, else the session's; null when there is none.
    IZadDbContext* GetContext();
    // Sets Context and answers the one it replaces.
    IZadDbContext* SetContext(IZadDbContext* context);
    TZadServices* GetServices() const { return services_; }
    // The table's accessor in the current context, else the session's.
    IZadAccessor* GetAccessor(int16_t table);
    // GetAccessor and RelationLevel in a context the caller looked up
    // (GetContext); for reads that need both.
    IZadAccessor* AccessorInContext(IZadDbContext* context, int16_t table);
    int16_t LevelInContext(IZadDbContext* context, int16_t table);
    // The session's relation in that slot (else the context accessor's).
    TZadRelation* GetRelation(int16_t table);
    // A table number 1..254 whose relation is open.
    bool IsValidTable(int16_t table);
    // 0 stays 0, 5 (access denied) gives 1, anything else 2.
    static int32_t IOResultCode(int32_t ioResult);

    // ---- What every handler shares ----------------------------------------

    // RunAllowed set and Mode 3: data, files and the host may be touched.
    bool IsExecuting() const { return RunAllowed != 0 && Mode == kModeExecute; }
    // Mode 2 or 3: values are computed from data (not placeholders).
    bool IsEvaluating() const { return Mode >= kModeNotFalse; }
    // Error := -1 when Mode is not 3 and no error is set.
    void NotAvailable();
    // Error and LastErrorText, unless an error above 0 is set already.
    void SetError(int16_t code, std::u16string_view text = {});
    void SetError(int16_t code, std::string_view text);

    // Code readers: each checks the code's end (41, and 0 or empty).
    // Inline, as Accept and AcceptOneOf: the interpreter reads every
    // operation through them.
    uint8_t NextByte() {
        if (Pos < 1 || static_cast<size_t>(Pos) > Code.size()) [[unlikely]] {
            SetError(kErrIncomplete);
            return 0;
        }
        return static_cast<uint8_t>(Code[static_cast<size_t>(Pos++ - 1)]);
    }
    uint16_t NextWord();
    int32_t NextInt32();
    int64_t NextInt64();
    double NextDouble();
    // u16 count and UTF-16 units.
    WideString NextWideString();
    // u8 count and bytes.
    AnsiString NextShortString();
    bool PeekIs(uint8_t b) const {
        return Pos >= 1 && static_cast<size_t>(Pos) <= Code.size() &&
               static_cast<uint8_t>(Code[static_cast<size_t>(Pos - 1)]) == b;
    }
    bool Accept(uint8_t b) {
        if (!PeekIs(b)) return false;
        ++Pos;
        return true;
    }
    // 177 when absent.
    bool AcceptRequired(uint8_t b);
    // 56 with the character when the next byte differs.
    void Expect(uint8_t b);
    // Consumes and answers the next byte when it is one of the bytes and
    // Error is 0 or -1; else 0.
    uint8_t AcceptOneOf(std::initializer_list<uint8_t> bytes) {
        if (Error != 0 && Error != kNotAvailable) return 0;
        if (Pos < 1 || static_cast<size_t>(Pos) > Code.size()) return 0;
        const auto next = static_cast<uint8_t>(Code[static_cast<size_t>(Pos - 1)]);
        for (uint8_t b : bytes) {
            if (b == next) {
                ++Pos;
                return next;
            }
        }
        return 0;
    }

    // Argument fetchers: separator "(" for the first, "," for the others.
    bool ArgInteger(int64_t& out, uint8_t separator, int64_t fallback, bool required);
    bool ArgString(WideString& out, uint8_t separator, std::u16string_view fallback, bool required);
    bool ArgReal(double& out, uint8_t separator, double fallback, bool required);
    bool ArgTime(int64_t& out, uint8_t separator, int64_t fallback, bool required);
    bool ArgChar(char16_t& out, uint8_t separator, char16_t fallback, bool required);
    // A day number; unless anyDate one below 367 is 137 with out 367.
    bool ArgDate(int64_t& out, uint8_t separator, int64_t fallback, bool anyDate, bool required);
    bool ArgDateTime(TZadTimeStamp& out, uint8_t separator, bool anyDate, bool required);
    // Any value (type 254) or one converted to the type.
    bool ArgValue(TZadVariant& result, uint8_t separator, bool required, uint16_t type);
    // 1..254 when executing, else 58 with "#n" and out -1.
    bool ArgTable(int16_t& out, uint8_t separator, int16_t fallback, bool required);
    // True when no error is set and the next byte is ")" (consumed); else 56
    // with ")" when it is missing.
    bool CloseArgs();

    // The value used for data while checking.
    static void PlaceholderValue(uint16_t type, TZadVariant& value);
    // The column type of the column reference at Pos (185 or a link path's
    // last triple) when its table is open and the column exists; -1 else.
    // advance: move past the reference.
    int16_t ColumnOperand(bool advance, int16_t& table, int32_t& column);
    // The table and first target position of an assignment list.
    int16_t LeadingTable(IZadDbContext* context, std::string_view code, int32_t& start);
    // 0 at the end of the code, 1 when the next byte is 185, else 2.
    int32_t NextIsColumnRef() const;
    // The type of the column the reference at Pos names; -1 when the code is
    // too short or the column unknown.
    int16_t ColumnTypeAtCode();
    void ReadColumnRef(int16_t& table, int32_t& column);

    // Sets the column of record recNo through the table's accessor (saved
    // and restored): 0 or the first failure.
    int16_t WriteColumnAtRecord(int16_t table, int32_t column, int32_t recNo,
                                const TZadVariant& value);

    // ---- Group 0xCF: objects and programs (core_solver_calls.cpp) ---------
    //
    // Each reads its argument list (the function number is read) and sets
    // the result. CreateObject: a new instance of the named class (also
    // while checking), 132 for an unknown one. CreateOleObject: 132 while
    // evaluating (no automation server here), else an OLE object without
    // interface. Assigned: 1 for an object with a handle or interface.
    // IsUndef: 1 for NULL. ExecProg: the program text of a memo column, a
    // string array or a text file handed to Host.RunProgram.
    void MiscCreateObject(TZadVariant& result);
    void MiscCreateOleObject(TZadVariant& result);
    void MiscAssigned(TZadVariant& result);
    void MiscIsUndef(TZadVariant& result);
    void MiscExecProg(TZadVariant& result);

    // ---- Group 0xCF: memos, blobs, arrays and the system
    // (core_solver_memos.cpp) -----------------------------------------------

    // The functions of the group that this file serves, by number (the
    // number is read); 187 for another number.
    void MemoBlobFunctions(uint8_t number, TZadVariant& result);
    // The numbers MemoBlobFunctions serves.
    static std::span<const uint8_t> MemoBlobFunctionNumbers();

    // The memo and blob operations on the column of the table's current
    // record. Each answers 0 or a negated engine code unless it says
    // otherwise; a name reaches the file system as os_path.h maps it, a
    // relative one from the process's current folder.
    //
    // The file's text put after the memo's (mode 0) or in its place; an
    // empty name reads nothing. A browsing accessor is put into editing and
    // posted; a failure on the way cancels that edit.
    int16_t ReadMemoFromFile(int16_t table, int32_t column, int64_t mode,
                             std::string_view fileName);
    // The memo's text (a wide memo as ANSI) written to the file: the write's
    // operating-system result (0 or above), or the memo reader's failure.
    int16_t CopyMemoToFile(int16_t table, int32_t column, std::string_view fileName);
    // An embedded picture's bytes, or a linked file's content, into the
    // file: -2 when the link cannot be read, -3 when the file cannot be
    // made. A link onto its own file writes nothing.
    int16_t CopyBlobToFile(int16_t table, int32_t column, std::string_view fileName);
    // The file's bytes behind the kind word of the format (0: by the name's
    // extension); size: the file's size. An unknown kind or an unreadable
    // file is 111 with the name, set as the error; the answer is then 0.
    int16_t EmbedBlobFromFile(int16_t table, int32_t column, int64_t format,
                              std::string_view fileName, int64_t& size);
    // A link to the file; 105 (not negated) without a current record, 111
    // (not negated) for an unknown kind or a name above 255 characters.
    int16_t LinkBlobToFile(int16_t table, int32_t column, int64_t format,
                           std::string_view fileName);
    // The linked file's name resolved against the table's folder; empty
    // for a blob that is no readable link.
    int16_t GetLinkedFileName(int16_t table, int32_t column, AnsiString& name);

    // Note's remembered text (at most 255 characters).
    WideString NoteText;

    // ---- Built-in families and calls (bodies with their parts) ------------

    void DateTimeFunctions(TZadVariant& result);
    void StringFunctions(TZadVariant& result);
    void RealFunctions(TZadVariant& result);
    void IntegerFunctions(TZadVariant& result);
    void RecordFunctions(TZadVariant& result);
    void IndexFunctions(TZadVariant& result);
    void TableFunctions(TZadVariant& result);
    void TextFileFunctions(TZadVariant& result);
    void SubstringFunctions(TZadVariant& result);
    void MiscFunctions(TZadVariant& result);
    void PrintFunctions(TZadVariant& result);
    // kind 231, 232, 233 (read), 234 (assign), 235 (method); result holds
    // the current value (the object).
    void CallMember(uint8_t kind, TZadVariant& result);
    void CallOleMember(TZadVariant& result);
    void ExecMacro(TZadVariant& result);
    void CallUserProcedure(uint16_t procedure, TZadVariant& result);
    // Opcodes 216..219 and 222.
    void SearchAggregate(uint8_t opcode, TZadVariant& result);

    // ---- Tables, records and bookmarks (core_solver_tables.cpp) -----------
    //
    // Statuses are 0 or a positive message code given as a value, not as
    // Error, unless a line says otherwise.

    // The table's accessor; none (and Error 58 with "#n") for a table with
    // no open relation.
    IZadAccessor* TableAccessor(int16_t table);
    // The record number of the first entry of the index (by name, else the
    // accessor's) not below the key the text gives ("," between the fields),
    // or with mode not 0 only an entry with those key fields; 0 when none.
    // An unknown index name is Error 6; a text that gives no key a silent
    // stop and -1. The accessor keeps its place.
    int32_t FindRecordByIndex(int16_t table, std::u16string_view searched, int32_t mode,
                              std::u16string_view indexName);
    // Sets the access order named by the text ("Nummer", "Markierung" or an
    // index's file name); the accessor's index number afterwards. An unknown
    // name is Error with the negated answer and the text.
    int16_t SetAccessByName(int16_t table, std::u16string_view access);
    // The column's type letter; from options 2 its length, digits or
    // precision in three places; above 4 ",N" for a null indicator.
    int16_t ColumnTypeText(int16_t table, int32_t column, TZadVariant& result, int32_t options);
    // Only while evaluating, for an engine table with a RecordId column,
    // under its write lock: start not 0 becomes the next RecordId (0), 0
    // reads it. 0 otherwise.
    int32_t AutoIncValue(int16_t table, int32_t start, bool evaluate);
    // The next RecordId less 1, at least 0.
    int32_t LastRecordId(int16_t table);
    // 0 for an array of Integer, Real or Bit; 51 for no array; 44 (with the
    // type names in LastErrorText) for another type.
    int16_t CheckMarkArray(int32_t variable);
    // The bookmark transfers of array variables: the check's status, nothing
    // changed while not evaluating; 88 for a table that is not open.
    int16_t PutMarksFromArray(int32_t variable, int16_t table, bool evaluate);
    int16_t GetMarksToArray(int32_t variable, int16_t table, bool evaluate);
    int16_t AndMarksWithArray(int32_t variable, int16_t table, bool evaluate);
    int16_t NotMarksWithArray(int16_t table, int32_t variable, bool evaluate);
    // The current record buffer into a Real array variable, or back (memo,
    // blob and wide-memo fields keep their references); 44 for another
    // type, 25 for a table that is not open, else the copy's answer.
    int16_t RecordVariableCopy(bool executing, int32_t variable, bool toVariable, int16_t table);
    // The target's buffer, blanked, takes the source record's columns of the
    // same names. Nothing is written.
    void CopyRecordBetween(int16_t source, int16_t target);
    // The classic full-text search of the index table: its hits become the
    // table's bookmarks, or the set bits of a Bit array (-51 for another
    // variable). The search's answer.
    int32_t MarkTableFullText(int16_t table, int16_t indexTable,
                              const struct TZadFullTextArguments& arguments);
    int32_t MarkArrayFullText(int16_t table, int16_t indexTable, int32_t variable,
                              const struct TZadFullTextArguments& arguments);
    // The detail records linked to the master's current record through the
    // relation table: mode 0 bookmarks them, 1 keeps only those bookmarked
    // before, 2 removes those; entries whose kind shares no bit with a mask
    // other than 0 are skipped. The records counted. Error 58 for tables
    // that are not valid or no relation table.
    int32_t MarkRelated(int16_t table, int16_t relationTable, int32_t mask, int32_t mode);
    // While evaluating, for a valid relation table: its engine table
    // redefines the index with the relation-table key and rebuilds it; the
    // status. 0 otherwise.
    int16_t RelationIndex(int16_t relationTable, int16_t index, int32_t option);

    // Executing, or mode 3 with the table open in the session.
    bool IsUsableTable(int16_t table);
    // Error 14 with "#n" for a column the relation lacks.
    bool ValidColumn(TZadRelation& relation, int64_t column);
    // "," and an array variable (251), or a plain one (255) where allowed:
    // its current number; 0 with Error 56 or 51.
    int32_t ArgMarkVariable(bool plainAllowed, bool& plain);
    // The search arguments of MarkTable and function 65 after the index
    // table, through CloseArgs.
    bool ArgFullText(struct TZadFullTextArguments& arguments, bool withArray, int32_t& variable);
    // ScanRecs and ScanRec after the table number.
    void ScanFullText(int16_t table, bool oneRecord, TZadVariant& result);

    // ---- Shared operations of the built-ins ---------------------------------
    //
    // They compute from plain values (the SQL layer calls them with values of
    // its own) and report through the error word they are given: a code
    // above 0 with its text in LastErrorText, unless the word holds one
    // already. Report: set the error on bad input (else only the null or
    // default result); Evaluate: compute rather than give the checking
    // result. The built-ins pass IsEvaluating() for both.

    // Dates and times (core_solver_dates.cpp). A time stamp may have date 0.
    static int64_t FuncDay(const TZadTimeStamp& ts);
    static int64_t FuncMonth(const TZadTimeStamp& ts);
    static int64_t FuncYear(const TZadTimeStamp& ts);
    static int64_t FuncHour(const TZadTimeStamp& ts);
    static int64_t FuncMinute(const TZadTimeStamp& ts);
    static int64_t FuncSecond(const TZadTimeStamp& ts);
    static int64_t FuncMillisecond(const TZadTimeStamp& ts);
    // ISO week; 0 for date 0.
    static int64_t FuncWeek(const TZadTimeStamp& ts);
    // Monday 1 .. Sunday 7.
    static int64_t FuncWeekDayNo(const TZadTimeStamp& ts);
    static WideString FuncDayOfWeek(const TZadTimeStamp& ts);
    static WideString FuncDateStr(const TZadTimeStamp& ts);
    // Null and 49 "Time" for ms outside 0..86,400,000; DateTimeStr also
    // null and 49 "Date" for a packed date outside 0..31.12.9999.
    void FuncTimeStr(const TZadTimeStamp& ts, bool report, int16_t& error, TZadVariant& result,
                     int64_t precision);
    void FuncDateTimeStr(const TZadTimeStamp& ts, bool report, int16_t& error, TZadVariant& result,
                         int64_t precision);
    // Null and 137 with the text when it is no date-time.
    void FuncDateTimeVal(std::u16string_view text, bool report, int16_t& error,
                         TZadVariant& result);
    // 137 "%d-%d-%d" and 140 "%d:%d:%d.%d" leave the result as it was.
    void FuncMakeDate(bool evaluate, TZadVariant& result, int16_t& error, int64_t year,
                      int64_t month, int64_t day);
    void FuncMakeTime(bool evaluate, TZadVariant& result, int16_t& error, int64_t hour,
                      int64_t minute, int64_t second, int64_t millisecond);
    void FuncMakeDateTime(bool evaluate, TZadVariant& result, int16_t& error, int64_t year,
                          int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second,
                          int64_t millisecond);
    // Float date-times (day number and fraction); an interval of 0 or less
    // is 49 "Interval", a date-time outside the calendar 43.
    void FuncIntervalBound(double timeStamp, int64_t interval, int64_t bound, double offset,
                           int16_t& error, TZadVariant& result);
    static void FuncToday(TZadVariant& result);
    static void FuncNow(TZadVariant& result);
    static void FuncCurrentTimeStamp(TZadVariant& result);

    // Numbers (core_solver_numbers.cpp). 43 for a float beyond the integer
    // it becomes.
    static double FuncAbs(double x);
    static double FuncArctan(double x);
    // 0 from 2^63 on.
    static double FuncSin(double x);
    static double FuncCos(double x);
    // Whole numbers taken modulo 2^32 as a signed 32-bit integer.
    static double FuncCeil(double x);
    static double FuncFloor(double x);
    void FuncInt(TZadVariant& result, int16_t& error, double x);
    // 0 outside the domain, and 43 when reporting.
    double FuncLog(bool report, int16_t& error, double x);
    double FuncSqrt(bool report, int16_t& error, double x);
    // 0 and 43 on overflow, also while checking.
    void FuncExp(TZadVariant& result, int16_t& error, double x);
    // Precision above 0: decimals, halves away from zero; else the nearest
    // whole number, halves to even.
    double FuncRound(int16_t& error, int64_t precision, double x);
    // 0 .. High-1; 0 for a High of 0 or less (low 32 bits).
    static void FuncRandom(TZadVariant& result, int64_t high);
    // The character of (code mod 65,535), low 16 bits.
    static void FuncChr(TZadVariant& result, int64_t code);
    void FuncDigitStr(TZadVariant& result, int16_t& error, double x);
    void FuncHexStr(TZadVariant& result, int64_t digits, int64_t value, int16_t& error);
    // The all-zero GUID unless evaluating; 38 characters with braces.
    static void FuncNewGuid(bool evaluate, WideString& text);
    // The value as text (Enum columns by name); 44 for a value that is no
    // number.
    void FuncStr(const TZadVariant& value, char16_t thousandsSeparator, WideString& text,
                 int16_t& error, int32_t column, int16_t table, char16_t decimalChar,
                 char16_t fillChar, int64_t precision, int64_t width);
    // The folder of drive 0 (the process's current folder); "" for others.
    static AnsiString FuncGetDir(int64_t drive);
    // The program's argument n, 0 its path; "" beyond the last.
    static AnsiString FuncParamStr(int64_t n);
    // A literal as Real; null when it is none (its code when reporting).
    void FuncRealVal(std::u16string_view text, bool report, int16_t& error, TZadVariant& result);

    // Texts (core_solver_numbers.cpp); counted in UTF-16 units, from 1.
    static int64_t FuncLength(std::u16string_view text);
    static WideString FuncUpper(std::u16string_view text);
    static WideString FuncLower(std::u16string_view text);
    static void FuncAsc(std::u16string_view text, TZadVariant& result);
    static WideString FuncLeftStr(std::u16string_view text, int32_t count);
    static WideString FuncRightStr(std::u16string_view text, int32_t count);
    static WideString FuncLTrim(std::u16string_view text, std::u16string_view chars);
    static WideString FuncRTrim(std::u16string_view text, std::u16string_view chars);
    static int32_t FuncPos(std::u16string_view sub, std::u16string_view text);
    // Occurrences, overlapping ones too, in the ANSI forms.
    static int32_t FuncScan(std::u16string_view part, std::u16string_view text);
    static WideString FuncSubPath(std::u16string_view whole, std::u16string_view part);
    static void FuncExchange(std::u16string_view text, std::u16string_view from,
                             std::u16string_view to, TZadVariant& result);
    // Result's string cut or filled to count characters from the fill text.
    static void FillRepeated(TZadVariant& result, std::u16string_view fill, int64_t count);
    // A result beyond the platform's string length is 43.
    void FuncFillStr(std::u16string_view text, std::u16string_view fill, TZadVariant& result,
                     int64_t length, int16_t& error);
    void FuncNTimes(std::u16string_view text, int64_t count, TZadVariant& result, int16_t& error);

    // Sets error and LastErrorText unless error holds a code above 0.
    void ReportError(int16_t& error, int16_t code, std::u16string_view text);
    // A date-time argument as a float date-time: a DateTime, a Date or a
    // number; NULL and an absent optional one give the fallback.
    bool ArgFloatDateTime(double& out, uint8_t separator, double fallback, bool required);

    // ---- Conditions and record aggregates ----------------------------------

    // Sel: the condition prepared quietly in mode 2, then evaluated in mode
    // 3 against the current records; result Integer 1 or 0. 0 or the
    // negated error of the second run.
    int16_t SelectCondition(int16_t table, TZadVariant& result, std::string& code);
    // LoopRecs, Exists, CountRecs, SumRecs (217, 218, 219, 222) over the
    // rows a query plan joins to the context table's current record; the
    // tables are those the condition reads besides that table. 0 or a
    // negated error.
    int16_t ScanLinkedRecords(int16_t table, uint8_t opcode, TZadVariant& result, std::string& code,
                              const TZadTableSet& tables);
    // "in Alles": the pattern ("*" and "?") matches the whole text of one of
    // the table's Char, String or WideString columns in its current record.
    bool MatchAnyStringColumn(int16_t table, std::u16string_view pattern);

    // The key range a comparison allows on an index's key field.
    struct TZadKeyRange {
        // 0 none, 1 one side bounded (or, on a string column, both open), 2
        // between, 3 a prefix, 4 equality.
        uint8_t Kind = 0;
        bool HasLower = false;
        bool HasUpper = false;
        TZadVariant Lower;
        TZadVariant Upper;
    };
    // The range of "<column> op right [upto third]" for a column of that
    // type; the bounds are converted to the column's value type. Uses the
    // session's compare flags (bit 0 keeps case, bit 1 makes a trailing "*"
    // a prefix) and its caret swapping. Answers range.Kind.
    uint8_t KeyRangeForComparison(const TZadVariant& left, const TZadVariant& right,
                                  const TZadVariant& third, uint8_t op, int16_t columnType,
                                  TZadKeyRange& range);

private:
    friend class TEvaluationScope;
    friend class TDepthScope;
    friend class TZadCallRunner;

    TZadVariant& Slot(int32_t index) { return Stack.At(index); }
    TZadVariables& Variables();

    void EvaluateExpression(int32_t slot);
    void EvaluateTerm(int32_t slot);
    void EvaluateFactor(int32_t slot);
    void EvaluateInstruction(uint8_t op, int32_t slot);
    // EvaluateExpression with FactorOnly cleared; true without error.
    bool EvaluateNested(int32_t slot);
    void EvaluateAs(uint16_t type, int32_t slot);
    // Evaluate from position 1 with FactorOnly cleared (aggregates, scans).
    int16_t EvaluateWhole(int16_t contextObject, std::string_view code, uint8_t mode,
                          TZadVariant& result);

    // A factor's starting value: the context object, or NULL without one.
    void StartFactor(int32_t slot);
    // The operators of the two lower levels on the slot and the operand
    // evaluated into right; false when they stop the level (Error set).
    bool ApplyAdditive(uint8_t op, int32_t slot, const TZadVariant& right);
    bool ApplyMultiplicative(uint8_t op, int32_t slot, const TZadVariant& right);

    // The flat form: a whole code that is nothing but
    // columns and number or text constants joined by + - * / mod div is
    // decoded once into its factors and run level by level from them, with
    // the same reads, operators, errors and positions as the full
    // evaluation. The form is kept with a copy of the bytes it was decoded
    // from and serves only a code equal to them.
    struct TFlatFactor {
        uint8_t Op = 0;  // the operator before it; 0 for the first
        bool Column = false;
        int32_t Start = 0;
        int32_t End = 0;     // the position after it
        TZadVariant Value;   // a constant's value
    };
    // True when the code from position 1 has the flat form (decoded now
    // unless the form on hand came from the same bytes).
    bool FlatShaped(std::string_view code);
    bool DecodeFlat(std::string_view code);
    void FlatExpression(int32_t slot);
    size_t FlatTerm(size_t at, int32_t slot);
    void FlatFactor(const TFlatFactor& factor, int32_t slot);
    // The constant factor at, applied straight to the slot with the operator
    // before it; false when that stops the level.
    bool FlatConstant(size_t at, int32_t slot);

    void ReadConstant(uint8_t op, int32_t slot);
    void ReadVariable(int32_t slot);
    void ReadArrayElement(int32_t slot);
    void ReadLinkPath(int32_t slot);
    void ColumnByNumber(int32_t slot);
    void Choice(int32_t slot);
    void ChoiceProbe(int32_t slot);
    void NLoop(int32_t slot);
    void Substring(int32_t slot);
    void CallFamily(uint8_t prefix, int32_t slot);
    void CallStatement(uint8_t op, int32_t slot);
    void RoundSuffix(int32_t slot);

    // A failing assignment under TrapErrors goes to the error object and the
    // error is cleared (unless the session keeps failed assignments).
    void TrapAssignmentError();
    // Convert, with a String that is no number reported as 46.
    int16_t ConvertValue(TZadVariant& destination, const TZadVariant& source, bool nullFlag,
                         uint16_t targetType);
    // 14 with "#n" when the relation lacks the column.
    bool CheckColumn(TZadRelation* relation, int32_t column);
    int16_t CheckLinkColumn(TZadRelation* relation, int32_t column);
    bool IsKeyFieldOfCurrentIndex(IZadAccessor& accessor, int32_t column, AnsiString& indexName);
    // Code 0 clears the object; 9999 takes the session's last error.
    void FillErrorObject(int16_t code, const WideString& text);

    // The condition evaluator (core_solver_conditions.cpp): a truth value
    // (0 true, 1 false, 2 unknown) with its pair of join levels.
    struct TConditionValue {
        uint8_t Value = 2;
        uint16_t First = 0;
        uint16_t Second = 0;
    };
    void ConditionOrTerm(int32_t depth, TConditionValue& out);
    void ConditionAndTerm(int32_t depth, TConditionValue& out);
    void ConditionFactor(int32_t depth, TConditionValue& out);
    void EvaluateComparison(int32_t depth, TConditionValue& out);
    // One operand of a comparison from the condition buffer; errors combine
    // into condError_. False when it ends the comparison.
    bool ConditionOperand(TZadVariant& value, uint16_t& level);
    bool ConstantOperand(TZadVariant& value);
    bool ColumnOperand(TZadVariant& value, uint16_t& level);
    // After "," or "\": reads a skip mark when one stands there. A count
    // that leads past the code is 41.
    bool ReadSkipMark(int32_t& count);
    void InsertSkipMark(int32_t at, int32_t count);
    // The byte at the condition's position; 0 past its end.
    uint8_t ConditionByte() const {
        return condPos_ >= 1 && static_cast<size_t>(condPos_) <= condCode_->size()
                   ? static_cast<uint8_t>((*condCode_)[static_cast<size_t>(condPos_ - 1)])
                   : uint8_t{0};
    }
    void SetConditionError(int16_t code, std::u16string_view text = {});
    // The index analysis: the range a comparison of the column allows on
    // the primary table's current index, when the column is its first key
    // field, or its second after an equality on the first.
    void AnalyseKeyRange(int16_t column, const TZadVariant& left, const TZadVariant& right,
                         const TZadVariant& third, uint8_t op);
    // Val (real) and ValStr: the text compiled and evaluated in the mode,
    // context object and sandbox of the code around it.
    void ValueOfText(bool real, const WideString& text, TZadVariant& result);

    TZadServices* services_;
    int32_t depth_ = 0;

    // The condition under evaluation: its code, the next byte (1-based),
    // its error word, mode, context object and base level.
    std::string* condCode_ = nullptr;
    int32_t condPos_ = 1;
    int16_t condError_ = 0;
    uint8_t condMode_ = kModeExecute;
    int16_t condContextObject_ = 0;
    uint16_t condBase_ = 0;
    // The first key field's value of an equality, for a range on the
    // second.
    TZadVariant analysisFirstValue_;

    // The flat form on hand: the bytes it was decoded from, its factors, the
    // position after the whole code, whether those bytes have the form, and
    // whether a run of it is under way (a nested evaluation then takes the
    // full path and leaves the form alone).
    std::string flatCode_;
    std::vector<TFlatFactor> flatFactors_;
    int32_t flatEnd_ = 0;
    bool flatShaped_ = false;
    bool flatBusy_ = false;
};

// The arguments of a classic full-text search.
struct TZadFullTextArguments {
    WideString Text;
    AnsiString ExtraLetters;
    WideString Operators;
    int16_t Mask = 0;
    std::array<int16_t, 10> RelationTables{};
};

// The bit-array operation of the misc family on Bit variables (type 10):
// "L" saves the variable's bits in the process-wide slot (second & 15), "M"
// loads them from it, "N" changes nothing; "D", "F" and "G" set the variable
// to itself and, and not, or the Bit variable second. The variable's set
// bits, or -44 for a variable that is not of type Bit.
int32_t BitArrayOperation(TZadVariables& variables, char16_t operation, int32_t variable,
                          int32_t second);

// Saves an accessor's state on the session's stack and restores it when it
// leaves scope.
class TZadAccessorStateScope {
public:
    explicit TZadAccessorStateScope(IZadAccessor& accessor) : accessor_(accessor) {
        accessor_.PushState();
    }
    ~TZadAccessorStateScope() { accessor_.PopState(); }
    TZadAccessorStateScope(const TZadAccessorStateScope&) = delete;
    TZadAccessorStateScope& operator=(const TZadAccessorStateScope&) = delete;

private:
    IZadAccessor& accessor_;
};

// One operand slot on the solver's stack for as long as it lives; popped on
// every path, so pushes and pops stay balanced. Reach the slot through
// TZadCoreSolver::Stack.At(Index()) afresh after anything that may evaluate.
class TZadOperandSlot {
public:
    explicit TZadOperandSlot(TZadCoreSolver& solver)
        : solver_(solver), index_(solver.Stack.Push()) {}
    ~TZadOperandSlot() { solver_.Stack.Pop(1); }
    TZadOperandSlot(const TZadOperandSlot&) = delete;
    TZadOperandSlot& operator=(const TZadOperandSlot&) = delete;
    int32_t Index() const { return index_; }

private:
    TZadCoreSolver& solver_;
    int32_t index_;
};

}  // namespace zad
