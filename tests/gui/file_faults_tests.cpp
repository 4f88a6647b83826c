// The window's files under faults: a full disk, folders and files it may not
// write or read, huge and strange files, and the report's temporary folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <optional>
#include <random>

#include "core/records.h"
#include "window_test.h"

namespace {

using namespace druvin::gui::testing;
using druvin::gui::tF_VEK;

// Root passes every permission check; without these two capabilities the
// calling thread meets the permission bits as the files' owner does. The
// window does its file work on this thread. For an ordinary user the bits
// hold anyway.
class PermissionBitsApply {
public:
    PermissionBitsApply()
    {
        if (syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            lowered[cap / 32].effective &= ~(1u << (cap % 32));
        ok_ = syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~PermissionBitsApply()
    {
        if (ok_)
            syscall(SYS_capset, &header_, saved_);
    }
    bool holds() const { return ok_ || geteuid() != 0; }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool ok_ = false;
};

// Every write past `bytes` fails with "File too large", as on a full disk.
// Only the soft limit moves, so it can be raised back; a forked child would
// hold only one thread of this threaded Qt process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        handler_ = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, handler_);
    }

private:
    rlimit saved_{};
    sighandler_t handler_;
};

class EnvironmentVariable {
public:
    EnvironmentVariable(const char *name, const QString &value)
        : name_(name), saved_(qgetenv(name)), wasSet_(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, QFile::encodeName(value));
    }
    ~EnvironmentVariable()
    {
        if (wasSet_)
            qputenv(name_, saved_);
        else
            qunsetenv(name_);
    }

private:
    const char *name_;
    QByteArray saved_;
    bool wasSet_;
};

std::string local(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

std::vector<Table::Row> dataRows(tF_VEK &w)
{
    std::vector<Table::Row> out;
    for (int r = 1; r < w.table().rowCount(); ++r)
        out.push_back(w.table().row(r));
    return out;
}

QTableView *grid(tF_VEK &w)
{
    return w.findChild<QTableView *>(QStringLiteral("SG_1"));
}

enum class Fault {
    None,
    FullDisk,
    FullDevice,
    MissingFolder,
    ReadOnlyFolder,
    ReadOnlyFile,
    Unreadable,
    PipeAlone,
    EndlessDevice,
};

// ---- saving the table

struct SaveFault {
    const char *name;
    Fault fault;
    const char *reason;
};

void PrintTo(const SaveFault &c, std::ostream *os)
{
    *os << c.name;
}

class SaveFaultTest : public WindowTest, public ::testing::WithParamInterface<SaveFault> {};

TEST_P(SaveFaultTest, NamesFileAndReasonAndHarmsNothing)
{
    const SaveFault &c = GetParam();
    auto w = open();
    download(*w, 1000);
    const auto rows = dataRows(*w);
    const QString folder = path("out");
    ASSERT_TRUE(QDir().mkpath(folder));
    QString target = folder + QStringLiteral("/data.txt");
    const QByteArray previous = "previous\r\n";
    std::optional<QByteArray> kept;
    switch (c.fault) {
    case Fault::MissingFolder:
        target = path("missing/data.txt");
        break;
    case Fault::FullDevice:
        ASSERT_EQ(symlink("/dev/full", local(target).c_str()), 0);
        break;
    case Fault::PipeAlone:
        ASSERT_EQ(mkfifo(local(target).c_str(), 0644), 0);
        break;
    case Fault::ReadOnlyFolder:
        // A writable file there is written over in place; a new one cannot be made.
        break;
    default:
        writeBytes(target, previous);
        kept = previous;
    }
    if (c.fault == Fault::ReadOnlyFolder) {
        ASSERT_EQ(chmod(local(folder).c_str(), 0555), 0);
    }
    if (c.fault == Fault::ReadOnlyFile) {
        ASSERT_EQ(chmod(local(target).c_str(), 0444), 0);
    }
    const QStringList before = entries(folder);
    dialogs.saveNames.push_back(target);
    dialogs.yesNoAnswers.push_back(true);

    bool saved = true;
    {
        PermissionBitsApply bits;
        if (!bits.holds() && (c.fault == Fault::ReadOnlyFolder || c.fault == Fault::ReadOnlyFile))
            GTEST_SKIP() << "running as root, and the permission override cannot be given up here";
        std::optional<FileSizeLimit> limit;
        if (c.fault == Fault::FullDisk)
            limit.emplace(4096);
        saved = w->kn_SaveClick();
    }
    chmod(local(folder).c_str(), 0755);

    EXPECT_FALSE(saved);
    const QStringList errors = dialogs.texts("error");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(target)) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains(QString::fromUtf8(c.reason))) << errors[0].toStdString();
    EXPECT_TRUE(markerRed(*w));
    EXPECT_EQ(dataRows(*w), rows);
    if (kept) {
        EXPECT_EQ(readBytes(target), kept);
    }
    EXPECT_EQ(entries(folder), before) << "nothing left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Window, SaveFaultTest,
    ::testing::Values(SaveFault{"FullDisk", Fault::FullDisk, "File too large"},
                      SaveFault{"FullDevice", Fault::FullDevice, "No space left on device"},
                      SaveFault{"MissingFolder", Fault::MissingFolder, "No such file or directory"},
                      SaveFault{"ReadOnlyFolder", Fault::ReadOnlyFolder, "Permission denied"},
                      SaveFault{"ReadOnlyFile", Fault::ReadOnlyFile, "Permission denied"},
                      // Opening a pipe that nobody reads would wait forever.
                      SaveFault{"PipeWithoutReader", Fault::PipeAlone, "No such device or address"}),
    [](const auto &test) { return std::string(test.param.name); });

