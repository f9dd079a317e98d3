#pragma once
// How a member of an object class, or a built-in function, is described to the
// compiler: its id, names, whether it is a property, its result and parameter
// types and its help text.

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/rtl/cp1252.h"

namespace zad {

using rtl::AnsiString;

// TEasyMemberSignature::Flags: the parameter is passed by reference (it was
// declared after VAR).
constexpr int16_t kSignatureByReference = 2;

struct TEasyMemberSignature {
    AnsiString Name;
    int16_t TypeId = 0;
    int16_t Flags = 0;
    int32_t DimensionCount = 0;  // 0 for a scalar
};

// Invariant (for attributes built here): Signature has at least element 0,
// which holds only the result type (0 for no result); elements 1..n are the
// parameters in declaration order.
struct TMemberAttributes {
    // A built-in's: the low 16 bits of its catalogue code (group << 8 |
    // number). A declared member's: the declared id.
    uint16_t Id = 0;
    // The member is found under either name.
    AnsiString Name;
    AnsiString AltName;
    uint8_t IsProperty = 0;  // 1: the compiler allows assignment to it
    std::vector<TEasyMemberSignature> Signature;
    int32_t MinArgCount = 0;  // arguments that must be given; 0 means all
    AnsiString Help;
};

// TEasyMemberDeclaration::Flags bit 0.
constexpr uint8_t kMemberDeclIsProperty = 1;

// How the engine declares the members of a class it defines itself, in a
// constant array; BuildMemberAttributes turns the array into attributes.
struct TEasyMemberDeclaration {
    int16_t Id;
    std::string_view Name;     // 1..40 characters
    std::string_view AltName;  // up to 40 characters
    std::string_view Params;   // a declaration text, up to 255 characters
    int16_t MinArgCount;
    uint8_t Flags;                // kMemberDeclIsProperty
    std::string_view ResultType;  // a type name; empty for none
    std::string_view Help;        // up to 255 characters
};

}  // namespace zad
