// The report: a workbook written to a fresh temporary file and handed to the
// desktop's spreadsheet application.
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>

#include "dialogs.h"
#include "f_vek.h"
#include "report.h"
#include "system_locale.h"

namespace druvin::gui {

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
    QTemporaryFile reserved(QDir(folder).filePath(QStringLiteral("druvin-report-XXXXXX.xlsx")));
    // The file outlives the program: the spreadsheet application opens it later.
    reserved.setAutoRemove(false);
    if (!reserved.open()) {
        cannotCreate(folder, reserved.errorString());
        return;
    }
    const QString path = reserved.fileName();
    reserved.close();

    ReportOptions options;
    options.titleDate = system::shortDate();
    options.decimalSeparator = decimalSeparator_;
    std::string error;
    if (!writeReport(table_, QFile::encodeName(path).toStdString(), options, error)) {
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
