/*
 * Replaces the console's output, input and environment hooks and checks what the console functions
 * hand to them. The fixture puts Capture in place before a test and the earlier hook back
 * afterwards, so output collects in one shared string. The setters return the hook they replace,
 * which the tests keep and set again.
 */
#include "engine/language/console_hooks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/rtl/ansi_literal.h"

using namespace zad;
using namespace rtl::literals;

namespace {

// Shared with the free function Capture; SetUp empties it.
std::string captured;

void Capture(const char* text) {
    captured += text;
}

// Installs the capturing output for one test.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        captured.clear();
        previous_ = SetWriteOutput(Capture);
    }
    void TearDown() override { SetWriteOutput(previous_); }

private:
    TWriteOutputProc previous_ = nullptr;
};

}  // namespace

TEST_F(ConsoleTest, WritesThroughTheOutputHook) {
    ConsoleWrite("a");
    ConsoleWriteLn("b");
    ConsoleWriteHtml("<Größe>"_ansi);
    EXPECT_EQ(captured, "ab\r\n&lt;Gr&ouml;&szlig;e&gt;");

    // Texts are short strings.
    captured.clear();
    // 300 characters are cut to 255 before the line end is added, so 257 arrive.
    ConsoleWriteLn(std::string(300, 'x'));
    EXPECT_EQ(captured, std::string(255, 'x') + "\r\n");
}

TEST_F(ConsoleTest, ReplacingAndRestoringHooks) {
    static const char* input = "input";
    const TReadInputProc oldRead = SetReadInput([](char* buffer, int32_t count) {
        // Copies at most the 5 characters of input.
        const int32_t n = std::min<int32_t>(count, 5);
        std::copy(input, input + n, buffer);
        return n;
    });
    char buffer[8] = {};
    EXPECT_EQ(ReadInput(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "inp");
    EXPECT_EQ(ReadInput(buffer, 0), 0);
    SetReadInput(oldRead);

    const TGetEnvVarProc oldEnv =
        SetGetEnvVar([](std::string_view name) { return AnsiString("v:") + AnsiString(name); });
    EXPECT_EQ(GetEnvVar("X"), "v:X");
    // nullptr brings the default back: the process's environment, in
    // Windows-1252 and at most 255 characters.
    SetGetEnvVar(nullptr);
    setenv("BELVORA_CONSOLE_TEST", ("Größe" + std::string(300, 'y')).c_str(), 1);
    // Größe takes 5 characters in Windows-1252, which leaves 250 of the 255 for y.
    EXPECT_EQ(GetEnvVar("BELVORA_CONSOLE_TEST"), AnsiString("Größe"_ansi) + std::string(250, 'y'));
    unsetenv("BELVORA_CONSOLE_TEST");
    EXPECT_EQ(GetEnvVar("BELVORA_CONSOLE_TEST"), "");
    SetGetEnvVar(oldEnv);
}
