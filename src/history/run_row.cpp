/*
 * Pairs the column list of a run query with the reader of its rows: readRun takes columns by
 * position, so the order here and the numbers there must change together.
 */
#include "history/run_row.h"

#include "history/statement.h"

namespace druvin::history {

const char *const RunColumns = "r.uuid, r.started_at, r.ended_at, r.station, r.operator, r.tester_description, "
                               "r.tester_serial, r.tester_port, r.program, r.version, r.source, "
                               "r.decimal_separator, r.records";

// Leaves run.block and run.records as they were; a caller that wants them fills them itself.
void readRun(const Statement &row, Run &run)
{
    row.text(0, run.id);
    row.text(1, run.startedAt);
    row.text(2, run.endedAt);
    row.text(3, run.station);
    // The Run may have served an earlier row, whose operator would otherwise stay.
    if (row.isNull(4))
        run.operatorName.reset();
    else
        row.text(4, run.operatorName.emplace());
    row.text(5, run.tester.description);
    row.text(6, run.tester.serial);
    row.text(7, run.tester.port);
    row.text(8, run.program);
    row.text(9, run.version);
    run.source = sourceFrom(row.text(10)).value_or(Source::Cli);
    const std::string separator = row.text(11);
    run.decimalSeparator = separator.empty() ? '.' : separator[0];
    run.recordCount = row.integer(12);
}

} // namespace druvin::history