// A folder that takes no new files still lets its writable files be written
// over; a name of the longest legal length leaves no room for a longer
// temporary name, and needs none.
TEST_F(WindowTest, SavesWhereOnlyTheFileItselfIsWritableAndUnderTheLongestName)
{
    auto w = open();
    download(*w, 3);
    const QString folder = path("out");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = folder + QStringLiteral("/data.txt");
    writeBytes(target, "previous\r\n");
    ASSERT_EQ(chmod(local(target).c_str(), 0666), 0);
    ASSERT_EQ(chmod(local(cfgPath()).c_str(), 0666), 0);
    upDown(*w)->setPosition(-17);
    dialogs.saveNames.push_back(target);
    dialogs.yesNoAnswers.push_back(true);
    const QString cfgFolder = QFileInfo(cfgPath()).path();
    for (const QString &f : {folder, cfgFolder})
        ASSERT_EQ(chmod(local(f).c_str(), 0555), 0);
    bool saved = false;
    bool settingsSaved = false;
    {
        PermissionBitsApply bits;
        if (!bits.holds()) {
            for (const QString &f : {folder, cfgFolder})
                chmod(local(f).c_str(), 0755);
            GTEST_SKIP() << "running as root, and the permission override cannot be given up here";
        }
        saved = w->kn_SaveClick();
        settingsSaved = w->SaveSettings();
    }
    for (const QString &f : {folder, cfgFolder})
        chmod(local(f).c_str(), 0755);
    EXPECT_TRUE(saved) << dialogs.texts("error").join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(settingsSaved);
    EXPECT_EQ(readBytes(target), QByteArray::fromStdString(druvin::serializeRecords(w->table())));
    EXPECT_TRUE(readBytes(cfgPath()).value_or(QByteArray()).startsWith("-17\r\n"));
    EXPECT_EQ(entries(folder), QStringList{QStringLiteral("data.txt")});
    EXPECT_EQ(entries(cfgFolder), QStringList{QStringLiteral("Cfg.txt")});

    const QString longest = folder + QLatin1Char('/') + QString(251, QLatin1Char('n')) + QStringLiteral(".txt");
    dialogs.saveNames.push_back(longest);
    EXPECT_TRUE(w->kn_SaveClick()) << dialogs.texts("error").join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(readBytes(longest), QByteArray::fromStdString(druvin::serializeRecords(w->table())));
}

