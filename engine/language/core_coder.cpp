// The core-language compiler: what both compilers share, and the compile
// services that are not key definitions or the listing.

#include "engine/language/core_coder.h"

#include <algorithm>

#include "engine/language/byte_code.h"
#include "engine/language/byte_code_io.h"
#include "engine/language/easy_types.h"
#include "engine/language/relation.h"
#include "engine/language/services.h"
#include "engine/language/sql_services.h"
#include "engine/language/table_sets.h"
#include "engine/language/text_scanners.h"
#include "engine/language/variables.h"
#include "engine/storage/string_utils.h"

namespace zad {

namespace {

// The byte that opens the key of a user aggregate's variable.
constexpr char kUserAggregateKey = static_cast<char>(236);

bool IsNumericType(uint16_t type) {
    return type == kVariantInteger || type == kVariantReal;
}

// Strings fall inside the numeric range of the type constants and are taken out by hand, so an
// aggregate such as Max or First over a string gets type 0 and fails with 139.
bool IsOrderedType(uint16_t type) {
    return type >= kVariantInteger && type <= kVariantDateTime && type != kVariantString;
}

// The result type of aggregate kind over an argument of that type; 0 when
// the argument does not fit.
uint16_t AggregateResultType(uint8_t kind, uint16_t type) {
    switch (kind) {
        case kAggregateSum:
        case kAggregateZSum:
            // A sum keeps its argument's type, so integers add up to an integer, while the average
            // below is real even over integers.
            return IsNumericType(type) ? type : 0;
        case kAggregateCount:
        case kAggregateZCount:
            // Counting needs no arithmetic, so strings pass here. An argument without a value, or
            // of the type any, does not.
            return type != kVariantEmpty && type != kCodeTypeAny ? kVariantInteger : 0;
        case kAggregateAvg:
            return IsNumericType(type) ? kVariantReal : 0;
        case kAggregateFirst:
        case kAggregateLast:
        case kAggregatePick:
        case kAggregateMax:
        case kAggregateMin:
        case kAggregateMaxN:
        case kAggregateMinN:
            return IsOrderedType(type) ? type : 0;
        default:
            return 0;
    }
}

// Low byte first: 0x0102 is appended as 02 01. ArgumentType and AggregateVariable put words
// together in the same order.
void AppendWord(std::string& text, uint16_t value) {
    text.push_back(static_cast<char>(value & 0xFF));
    text.push_back(static_cast<char>(value >> 8));
}

}  // namespace

TZadCoreCoder::TZadCoreCoder(TZadServices& services)
    : SessionNumber(services.SessionNumber), services_(services) {
    // Both fields belong to the base class, so they are set in the body and not in the initializer
    // list.
    AggregateGroup = 0;
    ResolveDefinitions = 1;
}

TZadCoreCoder::~TZadCoreCoder() = default;

// ---- Shared helpers -----------------------------------------------------------

IZadLocalSession* TZadCoreCoder::Session() const {
    return services_.LocalSession;
}

TZadSolver* TZadCoreCoder::Solver() const {
    return services_.Solver();
}

// Without a solver the coder counts as not strict.
bool TZadCoreCoder::IsStrict() const {
    const TZadSolver* solver = Solver();
    return solver != nullptr && solver->StrictMode != 0;
}

TZadRelation* TZadCoreCoder::OpenRelation(int32_t table) const {
    // The range is tested on the full 32-bit number before the casts below, so a large number
    // cannot wrap round to the slot of another table.
    if (table < kFirstTableNumber || table > kLastTableNumber) return nullptr;
    IZadLocalSession* session = Session();
    if (session == nullptr || !session->IsRelationOpen(static_cast<uint16_t>(table))) {
        return nullptr;
    }
    return session->GetRelation(static_cast<uint16_t>(table));
}

// Callers write "return Fail(...)", so 139 reaches them as -139 and a test for below zero finds
// each failure. A call without an argument empties ErrorText, which keeps an older text from going
// with the new code.
int16_t TZadCoreCoder::Fail(int16_t code, std::u16string_view argument) {
    ErrorText.assign(argument);
    return static_cast<int16_t>(-code);
}

int16_t TZadCoreCoder::Fail(int16_t code, std::string_view argument) {
    return Fail(code, rtl::AnsiToWide(argument));
}

bool TZadCoreCoder::HostAcceptsName(const WideString& name) const {
    const TZadSolver* solver = Solver();
    return solver != nullptr && solver->Host.NameAccepted && solver->Host.NameAccepted(name) > 0;
}

// Any answer but 0 means the module is known, whereas HostAcceptsName needs a positive one.
bool TZadCoreCoder::HostKnowsModule(std::string_view module) const {
    const TZadSolver* solver = Solver();
    return solver != nullptr && solver->Host.ModuleCheck && solver->Host.ModuleCheck(module) != 0;
}

void TZadCoreCoder::HostMacroDone() const {
    const TZadSolver* solver = Solver();
    if (solver != nullptr && solver->Host.MacroDone) solver->Host.MacroDone();
}

// GetContextClass maps the other way. An id below the first class id gives 0, which stands for no
// object type.
uint16_t TZadCoreCoder::ClassIdType(int16_t classId) {
    if (classId == kClassIdAnyObject) return kVariantObject;
    return classId >= kFirstClassId ? static_cast<uint16_t>(classId) : 0;
}

int16_t TZadCoreCoder::CheckEvaluate(std::string_view code, TZadVariant& value) {
    value.Clear();
    TZadSolver* solver = Solver();
    // With no solver nothing can be tried: the answer is 0 and the value stays empty, so callers
    // have to cope with an empty value after a success.
    if (solver == nullptr) return 0;
    uint16_t usage = 0;
    int32_t position = 1;
    const int16_t error = solver->Evaluate(0, code, usage, value, kModeCheck, position);
    if (error > 0) return Fail(error, solver->LastErrorText);
    return 0;
}

int16_t TZadCoreCoder::ArgumentType(std::string_view argumentCode, uint16_t& type) {
    type = kVariantEmpty;
    // Besides the bare reference, one with a trailing comma counts as lone, since argument code
    // may still carry its separator.
    const bool lone = argumentCode.size() == 1 + kColumnTripleSize ||
                      (argumentCode.size() == 2 + kColumnTripleSize &&
                       static_cast<uint8_t>(argumentCode.back()) == kOpComma);
    if (lone && static_cast<uint8_t>(argumentCode[0]) == kOpColumn) {
        const auto table = static_cast<uint8_t>(argumentCode[1]);
        // The bytes 02 05 00 after the operation mean table 2, column 5. Taking the type from the
        // relation needs no evaluation and no current record.
        const auto column = static_cast<uint16_t>(static_cast<uint8_t>(argumentCode[2]) |
                                                  static_cast<uint8_t>(argumentCode[3]) << 8);
        TZadRelation* relation = OpenRelation(table);
        if (relation != nullptr && column >= 1 && column <= relation->GetColumnCount()) {
            type = static_cast<uint16_t>(ColumnTypeToEasyType(relation->GetColumnType(column)));
            return 0;
        }
    }
    // Everything else is evaluated once in the checking mode, including a column whose table is
    // not open or whose number is out of range, so the interpreter's error is the one reported.
    TZadVariant value;
    const int16_t result = CheckEvaluate(argumentCode, value);
    if (result < 0) return result;
    type = value.Kind;
    return 0;
}

uint16_t TZadCoreCoder::FindVariableByKey(std::string_view key) const {
    const TZadVariables& variables = services_.Variables;
    // Slots count from 1, and the search ends at the last user slot even if the store's top lies
    // higher.
    const int32_t top = std::min(variables.GetTop(), kMaxUserVariables);
    for (int32_t slot = 1; slot <= top; ++slot) {
        const TZadVariable* variable = variables.GetSlot(slot);
        if (variable == nullptr || variable->Name != key) continue;
        // Keys are kept in the same Name field as the names of ordinary variables. The class test
        // keeps a variable of another kind from being taken for an aggregate.
        if (dynamic_cast<const TZadStatisticFunction*>(variable) != nullptr ||
            dynamic_cast<const TZadUserAggregate*>(variable) != nullptr) {
            return static_cast<uint16_t>(slot);
        }
    }
    return 0;
}

int16_t TZadCoreCoder::AggregateVariable(uint8_t kind, uint8_t level, std::string_view argumentCode,
                                         const TZadTableSet& argumentTables, uint16_t& number) {
    number = 0;
    uint16_t argumentType = 0;
    // The argument is typed before the key is looked up, so an argument that fails now is reported
    // even if an equal aggregate already exists.
    const int16_t typed = ArgumentType(argumentCode, argumentType);
    if (typed < 0) return typed;
    const uint16_t resultType = AggregateResultType(kind, argumentType);
    if (resultType == 0) return Fail(kMsgAggregateNotNumeric);

    // An aggregate of an aggregate is fed from the inner one's tables, and
    // only when the accumulation is asked for table 0.
    TZadTableSet tables = argumentTables;
    TZadVariables& variables = services_.Variables;
    // The inner aggregate is recognised by its code: a variable reference with its two-byte number
    // at the very start. If that variable is not a statistic, the argument's own tables stand.
    if (argumentCode.size() >= 3 && static_cast<uint8_t>(argumentCode[0]) == kOpVariable) {
        const auto inner = static_cast<uint16_t>(static_cast<uint8_t>(argumentCode[1]) |
                                                 static_cast<uint8_t>(argumentCode[2]) << 8);
        if (variables.IsStatistic(inner)) {
            tables = variables.GetTableSet(inner);
            TableSetInclude(tables, 0);
        }
    }

    // The key is the family byte, the kind, the level and then the argument's code. Writing the
    // same aggregate twice thus leads to one variable, while another level or kind makes a new
    // one.
    std::string key;
    key.reserve(3 + argumentCode.size());
    key.push_back(static_cast<char>(kFamilyAggregate));
    key.push_back(static_cast<char>(kind));
    key.push_back(static_cast<char>(level));
    key.append(argumentCode);
    number = FindVariableByKey(key);
    if (number != 0) return 0;
    const int32_t added = variables.AddStatistic(key, resultType, tables);
    if (added < 0) return Fail(kMsgTooManyVariables);
    number = static_cast<uint16_t>(added);
    return 0;
}

int16_t TZadCoreCoder::UserAggregateVariable(int16_t classId, std::string_view argumentCode,
                                             uint16_t& number) {
    // The class id is part of the key, so the same argument under two classes gives two variables,
    // each with an object of its own.
    std::string key(1, kUserAggregateKey);
    AppendWord(key, static_cast<uint16_t>(classId));
    key.append(argumentCode);
    number = FindVariableByKey(key);
    if (number != 0) return 0;

    const int32_t reset = FindMember(classId, "Reset");
    const int32_t calculate = FindMember(classId, "Calculate");
    TMemberAttributes attributes;
    GetMemberAttributes(classId, calculate, attributes);
    // The result type is the first entry of Calculate's signature, or 0 when the signature is
    // empty.
    const auto resultType =
        static_cast<uint16_t>(attributes.Signature.empty() ? 0 : attributes.Signature[0].TypeId);
    std::string resetCode;
    // Both codes are a procedure call by member number. The argument's code follows the call of
    // Calculate only; Reset is called without one.
    EmitOpWord(resetCode, kOpCallProc, static_cast<uint16_t>(reset));
    std::string calculateCode;
    EmitOpWord(calculateCode, kOpCallProc, static_cast<uint16_t>(calculate));
    calculateCode.append(argumentCode);
    TZadSolver* solver = Solver();
    // The object has to exist before the aggregate, which is built with its handle. If the store
    // then has no room, the handle is freed here because no variable has taken it over.
    const int16_t handle = solver != nullptr ? solver->NewObject(classId) : 0;
    const int32_t added = services_.Variables.AddVariable(std::make_unique<TZadUserAggregate>(
        key, std::move(calculateCode), std::move(resetCode), handle, resultType));
    if (added < 0) {
        if (solver != nullptr) solver->FreeObject(handle);
        return Fail(kMsgTooManyVariables);
    }
    number = static_cast<uint16_t>(added);
    return 0;
}

// ---- Slots of the coder -------------------------------------------------------

void TZadCoreCoder::ReportError(int16_t code, const WideString& argument, int32_t position,
                                const WideString& source) {
    services_.SetErrorWithSource(code, argument, false, source, position);
}

int32_t TZadCoreCoder::FindExternalCall(const AnsiString& name) {
    int32_t number = 0;
    TMemberAttributes attributes;
    // An unknown name gives -1; the attributes found with a known one are dropped.
    return services_.ExternalCalls.FindFunction(name, number, attributes) ? number : -1;
}

int16_t TZadCoreCoder::GetContextClass() {
    if (ObjectType == kVariantObject) return kClassIdAnyObject;
    return ObjectType >= kVariantFirstClassId ? static_cast<int16_t>(ObjectType) : kClassIdNone;
}

// The tables open in the session are the ones the text may name; without a session that set is
// empty. The position reached is dropped, so a caller that wants to show where a text fails has to
// call Translate itself.
int16_t TZadCoreCoder::Compile(int16_t contextClass, int16_t table, const WideString& source,
                               TZadTableSet& tables, std::string& code) {
    IZadLocalSession* session = Session();
    const TZadTableSet allowed = session != nullptr ? session->GetOpenTables() : TZadTableSet{};
    int32_t position = 1;
    return Translate(contextClass, table, position, source, tables, code, allowed);
}

// The texts are compared by the byte code they give, so differences that leave no trace in the
// code do not count. A text that does not compile equals nothing, not even itself.
bool TZadCoreCoder::SameCode(int16_t table, const WideString& text1, const WideString& text2) {
    TZadTableSet tables1;
    TZadTableSet tables2;
    std::string code1;
    std::string code2;
    const int16_t result1 = Compile(0, table, text1, tables1, code1);
    const int16_t result2 = Compile(0, table, text2, tables2, code2);
    return result1 == 0 && result2 == 0 && code1 == code2;
}

// ---- Variable declarations ----------------------------------------------------

int16_t TZadCoreCoder::ParseVariableDeclaration(int16_t table, const WideString& text,
                                                TSourceVarRec& declaration) {
    declaration = TSourceVarRec{};
    const std::u16string_view source(text);
    int32_t position = 1;
    WideString name;
    ScanIdentifierW(source, 0, position, name);
    SkipBlanks(source, position);
    declaration.Name = rtl::WideToAnsi(std::u16string_view(name).substr(0, kShortStringMaxLength));
    // Position now stands where "=" is expected, so an error raised before the expression is
    // compiled points there.
    declaration.Position = position;

    TZadVariables& variables = services_.Variables;
    // Only a new name needs a free slot. With the store full, a variable that already exists can
    // still be declared again.
    if (variables.GetTop() >= kMaxUserVariables && variables.Lookup(declaration.Name) == 0) {
        declaration.ParseError = kMsgTooManyVariables;
        return Fail(kMsgTooManyVariables);
    }
    if (position > static_cast<int32_t>(source.size()) ||
        source[static_cast<size_t>(position - 1)] != u'=') {
        declaration.ParseError = kMsgEqualsMissing;
        return Fail(kMsgEqualsMissing);
    }
    ++position;

    IZadLocalSession* session = Session();
    const TZadTableSet allowed = session != nullptr ? session->GetOpenTables() : TZadTableSet{};
    const WideString expression(source.substr(static_cast<size_t>(position - 1)));
    int32_t reached = 1;
    const int16_t compiled =
        Translate(0, table, reached, expression, declaration.Tables, declaration.Code, allowed);
    // The expression was compiled as a text of its own, so its position is moved back into the
    // whole text. In "x = a+1" the expression starts at 4; a stop at its position 3, the "+",
    // becomes 4 + 3 - 1 = 6.
    declaration.Position = position + reached - 1;
    if (compiled < 0) {
        declaration.ParseError = static_cast<int16_t>(-compiled);
        return compiled;
    }

    TZadSolver* solver = Solver();
    if (solver != nullptr) {
        uint16_t usage = 0;
        int32_t evaluated = 1;
        const int16_t error =
            solver->Evaluate(0, declaration.Code, usage, declaration.Value, kModeCheck, evaluated);
        // A value that is merely not available while checking is no error, so EvalError stays 0
        // for it.
        declaration.EvalError = error > 0 ? error : 0;
        if (error > 0) return Fail(error, solver->LastErrorText);
    }
    declaration.ValueType = static_cast<int16_t>(declaration.Value.Kind);
    // An expression without a value has no type to give the variable: strict mode refuses it with
    // 161, otherwise the variable counts as an integer.
    if (declaration.Value.Kind == kVariantEmpty) {
        if (IsStrict()) {
            declaration.EvalError = kMsgNoValue;
            return Fail(kMsgNoValue);
        }
        declaration.ValueType = kVariantInteger;
    }
    return 0;
}

int32_t TZadCoreCoder::DeclareVariable(int16_t table, const WideString& text, int16_t& error,
                                       TZadTableSet& tables) {
    TSourceVarRec declaration;
    error = ParseVariableDeclaration(table, text, declaration);
    if (error < 0) return 0;
    TZadVariables& variables = services_.Variables;
    // A name already in the store keeps its number, so code compiled earlier that refers to the
    // variable by number still reaches it. A failure answers 0, and error holds the negated code.
    int32_t number = variables.Lookup(declaration.Name);
    if (number == 0) {
        number = variables.AddDefinition(declaration.Name, declaration.Tables);
        if (number < 0) {
            error = Fail(kMsgTooManyVariables);
            return 0;
        }
    }
    // The caller's set grows only after the checks above have passed, so a failed declaration
    // leaves it as it was.
    TableSetUnion(tables, declaration.Tables);
    variables.SetDefinition(number, declaration.Code);
    return number;
}

}  // namespace zad
