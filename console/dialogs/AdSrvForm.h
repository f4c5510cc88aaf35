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

    QLineEdit *Edit4 = nullptr; // Description
    QLineEdit *Edit1 = nullptr; // Name or IP
    QLineEdit *Edit2 = nullptr; // Username
    QLineEdit *Edit3 = nullptr; // Password, masked
    QPushButton *Button2 = nullptr; // Cancel
    QPushButton *Button1 = nullptr; // OK
};

// The dialog while one is open, else null.
extern TAdSrvForm *AdSrvForm;
