// Record text files and the settings file.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

#include <filesystem>
#include <new>
#include <system_error>

#include "core/cp1251.h"
#include "core/file_reading.h"
#include "core/file_replacement.h"
#include "core/records.h"
#include "core/settings.h"
#include "gui/dialogs.h"
#include "gui/f_vek.h"
#include "gui/up_down.h"

namespace druvin::gui {

namespace {

const char *const RecordFilter = "Текстовые файлы (*.txt)";

std::string localPath(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

// Txt under the working folder; the working folder itself while there is no
// Txt (the dialog would otherwise offer "Txt" as the file name).
QString recordFolder()
{
    const QString txt = QDir::current().filePath(QStringLiteral("Txt"));
    return QFileInfo(txt).isDir() ? txt : QDir::currentPath();
}

// A verdict text's bytes: what the file gave, byte 0x98 included.
std::string toCp1251(const QString &text)
{
    std::string out;
    cp1251::fromShownUtf8(text.toStdString(), out);
    return out;
}

QString fromCp1251(const std::string &text)
{
    return QString::fromStdString(cp1251::toUtf8(text));
}

} // namespace

bool tF_VEK::kn_SaveClick()
{
    QString name = dialogs_.getSaveFileName(this, recordFolder(), QString::fromUtf8(RecordFilter));
    if (name.isEmpty())
        return false;
    if (!name.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
        name += QLatin1String(".txt");
    if (QFileInfo::exists(name) &&
        !dialogs_.askYesNo(
            this, windowTitle(),
            QString::fromUtf8("Файл \"%1\" уже существует.\nЗаменить его?").arg(QDir::toNativeSeparators(name))))
        return false;
    std::string error;
    if (!writeFileAtomic(localPath(name), serializeRecords(table_), error)) {
        showError(QString::fromStdString(error));
        return false;
    }
    table_.setUnsaved(false);
    return true;
}

void tF_VEK::kn_OpenClick()
{
    const QString name = dialogs_.getOpenFileName(this, recordFolder(), QString::fromUtf8(RecordFilter));
    if (name.isEmpty() || !QFileInfo::exists(name))
        return;
    // Read before the table is touched: a file that cannot be read, or does
    // not fit in memory, leaves the rows on screen as they were.
    try {
        std::string bytes;
        std::string error;
        if (!readFile(localPath(name), bytes, error)) {
            showError(QString::fromStdString(error));
            return;
        }
        // The rows are all made before the table takes them.
        parseRecords(bytes, table_);
    } catch (const std::bad_alloc &) {
        showError(QString::fromUtf8("Cannot read \"%1\": not enough memory for it").arg(name));
        return;
    }
    table_.setUnsaved(false);
}

bool tF_VEK::LoadSettings()
{
    QString source = options_.settings.path;
    if (!QFileInfo::exists(source))
        source = options_.settings.initialPath;
    if (source.isEmpty() || !QFileInfo::exists(source)) {
        dialogs_.beep();
        dialogs_.info(this, QStringLiteral("Druvin_v01"),
                      QString::fromUtf8("  Файл с именем  \"Cfg.txt\"  не найден !   "));
        return true;
    }
    std::string bytes;
    std::string error;
    if (!readFile(localPath(source), bytes, error)) {
        showError(QString::fromStdString(error));
        return false;
    }
    Settings settings;
    settings.threshold = UpDown_Pwr->position();
    settings.failText = toCp1251(E_Brak->text());
    settings.passText = toCp1251(E_Norma->text());
    if (!parseSettings(bytes, settings, error)) {
        // The defaults will be written over it at close: its bytes are kept first.
        if (source == options_.settings.path)
            unreadSettings_ = std::move(bytes);
        showCoreError(error);
        return false;
    }
    UpDown_Pwr->setPosition(settings.threshold);
    // An edit keeps at most maxLength characters (here one byte each): a
    // longer line is cut before it is converted, not after.
    E_Brak->setText(fromCp1251(settings.failText.substr(0, static_cast<std::size_t>(E_Brak->maxLength()))));
    E_Norma->setText(fromCp1251(settings.passText.substr(0, static_cast<std::size_t>(E_Norma->maxLength()))));
    return true;
}

QString tF_VEK::unreadSettingsCopy() const
{
    return options_.settings.path + QLatin1String(".bad");
}

bool tF_VEK::SaveSettings()
{
    Settings settings;
    settings.threshold = static_cast<qint16>(UpDown_Pwr->position());
    settings.failText = toCp1251(E_Brak->text());
    settings.passText = toCp1251(E_Norma->text());
    std::string error;
    if (options_.settings.path.isEmpty()) {
        showError(QString::fromUtf8("Cannot save the settings: no home folder to keep them in "
                                    "(HOME is not set and the user database names none)"));
        return false;
    }
    if (options_.settings.createFolder) {
        const std::filesystem::path folder = std::filesystem::path(localPath(options_.settings.path)).parent_path();
        std::error_code failed;
        std::filesystem::create_directories(folder, failed);
        if (failed) {
            showError(QString::fromUtf8("Cannot create the settings folder \"%1\": %2")
                          .arg(QFile::decodeName(folder.c_str()), QString::fromLocal8Bit(failed.message())));
            return false;
        }
    }
    if (unreadSettings_) {
        // Kept before the file is replaced; without the copy it is not replaced.
        if (!writeFileAtomic(localPath(unreadSettingsCopy()), *unreadSettings_, error)) {
            showError(QString::fromStdString(error));
            return false;
        }
        unreadSettings_.reset();
    }
    if (!writeFileAtomic(localPath(options_.settings.path), serializeSettings(settings), error)) {
        showError(QString::fromStdString(error));
        return false;
    }
    return true;
}

} // namespace druvin::gui
