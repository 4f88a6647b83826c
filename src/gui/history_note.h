#pragma once
// What the window says of the history after a download: a few Russian words
// that fit the second status panel, and the file and the history's own
// words in the panel's tip.
#include <QString>

#include <string>

#include "history/download_keeping.h"

namespace druvin::gui {

// Why a download was not kept, in the terms a bench user can act on.
enum class NotKeptCause {
    NoFolder, // no folder to keep it in: none there, or no home folder
    NoAccess, // the folder may not be written
    ReadOnly, // the file may not be written
    NotAFile, // something other than a file stands at the history's name
    DiskFull,
    Busy,    // another program held it past the timeout
    Damaged, // damaged, and it could not be moved aside
    Newer,   // written by a newer program
    Other,
};
inline constexpr NotKeptCause AllNotKeptCauses[] = {
    NotKeptCause::NoFolder, NotKeptCause::NoAccess, NotKeptCause::ReadOnly,
    NotKeptCause::NotAFile, NotKeptCause::DiskFull, NotKeptCause::Busy,
    NotKeptCause::Damaged,  NotKeptCause::Newer,    NotKeptCause::Other,
};

// Why keeping at `location` failed: the history's kind of failure, and for
// a plain failure the file and its folder as they stand now.
NotKeptCause notKeptCause(const history::Kept &kept, const history::Location &location);

struct HistoryNote {
    QString shown;        // the panel's words; empty when there is nothing to say
    QString besideCounts; // what stays beside grading counts; empty: the counts alone
    QString tip;          // the whole story, with the file's name
};

// What to say after keeping at `location` came to `kept`.
HistoryNote historyNote(const history::Kept &kept, const history::Location &location);
// What the panel says of a download not kept for `cause`.
QString notKeptText(NotKeptCause cause);

} // namespace druvin::gui
