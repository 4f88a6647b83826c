#include "gui/close_probe.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>

#include "core/protocol.h"

namespace druvin::gui {

namespace {

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

class CloseProbe : public QObject {
public:
    explicit CloseProbe(QString state) : QObject(QCoreApplication::instance()), state_(std::move(state))
    {
        auto *poll = new QTimer(this);
        poll->setInterval(10);
        connect(poll, &QTimer::timeout, this, &CloseProbe::tick);
        poll->start();
    }

private:
    template <typename T> T *child(const char *name) const
    {
        return window_->findChild<T *>(QString::fromLatin1(name));
    }
    int progress() const { return child<QProgressBar>("ProgressBar1")->value(); }
    int rows() const { return child<QAbstractItemView>("SG_1")->model()->rowCount(); }
    bool connected() const { return child<QPushButton>("kn_Start")->isEnabled(); }

    void stamp(const QString &reached)
    {
        std::printf("closed %s %lld\n", qPrintable(reached), monotonicNs());
        std::fflush(stdout);
    }

    // Posted, so that the click's own waits run outside this probe's tick.
    void click(const char *name)
    {
        QTimer::singleShot(0, this, [this, name] {
            ++clicking_;
            child<QPushButton>(name)->click();
            --clicking_;
        });
    }

    void close(const QString &reached)
    {
        closing_ = true;
        QTimer::singleShot(0, this, [this, reached] {
            stamp(reached);
            window_->close();
        });
    }

    // What the window is doing, as the state names it.
    QString reached() const
    {
        if (clicking_ > 0 || child<QTimer>("quietTimer")->isActive())
            return QStringLiteral("quiet");
        if (progress() > 0 && progress() < BlockLength)
            return QStringLiteral("downloading");
        if (connected())
            return QStringLiteral("connected");
        if (child<QTimer>("Timer_Port")->isActive())
            return QStringLiteral("searching");
        return QStringLiteral("starting");
    }

    void tick()
    {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            // The question at close: the table is not kept. Any other box
            // (no tester found) is acknowledged.
            if (QAbstractButton *no = box->button(QMessageBox::No); no && closing_) {
                stamp(state_);
                no->click();
            } else if (QAbstractButton *ok = box->button(QMessageBox::Ok)) {
                ok->click();
            }
            return;
        }
        if (closing_)
            return;
        if (!window_) {
            for (QWidget *shown : QApplication::topLevelWidgets())
                if (shown->objectName() == QLatin1String("F_VEK") && shown->isVisible())
                    window_ = shown;
            if (!window_)
                return;
        }
        if (state_ == QLatin1String("searching")) {
            // A few ticks of the search timer first.
            if (reached() == state_ && ++steps_ > 30)
                close(reached());
        } else if (state_ == QLatin1String("connected")) {
            if (connected())
                close(reached());
        } else if (state_ == QLatin1String("downloading") || state_ == QLatin1String("quiet")) {
            if (steps_ == 0 && connected()) {
                click("kn_Start");
                steps_ = 1;
            } else if (steps_ == 1 && reached() == QLatin1String("downloading")) {
                if (state_ == QLatin1String("downloading")) {
                    close(reached());
                } else {
                    click("kn_Start");
                    steps_ = 2;
                }
            } else if (steps_ >= 2 && reached() == QLatin1String("quiet") && ++steps_ > 4) {
                close(reached());
            }
        } else if (state_ == QLatin1String("session")) {
            // Two downloads, each graded.
            if (steps_ % 2 == 0 && steps_ < 4 && connected() && reached() != QLatin1String("quiet")) {
                click("kn_Start");
                ++steps_;
            } else if (steps_ % 2 == 1 && progress() == BlockLength && rows() > 1) {
                click("kn_Accept_Rang");
                ++steps_;
            } else if (steps_ == 4) {
                close(state_);
            }
        }
    }

    QPointer<QWidget> window_;
    const QString state_;
    bool closing_ = false;
    int clicking_ = 0;
    int steps_ = 0;
};

} // namespace

bool installCloseProbe(const QString &state)
{
    for (const char *known : {"searching", "connected", "downloading", "quiet", "session"})
        if (state == QLatin1String(known)) {
            new CloseProbe(state);
            return true;
        }
    std::fprintf(stderr, "druvin: DRUVIN_CLOSE_WHEN: unknown state '%s'\n", qPrintable(state));
    return false;
}

} // namespace druvin::gui
