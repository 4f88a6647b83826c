#pragma once
// One function a command: declares its options into `options` and sets the
// callback that checks what was parsed and runs the command.
#include "cli/command_set.h"
#include "cli/commands.h"
#include "cli/history_commands.h"

namespace druvin::cli {

void addListCommand(CommandSet &commands);
void addDownloadCommand(CommandSet &commands, DownloadOptions &options);
void addDecodeCommand(CommandSet &commands, DecodeOptions &options);
void addGradeCommand(CommandSet &commands, GradeOptions &options);
void addReportCommand(CommandSet &commands, ReportOptions &options);
void addShowCommand(CommandSet &commands, ShowOptions &options);
void addExportCommand(CommandSet &commands, ExportOptions &options);
void addSummaryCommand(CommandSet &commands, SummaryOptions &options);
// The history group, returned for the actions declared elsewhere.
CLI::App *addHistoryCommands(CommandSet &commands, HistoryListOptions &list, HistoryRunOptions &show,
                              HistoryRunOptions &exporting);

// --run RUN and --history PATH, for a command that reads a kept run in
// place of its record file; read with readRunChoice once parsed.
void addRunOptions(CommandSet &commands, CLI::App *command, RunChoice &choice);
void readRunChoice(CLI::App *command, RunChoice &choice, char separator);

} // namespace druvin::cli
