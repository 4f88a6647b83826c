#pragma once
// The real window for the window figures, shown offscreen, with its file
// dialogs answered by the benchmark and its boxes counted, never shown.
#include <QApplication>
#include <QString>

#include <functional>
#include <memory>

#include "gui/dialogs.h"
#include "gui/f_vek.h"

namespace druvin::bench {

class BenchDialogs : public druvin::gui::Dialogs {
public:
    QString saveName;
    QString openName;
    int errors = 0;

    Answer confirm(QWidget *, const QString &, const QString &) override { return Answer::No; }
    bool askYesNo(QWidget *, const QString &, const QString &) override { return true; }
    void warning(QWidget *, const QString &, const QString &) override {}
    void error(QWidget *, const QString &, const QString &) override { ++errors; }
    void info(QWidget *, const QString &, const QString &) override {}
    QString getSaveFileName(QWidget *, const QString &, const QString &) override { return saveName; }
    QString getOpenFileName(QWidget *, const QString &, const QString &) override { return openName; }
    void beep() override {}
    void openFile(const QString &, QObject *, std::function<void()>) override {}
};

// Settings come from a file that is not there: the defaults, as on a first start.
inline std::unique_ptr<druvin::gui::tF_VEK> openWindow(druvin::gui::Dialogs &dialogs,
                                                       druvin::gui::WindowOptions options = {})
{
    options.settings.path = QStringLiteral("no-such-folder/Cfg.txt");
    options.raisePriority = false;
    auto w = std::make_unique<druvin::gui::tF_VEK>(dialogs, std::move(options));
    w->show();
    QApplication::processEvents();
    return w;
}

} // namespace druvin::bench
