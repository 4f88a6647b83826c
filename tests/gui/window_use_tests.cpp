// The window as a keyboard and mouse user meets it: the highlighted row is
// the row the commands act on, Tab walks the controls, the handle column
// stays put, the report's opener failing is said, Qt's texts follow the
// desktop's language while the boxes keep their own.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <algorithm>
#include <functional>
#include <vector>

#include "gui/dialogs.h"
#include "gui/translations.h"
#include "window_test.h"

namespace {

using namespace druvin::gui::testing;
using druvin::gui::QtDialogs;

struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers = {};
};

class GridUse : public WindowTest {
protected:
    std::unique_ptr<druvin::gui::tF_VEK> shown(int rows)
    {
        auto w = open();
        w->show();
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
        download(*w, rows);
        return w;
    }

    static QTableView *grid(druvin::gui::tF_VEK &w) { return child<QTableView>(w, "SG_1"); }

    // Table rows (1..) painted as selected.
    static std::vector<int> highlighted(druvin::gui::tF_VEK &w)
    {
        std::vector<int> rows;
        for (const QModelIndex &index : grid(w)->selectionModel()->selectedRows())
            rows.push_back(index.row() + 1);
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    static void click(druvin::gui::tF_VEK &w, int modelRow, int column = 1)
    {
        QTableView *g = grid(w);
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {},
                          g->visualRect(g->model()->index(modelRow, column)).center());
    }

    static void press(const std::vector<Key> &keys)
    {
        for (const Key &k : keys)
            QTest::keyClick(QApplication::focusWidget(), k.key, k.modifiers);
    }
};

struct MoveCase {
    const char *name;
    int clicked; // table row
    std::vector<Key> keys;
    int highlighted; // table row the keys lead to
};

class GridMoves : public GridUse, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(GridMoves, DeleteRemovesTheHighlightedRow)
{
    const MoveCase &c = GetParam();
    auto w = shown(6);
    click(*w, c.clicked - 1);
    ASSERT_EQ(QApplication::focusWidget(), grid(*w));
    press(c.keys);

    EXPECT_EQ(highlighted(*w), std::vector<int>{c.highlighted});
    EXPECT_EQ(w->table().currentRow(), c.highlighted);
    button(*w, "kn_DelGrid")->click();
    QStringList expected{"1", "2", "3", "4", "5", "6"};
    expected.removeAt(c.highlighted - 1);
    EXPECT_EQ(column(*w, 1), expected);
    EXPECT_EQ(highlighted(*w), std::vector<int>{w->table().currentRow()}) << "after the deletion";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, GridMoves,
    ::testing::Values(
        MoveCase{"CtrlDownTwice", 1, {{Qt::Key_Down, Qt::ControlModifier}, {Qt::Key_Down, Qt::ControlModifier}}, 3},
        MoveCase{"CtrlHome", 4, {{Qt::Key_Home, Qt::ControlModifier}}, 1},
        MoveCase{"CtrlEnd", 2, {{Qt::Key_End, Qt::ControlModifier}}, 6}, MoveCase{"Home", 4, {{Qt::Key_Home}}, 1},
        MoveCase{"End", 2, {{Qt::Key_End}}, 6}, MoveCase{"CtrlUp", 5, {{Qt::Key_Up, Qt::ControlModifier}}, 4},
        MoveCase{"PageDown", 1, {{Qt::Key_PageDown}}, 6},
        MoveCase{"DownAfterShiftRange", 1, {{Qt::Key_Down, Qt::ShiftModifier}, {Qt::Key_Down}}, 3},
        // Typing jumps to the next row whose number starts so.
        MoveCase{"TypedNumber", 1, {{Qt::Key_5}}, 5}),
    [](const ::testing::TestParamInfo<MoveCase> &test) { return std::string(test.param.name); });

