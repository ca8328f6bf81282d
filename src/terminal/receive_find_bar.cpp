#include "terminal/receive_find_bar.h"

#include "terminal/receive_renderer_layout.h"
#include "ui/wrapping_row_layout.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStyle>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

// Finds occurrences as QTextDocument::find does for a plain keyword (no-break spaces count
// as blanks, nothing crosses a block): block by block, keeping the text of the block it is
// in; or, once the rest of the document from some position has been read in one piece
// (`readFrom`), in that text, which is much faster for long stretches of short lines.
class ReceiveFindBar::Finder
{
public:
    Finder(QTextDocument *document, const QString &keyword, Qt::CaseSensitivity cs)
        : m_document(document), m_keyword(keyword), m_case(cs)
    {}

    // Reads the document from `from` to its end for the searches that start there or later.
    void readFrom(int from)
    {
        // A keyword holding a paragraph separator could match across blocks in one piece.
        if (m_keyword.contains(QChar::ParagraphSeparator))
            return;
        QTextCursor cursor(m_document);
        cursor.setPosition(std::clamp(from, 0, m_document->characterCount() - 1));
        m_textStart = cursor.position();
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        m_rest = cursor.selectedText();
        m_rest.replace(QChar::Nbsp, u' ');
        m_haveRest = true;
    }

    // The first occurrence that starts at `from` or later.
    bool next(int from, FindMatch *match)
    {
        if (m_haveRest && from >= m_textStart) {
            const qsizetype index = m_rest.indexOf(m_keyword, from - m_textStart, m_case);
            if (index < 0)
                return false;
            match->start = m_textStart + int(index);
            match->length = int(m_keyword.size());
            return true;
        }
        QTextBlock block = m_block;
        if (!block.isValid() || from < block.position() ||
            from >= block.position() + block.length())
            block = m_document->findBlock(from);
        int offset = block.isValid() ? from - block.position() : 0;
        while (block.isValid()) {
            if (block != m_block) {
                m_block = block;
                m_text = block.text();
                m_text.replace(QChar::Nbsp, u' ');
            }
            if (offset <= m_text.size()) {
                const int index = int(m_text.indexOf(m_keyword, offset, m_case));
                if (index >= 0) {
                    match->start = block.position() + index;
                    match->length = int(m_keyword.size());
                    return true;
                }
            }
            block = block.next();
            offset = 0;
        }
        return false;
    }

private:
    QTextDocument *m_document;
    QString m_keyword;
    Qt::CaseSensitivity m_case;
    QTextBlock m_block;
    QString m_text;
    bool m_haveRest = false;
    int m_textStart = 0;
    QString m_rest;
};

namespace {
// The current match's background; the other matches are drawn on #fff2a8.
constexpr QRgb kCurrentMatchColour = 0xffcc66;
// Characters of the needle the find field always has room for.
constexpr int kNeedleChars = 14;
} // namespace

