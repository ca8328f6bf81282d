#pragma once

#include <QList>
#include <QLoggingCategory>
#include <QString>

// Collects the log lines of the process while it lives (they still reach the previous
// handler), optionally with the debug lines of the program's categories switched on.
class LogCapture
{
public:
    struct Line
    {
        QtMsgType type;
        QString category;
        QString text;
    };

    explicit LogCapture(bool debugOn = false)
    {
        m_debugOn = debugOn;
        // A filter rather than rules: the tests' QT_LOGGING_RULES would override rules.
        if (debugOn)
            s_previousFilter = QLoggingCategory::installFilter(&LogCapture::filter);
        m_previous = qInstallMessageHandler(&LogCapture::handler);
        s_current = this;
    }
    ~LogCapture()
    {
        s_current = nullptr;
        qInstallMessageHandler(m_previous);
        if (m_debugOn)
            QLoggingCategory::installFilter(s_previousFilter);
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    const QList<Line> &lines() const { return m_lines; }
    // The texts of the lines of one type (and category, when given), in order.
    QStringList texts(QtMsgType type, const QString &category = {}) const
    {
        QStringList out;
        for (const Line &l : m_lines)
            if (l.type == type && (category.isEmpty() || l.category == category))
                out << l.text;
        return out;
    }
    bool contains(QtMsgType type, const QString &text) const { return texts(type).contains(text); }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (LogCapture *c = s_current) {
            c->m_lines.append({type, QString::fromLatin1(context.category), text});
            if (c->m_previous)
                c->m_previous(type, context, text);
        }
    }

    static void filter(QLoggingCategory *category)
    {
        if (s_previousFilter)
            s_previousFilter(category);
        if (qstrncmp(category->categoryName(), "vyn.", 4) == 0)
            category->setEnabled(QtDebugMsg, true);
    }

    inline static LogCapture *s_current = nullptr;
    inline static QLoggingCategory::CategoryFilter s_previousFilter = nullptr;
    QtMessageHandler m_previous = nullptr;
    QList<Line> m_lines;
    bool m_debugOn = false;
};
