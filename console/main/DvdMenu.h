#pragma once
// The tree menu's "CD/DVD drives" submenu of a machine: one item per DVD drive ("DVD Drive 1",
// ...) with "Browse..." (an image file picked on the host), the insert item (the host's
// integration services image) and, while the drive holds an image, "Eject (name.iso)".
// Built each time the submenu opens, from the machine's devices (read first when they are
// not); each choice runs on the GUI thread behind "Please wait..." and shows every failure
// with the host's text and code.
#include "console/main/NodeData.h"

#include <QObject>
#include <QString>

class QMenu;
class TMainContext;

class TDvdMenu : public QObject {
    Q_OBJECT
public:
    enum class Choice { Browse, Insert, Eject };

    TDvdMenu(TMainContext &context, QMenu &menu);

    // Fills the submenu (which holds only its separator) for the machine.
    void Build(const TNodeData &machineKey);
    // Carries out a choice on the drive (its InstanceID); Medium: the eject item's medium.
    void ProcessDVD(const TNodeData &machineKey, Choice choice, const QString &driveId, const QString &mediumId);

private:
    // Reads the machine's devices again; the failure, or none, is shown.
    void ReadDevices(const TNodeData &machineKey);
    // The image file "Browse..." picks on the host; empty: none was picked.
    QString BrowseHost(const TNodeData &machineKey, const QString &startPath);

    TMainContext &m_context;
    QMenu &m_menu;
};