TEST_F(GridUse, RangesKeepTheCurrentRowPainted)
{
    auto w = shown(6);
    click(*w, 1);
    press({{Qt::Key_Down, Qt::ShiftModifier}, {Qt::Key_Down, Qt::ShiftModifier}});
    EXPECT_EQ(highlighted(*w), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(w->table().currentRow(), 4);

    // Ctrl+click on a row of the range makes it current; it stays painted.
    QTableView *g = grid(*w);
    QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      g->visualRect(g->model()->index(2, 2)).center());
    EXPECT_EQ(w->table().currentRow(), 3);
    EXPECT_TRUE(g->selectionModel()->isRowSelected(2));

    // A press below the last row changes nothing.
    const std::vector<int> before = highlighted(*w);
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, QPoint(40, g->viewport()->height() - 3));
    EXPECT_EQ(highlighted(*w), before);
    EXPECT_EQ(w->table().currentRow(), 3);
}

// The grid's own cell painter must give the style's pixels: selected and
// plain rows, the current cell's focus frame, texts cut with an ellipsis,
// Cyrillic, blanks and tabs, with the grid focused and not.
TEST_F(GridUse, CellsLookAsTheStyleDrawsThem)
{
    auto w = open();
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    const char *const verdicts[] = {"Норма",
                                    "Брак",
                                    "",
                                    "очень длинный итог, что не помещается",
                                    "WWWWWWWWWWWW",
                                    "a\tb",
                                    "  в начале",
                                    "1,5E-05",
                                    "iiiiiiiiiiiiiiiiiiii"};
    std::string file;
    for (int r = 0; r < 24; ++r) {
        const std::string cells[11] = {"",
                                       std::to_string(r + 1),
                                       r % 2 ? "1310" : "Длина волны 1550 нм",
                                       r % 3 ? "-20,11" : "-123456789,123456",
                                       "0,07",
                                       verdicts[r % 9]};
        for (const std::string &c : cells)
            file += w1251(c.c_str()) + "\r\n";
    }
    writeBytes(path("cells.txt"), QByteArray::fromStdString(file));
    dialogs.openNames.push_back(path("cells.txt"));
    w->kn_OpenClick();
    ASSERT_EQ(w->table().dataRowCount(), 24);

    QTableView *g = grid(*w);
    click(*w, 1);
    press({{Qt::Key_Down, Qt::ShiftModifier}, {Qt::Key_Down, Qt::ShiftModifier}});
    QAbstractItemDelegate *ours = g->itemDelegate();
    auto *stock = new QStyledItemDelegate(g);
    const auto sameAsStyle = [&](const char *state) {
        const QImage mine = g->viewport()->grab().toImage();
        g->setItemDelegate(stock);
        const QImage style = g->viewport()->grab().toImage();
        g->setItemDelegate(ours);
        EXPECT_FALSE(mine.isNull());
        EXPECT_TRUE(mine == style) << state;
    };
    sameAsStyle("grid focused");
    button(*w, "kn_ClearGrid")->setFocus();
    sameAsStyle("focus elsewhere");
    g->horizontalScrollBar()->setValue(g->horizontalScrollBar()->maximum());
    g->setFocus();
    sameAsStyle("scrolled sideways");
}

TEST_F(GridUse, TabLeavesTheGridInTheWindowsFocusOrder)
{
    auto w = shown(3);
    button(*w, "kn_ToRang")->click(); // the panel's controls come after the buttons
    click(*w, 0);
    const char *order[] = {"kn_ClearGrid", "kn_DelGrid", "kn_Save",        "kn_Excel", "kn_Open", "kn_ToRang",
                           "E_Brak",       "E_Norma",    "kn_Accept_Rang", "E_Pwr",    "SG_1"};
    for (const char *name : order) {
        press({{Qt::Key_Tab}});
        ASSERT_EQ(QApplication::focusWidget()->objectName(), QString::fromLatin1(name));
    }
    // Arrows stay inside the grid; Shift+Tab goes back out.
    press({{Qt::Key_Down}});
    EXPECT_EQ(QApplication::focusWidget(), grid(*w));
    EXPECT_EQ(w->table().currentRow(), 2);
    press({{Qt::Key_Backtab, Qt::ShiftModifier}});
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("E_Pwr"));
}

