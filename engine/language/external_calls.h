#pragma once
// Procedures exported by external shared libraries, called from the
// procedural language.
//
// Each session owns one TExternalCalls. Its function list names the known
// procedures (numbered from 1, in the code space of group 231) and the
// libraries they live in; a library is loaded when one of its procedures is
// first called, and all of its procedures are bound at once. The engine adds
// no procedures itself: the list starts empty, and AddFunction is the
// registration through which a host (or a test) declares one.
//
// A call takes its arguments from an argument frame (user_stack_builder.h):
// slot 0 receives the result, slot 1 is the object handle, the arguments
// are the slots 2 .. n + 1. It is made with the platform's C calling
// convention, each argument by its slot's type:
//
//   18            the address of the slot's UTF-16 text; for a parameter of
//                 kind kParamAnsiString the address of an 8-bit copy instead,
//                 written back into the text after the call
//   3             the double; by reference the address of the slot's value
//   20            the low 32 bits as an int; by reference the address of the
//                 slot's 8-byte value
//
// and the result by slot 0's type: 3 a double, 20 an int sign-extended to 64
// bits; other types leave slot 0 alone.
//
// Libraries are searched for as follows:
//   1. a name already loaded under exactly that name gives its handle;
//   2. an absolute path is loaded as it stands;
//   3. any other name is tried as DllDirectory + name, then as the name
//      alone through the system's search (a name without "/" searches the
//      system's library folders).
// Names are Windows-1252 and at most 255 characters ("\" counts as "/").
// There is no way to make the loader search the library's own folder for
// its dependencies: a library that needs that carries its own run path.
//
// Invariant: Proc of an entry is set only while the module of its library is
// held in Loaded; UnloadAll clears every Proc before it frees the modules.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/language/byte_code.h"
#include "engine/language/member_attributes.h"
#include "engine/language/user_stack_builder.h"
#include "platform/rtl/cp1252.h"

namespace zad {

using rtl::AnsiString;

// ParamKinds: the library expects the parameter as an 8-bit zero-terminated
// string.
constexpr uint8_t kParamAnsiString = 11;
// Slot 0 is the result and slot 1 the object handle.
constexpr int32_t kMaxExternalParams = kFrameSlotCount - 2;
// The 8-bit buffer handed to the callee for a string parameter: at least
// this many bytes, so that it may write up to 1023 characters, as much as a
// by-reference text of the frame holds.
constexpr size_t kAnsiParamBufferSize = kVarStringChars;
// Library and procedure names handed to the system, in characters.
constexpr size_t kMaxLibraryNameLength = 255;

// Call results.
constexpr int16_t kCallRaised = -1;    // the procedure raised an exception
constexpr int16_t kCallNotBound = -2;  // library or export missing, or no call possible
                                       // here; the caller reports message 119

struct TLoadedDllEntry {
    AnsiString FileName;
    void* Module = nullptr;  // nullptr while not loaded
};

// One external procedure.
struct TExternalFunction {
    // Name: the export looked up in the library. Signature: the result and
    // the parameters.
    TMemberAttributes Attributes;
    // One byte per parameter, index 1..n (index 0 unused).
    std::vector<uint8_t> ParamKinds;
    int32_t DllIndex = 0;  // into TFunctionList::Libraries
    void* Proc = nullptr;  // the bound address; nullptr until bound
};

class TFunctionList {
public:
    explicit TFunctionList(uint8_t group) : Group(group) {}
    TFunctionList(const TFunctionList&) = delete;
    TFunctionList& operator=(const TFunctionList&) = delete;

    uint8_t Group;
    // Sorted by name, letter case ignored; each name with its number (1-based).
    std::vector<std::pair<AnsiString, int32_t>> Names;
    // Procedure n at position n - 1.
    std::vector<std::unique_ptr<TExternalFunction>> Entries;
    std::vector<TLoadedDllEntry> Libraries;

    // True with the number and a copy of the attributes when the name (any
    // letter case) is known.
    bool FindFunction(std::string_view name, int32_t& number, TMemberAttributes& attributes) const;
    // False and an empty record for a number that names no procedure.
    bool GetAttributes(int32_t number, TMemberAttributes& attributes) const;
    // Every library's Module to nullptr and every Proc to nullptr.
    void ResetBindings();
    void Clear();

    // Declares a procedure of the library: its attributes (Name is the
    // export, Signature element 0 the result and 1..n the parameters) and its
    // parameter kinds (index 1..n; missing ones count as 0). Returns its
    // number, or 0 when the name is known already, is empty or longer than
    // 255 characters, or the procedure has more than kMaxExternalParams
    // parameters.
    int32_t AddFunction(std::string_view libraryFile, const TMemberAttributes& attributes,
                        std::span<const uint8_t> paramKinds);
};

class TExternalCalls {
public:
    TExternalCalls() = default;
    TExternalCalls(const TExternalCalls&) = delete;
    TExternalCalls& operator=(const TExternalCalls&) = delete;
    ~TExternalCalls() { UnloadAll(); }

    TFunctionList Functions{kGroupExternal};
    // With a trailing "/" unless empty.
    AnsiString DllDirectory;
    // The libraries this object has loaded.
    std::vector<TLoadedDllEntry> Loaded;

    bool FindFunction(std::string_view name, int32_t& number, TMemberAttributes& attributes) const;
    // The group is not looked at.
    bool GetAttributes(uint8_t group, int32_t number, TMemberAttributes& attributes) const;
    // Binds the procedure's library when needed and calls it on the frame.
    // Returns 0, kCallRaised or kCallNotBound (also for a number that names
    // no procedure and a frame without a slot for every parameter).
    //
    // A C++ exception thrown by the procedure is caught. A crash inside it
    // (a signal such as SIGSEGV) is not an exception and is not caught: the
    // process ends as it would for any fault in its own code.
    int16_t Call(uint8_t group, int32_t number, TUserStackBuilder& frame);
    // Stores the folder with a trailing "/"; an empty folder stays empty.
    void SetDllDirectory(std::string_view folder);
    // The module of the library, loaded as described above; nullptr when it
    // cannot be loaded.
    void* LoadDll(std::string_view fileName);
    // Loads library libraryIndex of the list and binds all of its procedures.
    // True when every one was found; otherwise none of them is bound and the
    // library's module is not recorded in the list.
    bool Bind(int32_t libraryIndex);
    // Clears every binding and frees every library in Loaded.
    void UnloadAll();
};

}  // namespace zad
