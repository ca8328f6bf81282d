#pragma once

#include <QColor>
#include <QFont>
#include <QLineEdit>
#include <QMessageBox>
#include <QString>
#include <QStringList>

class QAction;
class QDialog;
class QMenu;
class QPoint;
class QWidget;

// The one road by which the program asks the user something in a modal window: file and
// folder choosers, message boxes, questions, text and item inputs, and running a dialog of
// its own. The default instance calls Qt's standard dialogs; a test installs its own
// (see tests/support/fake_prompts.h), so no modal window ever opens in a test and every
// branch after a question can be driven. Widgets call Prompts::instance(), never the
// static QFileDialog / QMessageBox / QInputDialog functions.
class Prompts
{
public:
    virtual ~Prompts();

    // The instance in use: the installed one, else the built-in one that calls Qt.
    static Prompts &instance();
    // Installs `prompts` (not owned; nullptr goes back to the built-in one). Returns the
    // instance that was installed before.
    static Prompts *setInstance(Prompts *prompts);

    // File choosers. An empty result means the user cancelled. `selectedFilter`, when
    // given, is read as the filter to preselect and receives the one the user chose.
    virtual QString openFileName(QWidget *parent, const QString &caption, const QString &directory,
                                 const QString &filter, QString *selectedFilter = nullptr);
    virtual QStringList openFileNames(QWidget *parent, const QString &caption,
                                      const QString &directory, const QString &filter,
                                      QString *selectedFilter = nullptr);
    virtual QString saveFileName(QWidget *parent, const QString &caption, const QString &directory,
                                 const QString &filter, QString *selectedFilter = nullptr);
    virtual QString existingDirectory(QWidget *parent, const QString &caption,
                                      const QString &directory);

    // Message boxes; the result is the button the user pressed (NoButton when closed
    // without one, Escape mapping as QMessageBox does).
    virtual QMessageBox::StandardButton
    message(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

    QMessageBox::StandardButton information(QWidget *parent, const QString &title,
                                            const QString &text);
    QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text);
    QMessageBox::StandardButton critical(QWidget *parent, const QString &title,
                                         const QString &text);
    // A question with the given buttons (default Yes | No).
    QMessageBox::StandardButton
    question(QWidget *parent, const QString &title, const QString &text,
             QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
             QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

    // One line of text; `ok` receives false when the user cancelled.
    virtual QString textInput(QWidget *parent, const QString &title, const QString &label,
                              QLineEdit::EchoMode mode, const QString &text, bool *ok);
    // A whole number in [minimum, maximum]; `ok` receives false when the user cancelled.
    virtual int intInput(QWidget *parent, const QString &title, const QString &label, int value,
                         int minimum, int maximum, int step, bool *ok);
    // One entry of a list; `ok` receives false when the user cancelled.
    virtual QString itemInput(QWidget *parent, const QString &title, const QString &label,
                              const QStringList &items, int current, bool editable, bool *ok);

    // A font, starting from `initial`; `ok` receives false when the user cancelled.
    virtual QFont fontInput(QWidget *parent, const QFont &initial, bool *ok);
    // A colour, starting from `initial`; an invalid colour means the user cancelled.
    virtual QColor colorInput(QWidget *parent, const QColor &initial);

    // Runs a dialog of the program's own modally and returns its result
    // (QDialog::Accepted / Rejected, or a done() code). A test's instance fills the dialog
    // in and returns an answer without entering a nested event loop.
    virtual int execDialog(QDialog *dialog);

    // Runs a popup menu modally at a global point and returns the chosen action (null when
    // closed without a choice). A test's instance answers without showing the menu.
    virtual QAction *execMenu(QMenu *menu, const QPoint &at);
};
