#include "ui/prompts.h"

#include <QColorDialog>
#include <QFontDialog>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFontMetrics>
#include <QInputDialog>
#include <QMenu>
#include <QPointer>
#include <QScreen>

#include <algorithm>

namespace {
Prompts *g_installed = nullptr;

// Room that the window frame's title bar takes besides the title, in lines of its font: the
// window's icon and its buttons (an input dialog gets close and often minimise and
// maximise) and the padding between them.
constexpr int kTitleBarRoomLines = 8;

// The window manager draws the title in the frame and cuts one longer than the dialog is
// wide ("Set Po…olumn" over a spin box): the dialog is made wide enough for its title and
// the frame's buttons, as QMessageBox does for its own title, though never wider than the
// screen it opens on.
void fitTitle(QInputDialog &dialog)
{
    // Window managers draw titles in a bold face of about the program's size.
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const QFontMetrics metrics(font);
    int wanted =
        metrics.horizontalAdvance(dialog.windowTitle()) + kTitleBarRoomLines * metrics.height();
    QWidget *parent = dialog.parentWidget();
    if (QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        wanted = std::min(wanted, screen->availableGeometry().width());
    // The dialog's layout fixes its least size to its contents' (the size hint builds the
    // layout); a width given before it is shown is kept when it opens.
    const QSize hint = dialog.sizeHint();
    if (hint.width() < wanted)
        dialog.resize(wanted, hint.height());
}

// Runs an input dialog whose title fits and answers as QInputDialog's getText, getInt and
// getItem do. The dialog is guarded: a parent closed while it is open takes it along.
template <typename Value, typename Read>
Value runInput(QInputDialog *created, const Value &cancelled, Read read, bool *ok)
{
    const QPointer<QInputDialog> dialog(created);
    fitTitle(*dialog);
    const bool accepted = dialog->exec() == QDialog::Accepted && dialog;
    if (ok)
        *ok = accepted;
    const Value value = accepted ? read(*dialog) : cancelled;
    delete dialog.data();
    return value;
}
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
    auto *dialog = new QInputDialog(parent);
    dialog->setWindowTitle(title);
    dialog->setLabelText(label);
    dialog->setTextValue(text);
    dialog->setTextEchoMode(mode);
    const auto read = [](QInputDialog &d) { return d.textValue(); };
    return runInput(dialog, QString(), read, ok);
}

int Prompts::intInput(QWidget *parent, const QString &title, const QString &label, int value,
                      int minimum, int maximum, int step, bool *ok)
{
    auto *dialog = new QInputDialog(parent);
    dialog->setWindowTitle(title);
    dialog->setLabelText(label);
    dialog->setIntRange(minimum, maximum);
    dialog->setIntValue(value);
    dialog->setIntStep(step);
    const auto read = [](QInputDialog &d) { return d.intValue(); };
    return runInput(dialog, value, read, ok);
}

QString Prompts::itemInput(QWidget *parent, const QString &title, const QString &label,
                           const QStringList &items, int current, bool editable, bool *ok)
{
    const QString text = items.value(current);
    auto *dialog = new QInputDialog(parent);
    dialog->setWindowTitle(title);
    dialog->setLabelText(label);
    dialog->setComboBoxItems(items);
    dialog->setTextValue(text);
    dialog->setComboBoxEditable(editable);
    const auto read = [](QInputDialog &d) { return d.textValue(); };
    return runInput(dialog, text, read, ok);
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
