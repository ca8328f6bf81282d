#include "terminal/receive_find_bar.h"

ReceiveFindBar::ReceiveFindBar(QTextBrowser *view, QWidget *shortcutHost, QWidget *parent)
    : QWidget(parent), m_view(view)
{
    Q_UNUSED(shortcutHost);
    hide();
}

void ReceiveFindBar::noteTrimmedChars(int n)
{
    m_trimmed += n;
}
