#pragma once
// Who and where a run is taken: the names the window and the command line
// both put on it when the user names nothing else.
#include <optional>
#include <string>

#include "history/location.h"

namespace druvin::history {

// $DRUVIN_STATION when set and not empty, else the host name; empty when
// neither can be had.
std::string defaultStation(const Environment &environment);

// The login name of the user the program runs for (user database), else
// $LOGNAME or $USER; none when none is known.
std::optional<std::string> loginName(const Environment &environment);

} // namespace druvin::history
