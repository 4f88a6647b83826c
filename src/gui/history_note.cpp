#include "gui/history_note.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

namespace druvin::gui {

namespace {

using history::HistoryError;

// The panel is narrow: each reason is a word or two.
const char *reasonText(NotKeptCause cause)
{
    switch (cause) {
    case NotKeptCause::NoFolder:
        return "нет папки";
    case NotKeptCause::NoAccess:
        return "нет доступа";
    case NotKeptCause::ReadOnly:
        return "нет прав";
    case NotKeptCause::NotAFile:
        return "не файл";
    case NotKeptCause::DiskFull:
        return "диск полон";
    case NotKeptCause::Busy:
        return "файл занят";
    case NotKeptCause::Damaged:
        return "повреждена";
    case NotKeptCause::Newer:
        return "файл новее";
    case NotKeptCause::Other:
        break;
    }
    return "сбой записи";
}

const char *const NotKeptLead = "Не в истории";

NotKeptCause plainFailureCause(const history::Location &location)
{
    const std::string &path = location.path;
    if (path.empty())
        return NotKeptCause::NoFolder;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode))
            return NotKeptCause::NotAFile;
        if (::access(path.c_str(), W_OK) != 0)
            return NotKeptCause::ReadOnly;
    }
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (::stat(folder.c_str(), &info) != 0)
        // Folders that were to be made and are not: one above refused.
        return errno == ENOENT && location.createFolders ? NotKeptCause::NoAccess : NotKeptCause::NoFolder;
    if (!S_ISDIR(info.st_mode))
        return NotKeptCause::NoFolder;
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return errno == EROFS ? NotKeptCause::ReadOnly : NotKeptCause::NoAccess;
    struct statvfs space {};
    if (::statvfs(folder.c_str(), &space) == 0 && space.f_bavail == 0)
        return NotKeptCause::DiskFull;
    return NotKeptCause::Other;
}

} // namespace

NotKeptCause notKeptCause(const history::Kept &kept, const history::Location &location)
{
    if (!kept.failureKind)
        return NotKeptCause::Other;
    switch (*kept.failureKind) {
    case HistoryError::Kind::Failed:
        return plainFailureCause(location);
    case HistoryError::Kind::Busy:
        return NotKeptCause::Busy;
    case HistoryError::Kind::Damaged:
        return NotKeptCause::Damaged;
    case HistoryError::Kind::NewerVersion:
        return NotKeptCause::Newer;
    default:
        return NotKeptCause::Other;
    }
}

QString notKeptText(NotKeptCause cause)
{
    return QString::fromUtf8(NotKeptLead) + QStringLiteral(": ") + QString::fromUtf8(reasonText(cause));
}

HistoryNote historyNote(const history::Kept &kept, const history::Location &location)
{
    // File names and the system's reasons come in the locale's encoding.
    if (!kept.kept()) {
        const NotKeptCause cause = notKeptCause(kept, location);
        return {notKeptText(cause), QString::fromUtf8(NotKeptLead),
                QString::fromUtf8("История не сохранена: ") + QString::fromUtf8(reasonText(cause)) + QLatin1Char('\n') +
                    QString::fromLocal8Bit(kept.failure.c_str())};
    }
    if (kept.movedAside)
        // The download is kept: the grading's counts may take the panel.
        return {QString::fromUtf8("Начата новая история"), QString(),
                QString::fromUtf8("История повреждена, начата новая; прежняя отложена в ") +
                    QString::fromLocal8Bit(kept.movedAside->c_str())};
    return {};
}

} // namespace druvin::gui
