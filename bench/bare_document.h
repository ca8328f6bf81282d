#pragma once

// The same characters in a bare text document: no view, no layout, no undo stack. Put
// beside a view's figures, it tells what the document itself costs (its text buffer, its
// blocks and fragments, its removals) and what the view adds on top. Header only.
#include "support/peak_memory.h"

#include <QElapsedTimer>
#include <QString>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace baredocument {

// A document as a receive view's is set up, less the view: no undo stack.
inline void prepare(QTextDocument &document)
{
    document.setUndoRedoEnabled(false);
}

// Appends `text` at the end in pieces of `piece` characters, each in an edit of its own, as
// a receive view's appends go, with the character format a receive view gives its text.
// Returns the nanoseconds it took.
inline qint64 append(QTextDocument &document, QStringView text, qsizetype piece)
{
    QTextCharFormat format;
    format.setFontStyleStrategy(QFont::PreferNoShaping);
    QElapsedTimer t;
    t.start();
    for (qsizetype at = 0; at < text.size(); at += piece) {
        QTextCursor cursor(&document);
        cursor.beginEditBlock();
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text.mid(at, piece).toString(), format);
        cursor.endEditBlock();
    }
    return t.nsecsElapsed();
}

// Removes the first `n` characters in one edit, as a receive view's trim does; milliseconds.
inline double removeFront(QTextDocument &document, int n)
{
    QElapsedTimer t;
    t.start();
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    cursor.setPosition(0);
    cursor.setPosition(std::min(n, document.characterCount() - 1), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
    return double(t.nsecsElapsed()) / 1e6;
}

// A bare document fed `chars` characters of `text` (taken round and round) in pieces of
// `piece`, with half of `budget` removed from the front whenever it holds more than
// `budget`, as a receive view keeps its budget: its peak resident memory over the start,
// and the time its appends and its removals took.
struct Cycle
{
    qint64 peakKiB = 0;
    qint64 appendNs = 0;
    double worstRemoveMs = 0;
    int removals = 0;
};

inline Cycle cycle(QStringView text, qint64 chars, qsizetype piece, int budget)
{
    Cycle figures;
    if (text.isEmpty())
        return figures;
    const qint64 startKiB = testsupport::residentKiB();
    testsupport::resetPeakResident();
    {
        QTextDocument document;
        prepare(document);
        for (qint64 fed = 0; fed < chars;) {
            const qsizetype at = qsizetype(fed % text.size());
            const QStringView next = text.mid(at, std::min<qint64>(piece, text.size() - at));
            figures.appendNs += append(document, next, piece);
            fed += next.size();
            if (document.characterCount() > budget) {
                figures.worstRemoveMs =
                    std::max(figures.worstRemoveMs, removeFront(document, budget / 2));
                ++figures.removals;
            }
        }
        figures.peakKiB = testsupport::peakResidentKiB() - startKiB;
    }
    return figures;
}

} // namespace baredocument
