// Where the settings live: beside a portable program, or in the user's
// configuration folder when the program is installed where it cannot write.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

#include "gui/settings_location.h"
#include "window_test.h"

namespace {

using namespace druvin::gui::testing;
using druvin::gui::locateSettings;
using druvin::gui::SettingsLocation;
using druvin::gui::tF_VEK;
using druvin::gui::WindowOptions;

// An installed layout under a temporary folder: prefix/bin holds the
// program, prefix/share/druvin the packaged initial file, home/.config the
// user's configuration.
class SettingsPlaceTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FakeDialogs dialogs;

    QString at(const char *relative) const { return dir.filePath(QString::fromUtf8(relative)); }
    void make(const char *relative, const QByteArray &data)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(at(relative)).path()));
        writeBytes(at(relative), data);
    }
    SettingsLocation locate() const { return locateSettings(at("prefix/bin"), at("home/.config")); }

    std::unique_ptr<tF_VEK> open(const SettingsLocation &location)
    {
        WindowOptions options;
        options.settings = location;
        options.raisePriority = false;
        return std::make_unique<tF_VEK>(dialogs, options);
    }

    void SetUp() override { ASSERT_TRUE(QDir().mkpath(at("prefix/bin"))); }
};

TEST_F(SettingsPlaceTest, EachLayoutFindsItsFiles)
{
    // A writable Cfg beside the program: portable, even without the file.
    ASSERT_TRUE(QDir().mkpath(at("prefix/bin/Cfg")));
    SettingsLocation portable = locate();
    EXPECT_EQ(portable.path, at("prefix/bin/Cfg/Cfg.txt"));
    EXPECT_EQ(portable.initialPath, QString());
    EXPECT_FALSE(portable.createFolder);

    // No Cfg beside it: the user's folder, started from nothing...
    ASSERT_TRUE(QDir(at("prefix/bin/Cfg")).removeRecursively());
    SettingsLocation bare = locate();
    EXPECT_EQ(bare.path, at("home/.config/druvin/Cfg.txt"));
    EXPECT_EQ(bare.initialPath, QString());
    EXPECT_TRUE(bare.createFolder);

    // ...or from the packaged file.
    make("prefix/share/druvin/Cfg.txt", InitialSettings);
    SettingsLocation installed = locate();
    EXPECT_EQ(installed.path, at("home/.config/druvin/Cfg.txt"));
    EXPECT_EQ(installed.initialPath, at("prefix/share/druvin/Cfg.txt"));
    EXPECT_TRUE(installed.createFolder);
}

TEST_F(SettingsPlaceTest, ReadOnlyPortableCopyStartsTheUsersFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write to any folder";
    make("prefix/bin/Cfg/Cfg.txt", bytes1251("-7\r\nA\r\nB\r\n"));
    make("prefix/share/druvin/Cfg.txt", InitialSettings);
    ASSERT_TRUE(QFile::setPermissions(at("prefix/bin/Cfg"), QFile::ReadOwner | QFile::ExeOwner));
    const SettingsLocation location = locate();
    QFile::setPermissions(at("prefix/bin/Cfg"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(location.path, at("home/.config/druvin/Cfg.txt"));
    EXPECT_EQ(location.initialPath, at("prefix/bin/Cfg/Cfg.txt"));
}

TEST_F(SettingsPlaceTest, InstalledFirstRunStartsFromThePackagedFileAndSavesToTheUsersFolder)
{
    make("prefix/share/druvin/Cfg.txt", bytes1251("-20\r\nПлохо\r\nХорошо\r\n"));
    {
        auto w = open(locate());
        EXPECT_EQ(dialogs.beeps, 0);
        EXPECT_TRUE(dialogs.shown.empty());
        EXPECT_EQ(w->findChild<QLineEdit *>(QStringLiteral("E_Pwr"))->text(), "-20");
        w->findChild<QLineEdit *>(QStringLiteral("E_Norma"))->setText(QString::fromUtf8("Годен"));
        EXPECT_TRUE(w->close());
    }
    EXPECT_TRUE(dialogs.texts("error").isEmpty());
    EXPECT_EQ(readBytes(at("home/.config/druvin/Cfg.txt")), bytes1251("-20\r\nПлохо\r\nГоден\r\n"));
    // The packaged file is never written.
    EXPECT_EQ(readBytes(at("prefix/share/druvin/Cfg.txt")), bytes1251("-20\r\nПлохо\r\nХорошо\r\n"));

    // The next run reads the user's file.
    auto w = open(locate());
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(w->findChild<QLineEdit *>(QStringLiteral("E_Norma"))->text(), QString::fromUtf8("Годен"));
}

TEST_F(SettingsPlaceTest, MissingBoxOnlyWhenNoFileExistsAnywhere)
{
    auto w = open(locate());
    EXPECT_EQ(dialogs.beeps, 1);
    EXPECT_EQ(dialogs.texts("info"), QStringList{QString::fromUtf8("  Файл с именем  \"Cfg.txt\"  не найден !   ")});
    dialogs.shown.clear();
    EXPECT_TRUE(w->close());
    EXPECT_TRUE(dialogs.texts("error").isEmpty());
    EXPECT_EQ(readBytes(at("home/.config/druvin/Cfg.txt")), InitialSettings);
}

TEST_F(SettingsPlaceTest, UnmakableSettingsFolderIsReportedWithItsReason)
{
    make("home/.config/druvin", "a file where the folder belongs");
    auto w = open(locate());
    dialogs.shown.clear();
    EXPECT_TRUE(w->close());
    const QStringList errors = dialogs.texts("error");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(at("home/.config/druvin"))) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains("File exists") || errors[0].contains("Not a directory")) << errors[0].toStdString();
}

// XDG_CONFIG_HOME counts only as an absolute path; without a usable HOME the
// user database names the home folder.
TEST(UserConfigHome, FollowsTheBaseDirectoryRules)
{
    const passwd *user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    const QString database = QDir(QFile::decodeName(user->pw_dir)).filePath(QStringLiteral(".config"));
    struct Case {
        const char *xdg;  // nullptr: unset
        const char *home; // nullptr: unset
        QString expected;
    };
    const Case cases[] = {
        {"/x/conf", "/h", QStringLiteral("/x/conf")},
        {"conf", "/h", QStringLiteral("/h/.config")},
        {"./conf", "/h", QStringLiteral("/h/.config")},
        {"", "/h", QStringLiteral("/h/.config")},
        {nullptr, "/h", QStringLiteral("/h/.config")},
        {nullptr, nullptr, database},
        {nullptr, "", database},
        {nullptr, "relative/home", database},
    };
    const QByteArray savedXdg = qgetenv("XDG_CONFIG_HOME");
    const QByteArray savedHome = qgetenv("HOME");
    const bool hadXdg = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const bool hadHome = qEnvironmentVariableIsSet("HOME");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("XDG_CONFIG_HOME=") + (c.xdg ? c.xdg : "(unset)") +
                     " HOME=" + (c.home ? c.home : "(unset)"));
        c.xdg ? ::setenv("XDG_CONFIG_HOME", c.xdg, 1) : ::unsetenv("XDG_CONFIG_HOME");
        c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
        EXPECT_EQ(druvin::gui::userConfigHome(), c.expected);
    }
    hadXdg ? ::setenv("XDG_CONFIG_HOME", savedXdg.constData(), 1) : ::unsetenv("XDG_CONFIG_HOME");
    hadHome ? ::setenv("HOME", savedHome.constData(), 1) : ::unsetenv("HOME");
}

} // namespace
