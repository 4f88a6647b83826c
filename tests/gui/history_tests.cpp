// The window keeps every block it downloads from a tester, through its real
// download path, and says so when the history cannot be written.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <sqlite3.h>

#include <memory>

#include "core/block.h"
#include "core/records.h"
#include "faulty_driver.h"
#include "gui/history_note.h"
#include "history/bench_identity.h"
#include "history/run_records.h"
#include "history/store.h"
#include "link/sim_driver.h"
#include "window_test.h"

namespace druvin::gui::testing {
namespace {

class HistoryWindowTest : public WindowTest {
protected:
    std::shared_ptr<druvin::link::VirtualClock> clock = std::make_shared<druvin::link::VirtualClock>();
    std::vector<std::uint8_t> memory = druvin::link::defaultSimBlock();
    std::shared_ptr<druvin::link::testing::FaultyDriver> tester = std::make_shared<druvin::link::testing::FaultyDriver>(
        std::make_shared<druvin::link::SimDriver>(memory, clock));

    druvin::history::Keeper keeper(const QString &file) const
    {
        druvin::history::Keeper k;
        k.location = {file.toStdString(), false};
        k.station = "bench \x01\xff 7";
        k.operatorName = druvin::history::loginName(druvin::history::processEnvironment());
        k.program = "druvin";
        k.version = "9.9";
        k.source = druvin::history::Source::Window;
        return k;
    }

    // Clicks kn_Start and waits for the block to fill the table.
    void downloadOnce(tF_VEK &w)
    {
        const std::size_t sent = tester->written().size();
        ASSERT_TRUE(button(w, "kn_Start")->isEnabled());
        button(w, "kn_Start")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return tester->written().size() > sent; }, 10000));
        clock->advanceMillis(1000);
        // The click emptied the table; the block fills it again.
        ASSERT_TRUE(QTest::qWaitFor([&] { return markerRed(w) && w.table().dataRowCount() > 1; }, 10000));
    }

    static QString panel1(tF_VEK &w) { return child<QLabel>(w, "StatusPanel1")->text(); }
    static QString panel1Tip(tF_VEK &w) { return child<QLabel>(w, "StatusPanel1")->toolTip(); }
    // The panel's width less the half x a framed label keeps clear at each end.
    static int room(tF_VEK &w)
    {
        auto *panel = child<QLabel>(w, "StatusPanel1");
        return panel->contentsRect().width() - panel->fontMetrics().horizontalAdvance(QLatin1Char('x'));
    }
    static bool fitsPanel1(tF_VEK &w)
    {
        return child<QLabel>(w, "StatusPanel1")->fontMetrics().horizontalAdvance(panel1(w)) <= room(w);
    }
};

TEST_F(HistoryWindowTest, ADownloadIsKeptAsTheWindowsRunOfTheLoggedInUser)
{
    const QString file = path("history.sqlite");
    auto w = open(InitialSettings, tester, keeper(file));
    downloadOnce(*w);

    const auto store = druvin::history::Store::openForReading(file.toStdString());
    const auto runs = store.list();
    ASSERT_EQ(runs.size(), 1u);
    const druvin::history::Run run = store.load(runs[0].id);
    EXPECT_EQ(run.source, druvin::history::Source::Window);
    EXPECT_EQ(run.operatorName, druvin::history::loginName(druvin::history::processEnvironment()));
    EXPECT_TRUE(run.operatorName.has_value());
    EXPECT_EQ(run.station, "bench \x01\xff 7");
    EXPECT_EQ(run.program, "druvin");
    EXPECT_EQ(run.tester.serial, "SIM0");
    EXPECT_EQ(run.tester.port, "sim0");
    EXPECT_FALSE(run.tester.description.empty());
    EXPECT_EQ(run.block, memory);
    EXPECT_LE(run.startedAt, run.endedAt);
    // What the history gives back is what the table holds.
    EXPECT_EQ(druvin::history::runRecordFile(run), druvin::serializeRecords(w->table()));
    EXPECT_EQ(panel1(*w), QString::fromUtf8("Порт sim0"));
}

