/*
 * Plays the user for modal prompts in tests. The answer functions append to one queue, and each
 * prompt override builds a call record and passes it to take(), which logs it and hands out the
 * front answer only if its kind matches. Answers must therefore be queued in the order the code
 * under test asks. Fonts, colours and numbers travel through the queue as text and are parsed back
 * by the override that uses them.
 */
#include "support/fake_prompts.h"

#include <QDialog>
#include <QMenu>

namespace testsupport {

// Keeps the instance it displaced for the destructor to reinstall, so nested fakes must be
// destroyed in reverse order of construction.
FakePrompts::FakePrompts() : m_previous(Prompts::setInstance(this)) {}

FakePrompts::~FakePrompts()
{
    Prompts::setInstance(m_previous);
}

void FakePrompts::answerFile(Kind kind, const QString &path, const QString &selectedFilter)
{
    Answer a{kind, path, selectedFilter};
    m_answers.push_back(a);
}

void FakePrompts::answerButton(QMessageBox::StandardButton button)
{
    Answer a{Kind::Message};
    a.button = button;
    m_answers.push_back(a);
}

void FakePrompts::answerText(const QString &text, bool ok)
{
    Answer a{Kind::Text, text};
    a.ok = ok;
    m_answers.push_back(a);
}

void FakePrompts::answerItem(const QString &item, bool ok)
{
    Answer a{Kind::Item, item};
    a.ok = ok;
    m_answers.push_back(a);
}

void FakePrompts::answerInt(int value, bool ok)
{
    // The range is unknown here, so intInput() clamps later: 500 queued for a 1..100 prompt comes
    // back as 100.
    Answer a{Kind::Int, QString::number(value)};
    a.ok = ok;
    m_answers.push_back(a);
}

void FakePrompts::answerDialog(std::function<int(QDialog *)> handler)
{
    Answer a{Kind::Dialog};
    a.dialog = std::move(handler);
    m_answers.push_back(a);
}

void FakePrompts::answerDialog(int result)
{
    Answer a{Kind::Dialog};
    a.result = result;
    m_answers.push_back(a);
}

void FakePrompts::answerFont(const QFont &font, bool ok)
{
    Answer a{Kind::Font};
    a.text = font.toString();
    a.ok = ok;
    m_answers.push_back(a);
}

void FakePrompts::answerColor(const QColor &color)
{
    Answer a{Kind::Color};
    // The ARGB form keeps the alpha, so half-transparent red survives as #80ff0000; an empty text
    // stands for the invalid colour and colorInput() reads it as a cancel.
    a.text = color.isValid() ? color.name(QColor::HexArgb) : QString();
    m_answers.push_back(a);
}

QFont FakePrompts::fontInput(QWidget *, const QFont &initial, bool *ok)
{
    Call call{Kind::Font};
    call.proposed = initial.toString();
    Answer answer;
    // take() comes first in the condition, so a scripted cancel is still recorded and uses up its
    // answer.
    if (!take(call, &answer) || !answer.ok) {
        *ok = false;
        return initial;
    }
    *ok = true;
    QFont font;
    font.fromString(answer.text);
    return font;
}

QColor FakePrompts::colorInput(QWidget *, const QColor &initial)
{
    Call call{Kind::Color};
    call.proposed = initial.isValid() ? initial.name(QColor::HexArgb) : QString();
    Answer answer;
    if (!take(call, &answer) || answer.text.isEmpty())
        return QColor();
    return QColor(answer.text);
}

void FakePrompts::answerMenu(std::function<QAction *(QMenu *)> chooser)
{
    Answer a{Kind::Menu};
    a.menu = std::move(chooser);
    m_answers.push_back(a);
}

void FakePrompts::clear()
{
    m_answers.clear();
    m_calls.clear();
}

bool FakePrompts::take(Call call, Answer *answer)
{
    // An answer of another kind stays at the front and blocks those behind it: with Text then
    // Message queued, a message prompt goes unanswered and both remain pending.
    call.answered = !m_answers.empty() && m_answers.front().kind == call.kind;
    m_calls << call;
    if (!call.answered)
        return false;
    *answer = m_answers.front();
    m_answers.pop_front();
    return true;
}

QString FakePrompts::openFileName(QWidget *, const QString &caption, const QString &directory,
                                  const QString &filter, QString *selectedFilter)
{
    Answer a;
    if (!take({Kind::OpenFile, caption, directory, filter}, &a))
        return {};
    // A filter is written back only when the answer names one; otherwise the caller's value stays
    // as it was.
    if (selectedFilter && !a.filter.isEmpty())
        *selectedFilter = a.filter;
    return a.text;
}

QStringList FakePrompts::openFileNames(QWidget *, const QString &caption, const QString &directory,
                                       const QString &filter, QString *selectedFilter)
{
    Answer a;
    if (!take({Kind::OpenFiles, caption, directory, filter}, &a))
        return {};
    if (selectedFilter && !a.filter.isEmpty())
        *selectedFilter = a.filter;
    // Splitting an empty string would give a list holding one empty name, so an empty path yields
    // an empty list instead.
    return a.text.isEmpty() ? QStringList() : a.text.split(u'\n');
}

QString FakePrompts::saveFileName(QWidget *, const QString &caption, const QString &directory,
                                  const QString &filter, QString *selectedFilter)
{
    Answer a;
    if (!take({Kind::SaveFile, caption, directory, filter}, &a))
        return {};
    if (selectedFilter && !a.filter.isEmpty())
        *selectedFilter = a.filter;
    return a.text;
}

QString FakePrompts::existingDirectory(QWidget *, const QString &caption, const QString &directory)
{
    Answer a;
    if (!take({Kind::Directory, caption, directory, {}}, &a))
        return {};
    return a.text;
}

QMessageBox::StandardButton FakePrompts::message(QWidget *, QMessageBox::Icon icon,
                                                 const QString &title, const QString &text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton)
{
    Call call{Kind::Message, title, text, {}, icon, buttons};
    call.defaultButton = defaultButton;
    Answer a;
    if (take(call, &a))
        return a.button;
    // Unanswered: what Escape would give, as QMessageBox picks its escape button.
    for (auto b : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Abort, QMessageBox::Close,
                   QMessageBox::Ok}) {
        // The first match in list order wins: Yes and No offered gives No, Ok and Cancel gives
        // Cancel.
        if (buttons.testFlag(b))
            return b;
    }
    return QMessageBox::NoButton;
}

