#pragma once
// What goes wrong with the history, told so that a user can act on it: each
// message names the history file and the reason.
#include <stdexcept>
#include <string>

namespace druvin::history {

class HistoryError : public std::runtime_error {
public:
    enum class Kind {
        Failed,       // the file could not be opened, read or written
        Busy,         // another program held it past the timeout
        Damaged,      // not a history, or damaged (and could not be moved aside)
        NewerVersion, // written by a newer program
        Missing,      // no history kept there yet
        BadRun,       // a run that cannot be kept as given
        NoSuchRun,    // RUN names no run, or more than one
        NoThreshold,  // a summary graded with no threshold for a wavelength it holds
    };
    HistoryError(Kind kind, const std::string &message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

} // namespace druvin::history
