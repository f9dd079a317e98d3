#pragma once
// Byte code assembled by hand, for tests and benchmarks of the interpreter
// before (and beside) the compilers: each call appends one instruction in
// the layout of engine/language/byte_code.h.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/language/byte_code.h"
#include "engine/language/byte_code_io.h"

namespace testsupport {

class CodeBuilder {
public:
    CodeBuilder() = default;

    const std::string& Bytes() const { return bytes_; }
    operator std::string_view() const { return bytes_; }

    CodeBuilder& Op(uint8_t b) {
        zad::EmitByte(bytes_, b);
        return *this;
    }
    CodeBuilder& Raw(std::string_view bytes) {
        bytes_.append(bytes);
        return *this;
    }
    CodeBuilder& Append(const CodeBuilder& other) { return Raw(other.Bytes()); }
    // The smallest constant form.
    CodeBuilder& Int(int64_t v) {
        if (v >= 0 && v <= zad::kSmallIntWordMax) {
            zad::EmitSmallInt(bytes_, static_cast<uint16_t>(v));
        } else {
            zad::EmitInt64(bytes_, v);
        }
        return *this;
    }
    CodeBuilder& Real(double v) {
        zad::EmitReal(bytes_, v);
        return *this;
    }
    CodeBuilder& Str(std::u16string_view text) {
        zad::EmitByte(bytes_, zad::kOpString);
        zad::EmitWideString(bytes_, text);
        return *this;
    }
    CodeBuilder& Null() { return Op(zad::kOpNull); }
    CodeBuilder& Var(uint16_t number) {
        zad::EmitOpWord(bytes_, zad::kOpVariable, number);
        return *this;
    }
    CodeBuilder& Assign() { return Op(zad::kOpAssign); }
    CodeBuilder& Column(uint8_t table, uint16_t column) {
        Op(zad::kOpColumn);
        zad::EmitByte(bytes_, table);
        zad::EmitOpWord(bytes_, 0, column);
        bytes_.erase(bytes_.size() - 3, 1);
        return *this;
    }
    // A link path over the (table, column) triples; the first is the start.
    CodeBuilder& LinkPath(std::initializer_list<std::pair<uint8_t, uint16_t>> triples) {
        Op(zad::kOpLinkPath);
        zad::EmitByte(bytes_, static_cast<uint8_t>(triples.size() - 1));
        for (const auto& [table, column] : triples) {
            zad::EmitByte(bytes_, table);
            zad::EmitOpWord(bytes_, 0, column);
            bytes_.erase(bytes_.size() - 3, 1);
        }
        return *this;
    }
    // NLoop (variable, bound, expression ...): 215 250 count code 0.
    CodeBuilder& NLoop(uint16_t variable, const CodeBuilder& bound,
                       std::initializer_list<CodeBuilder> body) {
        CodeBuilder inner;
        inner.Var(variable).Op(zad::kOpComma).Append(bound);
        for (const CodeBuilder& expression : body) inner.Op(zad::kOpComma).Append(expression);
        Op(zad::kOpNLoop).Op(zad::kOpNLoopPrefix);
        zad::EmitByte(bytes_, static_cast<uint8_t>(inner.Bytes().size()));
        Append(inner);
        return Op(0);
    }
    // The argument list "(" selector "," alternative ... ")".
    // The argument code of a Choice: the selector, then each alternative
    // after a 44.
    static CodeBuilder ArgumentList(const CodeBuilder& selector,
                                    std::initializer_list<CodeBuilder> alternatives) {
        CodeBuilder list;
        list.Append(selector);
        for (const CodeBuilder& a : alternatives) list.Op(zad::kOpComma).Append(a);
        return list;
    }
    // Choice as both compilers lay it out (byte_code.h): 213, the entries
    // (each alternative's 1-based start in the argument code, then the
    // place after it), the argument code, 0.
    CodeBuilder& Choice(const CodeBuilder& selector,
                        std::initializer_list<CodeBuilder> alternatives) {
        const CodeBuilder list = ArgumentList(selector, alternatives);
        std::u16string table;
        size_t at = selector.Bytes().size() + 1;
        for (const CodeBuilder& a : alternatives) {
            table.push_back(static_cast<char16_t>(at + 1));
            at += 1 + a.Bytes().size();
        }
        table.push_back(static_cast<char16_t>(list.Bytes().size() + 1));
        zad::EmitChoice(bytes_, table, list.Bytes());
        return *this;
    }

private:
    std::string bytes_;
};

}  // namespace testsupport
