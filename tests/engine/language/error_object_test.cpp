/*
 * Checks the object through which a program reads an error: TErrorEasyObject keeps a code and an
 * argument text and answers number, description and formatted message through Invoke on a stack
 * frame. Its class is registered once under English and German member names. Opening a session's
 * language places such an object behind the predefined variable Error, where FindErrorObject looks
 * it up.
 */
#include "engine/language/error_object.h"

#include <gtest/gtest.h>

#include "engine/language/services.h"
#include "engine/language/user_stack_builder.h"
#include "platform/rtl/ansi_literal.h"
#include "tests/support/fake_coder.h"
#include "tests/support/fake_solver.h"
#include "tests/support/fake_sql_services.h"

namespace zad {
namespace {

using namespace rtl::literals;

TEST(ErrorObjectTest, ClassIsRegisteredOnceWithItsMembers) {
    const int16_t id = RegisterExceptionClass();
    ASSERT_NE(id, 0);
    // Registering again must return the first id, because objects and variable slots carry that id
    // as their type.
    EXPECT_EQ(RegisterExceptionClass(), id);
    EXPECT_EQ(ObjectClasses().FindClass("exception"), id);
    for (const auto& [english, german, number] :
         {std::tuple{"Number", "Nummer", kErrorMemberNumber},
          std::tuple{"Description", "Beschreibung", kErrorMemberDescription},
          std::tuple{"Message", "Meldung", kErrorMemberMessage}}) {
        EXPECT_EQ(ObjectClasses().FindMember(id, english), number);
        EXPECT_EQ(ObjectClasses().FindMember(id, german), number);
    }
    TMemberAttributes number;
    ASSERT_TRUE(ObjectClasses().GetMemberAttributes(id, kErrorMemberNumber, number));
    EXPECT_EQ(number.IsProperty, 1);
    // Signature entry 0 describes the result, so for a property it is the property's own type.
    EXPECT_EQ(number.Signature.at(0).TypeId, kEasyTypeInteger);
}

// Reads a member the way a property call does: slot 0 for the result, slot 1
// the handle.
int16_t ReadMember(TEasyObject& object, int32_t member, bool text, TZadVariant& value,
                   uint8_t mode = 0) {
    // The result slot has to match the kind of member: a writable text for description and
    // message, a 64-bit integer for the number.
    TUserStackBuilder frame;
    if (text) {
        frame.PushVarString(0, u"");
    } else {
        frame.PushInt64(0);
    }
    frame.PushInteger(object.Handle);
    const int16_t result = object.Invoke(member, frame, 0, mode);
    // Removes the handle so that the result slot is on top for PopToVariant.
    frame.Pop();
    frame.PopToVariant(value);
    return result;
}

TEST(ErrorObjectTest, MembersAnswerCodeArgumentAndTheMessageFormattedOnce) {
    TErrorEasyObject error(1, RegisterExceptionClass());
    error.Set(14, u"Preis");
    TZadVariant value;
    ASSERT_EQ(ReadMember(error, kErrorMemberNumber, false, value), 0);
    EXPECT_EQ(value.Value, 14);
    ASSERT_EQ(ReadMember(error, kErrorMemberDescription, true, value), 0);
    EXPECT_EQ(value.Str, u"Preis");
    ASSERT_EQ(ReadMember(error, kErrorMemberMessage, true, value), 0);
    EXPECT_EQ(value.Str, u"\"Preis\" ist kein Datenfeld");

    // A text longer than a writable text holds is cut, never written past it.
    error.Set(44, std::u16string(3000, u'x'));
    ASSERT_EQ(ReadMember(error, kErrorMemberMessage, true, value), 0);
    // One place of the kVarStringChars is kept for the terminator, so 3000 characters come back as
    // kVarStringChars - 1.
    EXPECT_EQ(value.Str.size(), static_cast<size_t>(kVarStringChars - 1));
    // A text result into a slot that is no writable text is dropped.
    EXPECT_EQ(ReadMember(error, kErrorMemberDescription, false, value), 0);
    EXPECT_EQ(value.Value, 0);

    error.Set(9999, u"x");
    // A code without a message text gives an empty message, not an error.
    EXPECT_EQ(error.Message(), u"");
    error.Clear();
    EXPECT_EQ(error.Code, 0);
    EXPECT_EQ(error.Text, u"");

    // Mode 1 on this member is refused with -125; the next call asks for number 4, which none of
    // the three members has, and gets -136.
    EXPECT_EQ(ReadMember(error, kErrorMemberNumber, false, value, 1), -125);
    EXPECT_EQ(ReadMember(error, 4, false, value), -136);
}

TEST(ErrorObjectTest, SessionOpeningAddsErrorAsPredefinedTen) {
    TZadServices services(3);
    testsupport::FakeLocalSession session(3, &services);
    // The session enters itself in the services when built; the last test shows that its
    // destructor takes the entry out again.
    EXPECT_EQ(services.LocalSession, &session);
    ASSERT_EQ(session.OpenLanguage(std::make_unique<testsupport::FakeCoder>(),
                                   std::make_unique<testsupport::FakeSolver>(3)),
              0);
    const uint16_t number = services.Variables.Lookup("Error");
    EXPECT_EQ(number, TZadVariables::PredefinedNumber(kPredefError));
    // Being constant, the variable keeps its object: a program can read Error but not assign to
    // it.
    EXPECT_TRUE(services.Variables.IsConstant(number));
    TErrorEasyObject* error = FindErrorObject(services.Variables, *services.Solver());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->Owner, 3);
    EXPECT_EQ(services.Variables.GetSlotType(number), static_cast<uint16_t>(error->ClassId));
}

TEST(ErrorObjectTest, NoErrorObjectWithoutTheVariable) {
    TZadServices services(1);
    testsupport::FakeSolver solver;
    services.Variables.CreatePredefined();
    // The predefined variables alone are not enough; until Error itself exists the lookup returns
    // null, so callers have to test for it.
    EXPECT_EQ(FindErrorObject(services.Variables, solver), nullptr);
    { testsupport::FakeLocalSession session(1, &services); }
    EXPECT_EQ(services.LocalSession, nullptr);
}

}  // namespace
}  // namespace zad
