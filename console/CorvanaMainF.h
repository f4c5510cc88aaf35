#pragma once
// The main content form, docked into the outer frame's "Management" tab. It holds the
// host and machine tree, the pages and the core; for now it is the empty working surface
// with the image list the frame and the tree draw from.
#include "ImageList.h"

#include <QWidget>

class TCorvanaMainF : public QWidget {
    Q_OBJECT
public:
    explicit TCorvanaMainF(QWidget *parent = nullptr);
    ~TCorvanaMainF() override;

    TImageList ImageList1; // tree, menus, buttons, the frame's tabs
    TImageList ImageList2; // the other lists

    void FormCreate();
    void FormShow();
    void FormDestroy();

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool m_shown = false;
};

extern TCorvanaMainF *CorvanaMainF;