TEST_F(GridUse, HandleColumnStaysWhenTheGridScrollsSideways)
{
    auto w = shown(40);
    QTableView *g = grid(*w);
    EXPECT_EQ(g->horizontalHeader()->height(), 17);
    EXPECT_EQ(g->rowHeight(0), 17);
    // Widened columns, as a user drags them, then scrolled fully right.
    g->horizontalHeader()->resizeSection(3, 600);
    QApplication::processEvents();
    QScrollBar *sideways = g->horizontalScrollBar();
    ASSERT_GT(sideways->maximum(), 300);
    sideways->setValue(sideways->maximum());
    g->verticalScrollBar()->setValue(10);
    QApplication::processEvents();

    // Where the handle of the top visible row shows, a handle is what is there.
    const QPoint seen = g->viewport()->mapTo(w.get(), QPoint(5, 8));
    QWidget *under = w->childAt(seen);
    ASSERT_NE(under, nullptr);
    auto *handles = qobject_cast<QTableView *>(under->parentWidget());
    ASSERT_NE(handles, nullptr);
    ASSERT_NE(handles, g);
    const QModelIndex top = handles->indexAt(under->mapFrom(w.get(), seen));
    EXPECT_EQ(top.column(), 0);
    EXPECT_EQ(top.row(), g->rowAt(8));
    EXPECT_EQ(top.row(), 10);

    // It is still the drag handle: row 11 dragged two rows down.
    const QPoint from = under->mapFrom(w.get(), seen);
    const QPoint to = from + QPoint(0, 2 * 17 + 2);
    QTest::mousePress(under, Qt::LeftButton, {}, from);
    QTest::mouseMove(under, from + QPoint(0, 10));
    QTest::mouseMove(under, to);
    QTest::mouseRelease(under, Qt::LeftButton, {}, to);
    EXPECT_EQ(column(*w, 1).mid(10, 3), (QStringList{"12", "13", "11"}));
    EXPECT_EQ(sideways->value(), sideways->maximum());
    EXPECT_EQ(QApplication::focusWidget(), g);

    // Emptied and refilled, the handle column still shows column 0 alone.
    button(*w, "kn_ClearGrid")->click();
    download(*w, 3);
    for (int c = 1; c < g->model()->columnCount(); ++c)
        EXPECT_TRUE(handles->isColumnHidden(c)) << c;
    EXPECT_EQ(handles->columnWidth(0), g->columnWidth(0));
}

// ---- the report's opener

struct OpenerCase {
    const char *name;
    const char *script; // empty: no opener on PATH
    bool boxShown;
};

class ReportOpener : public WindowTest, public ::testing::WithParamInterface<OpenerCase> {
protected:
    QByteArray path_ = qgetenv("PATH");
    void TearDown() override { qputenv("PATH", path_); }
};

TEST_P(ReportOpener, SaysSoWhenNothingOpensTheReport)
{
    const OpenerCase &c = GetParam();
    const QString bin = path("bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString ran = path("ran");
    if (*c.script) {
        const QString stub = bin + QStringLiteral("/xdg-open");
        writeBytes(stub, QByteArray("#!/bin/sh\necho \"$1\" > '") + QFile::encodeName(ran) + "'\n" + c.script + "\n");
        QFile::setPermissions(stub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    qputenv("PATH", QFile::encodeName(bin));
    dialogs.desktopOpener = true;

    auto w = open();
    download(*w, 2);
    button(*w, "kn_Excel")->click();
    ASSERT_EQ(dialogs.openedFiles.size(), 1);
    const QString report = dialogs.openedFiles[0];
    if (*c.script) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(ran) && QFileInfo(ran).size() > 0; }, 10000));
        EXPECT_EQ(readBytes(ran).value_or(QByteArray()).trimmed(), QFile::encodeName(report));
    }
    if (c.boxShown) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.texts("error").isEmpty(); }, 10000));
        EXPECT_TRUE(dialogs.texts("error")[0].contains(report)) << dialogs.texts("error")[0].toStdString();
    } else {
        QTest::qWait(300); // the opener has ended by now
    }
    EXPECT_EQ(dialogs.texts("error").size(), c.boxShown ? 1 : 0);
    EXPECT_TRUE(QFileInfo::exists(report)) << "the report stays for the user";
    QFile::remove(report);
}

