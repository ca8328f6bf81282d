#pragma once

#include "scripting/script_window.h"

#include "port/utility.h"
#include "scripting/script_editor.h"
#include "scripting/script_runner.h"
#include "ui/text_colours.h"

#include "script_window_test_access.h"
#include "support/fake_prompts.h"
#include "support/test_support.h"
#include "terminal/serialportwidget_fixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>

#include <memory>
#include <vector>

namespace scriptwindowtest {

using Access = ScriptWindowTestAccess;
using testsupport::FakePrompts;

// Real port panes offered to the window through the two callbacks, as the main window
// offers its panes: the test changes `entries` and `focused` between refreshes.
struct Ports
{
    panetest::NoPorts noPorts;
    std::vector<std::unique_ptr<SerialPortWidget>> panes;
    QList<ScriptPortEntry> entries;
    SerialPortWidget *focused = nullptr;

    explicit Ports(int count)
    {
        for (int i = 0; i < count; ++i) {
            panes.push_back(std::make_unique<SerialPortWidget>());
            entries.append({panes.back().get(), QStringLiteral("%1: tty%1").arg(i + 1)});
        }
    }
    SerialPortWidget *pane(int i) const { return panes.at(size_t(i)).get(); }
    ScriptRunner *runner(int i) const { return pane(i)->scriptRunner(); }
    void install(ScriptWindow &window)
    {
        window.setPortProvider([this] { return entries; }, [this] { return focused; });
    }
};

// Starts a run on the pane's own runner, as the pane's startScript will once it hosts
// scripts (until then the test starts the runner the pane owns).
inline bool startRun(ScriptRunner *runner, const QString &name, const QString &source,
                     QString *error = nullptr, int *line = nullptr)
{
    QString e;
    int l = -1;
    const bool ok = runner->start(Script{name, source}, ScriptPortInfo{}, &e, &l);
    if (error)
        *error = e;
    if (line)
        *line = l;
    return ok;
}

inline bool waitEnded(ScriptRunner *runner, int timeoutMs = 10000)
{
    return testsupport::waitUntil([runner] { return !runner->isRunning(); }, timeoutMs);
}

template <typename T> T *child(const QWidget &window, const char *name)
{
    return window.findChild<T *>(QLatin1String(name));
}

inline QAbstractButton *button(const QWidget &window, const char *name)
{
    return child<QAbstractButton>(window, name);
}

inline QLabel *stateLabel(const QWidget &window)
{
    return child<QLabel>(window, "scriptStateLabel");
}

inline ScriptEditor *editor(const QWidget &window)
{
    return child<ScriptEditor>(window, "scriptEditor");
}

inline QPlainTextEdit *output(const QWidget &window)
{
    return child<QPlainTextEdit>(window, "scriptOutput");
}

// One paragraph of the output view as the user sees it.
struct Line
{
    QString text;
    QColor colour; // invalid: the view's own text colour
    bool italic = false;
    QString link;
    QString toolTip;
};

inline QList<Line> outputLines(const QWidget &window)
{
    QList<Line> lines;
    for (QTextBlock b = output(window)->document()->begin(); b.isValid(); b = b.next()) {
        Line line;
        line.text = b.text();
        const QTextCharFormat f =
            b.begin() != b.end() ? b.begin().fragment().charFormat() : b.charFormat();
        if (f.hasProperty(QTextFormat::ForegroundBrush))
            line.colour = f.foreground().color();
        line.italic = f.fontItalic();
        line.link = f.isAnchor() ? f.anchorHref() : QString();
        line.toolTip = f.toolTip();
        lines.append(line);
    }
    if (lines.size() == 1 && lines.first().text.isEmpty())
        lines.clear();
    return lines;
}

inline QStringList outputTexts(const QWidget &window)
{
    QStringList texts;
    for (const Line &line : outputLines(window))
        texts << line.text;
    return texts;
}

// The window's two derived colours, restated from the output view's palette.
inline QColor expectedErrorColour(const QWidget &window)
{
    const QPalette p = output(window)->palette();
    const QColor preferred = TextColours::isDark(p) ? QColor(255, 107, 107) : QColor(198, 40, 40);
    return TextColours::readableTextColor(preferred, p.color(QPalette::Base),
                                          p.color(QPalette::Text), 3.0);
}

inline QColor expectedMutedColour(const QWidget &window)
{
    const QPalette p = output(window)->palette();
    const QColor base = p.color(QPalette::Base);
    const QColor text = p.color(QPalette::Text);
    const QColor mixed = QColor::fromRgbF(float(0.65 * text.redF() + 0.35 * base.redF()),
                                          float(0.65 * text.greenF() + 0.35 * base.greenF()),
                                          float(0.65 * text.blueF() + 0.35 * base.blueF()));
    return TextColours::readableTextColor(mixed, base, text, 3.0);
}

// What a message box showed, for the test to look at after the prompt was answered.
struct Box
{
    QString title;
    QString text;
    QString informative;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QList<QMessageBox::ButtonRole> roles;
    QString defaultButton;
    QString escapeButton;
    Qt::TextFormat format = Qt::AutoText;

    // "text=role" for every button, sorted: the platform's button box orders them itself.
    QStringList buttonRoles() const
    {
        QStringList out;
        for (int i = 0; i < buttons.size(); ++i) {
            const char *role = roles.at(i) == QMessageBox::AcceptRole        ? "accept"
                               : roles.at(i) == QMessageBox::RejectRole      ? "reject"
                               : roles.at(i) == QMessageBox::DestructiveRole ? "destructive"
                                                                             : "other";
            out << buttons.at(i) + u'=' + QLatin1String(role);
        }
        out.sort();
        return out;
    }
};

// A dialog answer that records the message box and clicks the button with `text` (none
// when empty: the box is closed without a button, as Escape does without an escape button).
inline std::function<int(QDialog *)> clickButton(const QString &text, Box *seen = nullptr)
{
    return [text, seen](QDialog *dialog) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        if (!box)
            return int(QDialog::Rejected);
        QAbstractButton *target = nullptr;
        Box b;
        b.title = box->windowTitle();
        b.text = box->text();
        b.informative = box->informativeText();
        b.icon = box->icon();
        b.format = box->textFormat();
        for (QAbstractButton *button : box->buttons()) {
            b.buttons << button->text();
            b.roles << box->buttonRole(button);
            if (button->text() == text)
                target = button;
        }
        b.defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        b.escapeButton = box->escapeButton() ? box->escapeButton()->text() : QString();
        if (seen)
            *seen = b;
        if (target)
            target->click();
        return box->result();
    };
}

inline ScriptLibrary libraryOf(const QStringList &names)
{
    ScriptLibrary library;
    for (const QString &name : names)
        library.scripts.append({name, QStringLiteral("print(\"%1\")\n").arg(name)});
    return library;
}

inline QStringList namesOf(const ScriptLibrary &library)
{
    QStringList names;
    for (const Script &s : library.scripts)
        names << s.name;
    return names;
}

} // namespace scriptwindowtest
