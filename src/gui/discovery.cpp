// What the device search shows: status text, the download button, the search
// timer and the link's message boxes.
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>

#include "gui/dialogs.h"
#include "gui/f_vek.h"
#include "gui/link_session.h"
#include "link_texts/link_texts.h"

namespace druvin::gui {

using druvin::link::DriverFailure;
using druvin::link::PortStatus;
using druvin::link::PortWarning;

void tF_VEK::List_Devs()
{
    if (link_)
        link_->discover();
}

void tF_VEK::Timer_PortTimer()
{
    if (link_)
        link_->searchTick();
}

void tF_VEK::setStatus(PortStatus status)
{
    StatusPanel0->setText(QString::fromStdString(statusText(status)));
}

void tF_VEK::setDeviceFile(const std::string &file)
{
    deviceFile_ = file;
    showDeviceFile();
}

void tF_VEK::showDeviceFile()
{
    gradeCountsShown_ = false;
    // The bridge in use; while none is, the one asked for, if any.
    if (!historyNote_.shown.isEmpty()) {
        showInPanel1(StatusPanel1->fontMetrics().elidedText(historyNote_.shown, Qt::ElideRight, panel1Room()),
                     historyNote_.tip);
        return;
    }
    const QString text = deviceFile_.empty()
                             ? options_.namedDevice
                             : QString::fromUtf8("Порт ") + QString::fromLocal8Bit(deviceFile_.c_str());
    // A by-id path is long; its end (serial number, interface) tells the bridges apart.
    showInPanel1(StatusPanel1->fontMetrics().elidedText(text, Qt::ElideLeft, panel1Room()), text);
}

int tF_VEK::panel1Room() const
{
    // A framed label keeps half an x clear at each end.
    return StatusPanel1->contentsRect().width() - StatusPanel1->fontMetrics().horizontalAdvance(QLatin1Char('x'));
}

void tF_VEK::showInPanel1(const QString &shown, const QString &whole)
{
    StatusPanel1->setText(shown);
    // A tip that looks like markup would be drawn as such.
    StatusPanel1->setToolTip(Qt::mightBeRichText(whole) ? Qt::convertFromPlainText(whole) : whole);
}

void tF_VEK::setStartEnabled(bool enabled)
{
    kn_Start->setEnabled(enabled);
}

void tF_VEK::setSearchTimerEnabled(bool enabled)
{
    if (closed_)
        return;
    if (enabled)
        Timer_Port->start();
    else
        Timer_Port->stop();
}

void tF_VEK::showWarning(PortWarning warning)
{
    dialogs_.warning(boxParent(), QStringLiteral("Warning"), QString::fromStdString(warningText(warning)));
}

void tF_VEK::showDriverError(const DriverFailure &failure)
{
    dialogs_.error(boxParent(), QStringLiteral("Error"), QString::fromStdString(driverErrorText(failure)));
}

} // namespace druvin::gui
