// The engine table's full-text indexes.

#include "engine/language/fulltext_result.h"
#include "engine/sql/engine_table.h"
#include "engine/storage/engine_messages.h"

namespace zad {

namespace {

constexpr std::string_view kFulltextExtension = ".ift";

AnsiString WithoutFulltextExtension(const AnsiString& name) {
    return name.size() >= kFulltextExtension.size()
               ? name.substr(0, name.size() - kFulltextExtension.size())
               : name;
}

}  // namespace

void TZadTable::AddListedFulltextIndex(const AnsiString& listName) {
    fulltext_names_.push_back(WithoutFulltextExtension(listName));
}

void TZadTable::AppendFulltextNames(std::vector<AnsiString>& names) {
    for (const AnsiString& name : fulltext_names_)
        names.push_back(name + AnsiString(kFulltextExtension));
}

void TZadTable::CloseAllFulltextIndexes() {
    fulltext_names_.clear();
}

void TZadTable::RenamedFulltextFiles(const AnsiString& folder, const AnsiString& newTable,
                                     std::vector<TRenamedFile>& files) {
    for (const AnsiString& name : fulltext_names_) {
        files.push_back({GetFolder() + GetTableName() + "!" + name + AnsiString(kFulltextExtension),
                         folder + newTable + "!" + name + AnsiString(kFulltextExtension), 22});
    }
}

void TZadTable::RenameFulltextIndexes(const AnsiString&, const AnsiString&) {}

int16_t TZadTable::RebuildFulltextIndexes() {
    return 0;
}

int32_t TZadTable::FindFulltextIndex(std::string_view) {
    return 0;
}

int16_t TZadTable::FullTextSearch(std::string_view, std::u16string_view, int32_t,
                                  TZadFulltextResult&) {
    return kNotYetSupported;
}

}  // namespace zad
