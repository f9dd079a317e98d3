/*
 * Keeps a list of procedures that live in shared libraries, loads those libraries on first use and
 * calls the procedures with arguments taken from an argument frame. TFunctionList holds the
 * declarations and bound addresses, TExternalCalls the loaded modules. Call finds a procedure by
 * number, has Bind load its library through LoadDll while no address is set, sorts the frame's
 * slots into registers and stack with TCallArgs and jumps through CallProc. A procedure must be
 * declared with AddFunction first. UnloadAll drops modules and addresses but keeps the
 * declarations, so a later Call binds afresh.
 */
#include "engine/language/external_calls.h"

#include <dlfcn.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <utility>

#include "engine/storage/string_utils.h"

namespace zad {

namespace {

// ---- The call itself ----------------------------------------------------------
//
// A procedure is called at the level of the platform's C calling convention,
// which places integer and pointer arguments in general registers and doubles
// in floating-point registers, each class in order of its own, and the
// arguments that find no register left on the stack in order, one 8-byte
// slot each. So every procedure whose parameters are ints, pointers and
// doubles can be called through one function type: all integer registers,
// all floating-point registers, then as many 8-byte stack slots as a frame
// can fill. Arguments the callee does not declare are ignored by it, and the
// caller removes them again. Calling through that type is outside what the
// language itself defines; it is what the calling convention guarantees on
// the platforms named here, and nowhere else is a call attempted.

#if (defined(__x86_64__) || defined(__aarch64__)) && defined(__linux__)
#define ZAD_EXTERNAL_CALLS_SUPPORTED 1
#if defined(__x86_64__)
constexpr size_t kIntRegisterArgs = 6;
#else
constexpr size_t kIntRegisterArgs = 8;
#endif
constexpr size_t kFloatRegisterArgs = 8;
// Enough even if no argument found a register: AddFunction refuses procedures with more than
// kMaxExternalParams parameters, so the Add methods below cannot run past Stack.
constexpr size_t kStackArgs = static_cast<size_t>(kMaxExternalParams);

// The arguments of one call, split by where the convention puts them. They must be added in
// parameter order, because the order of the Add calls is the order on the stack. With eight ints
// and one double on x86-64, Ints takes six, Stack the other two and Floats the double. Unused
// places stay zero.
struct TCallArgs {
    int64_t Ints[kIntRegisterArgs]{};
    double Floats[kFloatRegisterArgs]{};
    int64_t Stack[kStackArgs]{};
    size_t IntCount = 0;
    size_t FloatCount = 0;
    size_t StackCount = 0;

    void AddInt(int64_t v) {
        if (IntCount < kIntRegisterArgs) {
            Ints[IntCount++] = v;
        } else {
            Stack[StackCount++] = v;
        }
    }
    void AddFloat(double v) {
        if (FloatCount < kFloatRegisterArgs) {
            Floats[FloatCount++] = v;
        } else {
            // The bits are kept, not converted: 1.0 goes in as 0x3FF0000000000000, which the
            // callee reads back from its slot as a double. Sharing Stack with AddInt keeps the
            // overflow of both classes in parameter order.
            Stack[StackCount++] = std::bit_cast<int64_t>(v);
        }
    }
};

// Ignores its index, so that expanding a pack of six indexes gives six int64_t parameters.
template <size_t>
using IntArg = int64_t;
template <size_t>
using FloatArg = double;

// R is named by the caller, while the three index packs are deduced from the sequence arguments.
template <typename R, size_t... I, size_t... F, size_t... S>
R CallWith(void* proc, const TCallArgs& a, std::index_sequence<I...>, std::index_sequence<F...>,
           std::index_sequence<S...>) {
    using Fn = R (*)(IntArg<I>..., FloatArg<F>..., IntArg<S>...);
    // R also decides where the result is read from: a floating-point register for double, a
    // general register for int64_t. It therefore has to match what the procedure really returns.
    return reinterpret_cast<Fn>(proc)(a.Ints[I]..., a.Floats[F]..., a.Stack[S]...);
}

template <typename R>
R CallProc(void* proc, const TCallArgs& args) {
    return CallWith<R>(proc, args, std::make_index_sequence<kIntRegisterArgs>{},
                       std::make_index_sequence<kFloatRegisterArgs>{},
                       std::make_index_sequence<kStackArgs>{});
}
#endif

// The flag bit that a by-reference slot (flags 3, or 7 for an array) has
// beyond a slot by value (flags 1).
constexpr uint16_t kByReferenceBit = kSlotByReference & ~kSlotByValue;

int64_t AddressOf(const void* p) {
    return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p));
}

