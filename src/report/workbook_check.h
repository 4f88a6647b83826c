#pragma once
// Reading back a finished workbook. The spreadsheet library writes through
// scratch files whose write errors it does not report, so a full scratch
// folder or a file size limit would otherwise pass for success.
#include <string>

namespace druvin {

// True when the workbook in `fd` is a whole zip whose parts all inflate to
// their recorded checksums, every XML part ends with its root element closed,
// and its first sheet holds exactly `sheetRows` rows. Otherwise false with
// `reason` saying what is wrong.
bool checkWorkbook(int fd, long sheetRows, std::string &reason);

} // namespace druvin