ReceiveFindBar::ReceiveFindBar(QTextBrowser *view, QWidget *shortcutHost, QWidget *parent)
    : QWidget(parent), m_view(view)
{
    setObjectName(QStringLiteral("receiveFindBar"));
    // One line while it has room; in a narrow receive column (panes side by side, Quick
    // Settings shown) the check boxes, the count and the close button take a second line
    // rather than making the pane wider than the row gives it.
    auto *layout = new WrappingRowLayout(this);
    layout->setWrappedLinesRight(true);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    layout->addWidget(new QLabel(tr("Find"), this));
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("receiveFindEdit"));
    m_edit->setClearButtonEnabled(true);
    m_edit->setPlaceholderText(tr("Keyword"));
    // The buttons and boxes beside it keep their width in a narrow pane: the field keeps
    // room for a needle of kNeedleChars characters and its clear button.
    m_edit->setMinimumWidth(m_edit->fontMetrics().horizontalAdvance(QLatin1Char('0')) *
                                kNeedleChars +
                            m_edit->sizeHint().height());
    layout->addWidget(m_edit, 1);
    m_previousButton = new QPushButton(tr("Prev"), this);
    m_previousButton->setObjectName(QStringLiteral("receiveFindPreviousButton"));
    m_previousButton->setEnabled(false);
    m_previousButton->setToolTip(tr("Previous match (Shift+F3)"));
    layout->addWidget(m_previousButton);
    m_nextButton = new QPushButton(tr("Next"), this);
    m_nextButton->setObjectName(QStringLiteral("receiveFindNextButton"));
    m_nextButton->setEnabled(false);
    m_nextButton->setToolTip(tr("Next match (F3)"));
    layout->addWidget(m_nextButton);
    // The buttons may go below the style's least button width, down to what their words
    // need.
    for (QPushButton *button : {m_previousButton, m_nextButton})
        button->setMinimumWidth(
            button->fontMetrics().horizontalAdvance(button->text()) +
            2 * (style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                 style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button)));
    layout->addBreak();
    m_caseBox = new QCheckBox(tr("Case"), this);
    m_caseBox->setObjectName(QStringLiteral("receiveFindCaseBox"));
    layout->addWidget(m_caseBox);
    m_filterBox = new QCheckBox(tr("Filter"), this);
    m_filterBox->setObjectName(QStringLiteral("receiveFindFilterBox"));
    layout->addWidget(m_filterBox);
    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("receiveFindStatusLabel"));
    m_statusLabel->setMinimumWidth(48);
    m_statusLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(m_statusLabel);
    m_closeButton = new QToolButton(this);
    m_closeButton->setObjectName(QStringLiteral("receiveFindCloseButton"));
    m_closeButton->setText(QStringLiteral("\u2715"));
    m_closeButton->setAutoRaise(true);
    m_closeButton->setToolTip(tr("Close (Esc)"));
    layout->addWidget(m_closeButton);

    hide();

    connect(m_edit, &QLineEdit::textChanged, this, [this] {
        setCurrent(-1);
        refreshResults(true);
    });
    connect(m_edit, &QLineEdit::returnPressed, this, [this] { moveMatch(+1); });
    connect(m_previousButton, &QPushButton::clicked, this, [this] { moveMatch(-1); });
    connect(m_nextButton, &QPushButton::clicked, this, [this] { moveMatch(+1); });
    connect(m_caseBox, &QCheckBox::toggled, this, [this] { refreshResults(true); });
    connect(m_filterBox, &QCheckBox::toggled, this, [this] { refreshResults(true); });
    connect(m_closeButton, &QToolButton::clicked, this, &ReceiveFindBar::closeBar);

    auto *previousShortcut = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Return), m_edit,
                                           nullptr, nullptr, Qt::WidgetShortcut);
    connect(previousShortcut, &QShortcut::activated, this, [this] { moveMatch(-1); });
    QWidget *host = shortcutHost ? shortcutHost : this;
    auto *findShortcut =
        new QShortcut(QKeySequence::Find, host, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(findShortcut, &QShortcut::activated, this, &ReceiveFindBar::open);
    auto *nextShortcut = new QShortcut(QKeySequence::FindNext, host, nullptr, nullptr,
                                       Qt::WidgetWithChildrenShortcut);
    connect(nextShortcut, &QShortcut::activated, this, [this] { moveMatch(+1); });
    auto *backShortcut = new QShortcut(QKeySequence::FindPrevious, host, nullptr, nullptr,
                                       Qt::WidgetWithChildrenShortcut);
    connect(backShortcut, &QShortcut::activated, this, [this] { moveMatch(-1); });
    m_escapeShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), host, nullptr, nullptr,
                                     Qt::WidgetWithChildrenShortcut);
    m_escapeShortcut->setEnabled(false);
    connect(m_escapeShortcut, &QShortcut::activated, this, &ReceiveFindBar::closeBar);

    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setSingleShot(true);
    m_refreshTimer->setInterval(kRefreshDelayMs);
    connect(m_refreshTimer, &QTimer::timeout, this, [this] { refreshResults(false); });

    if (m_view) {
        connect(m_view->document(), &QTextDocument::contentsChange, this,
                &ReceiveFindBar::onContentsChange);
        connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this,
                &ReceiveFindBar::onViewMoved);
        m_view->viewport()->installEventFilter(this);
        connect(m_view, &QTextEdit::selectionChanged, this,
                &ReceiveFindBar::refreshSelectionColours);
    }

    updateStatus();
    m_built = true;
}

