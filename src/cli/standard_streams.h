#pragma once
// Standard input and output as the shell gave them. One of descriptors 0, 1
// and 2 that came closed is taken by /dev/null at once, open the other way
// round so that any use of it fails: else the first file the command opens
// would take its number and be read or written as standard input or output.
#include <string>
#include <string_view>

namespace druvin::cli {

// Run first in main. False if a closed one could not be taken.
bool guardStandardStreams();

// Throw Failure, saying why, unless standard input can be read or standard
// output written: checked before any work, so a command fails having done none.
void requireStandardInput();
void requireStandardOutput();

// Writes all of `data` to standard output; throws Failure saying why not.
void writeStandardOutput(std::string_view data);

// The messages for a failed read of standard input and write of standard output.
std::string standardInputFailure(int err);
std::string standardInputFailure(const std::string &reason);
std::string standardOutputFailure(int err);

} // namespace druvin::cli
