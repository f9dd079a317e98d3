#pragma once
// The query execution plan: produces the rows of a join of several relations
// one combination at a time, over the accessors of an evaluation context.
// After each successful Next every accessor of the plan stands on the record
// of its relation that belongs to the current row, or on no record (the
// missing side of an outer join, whose columns then read NULL).
//
// The plan is a binary tree. Leaves (TZadQueryRelationNode) read one
// relation through its accessor in an access order: an index with a key
// range, physical order or the marks. Inner nodes (TZadQueryOperatorNode)
// join their two subtrees as nested loops: cross product, inner, left, right
// or full outer join, through link columns or through a join condition.
//
// Levels: leaves are numbered 0, 1, 2, ... from left to right; an inner node
// has the level of its rightmost leaf. When the filter fails a row because of
// the relations up to level L, the next fetch advances level L at once: every
// leaf deeper than L answers "no further row". A fetch's advance level is
// kNoAdvance for a normal step, so that level 0 can be advanced too.
//
// Fetch results of a node: 1 a row, 2 no further row, 0 an error (whose code
// the plan keeps until the next Rewind).
//
// Builders: BuildSingle (one relation), BuildFromLinkModel (the relations a
// link model joins), BuildForSelect (query_plan_select.cpp: a SELECT's FROM
// list and conditions, with the join order and the index of every relation
// chosen from the conditions).

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "engine/language/sql_services.h"
#include "engine/language/table_set.h"
#include "engine/storage/bit_array.h"
#include "engine/storage/key_field_list.h"
#include "engine/storage/zad_variant.h"

namespace zad {

class TZadAccessor;
class TZadAdlModel;
class TZadBooleanFactor;
class TZadExpression;
class TZadIndexKeyTable;
class TZadJoinHashTable;
class TZadQueryExecutionPlan;
class TZadQueryOperatorNode;
class TZadQueryRelationNode;
class TZadRelation;
class TZadSearchCondition;
class TZadSqlQuery;
class TZadTemporaryIndexes;

// Join kinds of an inner node.
constexpr uint8_t kPlanCross = 0;
constexpr uint8_t kPlanInner = 1;
constexpr uint8_t kPlanLeft = 2;
constexpr uint8_t kPlanRight = 3;
constexpr uint8_t kPlanFull = 4;

// Fetch results.
constexpr uint8_t kFetchError = 0;
constexpr uint8_t kFetchRow = 1;
constexpr uint8_t kFetchEnd = 2;

// The advance level of a normal step.
constexpr int16_t kNoAdvance = -1;

// A leaf's IndexNo besides the index slots 0..253.
constexpr int16_t kPlanPhysical = -1;
constexpr int16_t kPlanMarks = -2;
constexpr int16_t kPlanNotChosen = -3;

// Two per key field of an index, in key-field order: lower bound, upper
// bound; either may be null (the field's whole range).
using TZadRangeExpressions = std::vector<std::unique_ptr<TZadExpression>>;

// A WHERE term whose operands are bare columns and constants: testing it
// raises nothing.
bool IsPlainTerm(const TZadBooleanFactor& factor);

class TZadQueryExecNode {
public:
    // Node modes.
    static constexpr uint8_t kModeNormal = 0;
    static constexpr uint8_t kModeMarkRows = 1;   // mark every delivered row
    static constexpr uint8_t kModeUnmatched = 2;  // deliver only unmarked rows
    // Bits the match marks start with; they grow on demand.
    static constexpr int32_t kInitialMarks = 1000000;

    explicit TZadQueryExecNode(TZadQueryExecutionPlan& plan) : Plan(plan) {}
    virtual ~TZadQueryExecNode() = default;
    TZadQueryExecNode(const TZadQueryExecNode&) = delete;
    TZadQueryExecNode& operator=(const TZadQueryExecNode&) = delete;