// ---- loading a record file

struct LoadFault {
    const char *name;
    Fault fault;
    const char *reason; // nullptr: the file loads
};

void PrintTo(const LoadFault &c, std::ostream *os)
{
    *os << c.name;
}

class LoadFaultTest : public WindowTest, public ::testing::WithParamInterface<LoadFault> {};

TEST_P(LoadFaultTest, LoadsOrNamesFileAndReason)
{
    const LoadFault &c = GetParam();
    auto w = open();
    w->show();
    download(*w, 3);
    const auto rows = dataRows(*w);
    const QString file = path("in.txt");
    QByteArray garbage;
    switch (c.fault) {
    case Fault::None: {
        std::mt19937 random(7);
        garbage.resize(1 << 16);
        for (char &b : garbage) {
            b = static_cast<char>(random());
            // Ctrl-Z would end the file at once.
            if (b == '\x1a')
                b = '\x1b';
        }
        writeBytes(file, garbage);
        break;
    }
    case Fault::Unreadable:
        writeBytes(file, "1\r\n");
        ASSERT_EQ(chmod(local(file).c_str(), 0), 0);
        break;
    case Fault::PipeAlone:
        ASSERT_EQ(mkfifo(local(file).c_str(), 0644), 0);
        break;
    case Fault::EndlessDevice:
        ASSERT_EQ(symlink("/dev/zero", local(file).c_str()), 0);
        break;
    default:
        FAIL() << "no such load case";
    }
    dialogs.openNames.push_back(file);
    {
        PermissionBitsApply bits;
        if (!bits.holds() && c.fault == Fault::Unreadable)
            GTEST_SKIP() << "running as root, and the permission override cannot be given up here";
        w->kn_OpenClick();
    }

    if (c.reason) {
        const QStringList errors = dialogs.texts("error");
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].contains(file)) << errors[0].toStdString();
        EXPECT_TRUE(errors[0].contains(QString::fromUtf8(c.reason))) << errors[0].toStdString();
        EXPECT_EQ(dataRows(*w), rows);
        EXPECT_TRUE(markerRed(*w));
        return;
    }
    EXPECT_TRUE(dialogs.shown.empty());
    druvin::Table expected;
    druvin::parseRecords(std::string_view(garbage.constData(), static_cast<std::size_t>(garbage.size())), expected);
    ASSERT_EQ(w->table().rowCount(), expected.rowCount());
    for (int r = 1; r < expected.rowCount(); ++r)
        ASSERT_EQ(w->table().row(r), expected.row(r)) << "row " << r;
    EXPECT_FALSE(markerRed(*w));
    EXPECT_FALSE(grid(*w)->grab().isNull());
}

INSTANTIATE_TEST_SUITE_P(Window, LoadFaultTest,
                         ::testing::Values(LoadFault{"BinaryGarbage", Fault::None, nullptr},
                                           LoadFault{"NoReadPermission", Fault::Unreadable, "Permission denied"},
                                           // Opening a pipe that nobody writes would wait forever.
                                           LoadFault{"PipeWithoutWriter", Fault::PipeAlone, "not a regular file"},
                                           LoadFault{"EndlessDevice", Fault::EndlessDevice, "not a regular file"}),
                         [](const auto &test) { return std::string(test.param.name); });