bool ReceiveFindBar::event(QEvent *event)
{
    if (m_built) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
            m_escapeShortcut->setEnabled(!isHidden());
            refreshResults(false);
            break;
        default:
            break;
        }
    }
    return QWidget::event(event);
}

bool ReceiveFindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (m_view && watched == m_view->viewport() && event->type() == QEvent::Resize)
        onViewMoved();
    return QWidget::eventFilter(watched, event);
}

void ReceiveFindBar::open()
{
    show();
    m_edit->setFocus(Qt::OtherFocusReason);
    m_edit->selectAll();
}

void ReceiveFindBar::closeBar()
{
    QWidget *focus = QApplication::focusWidget();
    const bool inside = focus && (focus == this || isAncestorOf(focus));
    hide();
    if (inside && m_view)
        m_view->setFocus();
}

bool ReceiveFindBar::active() const
{
    return !isHidden() && !m_edit->text().isEmpty();
}

void ReceiveFindBar::scheduleStreamRefresh()
{
    if (!m_refreshTimer->isActive())
        m_refreshTimer->start();
}

void ReceiveFindBar::noteTrimmedChars(int n)
{
    m_trimmed += n;
}

Qt::CaseSensitivity ReceiveFindBar::caseSensitivity() const
{
    return m_caseBox->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

void ReceiveFindBar::setCurrent(int index)
{
    m_current = index;
    m_anchor = index >= 0 && index < m_matches.size() ? m_matches.at(index).start : -1;
}

bool ReceiveFindBar::findText(const QString &text, bool last)
{
    show();
    {
        const QSignalBlocker blocker(m_edit);
        m_edit->setText(text);
    }
    setCurrent(-1);
    refreshResults(false);
    if (m_matches.isEmpty())
        return false;
    if (last) {
        setCurrent(int(m_matches.size()) - 1);
        updateHighlight();
        updateStatus();
    }
    revealCurrentMatch();
    return true;
}

void ReceiveFindBar::refreshResults(bool reveal)
{
    m_refreshTimer->stop();
    const QString keyword = isHidden() ? QString() : m_edit->text();
    const Qt::CaseSensitivity cs = caseSensitivity();
    // The current match's place, followed through trims, keeps the user on the same
    // occurrence while data arrives at the end and old data leaves the front.
    const int anchor = m_anchor;
    m_trimmed = 0;

    if (keyword.isEmpty() || !m_view) {
        m_matches.clear();
        m_searchValid = false;
    } else {
        if (m_searchValid && keyword == m_searchKeyword && cs == m_searchCase)
            searchChanged(keyword, cs);
        else
            searchAll(keyword, cs);
        m_searchValid = true;
        m_searchKeyword = keyword;
        m_searchCase = cs;
        m_cleanEnd = m_view->document()->characterCount();
        m_frontTrimmed = false;
        m_hostEnd = 0;
    }

    if (m_matches.isEmpty()) {
        setCurrent(-1);
    } else if (anchor >= 0) {
        const auto it =
            std::lower_bound(m_matches.cbegin(), m_matches.cend(), anchor,
                             [](const FindMatch &m, int position) { return m.start < position; });
        setCurrent(it == m_matches.cend() ? int(m_matches.size()) - 1
                                          : int(it - m_matches.cbegin()));
    } else {
        setCurrent(0);
    }

    applyFilter();
    updateHighlight();
    updateStatus();
    if (reveal && m_current >= 0)
        selectInView(m_matches.at(m_current));
}

void ReceiveFindBar::searchAll(const QString &keyword, Qt::CaseSensitivity cs)
{
    m_matches.clear();
    Finder finder(m_view->document(), keyword, cs);
    finder.readFrom(0);
    FindMatch match;
    int from = 0;
    while (finder.next(from, &match)) {
        m_matches << match;
        from = match.end();
    }
}

void ReceiveFindBar::searchChanged(const QString &keyword, Qt::CaseSensitivity cs)
{
    // m_matches holds what the last search found in the text that is still as it was
    // (positions already shifted by the trims); everything past m_cleanEnd is new.
    const QList<FindMatch> kept = m_matches;
    QList<FindMatch> found;
    Finder finder(m_view->document(), keyword, cs);
    // An occurrence that ends past the clean part can start this far before its end.
    const int cleanTail = std::max(0, m_cleanEnd - int(keyword.size()) + 1);
    int tailFrom = -1;
    if (!m_frontTrimmed) {
        found = kept;
        tailFrom = std::max(kept.isEmpty() ? 0 : kept.constLast().end(), cleanTail);
    } else {
        // Every occurrence in the unchanged text that the last search did not take starts
        // inside one it took. So the front is searched again until a match is one that
        // was kept (from there the chain is the same), or until no kept match and no cut
        // one is left to start inside.
        int hostEnd = m_hostEnd;
        qsizetype k = 0;
        int from = 0;
        FindMatch match;
        for (;;) {
            if (k >= kept.size() && from >= hostEnd) {
                tailFrom = std::max(from, cleanTail);
                break;
            }
            if (!finder.next(from, &match))
                break;
            while (k < kept.size() && kept.at(k).start < match.start) {
                hostEnd = std::max(hostEnd, kept.at(k).end());
                ++k;
            }
            if (k < kept.size() && kept.at(k).start == match.start) {
                found += kept.mid(k);
                tailFrom = std::max(found.constLast().end(), cleanTail);
                break;
            }
            found << match;
            from = match.end();
        }
    }
    if (tailFrom >= 0) {
        finder.readFrom(tailFrom);
        FindMatch match;
        while (finder.next(tailFrom, &match)) {
            found << match;
            tailFrom = match.end();
        }
    }
    m_matches = found;
}

void ReceiveFindBar::onContentsChange(int position, int removed, int added)
{
    const bool frontTrim = position == 0 && added == 0 && removed > 0;
    if (m_anchor >= 0) {
        if (frontTrim)
            m_anchor = std::max(0, m_anchor - removed);
        else if (m_anchor > position)
            // Text went or came before it; where its own text went, the next occurrence
            // after the change counts. (Appends at the end leave it alone.)
            m_anchor = m_anchor >= position + removed ? m_anchor + added - removed : position;
    }
    if (frontTrim) {
        if (m_highlightFrom >= 0) {
            m_highlightFrom = std::max(0, m_highlightFrom - removed);
            m_highlightTo = std::max(0, m_highlightTo - removed);
        }
        m_filterClean = std::max(0, m_filterClean - removed);
        m_filterFrontTrimmed = true;
    } else {
        m_filterClean = std::min(m_filterClean, position);
    }
    if (!m_searchValid)
        return;

    if (frontTrim) {
        qsizetype gone = 0;
        m_hostEnd = std::max(0, m_hostEnd - removed);
        while (gone < m_matches.size() && m_matches.at(gone).start < removed) {
            // A match cut by the trim: occurrences may start inside what is left of it.
            m_hostEnd = std::max(m_hostEnd, m_matches.at(gone).end() - removed);
            ++gone;
        }
        m_matches.remove(0, gone);
        for (FindMatch &match : m_matches)
            match.start -= removed;
        m_cleanEnd = std::max(0, m_cleanEnd - removed);
        m_frontTrimmed = true;
        if (m_current >= 0)
            m_current = m_current < gone ? -1 : m_current - int(gone);
    } else {
        m_cleanEnd = std::min(m_cleanEnd, position);
        while (!m_matches.isEmpty() && m_matches.constLast().end() > position)
            m_matches.removeLast();
        if (m_current >= m_matches.size())
            m_current = -1;
    }
}

void ReceiveFindBar::moveMatch(int step)
{
    if (isHidden() || m_edit->text().isEmpty()) {
        open();
        return;
    }
    if (m_matches.isEmpty()) {
        refreshResults(true);
        return;
    }
    const int count = int(m_matches.size());
    int next;
    if (m_current < 0)
        next = step < 0 ? count - 1 : 0;
    else
        next = ((m_current + step) % count + count) % count;
    setCurrent(next);
    updateHighlight();
    updateStatus();
    selectInView(m_matches.at(m_current));
}

void ReceiveFindBar::revealCurrentMatch()
{
    if (m_current >= 0 && m_current < m_matches.size())
        selectInView(m_matches.at(m_current));
}

void ReceiveFindBar::selectInView(const FindMatch &match)
{
    if (!m_view)
        return;
    // Opening the bar resized the view at once, while it still showed the end; the receive
    // layout would take it back there once it commits that size.
    if (auto *layout = qobject_cast<ReceiveTextLayout *>(m_view->document()->documentLayout()))
        layout->stopFollowingEnd();
    QTextCursor cursor(m_view->document());
    cursor.setPosition(match.start);
    cursor.setPosition(match.end(), QTextCursor::KeepAnchor);
    m_view->setTextCursor(cursor);
    m_view->ensureCursorVisible();
    refreshSelectionColours();
}

void ReceiveFindBar::refreshSelectionColours()
{
    if (!m_view)
        return;
    const QTextCursor cursor = m_view->textCursor();
    const bool on = !isHidden() && m_current >= 0 && m_current < m_matches.size() &&
                    cursor.selectionStart() == m_matches.at(m_current).start &&
                    cursor.selectionEnd() == m_matches.at(m_current).end();
    if (on == m_matchColoursShown)
        return;
    m_matchColoursShown = on;
    if (on) {
        m_viewHadPalette = m_view->testAttribute(Qt::WA_SetPalette);
        m_viewPalette = m_view->palette();
        QPalette palette = m_viewPalette;
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            palette.setBrush(group, QPalette::Highlight, QColor(kCurrentMatchColour));
            palette.setBrush(group, QPalette::HighlightedText, QColor(Qt::black));
        }
        m_view->setPalette(palette);
        return;
    }
    // A view that followed the application's palette follows it again.
    m_view->setPalette(m_viewHadPalette ? m_viewPalette : QPalette());
}

