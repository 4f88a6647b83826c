// The report: a workbook written to a fresh temporary file and handed to the
// desktop's spreadsheet application.
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/file_replacement.h"
#include "gui/dialogs.h"
#include "gui/f_vek.h"
#include "report/report.h"
#include "system/system_locale.h"

namespace druvin::gui {

namespace {

const char ReportPrefix[] = "druvin-report-";
const char ReportSuffix[] = ".xlsx";
// QTemporaryFile's six random letters between the two.
const std::size_t ReportNameLength = sizeof ReportPrefix - 1 + 6 + sizeof ReportSuffix - 1;

bool reportName(const char *name)
{
    return std::strlen(name) == ReportNameLength && std::strncmp(name, ReportPrefix, sizeof ReportPrefix - 1) == 0 &&
           std::strcmp(name + ReportNameLength - (sizeof ReportSuffix - 1), ReportSuffix) == 0;
}

// A report's name is held, locked, by an empty file until the report takes
// its place. An empty one nobody holds was left by a report that was killed.
void removeAbandonedReservations(const QString &folder)
{
    druvin::removeUnheldFiles(QFile::encodeName(folder).toStdString(), reportName,
                              [](const struct stat &st) { return st.st_size == 0 && st.st_uid == ::geteuid(); });
}

} // namespace

void tF_VEK::kn_ExcelClick()
{
    const auto cannotCreate = [this](const QString &folder, const QString &reason) {
        showError(QString::fromUtf8("Не удалось создать файл отчета в папке %1: %2")
                      .arg(QDir::toNativeSeparators(folder), reason));
    };
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    if (folder.isEmpty()) {
        // Qt names no folder when TMPDIR names a missing one; the report must
        // not land in the working folder instead.
        cannotCreate(qEnvironmentVariable("TMPDIR"), QString::fromLocal8Bit(std::strerror(ENOENT)));
        return;
    }
    removeAbandonedReservations(folder);
    QTemporaryFile reserved(
        QDir(folder).filePath(QLatin1String(ReportPrefix) + QLatin1String("XXXXXX") + QLatin1String(ReportSuffix)));
    // The file outlives the program: the spreadsheet application opens it later.
    reserved.setAutoRemove(false);
    if (!reserved.open()) {
        cannotCreate(folder, reserved.errorString());
        return;
    }
    const QString path = reserved.fileName();
    if (::flock(reserved.handle(), LOCK_EX) != 0) {
        const int err = errno;
        reserved.remove();
        cannotCreate(folder, QString::fromLocal8Bit(std::strerror(err)));
        return;
    }

    ReportOptions options;
    options.titleDate = system::shortDate();
    options.decimalSeparator = decimalSeparator_;
    std::string error;
    const bool written = writeReport(table_, QFile::encodeName(path).toStdString(), options, error);
    reserved.close();
    if (!written) {
        QFile::remove(path);
        showError(QString::fromStdString(error));
        return;
    }
    dialogs_.openFile(path, this, [this, path] {
        showError(QString::fromUtf8("Нет приложения, которое могло бы открыть отчет.\nОтчет сохранен в файле %1")
                      .arg(QDir::toNativeSeparators(path)));
    });
}

} // namespace druvin::gui
