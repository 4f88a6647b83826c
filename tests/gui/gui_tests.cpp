// The main window, offscreen, with every box and dialog answered by the test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QBrush>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include "core/block.h"
#include "core/cp1251.h"
#include "fake_dialogs.h"
#include "faulty_driver.h"
#include "gui/cp1251_validator.h"
#include "gui/f_vek.h"
#include "gui/link_factory.h"
#include "gui/shape.h"
#include "gui/table_model.h"
#include "gui/up_down.h"
#include "link/sim_driver.h"
#include "test_block.h"
#include "window_test.h"

using druvin::Table;
using druvin::gui::Dialogs;
using druvin::gui::Shape;
using druvin::gui::tF_VEK;
using druvin::gui::UpDown;
using druvin::gui::WindowOptions;
using druvin::gui::testing::FakeDialogs;
using druvin::gui::testing::makeBlock;

namespace {

using namespace druvin::gui::testing;

const QString CloseQuestion =
    QString::fromUtf8("В таблице есть данные ! Сохранить их при выходе ?\r\r"
                      "\"Yes\" - Сохранить, \"No\" - Не сохранять, \"Cancel\" - отменить выход.");

// ---- start-up

TEST_F(WindowTest, StartsWithSettingsFile)
{
    auto w = open(bytes1251("-60\r\n Плохо  \r\n  Хорошо \r\n"));
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.beeps, 0);
    EXPECT_EQ(upDown(*w)->position(), -60);
    EXPECT_EQ(edit(*w, "E_Pwr")->text(), "-60");
    EXPECT_EQ(edit(*w, "E_Brak")->text(), QString::fromUtf8(" Плохо  "));
    EXPECT_EQ(edit(*w, "E_Norma")->text(), QString::fromUtf8("  Хорошо "));
    auto *grid = child<QTableView>(*w, "SG_1");
    const QStringList headers = {"", " №", " Волна", " Мощность (dBm)", " Отклонение", " Итог"};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(grid->model()->headerData(c, Qt::Horizontal).toString(), headers[c]);
    EXPECT_EQ(child<QLabel>(*w, "L_Date")->text(),
              QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat));
    EXPECT_EQ(w->windowTitle(), "Druvin_v01");
    // The icon comes from the picture file compiled in; a lost resource draws nothing.
    EXPECT_NE(w->windowIcon().pixmap(48).toImage().pixelColor(5, 24).alpha(), 0);
    EXPECT_FALSE(button(*w, "kn_Start")->isEnabled());
    EXPECT_TRUE(child<QWidget>(*w, "Panel_Rang")->isHidden());
    EXPECT_EQ(w->size(), QSize(440, 542));
}

TEST_F(WindowTest, StartsWithoutSettingsFileAfterBeepAndMessage)
{
    auto w = open(std::nullopt);
    EXPECT_EQ(dialogs.beeps, 1);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "info");
    EXPECT_EQ(dialogs.shown[0].title, "Druvin_v01");
    EXPECT_EQ(dialogs.shown[0].text, QString::fromUtf8("  Файл с именем  \"Cfg.txt\"  не найден !   "));
    EXPECT_EQ(edit(*w, "E_Pwr")->text(), "5");
    EXPECT_EQ(edit(*w, "E_Brak")->text(), QString::fromUtf8("Брак"));
    EXPECT_EQ(edit(*w, "E_Norma")->text(), QString::fromUtf8("Норма"));
    EXPECT_EQ(w->table().cell(1, 0), w1251(" №"));
    EXPECT_NE(child<QLabel>(*w, "L_Date")->text(), ">>>");
}

TEST_F(WindowTest, FirstSettingsLineNotANumberStopsStartUp)
{
    auto w = open(bytes1251("пять\r\nX\r\nY\r\n"));
    EXPECT_EQ(dialogs.texts("error"), QStringList{QString::fromUtf8("'пять' is not a valid integer value")});
    EXPECT_EQ(edit(*w, "E_Pwr")->text(), "5");
    EXPECT_EQ(edit(*w, "E_Brak")->text(), QString::fromUtf8("Брак"));
    EXPECT_EQ(edit(*w, "E_Norma")->text(), QString::fromUtf8("Норма"));
    // The rest of the start-up is skipped: no header texts, no date.
    EXPECT_EQ(w->table().cell(1, 0), "");
    EXPECT_EQ(child<QLabel>(*w, "L_Date")->text(), ">>>");
}

// ---- settings file