// The first shown block whose bottom lies below document height `y`, found by halving
// (the view's own hit test walks every block from the first, too slow for a view of
// 10 MiB on every scroll). Hidden blocks take no room and are stepped over.
QTextBlock ReceiveFindBar::blockAtY(qreal y) const
{
    QTextDocument *document = m_view->document();
    QAbstractTextDocumentLayout *layout = document->documentLayout();
    // The receive views' own layout knows every block's place without laying any out.
    if (const auto *light = qobject_cast<const ReceiveTextLayout *>(layout))
        return light->blockAtY(y);
    QTextBlock best = document->lastBlock();
    int lo = 0;
    int hi = document->blockCount(); // searched: [lo, hi)
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        QTextBlock block = document->findBlockByNumber(mid);
        int number = mid;
        while (block.isValid() && !block.isVisible() && number + 1 < hi) {
            block = block.next();
            ++number;
        }
        if (!block.isValid() || !block.isVisible()) {
            hi = mid;
        } else if (layout->blockBoundingRect(block).bottom() > y) {
            best = block;
            hi = mid;
        } else {
            lo = number + 1;
        }
    }
    return best;
}

void ReceiveFindBar::visibleRange(int *from, int *to, qreal margin) const
{
    const qreal top = m_view->verticalScrollBar()->value();
    const QTextBlock first = blockAtY(top - margin);
    const QTextBlock last = blockAtY(top + m_view->viewport()->height() + margin);
    *from = first.isValid() ? first.position() : 0;
    *to = last.isValid() ? last.position() + last.length() : m_view->document()->characterCount();
}

