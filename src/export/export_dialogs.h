#pragma once

#include <QString>

// The folder every export save-file dialog starts in, remembered in the per-user settings
// ("Export/LastDirectory") from the file the user last chose.
namespace ExportDialogs {

// The remembered folder while it exists, else the user's Documents folder.
QString lastDirectory();
// Remembers the absolute folder of `filePath` (a relative path counts from the current
// working folder).
void rememberDirectory(const QString &filePath);

} // namespace ExportDialogs

#include "export/session_exporter.h"

#include <QByteArray>
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

// The modal "Save Selection" dialog: the file format for the selected bytes (C source, hex
// dump, binary), the shape of a C array and a preview of the file's start. The C array
// options are kept in the per-user settings; the format is chosen anew each time.
class SelectionSaveDialog : public QDialog
{
    Q_OBJECT

public:
    enum Format : qint32 { CSource = 0, HexDump = 1, Binary = 2 };

    static constexpr int kPreviewLines = 64;
    static constexpr int kPreviewBytes = 1024;

    SelectionSaveDialog(const QByteArray &bytes, const QString &comment, const QString &sourceLabel,
                        QWidget *parent = nullptr);

    Format format() const;
    void setFormat(Format format);
    SessionExport::CArrayOptions cArrayOptions() const;
    void setCArrayOptions(const SessionExport::CArrayOptions &options);
    QString fileSuffix() const;
    QString fileFilter() const;
    QByteArray fileContents() const;
    QString previewText() const;

    static QString suffixFor(int format);
    static QString filterFor(int format);
    static SessionExport::CArrayOptions loadCArrayOptions();
    static void saveCArrayOptions(const SessionExport::CArrayOptions &options);

    void accept() override;

private:
    void refresh();
    QString hexDumpText(const QByteArray &bytes, bool withComment) const;

    QByteArray m_bytes;
    QString m_comment;
    QComboBox *formatCombo = nullptr;
    QLineEdit *arrayNameEdit = nullptr;
    QLabel *arrayNameNote = nullptr;
    QSpinBox *bytesPerLineSpin = nullptr;
    QComboBox *lengthCombo = nullptr;
    QCheckBox *stdintBox = nullptr;
    QCheckBox *staticBox = nullptr;
    QPlainTextEdit *previewEdit = nullptr;
};
