#pragma once

#include <QDialog>

class Ui_NewConnection;

// Asks which kind of connection to make: 0 a serial port, 1 TCP/IP, 2 a bridge from the
// network to a serial port (the list's item data).
class NewConnection : public QDialog
{
    Q_OBJECT

public:
    explicit NewConnection(QWidget *parent = nullptr);
    ~NewConnection() override;

    int selectedKind() const;

private slots:
    void on_buttonBox_accepted();

private:
    Ui_NewConnection *ui = nullptr;
};
