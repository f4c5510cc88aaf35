#pragma once
// The add-host dialog "Add Server": description, name or address, user name and password
// of a host to register. Fixed size, centred on the main window.
#include <QDialog>

class QLineEdit;
class QPushButton;

class TAdSrvForm : public QDialog {
    Q_OBJECT
public:
    explicit TAdSrvForm(QWidget *parent = nullptr);
    ~TAdSrvForm() override;

    QLineEdit *descriptionEdit = nullptr;
    QLineEdit *serverNameEdit = nullptr;
    QLineEdit *userNameEdit = nullptr;
    QLineEdit *passwordEdit = nullptr; // masked
    QPushButton *cancelButton = nullptr;
    QPushButton *okButton = nullptr;
};

// The dialog while one is open, else null.
extern TAdSrvForm *AdSrvForm;
