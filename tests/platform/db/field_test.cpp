/*
 * Checks dataset fields from the value written to the value read: conversions between variant,
 * text, number, money and raw buffer, refusals with their messages, and fields that are computed
 * or looked up. The tests write while the dataset is in an editing state, since outside it a write
 * raises an error. Texts have a decimal comma and the day before the month, and are held in code
 * page 1252, so UTF-8 expectations are converted first. Some tests create the fields before
 * opening; those stay when an open fails, while fields made by opening vanish on close.
 */
#include <cmath>

#include "platform/db/db_messages.h"
#include "platform/db/money_fields.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format.h"
#include "tests/platform/db/dataset_fixture.h"

namespace dbtest {
namespace {

// Every field type the framework makes, one column each, open with one row
// being edited.
std::unique_ptr<MemDataSet> MakeTypes() {
    auto ds = std::make_unique<MemDataSet>();
    ds->AddColumn("S", ftString, 10);
    ds->AddColumn("W", ftWideString, 10);
    ds->AddColumn("SI", ftSmallint);
    ds->AddColumn("I", ftInteger);
    ds->AddColumn("AI", ftAutoInc);
    ds->AddColumn("LI", ftLargeint);
    ds->AddColumn("F", ftFloat);
    ds->AddColumn("B", ftBoolean);
    ds->AddColumn("D", ftDate);
    ds->AddColumn("T", ftTime);
    ds->AddColumn("DT", ftDateTime);
    // 38 is the length of a GUID in braces: 32 hex digits, 4 hyphens and 2 braces.
    ds->AddColumn("G", ftGuid, 38);
    ds->Open();
    // Append puts the dataset into an editing state; without it the setters in the tests would be
    // refused.
    ds->Append();
    return ds;
}

TEST(Fields, EachTypeMakesItsClassAndTakesItsValue) {
    auto ds = MakeTypes();
    struct Case {
        const char* field;
        TVariant value;
        const char* text;
    };
    // A date is a whole day number and a time a fraction of a day, so the sum is one moment:
    // 9:05:03 is 32703 / 86400.
    const rtl::TDateTime when = rtl::EncodeDate(2024, 3, 5) + rtl::EncodeTime(9, 5, 3, 0);
    // Several values sit at the edge of their type: the lowest 16-bit and the highest 32-bit
    // integer, and a large integer that 32 bits cannot hold.
    const Case cases[] = {
        {"S", TVariant("Straße"_ansi), "Straße"},
        {"W", TVariant(u"Grüße €"), "Grüße €"},
        {"SI", TVariant(int16_t{-32768}), "-32768"},
        {"I", TVariant(2147483647), "2147483647"},
        {"AI", TVariant(17), "17"},
        {"LI", TVariant(int64_t{-9000000000000}), "-9000000000000"},
        {"F", TVariant(1234.5), "1234,5"},
        {"B", TVariant(true), "True"},
        {"D", TVariant::FromDateTime(rtl::EncodeDate(2024, 3, 5)), "05.03.2024"},
        {"T", TVariant::FromDateTime(rtl::EncodeTime(9, 5, 3, 0)), "09:05:03"},
        {"DT", TVariant::FromDateTime(when), "05.03.2024 09:05:03"},
        {"G", TVariant("{0123ABCD-4567-89EF-FEDC-0123456789AB}"),
         "{0123ABCD-4567-89EF-FEDC-0123456789AB}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        TField* field = ds->FieldByName(c.field);
        EXPECT_TRUE(field->IsNull());
        EXPECT_TRUE(field->AsVariant().IsNull());
        field->SetValue(c.value);
        EXPECT_FALSE(field->IsNull());
        EXPECT_EQ(field->AsString(), rtl::Utf8ToCp1252(c.text));
        EXPECT_EQ(field->AsVariant(), c.value);
        // Emptied first, so that the check after SetAsString cannot pass on the value SetValue
        // left.
        field->Clear();
        EXPECT_TRUE(field->IsNull());
        field->SetAsString(rtl::Utf8ToCp1252(c.text));
        EXPECT_EQ(field->AsVariant(), c.value);
    }
    EXPECT_NE(dynamic_cast<TWideStringField*>(ds->FieldByName("W")), nullptr);
    EXPECT_NE(dynamic_cast<TAutoIncField*>(ds->FieldByName("AI")), nullptr);
    EXPECT_NE(dynamic_cast<TGuidField*>(ds->FieldByName("G")), nullptr);
    ds->Post();
    // What was posted reads back the same.
    EXPECT_EQ(ds->FieldByName("S")->AsString(), "Straße"_ansi);
    EXPECT_EQ(ds->FieldByName("DT")->AsDateTime(), when);
}

TEST(Fields, TextsThatAreNoValueOfTheTypeAreRefused) {
    auto ds = MakeTypes();
    struct Case {
        const char* field;
        const char* text;
        std::string message;
    };
    // 3000000000 is a proper number but above 2147483647, so it gets the range message with both
    // limits and not the one for bad text. A point is refused as decimal sign: 1.5 would have to
    // be 1,5.
    const Case cases[] = {
        {"I", "abc", rtl::Format(kSInvalidIntegerValue, {"abc"})},
        {"I", "1,5", rtl::Format(kSInvalidIntegerValue, {"1,5"})},
        {"I", "3000000000", rtl::Format(kSFieldRangeError, {"3000000000", "I", "-2147483648",
                                                            "2147483647"})},
        {"SI", "40000", rtl::Format(kSFieldRangeError, {"40000", "SI", "-32768", "32767"})},
        {"LI", "12x", rtl::Format(kSInvalidIntegerValue, {"12x"})},
        {"F", "abc", rtl::Format(kSInvalidFloatValue, {"abc"})},
        {"F", "1.5", rtl::Format(kSInvalidFloatValue, {"1.5"})},
        {"B", "vielleicht", rtl::Format(kSInvalidBoolValue, {"vielleicht"})},
        {"D", "32.13.2024", rtl::Format("'%s' ist kein gültiges Datum"_ansi, {"32.13.2024"})},
        {"T", "25:00", rtl::Format("'%s' ist keine gültige Uhrzeit"_ansi, {"25:00"})},
        {"G", "{kaputt}", rtl::Format(kSInvalidGuidValue, {"{kaputt}"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " <- " + c.text);
        TField* field = ds->FieldByName(c.field);
        EXPECT_EQ(MessageOf([&] { field->SetAsString(c.text); }), c.message);
        EXPECT_TRUE(field->IsNull());
    }
    // Two kinds of failure: a date has no reading as Boolean at all, while a string can be read as
    // an integer and fails on its content.
    EXPECT_EQ(MessageOf([&] { (void)ds->FieldByName("D")->AsBoolean(); }),
              rtl::Format(kSFieldAccessError, {"D", "Boolean"}));
    ds->FieldByName("S")->SetAsString("abc");
    EXPECT_EQ(MessageOf([&] { (void)ds->FieldByName("S")->AsInteger(); }),
              rtl::Format(kSInvalidIntegerValue, {"abc"}));
}

TEST(Fields, FloatsBecomeMoneyThroughOneRounding) {
    auto ds = MakeTypes();
    TField* f = ds->FieldByName("F");
    // The sum is 0.30000000000000004 as a double. The text hides the tail, and money counts in
    // ten-thousandths, so it becomes 3000.
    f->SetAsFloat(0.1 + 0.2);
    EXPECT_EQ(f->AsString(), "0,3");
    EXPECT_EQ(f->AsCurrency(), rtl::Currency::FromRaw(3000));
    EXPECT_EQ(f->AsCurrency().Format(4), "0,3000");
    // The double is slightly below 2.675, so rounding it straight to two decimals would give 2,67.
    // It becomes money with four decimals first, 2.6750, and that half then goes up to 2,68.
    f->SetAsFloat(2.675);
    EXPECT_EQ(f->AsCurrency().Format(2), "2,68");
    f->SetAsCurrency(rtl::Currency::Parse("-1.234,5678"));
    EXPECT_EQ(f->AsFloat(), -1234.5678);
    // Half a ten-thousandth rounds away from zero, to -1 and not to 0.
    f->SetAsFloat(-0.00005);
    EXPECT_EQ(f->AsCurrency(), rtl::Currency::FromRaw(-1));
    // An integer field takes money rounded to whole units.
    ds->FieldByName("I")->SetAsCurrency(rtl::Currency::Parse("2,5"));
    EXPECT_EQ(ds->FieldByName("I")->AsInteger(), 3);
    EXPECT_EQ(ds->FieldByName("I")->AsCurrency().ToString(), "3");
}

// A Float field the application names as money shows two decimals (more
// where it has them) and reads its text back; other Float fields keep their
// shortest text.
TEST(Fields, MoneyFieldsShowTwoDecimals) {
    SetMoneyFieldNames({"VK", "Betrag"});
    auto ds = std::make_unique<MemDataSet>();
    ds->AddColumn("vk", ftFloat);
    ds->AddColumn("Menge", ftFloat);
    ds->AddColumn("Betrag", ftString, 10);
    ds->Open();
    ds->Append();
    // The names are a setting outside the dataset. Clearing them once it is open shows that the
    // fields keep what they were given by then, and leaves nothing behind for other tests.
    SetMoneyFieldNames({});
    TField& vk = *ds->FieldByName("VK");
    TField& menge = *ds->FieldByName("Menge");
    // Two decimals are the least: 24.9 gains a zero, while 0.125 keeps its third place. Points for
    // thousands appear in the money column alone.
    const struct {
        double wert;
        const char* geld;
        const char* zahl;
    } faelle[] = {{24.9, "24,90", "24,9"}, {80.9, "80,90", "80,9"}, {3, "3,00", "3"},
                  {0.125, "0,125", "0,125"}, {-1234.5, "-1.234,50", "-1234,5"},
                  {118881, "118.881,00", "118881"}};
    for (const auto& f : faelle) {
        vk.SetAsFloat(f.wert);
        menge.SetAsFloat(f.wert);
        EXPECT_EQ(vk.DisplayText(), f.geld);
        EXPECT_EQ(vk.AsString(), f.zahl) << "the value's own text stays";
        EXPECT_EQ(menge.DisplayText(), f.zahl);
        vk.SetAsString(vk.DisplayText());
        EXPECT_EQ(vk.AsFloat(), f.wert);
    }
    // The shown text edited: points before the comma separate thousands
    // however they stand; without a comma only whole groups ("2.75" would
    // read as 275 otherwise).
    const std::pair<const char*, double> editiert[] = {{"1.34,50", 134.5}, {"12.345", 12345}, {"1.234.567,8", 1234567.8}};
    for (const auto& [text, wert] : editiert) {
        vk.SetAsString(text);
        EXPECT_EQ(vk.AsFloat(), wert) << text;
    }
    // No whole group of three digits follows the point in the first two, and the last has its
    // point after the comma.
    for (const char* falsch : {"2.75", "2.", "1,5.0"}) EXPECT_THROW(vk.SetAsString(falsch), EDatabaseError) << falsch;
    // A Float field that is no money takes no points.
    EXPECT_THROW(menge.SetAsString("1.234,5"), EDatabaseError);
    vk.Clear();
    EXPECT_EQ(vk.DisplayText(), "");
    // A text field of a money name stays a text.
    ds->FieldByName("Betrag")->SetAsString("12,5");
    EXPECT_EQ(ds->FieldByName("Betrag")->DisplayText(), "12,5");
}

TEST(Fields, DateTimesRoundTripThroughEveryForm) {
    auto ds = MakeTypes();
    // The edges of the calendar: a leap day at its last millisecond, day 0 of the date count, the
    // first and last year, and a moment before day 0. There the day number is negative, so the
    // time is subtracted instead of added.
    const rtl::TDateTime values[] = {
        rtl::EncodeDate(2024, 2, 29) + rtl::EncodeTime(23, 59, 59, 999),
        rtl::EncodeDate(1899, 12, 30),
        rtl::EncodeDate(1, 1, 1),
        rtl::EncodeDate(9999, 12, 31) + rtl::EncodeTime(12, 0, 0, 1),
        rtl::EncodeDate(1850, 6, 1) - rtl::EncodeTime(6, 0, 0, 0),
    };
    for (const rtl::TDateTime value : values) {
        SCOPED_TRACE(rtl::DateTimeToStr(value));
        TField* dt = ds->FieldByName("DT");
        dt->SetAsDateTime(value);
        EXPECT_EQ(dt->AsDateTime(), value);
        // The buffer form: day number * 86.400.000 + ms.
        double ms = 0;
        ASSERT_TRUE(dt->GetData(&ms));
        const rtl::TTimeStamp ts = rtl::DateTimeToTimeStamp(value);
        // Day 0 is day 693594 of the time stamp's count, which gives 59926521600000 ms. That is
        // too large for 32 bits but exact in a double.
        EXPECT_EQ(ms, static_cast<double>(ts.Date) * 86400000.0 + ts.Time);

        ds->FieldByName("D")->SetAsDateTime(value);
        int32_t day = 0;
        ASSERT_TRUE(ds->FieldByName("D")->GetData(&day));
        EXPECT_EQ(day, ts.Date);
        // The date field drops the time: the stamp is rebuilt from 0 ms and the day.
        EXPECT_EQ(ds->FieldByName("D")->AsDateTime(), rtl::TimeStampToDateTime({0, ts.Date}));

        ds->FieldByName("T")->SetAsDateTime(value);
        int32_t time = 0;
        ASSERT_TRUE(ds->FieldByName("T")->GetData(&time));
        EXPECT_EQ(time, ts.Time);

        // The text has no milliseconds, so up to 0.999 s are lost; the tolerance is one second,
        // 1/86400 of a day.
        dt->SetAsString(dt->AsString());
        EXPECT_NEAR(dt->AsDateTime(), value, 1.0 / 86400);
    }
    EXPECT_EQ(rtl::DateTimeToTimeStamp(rtl::EncodeDate(1, 1, 1)).Date, 1);
    EXPECT_EQ(rtl::DateTimeToTimeStamp(0).Date, 693594);
}

TEST(Fields, CalculatedAndLookupFieldsFollowEachRecordAndTakeNoValueInBrowse) {
    // Declared before ds so that it is destroyed after it; the lookup field in ds is given a
    // pointer to it.
    MemDataSet customers;
    customers.AddColumn("KNr", ftInteger);
    customers.AddColumn("Name", ftString, 30);
    customers.Open();
    customers.AddRow({TVariant(10), TVariant("Müller"_ansi)});
    customers.AddRow({TVariant(20), TVariant("Schulze")});

    auto ds = MakeDocuments(0);
    ds->Close();
    ds->AddColumn("KNr", ftInteger);
    // The definitions must take in the new column first, or the loop below would make no field for
    // KNr.
    ds->FieldDefs().Update();
    for (int i = 0; i < ds->FieldDefs().Count(); ++i) ds->FieldDefs().Items(i)->CreateField(ds.get());
    auto* doubled = new TIntegerField(ds.get());
    doubled->SetFieldName("Doppelt");
    doubled->SetFieldKind(fkCalculated);
    doubled->SetDataSet(ds.get());
    auto* customer = new TStringField(ds.get());
    customer->SetFieldName("Kunde");
    customer->SetFieldKind(fkLookup);
    customer->SetLookupDataSet(&customers);
    // KNr of the current record is searched in KNr of customers, and Name of the row found is the
    // value: 20 gives Schulze.
    customer->KeyFields = "KNr";
    customer->LookupKeyFields = "KNr";
    customer->LookupResultField = "Name";
    customer->SetDataSet(ds.get());
    int calcCalls = 0;
    // Inside this handler Doppelt may be written even in browse state, while the same write
    // outside is refused further down. A record without a number leaves it empty.
    ds->OnCalcFields = [&](TDataSet* d) {
        ++calcCalls;
        if (!d->FieldByName("Nummer")->IsNull()) {
            d->FieldByName("Doppelt")->SetAsInteger(d->FieldByName("Nummer")->AsInteger() * 2);
        }
    };
    ds->Open();
    // The last value is KNr, behind the five columns MakeDocuments brings; 30 in the next row
    // belongs to no customer.
    ds->AddRow({TVariant(1), TVariant("a"), TVariant::Null(), TVariant::Null(), TVariant::Null(), TVariant(20)});
    ds->AddRow({TVariant(2), TVariant("b"), TVariant::Null(), TVariant::Null(), TVariant::Null(), TVariant(30)});
    ds->AddRow({TVariant(3), TVariant("c"), TVariant::Null(), TVariant::Null(), TVariant::Null(), TVariant(10)});
    const char* names[] = {"Schulze", "", "Müller"};
    int n = 0;
    for (ds->First(); !ds->Eof(); ds->Next(), ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(ds->FieldByName("Doppelt")->AsInteger(), (n + 1) * 2);
        EXPECT_EQ(ds->FieldByName("Kunde")->AsString(), rtl::Utf8ToCp1252(names[n]));
        // A key without a match gives null and not just an empty text.
        EXPECT_EQ(ds->FieldByName("Kunde")->IsNull(), n == 1);
    }
    EXPECT_GE(calcCalls, 3);
    EXPECT_EQ(MessageOf([&] { ds->FieldByName("Doppelt")->SetAsInteger(1); }), kSNotEditing);
    EXPECT_EQ(MessageOf([&] { ds->FieldByName("Kunde")->SetAsString("x"); }), kSNotEditing);

    // An edit of the key field brings the new lookup value at once.
    ds->First();
    ds->Edit();
    ds->FieldByName("KNr")->SetAsInteger(10);
    EXPECT_EQ(ds->FieldByName("Kunde")->AsString(), "Müller"_ansi);
    ds->FieldByName("Nummer")->SetAsInteger(21);
    EXPECT_EQ(ds->FieldByName("Doppelt")->AsInteger(), 42);
    ds->Cancel();
    ds->Close();
}

TEST(Fields, ALookupFieldWithoutItsInformationDoesNotOpen) {
    auto ds = MakeDocuments(0);
    ds->Close();
    ds->FieldDefs().Update();
    for (int i = 0; i < ds->FieldDefs().Count(); ++i) ds->FieldDefs().Items(i)->CreateField(ds.get());
    auto* lookup = new TStringField(ds.get());
    lookup->SetFieldName("Kunde");
    lookup->SetFieldKind(fkLookup);
    lookup->SetDataSet(ds.get());
    EXPECT_EQ(MessageOf([&] { ds->Open(); }), rtl::Format(kSLookupInfoError, {"Kunde"}));
    EXPECT_FALSE(ds->Active());
    // Persistent fields stay with the dataset after the failed open.
    EXPECT_EQ(ds->FieldCount(), 6);
}

TEST(Fields, ValidationSeesTheNewValueAndMayRefuseIt) {
    auto ds = MakeDocuments(1);
    TField* name = ds->FieldByName("Name");
    std::string seen;
    // The handler already reads the new value from the field, and throwing refuses it: the old
    // value comes back and OnChange is not called.
    name->OnValidate = [&](TField* f) {
        seen = f->AsString();
        if (seen == "verboten") DatabaseError("Name nicht erlaubt");
    };
    int changes = 0;
    name->OnChange = [&](TField*) { ++changes; };
    ds->Edit();
    name->SetAsString("neu");
    EXPECT_EQ(seen, "neu");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(MessageOf([&] { name->SetAsString("verboten"); }), "Name nicht erlaubt");
    EXPECT_EQ(name->AsString(), "neu");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(MessageOf([&] { ds->FieldByName("Nummer")->Clear(); }),
              "Feld 'Nummer' muss einen Wert haben");
}

TEST(Fields, FieldsAreFoundByNameWithoutRegardToCase) {
    auto ds = MakeDocuments(1);
    EXPECT_EQ(ds->FindField("NUMMER"), ds->FieldByName("nummer"));
    EXPECT_EQ(ds->FindField("Fehlt"), nullptr);
    EXPECT_EQ(MessageOf([&] { ds->FieldByName("Fehlt"); }), "Feld 'Fehlt' nicht gefunden");
    EXPECT_EQ(MessageOf([&] { ds->Fields().Fields(5); }), kSFieldIndexError);
    EXPECT_EQ(ds->FieldCount(), 5);
    EXPECT_EQ(ds->Fields()[1]->FieldName(), "Name");
    EXPECT_EQ(ds->FieldByName("Nummer")->FieldNo(), 1);
    // Several names separated by semicolons give an array in that order; the blank after the
    // semicolon is ignored.
    EXPECT_EQ(ds->FieldValues("Nummer; Name"), TVariant::Array({TVariant(1), TVariant("Name1")}));
    ds->Close();
    EXPECT_EQ(ds->FieldCount(), 0);
    ds->Open();
    // Close removed the fields and Open made new ones, so the lookup must lead to the present
    // object and not to one remembered.
    EXPECT_EQ(ds->FindField("NAME"), ds->Fields()[1]);
}

TEST(Fields, ANameFoundOnceIsFoundAgainAfterRenamesRemovalsAndRefusedDuplicates) {
    auto ds = MakeDocuments(0);
    ds->Close();
    ds->FieldDefs().Update();
    for (int i = 0; i < ds->FieldDefs().Count(); ++i) {
        ds->FieldDefs().Items(i)->CreateField(ds.get());
    }
    // Both names are looked up before anything changes, so an answer remembered from here would
    // show up as wrong later.
    TField* name = ds->FieldByName("NAME");
    TField* amount = ds->FieldByName("Betrag");

    name->SetFieldName(AnsiString("Größe"_ansi));
    EXPECT_EQ(ds->FindField("name"), nullptr);
    EXPECT_EQ(ds->FindField(AnsiString("GRÖßE"_ansi)), name);
    EXPECT_EQ(ds->FindField("GROESSE"), nullptr);

    // Those behind a removed field are found at their new places.
    delete ds->FieldByName("Nummer");
    EXPECT_EQ(ds->FindField("Nummer"), nullptr);
    EXPECT_EQ(ds->FindField("betrag"), amount);
    EXPECT_EQ(ds->Fields()[1], amount);

    // Another field's name in other letters is refused; fields without a
    // name are no duplicates, and the first of them is found.
    auto* twin = new TIntegerField(ds.get());
    twin->SetFieldName("BETRAG");
    EXPECT_EQ(MessageOf([&] { twin->SetDataSet(ds.get()); }), "Doppelter Feldname 'BETRAG'");
    EXPECT_EQ(ds->FindField("Betrag"), amount);
    auto* first = new TIntegerField(ds.get());
    auto* second = new TIntegerField(ds.get());
    first->SetDataSet(ds.get());
    second->SetDataSet(ds.get());
    EXPECT_EQ(ds->FindField(""), first);
    // Once first has a name, the empty one must pass to second.
    first->SetFieldName("Erstes");
    EXPECT_EQ(ds->FindField(""), second);
    EXPECT_EQ(ds->FindField("erstes"), first);
}

}  // namespace
}  // namespace dbtest