TEST_F(WindowTest, SettingsSurviveARestartExactly)
{
    {
        auto w = open(bytes1251("5\r\nБрак\r\nНорма\r\nлишняя строка\r\n"));
        upDown(*w)->stepBy(1); // wraps to -60
        edit(*w, "E_Brak")->setText(QString::fromUtf8("  Плохо "));
        edit(*w, "E_Norma")->setText(QString::fromUtf8("Годен  "));
        EXPECT_TRUE(w->close());
    }
    // Exactly three lines, Windows-1251, CR LF; the fourth line is gone.
    EXPECT_EQ(readBytes(cfgPath()), bytes1251("-60\r\n  Плохо \r\nГоден  \r\n"));
    auto w = open(std::nullopt);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(edit(*w, "E_Pwr")->text(), "-60");
    EXPECT_EQ(edit(*w, "E_Brak")->text(), QString::fromUtf8("  Плохо "));
    EXPECT_EQ(edit(*w, "E_Norma")->text(), QString::fromUtf8("Годен  "));
}

TEST_F(WindowTest, VerdictByteWithoutACharacterIsKeptInCellsAndSettings)
{
    // 0x98 has no character in Windows-1251; the edit shows it as U+FFFD.
    const QByteArray fail = bytes1251("Бр") + '\x98' + bytes1251("к");
    {
        auto w = open(bytes1251("5\r\n") + fail + bytes1251("\r\nНорма\r\n"));
        w->show();
        w->table().assignRows({row({"", "1", "850", "-3"})});
        button(*w, "kn_Accept_Rang")->click();
        EXPECT_EQ(w->table().cell(5, 1), fail.toStdString());
        // Typing elsewhere in the text keeps the byte too.
        QLineEdit *e = edit(*w, "E_Brak");
        e->setFocus();
        e->end(false);
        QTest::keyClicks(e, "!");
        EXPECT_EQ(e->text(), QString::fromUtf8("Бр\uFFFDк!"));
        EXPECT_TRUE(w->close());
    }
    EXPECT_EQ(readBytes(cfgPath()), bytes1251("5\r\n") + fail + bytes1251("!\r\nНорма\r\n"));
}

TEST_F(WindowTest, SettingsWriteFailureIsReportedAndTheWindowStillCloses)
{
    auto w = open(std::nullopt);
    ASSERT_TRUE(QDir(dir.filePath(QStringLiteral("Cfg"))).removeRecursively());
    dialogs.shown.clear();
    EXPECT_TRUE(w->close());
    const QStringList errors = dialogs.texts("error");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(cfgPath())) << errors[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("Cfg"))));
}

TEST_F(WindowTest, UnreadableSettingsAreKeptBesideBeforeTheDefaultsReplaceThem)
{
    const QString bad = dir.filePath(QStringLiteral("Cfg/Cfg.txt.bad"));
    for (const QByteArray &first : {QByteArray("abc"), QByteArray(" -20 "), QByteArray("5.0"),
                                    QByteArray("\xEF\xBB\xBF"
                                               "5")}) {
        SCOPED_TRACE(first.toStdString());
        const QByteArray user = first + bytes1251("\r\nПлохо\r\nХорошо\r\n");
        {
            auto w = open(user);
            EXPECT_EQ(dialogs.texts("error").size(), 1);
            dialogs.shown.clear();
            EXPECT_TRUE(w->close());
        }
        EXPECT_TRUE(dialogs.texts("error").isEmpty());
        EXPECT_EQ(readBytes(bad), user);
        EXPECT_EQ(readBytes(cfgPath()), InitialSettings);
        dialogs.shown.clear();
    }
    // A readable file is no longer set aside: the copy stays as it was.
    const std::optional<QByteArray> kept = readBytes(bad);
    {
        auto w = open(std::nullopt);
        EXPECT_TRUE(w->close());
    }
    EXPECT_EQ(readBytes(bad), kept);
}

TEST_F(WindowTest, UnreadableSettingsStayWhenTheirCopyCannotBeMade)
{
    const QByteArray user = bytes1251("abc\r\nПлохо\r\nХорошо\r\n");
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Cfg/Cfg.txt.bad")));
    auto w = open(user);
    dialogs.shown.clear();
    EXPECT_TRUE(w->close());
    const QStringList errors = dialogs.texts("error");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("Cfg.txt.bad"))) << errors[0].toStdString();
    EXPECT_EQ(readBytes(cfgPath()), user);
}

// ---- the close question

struct CloseCase {
    const char *name;
    bool download;
    std::optional<Dialogs::Answer> answer; // nothing: no question expected
    const char *saveAs;                    // nullptr: the save dialog is cancelled
    bool closes;
    bool recordFileWritten;
    bool settingsWritten;
};

void PrintTo(const CloseCase &c, std::ostream *os)
{
    *os << c.name;
}

class CloseTest : public WindowTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, FollowsTheAnswer)
{
    const CloseCase &c = GetParam();
    auto w = open(std::nullopt);
    dialogs.shown.clear();
    if (c.download)
        download(*w, 3);
    if (c.answer)
        dialogs.confirmAnswers.push_back(*c.answer);
    if (c.saveAs)
        dialogs.saveNames.push_back(path(c.saveAs));

