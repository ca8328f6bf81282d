#include "settings/newconnection.h"

#include "ui_newconnection.h"

NewConnection::NewConnection(QWidget *parent) : QDialog(parent), ui(new Ui_NewConnection)
{
    ui->setupUi(this);
    // The form's own title is a placeholder; the dialog names what it asks.
    setWindowTitle(tr("New Connection"));
    ui->comboBox->addItem(tr("Serial Port"), 0);
    ui->comboBox->addItem(tr("TCP/IP"), 1);
    ui->comboBox->addItem(tr("Bridge (network to serial)"), 2);
    ui->comboBox->setCurrentIndex(0);
}

NewConnection::~NewConnection()
{
    delete ui;
}

int NewConnection::selectedKind() const
{
    return ui->comboBox->currentData().toInt();
}

void NewConnection::on_buttonBox_accepted()
{
    // The button box's own connection closes the dialog.
}
