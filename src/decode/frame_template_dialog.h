#pragma once

#include "decode/decoded_frame.h"
#include "decode/frame_template.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QPushButton;
class QSpinBox;
class QStringListModel;
class QTableWidget;
class QTreeWidget;
class QWidget;

// The modal editor of the application's frame template list: a list of all templates beside
// a form for one (name, framing, checksum, fields table), a test area that decodes pasted hex
// with the form as it stands, and OK only when every template validates under a unique name.
// It edits a copy; the caller reads templates(), renames() and removed() after acceptance and
// hands the list and the name changes on. It asks no questions: every problem is shown in its
// own error label.
class FrameTemplateDialog : public QDialog
{
    Q_OBJECT

public:
    explicit FrameTemplateDialog(const QList<FrameTemplate> &templates, QWidget *parent = nullptr);
    ~FrameTemplateDialog() override;

    QList<FrameTemplate> templates() const { return m_templates; }
    // Name at opening -> present name, for each template of the opening list renamed here.
    QHash<QString, QString> renames() const;
    // Names at opening of the templates deleted here, in opening order.
    QStringList removed() const;
    // Decodes the hex text with the template as the form holds it, without storing it; fills
    // the results list and returns its lines.
    QStringList runTest(const QString &hex);

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildUi();
    QWidget *buildFramingGroup();
    QWidget *buildChecksumGroup();
    QWidget *buildFieldsGroup();
    QWidget *buildTestGroup();

    void refreshList();
    void loadTemplate(int index);
    bool storeCurrent(QString *error);
    bool collectForm(FrameTemplate *t, QString *error) const;
    void updateFramingRows();
    void updateChecksumRows();

    void addTemplate();
    void duplicateTemplate();
    void removeTemplate();
    void moveTemplate(int delta);
    void onTemplateSelected(int row);
    void onNameEdited(const QString &text);
    void showError(const QString &text);
    void selectRow(int row);
    QList<QString> workingNames() const;

    void appendFieldRow(const FieldSpec &field);
    void readFieldRows(QList<FieldSpec> *fields, QStringList *messages) const;
    void addField();
    void removeField();
    void moveField(int delta);
    void onTestResultSelected(int row);

    // The working list, its origins (name at opening, empty for templates made here) and the
    // names at opening.
    QList<FrameTemplate> m_templates;
    QStringList m_origins;
    QStringList m_openingNames;
    int m_current = -1;
    bool m_loading = false;
    QList<QList<DecodedField>> m_testFields;

    QListWidget *m_list = nullptr;
    QWidget *m_form = nullptr;
    QLineEdit *m_name = nullptr;
    QLabel *m_error = nullptr;

    QComboBox *m_mode = nullptr;
    QLineEdit *m_header = nullptr;
    QLineEdit *m_trailer = nullptr;
    QWidget *m_lengthRow = nullptr;
    QSpinBox *m_lengthOffset = nullptr;
    QComboBox *m_lengthWidth = nullptr;
    QComboBox *m_lengthEndian = nullptr;
    QComboBox *m_lengthScope = nullptr;
    QSpinBox *m_lengthAdjust = nullptr;
    QWidget *m_fixedRow = nullptr;
    QSpinBox *m_fixedLength = nullptr;
    QWidget *m_delimiterRow = nullptr;
    QLineEdit *m_delimiter = nullptr;
    QWidget *m_idleRow = nullptr;
    QSpinBox *m_idleGap = nullptr;
    QSpinBox *m_maxFrame = nullptr;
    QSpinBox *m_frameTimeout = nullptr;

    QComboBox *m_checksum = nullptr;
    QLabel *m_checksumStartLabel = nullptr;
    QSpinBox *m_checksumStart = nullptr;
    QLabel *m_checksumOrderLabel = nullptr;
    QComboBox *m_checksumOrder = nullptr;
    QWidget *m_customRow = nullptr;
    QSpinBox *m_crcWidth = nullptr;
    QLineEdit *m_crcPoly = nullptr;
    QLineEdit *m_crcInit = nullptr;
    QLineEdit *m_crcXorOut = nullptr;
    QCheckBox *m_reflectIn = nullptr;
    QCheckBox *m_reflectOut = nullptr;

    QTableWidget *m_fields = nullptr;

    QLineEdit *m_testInput = nullptr;
    // A plain string model: a test of a large paste lists thousands of lines.
    QListView *m_testResults = nullptr;
    QStringListModel *m_testLines = nullptr;
    QTreeWidget *m_testTree = nullptr;
};