QString FakePrompts::textInput(QWidget *, const QString &title, const QString &label,
                               QLineEdit::EchoMode, const QString &text, bool *ok)
{
    Answer a;
    Call call{Kind::Text, title, label};
    call.proposed = text;
    const bool answered = take(call, &a);
    if (ok)
        *ok = answered && a.ok;
    // An accepted empty text and a cancel both return an empty string; only ok tells them apart.
    return answered && a.ok ? a.text : QString();
}

int FakePrompts::intInput(QWidget *, const QString &title, const QString &label, int value,
                          int minimum, int maximum, int step, bool *ok)
{
    Answer a;
    Call call{Kind::Int, title, label,
              QStringLiteral("%1..%2/%3").arg(minimum).arg(maximum).arg(step)};
    call.proposed = QString::number(value);
    const bool answered = take(call, &a);
    const bool accepted = answered && a.ok;
    if (ok)
        *ok = accepted;
    // A cancelled number input gives back the value it offered, as the real one does.
    return accepted ? qBound(minimum, a.text.toInt(), maximum) : value;
}

QString FakePrompts::itemInput(QWidget *, const QString &title, const QString &label,
                               const QStringList &items, int, bool, bool *ok)
{
    Answer a;
    const bool answered = take({Kind::Item, title, label, items.join(u'\n')}, &a);
    if (ok)
        *ok = answered && a.ok;
    return answered && a.ok ? a.text : QString();
}

int FakePrompts::execDialog(QDialog *dialog)
{
    Answer a;
    if (!take({Kind::Dialog, dialog->windowTitle(), dialog->objectName(), {}}, &a))
        return QDialog::Rejected;
    // The dialog is not executed here; the handler runs at once on a copy already taken off the
    // queue, so a prompt it raises gets the next answer.
    const int result = a.dialog ? a.dialog(dialog) : a.result;
    // Lets dialog->result() agree with the returned value; setResult() itself emits no finished()
    // or accepted().
    dialog->setResult(result);
    return result;
}

QAction *FakePrompts::execMenu(QMenu *menu, const QPoint &at)
{
    Answer a;
    Call call{Kind::Menu, menu->title(), menu->objectName(), {}};
    call.at = at;
    if (!take(call, &a))
        return nullptr;
    // The chosen action is returned without being triggered, so code waiting for triggered() sees
    // nothing unless the chooser triggers it.
    return a.menu ? a.menu(menu) : nullptr;
}

} // namespace testsupport