void ReceiveFindBar::updateHighlight()
{
    if (!m_view)
        return;
    QList<QTextEdit::ExtraSelection> selections;
    if (!isHidden() && !m_edit->text().isEmpty() && !m_matches.isEmpty()) {
        // One view height above and below, so a small scroll needs no renewal.
        visibleRange(&m_highlightFrom, &m_highlightTo, m_view->viewport()->height());
        QTextCharFormat other;
        other.setForeground(QBrush(Qt::black, Qt::SolidPattern));
        other.setBackground(QBrush(QColor(QStringLiteral("#fff2a8")), Qt::SolidPattern));
        QTextCharFormat current = other;
        current.setBackground(QBrush(QColor(kCurrentMatchColour), Qt::SolidPattern));
        auto it =
            std::lower_bound(m_matches.cbegin(), m_matches.cend(), m_highlightFrom,
                             [](const FindMatch &m, int position) { return m.end() <= position; });
        for (; it != m_matches.cend() && it->start < m_highlightTo; ++it) {
            QTextEdit::ExtraSelection selection;
            selection.cursor = QTextCursor(m_view->document());
            selection.cursor.setPosition(it->start);
            selection.cursor.setPosition(it->end(), QTextCursor::KeepAnchor);
            selection.format = int(it - m_matches.cbegin()) == m_current ? current : other;
            selections << selection;
        }
    } else {
        m_highlightFrom = -1;
        m_highlightTo = -1;
    }
    m_view->setExtraSelections(selections);
    refreshSelectionColours();
}