    EXPECT_EQ(w->close(), c.closes);

    const QStringList questions = dialogs.texts("confirm");
    if (c.answer) {
        ASSERT_EQ(questions.size(), 1);
        EXPECT_EQ(questions[0], CloseQuestion);
        EXPECT_EQ(dialogs.shown.front().title, "Confirm");
    } else {
        EXPECT_TRUE(questions.empty());
    }
    EXPECT_EQ(QFileInfo::exists(path("records.txt")), c.recordFileWritten);
    EXPECT_EQ(QFileInfo::exists(cfgPath()), c.settingsWritten);
    if (!c.closes) {
        EXPECT_TRUE(markerRed(*w)) << "unsaved data must stay marked";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Window, CloseTest,
    ::testing::Values(
        CloseCase{"NothingUnsavedAsksNothing", false, std::nullopt, nullptr, true, false, true},
        CloseCase{"CancelStays", true, Dialogs::Answer::Cancel, nullptr, false, false, false},
        CloseCase{"NoClosesAndWritesSettings", true, Dialogs::Answer::No, nullptr, true, false, true},
        CloseCase{"YesSavesThenCloses", true, Dialogs::Answer::Yes, "records", true, true, true},
        CloseCase{"YesWithCancelledDialogStays", true, Dialogs::Answer::Yes, nullptr, false, false, false},
        CloseCase{"YesWithFailingSaveStays", true, Dialogs::Answer::Yes, "missing/records", false, false, false}),
    [](const auto &test) { return std::string(test.param.name); });

// ---- grading

TEST_F(WindowTest, GradingFillsDeviationAndVerdict)
{
    auto w = open();
    upDown(*w)->setPosition(-20);
    Table &t = w->table();
    t.assignRows({
        row({"", "1", "1550", "", "", ""}),
        row({"", "2", "1550", "", "", ""}),
        row({"", "3", "1550", ">5", "old", "old"}),
        row({"", "4", "1550", "", "old", "old"}),
        row({"", "5", "1550", "", "", ""}),
    });
    t.setCell(3, 1, number(*w, "-12.34"));
    t.setCell(3, 2, number(*w, "-20"));
    t.setCell(3, 5, number(*w, "-20.5"));
    button(*w, "kn_ToRang")->click();
    ASSERT_FALSE(child<QWidget>(*w, "Panel_Rang")->isHidden());
    edit(*w, "E_Brak")->setText(QString());

    button(*w, "kn_Accept_Rang")->click();

    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(t.cell(4, 1), number(*w, "7.66"));
    EXPECT_EQ(t.cell(5, 1), w1251("Норма"));
    EXPECT_EQ(t.cell(4, 2), "0"); // equal to the threshold passes
    EXPECT_EQ(t.cell(5, 2), w1251("Норма"));
    EXPECT_EQ(t.cell(4, 3), "old"); // ">5" is left alone
    EXPECT_EQ(t.cell(5, 3), "old");
    EXPECT_EQ(t.cell(4, 4), "old"); // so is an empty power
    EXPECT_EQ(t.cell(5, 4), "old");
    EXPECT_EQ(t.cell(4, 5), number(*w, "-0.5"));
    EXPECT_EQ(t.cell(5, 5), ""); // the fail text was emptied
    EXPECT_TRUE(child<QWidget>(*w, "Panel_Rang")->isHidden());
    EXPECT_FALSE(markerRed(*w));
}

TEST_F(WindowTest, GradedCellsReachTheGridInOneUpdate)
{
    auto w = open();
    w->table().assignRows({row({"", "1", "850", "-3"}), row({"", "2", "850", ""}), row({"", "3", "850", "-9"})});
    QAbstractItemModel *model = child<QTableView>(*w, "SG_1")->model();
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    button(*w, "kn_Accept_Rang")->click();
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), model->index(0, 4));
    EXPECT_EQ(changed[0][1].toModelIndex(), model->index(2, 5));
    EXPECT_EQ(model->index(2, 5).data().toString(), QString::fromUtf8("Брак"));
}

