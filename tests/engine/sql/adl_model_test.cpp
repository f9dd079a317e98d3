/*
 * Checks how a model built over seven in-memory relations arranges them as a tree under a chosen
 * primary, and which fields and index join a child to its parent. The fixture attaches the
 * relations to a fake session, gives them indexes and resolves their Link columns; the model reads
 * that session. A test then calls SetPrimary, adds textual definitions with AddLink where it needs
 * them, and asks the model for parent, kind, reference, index and field texts. The last tests
 * cover the list of definitions itself: refusals, its limit and the order left after removals.
 */
#include "engine/sql/adl_model.h"

#include <gtest/gtest.h>

#include "engine/language/core_coder.h"
#include "engine/language/core_solver.h"
#include "engine/language/services.h"
#include "engine/language/table_sets.h"
#include "engine/storage/index_file.h"
#include "tests/support/fake_sql_services.h"
#include "tests/support/mem_relation.h"

namespace {

using testsupport::MemRelation;
using zad::AnsiString;
using zad::TZadAdlModel;
using zad::TZadTableSet;

// Session slots, and at the same time the relation numbers the model takes and returns. They start
// at 1 because a parent of 0 means that a relation is not placed.
constexpr uint16_t kKunden = 1, kAuftraege = 2, kPosten = 3, kLieferanten = 4, kArtikel = 5,
                   kLieferung = 6, kTeile = 7;

// Kunden <- Auftraege (Link Kunde) <- Posten (Link Auftrag); Lieferanten
// beside them; Artikel with a Relation column Lieferung to Teile through the
// relation table "Lieferung.rel".
class AdlModelTest : public ::testing::Test {
protected:
    // The order matters: index texts name columns, so the columns come first, and Link columns
    // name their target table by text, so ResolveLinks runs last, when each target is attached.
    AdlModelTest() {
        session.OpenLanguage(std::make_unique<zad::TZadCoreCoder>(services),
                             std::make_unique<zad::TZadCoreSolver>(&services));
        kunden.AddColumn("Nr", zad::kColumnRecordId);
        kunden.AddColumn("Name", zad::kColumnString, 0, 20);
        auftraege.AddColumn("Nr", zad::kColumnRecordId);
        // Columns count from 1. Kunde is column 2 of Auftraege, which is the reference 2 expected
        // when this column makes the link; Auftrag in Posten is column 1.
        auftraege.AddColumn(Link("Kunde", "Kunden"));
        posten.AddColumn(Link("Auftrag", "Auftraege"));
        posten.AddColumn("Menge", zad::kColumnLongInt);
        lieferanten.AddColumn("Name", zad::kColumnString, 0, 20);
        lieferanten.AddColumn("Nr", zad::kColumnRecordId);
        artikel.AddColumn("Nr", zad::kColumnRecordId);
        artikel.AddColumn(
            std::make_unique<zad::TZadAdlColumnDef>("Lieferung", "Teile", 0, zad::kColumnRelation));
        lieferung.AddColumn(Link("Artikel", "Artikel"));
        lieferung.AddColumn(Link("Teil", "Teile"));
        teile.AddColumn("Nr", zad::kColumnRecordId);
        teile.AddColumn("Bezeichnung", zad::kColumnString, 0, 20);
        const std::pair<uint16_t, MemRelation*> all[] = {
            {kKunden, &kunden},   {kAuftraege, &auftraege},
            {kPosten, &posten},   {kLieferanten, &lieferanten},
            {kArtikel, &artikel}, {kLieferung, &lieferung},
            {kTeile, &teile}};
        for (const auto& [slot, relation] : all) {
            relation->Activate(0);
            session.Attach(slot, relation);
        }
        // Index slots count from 0 in order of creation, so this one is slot 0 of Kunden. The
        // slots that the tests compare for other relations are kept in members instead of being
        // written as numbers.
        Index(kunden, "sys_Inr", u"Nr");
        Index(auftraege, "sys_Inr", u"Nr");
        auftragKundeIndex = Index(auftraege, "KundeIdx", u"Kunde");
        postenIndex = Index(posten, "AuftragIdx", u"Auftrag");
        lieferantenIndex = Index(lieferanten, "NameIdx", u"Name");
        Index(lieferanten, "sys_Inr", u"Nr");
        Index(artikel, "sys_Inr", u"Nr");
        // The relation table gets an index on each of its two Link columns, so it can be entered
        // from Artikel as well as from Teile.
        Index(lieferung, "ArtikelIdx", u"Artikel");
        Index(lieferung, "TeilIdx", u"Teil");
        Index(teile, "sys_Inr", u"Nr");
        session.ResolveLinks();
    }

