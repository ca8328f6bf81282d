#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

#include <memory>

class QTextDocument;

// A label whose rich text names its own colours (a status text in green or red) and that
// draws each such colour readable on the label's background: a colour under
// TextColours::kReadableContrast is drawn in a shade of it that reaches the ratio
// (TextColours::readableShade). text() stays the text as it was set; only the painting
// differs. A text whose colours all read well, or that names none, is drawn by QLabel, and
// so is one far longer than a bar can show (it is not parsed at every paint).
class ReadableLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ReadableLabel(QWidget *parent = nullptr);
    ~ReadableLabel() override;

    // The colour a named colour of the text is drawn in, on this label's background.
    QColor shownColour(const QColor &named) const;
    // Whether the text names a colour that is drawn in another shade.
    bool drawsOtherShades() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The text laid out with its colours made readable, or null when none needed it;
    // rebuilt when the text, the font or the colours changed.
    QTextDocument *shadedDocument() const;

    mutable std::unique_ptr<QTextDocument> m_shaded;
    mutable bool m_shadedValid = false;
    mutable QString m_shadedText;
    mutable QColor m_shadedBackground;
    mutable QColor m_shadedForeground;
    mutable QString m_shadedFont;
};