INSTANTIATE_TEST_SUITE_P(Opener, ReportOpener,
                         ::testing::Values(OpenerCase{"Fails", "exit 3", true},
                                           OpenerCase{"Killed", "kill -9 $$", true}, OpenerCase{"Missing", "", true},
                                           OpenerCase{"Opens", "exit 0", false}),
                         [](const ::testing::TestParamInfo<OpenerCase> &test) { return std::string(test.param.name); });

// ---- languages

// Runs look at the modal dialog a call opens, then close it.
void whenModal(std::function<void(QWidget *)> look)
{
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, look] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        timer->stop();
        timer->deleteLater();
        look(modal);
    });
    timer->start(10);
}

QStringList buttonTexts(QWidget *dialog)
{
    QStringList texts;
    auto *box = dialog->findChild<QDialogButtonBox *>();
    for (QAbstractButton *b : box->buttons())
        texts << b->text();
    return texts;
}

// Under LANG=ru_RU.UTF-8 (the ctest gui.ru_RU run).
TEST(RussianDesktop, QtSpeaksRussianAndTheBoxesKeepTheirTexts)
{
    if (QLocale::system().language() != QLocale::Russian)
        GTEST_SKIP() << "needs a Russian desktop: LANG=ru_RU.UTF-8";
    QTranslator *translator = druvin::gui::installQtTranslations(QLocale::system());
    ASSERT_NE(translator, nullptr) << "Qt's Russian texts are missing (qt6-translations-l10n)";
    QtDialogs dialogs;

    QStringList saveButtons;
    whenModal([&](QWidget *dialog) {
        saveButtons = buttonTexts(dialog);
        static_cast<QDialog *>(dialog)->reject();
    });
    EXPECT_TRUE(dialogs.getSaveFileName(nullptr, QDir::tempPath(), QStringLiteral("Text files (*.txt)")).isEmpty());
    EXPECT_TRUE(saveButtons.contains(QString::fromUtf8("Отмена"))) << saveButtons.join('|').toStdString();

    QStringList confirmButtons;
    QString confirmTitle;
    whenModal([&](QWidget *dialog) {
        confirmButtons = buttonTexts(dialog);
        confirmTitle = dialog->windowTitle();
        auto *box = static_cast<QMessageBox *>(dialog);
        box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(dialogs.confirm(nullptr, QStringLiteral("Confirm"), QStringLiteral("?")), QtDialogs::Answer::No);
    EXPECT_EQ(confirmTitle, QStringLiteral("Confirm"));
    std::sort(confirmButtons.begin(), confirmButtons.end());
    EXPECT_EQ(confirmButtons, (QStringList{"&No", "&Yes", "Cancel"}));

    QStringList warningButtons;
    whenModal([&](QWidget *dialog) {
        warningButtons = buttonTexts(dialog);
        static_cast<QMessageBox *>(dialog)->button(QMessageBox::Ok)->click();
    });
    dialogs.warning(nullptr, QStringLiteral("Warning"), QStringLiteral("!"));
    EXPECT_EQ(warningButtons, QStringList{"OK"});

    QCoreApplication::removeTranslator(translator);
    delete translator;
}

} // namespace