    static std::unique_ptr<zad::TZadColumnDef> Link(std::string_view name,
                                                    std::string_view target) {
        return std::make_unique<zad::TZadAdlColumnDef>(name, target, 0, zad::kColumnLink);
    }
    // Returns the slot of the new index; a negative result is an error. EXPECT is used because the
    // ASSERT macros need a function that returns void.
    int16_t Index(MemRelation& relation, std::string_view name, std::u16string_view fields) {
        const int16_t slot = relation.CreateIndexFromText(name, fields, {}, 100, false);
        EXPECT_GE(slot, 0) << name;
        return slot;
    }
    // The relation number is added to each message, since a failure is reported at the line in
    // this helper and not at the call.
    void ExpectPlaced(uint16_t relation, uint16_t parent, uint8_t kind, int16_t reference) {
        EXPECT_EQ(model.GetParent(relation), parent) << relation;
        EXPECT_EQ(model.GetLinkKind(relation), kind) << relation;
        EXPECT_EQ(model.GetLinkReference(relation), reference) << relation;
    }
    // Returns the child's own fields of the join and checks the return code on the way: 1 for a
    // link, 0 for a relation without one, -95 when the link's index cannot be loaded. The text
    // starts empty, so the failing cases also show that nothing was written to it.
    AnsiString ChildText(uint16_t relation, uint16_t parent, int16_t expected = 1) {
        AnsiString text;
        EXPECT_EQ(model.GetChildLinkFieldsText(relation, parent, text), expected);
        return text;
    }
    // The counterpart of ChildText: the fields on the parent's side of the same link, with the
    // same return codes.
    AnsiString ParentText(uint16_t relation, uint16_t parent, int16_t expected = 1) {
        AnsiString text;
        EXPECT_EQ(model.GetParentLinkFieldsText(relation, parent, text), expected);
        return text;
    }

