#include "gui/settings_location.h"

#include <QDir>
#include <QFileInfo>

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
    location.path = QDir(configHome).filePath(QStringLiteral("druvin/Cfg.txt"));
    location.createFolder = true;
    const QString packaged = QDir::cleanPath(program.filePath(QStringLiteral("../share/druvin/Cfg.txt")));
    for (const QString &candidate : {beside, packaged}) {
        if (QFileInfo(candidate).isFile()) {
            location.initialPath = candidate;
            break;
        }
    }
    return location;
}

} // namespace druvin::gui
