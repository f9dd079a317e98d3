#pragma once
// The console of a program in the procedural language: standard output,
// standard input and the environment, each behind a hook that a host may
// replace (a web server's CGI bridge, or a test).
//
// Texts are Windows-1252 bytes. Output and input pass as bytes, unchanged:
// they are the program's data. Environment names and values cross to the
// operating system as UTF-8.
//
// The hooks are process-wide; installing one is safe while another thread
// calls the old one.

#include <cstdint>
#include <string_view>

#include "engine/storage/engine_error.h"

namespace zad {

// Writes a zero-terminated text. Default: to standard output, then flushed.
using TWriteOutputProc = void (*)(const char* text);
// Reads up to count characters into buffer; returns how many it read (0 at
// the end of the input or on failure). Default: from standard input.
using TReadInputProc = int32_t (*)(char* buffer, int32_t count);
// The value of an environment variable, at most 255 characters; empty when
// it is not set. Default: the process's environment.
using TGetEnvVarProc = AnsiString (*)(std::string_view name);

// Each installs its hook and returns the one it replaces; nullptr installs
// the default.
TWriteOutputProc SetWriteOutput(TWriteOutputProc proc);
TReadInputProc SetReadInput(TReadInputProc proc);
TGetEnvVarProc SetGetEnvVar(TGetEnvVarProc proc);

// Through the installed hooks.
void WriteOutput(const char* text);
int32_t ReadInput(char* buffer, int32_t count);
AnsiString GetEnvVar(std::string_view name);

// The text cut to 255 characters (a short string) through WriteOutput;
// ConsoleWriteLn adds CR LF, ConsoleWriteHtml writes each character as its
// HTML form (HtmlCharEntity).
void ConsoleWrite(std::string_view text);
void ConsoleWriteLn(std::string_view text);
void ConsoleWriteHtml(std::string_view text);

}  // namespace zad