    // The relation-number operations address the leaf of that relation: an
    // inner node asks its left subtree, then its right one; true when a
    // leaf took the call.
    virtual TZadQueryRelationNode* FindNode(uint16_t relation) = 0;
    // Loads every chosen index: 0, or -1 when one cannot be loaded.
    virtual int16_t OpenIndexes() = 0;
    virtual bool SetLinkJoin(uint16_t relation, int16_t index,
                             const TZadShortKeyFieldList& leftFields, uint16_t leftRelation) = 0;
    virtual bool SetFixedRecNo(uint16_t relation, int32_t recNo) = 0;
    // Taken only while the leaf has no index chosen; the leaf then owns the
    // expressions.
    virtual bool SetKeyRanges(uint16_t relation, int16_t index,
                              TZadRangeExpressions& expressions) = 0;
    // Raises rtl::Exception "Could not create index." when a link join
    // finds no index and cannot make one.
    virtual void PrepareJoins() {}
    virtual void CollectRelations(std::vector<uint16_t>& relations) const = 0;
    // Answers the last level used.
    virtual int32_t NumberLevels(int32_t first) = 0;
    virtual void Rewind() = 0;
    // The subtree's accessors stand on no record.
    virtual void SetNullRow() = 0;
    virtual uint8_t Fetch(int16_t advanceLevel) = 0;
    virtual bool IsLeaf() const { return false; }

    // Mode 1 makes the match marks or empties them; every mode sets
    // Current to 0.
    void SetMode(uint8_t mode);

    int32_t Level = 0;
    std::unique_ptr<TZadBitArray> MatchMarks;
    uint8_t Mode = kModeNormal;
    // A leaf: the record number of its current row (0 none); an inner
    // node: the rows delivered since its rewind.
    int32_t Current = 0;
    TZadQueryExecutionPlan& Plan;
};

class TZadQueryRelationNode final : public TZadQueryExecNode {
public:
    TZadQueryRelationNode(TZadQueryExecutionPlan& plan, uint16_t relation, IZadAccessor& accessor);
    ~TZadQueryRelationNode() override;

    TZadQueryRelationNode* FindNode(uint16_t relation) override;
    int16_t OpenIndexes() override;
    bool SetLinkJoin(uint16_t relation, int16_t index, const TZadShortKeyFieldList& leftFields,
                     uint16_t leftRelation) override;
    bool SetFixedRecNo(uint16_t relation, int32_t recNo) override;
    bool SetKeyRanges(uint16_t relation, int16_t index, TZadRangeExpressions& expressions) override;
    void CollectRelations(std::vector<uint16_t>& relations) const override;
    int32_t NumberLevels(int32_t first) override;
    void Rewind() override;
    void SetNullRow() override;
    uint8_t Fetch(int16_t advanceLevel) override;
    bool IsLeaf() const override { return true; }
    // Until the next rewind, the leaf's rows are these records in this
    // order (the rows of a join's hash bucket); not owned.
    void ReadOnly(std::span<const int32_t> recNos);
    // The leaf reads the same rows in the same order after every rewind:
    // no key range, link, fixed record or unmatched-row mode.
    bool ReadsAlike() const;
    // While set, the join whose hash table is filled from this read of the
    // leaf: told of every row read and of the read's end.
    TZadQueryOperatorNode* Recorder = nullptr;