TEST_F(WindowTest, AHugeLineLoadsAndTheGridShowsItsStart)
{
    auto w = open();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    const QString file = path("line.txt");
    const QByteArray start = bytes1251("Кабель 7: ");
    // Far past what the grid could lay out, and past the cell's shown start:
    // a larger line takes the same path, only slower.
    const qint64 size = qint64(1) << 24;
    {
        // Sparse: it costs no disk.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(start);
        ASSERT_TRUE(f.resize(size));
    }
    dialogs.openNames.push_back(file);
    button(*w, "kn_Open")->click();

    EXPECT_TRUE(dialogs.shown.empty());
    ASSERT_EQ(w->table().dataRowCount(), 1);
    EXPECT_EQ(w->table().cell(0, 1).size(), static_cast<std::size_t>(size));
    const QString shown = grid(*w)->model()->index(0, 0).data().toString();
    // Painting the whole line would take minutes, or crash Qt's text layout.
    ASSERT_EQ(shown.size(), 1001);
    EXPECT_TRUE(shown.startsWith(QString::fromUtf8("Кабель 7: "))) << shown.left(20).toStdString();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    EXPECT_FALSE(grid(*w)->grab().isNull());
}

TEST_F(WindowTest, ALongCellIsCutOnScreenAndSavedWhole)
{
    auto w = open();
    const std::string longText = std::string(3000, '\xC6') + "end"; // "ЖЖЖ…end"
    w->table().assignRows({row({"", "1", "1550"})});
    w->table().setCell(3, 1, longText);
    const QString shown = grid(*w)->model()->index(0, 3).data().toString();
    EXPECT_EQ(shown, QString(1000, QChar(0x0416)) + QChar(0x2026));

    dialogs.saveNames.push_back(path("long.txt"));
    ASSERT_TRUE(w->kn_SaveClick());
    auto other = open();
    dialogs.openNames.push_back(path("long.txt"));
    other->kn_OpenClick();
    EXPECT_EQ(other->table().cell(3, 1), longText);
}

TEST_F(WindowTest, AnErrorQuotingAHugeCellStaysShort)
{
    auto w = open();
    w->table().assignRows({row({"", "1", "850"})});
    w->table().setCell(3, 1, std::string(50'000'000, 'x'));
    button(*w, "kn_Accept_Rang")->click();
    const QStringList errors = dialogs.texts("error");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_LT(errors[0].size(), 2000);
    EXPECT_TRUE(errors[0].startsWith("'xxxxxxxx"));
    EXPECT_TRUE(errors[0].contains(QChar(0x2026)));
    EXPECT_TRUE(errors[0].endsWith("' is not a valid floating point value")) << errors[0].right(60).toStdString();
}

TEST_F(WindowTest, TenMillionLinesLoadAndTheGridStaysUsable)
{
    const QString file = path("many.txt");
    writeBytes(file, QByteArray("7\r\n").repeated(10'000'000));
    auto w = open();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    dialogs.openNames.push_back(file);
    button(*w, "kn_Open")->click();
    const int rows = 10'000'000 / 11 + 1; // the last group is cut short
    ASSERT_EQ(w->table().dataRowCount(), rows);

    QTableView *view = grid(*w);
    view->scrollToBottom();
    QApplication::processEvents();
    const QRect last = view->visualRect(view->model()->index(rows - 1, 2));
    ASSERT_TRUE(view->viewport()->rect().contains(last.center()));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, last.center());
    EXPECT_EQ(w->table().currentRow(), rows);
    button(*w, "kn_DelGrid")->click();
    EXPECT_EQ(w->table().dataRowCount(), rows - 1);
    EXPECT_EQ(w->table().currentRow(), rows - 1);
    EXPECT_FALSE(view->grab().isNull());
}

TEST_F(WindowTest, AnOverlongSettingsLineFillsTheEditToItsLimit)
{
    auto w = open("5\r\n" + QByteArray(10'000'000, 'x') + "\r\nok\r\n");
    EXPECT_TRUE(dialogs.shown.empty());
    QLineEdit *fail = edit(*w, "E_Brak");
    EXPECT_EQ(fail->text(), QString(fail->maxLength(), QLatin1Char('x')));
    EXPECT_EQ(edit(*w, "E_Norma")->text(), "ok");
}

// ---- the report's temporary folder