TEST_F(WindowTest, FailingVerdictsAreRedAndTheCountsStandUntilTheTableChanges)
{
    auto w = open();
    w->show();
    // Threshold 5: -3 and -9 fail, 7 passes, the row without a power is not graded.
    w->table().assignRows({row({"", "1", "850", "-3"}), row({"", "2", "850", ""}), row({"", "3", "850", "7"}),
                           row({"", "4", "850", "-9"})});
    edit(*w, "E_Norma")->setText(QString::fromUtf8("Годен"));
    auto *panel = child<QLabel>(*w, "StatusPanel1");
    const QString device = panel->text();
    button(*w, "kn_Accept_Rang")->click();

    QAbstractItemModel *model = child<QTableView>(*w, "SG_1")->model();
    const QColor red(255, 0, 0);
    for (const auto &[row, failing] : {std::pair{0, true}, {1, false}, {2, false}, {3, true}}) {
        SCOPED_TRACE(row);
        const QVariant colour = model->index(row, 5).data(Qt::ForegroundRole);
        EXPECT_EQ(colour.isValid() && colour.value<QBrush>().color() == red, failing);
        // Only the verdict: the other cells keep the grid's colours.
        EXPECT_FALSE(model->index(row, 4).data(Qt::ForegroundRole).isValid());
    }
    EXPECT_EQ(panel->text(), QString::fromUtf8("Годен: 1  Брак: 2"));

    // Any change of the table: the panel shows the bridge again.
    w->table().setCell(3, 1, number(*w, "8"));
    EXPECT_EQ(panel->text(), device);
    button(*w, "kn_Accept_Rang")->click();
    EXPECT_EQ(panel->text(), QString::fromUtf8("Годен: 2  Брак: 1"));
    EXPECT_FALSE(model->index(0, 5).data(Qt::ForegroundRole).isValid());
    button(*w, "kn_ClearGrid")->click();
    EXPECT_EQ(panel->text(), device);
}

TEST_F(WindowTest, RedFollowsTheFailTextNotTheDeviation)
{
    // A file graded elsewhere, or edited by hand: its verdicts need not
    // agree with the sign of its deviations.
    const QString file = path("graded.txt");
    QByteArray bytes;
    for (const auto &[deviation, verdict] : {std::pair{"-3", "Норма"}, {"2", "Брак"}, {"", "Брак"}, {"-1", ""},
                                             {"-4", "Брак "}, {"5", "Плохо"}})
        for (const char *cell : {"", "1", "850", "-20", deviation, verdict, "", "", "", "", ""})
            bytes += bytes1251(cell) + "\r\n";
    writeBytes(file, bytes);
    auto w = open();
    dialogs.openNames.push_back(file);
    button(*w, "kn_Open")->click();
    ASSERT_EQ(w->table().dataRowCount(), 6);

    QAbstractItemModel *model = child<QTableView>(*w, "SG_1")->model();
    const auto redRows = [&] {
        std::vector<int> rows;
        for (int r = 0; r < model->rowCount(); ++r) {
            const QVariant colour = model->index(r, 5).data(Qt::ForegroundRole);
            if (colour.isValid() && colour.value<QBrush>().color() == QColor(255, 0, 0))
                rows.push_back(r);
            // Only the verdict is ever red.
            for (int c = 0; c < 5; ++c)
                EXPECT_FALSE(model->index(r, c).data(Qt::ForegroundRole).isValid()) << r << ',' << c;
        }
        return rows;
    };
    EXPECT_EQ(redRows(), (std::vector<int>{1, 2}));

    // The fail text as the panel holds it, at once.
    QSignalSpy repainted(model, &QAbstractItemModel::dataChanged);
    edit(*w, "E_Brak")->setText(QString::fromUtf8("Плохо"));
    EXPECT_FALSE(repainted.isEmpty());
    EXPECT_EQ(redRows(), std::vector<int>{5});
    edit(*w, "E_Brak")->clear();
    EXPECT_EQ(redRows(), std::vector<int>{});
}

TEST_F(WindowTest, TheGradeCountsStayWholeBesideLongVerdictTexts)
{
    const QString longText = QString::fromUtf8("Не соответствует требованиям заказчика");
    struct Case {
        const char *pass;
        QString fail;
    };
    for (const Case &c : {Case{"Соответствует", QString::fromUtf8("Не соответствует")}, Case{"Норма", longText},
                          Case{"Соответствует требованиям заказчика", QString::fromUtf8("Брак")},
                          Case{"<b>Годен</b>", QString::fromUtf8("<i>Брак</i>")}}) {
        SCOPED_TRACE(c.pass);
        auto w = open();
        w->show();
        // 245 rows pass and 55 fail at the threshold 5.
        std::vector<Table::Row> rows;
        for (int k = 1; k <= 300; ++k)
            rows.push_back(row({"", "1", "850", k <= 245 ? "7" : "-3"}));
        w->table().assignRows(std::move(rows));
        edit(*w, "E_Norma")->setText(QString::fromUtf8(c.pass));
        edit(*w, "E_Brak")->setText(c.fail);
        button(*w, "kn_Accept_Rang")->click();

        auto *panel = child<QLabel>(*w, "StatusPanel1");
        const QString text = panel->text();
        const QString whole = QString::fromUtf8(c.pass) + QStringLiteral(": 245  ") + c.fail + QStringLiteral(": 55");
        EXPECT_TRUE(text.contains(QStringLiteral(": 245  "))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral(": 55"))) << text.toStdString();
        // Drawn whole, as the characters it holds (no markup).
        const QFontMetrics metrics = panel->fontMetrics();
        EXPECT_LE(metrics.horizontalAdvance(text), panel->contentsRect().width()) << text.toStdString();
        EXPECT_GE(panel->sizeHint().width(), metrics.horizontalAdvance(text)) << text.toStdString();
        if (metrics.horizontalAdvance(whole) < panel->contentsRect().width() - 20) {
            EXPECT_EQ(text, whole);
        }
        QTextDocument tip;
        tip.setHtml(panel->toolTip());
        EXPECT_EQ(Qt::mightBeRichText(panel->toolTip()) ? tip.toPlainText() : panel->toolTip(), whole);
    }
}

