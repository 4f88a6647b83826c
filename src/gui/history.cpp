// Every block downloaded from a tester kept in the history, on the GUI
// thread in the order the blocks come: one keep takes a millisecond or two.
#include <utility>

#include "core/protocol.h"
#include "gui/f_vek.h"
#include "gui/link_session.h"

namespace druvin::gui {

void tF_VEK::keepInHistory(const std::uint8_t *block)
{
    if (!options_.history)
        return;
    druvin::history::CompletedDownload download;
    download.ended = std::chrono::system_clock::now();
    download.started = downloadStarted_.value_or(download.ended);
    downloadStarted_.reset();
    if (link_)
        download.tester = link_->tester();
    download.block.assign(block, block + BlockLength);
    download.decimalSeparator = decimalSeparator_;

    const druvin::history::Kept kept = druvin::history::keepDownload(*options_.history, download);
    HistoryNote note = historyNote(kept, options_.history->location);
    if (note.shown == historyNote_.shown && note.tip == historyNote_.tip)
        return;
    historyNote_ = std::move(note);
    showDeviceFile();
}

} // namespace druvin::gui
