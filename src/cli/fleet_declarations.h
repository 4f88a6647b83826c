#pragma once
// The commands of two words for a line of benches: history push, fleet
// init and fleet summary.
#include "cli/command_set.h"
#include "cli/fleet_commands.h"

namespace druvin::cli {

// Adds push under `history`, the command that holds the history's actions.
void addHistoryPushCommand(CommandSet &commands, CLI::App *history, HistoryPushOptions &options);
void addFleetCommands(CommandSet &commands, FleetInitOptions &init, FleetSummaryOptions &summary);

} // namespace druvin::cli