TEST_F(WindowTest, GradingStopsAtAPowerThatIsNotANumber)
{
    auto w = open();
    Table &t = w->table();
    t.assignRows({row({"", "1", "850", "-3", "", ""}), row({"", "2", "850", "abc", "", ""}),
                  row({"", "3", "850", "-4", "", ""})});
    button(*w, "kn_ToRang")->click();
    button(*w, "kn_Accept_Rang")->click();

    EXPECT_EQ(dialogs.texts("error"), QStringList{"'abc' is not a valid floating point value"});
    EXPECT_EQ(t.cell(4, 1), "-8");
    EXPECT_EQ(t.cell(5, 1), w1251("Брак"));
    EXPECT_EQ(t.cell(4, 2), "");
    EXPECT_EQ(t.cell(4, 3), "");
    EXPECT_FALSE(child<QWidget>(*w, "Panel_Rang")->isHidden());
}

TEST_F(WindowTest, ThresholdWrapsAtBothEndsAndTheEditFollows)
{
    auto w = open();
    w->show();
    button(*w, "kn_ToRang")->click();
    QLineEdit *power = edit(*w, "E_Pwr");
    const auto arrows = upDown(*w)->findChildren<QToolButton *>();
    ASSERT_EQ(arrows.size(), 2);
    QToolButton *up = arrows[0]->arrowType() == Qt::UpArrow ? arrows[0] : arrows[1];
    QToolButton *down = up == arrows[0] ? arrows[1] : arrows[0];

    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(power->text(), "-60");
    QTest::mouseClick(down, Qt::LeftButton);
    EXPECT_EQ(power->text(), "5");
    QTest::mouseClick(down, Qt::LeftButton);
    EXPECT_EQ(power->text(), "4");

    power->setFocus();
    QTest::keyClick(power, Qt::Key_Up);
    QTest::keyClick(power, Qt::Key_Up);
    EXPECT_EQ(power->text(), "-60");
    QTest::keyClick(power, Qt::Key_Down);
    EXPECT_EQ(power->text(), "5");
    EXPECT_EQ(upDown(*w)->position(), 5);

    QTest::keyClicks(power, "12");
    EXPECT_EQ(power->text(), "5") << "the threshold cannot be typed";
}

TEST_F(WindowTest, VerdictEditsTakeOnlyWhatTheFilesCanHold)
{
    auto w = open();
    w->show();
    for (const char *name : {"E_Brak", "E_Norma"}) {
        QLineEdit *e = edit(*w, name);
        e->clear();
        e->setFocus();
        for (const char *typed : {"Ё", "€", "✓", "中", "№"})
            QTest::sendKeyEvent(QTest::Click, e, Qt::Key_unknown, QString::fromUtf8(typed), Qt::NoModifier);
        EXPECT_EQ(e->text(), QString::fromUtf8("Ё€№")) << name;
        QString pasted = QStringLiteral("a\x1a"
                                        "b");
        int pos = 0;
        EXPECT_EQ(e->validator()->validate(pasted, pos), QValidator::Invalid) << "Ctrl-Z would end the file";
    }
}

// ---- record files