    uint16_t Relation;
    IZadAccessor* Accessor;  // the context's; not owned
    int16_t IndexNo = kPlanNotChosen;
    std::vector<uint8_t> LowerKey;
    std::vector<uint8_t> UpperKey;
    int32_t FixedRecNo = 0;
    TZadRangeExpressions RangeExpressions;
    uint16_t LinkRelation = 0;
    TZadShortKeyFieldList LinkFields{};
    // The name of the index chosen with the key ranges: a drop of a lower
    // index moves it to another slot, where the leaf finds it again.
    AnsiString IndexName;
    // Records the leaf moved onto since the plan was built.
    int64_t RowsRead = 0;

private:
    // The key range of the chosen index from the range expressions (or, for
    // a link join, from the left row's link columns) into LowerKey and
    // UpperKey; false when the range is empty.
    bool BuildRangeKeys();
    bool BuildLinkKeys();
    void ApplyAccessOrder();
    // For a range of one key (lower and upper key alike but for the record
    // number): its run of entries in the index's key table, which the leaf
    // reads once it has searched the tree for enough keys. keyRun_ -1: the
    // accessor steps through the tree.
    void FindKeyRun();
    int16_t NextInKeyRun();
    // IndexNo the slot of IndexName now; without it the leaf reads in
    // physical order without a range (the conditions still filter).
    void FollowIndex();
    // The records the range keys are built from, kept between rewinds.
    std::vector<uint8_t> lowerRecord_;
    std::vector<uint8_t> upperRecord_;
    // The accessor, when it can be moved onto keys the leaf found itself.
    TZadAccessor* keyStepper_ = nullptr;
    std::unique_ptr<TZadIndexKeyTable> keyTable_;
    // Keys searched in the tree since the key table was last read.
    int64_t treeSearches_ = 0;
    int32_t keyRun_ = -1;
    int32_t keyRunEnd_ = 0;
    // Where the accessor stands after the leaf's last step: another
    // position means someone moved it, and it steps on from there itself.
    int32_t keyRunRecNo_ = -1;
    // The records ReadOnly gave and the next one's place; active while
    // onlyActive_.
    std::span<const int32_t> only_;
    size_t onlyAt_ = 0;
    bool onlyActive_ = false;
};

class TZadQueryOperatorNode final : public TZadQueryExecNode {
public:
    TZadQueryOperatorNode(TZadQueryExecutionPlan& plan, std::unique_ptr<TZadQueryExecNode> left,
                          std::unique_ptr<TZadQueryExecNode> right, uint8_t kind);
    ~TZadQueryOperatorNode() override;

    TZadQueryRelationNode* FindNode(uint16_t relation) override;
    int16_t OpenIndexes() override;
    bool SetLinkJoin(uint16_t relation, int16_t index, const TZadShortKeyFieldList& leftFields,
                     uint16_t leftRelation) override;
    bool SetFixedRecNo(uint16_t relation, int32_t recNo) override;
    bool SetKeyRanges(uint16_t relation, int16_t index, TZadRangeExpressions& expressions) override;
    void PrepareJoins() override;
    void CollectRelations(std::vector<uint16_t>& relations) const override;
    int32_t NumberLevels(int32_t first) override;
    void Rewind() override;
    void SetNullRow() override;
    uint8_t Fetch(int16_t advanceLevel) override;

    // The right leaf read a row, while it fills the hash table.
    void RecordRightRow(int32_t recNo);
    // The right leaf's read ended: at its last row (complete), or cut by an
    // advance or an error, which leaves the table to the next left row.
    void EndRightRows(bool complete);

    std::unique_ptr<TZadQueryExecNode> Left;
    std::unique_ptr<TZadQueryExecNode> Right;
    uint8_t JoinKind;
    uint16_t LeftRelation = 0;
    uint16_t RightRelation = 0;
    TZadShortKeyFieldList LeftLinkFields{};
    TZadShortKeyFieldList RightLinkFields{};
    // Checked for every candidate right row; not owned (the statement's).
    TZadSearchCondition* JoinCondition = nullptr;

private:
    uint8_t FetchRight(int16_t advanceLevel);
    // After the right side's rewind for a new left row: when the join's
    // condition (or the WHERE condition) compares the left rows with the
    // right leaf by an "=" the right leaf has no key for, the right leaf
    // reads only the rows of the left row's bucket of a hash table, which
    // is filled while the second left row (or the next one whose read of
    // the right leaf is not cut short) reads the right leaf whole.
    void SelectRightRows();
    // Finds the "=" once per plan; false when the join has none it can use.
    bool FindHashEquality();
    // The right leaf's data is still what the table was built from.
    bool HashTableCurrent(TZadQueryRelationNode& leaf);
    // The relation's data change stamp, when it has one.
    static bool DataStamp(TZadRelation& relation, uint64_t& stamp);

