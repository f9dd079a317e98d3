#pragma once
// The language's error object: the class "Exception" and its instances, which
// the session keeps in the predefined variable "Error" (number 10). The
// interpreter fills it when an error is trapped; code reads it through three
// members:
//
//   1  "Number"      ("Nummer")        Integer  the engine message code
//   2  "Description" ("Beschreibung")  String   the argument of the message
//   3  "Message"     ("Meldung")       String   for a code 1..188 its message
//                                               with the argument in place of
//                                               "%s", else empty
//
// The object keeps the code and the message's argument, never a formatted
// message, so "Message" formats exactly once.
//
// Members answer through slot 0 of the frame: an Integer into its value (as
// a double when the slot is a Real), a String only into a writable text (a
// by-reference text, cut to kVarStringChars - 1 characters). The members
// cannot be assigned (-125).

#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/language/easy_object_classes.h"

namespace zad {

class TZadSolver;
class TZadVariables;

constexpr std::string_view kExceptionClassName = "Exception";
// The predefined index of "Error" (after CreatePredefined's nine).
constexpr int32_t kPredefError = 10;

// Member numbers.
constexpr int32_t kErrorMemberNumber = 1;
constexpr int32_t kErrorMemberDescription = 2;
constexpr int32_t kErrorMemberMessage = 3;

class TErrorEasyObject : public TEasyObject {
public:
    using TEasyObject::TEasyObject;

    int16_t Invoke(int32_t member, TUserStackBuilder& frame, uint8_t flags, uint8_t mode) override;

    // Code 0 and an empty text.
    void Clear();
    void Set(int16_t code, std::u16string_view text);
    // The "Message" member's text.
    WideString Message() const;

    int16_t Code = 0;
    WideString Text;
};

class TExceptionObjectClass : public TEasyObjectClass {
public:
    explicit TExceptionObjectClass(std::span<const TMemberAttributes> members);

    std::unique_ptr<TEasyObject> CreateInstance(int16_t owner, int16_t classId) override;
};

// Registers "Exception" with the process's class registry unless it is
// there; answers its class id (0 when the registry is full). The core
// language's start-up calls it once.
int16_t RegisterExceptionClass();
// Removes it again (the core language's shut-down).
void UnregisterExceptionClass();

// What a session does when it opens its language, after CreatePredefined:
// adds the predefined variable "Error" (type "Exception", constant) holding a
// new instance made by the solver. Answers its predefined index, or a
// negative code (-53 when the store is full, -132 when the class cannot be
// registered or instantiated).
int32_t AddErrorVariable(TZadVariables& variables, TZadSolver& solver);

// The object the variable "Error" holds; null when there is none.
TErrorEasyObject* FindErrorObject(const TZadVariables& variables, const TZadSolver& solver);

}  // namespace zad