TEST_F(WindowTest, RecordFileRoundTripKeepsHiddenCells)
{
    auto w = open();
    Table &t = w->table();
    t.assignRows({row({"x", "1", "1310", "-2.5", "7.5", "Норма", "h6", "", "h8", "", "h10"}),
                  row({"", "2", "1550", ">5"}), row({"", "", "", "", "", "", "", "", "", "", "только скрытая"})});
    t.setUnsaved(true);
    dialogs.saveNames.push_back(path("data"));

    button(*w, "kn_Save")->click();

    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_FALSE(markerRed(*w));
    EXPECT_EQ(dialogs.filters, QStringList{QString::fromUtf8("Текстовые файлы (*.txt)")});
    const auto saved = readBytes(path("data.txt"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->count("\r\n"), 33);
    EXPECT_TRUE(saved->startsWith(bytes1251("x\r\n1\r\n1310\r\n-2.5\r\n7.5\r\nНорма\r\nh6\r\n\r\nh8\r\n\r\nh10\r\n")));

    auto other = open();
    other->table().setUnsaved(true);
    dialogs.openNames.push_back(path("data.txt"));
    button(*other, "kn_Open")->click();
    ASSERT_EQ(other->table().rowCount(), t.rowCount());
    for (int r = 1; r < t.rowCount(); ++r)
        EXPECT_EQ(other->table().row(r), t.row(r)) << "row " << r;
    EXPECT_FALSE(markerRed(*other));
}

TEST_F(WindowTest, FileDialogsStartInTxtUnderTheWorkingFolder)
{
    auto w = open();
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    w->kn_SaveClick();
    w->kn_OpenClick();
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Txt")));
    w->kn_SaveClick();
    w->kn_OpenClick();
    QDir::setCurrent(previous);
    // Without a Txt folder the dialogs start in the working folder itself.
    const QStringList expected = {dir.path(), path("Txt")};
    EXPECT_EQ(dialogs.saveFolders, expected);
    EXPECT_EQ(dialogs.openFolders, expected);
}

TEST_F(WindowTest, SaveAppendsTxtOnlyWhenMissing)
{
    const std::pair<const char *, const char *> cases[] = {
        {"plain", "plain.txt"}, {"done.txt", "done.txt"}, {"LOUD.TXT", "LOUD.TXT"}, {"table.csv", "table.csv.txt"}};
    auto w = open();
    for (const auto &[chosen, written] : cases) {
        dialogs.saveNames.push_back(path(chosen));
        EXPECT_TRUE(w->kn_SaveClick()) << chosen;
        EXPECT_TRUE(QFileInfo::exists(path(written))) << chosen;
    }
    EXPECT_FALSE(QFileInfo::exists(path("done.txt.txt")));
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(WindowTest, SaveOverAnExistingFileAsksFirst)
{
    auto w = open();
    download(*w, 2);
    writeBytes(path("old.txt"), "keep me\r\n");

    dialogs.saveNames.push_back(path("old.txt"));
    dialogs.yesNoAnswers.push_back(false);
    EXPECT_FALSE(w->kn_SaveClick());
    EXPECT_EQ(dialogs.texts("yesno").size(), 1);
    EXPECT_EQ(readBytes(path("old.txt")), QByteArray("keep me\r\n"));
    EXPECT_TRUE(markerRed(*w));

    dialogs.saveNames.push_back(path("old.txt"));
    dialogs.yesNoAnswers.push_back(true);
    EXPECT_TRUE(w->kn_SaveClick());
    EXPECT_EQ(readBytes(path("old.txt"))->count("\r\n"), 22);
    EXPECT_FALSE(markerRed(*w));
}

struct LoadCase {
    const char *name;
    QByteArray file;
    std::vector<Table::Row> rows;
};

void PrintTo(const LoadCase &c, std::ostream *os)
{
    *os << c.name;
}

class LoadTest : public WindowTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadTest, FillsTheTableAndClearsTheMarker)
{
    auto w = open();
    download(*w, 4);
    writeBytes(path("in.txt"), GetParam().file);
    dialogs.openNames.push_back(path("in.txt"));
    button(*w, "kn_Open")->click();

    const auto &expected = GetParam().rows;
    ASSERT_EQ(w->table().dataRowCount(), static_cast<int>(expected.size()));
    for (std::size_t r = 0; r < expected.size(); ++r)
        EXPECT_EQ(w->table().row(static_cast<int>(r) + 1), expected[r]) << "row " << r + 1;
    EXPECT_FALSE(markerRed(*w));
    EXPECT_TRUE(dialogs.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Window, LoadTest,
    ::testing::Values(
        LoadCase{
            "FifteenLines",
            "a\r\n1\r\n850\r\n-1\r\nd\r\nv\r\nh6\r\nh7\r\nh8\r\nh9\r\nh10\r\nb\r\n2\r\n1300\r\n-2\r\n",
            {row({"a", "1", "850", "-1", "d", "v", "h6", "h7", "h8", "h9", "h10"}), row({"b", "2", "1300", "-2"})}},
        LoadCase{"EmptyFile", "", {row({})}},
        LoadCase{"ExtraEmptyLine",
                 "\r\n1\r\n850\r\n-1\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n",
                 {row({"", "1", "850", "-1"}), row({})}}),
    [](const auto &test) { return std::string(test.param.name); });

TEST_F(WindowTest, LoadOfMissingOrUnreadableFileKeepsTheTable)
{
    auto w = open();
    download(*w, 3);
    dialogs.openNames.push_back(path("absent.txt"));
    button(*w, "kn_Open")->click();
    EXPECT_TRUE(dialogs.shown.empty());

    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.txt")));
    dialogs.openNames.push_back(path("folder.txt"));
    button(*w, "kn_Open")->click();
    const QStringList errors = dialogs.texts("error");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(path("folder.txt")));

    EXPECT_EQ(column(*w, 1), (QStringList{"1", "2", "3"}));
    EXPECT_TRUE(markerRed(*w));
}

// ---- the grid

TEST_F(WindowTest, DownloadedBlockFillsTheGridAndMarksItUnsaved)
{
    auto w = open();
    const auto block = makeBlock({{2, 0, 0}, {5, 5, 65535}, {1000, 3, 60510}});
    w->decodeBlock(block.data());
    auto *model = child<QTableView>(*w, "SG_1")->model();
    ASSERT_EQ(model->rowCount(), 3);
    const char *expected[3][4] = {{"2", "850", "-60.51"}, {"5", "1625", ">5"}, {"1000", "1490", "0"}};
    for (int r = 0; r < 3; ++r)
        for (int c = 1; c <= 3; ++c)
            EXPECT_EQ(model->index(r, c).data().toString().toStdString(), number(*w, expected[r][c - 1]));
    EXPECT_TRUE(markerRed(*w));
}

TEST_F(WindowTest, DeleteTakesTheClickedRowAndKeepsUnsavedDataMarked)
{
    auto w = open();
    w->show();
    download(*w, 5);
    auto *grid = child<QTableView>(*w, "SG_1");
    const QRect cell = grid->visualRect(grid->model()->index(2, 2));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(w->table().currentRow(), 3);

    button(*w, "kn_DelGrid")->click();
    EXPECT_EQ(column(*w, 1), (QStringList{"1", "2", "4", "5"}));
    EXPECT_EQ(w->table().currentRow(), 3);
    EXPECT_EQ(grid->selectionModel()->currentIndex().row(), 2);
    EXPECT_TRUE(markerRed(*w));

    button(*w, "kn_ClearGrid")->click();
    EXPECT_EQ(w->table().dataRowCount(), 1);
    EXPECT_TRUE(markerRed(*w)) << "clearing keeps the question at close";
}

TEST_F(WindowTest, DraggingAHandleMovesTheRow)
{
    auto w = open();
    w->show();
    download(*w, 5);
    w->table().setCell(8, 5, "hidden of 5");
    auto *grid = child<QTableView>(*w, "SG_1");
    // Pressed where the user sees the handle: on whatever widget lies there.
    const auto at = [&](int modelRow) {
        return grid->viewport()->mapTo(w.get(), grid->visualRect(grid->model()->index(modelRow, 0)).center());
    };
    QWidget *handle = w->childAt(at(4));
    ASSERT_NE(handle, nullptr);
    const QPoint from = handle->mapFrom(w.get(), at(4));
    const QPoint to = handle->mapFrom(w.get(), at(1));

    QTest::mousePress(handle, Qt::LeftButton, {}, from);
    QTest::mouseMove(handle, from - QPoint(0, 10));
    QTest::mouseMove(handle, to);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, to);

    EXPECT_EQ(column(*w, 1), (QStringList{"1", "5", "2", "3", "4"}));
    EXPECT_EQ(w->table().cell(8, 2), "hidden of 5");
    EXPECT_EQ(w->table().currentRow(), 2);
}