    // 0 not looked for yet, 1 none, 2 found.
    uint8_t hashEquality_ = 0;
    TZadExpression* hashLeftSide_ = nullptr;   // the left rows' operand
    TZadExpression* hashRightSide_ = nullptr;  // the right leaf's operand
    uint8_t hashKind_ = 0;
    std::unique_ptr<TZadJoinHashTable> hash_;
    // Left rows since the rewind; the table is filled from the second on.
    int32_t hashLeftRows_ = 0;
    // No table in this run: a value the table cannot hold.
    bool hashRefused_ = false;
    int32_t hashRecordCount_ = 0;
    bool hashHasStamp_ = false;
    uint64_t hashStamp_ = 0;
    TZadVariant hashValue_;
    // Marks the right row just read as matched, while the right side marks.
    void MarkRightRow();
    // Set while the left row stands with the NULL row of an outer join: the
    // right side then has no further row for it.
    bool nullRowGiven_ = false;
};

class TZadQueryExecutionPlan final : public IZadQueryExecutionPlan {
public:
    static constexpr int32_t kMaxRelations = 254;

    // model: the session's link model, which Build joins along; may be null
    // for plans that never use it.
    explicit TZadQueryExecutionPlan(IZadLocalSession* session, TZadAdlModel* model = nullptr);
    ~TZadQueryExecutionPlan() override;
    TZadQueryExecutionPlan(const TZadQueryExecutionPlan&) = delete;
    TZadQueryExecutionPlan& operator=(const TZadQueryExecutionPlan&) = delete;

    // Frees the tree.
    void SetContext(IZadDbContext* context);
    IZadDbContext* GetContext() const { return context_; }
    // A new leaf for the context's accessor of the relation; rtl::Exception
    // when the context holds none.
    void AddRelation(uint16_t relation);
    // Joins the last two stack entries through link columns: fieldsB are
    // columns of relation a, fieldsA the columns of relation b they pair
    // with; whichever of a and b lies in the right entry is read through an
    // index over its own fields, keyed by the other's row. a and b both 0
    // (with empty fields) make a cross product. rtl::Exception "Invalid
    // link" when neither order puts a and b into the two entries.
    void AddLinkJoin(uint8_t kind, uint16_t relationA, const TZadShortKeyFieldList& fieldsA,
                     const TZadShortKeyFieldList& fieldsB, uint16_t relationB);
    // Joins the last two stack entries with the condition (null: none).
    void AddConditionJoin(uint8_t kind, TZadSearchCondition* condition);
    // The first stack entry becomes the root; its indexes are loaded
    // (rtl::Exception "Could not open indexes." when one cannot be), its
    // relations listed and its levels numbered. The last level.
    int32_t Finish();
    int32_t BuildSingle(IZadDbContext& context, uint16_t relation);
    // Joins the set's relations (widened by the relations on the model's
    // link chains between them) as the model links them: every relation
    // under its parent by an inner link join, relations the model does not
    // reach by cross products. The context then lists its relations in plan
    // order.
    IZadDbContext& BuildFromLinkModel(TZadAdlModel& model, IZadDbContext& context,
                                      const TZadTableSet& relations);

    // The plan of the query's SELECT over the context, which holds an
    // accessor for every table reference of its FROM list (found by the
    // reference's open name): the join order and each relation's index
    // and key range chosen from the ON and WHERE conditions, the WHERE
    // condition as the row filter, the outer references handed to the
    // query's correlated subqueries for every row. 0, or -187 (recorded)
    // for a FULL join of two joins or a query that is no single SELECT.
    // Raises the engine's errors (an unknown table, a temporary index that
    // fails other than by being refused).
    int16_t BuildForSelect(TZadSqlQuery& query, IZadDbContext& context);

    // RowCount 0, indexes loaded, link joins prepared.
    void Reset();
    TZadQueryExecNode* Root() const { return root_.get(); }
    TZadQueryRelationNode* FindNode(uint16_t relation) const;
    // Null when the relation is not in the plan.
    IZadAccessor* GetAccessor(uint16_t relation) const;
    // -1 when the relation is not in the plan.
    int32_t GetLevel(uint16_t relation) const;
    void SetFixedRecNo(uint16_t relation, int32_t recNo);
    void SetKeyRanges(uint16_t relation, int16_t index, TZadRangeExpressions expressions);
    // The relations in plan order (leftmost leaf first).
    const std::vector<uint16_t>& RelationOrder() const { return relationOrder_; }
    int32_t RowCount() const { return rowCount_; }

