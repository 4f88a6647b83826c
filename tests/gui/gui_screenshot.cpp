// Renders the main window with a downloaded table and the grading panel open
// into a PNG, for looking at the layout: gui_screenshot OUT.png; with
// "graded" the table is graded at -20 instead and scrolled to -20,11.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include <cstdio>
#include <string>

#include "fake_dialogs.h"
#include "gui/f_vek.h"
#include "gui/up_down.h"
#include "link/sim_driver.h"

using namespace druvin::gui;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: gui_screenshot OUT.png [nopanel|graded]\n");
        return 2;
    }
    QTemporaryDir dir;
    testing::FakeDialogs dialogs;
    WindowOptions options;
    options.settings.path = dir.filePath(QStringLiteral("Cfg.txt"));
    options.raisePriority = false;
    // The widest threshold text, to see that it fits its box.
    QFile settings(options.settings.path);
    if (settings.open(QIODevice::WriteOnly))
        settings.write("-60\r\n\xc1\xf0\xe0\xea\r\n\xcd\xee\xf0\xec\xe0\r\n");
    settings.close();
    tF_VEK window(dialogs, options);

    const auto block = druvin::link::defaultSimBlock();
    window.decodeBlock(block.data());
    window.setProgress(3006);
    window.setStatus(druvin::link::PortStatus::Configured);
    window.setStartEnabled(true);
    window.show();
    const QString mode = argc < 3 ? QString() : QString::fromLocal8Bit(argv[2]);
    if (mode == QLatin1String("graded")) {
        window.findChild<UpDown *>(QStringLiteral("UpDown_Pwr"))->setPosition(-20);
        window.findChild<QPushButton *>(QStringLiteral("kn_Accept_Rang"))->click();
        auto *view = window.findChild<QTableView *>(QStringLiteral("SG_1"));
        const std::string wanted = std::string("-20") + window.decimalSeparator() + "11";
        for (int r = 1; r < window.table().rowCount(); ++r) {
            if (window.table().cell(3, r) == wanted) {
                view->scrollTo(view->model()->index(r - 1, 3), QAbstractItemView::PositionAtCenter);
                view->setCurrentIndex(view->model()->index(r - 1, 3));
                break;
            }
        }
    } else if (mode != QLatin1String("nopanel")) {
        window.findChild<QPushButton *>(QStringLiteral("kn_ToRang"))->click();
    }
    QApplication::processEvents();
    if (qEnvironmentVariableIsSet("SHOT_DEBUG")) {
        auto *view = window.findChild<QTableView *>(QStringLiteral("SG_1"));
        auto *m = view->model();
        std::fprintf(stderr, "rows %d cols %d cell(0,1)=%s cell(0,3)=%s vp=%dx%d\n", m->rowCount(), m->columnCount(),
                     qPrintable(m->index(0, 1).data().toString()), qPrintable(m->index(0, 3).data().toString()),
                     view->viewport()->width(), view->viewport()->height());
        for (QWidget *w : window.findChildren<QWidget *>())
            if (!w->objectName().isEmpty())
                std::fprintf(stderr, "%s %d,%d %dx%d hint %dx%d\n", qPrintable(w->objectName()), w->x(), w->y(),
                             w->width(), w->height(), w->sizeHint().width(), w->sizeHint().height());
        for (QObject *o : view->viewport()->children())
            std::fprintf(stderr, "child %s visible %d\n", o->metaObject()->className(),
                         static_cast<QWidget *>(o)->isVisible());
    }
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    window.table().setUnsaved(false);
    return 0;
}
