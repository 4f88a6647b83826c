#include "gui/dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTreeView>

namespace druvin::gui {

namespace {

// Message texts keep the carriage returns they were written with; a label
// breaks lines only at line feeds.
QString shown(QString text)
{
    return text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

// The boxes keep their own button texts whatever language the desktop
// speaks: the close question names its answers "Yes", "No" and "Cancel".
void nameButtons(QMessageBox &box)
{
    static const struct {
        QMessageBox::StandardButton button;
        const char *text;
    } names[] = {
        {QMessageBox::Yes, "&Yes"}, {QMessageBox::No, "&No"}, {QMessageBox::Cancel, "Cancel"}, {QMessageBox::Ok, "OK"}};
    for (const auto &name : names)
        if (QAbstractButton *button = box.button(name.button))
            button->setText(QString::fromLatin1(name.text));
}

void plainBox(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    QMessageBox box(icon, title, shown(text), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    nameButtons(box);
    box.exec();
}

// Qt's own file dialog (where the desktop offers none) gives the name column
// what the size, type and date columns leave, so those are never cut.
QString chosenFile(QFileDialog &dialog)
{
    if (auto *details = dialog.findChild<QTreeView *>(QStringLiteral("treeView"))) {
        QHeaderView *header = details->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

} // namespace

Dialogs::Answer QtDialogs::confirm(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Question, title, shown(text), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                    parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Cancel);
    nameButtons(box);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::Cancel:
        return Answer::Cancel;
    default:
        return Answer::No;
    }
}

bool QtDialogs::askYesNo(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Question, title, shown(text), QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    nameButtons(box);
    return box.exec() == QMessageBox::Yes;
}

void QtDialogs::warning(QWidget *parent, const QString &title, const QString &text)
{
    plainBox(parent, QMessageBox::Warning, title, text);
}

void QtDialogs::error(QWidget *parent, const QString &title, const QString &text)
{
    plainBox(parent, QMessageBox::Critical, title, text);
}

void QtDialogs::info(QWidget * /*parent*/, const QString &title, const QString &text)
{
    // No parent: the box is centred on the screen, also before the window shows.
    plainBox(nullptr, QMessageBox::NoIcon, title, text);
}

QString QtDialogs::getSaveFileName(QWidget *parent, const QString &folder, const QString &filter)
{
    QFileDialog dialog(parent, QString(), folder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The window asks about replacing once the final name (with ".txt") is known.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    return chosenFile(dialog);
}

QString QtDialogs::getOpenFileName(QWidget *parent, const QString &folder, const QString &filter)
{
    QFileDialog dialog(parent, QString(), folder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return chosenFile(dialog);
}

void QtDialogs::beep()
{
    QApplication::beep();
}

void QtDialogs::openFile(const QString &path, QObject *context, std::function<void()> failed)
{
    // Qt's own desktop hand-off counts as success once the opener starts;
    // only the opener's exit status tells whether an application took the file.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        failed();
        return;
    }
    // Not the window's child: closing the window must not kill an opener that
    // is still starting the application. The program's end does.
    auto *process = new QProcess(QCoreApplication::instance());
    // The application may outlive the opener and this program: no pipes tie it here.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Every error but a failed start also ends in finished().
    QObject::connect(process, &QProcess::errorOccurred, context, [failed](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            failed();
    });
    QObject::connect(process, &QProcess::finished, context, [failed](int exitCode, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit || exitCode != 0)
            failed();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            process->deleteLater();
    });
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->start(opener, {path});
}

} // namespace druvin::gui
