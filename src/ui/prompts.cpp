#include "ui/prompts.h"

#include <QColorDialog>
#include <QFontDialog>

#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>

namespace {
Prompts *g_installed = nullptr;
} // namespace

Prompts::~Prompts() = default;

Prompts &Prompts::instance()
{
    static Prompts builtIn;
    return g_installed ? *g_installed : builtIn;
}

Prompts *Prompts::setInstance(Prompts *prompts)
{
    Prompts *before = g_installed;
    g_installed = prompts;
    return before;
}

QString Prompts::openFileName(QWidget *parent, const QString &caption, const QString &directory,
                              const QString &filter, QString *selectedFilter)
{
    return QFileDialog::getOpenFileName(parent, caption, directory, filter, selectedFilter);
}

QStringList Prompts::openFileNames(QWidget *parent, const QString &caption,
                                   const QString &directory, const QString &filter,
                                   QString *selectedFilter)
{
    return QFileDialog::getOpenFileNames(parent, caption, directory, filter, selectedFilter);
}

QString Prompts::saveFileName(QWidget *parent, const QString &caption, const QString &directory,
                              const QString &filter, QString *selectedFilter)
{
    return QFileDialog::getSaveFileName(parent, caption, directory, filter, selectedFilter);
}

QString Prompts::existingDirectory(QWidget *parent, const QString &caption,
                                   const QString &directory)
{
    return QFileDialog::getExistingDirectory(parent, caption, directory);
}

QMessageBox::StandardButton Prompts::message(QWidget *parent, QMessageBox::Icon icon,
                                             const QString &title, const QString &text,
                                             QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, title, text, buttons, parent);
    box.setDefaultButton(defaultButton);
    if (box.exec() == -1)
        return QMessageBox::Cancel;
    return box.standardButton(box.clickedButton());
}

QMessageBox::StandardButton Prompts::information(QWidget *parent, const QString &title,
                                                 const QString &text)
{
    return message(parent, QMessageBox::Information, title, text);
}

QMessageBox::StandardButton Prompts::warning(QWidget *parent, const QString &title,
                                             const QString &text)
{
    return message(parent, QMessageBox::Warning, title, text);
}

QMessageBox::StandardButton Prompts::critical(QWidget *parent, const QString &title,
                                              const QString &text)
{
    return message(parent, QMessageBox::Critical, title, text);
}

QMessageBox::StandardButton Prompts::question(QWidget *parent, const QString &title,
                                              const QString &text,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton defaultButton)
{
    return message(parent, QMessageBox::Question, title, text, buttons, defaultButton);
}

QString Prompts::textInput(QWidget *parent, const QString &title, const QString &label,
                           QLineEdit::EchoMode mode, const QString &text, bool *ok)
{
    return QInputDialog::getText(parent, title, label, mode, text, ok);
}

int Prompts::intInput(QWidget *parent, const QString &title, const QString &label, int value,
                      int minimum, int maximum, int step, bool *ok)
{
    return QInputDialog::getInt(parent, title, label, value, minimum, maximum, step, ok);
}

QString Prompts::itemInput(QWidget *parent, const QString &title, const QString &label,
                           const QStringList &items, int current, bool editable, bool *ok)
{
    return QInputDialog::getItem(parent, title, label, items, current, editable, ok);
}

QFont Prompts::fontInput(QWidget *parent, const QFont &initial, bool *ok)
{
    return QFontDialog::getFont(ok, initial, parent);
}

QColor Prompts::colorInput(QWidget *parent, const QColor &initial)
{
    return QColorDialog::getColor(initial, parent);
}

int Prompts::execDialog(QDialog *dialog)
{
    return dialog->exec();
}

QAction *Prompts::execMenu(QMenu *menu, const QPoint &at)
{
    return menu->exec(at);
}
