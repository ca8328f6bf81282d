#pragma once

#include <QFrame>
#include <QList>
#include <QString>

class QLabel;
class QPushButton;
class QToolButton;

// A strip above the panes for notices that stay until the user closes them. One notice is
// shown at a time; the rest wait in the order they came. A notice may name an action,
// shown as a button that reports the notice's kind and leaves the notice up.
class QuotaInfoBar : public QFrame
{
    Q_OBJECT

public:
    struct Item
    {
        int kind = 0;
        QString text;
        QString actionText; // empty: no action button
    };

    explicit QuotaInfoBar(QWidget *parent = nullptr);

    void enqueue(int kind, const QString &text, const QString &actionText = QString());
    int currentKind() const { return m_currentKind; }
    QString currentText() const { return m_currentText; }
    QString currentActionText() const { return m_currentActionText; }
    const QList<Item> &pending() const { return m_pending; }

public slots:
    // Shows the oldest waiting notice, or hides the bar when none is left.
    void showNext();

signals:
    void actionTriggered(int kind);

private:
    QLabel *m_text = nullptr;
    QPushButton *m_action = nullptr;
    QToolButton *m_close = nullptr;
    int m_currentKind = -1;
    QString m_currentText;
    QString m_currentActionText;
    QList<Item> m_pending;
};
