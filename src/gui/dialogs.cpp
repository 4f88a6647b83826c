#include "dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace druvin::gui {

namespace {

// Message texts keep the carriage returns they were written with; a label
// breaks lines only at line feeds.
QString shown(QString text)
{
    return text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

void plainBox(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    QMessageBox box(icon, title, shown(text), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

Dialogs::Answer QtDialogs::confirm(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Question, title, shown(text),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Cancel);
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
    QMessageBox box(QMessageBox::Question, title, shown(text), QMessageBox::Yes | QMessageBox::No,
                    parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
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
    // The window asks about replacing once the final name (with ".txt") is known.
    return QFileDialog::getSaveFileName(parent, QString(), folder, filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

QString QtDialogs::getOpenFileName(QWidget *parent, const QString &folder, const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, QString(), folder, filter);
}

void QtDialogs::beep()
{
    QApplication::beep();
}

bool QtDialogs::openFile(const QString &path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace druvin::gui
