#pragma once
// The commands of druvin-cli. Each returns normally on success and throws
// Failure (exit 1) or UsageError (exit 2) otherwise.
#include <string>

#include "cli/args.h"
#include "core/table.h"

namespace druvin::cli {

// A command that failed: one line naming what failed and why.
struct Failure {
    std::string text;
};

// --decimal-separator as a Windows-1251 byte, or the user's locale default.
char decimalSeparator(const Invocation &inv);

// Reads a memory block's length of `path` ("-": standard input); the rest of
// a longer input is counted, not kept: `length` is the whole input's.
std::string readBlock(const std::string &path, unsigned long long &length);

void runList(const Invocation &inv);
void runDownload(const Invocation &inv);
void runDecode(const Invocation &inv);
void runGrade(const Invocation &inv);
void runReport(const Invocation &inv);
void runShow(const Invocation &inv);
void runExport(const Invocation &inv);

} // namespace druvin::cli