// ---- the device link

TEST_F(WindowTest, DownloadFromTheSimulatedTesterFillsTheGrid)
{
    auto clock = std::make_shared<druvin::link::VirtualClock>();
    const auto memory = druvin::link::defaultSimBlock();
    auto tester =
        std::make_shared<druvin::link::testing::FaultyDriver>(std::make_shared<druvin::link::SimDriver>(memory, clock));
    auto w = open(InitialSettings, tester);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(child<QLabel>(*w, "StatusPanel0")->text(), QString::fromUtf8(" Порт настроен !"));
    ASSERT_TRUE(button(*w, "kn_Start")->isEnabled());

    button(*w, "kn_Start")->click();
    // The request goes out once the window's timer has seen the line quiet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tester->written().empty(); }, 10000));
    EXPECT_EQ(tester->written(), (std::vector<std::uint8_t>{128, 50, 77, 32}));
    clock->advanceMillis(1000); // the whole block is on the line
    // Waits for the receiver thread, not for the wire: the clock stands still.
    ASSERT_TRUE(QTest::qWaitFor([&] { return markerRed(*w); }, 10000));

    const auto rows = druvin::decodeBlockRows(memory.data(), w->decimalSeparator());
    ASSERT_EQ(w->table().dataRowCount(), static_cast<int>(rows.size()));
    for (std::size_t r = 0; r < rows.size(); ++r)
        ASSERT_EQ(w->table().row(static_cast<int>(r) + 1), rows[r]) << "row " << r + 1;
    EXPECT_EQ(child<QTableView>(*w, "SG_1")->model()->rowCount(), static_cast<int>(rows.size()));
    EXPECT_EQ(child<QProgressBar>(*w, "ProgressBar1")->value(), druvin::BlockLength);
}