    // Called by a leaf whose accessor failed: the code (positive) is kept
    // and recorded in the session's services.
    void RecordFetchError(int16_t result);
    // Records the error in the session's services; answers -code.
    int16_t RecordError(int16_t code);

    // How the plan reads, one line per relation in reading order:
    //   "<table>: index <name> (<field>, ...)[ temporary][, range on
    //   <field>, ...]", "<table>: physical order", "<table>: marks",
    //   "<table>: record <n>" or "<table>: linked by index <name>".
    // The fields of a range are those the leaf bounds (key order).
    AnsiString Describe() const;

    // The WHERE terms in the order a row is tested, when WHERE is one AND
    // chain; empty otherwise.
    std::vector<TZadBooleanFactor*> WhereTestOrder() const;

    // The query whose SELECT the plan runs (not owned): its outer
    // references are handed on for every row, its WHERE condition filters.
    TZadSqlQuery* SqlQuery = nullptr;
    TZadSearchCondition* Where = nullptr;
    // Where BuildForSelect makes the temporary indexes it needs, and whose
    // other statements' temporary indexes it leaves alone (not owned); null:
    // the relation's own search, which may make one.
    TZadTemporaryIndexes* TemporaryIndexes = nullptr;

    // The row filter: answers -1 when the current row passes, else the
    // level to advance. Without one every row passes.
    std::function<int16_t()> Filter;
    // Called for every row before the filter (a query hands the current
    // values of its outer references to its correlated subqueries here).
    std::function<void()> OnRow;

    // ---- IZadQueryExecutionPlan -------------------------------------------
    // BuildFromLinkModel over the session's link model (the one given at
    // construction); rtl::Exception without one.
    void Build(IZadDbContext& context, const TZadTableSet& tables) override;
    void StartAt(uint16_t table, int32_t recNo) override { SetFixedRecNo(table, recNo); }
    void Rewind() override;
    bool Next() override;
    int32_t GetRelationCount() const override;
    uint16_t GetRelationNo(int32_t index) const override;
    int16_t GetFetchError() const override { return fetchError_; }

    IZadLocalSession* Session() const { return session_; }

private:
    // Numbers the WHERE condition's columns of the plan's relations so that
    // the lowest status a row's test meets is the deepest relation it read:
    // advancing that relation skips only rows that fail the same way.
    void NumberConditionLevels();
    // When WHERE is one AND chain: the order its terms are tested in (see
    // OrderWhereTerms in query_plan_select.cpp); empty: as written.
    void OrderWhereTerms();
    // The WHERE test in that order: -1 when the row passes, else the status
    // of the term that failed it.
    int16_t OrderedWhereTest();
    // Sets up what OrderedWhereTest keeps between rows: a plain term it
    // found true, whose relations all still stand on the same records, is
    // true again and is not read a second time. Only where no term of the
    // chain is negated or nested, so that a term left out changes no level
    // the test answers.
    void PrepareWhereMemo();
    std::unique_ptr<TZadQueryExecNode> PopNode();
    static bool Contains(TZadQueryExecNode& node, uint16_t relation);

    IZadLocalSession* session_;
    TZadAdlModel* model_;
    IZadDbContext* context_ = nullptr;
    std::unique_ptr<TZadQueryExecNode> root_;
    std::vector<std::unique_ptr<TZadQueryExecNode>> buildStack_;
    std::vector<uint16_t> relationOrder_;
    int16_t advanceLevel_ = kNoAdvance;
    int32_t rowCount_ = 0;
    int16_t fetchError_ = 0;
    int32_t lastLevel_ = 0;
    std::vector<TZadBooleanFactor*> whereOrder_;
    // The leaves and the record each stood on at the last test.
    struct TWhereLeaf {
        IZadAccessor* Accessor;
        int32_t Level;
        int32_t RecNo;
    };
    std::vector<TWhereLeaf> whereLeaves_;
    // Per term of whereOrder_: the deepest level it reads, or -1 when it is
    // tested on every row; and whether it was true at the last test.
    std::vector<int32_t> whereDepth_;
    std::vector<uint8_t> whereTrue_;
    bool whereMemo_ = false;
};

}  // namespace zad