    // Members are built in the order of declaration and destroyed in reverse. The relations and
    // the session take the address of services, and the model takes the session, so services must
    // stay first and the model after the session.
    zad::TZadServices services{1};
    MemRelation kunden{&services, 5, "Kunden.dat"};
    MemRelation auftraege{&services, 5, "Auftraege.dat"};
    MemRelation posten{&services, 5, "Posten.dat"};
    MemRelation lieferanten{&services, 5, "Lieferanten.dat"};
    MemRelation artikel{&services, 5, "Artikel.dat"};
    MemRelation lieferung{&services, 5, "Lieferung.rel"};
    MemRelation teile{&services, 5, "Teile.dat"};
    testsupport::FakeLocalSession session{1, &services};
    TZadAdlModel model{session};
    int16_t auftragKundeIndex = -1;
    int16_t postenIndex = -1;
    int16_t lieferantenIndex = -1;
};

TEST_F(AdlModelTest, LinkColumnsAreFollowedBothWays) {
    model.SetPrimary(kAuftraege);
    // The primary's Link column: its target is its child.
    ExpectPlaced(kKunden, kAuftraege, TZadAdlModel::kParentLinkColumn, 2);
    // A Link column to the primary: the first reverse pass.
    ExpectPlaced(kPosten, kAuftraege, TZadAdlModel::kChildLinkColumn, 1);
    // One link read from both ends: Auftraege[Kunde] = Kunden[Nr]. Kunden is the child here
    // although it is the target of the Link column, so its text is Nr and the parent's is Kunde.
    EXPECT_EQ(ChildText(kKunden, kAuftraege), "Nr");
    EXPECT_EQ(ParentText(kKunden, kAuftraege), "Kunde");
    EXPECT_EQ(model.GetLinkIndex(kKunden), 0);
    // For a child that holds the Link column itself, the index is the one on that column, not one
    // on a record number.
    EXPECT_EQ(model.GetLinkIndex(kPosten), postenIndex);
    EXPECT_EQ(ChildText(kPosten, kAuftraege), "Auftrag");
    EXPECT_EQ(ParentText(kPosten, kAuftraege), "Nr");

    // The same model is given another primary, and the earlier tree must give way: Kunden turns
    // from child into root, and Auftraege hangs below it through the same column 2, now with the
    // child kind.
    model.SetPrimary(kKunden);
    ExpectPlaced(kAuftraege, kKunden, TZadAdlModel::kChildLinkColumn, 2);
    // A Link column to a placed relation: the second reverse pass.
    ExpectPlaced(kPosten, kAuftraege, TZadAdlModel::kChildLinkColumn, 1);
    EXPECT_EQ(model.GetLinkIndex(kAuftraege), auftragKundeIndex);
    EXPECT_TRUE(zad::TableSetContains(model.PlacedSet(), kKunden));

    // A grandchild's chain reaches the root.
    TZadTableSet collected;
    // Starting from Posten alone, the walk up adds Auftraege and then Kunden. The sets are
    // compared as a whole, so a relation collected beyond these three would fail the test too.
    zad::CollectModelRelations(session, model, zad::TableSetOf(kPosten), collected);
    TZadTableSet expected;
    for (uint16_t n : {kPosten, kAuftraege, kKunden}) zad::TableSetInclude(expected, n);
    EXPECT_EQ(collected, expected);

    // Nothing links Lieferanten: no parent, no kind, empty texts.
    ExpectPlaced(kLieferanten, 0, TZadAdlModel::kNotPlaced, 0);
    EXPECT_EQ(ChildText(kLieferanten, 0, 0), "");
    EXPECT_EQ(ParentText(kLieferanten, kKunden, 0), "");
    EXPECT_EQ(model.GetChildLinkFields(kLieferanten), zad::TZadShortKeyFieldList{});
}

TEST_F(AdlModelTest, ARelationColumnGoesThroughItsRelationTable) {
    // The Relation column itself does not appear as a link. Two Link columns of the relation table
    // do: its column 1 places Lieferung below Artikel, its column 2 places Teile below Lieferung.
    // The kinds differ because the column lies in the child in the first case and in the parent in
    // the second.
    model.SetPrimary(kArtikel);
    ExpectPlaced(kLieferung, kArtikel, TZadAdlModel::kChildLinkColumn, 1);
    ExpectPlaced(kTeile, kLieferung, TZadAdlModel::kParentLinkColumn, 2);
    EXPECT_EQ(ChildText(kLieferung, kArtikel), "Artikel");
    EXPECT_EQ(ParentText(kTeile, kLieferung), "Teil");
    // The other group stays apart.
    EXPECT_EQ(model.GetParent(kKunden), 0);
}

TEST_F(AdlModelTest, ExplicitDefinitionsPlaceAChildThatHasAnIndex) {
    model.SetPrimary(kKunden);
    // The second argument tells whether to check only: false adds the definition, true just
    // returns the code. The primary was set before, so the new definition must take effect without
    // another SetPrimary.
    ASSERT_EQ(model.AddLink(u" Kunden[Name]= Lieferanten[Name]", false), 0);
    ExpectPlaced(kLieferanten, kKunden, TZadAdlModel::kExplicitLink, 1);
    EXPECT_EQ(model.GetLinkIndex(kLieferanten), lieferantenIndex);
    EXPECT_EQ(ChildText(kLieferanten, kKunden), "Name");
    EXPECT_EQ(ParentText(kLieferanten, kKunden), "Name");

    // Teile has no index on Bezeichnung: the definition cannot serve and is
    // not tried again.
    ASSERT_EQ(model.AddLink(u" Kunden[Name]= Teile[Bezeichnung]", false), 0);
    EXPECT_EQ(model.GetParent(kTeile), 0);
    // The unusable definition stays in the list, which therefore counts 2, but is no longer
    // pending. Definitions are numbered from 1.
    EXPECT_FALSE(model.GetLink(2).Pending);
    EXPECT_EQ(model.GetLinkCount(), 2);
}

TEST_F(AdlModelTest, DefinitionsThatDoNotPairAreRefused) {
    const std::u16string uneven = u" Kunden[Name, Nr]= Lieferanten[Name]";
    // Two fields on the left face one on the right, so Nr has no partner. The message must quote
    // the definition exactly as it was passed.
    EXPECT_EQ(model.AddLink(uneven, false), -146);
    EXPECT_EQ(services.GetErrorMessage(),
              u"Der Verbund \"" + uneven + u"\" enthält ein inkompabibles Feld-Paar");
    // The counts match here but the types do not: Nr is a record number and Name a string. The
    // code is the same -146. The next two cases have other codes: -54 without the equals sign, -58
    // for a table that is not there.
    EXPECT_EQ(model.AddLink(u" Kunden[Nr]= Lieferanten[Name]", true), -146);
    EXPECT_EQ(model.AddLink(u" Kunden[Name] Lieferanten[Name]", true), -54);
    EXPECT_EQ(model.AddLink(u" Kunden[Name]= Fehlt[Name]", true), -58);
    EXPECT_EQ(services.GetErrorMessage(), u"Tabellenname oder -nummer ist ungültig");
    // Checking adds nothing.
    EXPECT_EQ(model.AddLink(u" Kunden[Name]= Lieferanten[Name]", true), 0);
    // The count also covers the first call above, which was meant to add: a refused definition
    // leaves no entry.
    EXPECT_EQ(model.GetLinkCount(), 0);
}

TEST_F(AdlModelTest, The255thDefinitionIsRefused) {
    for (int i = 0; i < TZadAdlModel::kMaxLinks; ++i) {
        // The same text is added again and again, so duplicates are accepted and each takes a
        // place of its own.
        ASSERT_EQ(model.AddLink(u" Kunden[Name]= Lieferanten[Name]", false), 0);
    }
    EXPECT_EQ(model.AddLink(u" Kunden[Name]= Lieferanten[Name]", false), -99);
    // The refused definition must not have changed the list.
    EXPECT_EQ(model.GetLinkCount(), TZadAdlModel::kMaxLinks);
}

TEST_F(AdlModelTest, AnUnloadableLinkIndexGives95) {
    // The tree is built while the index is still usable; only then is the index closed and marked
    // as failed. The error thus arises when the texts are asked for, and for the parent's side as
    // well, although the index belongs to the child.
    model.SetPrimary(kAuftraege);
    zad::TZadIndexFile* index = posten.GetIndexFile(postenIndex);
    index->Close();
    index->MarkFailed(true);
    EXPECT_EQ(ChildText(kPosten, kAuftraege, -95), "");
    EXPECT_EQ(ParentText(kPosten, kAuftraege, -95), "");
}

TEST_F(AdlModelTest, RemovedDefinitionsLeaveTheOthersInOrder) {
    // Lists the definitions as pairs of left and right relation, in list order. The comparisons
    // below therefore check the order and the sides as well as the number.
    const auto sides = [&] {
        std::vector<std::pair<uint16_t, uint16_t>> list;
        for (int32_t n = 1; n <= model.GetLinkCount(); ++n) {
            list.emplace_back(model.GetLink(n).RelationA, model.GetLink(n).RelationB);
        }
        return list;
    };
    ASSERT_EQ(model.AddLink(u" Kunden[Name]= Lieferanten[Name]", false), 0);
    ASSERT_EQ(model.AddLink(u" Teile[Bezeichnung]= Lieferanten[Name]", false), 0);
    ASSERT_EQ(model.AddLink(u" Kunden[Name]= Teile[Bezeichnung]", false), 0);
    ASSERT_EQ(model.AddTemporaryLink(u" Auftraege[Kunde]= Kunden[Nr]"), 0);
    ASSERT_EQ(model.AddTemporaryLink(u" Posten[Auftrag]= Auftraege[Nr]"), 0);
    EXPECT_EQ(model.GetTemporaryCount(), 2);

    // A closed relation's definitions go, temporary ones among them.
    session.Detach(kAuftraege);
    // Both temporary definitions name Auftraege, one on the left and one on the right, so both go
    // and the three permanent ones remain. The temporary count has to follow, or the next removal
    // would work with a wrong number.
    model.PurgeClosedLinks();
    using P = std::pair<uint16_t, uint16_t>;
    EXPECT_EQ(sides(),
              (std::vector<P>{{kKunden, kLieferanten}, {kTeile, kLieferanten}, {kKunden, kTeile}}));
    EXPECT_EQ(model.GetTemporaryCount(), 0);
    // With no temporary definition left, this must not touch the permanent ones.
    model.RemoveTemporaryLinks();
    EXPECT_EQ(model.GetLinkCount(), 3);

    ASSERT_EQ(model.AddTemporaryLink(u" Teile[Nr]= Kunden[Nr]"), 0);
    // Lieferanten stands on the right of the first two definitions. Their removal moves up
    // Kunden-Teile and the temporary Teile-Kunden, which must still be known as temporary for the
    // next call to remove just that one.
    model.RemoveRelationLinks(kLieferanten);
    EXPECT_EQ(sides(), (std::vector<P>{{kKunden, kTeile}, {kTeile, kKunden}}));
    model.RemoveTemporaryLinks();
    EXPECT_EQ(sides(), (std::vector<P>{{kKunden, kTeile}}));
}

}  // namespace
