/*
 * Builds a strip that stays hidden until a notice arrives and then works through a queue, one
 * notice at a time. enqueue adds at the tail and starts the display only on an idle bar; the close
 * button runs showNext, which moves the head of m_pending into the m_current members and the
 * widgets. An m_currentKind below 0 marks the bar idle, so callers have to pass kinds of 0 or
 * more.
 */
#include "app/quota_info_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

QuotaInfoBar::QuotaInfoBar(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("quotaInfoBar"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 4, 4);

    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("quotaInfoText"));
    m_text->setWordWrap(true);
    // Plain text keeps notice wording that contains tags from being rendered as rich text.
    m_text->setTextFormat(Qt::PlainText);
    m_action = new QPushButton(this);
    m_action->setObjectName(QStringLiteral("quotaInfoAction"));
    m_action->setAutoDefault(false);
    m_action->hide();
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("quotaInfoClose"));
    m_close->setAutoRaise(true);
    m_close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    m_close->setToolTip(tr("Close"));
    layout->addWidget(m_text, 1);
    layout->addWidget(m_action, 0);
    layout->addWidget(m_close, 0);

    connect(m_action, &QPushButton::clicked, this, [this] { emit actionTriggered(m_currentKind); });
    connect(m_close, &QToolButton::clicked, this, &QuotaInfoBar::showNext);
    hide();
}

void QuotaInfoBar::enqueue(int kind, const QString &text, const QString &actionText)
{
    m_pending.append(Item{kind, text, actionText});
    // While another notice is up the new one only waits; a later close brings it up.
    if (m_currentKind < 0)
        showNext();
}

void QuotaInfoBar::showNext()
{
    if (m_pending.isEmpty()) {
        m_currentKind = -1;
        m_currentText.clear();
        m_currentActionText.clear();
        m_text->clear();
        m_action->setText(QString());
        m_action->hide();
        hide();
        return;
    }
    const Item next = m_pending.takeFirst();
    m_currentKind = next.kind;
    m_currentText = next.text;
    m_currentActionText = next.actionText;
    m_text->setText(next.text);
    m_action->setText(next.actionText);
    m_action->setVisible(!next.actionText.isEmpty());
    show();
}