struct ReportFault {
    const char *name;
    Fault fault;
    const char *reason;
};

void PrintTo(const ReportFault &c, std::ostream *os)
{
    *os << c.name;
}

class ReportFaultTest : public WindowTest, public ::testing::WithParamInterface<ReportFault> {};

TEST_P(ReportFaultTest, NamesFolderAndReasonAndChangesNothing)
{
    const ReportFault &c = GetParam();
    auto w = open();
    download(*w, 1000);
    const auto rows = dataRows(*w);
    QString temp = path("tmp");
    ASSERT_TRUE(QDir().mkpath(temp));
    if (c.fault == Fault::MissingFolder)
        temp = path("none");
    if (c.fault == Fault::ReadOnlyFolder) {
        ASSERT_EQ(chmod(local(temp).c_str(), 0555), 0);
    }
    EnvironmentVariable tmpdir("TMPDIR", temp);
    const QStringList elsewhere = entries(QDir::currentPath());

    {
        PermissionBitsApply bits;
        if (!bits.holds() && c.fault == Fault::ReadOnlyFolder)
            GTEST_SKIP() << "running as root, and the permission override cannot be given up here";
        std::optional<FileSizeLimit> limit;
        if (c.fault == Fault::FullDisk)
            limit.emplace(4096);
        w->kn_ExcelClick();
    }
    chmod(local(temp).c_str(), 0755);

    const QStringList errors = dialogs.texts("error");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(temp)) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains(QString::fromUtf8(c.reason))) << errors[0].toStdString();
    EXPECT_TRUE(dialogs.openedFiles.empty());
    EXPECT_TRUE(entries(temp).isEmpty()) << entries(temp).join(' ').toStdString();
    EXPECT_EQ(entries(QDir::currentPath()), elsewhere);
    EXPECT_TRUE(markerRed(*w));
    EXPECT_EQ(dataRows(*w), rows);
}

INSTANTIATE_TEST_SUITE_P(Window, ReportFaultTest,
                         ::testing::Values(ReportFault{"FullFolder", Fault::FullDisk, "File too large"},
                                           ReportFault{"ReadOnlyFolder", Fault::ReadOnlyFolder, "Permission denied"},
                                           ReportFault{"MissingFolder", Fault::MissingFolder,
                                                       "No such file or directory"}),
                         [](const auto &test) { return std::string(test.param.name); });

// A report killed before it was complete leaves the empty file that held
// its name; the next report removes it, and only it.
TEST_F(WindowTest, AReportRemovesOnlyNamesAbandonedByAKilledOne)
{
    auto w = open();
    download(*w, 3);
    const QString temp = path("tmp");
    ASSERT_TRUE(QDir().mkpath(temp));
    EnvironmentVariable tmpdir("TMPDIR", temp);
    const QString abandoned = QDir(temp).filePath(QStringLiteral("druvin-report-aaaaaa.xlsx"));
    const QString held = QDir(temp).filePath(QStringLiteral("druvin-report-bbbbbb.xlsx"));
    const QString earlier = QDir(temp).filePath(QStringLiteral("druvin-report-cccccc.xlsx"));
    const QString other = QDir(temp).filePath(QStringLiteral("druvin-report-dddddd.xlsx.part"));
    writeBytes(abandoned, {});
    writeBytes(held, {});
    writeBytes(earlier, "PK");
    writeBytes(other, {});
    // Another window writing its report holds its name locked.
    const int holder = ::open(local(held).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    w->kn_ExcelClick();
    ::close(holder);

    EXPECT_TRUE(dialogs.texts("error").isEmpty()) << dialogs.texts("error").join('\n').toStdString();
    ASSERT_EQ(dialogs.openedFiles.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(abandoned));
    EXPECT_TRUE(QFileInfo::exists(held));
    EXPECT_EQ(readBytes(earlier), QByteArray("PK"));
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_GT(QFileInfo(dialogs.openedFiles[0]).size(), 0);
}

} // namespace