// ---- Names --------------------------------------------------------------------

// Letter case ignored by the Latin-1 rules.
int CompareNames(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Compared as unsigned bytes, so accented letters sort after the ASCII ones even where
        // char is signed.
        const auto x = static_cast<unsigned char>(UpCaseLatin1(a[i]));
        const auto y = static_cast<unsigned char>(UpCaseLatin1(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    // When one name begins the other, the shorter sorts first: "Open" comes before "OPENFILE" but
    // equals "open". The binary searches in FindFunction and AddFunction depend on this one order.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

AnsiString WithSlashes(std::string_view name) {
    AnsiString s(name);
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

void* OpenLibrary(const AnsiString& path) {
    // An empty name would give the program itself.
    if (path.empty() || path.size() > kMaxLibraryNameLength) return nullptr;
    // RTLD_NOW resolves the library's symbols here, so an unresolved function fails the load
    // instead of ending the process in the middle of a call. RTLD_LOCAL keeps its symbols from
    // satisfying those of libraries loaded later.
    return dlopen(rtl::Cp1252ToUtf8(path).c_str(), RTLD_NOW | RTLD_LOCAL);
}

int32_t ParamCount(const TExternalFunction& function) {
    const size_t size = function.Attributes.Signature.size();
    // Element 0 is the result, so four elements mean three parameters. The test for an empty
    // signature avoids a count of -1.
    return size == 0 ? 0 : static_cast<int32_t>(size - 1);
}

}  // namespace

// ---- TFunctionList ------------------------------------------------------------------

bool TFunctionList::FindFunction(std::string_view name, int32_t& number,
                                 TMemberAttributes& attributes) const {
    const auto at =
        std::lower_bound(Names.begin(), Names.end(), name,
                         [](const std::pair<AnsiString, int32_t>& entry, std::string_view key) {
                             return CompareNames(entry.first, key) < 0;
                         });
    // The search stops at the first entry not below the name, which is either the name itself or
    // proof that it is absent.
    if (at == Names.end() || CompareNames(at->first, name) != 0) return false;
    number = at->second;
    return GetAttributes(number, attributes);
}

bool TFunctionList::GetAttributes(int32_t number, TMemberAttributes& attributes) const {
    if (number < 1 || static_cast<size_t>(number) > Entries.size()) {
        attributes = TMemberAttributes{};
        return false;
    }
    attributes = Entries[static_cast<size_t>(number - 1)]->Attributes;
    return true;
}

// Only forgets addresses; nothing is freed here and the declarations stay, so the procedure
// numbers remain valid.
void TFunctionList::ResetBindings() {
    for (TLoadedDllEntry& library : Libraries) library.Module = nullptr;
    for (const std::unique_ptr<TExternalFunction>& entry : Entries) entry->Proc = nullptr;
}

void TFunctionList::Clear() {
    Names.clear();
    Entries.clear();
    Libraries.clear();
}

int32_t TFunctionList::AddFunction(std::string_view libraryFile,
                                   const TMemberAttributes& attributes,
                                   std::span<const uint8_t> paramKinds) {
    const AnsiString& name = attributes.Name;
    if (name.empty() || name.size() > kMaxLibraryNameLength) return 0;
    // One more than the parameter limit, because the signature also holds the result.
    if (attributes.Signature.size() > static_cast<size_t>(kMaxExternalParams) + 1) return 0;
    // The position found here serves both the duplicate test and the insertion at the end. It
    // stays valid in between because Names is not touched until then.
    const auto at =
        std::lower_bound(Names.begin(), Names.end(), std::string_view(name),
                         [](const std::pair<AnsiString, int32_t>& entry, std::string_view key) {
                             return CompareNames(entry.first, key) < 0;
                         });
    if (at != Names.end() && CompareNames(at->first, name) == 0) return 0;

    auto library = std::find_if(Libraries.begin(), Libraries.end(), [&](const TLoadedDllEntry& e) {
        // Unlike procedure names, file names are compared exactly: two spellings of one file make
        // two libraries, each bound separately.
        return e.FileName == libraryFile;
    });
    if (library == Libraries.end()) {
        Libraries.push_back(TLoadedDllEntry{AnsiString(libraryFile), nullptr});
        // Adding an element may move the vector's storage, so the iterator is taken again.
        library = Libraries.end() - 1;
    }
    auto entry = std::make_unique<TExternalFunction>();
    entry->Attributes = attributes;
    entry->ParamKinds.assign(paramKinds.begin(), paramKinds.end());
    // An index rather than a pointer, since Libraries may still grow and move its elements.
    entry->DllIndex = static_cast<int32_t>(library - Libraries.begin());
    Entries.push_back(std::move(entry));
    const auto number = static_cast<int32_t>(Entries.size());
    // The number is the entry's position plus one, while the name goes to its sorted place; the
    // third procedure declared gets number 3 wherever its name lands.
    Names.insert(at, {name, number});
    return number;
}

// ---- TExternalCalls ----------------------------------------------------------------

bool TExternalCalls::FindFunction(std::string_view name, int32_t& number,
                                  TMemberAttributes& attributes) const {
    return Functions.FindFunction(name, number, attributes);
}

bool TExternalCalls::GetAttributes(uint8_t /*group*/, int32_t number,
                                   TMemberAttributes& attributes) const {
    return Functions.GetAttributes(number, attributes);
}

void TExternalCalls::SetDllDirectory(std::string_view folder) {
    DllDirectory = WithSlashes(folder);
    // LoadDll simply joins folder and name, so "ext\libs" has to become "ext/libs/" here.
    // Libraries already loaded are not affected by a new folder.
    if (!DllDirectory.empty() && DllDirectory.back() != '/') DllDirectory.push_back('/');
}

void* TExternalCalls::LoadDll(std::string_view fileName) {
    for (const TLoadedDllEntry& library : Loaded) {
        // Compared before the slashes are changed, and line by line with what was stored below,
        // which is the name as the caller wrote it.
        if (library.FileName == fileName) return library.Module;
    }
    const AnsiString name = WithSlashes(fileName);
    void* module = nullptr;
    if (!name.empty() && name.front() == '/') {
        module = OpenLibrary(name);
    } else {
        if (!DllDirectory.empty()) module = OpenLibrary(DllDirectory + name);
        if (module == nullptr) module = OpenLibrary(name);
    }
    // Failures are not recorded, so the next request tries the load again, perhaps with another
    // DllDirectory.
    if (module != nullptr) Loaded.push_back(TLoadedDllEntry{AnsiString(fileName), module});
    return module;
}

bool TExternalCalls::Bind(int32_t libraryIndex) {
    std::vector<TLoadedDllEntry>& libraries = Functions.Libraries;
    if (libraryIndex < 0 || static_cast<size_t>(libraryIndex) >= libraries.size()) return false;
    TLoadedDllEntry& library = libraries[static_cast<size_t>(libraryIndex)];
    void* module = library.Module != nullptr ? library.Module : LoadDll(library.FileName);
    if (module == nullptr) return false;
    // All procedures of the library or none: a failed binding leaves no
    // address behind that a later call could use.
    std::vector<std::pair<TExternalFunction*, void*>> found;
    for (const std::unique_ptr<TExternalFunction>& entry : Functions.Entries) {
        if (entry->DllIndex != libraryIndex) continue;
        void* proc = dlsym(module, rtl::Cp1252ToUtf8(entry->Attributes.Name).c_str());
        // The module just loaded stays in Loaded, so a later attempt finds it there without
        // loading it again, and UnloadAll still frees it.
        if (proc == nullptr) return false;
        found.emplace_back(entry.get(), proc);
    }
    for (const auto& [entry, proc] : found) entry->Proc = proc;
    library.Module = module;
    return true;
}

void TExternalCalls::UnloadAll() {
    // Has to come before dlclose: afterwards Call sees an empty Proc and binds again instead of
    // jumping into unmapped code.
    Functions.ResetBindings();
    for (TLoadedDllEntry& library : Loaded) {
        if (library.Module != nullptr) dlclose(library.Module);
    }
    Loaded.clear();
}

int16_t TExternalCalls::Call(uint8_t /*group*/, int32_t number, TUserStackBuilder& frame) {
#if !defined(ZAD_EXTERNAL_CALLS_SUPPORTED)
    (void)number;
    (void)frame;
    return kCallNotBound;
#else
    if (number < 1 || static_cast<size_t>(number) > Functions.Entries.size()) return kCallNotBound;
    TExternalFunction& function = *Functions.Entries[static_cast<size_t>(number - 1)];
    if (function.Proc == nullptr && !Bind(function.DllIndex)) return kCallNotBound;
    const int32_t count = ParamCount(function);
    // Two more than the parameters, for the result and the object handle.
    if (frame.Count() < count + 2) return kCallNotBound;

    // An 8-bit copy of a text parameter, and what its frame text can take back.
    struct TAnsiParam {
        int32_t Slot;
        std::vector<char> Buffer;
        size_t Capacity;  // characters of the frame's buffer, terminator included
    };
    std::vector<TAnsiParam> ansiParams;
    TCallArgs args;
    for (int32_t i = 1; i <= count; ++i) {
        TUserStackSlot& slot = frame.Slot(i + 1);
        // With flags 3 and 1 the bit is 3 & ~1 = 2, which is present in 3 and 7 but not in 1.
        const bool byReference = (slot.Flags & kByReferenceBit) != 0;
        const uint8_t kind = static_cast<size_t>(i) < function.ParamKinds.size()
                                 ? function.ParamKinds[static_cast<size_t>(i)]
                                 : 0;
        switch (slot.Type) {
            case kSlotTypeString: {
                const auto* text =
                    reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(slot.Value));
                if (text == nullptr) return kCallNotBound;
                if (kind != kParamAnsiString) {
                    // The callee works directly on the frame's text here, so its changes need no
                    // copying back.
                    args.AddInt(AddressOf(text));
                    break;
                }
                const size_t length = std::char_traits<char16_t>::length(text);
                const AnsiString ansi = rtl::WideToAnsi(std::u16string_view(text, length));
                // What the frame's text buffer holds: a by-reference text at
                // least kVarStringChars characters, a text by value its own.
                const size_t capacity =
                    byReference ? std::max<size_t>(kVarStringChars, length + 1) : length + 1;
                // The vector is filled with zeros, which terminates the text copied in below and
                // leaves the callee room to write a longer one.
                TAnsiParam param{i + 1,
                                 std::vector<char>(std::max(ansi.size() + 1, kAnsiParamBufferSize)),
                                 capacity};
                std::memcpy(param.Buffer.data(), ansi.data(), ansi.size());
                args.AddInt(AddressOf(param.Buffer.data()));
                // Moving the vector keeps its storage, so the address already handed to args stays
                // valid, also when ansiParams grows.
                ansiParams.push_back(std::move(param));
                break;
            }
            case kSlotTypeReal:
                if (byReference) {
                    args.AddInt(AddressOf(&slot.Value));
                } else {
                    args.AddFloat(std::bit_cast<double>(slot.Value));
                }
                break;
            case kSlotTypeInt64:
                if (byReference) {
                    args.AddInt(AddressOf(&slot.Value));
                } else {
                    // Widened with its sign: a slot holding 0xFFFFFFFF is passed as -1.
                    args.AddInt(static_cast<int32_t>(static_cast<uint32_t>(slot.Value)));
                }
                break;
            default:
                return kCallNotBound;
        }
    }

    int16_t status = 0;
    const uint16_t resultType = frame.Slot(0).Type;
    try {
        if (resultType == kSlotTypeReal) {
            const double value = CallProc<double>(function.Proc, args);
            frame.Slot(0).Value = std::bit_cast<uint64_t>(value);
        } else {
            // Also used for result types that are not stored, where the value is simply dropped.
            const int64_t value = CallProc<int64_t>(function.Proc, args);
            if (resultType == kSlotTypeInt64) {
                // Only the low 32 bits are the procedure's int.
                const auto low = static_cast<int32_t>(static_cast<uint32_t>(value));
                frame.Slot(0).Value = static_cast<uint64_t>(int64_t{low});
            }
        }
    } catch (...) {
        // Slot 0 keeps its earlier value, but the text parameters are still copied back below.
        status = kCallRaised;
    }

    for (const TAnsiParam& param : ansiParams) {
        // Bounded by the buffer, since the callee may have overwritten the terminator.
        const size_t length = strnlen(param.Buffer.data(), param.Buffer.size());
        WideString back = rtl::AnsiToWide(std::string_view(param.Buffer.data(), length));
        // Leaves room for the terminator. A text "abc" passed by value has capacity 4, so if the
        // callee made it "abcdef", only "abc" returns to the frame.
        if (back.size() > param.Capacity - 1) back.resize(param.Capacity - 1);
        auto* text =
            reinterpret_cast<char16_t*>(static_cast<uintptr_t>(frame.Slot(param.Slot).Value));
        std::copy(back.begin(), back.end(), text);
        text[back.size()] = u'\0';
    }
    return status;
#endif
}

}  // namespace zad
