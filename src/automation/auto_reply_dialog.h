#pragma once

#include "automation/auto_reply_codec.h"
#include "automation/auto_reply_engine.h"

#include <QDialog>
#include <QList>
#include <QString>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

// The translated display name of a match kind ("Text", "Hex", "Wildcard", "Regular
// expression"); an empty text for any other value.
QString matchName(AutoReplyMatch match);

// The modal editor of one auto-reply rule. Beside the fields it shows live what the rule
// will do in the port's encodings: a syntax hint for the match kind, whether the pattern
// compiles (for plain text, the bytes it matches) and the bytes the reply sends, or why not.
// OK is enabled only while both the pattern and the reply are usable, so an accepted rule
// always compiles in the encodings it was checked with. It touches no port and no engine.
class AutoReplyRuleDialog : public QDialog
{
    Q_OBJECT

public:
    AutoReplyRuleDialog(const AutoReplyRule &rule, const QString &receiveEncoding,
                        const QString &sendEncoding, QWidget *parent = nullptr);

    // The rule as the fields now stand; the enabled flag is the one the editor was opened on.
    AutoReplyRule rule() const;

private:
    void refresh();

    QString m_receiveEncoding;
    QString m_sendEncoding;
    bool m_enabled = true;

    QLineEdit *m_nameEdit = nullptr;
    QComboBox *m_matchBox = nullptr;
    QLineEdit *m_patternEdit = nullptr;
    QLabel *m_syntaxHint = nullptr;
    QLabel *m_patternPreview = nullptr;
    QComboBox *m_formatBox = nullptr;
    QLineEdit *m_replyEdit = nullptr;
    QComboBox *m_checksumBox = nullptr;
    QLabel *m_replyPreview = nullptr;
    QSpinBox *m_delayBox = nullptr;
    QSpinBox *m_everyNBox = nullptr;
    QSpinBox *m_dropBox = nullptr;
    QSpinBox *m_stopAfterBox = nullptr;
    QPushButton *m_okButton = nullptr;
};

// The modal dialog in which the user edits one pane's auto-reply rules: the ordered list
// (list order is matching priority) with an On box and the hit count of each rule, the
// play-dead and note switches, and a "Try it" box that runs the rules offline on pasted
// input with an engine of its own. It edits a copy: the caller reads config() after an
// accepted run and installs it itself. The pane's engine is read once, for the hit counts.
class AutoReplyDialog : public QDialog
{
    Q_OBJECT

public:
    // Rules kept at most: as many as the storage keeps.
    static constexpr int kMaxRules = AutoReplyCodec::kMaxRules;

    AutoReplyDialog(const QString &title, const AutoReplyConfig &config,
                    const AutoReplyEngine *engine, const QString &receiveEncoding,
                    const QString &sendEncoding, QWidget *parent = nullptr);

    // The working copy, with play dead and show notes read from their boxes now.
    AutoReplyConfig config() const;

private:
    int currentRow() const;
    void selectRow(int row);
    void rebuildTable();
    void scheduleRebuild();
    void updateButtons();
    void addRule();
    void editRule(int row);
    void duplicateRule();
    void removeRule();
    void moveRule(int delta);
    void onItemChanged(int row, int column);
    void runTest();

    AutoReplyConfig m_config;
    QList<int> m_hits;
    QString m_receiveEncoding;
    QString m_sendEncoding;
    bool m_rebuilding = false;
    bool m_rebuildQueued = false;

    QCheckBox *m_playDeadBox = nullptr;
    QCheckBox *m_notesBox = nullptr;
    QTableWidget *m_table = nullptr;
    QPushButton *m_editButton = nullptr;
    QPushButton *m_duplicateButton = nullptr;
    QPushButton *m_removeButton = nullptr;
    QPushButton *m_moveUpButton = nullptr;
    QPushButton *m_moveDownButton = nullptr;
    QLineEdit *m_testInput = nullptr;
    QCheckBox *m_testHexBox = nullptr;
    QPlainTextEdit *m_testResult = nullptr;
};