void ReceiveFindBar::onViewMoved()
{
    if (m_highlightFrom < 0 || !active())
        return;
    int top = 0;
    int bottom = 0;
    visibleRange(&top, &bottom, 0);
    if (top >= m_highlightFrom && bottom <= m_highlightTo)
        return;
    updateHighlight();
}

void ReceiveFindBar::applyFilter()
{
    if (!m_view)
        return;
    const QString keyword = m_edit->text();
    const bool on = !isHidden() && !keyword.isEmpty() && m_filterBox->isChecked();
    const Qt::CaseSensitivity cs = caseSensitivity();
    const QString onKeyword = on ? keyword : QString();
    const Qt::CaseSensitivity onCase = on ? cs : Qt::CaseInsensitive;
    QTextDocument *document = m_view->document();

    const bool sameFilter = m_filterApplied && on == m_filterOn && onKeyword == m_filterKeyword &&
                            onCase == m_filterCase;
    // With the filter off and unchanged every block is visible already.
    if (sameFilter && !on)
        return;
    QList<QTextBlock> toCheck;
    QTextBlock from = document->firstBlock();
    if (sameFilter) {
        if (m_filterFrontTrimmed)
            toCheck << document->firstBlock();
        from = m_filterClean < document->characterCount() ? document->findBlock(m_filterClean)
                                                          : QTextBlock();
    }

    QScrollBar *bar = m_view->verticalScrollBar();
    const bool atBottom = bar->value() == bar->maximum();
    int changedFrom = -1;
    int changedTo = -1;
    // The last block, the line still arriving, is never hidden: text appended to a hidden
    // block goes into hidden blocks, so everything received would stay unseen until the next
    // refresh, which would then lay all of it out at once.
    const QTextBlock lastBlock = document->lastBlock();
    auto check = [&](QTextBlock block) {
        const bool visible = !on || block == lastBlock || block.text().contains(onKeyword, onCase);
        if (block.isVisible() == visible)
            return;
        block.setVisible(visible);
        const int start = block.position();
        const int end = start + block.length();
        changedFrom = changedFrom < 0 ? start : std::min(changedFrom, start);
        changedTo = std::max(changedTo, end);
    };
    for (const QTextBlock &block : std::as_const(toCheck))
        if (!from.isValid() || block.position() < from.position())
            check(block);
    for (QTextBlock block = from; block.isValid(); block = block.next())
        check(block);

    m_filterApplied = true;
    m_filterOn = on;
    m_filterKeyword = onKeyword;
    m_filterCase = onCase;
    m_filterClean = document->characterCount();
    m_filterFrontTrimmed = false;

    if (changedFrom >= 0) {
        // Only the stretch whose visibility changed is laid out again.
        const int length = std::min(changedTo, document->characterCount()) - changedFrom;
        document->markContentsDirty(changedFrom, std::max(0, length));
        m_view->viewport()->update();
        if (atBottom)
            bar->setValue(bar->maximum());
    }
}

void ReceiveFindBar::updateStatus()
{
    const bool any = !m_matches.isEmpty();
    m_previousButton->setEnabled(any);
    m_nextButton->setEnabled(any);
    if (!isHidden() && !m_edit->text().isEmpty()) {
        m_statusLabel->setText(any ? tr("%1/%2").arg(m_current + 1).arg(m_matches.size())
                                   : QStringLiteral("0/0"));
    } else {
        m_statusLabel->clear();
    }
}