TEST_F(WindowTest, WithoutTesterWarnsAndKeepsSearching)
{
    auto tester = std::make_shared<druvin::link::SimDriver>(druvin::link::defaultSimBlock(),
                                                            std::make_shared<druvin::link::VirtualClock>());
    tester->setDevices({});
    auto w = open(InitialSettings, tester);
    EXPECT_EQ(dialogs.texts("warning"), QStringList{QString::fromUtf8("Не могу найти порт !")});
    EXPECT_EQ(dialogs.shown.front().title, "Warning");
    EXPECT_FALSE(button(*w, "kn_Start")->isEnabled());
    auto *timer = w->findChild<QTimer *>(QStringLiteral("Timer_Port"));
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 100);

    tester->setDevices({"FT232R USB UART"});
    w->Timer_PortTimer();
    EXPECT_TRUE(button(*w, "kn_Start")->isEnabled());
    EXPECT_FALSE(timer->isActive());
    EXPECT_TRUE(w->close());
    EXPECT_FALSE(timer->isActive());
}

TEST_F(WindowTest, TheNamedBridgeStandsBesideTheSearchStatus)
{
    writeBytes(cfgPath(), InitialSettings);
    WindowOptions options;
    options.settings.path = cfgPath();
    options.raisePriority = false;
    const QString named = QString::fromUtf8("Порт /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    options.namedDevice = named;
    tF_VEK w(dialogs, options);
    auto *panel = child<QLabel>(w, "StatusPanel1");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->toolTip(), named);
    // Too long for the panel: the end that tells bridges apart stays.
    EXPECT_TRUE(panel->text().endsWith(QStringLiteral("_A50285BI-if00-port0"))) << panel->text().toStdString();
    EXPECT_LE(panel->fontMetrics().horizontalAdvance(panel->text()), panel->width());

    auto plain = open();
    EXPECT_EQ(child<QLabel>(*plain, "StatusPanel1")->text(), QString());
}

TEST_F(WindowTest, TheSecondPanelShowsTheBridgeInUse)
{
    // Of two bridges with one accepted description the last is judged, and
    // that very one is opened.
    auto sim = std::make_shared<druvin::link::SimDriver>(druvin::link::defaultSimBlock(),
                                                         std::make_shared<druvin::link::VirtualClock>());
    sim->setDevices({"FT232R USB UART", "FT232R USB UART"});
    auto tester = std::make_shared<druvin::link::testing::FaultyDriver>(sim);
    auto w = open(InitialSettings, tester);
    auto *panel = child<QLabel>(*w, "StatusPanel1");
    EXPECT_EQ(panel->text(), QString::fromUtf8("Порт sim1"));
    EXPECT_EQ(panel->toolTip(), QString::fromUtf8("Порт sim1"));
    const auto log = tester->callLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Open(1)"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "Open(0)"), 0);

    // Lost: the next tick closes it, and the panel no longer names it.
    tester->unplug();
    auto *timer = child<QTimer>(*w, "Timer_Port");
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!timer->isActive() && std::chrono::steady_clock::now() < limit)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(timer->isActive());
    w->Timer_PortTimer();
    EXPECT_EQ(panel->text(), QString());
    EXPECT_TRUE(w->close());
}

// ---- report

TEST_F(WindowTest, ReportIsWrittenToANewFileAndOpened)
{
    auto w = open();
    download(*w, 2);
    button(*w, "kn_Excel")->click();
    ASSERT_EQ(dialogs.openedFiles.size(), 1);
    const QString report = dialogs.openedFiles[0];
    EXPECT_TRUE(report.startsWith(QStandardPaths::writableLocation(QStandardPaths::TempLocation)));
    EXPECT_TRUE(report.endsWith(".xlsx"));
    EXPECT_GT(QFileInfo(report).size(), 0);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(markerRed(*w));

    dialogs.openFileResult = false;
    button(*w, "kn_Excel")->click();
    ASSERT_EQ(dialogs.openedFiles.size(), 2);
    EXPECT_NE(dialogs.openedFiles[1], report) << "every report gets its own file";
    const QStringList errors = dialogs.texts("error");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(dialogs.openedFiles[1]));
    for (const QString &f : dialogs.openedFiles)
        QFile::remove(f);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
