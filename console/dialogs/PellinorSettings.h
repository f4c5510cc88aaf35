#pragma once
// "Pellinor Settings": one disk assignment of the companion service: which volume of the
// host (by its serial number), which virtual disk file on it (relative to the volume's
// root) and which machine of the host (one with a SCSI controller) the file goes to.
// The disks page's "New" and "Edit" each make one, fill it (SetAServer, then the
// assignment's values for an edit), show it modally and, on "Apply", read its values and
// write the assignment.
//
// The dialog keeps values, never model items: the volumes and machines it lists are copies
// taken when it was given its host, so nothing it holds can go while it is shown.
#include "core/hosts/HostError.h"
#include "core/machines/VirtualMachineItem.h"
#include "core/storage/ServerLogicalDisksItem.h"

#include <QDialog>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TCorvana;

class TPellinorSettings : public QDialog {
    Q_OBJECT
public:
    explicit TPellinorSettings(TCorvana &Core, QWidget *parent = nullptr);
    ~TPellinorSettings() override;

    // The host (its key) the dialog lists volumes and machines of.
    const QString &CurrentServer() const { return FCurrentServer; }
    // Reads the host's disks again (a host call, for the user's New or Edit) and lists its
    // volumes that have a serial number (no CD or DVD drive) and its machines that have a
    // SCSI controller (their devices read first when never read); selects the first of
    // each. Nothing when the key is empty or already the dialog's host. A failure of the
    // reads is kept in LoadFailure for the caller to show.
    void SetAServer(const QString &AServer);
    HostError LoadFailure;

    // One volume the dialog offers.
    struct Volume {
        LogicalDiskSnapshot Disk;
        std::optional<QString> Model; // its physical disk's model; none when it lies on no known disk
    };
    // The chosen volume and machine; none when no entry is chosen.
    std::optional<Volume> ChosenVolume() const;
    std::optional<MachineSnapshot> ChosenMachine() const;
    // Selects the volume of that serial number or the machine of that Name; with none of
    // it, no entry is chosen and the field beside the list shows the value as it is (an
    // edited assignment keeps what it names).
    void SelectVolume(const QString &VolumeSerial);
    void SelectMachine(const QString &VMName);

    // The machine's friendly name as part of a file name: no folder separators, drive
    // colons or parent-folder steps.
    static QString FileNamePart(const QString &ElementName);
    // Folder + "\" + Name with exactly one backslash between them.
    static QString JoinPath(const QString &Folder, const QString &Name);

    // ---- controls ----
    QLabel *settingsUidLabel = nullptr;
    QLineEdit *SettUID = nullptr;
    QLabel *driveLabel = nullptr;
    QComboBox *Drive = nullptr;
    QLabel *volumeSerialLabel = nullptr;
    QLineEdit *VolSerial = nullptr;
    QLabel *machineLabel = nullptr;
    QComboBox *VM = nullptr;
    QLabel *machineUidLabel = nullptr;
    QLineEdit *VMUID = nullptr;
    QLabel *vhdFileLabel = nullptr;
    QLineEdit *VHDPath = nullptr;
    QPushButton *createFileButton = nullptr; // "Create new file"
    QPushButton *browseButton = nullptr;     // "..."
    QPushButton *applyButton = nullptr;      // "Apply"
    QPushButton *cancelButton = nullptr;

    // ---- handlers ----
    void DriveCloseUp();
    void VMCloseUp();
    // Keeps VHDPath a path relative to the volume's root.
    void VHDPathChange();
    // "..." picks an existing file of the chosen volume with the host's file browser.
    void onBrowse();
    // "Create new file" makes a new disk on the chosen volume with the new-disk wizard.
    void onCreateFile();

protected:
    void showEvent(QShowEvent *event) override;
    void reject() override;

private:
    TCorvana &m_core;
    QString FCurrentServer;
    std::vector<Volume> m_volumes;
    std::vector<MachineSnapshot> m_machines;
};

// The dialog while one is open, else null.
extern TPellinorSettings *PellinorSettings;
