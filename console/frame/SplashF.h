#pragma once
// The splash window, shown at start-up and again as the About window.
#include <QLabel>
#include <QString>
#include <QWidget>

class TClockTimer;

class TSplashForm : public QWidget {
    Q_OBJECT
public:
    // Creating the window shows it.
    explicit TSplashForm(QWidget *parent = nullptr);
    ~TSplashForm() override;

    // The product version from the local registry; empty when the key cannot be opened.
    QString Version;

    QLabel *pictureLabel = nullptr;
    QLabel *titleLabel = nullptr;
    QLabel *VerLabel = nullptr;
    TClockTimer *closeTimer = nullptr; // 3000 ms, enabled by the entry point

    // The program's file version as "a.b.c.d"; empty without fixed file information.
    QString GetExeVersion() const;

    void FormCreate();
    void onCloseTimer();
    void onPictureClick();

protected:
    void closeEvent(QCloseEvent *event) override; // FormClose
    bool eventFilter(QObject *watched, QEvent *event) override;
};

extern TSplashForm *SplashForm;
