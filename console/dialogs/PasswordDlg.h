#pragma once
// The console's logon dialog "Password Dialog": user name and password for a host's machine
// consoles, asked again after a failed logon. Fixed size, centred on the screen. What it
// returns is kept for the run only; "Save credentials" is shown but saves nothing.
#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

class TPasswordDlg : public QDialog {
    Q_OBJECT
public:
    explicit TPasswordDlg(QWidget *parent = nullptr);

    QLineEdit *Username = nullptr;
    QLineEdit *Password = nullptr; // masked with "*"
    QCheckBox *saveCredentialsBox = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
};
