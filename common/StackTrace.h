// Stack traces of exceptions. Once installed, every qen::Exception records
// the return addresses of the point where it was made (cheap); symbol names,
// source files and lines are looked up only when its StackTrace() is read.
#pragma once

#include <string>

namespace qen {

// Installs the capture hook of the exception base class. Capturing never
// throws and never replaces the exception being made: when it fails, that
// exception simply carries an empty stack text. Returns whether the hook is
// in place.
bool InstallStackTraces();
// Takes the hook out again; exceptions made afterwards carry no stack text.
void UninstallStackTraces();
bool StackTracesInstalled();

// The calling thread's stack as text, innermost first, one line a frame,
// each ended by CRLF: "[address] routine (Line n, "file")" when the line is
// known, "[address] routine" when only the routine is, "[address]" else.
std::string CurrentStackText();

// The name (without parameter list) of the routine that called the
// innermost routine whose name begins with `callee`; empty when the stack
// does not show it.
std::string CallerRoutineName(const std::string& callee);

}  // namespace qen
