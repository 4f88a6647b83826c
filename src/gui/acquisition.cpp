// The download: the command, the progress bar and the decoding of a block.
#include <QCoreApplication>
#include <QProgressBar>
#include <QTimer>

#include "core/block.h"
#include "gui/f_vek.h"
#include "gui/link_session.h"

namespace druvin::gui {

void tF_VEK::kn_StartClick()
{
    if (link_)
        link_->requestDownload();
}

void tF_VEK::setProgress(int position)
{
    ProgressBar1->setValue(position);
}

void tF_VEK::clearTable()
{
    downloadStarted_ = std::chrono::system_clock::now();
    table_.ClearTableRows();
}

void tF_VEK::decodeBlock(const std::uint8_t *block)
{
    keepInHistory(block);
    decodeMemoryBlock(block, table_, decimalSeparator_);
}

void tF_VEK::processPendingEvents()
{
    QCoreApplication::processEvents();
}

void tF_VEK::setQuietTimerEnabled(bool enabled)
{
    if (closed_)
        return;
    if (enabled)
        quietTimer_->start();
    else
        quietTimer_->stop();
}

} // namespace druvin::gui
