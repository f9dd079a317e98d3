// Creating, renaming and deleting table files, copying records between
// relations, and the column mappings and conversions they use.

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "engine/language/calculation.h"
#include "engine/language/column_defs.h"
#include "engine/language/field_values.h"
#include "engine/language/relation_list.h"
#include "engine/language/services.h"
#include "engine/language/text_scanners.h"
#include "engine/sql/accessor.h"
#include "engine/sql/engine_table.h"
#include "engine/sql/local_session.h"
#include "engine/storage/collation.h"
#include "engine/storage/column_layout.h"
#include "engine/storage/data_file.h"
#include "engine/storage/file_names.h"
#include "engine/storage/fulltext_index.h"
#include "engine/storage/index_file.h"
#include "engine/storage/os_path.h"

namespace zad {

namespace {

// Carries tables through their life: checking a column list, building the files, finishing keys
// and checks, then later renaming, dropping or filling them. Results below zero are negated error
// numbers, with most details left in the shared services_ object. CreateTable makes the new table
// outside the session, puts it into a slot so keys and checks can compile against it, then
// releases the slot. DropTable needs a table held exclusively, so DeleteTable opens or reopens it
// that way first. Creating, deleting and renaming pass through BeforeStructureChange first, and
// making_temporary_ relaxes that step while temporary tables are built.
constexpr int16_t kMsgFileMissing = 37;
constexpr int16_t kMsgTableOpen = 35;
constexpr int16_t kMsgRelationTableExists = 72;
constexpr int16_t kMsgTooManyRelationColumns = 73;
constexpr int16_t kMsgParentNotOpen = 88;
constexpr int16_t kMsgNotExclusive = 103;
constexpr int16_t kMsgNoColumns = 117;
constexpr int16_t kMsgFileNotDeleted = 155;
constexpr int16_t kMsgWriteError = 3;
constexpr int16_t kMsgBadTableName = 173;
constexpr int16_t kMsgTransactionRunning = 183;
constexpr int16_t kMsgTempNotOpened = 60;
constexpr int16_t kMsgDuplicateKey = 30;
// Already negative, unlike the message numbers above, because it is compared directly with what
// First and Next return. CopyRecords takes it as the normal end of the source, not as a failure.
constexpr int16_t kNoRecord = -19;

// Counts the relation columns that need a table of their own in one CreateTable call. Those the
// template table already has do not count.
constexpr int32_t kMaxRelationColumns = 10;
constexpr int32_t kMaxTempNameDraws = 100;
// A copy into an engine table flushes once this much of its pages is
// changed, looked at after each kCopyFlushLook bytes of records (at least
// kCopyFlushCheck records); any other target flushes every kCopyFlushCheck
// records.
constexpr int64_t kCopyFlushBytes = int64_t{8} << 20;
constexpr int32_t kCopyFlushLook = 1 << 20;
constexpr int32_t kCopyFlushCheck = 100;

// Draws one byte at a time until count letters are gathered, so rejected bytes cost a further draw
// but do not shorten the result. A count of zero or less gives an empty string.
AnsiString RandomLetters(int count) {
    AnsiString letters;
    while (static_cast<int>(letters.size()) < count) {
        uint8_t byte = 0;
        // A read that returns no byte is simply tried again, so callers have no error to handle
        // here.
        if (getrandom(&byte, 1, 0) != 1) continue;
        // 26 * 9 = 234: drawing again above it keeps the letters even.
        if (byte >= 234) continue;
        // The accepted bytes 0 to 233 give each letter nine chances: 0 becomes 'a', 25 becomes
        // 'z', 26 is 'a' again and 233 is 'z'.
        letters += static_cast<char>('a' + byte % 26);
    }
    return letters;
}

// CreateTable and DropTable both derive the file name through GetRelationTableFileName, so a
// relation table is found at deletion under the name it was created with.
AnsiString DataFileNameOf(TZadRelation& relation, std::string_view columnName) {
    return relation.GetRelationTableFileName(columnName);
}

}  // namespace

// ---- Conversions and mappings --------------------------------------------------

bool TZadLocalSession::IsConvertibleType(int16_t oldType, int16_t newType) {
    return IsConvertibleColumnType(oldType, newType);
}

// The direction matters: the test asks whether old values can become new ones. Column numbers
// start at 1, and an empty slot or a number out of range counts as not convertible.
bool TZadLocalSession::IsConvertibleColumn(uint16_t oldSlot, int32_t oldColumn, uint16_t newSlot,
                                           int32_t newColumn) {
    TZadRelation* from = GetRelation(oldSlot);
    TZadRelation* to = GetRelation(newSlot);
    if (from == nullptr || to == nullptr) return false;
    if (oldColumn < 1 || oldColumn > from->GetColumnCount()) return false;
    if (newColumn < 1 || newColumn > to->GetColumnCount()) return false;
    return IsConvertibleType(from->GetColumnType(oldColumn), to->GetColumnType(newColumn));
}

// Pairs columns by name in the order of the target. Entry 0 holds the number of pairs, entries
// from 1 the source columns, and entries from kColumnMappingTargetOffset + 1 the matching target
// columns. If the target has A, B, C and the source has C as column 1 and A as column 4, with
// convertible types, the count is 2, the source entries are 4, 1 and the target entries 1, 3.
void TZadLocalSession::BuildColumnMapping(uint16_t source, uint16_t target, bool withRecordIds,
                                          std::vector<int16_t>& mapping) {
    // Sized and zeroed before the slots are looked at, so a missing relation yields a valid
    // mapping with no pairs rather than leftovers from an earlier call.
    mapping.assign(static_cast<size_t>(kColumnMappingTargetOffset) + 1, 0);
    TZadRelation* from = GetRelation(source);
    TZadRelation* to = GetRelation(target);
    if (from == nullptr || to == nullptr) return;
    int16_t count = 0;
    for (int32_t column = 1; column <= to->GetColumnCount() && count < 999; ++column) {
        // Leaving the record id out makes the target number its own records. When it is mapped,
        // CopyRecords notices and carries the source ids over.
        if (to->GetColumnType(column) == kColumnRecordId && !withRecordIds) continue;
        const int32_t found = from->ColumnNumberByName(to->GetColumnName(column));
        // A target column without a namesake, or with one of an unsuitable type, is left out
        // without an error. The count does not grow, so the pairs stay dense.
        if (found == 0 || !IsConvertibleColumn(source, found, target, column)) continue;
        ++count;
        // The target half sits at the end of the vector, so it must grow by one entry before this
        // pair can be stored.
        mapping.resize(static_cast<size_t>(kColumnMappingTargetOffset + count) + 1, 0);
        mapping[static_cast<size_t>(count)] = static_cast<int16_t>(found);
        mapping[static_cast<size_t>(kColumnMappingTargetOffset + count)] =
            static_cast<int16_t>(column);
    }
    mapping[0] = count;
}

// ---- Creating ------------------------------------------------------------------

int16_t TZadLocalSession::AddSpecColumn(TZadDataFile1& data, const TZadFieldSpec& spec) {
    WideString second;
    if (spec.Type == kColumnEnum || spec.Type == kColumnLink || spec.Type == kColumnRelation ||
        spec.Type == kColumnRecordId) {
        second = spec.Text;
    }
    // For a RecordId column this number comes from Parameter too, which is how the starting value
    // given to NewTable reaches the file.
    int32_t size = 0;
    if (spec.Type == kColumnString || spec.Type == kColumnFloat || spec.Type == kColumnRecordId ||
        spec.Type == kColumnTime || spec.Type == kColumnWideString) {
        size = spec.Parameter;
    }
    uint32_t flags = spec.Flags;
    // The unique bit of a RecordId column belongs to its id index, not to
    // the column's layout.
    if (spec.Type == kColumnRecordId) flags &= ~uint32_t{0x40};
    return data.AddColumn(spec.Name, spec.Type, spec.Expression, second, flags, size);
}

int16_t TZadLocalSession::CreateTable(std::string_view fileName, std::string_view driver,
                                      TZadRelation* templateTable, int32_t relationTableMode,
                                      const TZadNamedDefs* keys, const TZadNamedDefs* checks,
                                      const TZadNamedDefs* foreignKeys,
                                      const TZadFieldSpecList& specs, int32_t capacity,
                                      int16_t level, const WideString& password,
                                      uint8_t encryption) {
    // Only this creation keeps its mark, not the relation tables it makes.
    const bool keep = keep_creation_;
    // Cleared before the first possible return, so a refused creation does not pass the request on
    // to the next one.
    keep_creation_ = false;
    if (services_ == nullptr || !database_open_) return Fail(kMsgFileMissing, fileName);
    if (const int16_t refused = BeforeStructureChange(fileName); refused < 0) return refused;
    // An unusable level is not an error: 0 or 9 both become 5.
    if (level < 1 || level > 5) level = 5;
    if (!driver.empty()) {
        const int16_t checked = services_->CheckLanguageDriver(driver);
        if (checked != 0) {
            // The check may report its number with either sign, while Fail is given the positive
            // one, so -n and n both end up as n.
            const int16_t code = static_cast<int16_t>(checked < 0 ? -checked : checked);
            return Fail(code, driver);
        }
    }
    if (specs.empty()) return Fail(kMsgNoColumns, fileName);
    const AnsiString tableName = TZadRelation::TableNameFromFile(fileName);
    const AnsiString bareName = ExtractNameOnly(fileName);
    // Levels 1 to 3 need a valid identifier unless the name starts with '~'. Levels 4 and 5 take
    // any name that is not empty.
    if (bareName.empty() ||
        (level <= 3 && bareName.front() != '~' && !IsValidIdentifier(bareName))) {
        return Fail(kMsgBadTableName, bareName);
    }
    if (FindRelation(fileName) > 0) return Fail(kMsgTableOpen, tableName);
    if (capacity < 1) capacity = kDefaultCapacity;

    // Owned here until PutRelation takes it, so the returns before that point discard the
    // unfinished table. The reference below stays good after the move, since the object itself
    // does not change place.
    auto created = std::make_unique<TZadTable>(services_.get());
    TZadTable& table = *created;
    table.SetFileName(ExpandTableFileName(fileName));
    // Made in the session's own temporary folder: written unjournaled.
    if (!temp_folder_.empty() && table.FileName().rfind(temp_folder_, 0) == 0) {
        table.SetSessionPrivate(true);
    }
    int16_t result = table.PrepareCreate(level);
    if (result < 0) return result;
    TZadDataFile1& data = *table.DataFile();
    data.SetCapacity(capacity);
    data.SetLangDriver(driver.empty() ? AnsiString(services_->LanguageDriverName)
                                      : AnsiString(driver));
    // With encryption 0 both the kind and the password come from the session defaults, and the
    // password argument is not used.
    if (encryption != 0) {
        data.SetEncryptionKind(encryption);
        data.SetPassword(password);
    } else {
        data.SetEncryptionKind(DefaultEncryption());
        data.SetPassword(DefaultPassword());
    }

    struct TRelationColumn {
        AnsiString Target;
        AnsiString TableFile;
    };
    // Gathered during the column loop but made at the very end, when the owning table is complete.
    std::vector<TRelationColumn> relationColumns;
    bool hasRecordId = false;
    bool hasRelation = false;
    for (const TZadFieldSpec& spec : specs) {
        // Unknown types and the two kinds below add no column and raise no error.
        if (spec.Type < 0 || spec.Type > kColumnGuid) continue;
        if (spec.Type == kColumnDirect || spec.Type == kColumnHLine) continue;
        if (spec.Type == kColumnRecordId) hasRecordId = true;
        if (spec.Type == kColumnRelation) {
            hasRelation = true;
            const AnsiString relFile = DataFileNameOf(table, spec.Name);
            // The relation table's name becomes a file name: only a plain
            // name is taken.
            if (!TZadRelation::IsPlainIndexName(relFile) ||
                spec.Name.find_first_of("/\\:") != AnsiString::npos) {
                return Fail(kMsgBadTableName, spec.Name);
            }
            // A relation table that the template already has is shared: it is not counted, not
            // checked for existence and not made again.
            if (templateTable == nullptr ||
                !TZadTable::HasRelationColumnTo(*templateTable, relFile)) {
                // Tested before the entry is added, so ten are accepted and the eleventh is
                // refused.
                if (static_cast<int32_t>(relationColumns.size()) == kMaxRelationColumns) {
                    return Fail(kMsgTooManyRelationColumns, spec.Name);
                }
                // A relation table that exists already refuses the table
                // before any file is made.
                const AnsiString path = FolderOfTable(ExpandTableFileName(fileName)) + relFile;
                if (relationTableMode != 0 && TableFileExists(path)) {
                    return Fail(kMsgRelationTableExists, path);
                }
                relationColumns.push_back({rtl::WideToAnsi(spec.Text), relFile});
            }
        }
        result = AddSpecColumn(data, spec);
        if (result < 0) {
            // An error already recorded is kept, as it may say more than the bare result.
            // Otherwise the failing column is named.
            if (services_->LastErrorCode == 0) services_->SetError(-result, spec.Name);
            return result;
        }
    }
    // Tested after the loop because the columns may come in any order: a relation column listed
    // before the RecordId column is fine.
    if (hasRelation && !hasRecordId) return Fail(kMsgNoRecordIdColumn);

    if (checks != nullptr) {
        for (int i = 0; i < checks->GetCount(); ++i) {
            auto* check = dynamic_cast<TZadCheckDef*>(checks->GetItem(i));
            if (check == nullptr || check->Condition == nullptr) continue;
            data.AddConstraint(check->Name, check->Condition->Text);
        }
    }
    if (foreignKeys != nullptr) {
        for (int i = 0; i < foreignKeys->GetCount(); ++i) {
            auto* key = dynamic_cast<TZadForeignKeyDef*>(foreignKeys->GetItem(i));
            if (key == nullptr) continue;
            // A parent must be open in this session, with one exception: a key pointing back to
            // the table being created, which is recognised by its name.
            if (FindRelation(key->ParentTable) <= 0 &&
                CollateCompare(TZadRelation::TableNameFromFile(key->ParentTable), tableName) != 0) {
                return Fail(kMsgParentNotOpen, key->ParentTable);
            }
        }
    }

    // The table stands in a slot while its keys compile against the session.
    const uint16_t slot = FirstFreeSlot();
    if (slot == 0) return Fail(94);
    // From here on the slot owns the table, so the paths below must release the slot instead of
    // relying on the local pointer.
    PutRelation(slot, std::move(created));
    // The creation ends once the table is finished below (its checks, its
    // id index fields): until then a kill leaves it to be deleted.
    table.SetKeepCreationMark(true);
    result = table.CreateTable(keys, foreignKeys);
    // The RecordId column's display expression, compiled against the new
    // table, becomes the fields of its id index: a link finds its record by
    // that text.
    WideString display;
    // With several RecordId columns the text of the last one would be used.
    for (const TZadFieldSpec& spec : specs) {
        if (spec.Type == kColumnRecordId) display = spec.Text;
    }
    // The table is opened once more just for checks or a display text. Without either, it goes
    // straight to the end of the creation.
    if (result >= 0 && ((checks != nullptr && checks->GetCount() > 0) || !display.empty())) {
        // A check that does not compile would leave a table nobody opens.
        table.SetFlags(kRebuildFlags);
        result = table.Activate(0);
        if (result >= 0) {
            // SQL checks compile against the slot's accessor.
            AddDefaultAccessor(slot);
            try {
                for (int32_t i = 0; i < table.GetCheckCount(); ++i) {
                    TZadCheckDef* check = table.GetCheckDef(i);
                    if (check != nullptr && check->Condition != nullptr) {
                        check->Condition->PrepareForRelation(slot);
                    }
                }
            } catch (const EZadEngine& e) {
                // The exception stops at the first check that does not compile and is turned into
                // a result, so the cleanup below runs as for any other failure.
                services_->SetError(e.Code(), e.Description());
                result = static_cast<int16_t>(-e.Code());
            }
        }
        if (result >= 0 && !display.empty()) {
            // A display text the language does not take as a field list
            // (an SQL one) leaves the id index on the record ids.
            TZadKeyFieldList fields{};
            // The three error fields are saved because a failed attempt to compile is acceptable
            // here. Without putting them back, a successful creation would leave an error behind.
            const int16_t errorBefore = services_->LastErrorCode;
            const WideString argumentBefore = services_->ErrorArgument;
            const auto stateBefore = services_->ErrorState;
            if (services_->Coder()->CompileIndexFields(display, static_cast<int16_t>(slot),
                                                       fields) >= 0) {
                result = table.SetIdIndexFields(fields);
            } else {
                services_->LastErrorCode = errorBefore;
                services_->ErrorArgument = argumentBefore;
                services_->ErrorState = stateBefore;
            }
        }
        if (result >= 0) result = table.Close();
        if (result < 0) {
            // Saved before cleaning up, since closing and deleting may record errors of their own
            // and hide the one that caused the failure.
            const int16_t code = services_->LastErrorCode;
            const WideString argument = services_->ErrorArgument;
            table.Close();
            table.AbandonCreation();
            // A session-private table has no mark to name its files.
            const bool unmarked = table.IsSessionPrivate();
            ReleaseSlot(slot);
            if (unmarked) DeleteTable(fileName, password, {}, 0);
            services_->SetError(static_cast<int16_t>(-code), argument);
            return result;
        }
    }
    if (result >= 0) {
        // When the caller asked to keep the mark, it moves to the session together with the file
        // name, and the creation stays open for the caller to end. Otherwise it ends here.
        if (keep && !table.IsSessionPrivate()) {
            kept_creation_ = table.ReleaseCreationMark();
            kept_creation_file_ = table.FileName();
        } else {
            result = table.EndCreation();
        }
    }
    // Reached after success and after a failed table.CreateTable alike, so the slot is freed in
    // both cases before the result is looked at.
    ReleaseSlot(slot);
    if (result < 0) return result;
    ResolveLinks(1);

    if (relationTableMode != 0) {
        // The relation tables are named and linked after the template when there is one, not after
        // the file being created.
        const AnsiString owner =
            templateTable != nullptr ? templateTable->GetTableName() : tableName;
        const AnsiString folder = FolderOfTable(ExpandTableFileName(fileName));
        for (const TRelationColumn& column : relationColumns) {
            result = CreateRelationTable(owner, column.Target, folder + column.TableFile, level,
                                         driver, capacity);
            // The first failure ends the loop and becomes the result; the main table is already
            // finished by then.
            if (result < 0) break;
        }
    }
    return result;
}

AnsiString TZadLocalSession::FolderOfTable(std::string_view fileName) {
    AnsiString dir, base, ext;
    SplitFileName(fileName, dir, base, ext);
    return dir;
}

// Builds a table of two link columns, one to the owner and one to the target. An empty target
// means the owner links to itself, and the prefixes keep the names apart: for a table A they are
// O-A and R-A.
int16_t TZadLocalSession::CreateRelationTable(std::string_view owner, std::string_view target,
                                              std::string_view path, int16_t level,
                                              std::string_view driver, int32_t capacity) {
    if (TableFileExists(path)) return Fail(kMsgRelationTableExists, path);
    const AnsiString ownerName = TZadRelation::TableNameFromFile(owner);
    const AnsiString targetName =
        target.empty() ? ownerName : TZadRelation::TableNameFromFile(target);
    TZadFieldSpecList specs(2);
    // The cut at 40 includes the two characters of the prefix, so up to 38 characters of the table
    // name remain.
    specs[0].Name = ("O-" + ownerName).substr(0, 40);
    specs[0].Type = kColumnLink;
    specs[0].Text = rtl::AnsiToWide(ownerName);
    specs[1].Name = ("R-" + targetName).substr(0, 40);
    specs[1].Type = kColumnLink;
    specs[1].Text = rtl::AnsiToWide(targetName);
    // Multiplied in 64 bits so the product cannot overflow: 1,000,000 becomes 10,000,000, while
    // 300,000,000 would become 3,000,000,000 and is held at 2,147,483,647.
    const int64_t relCapacity = std::min<int64_t>(int64_t{capacity} * 10, 2147483647);
    // This calls back into CreateTable, but the recursion ends there because neither column is a
    // relation column.
    return CreateTable(path, driver, nullptr, 1, nullptr, nullptr, nullptr, specs,
                       static_cast<int32_t>(relCapacity), level, {}, 1);
}

// Makes the folder on first use and returns the same one afterwards. An empty result means it
// could not be made; nothing is remembered then, so a later call tries again.
AnsiString TZadLocalSession::TemporaryFolder() {
    if (!temp_folder_.empty()) return temp_folder_;
    AnsiString base = services_->PrivateDirectory;
    if (base.empty()) {
        // The directory is read again after this call, because the call is what may fill it in.
        services_->SetPrivateDirectory({});
        base = services_->PrivateDirectory;
    }
    // A folder of this session's own (mode 0700) below the shared private
    // folder: nobody else can place or swap files under the names drawn.
    std::string pattern = NativePath(base + "zadtmp_XXXXXX");
    // mkdtemp writes the chosen letters over the six X characters, so it needs a writable buffer,
    // and pattern holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) return {};
    // The closing slash is needed twice: file names are appended directly, and CreateTable
    // compares this text as a prefix to recognise private tables.
    temp_folder_ = rtl::Utf8ToCp1252(pattern) + "/";
    return temp_folder_;
}

void TZadLocalSession::RemoveTemporaryFolder() {
    if (temp_folder_.empty()) return;
    std::error_code error;
    // The error_code form keeps a failed removal from throwing. The name is forgotten either way,
    // so the next temporary table gets a new folder.
    std::filesystem::remove_all(NativePath(temp_folder_), error);
    temp_folder_.clear();
}

// Returns the slot of the opened table, or a negative error. A name that turns out to be taken
// leads to another draw, up to kMaxTempNameDraws times.
int16_t TZadLocalSession::CreateTempTable(std::string_view base, const TZadFieldSpecList& specs) {
    const AnsiString folder = TemporaryFolder();
    if (folder.empty()) return Fail(3, services_->PrivateDirectory);
    int16_t result = 0;
    for (int32_t draw = 0; draw < kMaxTempNameDraws; ++draw) {
        const AnsiString name = folder + AnsiString(base) + "_" + RandomLetters(8);
        // Sets the flag for one round and clears it on each way out, including continue, return
        // and an exception. While it is set, an open transaction does not refuse the table and
        // kept statements are not released.
        struct TMaking {
            bool& Flag;
            explicit TMaking(bool& flag) : Flag(flag) { Flag = true; }
            ~TMaking() { Flag = false; }
        } making(making_temporary_);
        result = CreateTable(name,
                             services_->LanguageDriverName == kNoLanguageDriver
                                 ? std::string_view{}
                                 : std::string_view(services_->LanguageDriverName),
                             nullptr, 0, nullptr, nullptr, nullptr, specs, 1000000, 5, {}, 1);
        // These three failures may be due to the name drawn, so another is tried. Any other error
        // would come back under a new name as well and is returned at once.
        if (result == -kMsgRelationTableExists || result == -kMsgTableOpen || result == -3)
            continue;
        if (result != 0) return result;
        const int16_t slot = OpenTableFile(name, {}, true, 1, true, kTemporaryFlags);
        if (slot <= 0) return Fail(kMsgTempNotOpened, name);
        // DropTable takes this mark away again before it closes the slot.
        slots_[static_cast<size_t>(slot)].Temporary = true;
        // In the session's own folder (mode 0700), under a name no other
        // session draws; its files go when it closes.
        if (TZadTable* table = SlotTable(static_cast<uint16_t>(slot))) {
            table->SetSessionPrivate(true);
            table->SetPrivateFlushBytes(TZadTable::kPrivateFlushBytes);
        }
        return slot;
    }
    // Creation kept failing under every name drawn: the last failure.
    return result;
}

// Turns the columns of an open relation back into specifications and creates an empty table from
// them. Keys, checks and foreign keys are not carried over. A level of zero or less means the
// relation's own, and anything above 5 becomes 5.
int16_t TZadLocalSession::CreateTableLike(uint16_t slot, std::string_view fileName, int16_t level,
                                          int32_t recordIdParameter) {
    TZadRelation* relation = GetRelation(slot);
    if (relation == nullptr) return Fail(kMsgFileMissing, fileName);
    if (level <= 0) level = relation->GetTableLevel();
    if (level > 5) level = 5;
    // These values stand for relations without a data file; an engine table replaces both with its
    // own.
    AnsiString driver = "*";
    int32_t capacity = 1000000;
    if (auto* table = dynamic_cast<TZadTable*>(relation);
        table != nullptr && table->DataFile() != nullptr) {
        driver = table->DataFile()->LangDriver();
        capacity = table->DataFile()->Capacity();
    }
    // An empty driver makes CreateTable skip the driver check and use the one the session has
    // loaded.
    if (driver == kNoLanguageDriver) driver.clear();
    TZadFieldSpecList specs;
    for (int32_t column = 1; column <= relation->GetColumnCount(); ++column) {
        TZadColumnDescription description;
        relation->GetColumnDescription(column, description);
        TZadFieldSpec spec;
        spec.Name = relation->GetColumnName(column);
        spec.Type = relation->GetColumnType(column);
        spec.Flags = static_cast<uint8_t>(description.Flags);
        spec.Expression = rtl::AnsiToWide(description.Expression);
        spec.Text = rtl::AnsiToWide(description.Extra);
        // The caller's value replaces the stored detail for a RecordId column, so the new table's
        // numbering does not depend on the source.
        spec.Parameter = spec.Type == kColumnRecordId ? recordIdParameter : description.Detail;
        specs.push_back(spec);
    }
    return CreateTable(fileName, driver, nullptr, 1, nullptr, nullptr, nullptr, specs, capacity,
                       level, DefaultPassword(), 1);
}

int16_t TZadLocalSession::NewTable(uint16_t relationNumber, std::string_view name, int16_t level,
                                   int32_t firstRecordId) {
    return CreateTableLike(relationNumber, name, level, firstRecordId);
}

// ---- Deleting and renaming ---------------------------------------------------------

int16_t TZadLocalSession::RefuseInTransaction(std::string_view name) {
    if (making_temporary_ || services_ == nullptr ||
        services_->GetTransactionState() == kTransactionNone) {
        return 0;
    }
    return Fail(kMsgTransactionRunning, TZadRelation::TableNameFromFile(name));
}

// The transaction is tested first, so a refused change leaves the kept statements in place.
int16_t TZadLocalSession::BeforeStructureChange(std::string_view name) {
    if (const int16_t refused = RefuseInTransaction(name); refused < 0) return refused;
    if (!making_temporary_) ReleaseKeptStatements();
    return 0;
}

// Works on a table already open in a slot, which is closed whether or not its files can be deleted
// afterwards. With relationTableMode 0 the relation tables stay. What is needed about the table is
// collected before the close, because the object is not to be used after it.
int16_t TZadLocalSession::DropTable(uint16_t slot, int32_t relationTableMode, bool release,
                                    const std::vector<int16_t>& exceptions) {
    TZadTable* table = SlotTable(slot);
    if (table == nullptr) return -kMsgFileNotDeleted;
    if (!IsTemporary(slot)) {
        if (const int16_t refused = BeforeStructureChange(table->GetTableName()); refused < 0) {
            return refused;
        }
    }
    // Tested before a mark is written or a file touched, so a refusal leaves the table open and
    // unchanged.
    if ((table->Flags & kRelationExclusive) == 0) return Fail(kMsgNotExclusive, table->FileName());

    const std::vector<AnsiString> files = TableFiles(*table);

    std::vector<AnsiString> relationTables;
    if (relationTableMode != 0) {
        const AnsiString folder = table->GetFolder();
        const size_t kept =
            exceptions.empty()
                ? 0
                : std::min<size_t>(exceptions.size(), static_cast<size_t>(exceptions[0]) + 1);
        for (int32_t column = 1; column <= table->GetColumnCount(); ++column) {
            if (table->GetColumnType(column) != kColumnRelation) continue;
            if (relationTableMode != 1 &&
                std::find(exceptions.begin(), exceptions.begin() + static_cast<ptrdiff_t>(kept),
                          column) != exceptions.begin() + static_cast<ptrdiff_t>(kept)) {
                continue;
            }
            const AnsiString relFile =
                table->GetRelationTableFileName(table->GetColumnName(column));
            // A stored name that is no plain name deletes no file.
            if (!TZadRelation::IsPlainIndexName(relFile)) continue;
            relationTables.push_back(folder + relFile);
        }
    }
    // File system and folder are fetched now because they come from the table object, which is
    // about to be closed.
    TzfFileSystem* fileSystem = table->GetFileSystem(0);
    const AnsiString folder = table->GetFolder();
    // Deleted under a mark naming every file, made while the table is held:
    // a kill or a loss of power leaves it whole or gone (the next look at
    // the mark deletes the rest), and nobody opens it meanwhile. A
    // session-private table goes with its session anyway.
    std::unique_ptr<TZadCreationMark> mark;
    if (!table->IsSessionPrivate()) {
        mark = table->MakeDeletionMark(files);
        // Without a mark nothing has been deleted and the slot is still open, so the caller can
        // carry on with the table.
        if (mark == nullptr) return -kMsgWriteError;
    }
    slots_[slot].Temporary = false;
    int16_t result = CloseRelation(slot, true, release);
    if (result < 0) {
        // The table could not be closed and its files stay. A mark left behind would have them
        // deleted at the next look.
        if (mark != nullptr) mark->Remove();
        return result;
    }
    // When the table has no file system of its own, one is looked up from the folder of its first
    // file.
    if (fileSystem == nullptr) fileSystem = services_->FileSystemFor(ExtractFileDir(files[0]));
    if (mark != nullptr) {
        // The files, then the mark, each deletion on the disk before the
        // next step: once the deletion returned it lasts. A file that stays
        // keeps the mark (let go) for the next look to try again.
        AnsiString failed;
        // A missing file system stops the test before DeleteFiles is called. No file name has been
        // filled in then, so the message falls back to the first file.
        if (fileSystem == nullptr || !mark->DeleteFiles(*fileSystem, folder, {}, failed)) {
            result = Fail(kMsgFileNotDeleted, failed.empty() ? files[0] : failed);
        } else if (!mark->Remove()) {
            result = Fail(kMsgFileNotDeleted, mark->Name());
        }
        mark.reset();
    } else {
        // Files that do not exist are passed over, since a table need not have every file in the
        // list. A failed deletion is noted and the rest are still tried.
        for (const AnsiString& file : files) {
            if (fileSystem == nullptr || !FileSystemFileExists(*fileSystem, file)) continue;
            if (!fileSystem->DeleteFile(file)) result = Fail(kMsgFileNotDeleted, file);
        }
    }
    for (const AnsiString& relationTable : relationTables) {
        // Called with mode 0, so relation tables below these are not followed. The loop goes on
        // after a failure, and the last one is reported.
        const int16_t deleted = DeleteTable(relationTable, {}, {}, 0);
        if (deleted < 0) result = deleted;
    }
    return result;
}

// Brings the table into a slot with exclusive access and leaves the deletion to DropTable. A slot
// that is already exclusive is used as it stands; a shared one is closed and the file opened
// again.
int16_t TZadLocalSession::DeleteTable(std::string_view fileName, const WideString& password,
                                      const std::vector<int16_t>& exceptions,
                                      int32_t relationTableMode) {
    if (const int16_t refused = BeforeStructureChange(fileName); refused < 0) return refused;
    int16_t slot = FindRelation(fileName);
    if (slot > 0) {
        TZadRelation* open = GetRelation(static_cast<uint16_t>(slot));
        if ((open->Flags & kRelationExclusive) == 0) {
            const int16_t closed = CloseRelation(static_cast<uint16_t>(slot), true, true);
            if (closed < 0) return closed;
            slot = 0;
        }
    }
    if (slot <= 0) {
        // The name must be copied before unloading, as it is needed to restore the driver. The
        // second unload removes a driver the open may have brought in.
        const AnsiString driver = services_->LanguageDriverName;
        services_->UnloadLanguageDriver();
        slot = OpenTableFile(fileName, password, true, 1, true, kMaintenanceFlags);
        services_->UnloadLanguageDriver();
        // The driver loaded before comes back whether or not the open
        // succeeded.
        if (driver != kNoLanguageDriver) services_->SetLanguageDriver(driver);
        if (slot < 0) return slot;
    }
    // The name is read from the open table, so this has to come before DropTable closes it.
    UnregisterTable(GetRelation(static_cast<uint16_t>(slot))->GetTableName());
    return DropTable(static_cast<uint16_t>(slot), relationTableMode, true, exceptions);
}

// Needs exclusive access like a deletion, so a table open in shared mode is closed, renamed and
// then opened again with its former flags. Success is reported as 0, not as the new slot number.
int16_t TZadLocalSession::RenameTable(std::string_view oldName, std::string_view newName,
                                      const WideString& password) {
    if (const int16_t refused = BeforeStructureChange(oldName); refused < 0) return refused;
    // The new name must not belong to an open table, whatever the state of the old one.
    if (FindRelation(newName) > 0) return Fail(kMsgTableOpen, newName);
    int16_t slot = FindRelation(oldName);
    bool reopen = false;
    uint16_t flags = 0;
    if (slot > 0) {
        TZadRelation* open = GetRelation(static_cast<uint16_t>(slot));
        if ((open->Flags & kRelationExclusive) == 0) {
            // Taken before the close, because the relation is not to be touched afterwards.
            flags = open->Flags;
            const int16_t closed = CloseRelation(static_cast<uint16_t>(slot), true, true);
            if (closed < 0) return closed;
            reopen = true;
            slot = 0;
        }
    }
    if (slot <= 0) {
        slot = OpenTableFile(oldName, password, false, 0, true, kMaintenanceFlags);
        if (slot < 0) return slot;
    }
    TZadTable* table = SlotTable(static_cast<uint16_t>(slot));
    if (table == nullptr) return -kMsgFileNotDeleted;
    // Renaming changes what the table reports, and the registry entry can be found only under the
    // old name.
    const AnsiString oldTable = table->GetTableName();
    // Pending changes are written while the files still carry their old names.
    table->Flush(false);
    int16_t result = table->RenameTable(newName);
    if (result < 0) return result;
    // A copy, because the path is still needed for reopening after the slot has been closed.
    const AnsiString newFile = table->FileName();
    RenameRegisteredTable(oldTable, TZadRelation::TableNameFromFile(newName), newFile);
    result = CloseRelation(static_cast<uint16_t>(slot), true, true);
    if (result < 0) return result;
    if (reopen) {
        const int16_t opened = OpenTableFile(newFile, password, false, 0, true, flags);
        if (opened < 0) return opened;
    }
    return 0;
}

// ---- Copying records ---------------------------------------------------------------

int32_t TZadLocalSession::CopyRecords(uint16_t source, uint16_t destination,
                                      const TZadCopyProgress& progress,
                                      std::u16string_view condition,
                                      const std::vector<int16_t>& mapping) {
    TZadRelation* from = GetRelation(source);
    TZadRelation* to = GetRelation(destination);
    if (from == nullptr || to == nullptr) return Fail(kMsgFileMissing);
    bool copyIds = false;
    const int16_t pairs = mapping.empty() ? int16_t{0} : mapping[0];
    // Searches the target half of the mapping for the RecordId column, which decides whether ids
    // are carried over. The bounds test covers a mapping shorter than its count claims.
    for (int16_t i = 1; i <= pairs; ++i) {
        const size_t at = static_cast<size_t>(kColumnMappingTargetOffset + i);
        if (at < mapping.size() && to->RecordIdColumn != 0 &&
            mapping[at] == static_cast<int16_t>(to->RecordIdColumn)) {
            copyIds = true;
        }
    }
    std::unique_ptr<TZadCondition> test;
    if (!condition.empty()) {
        // The condition is parsed by the rules of the source's table level and then bound to the
        // source, so its names refer to source columns.
        test = TZadCondition::CreateForLevel(services_.get(), WideString(condition),
                                             from->GetTableLevel());
        if (test == nullptr) return Fail(7, rtl::WideToAnsi(WideString(condition)));
        try {
            test->PrepareForRelation(source);
        } catch (const EZadEngine& e) {
            services_->SetError(e.Code(), e.Description());
            return static_cast<int16_t>(-e.Code());
        }
    }

    TZadAccessor reader(*this, "CopyRecords_Source", source);
    TZadAccessor writer(*this, "CopyRecords_Target", destination);
    // Each flush goes through the page journal, a file made and deleted
    // every time, which costs far more than writing a few records' pages:
    // flushing by the volume of changed pages keeps their memory bounded
    // without a journal for every few records.
    TZadTable* const engineTarget = SlotTable(destination);
    // With records of 200 bytes the look comes after 5,242 of them; with 20,000 bytes the division
    // gives 52, which is raised to 100. The inner max avoids dividing by zero.
    const int32_t lookEvery =
        engineTarget == nullptr
            ? kCopyFlushCheck
            : std::max(kCopyFlushCheck, kCopyFlushLook / std::max(1, to->GetRecordSize()));
    const auto flushDue = [engineTarget] {
        return engineTarget == nullptr || engineTarget->ChangedPageBytes() >= kCopyFlushBytes;
    };
    // Switched off for the whole copy. The early return on a failed lock and the end of the method
    // both have to switch it on again.
    to->ChangeUpdateCount(false);
    int16_t locked = from->BeginRead();
    if (locked >= 0) {
        locked = to->BeginWrite();
        // The read lock is already held at this point and must be given back when the write lock
        // is refused.
        if (locked < 0) from->EndRead();
    }
    if (locked < 0) {
        to->ChangeUpdateCount(true);
        return locked;
    }
    // Raises the target's counter before the first record. If the source stands at 501 and the
    // target at 120, the value passed is 500, the highest id the source can have given out.
    if (copyIds && to->GetNextRecordId() < from->GetNextRecordId()) {
        to->AdjustNextRecordId(from->GetNextRecordId() - 1);
    }
    const int32_t total = from->GetRecordCount();
    // Limits the progress calls to about a hundred: 25,000 records report after each 250, and
    // fewer than 200 report after each one.
    const int32_t step = std::max(1, total / 100);
    // The callback is asked before the first record, so an answer of 1 here copies nothing.
    bool stopped = progress && progress(0, total) == 1;
    copy_cancelled_ = false;
    int32_t appended = 0;
    int32_t done = 0;
    int16_t failure = 0;
    int16_t moved = stopped ? kNoRecord : reader.First();
    std::vector<uint8_t> record(static_cast<size_t>(to->GetRecordSize()));
    while (moved == 0 && !stopped) {
        if (copyIds) {
            std::fill(record.begin(), record.end(), 0);
            writer.BlankRecord(false);
        } else {
            writer.BlankRecord(true);
        }
        int16_t result = writer.CopyMappedFields(reader, mapping);
        // Fields that cannot be copied leave the record out without ending the copy.
        bool admitted = result >= 0;
        if (admitted && test != nullptr) {
            // The test looks at the source record, not at the converted values in the writer.
            admitted = test->EvaluateRecord(source, reader.GetRecordBuffer());
        }
        if (admitted) {
            if (copyIds) {
                int32_t id = 0;
                // Keeps the target's counter in step with the ids that arrive, so a later new
                // record does not repeat one of them.
                if (writer.GetRecordId(id) >= 0 && id > 0) to->AdjustNextRecordId(id);
            }
            result = writer.AppendRecord();
            if (result >= 0) {
                ++appended;
                if (appended % lookEvery == 0 && flushDue()) to->Flush(false);
            } else if (result != -kMsgDuplicateKey) {
                failure = result;
                copy_cancelled_ = true;
                break;
            }
        }
        // Counts the records visited, including rejected ones, so progress reaches the total even
        // when few are appended.
        ++done;
        moved = reader.Next();
        // Asked after the record has been dealt with, so a stop takes effect between records and
        // not in the middle of one.
        if (progress && done % step == 0 && progress(done, total) == 1) stopped = true;
    }
    // Writes what has gathered since the last flush while the write lock is still held, also after
    // a stop or a failure.
    to->Flush(false);
    if (!copy_cancelled_ && !stopped && progress) progress(total, total);
    to->ChangeUpdateCount(true);
    from->EndRead();
    const int16_t ended = to->EndWrite();
    copy_cancelled_ = false;
    // The order ranks the outcomes: a failed append comes first, then a failed end of writing,
    // then a stop. A read error is reported last, and kNoRecord does not count as one.
    if (failure < 0) return failure;
    if (ended < 0) return ended;
    if (stopped) return 0;
    if (moved != 0 && moved != kNoRecord) return moved;
    return appended;
}

}  // namespace zad