TEST_F(HistoryWindowTest, ADownloadNotKeptIsSaidInRussianUntilOneIsKept)
{
    // A folder where the file should be: refused also under root.
    const QString file = path("history.sqlite");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("history.sqlite")));
    auto w = open(InitialSettings, tester, keeper(file));
    w->show();
    downloadOnce(*w);

    const auto rows = druvin::decodeBlockRows(memory.data(), w->decimalSeparator());
    EXPECT_EQ(w->table().dataRowCount(), static_cast<int>(rows.size()));
    EXPECT_TRUE(dialogs.shown.empty()) << "no box: the download is not lost";
    EXPECT_EQ(panel1(*w), QString::fromUtf8("Не в истории: не файл"));
    EXPECT_TRUE(fitsPanel1(*w));
    EXPECT_TRUE(panel1Tip(*w).startsWith(QString::fromUtf8("История не сохранена: не файл\n")))
        << panel1Tip(*w).toStdString();
    EXPECT_TRUE(panel1Tip(*w).contains(file + QStringLiteral(": "))) << panel1Tip(*w).toStdString();
    EXPECT_TRUE(panel1Tip(*w).contains(QStringLiteral("folder"))) << panel1Tip(*w).toStdString();

    // Graded, the counts come beside the note, not in its place.
    button(*w, "kn_Accept_Rang")->click();
    const QString counts = panel1(*w);
    const QRegularExpressionMatch parts =
        QRegularExpression(QString::fromUtf8("^(\\S+?)…?: (\\d+)  (\\S+?)…?: (\\d+)  Не в истории$")).match(counts);
    ASSERT_TRUE(parts.hasMatch()) << counts.toStdString();
    // Shortened, the verdict texts keep their first letters: a count needs its word.
    EXPECT_TRUE(QString::fromUtf8("Норма").startsWith(parts.captured(1))) << counts.toStdString();
    EXPECT_TRUE(QString::fromUtf8("Брак").startsWith(parts.captured(3))) << counts.toStdString();
    EXPECT_TRUE(fitsPanel1(*w)) << counts.toStdString();
    EXPECT_TRUE(panel1Tip(*w).startsWith(QString::fromUtf8("Норма: %1  Брак: %2\nИстория не сохранена: не файл\n")
                                             .arg(parts.captured(2), parts.captured(4))))
        << panel1Tip(*w).toStdString();
    EXPECT_TRUE(panel1Tip(*w).contains(file + QStringLiteral(": "))) << panel1Tip(*w).toStdString();
    // So it stays over a change of the table.
    button(*w, "kn_ClearGrid")->click();
    EXPECT_EQ(panel1(*w), QString::fromUtf8("Не в истории: не файл"));

    // Kept again, the panel shows the bridge once more, and the counts alone.
    ASSERT_TRUE(QDir(dir.path()).rmdir(QStringLiteral("history.sqlite")));
    downloadOnce(*w);
    EXPECT_EQ(panel1(*w), QString::fromUtf8("Порт sim0"));
    EXPECT_EQ(druvin::history::Store::openForReading(file.toStdString()).list().size(), 1u);
    button(*w, "kn_Accept_Rang")->click();
    EXPECT_FALSE(panel1(*w).contains(QString::fromUtf8("истории"))) << panel1(*w).toStdString();
    EXPECT_FALSE(panel1Tip(*w).contains(file)) << panel1Tip(*w).toStdString();
}

TEST_F(HistoryWindowTest, EveryReasonIsRussianAndFitsThePanelWhole)
{
    auto w = open();
    w->show();
    const QFontMetrics metrics = child<QLabel>(*w, "StatusPanel1")->fontMetrics();
    for (const NotKeptCause cause : AllNotKeptCauses) {
        const QString text = notKeptText(cause);
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))));
        EXPECT_LE(metrics.horizontalAdvance(text), room(*w));
    }
}

TEST_F(HistoryWindowTest, TheReasonIsTheOneTheUserCanActOn)
{
    const QString folder = path("folder");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    writeBytes(path("plain"), "x");
    const QString newer = path("newer.sqlite");
    {
        druvin::history::CompletedDownload download;
        download.block = memory;
        ASSERT_TRUE(druvin::history::keepDownload(keeper(newer), download).kept());
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(newer.toStdString().c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "PRAGMA user_version = 999", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    struct Case {
        const char *name;
        druvin::history::Location location;
        NotKeptCause cause;
    };
    const Case cases[] = {
        {"no home folder", {"", true}, NotKeptCause::NoFolder},
        {"no such folder", {path("none/history.sqlite").toStdString(), false}, NotKeptCause::NoFolder},
        {"a file for a folder", {path("plain/history.sqlite").toStdString(), true}, NotKeptCause::NoFolder},
        {"a folder for the file", {folder.toStdString(), false}, NotKeptCause::NotAFile},
        {"a device for the file", {"/dev/null", false}, NotKeptCause::NotAFile},
        {"a newer history", {newer.toStdString(), false}, NotKeptCause::Newer},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        druvin::history::Keeper k = keeper({});
        k.location = c.location;
        druvin::history::CompletedDownload download;
        download.block = memory;
        const druvin::history::Kept kept = druvin::history::keepDownload(k, download);
        ASSERT_FALSE(kept.kept());
        EXPECT_EQ(notKeptCause(kept, c.location), c.cause) << kept.failure;
    }
    // Out of memory, or what the history could not name.
    druvin::history::Kept unnamed;
    unnamed.failure = "history.sqlite: out of memory";
    EXPECT_EQ(notKeptCause(unnamed, {"history.sqlite", false}), NotKeptCause::Other);
}

TEST_F(HistoryWindowTest, ADamagedHistoryIsMovedAsideAndTheDownloadKept)
{
    const QString file = path("history.sqlite");
    writeBytes(file, QByteArray(8192, 'x'));
    auto w = open(InitialSettings, tester, keeper(file));
    downloadOnce(*w);

    EXPECT_EQ(druvin::history::Store::openForReading(file.toStdString()).list().size(), 1u);
    EXPECT_TRUE(panel1Tip(*w).startsWith(QString::fromUtf8("История повреждена, начата новая; прежняя отложена в ") +
                                         file + QStringLiteral(".damaged-")))
        << panel1Tip(*w).toStdString();
    EXPECT_EQ(panel1(*w), QString::fromUtf8("Начата новая история"));
    EXPECT_TRUE(fitsPanel1(*w));
    EXPECT_TRUE(dialogs.shown.empty());
}

} // namespace
} // namespace druvin::gui::testing
