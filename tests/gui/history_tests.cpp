// The window keeps every block it downloads from a tester, through its real
// download path, and says so when the history cannot be written.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "core/block.h"
#include "core/records.h"
#include "faulty_driver.h"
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

TEST_F(HistoryWindowTest, AHistoryThatCannotBeWrittenLeavesTheTableFilledAndSaysWhy)
{
    // A folder where the file should be: refused also under root.
    const QString file = path("history.sqlite");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("history.sqlite")));
    auto w = open(InitialSettings, tester, keeper(file));
    downloadOnce(*w);

    const auto rows = druvin::decodeBlockRows(memory.data(), w->decimalSeparator());
    EXPECT_EQ(w->table().dataRowCount(), static_cast<int>(rows.size()));
    EXPECT_TRUE(dialogs.shown.empty()) << "no box: the download is not lost";
    EXPECT_TRUE(panel1(*w).startsWith(QString::fromUtf8("История не сохранена: "))) << panel1(*w).toStdString();
    EXPECT_TRUE(panel1Tip(*w).contains(file + QStringLiteral(": "))) << panel1Tip(*w).toStdString();
    EXPECT_TRUE(panel1Tip(*w).contains(QStringLiteral("folder"))) << panel1Tip(*w).toStdString();

    // Kept again, the panel shows the bridge once more.
    ASSERT_TRUE(QDir(dir.path()).rmdir(QStringLiteral("history.sqlite")));
    downloadOnce(*w);
    EXPECT_EQ(panel1(*w), QString::fromUtf8("Порт sim0"));
    EXPECT_EQ(druvin::history::Store::openForReading(file.toStdString()).list().size(), 1u);
}

TEST_F(HistoryWindowTest, ADamagedHistoryIsMovedAsideAndTheDownloadKept)
{
    const QString file = path("history.sqlite");
    writeBytes(file, QByteArray(8192, 'x'));
    auto w = open(InitialSettings, tester, keeper(file));
    downloadOnce(*w);

    EXPECT_EQ(druvin::history::Store::openForReading(file.toStdString()).list().size(), 1u);
    EXPECT_TRUE(panel1Tip(*w).contains(file + QStringLiteral(".damaged-"))) << panel1Tip(*w).toStdString();
    EXPECT_TRUE(panel1(*w).startsWith(QString::fromUtf8("История повреждена"))) << panel1(*w).toStdString();
    EXPECT_TRUE(dialogs.shown.empty());
}

} // namespace
} // namespace druvin::gui::testing
