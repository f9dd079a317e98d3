/*
 * Turns the catalogue of reserved words into a table of call signatures for the built-in functions
 * and looks entries up by id. BuildBuiltInAttributes does the conversion; Table runs it once over
 * a copied catalogue and keeps the list together with the return code. The public accessors go
 * through Table, so whichever is called first triggers the build.
 */
#include "engine/language/built_in_attributes.h"

#include <utility>

namespace zad {
namespace {

struct BuiltInTable {
    int16_t Status = 0;
    std::vector<TMemberAttributes> Items;
};

const BuiltInTable& Table() {
    static const BuiltInTable table = [] {
        BuiltInTable t;
        TZadResWords words;
        CopyCatalogue(words);
        const TEasyObjectClasses noClasses;
        t.Status = BuildBuiltInAttributes(words, t.Items, noClasses);
        return t;
    }();
    return table;
}

}  // namespace

int16_t BuildBuiltInAttributes(const TZadResWords& words, std::vector<TMemberAttributes>& list,
                               const TEasyObjectClasses& classes) {
    list.clear();
    for (const TZadResWord& word : words) {
        if (word.Kind != kResWordFunction) continue;
        int16_t resultType = kEasyTypeNone;
        if (!word.ResultType.empty()) {
            resultType = classes.TypeNameToTypeId(word.ResultType);
            // An unknown type name drops the word, while a word with an empty type name stays in
            // with kEasyTypeNone as its result.
            if (resultType == kEasyTypeNone) continue;
        }

        TMemberAttributes attrs;
        attrs.Id = static_cast<uint16_t>(word.Code);
        attrs.Name = AnsiString(word.Name);
        attrs.AltName = attrs.Name;
        attrs.MinArgCount = word.MinArgCount;
        attrs.Help = AnsiString(word.Help);
        attrs.Signature.push_back(TEasyMemberSignature{{}, resultType, 0, 0});
        const int16_t rc = ParseSignature(word.Params, attrs.Signature);
        if (rc != 0) return rc;
        list.push_back(std::move(attrs));
    }
    return 0;
}

const std::vector<TMemberAttributes>& BuiltInAttributes() {
    return Table().Items;
}

int16_t BuiltInAttributesStatus() {
    return Table().Status;
}

bool GetBuiltInAttributes(uint8_t group, uint8_t number, TMemberAttributes& attrs) {
    // Group 201 and number 5 give 51456 + 5 = 51461, which is compared with the low 16 bits of the
    // word's code.
    const uint16_t id = static_cast<uint16_t>(group << 8 | number);
    for (const TMemberAttributes& entry : Table().Items) {
        if (entry.Id == id) {
            attrs = entry;
            return true;
        }
    }
    attrs = TMemberAttributes{};
    return false;
}

}  // namespace zad
