#pragma once

#include "ui/prompts.h"

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>

class QDialog;

namespace testsupport {

// A Prompts instance for tests: installed while it lives, it records every question the
// code asks and answers from a script queued by the test, so no modal window opens.
// A prompt with no queued answer is answered as a cancel (empty name, NoButton or the
// Escape button, ok = false, Rejected) and recorded as such, so a test sees it in calls().
class FakePrompts : public Prompts
{
public:
    enum class Kind {
        OpenFile,
        OpenFiles,
        SaveFile,
        Directory,
        Message,
        Text,
        Item,
        Dialog,
        Int,
        Font,
        Color,
        Menu
    };

    struct Call
    {
        Kind kind;
        QString title;  // caption or window title (a dialog's windowTitle())
        QString text;   // message text or input label; a file chooser's directory
        QString filter; // file filter; the item list joined by '\n'
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        bool answered = false;
        QString proposed; // the text a text input offered
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton; // of a message
        QPoint at; // where a menu was to open (global)
    };

    // One queued answer. For file choosers: `text` (the path, several joined by '\n' for
    // OpenFiles) and `filter` (the selected filter, optional). For messages: `button`.
    // For text, item and number inputs: `text` (a number input's value) and `ok`. For dialogs:
    // `dialog` fills the dialog in and returns its result (or `result` when no function is set).
    struct Answer
    {
        Kind kind;
        QString text;
        QString filter;
        QMessageBox::StandardButton button = QMessageBox::NoButton;
        bool ok = true;
        int result = 0;
        std::function<int(QDialog *)> dialog;
        std::function<QAction *(QMenu *)> menu; // chooses an action of the menu, or null
    };

    FakePrompts();
    ~FakePrompts() override;
    FakePrompts(const FakePrompts &) = delete;
    FakePrompts &operator=(const FakePrompts &) = delete;

    void answerFile(Kind kind, const QString &path, const QString &selectedFilter = {});
    void answerButton(QMessageBox::StandardButton button);
    void answerText(const QString &text, bool ok = true);
    void answerItem(const QString &item, bool ok = true);
    void answerInt(int value, bool ok = true);
    void answerDialog(std::function<int(QDialog *)> handler);
    void answerDialog(int result);
    // A chosen font (ok) or a cancel (not ok); a chosen colour, or an invalid one for a cancel.
    void answerFont(const QFont &font, bool ok = true);
    void answerColor(const QColor &color);
    void answerMenu(std::function<QAction *(QMenu *)> chooser);

    const QList<Call> &calls() const { return m_calls; }
    // Number of queued answers not yet used.
    int pending() const { return int(m_answers.size()); }
    void clear();

    QString openFileName(QWidget *parent, const QString &caption, const QString &directory,
                         const QString &filter, QString *selectedFilter) override;
    QStringList openFileNames(QWidget *parent, const QString &caption, const QString &directory,
                              const QString &filter, QString *selectedFilter) override;
    QString saveFileName(QWidget *parent, const QString &caption, const QString &directory,
                         const QString &filter, QString *selectedFilter) override;
    QString existingDirectory(QWidget *parent, const QString &caption,
                              const QString &directory) override;
    QMessageBox::StandardButton message(QWidget *parent, QMessageBox::Icon icon,
                                        const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override;
    QString textInput(QWidget *parent, const QString &title, const QString &label,
                      QLineEdit::EchoMode mode, const QString &text, bool *ok) override;
    // Records the offered value in `proposed` and the range as "min..max/step" in `filter`.
    int intInput(QWidget *parent, const QString &title, const QString &label, int value,
                 int minimum, int maximum, int step, bool *ok) override;
    QString itemInput(QWidget *parent, const QString &title, const QString &label,
                      const QStringList &items, int current, bool editable, bool *ok) override;
    QFont fontInput(QWidget *parent, const QFont &initial, bool *ok) override;
    QColor colorInput(QWidget *parent, const QColor &initial) override;
    int execDialog(QDialog *dialog) override;
    // Records the menu's object name in `text`; an unanswered menu closes without a choice.
    QAction *execMenu(QMenu *menu, const QPoint &at) override;

private:
    // Takes the next answer when it is of `kind`; records the call either way.
    bool take(Call call, Answer *answer);

    std::deque<Answer> m_answers;
    QList<Call> m_calls;
    Prompts *m_previous = nullptr;
};

} // namespace testsupport
