#include "gui/settings_location.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

#include "core/user_database.h"

namespace druvin::gui {

SettingsLocation locateSettings(const QString &programDir, const QString &configHome)
{
    const QDir program(programDir);
    const QString besideFolder = program.filePath(QStringLiteral("Cfg"));
    const QString beside = program.filePath(QStringLiteral("Cfg/Cfg.txt"));
    const QFileInfo folder(besideFolder);
    if (folder.isDir() && folder.isWritable())
        return {beside, QString(), false};

    SettingsLocation location;
    // Without a home there is nowhere to keep them: read, never written.
    if (!configHome.isEmpty()) {
        location.path = QDir(configHome).filePath(QStringLiteral("druvin/Cfg.txt"));
        location.createFolder = true;
    }
    const QString packaged = QDir::cleanPath(program.filePath(QStringLiteral("../share/druvin/Cfg.txt")));
    for (const QString &candidate : {beside, packaged}) {
        if (QFileInfo(candidate).isFile()) {
            location.initialPath = candidate;
            break;
        }
    }
    return location;
}

namespace {

QString absoluteOrEmpty(const char *path)
{
    return path && path[0] == '/' ? QFile::decodeName(path) : QString();
}

QString homeFromUserDatabase()
{
    const auto user = currentUser();
    return user ? absoluteOrEmpty(user->home.c_str()) : QString();
}

} // namespace

QString userConfigHome()
{
    const QString xdg = absoluteOrEmpty(std::getenv("XDG_CONFIG_HOME"));
    if (!xdg.isEmpty())
        return xdg;
    QString home = absoluteOrEmpty(std::getenv("HOME"));
    if (home.isEmpty())
        home = homeFromUserDatabase();
    return home.isEmpty() ? QString() : QDir(home).filePath(QStringLiteral(".config"));
}

} // namespace druvin::gui
