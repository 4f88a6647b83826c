#pragma once
// One function a command: declares its options into `options` and sets the
// callback that checks what was parsed and runs the command.
#include "cli/command_set.h"
#include "cli/commands.h"

namespace druvin::cli {

void addListCommand(CommandSet &commands);
void addDownloadCommand(CommandSet &commands, DownloadOptions &options);
void addDecodeCommand(CommandSet &commands, DecodeOptions &options);
void addGradeCommand(CommandSet &commands, GradeOptions &options);
void addReportCommand(CommandSet &commands, ReportOptions &options);
void addShowCommand(CommandSet &commands, ShowOptions &options);
void addExportCommand(CommandSet &commands, ExportOptions &options);
void addSummaryCommand(CommandSet &commands, SummaryOptions &options);

} // namespace druvin::cli
