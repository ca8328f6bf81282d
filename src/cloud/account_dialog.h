#pragma once

#include <QDialog>
#include <QJsonObject>
#include <QMessageBox>
#include <QString>
#include <QTimer>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

// The sign-in and registration dialog of the cloud account: tab 0 "Sign In", tab 1
// "Register". It sends the login, the code request and the registration, shows which is
// under way, and reads every account reply while it is open: a reply with an access token
// is applied to AccountSession and accepts the dialog. It needs the privacy consent, which
// exec() asks for first. The service's texts are shown as plain text.
class AccountDialog : public QDialog
{
    Q_OBJECT

public:
    enum class Pending { None = 0, SignIn = 1, SendCode = 2, Register = 3 };

    explicit AccountDialog(QWidget *parent = nullptr);
    ~AccountDialog() override;

    // 0 without showing anything when the consent is refused; else the dialog's result.
    int exec() override;

    Pending pending() const { return m_pending; }

private slots:
    void sendCode();
    void signIn();
    void registerAccount();
    void handleAccountResponse(QJsonObject response);
    void handleNetworkError(QString domain, QString message, QString detail);

private:
    QLabel *statusFor(Pending pending) const;
    void beginRequest(Pending pending, const QString &text);
    void endRequest();
    void report(QMessageBox::Icon icon, const QString &text, const QString &detail,
                bool closeAfter);
    void noReply();
    void showTab(int index);
    QString cid() const;
    QString deviceName() const;

    QTabWidget *tabs = nullptr;
    QLineEdit *loginEmail = nullptr;
    QLineEdit *loginPassword = nullptr;
    QCheckBox *keepSignedIn = nullptr;
    QLineEdit *registerEmail = nullptr;
    QLineEdit *registerUsername = nullptr;
    QLineEdit *registerPassword = nullptr;
    QLineEdit *registerConfirm = nullptr;
    QLineEdit *registerCode = nullptr;
    QCheckBox *acceptTerms = nullptr;
    QPushButton *sendCodeButton = nullptr;
    QPushButton *signInButton = nullptr;
    QPushButton *registerButton = nullptr;
    QLabel *loginStatus = nullptr;
    QLabel *registerStatus = nullptr;
    QTimer requestTimer{this}; // a child, so tests find it by its object name
    Pending m_pending = Pending::None;
};
