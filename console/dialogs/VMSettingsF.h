#pragma once
// "VMSettings": the hardware of one virtual machine. On the left a tree of the fixed groups
// ("Add Hardware", "Bios", "Memory", "Processor", the two IDE controllers) and the machine's
// devices (SCSI controllers, drives with their media, network adapters); on the right the
// page of the node selected, with its values and the buttons that change the machine.
//
// Modeless; one dialog per "Settings..." command, freed when closed. The dialog keeps only
// keys: its machine's host and Name, and the InstanceIDs of the devices its nodes show. Each
// rebuild and each page reads copies of the model taken under the lock; after anything that
// runs the event loop (a host call, a message, a wait) the dialog looks its machine up again
// and, when it is gone, closes with a message.
//
// A change runs on the GUI thread behind "Please wait..." (the user asked for it); every
// refusal shows the host's text and code.
#include "core/devices/HyperVDeviceItem.h"
#include "core/machines/VirtualMachineItem.h"
#include "core/model/ModelKeys.h"
#include "core/model/PropertyChangeList.h"

#include "core/hosts/HostError.h"

#include <QDialog>
#include <functional>
#include <QStringList>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TMainContext;


class TVMSettings : public QDialog {
    Q_OBJECT
public:
    // The pages, in the order of the page control.
    enum Page {
        AddHardware_SH,
        BIOS_SH,
        Memory_SH,
        Processor_SH,
        IDEController_SH,
        Disk_SH,
        DVD_SH,
        NetWAdapt_SH,
        LegNetworkAdapt_SH,
    };
    // What a tree node stands for.
    enum NodeKind { AddHardwareNode, BiosNode, MemoryNode, ProcessorNode, ControllerNode, DriveNode, AdapterNode };
    static constexpr int KindRole = Qt::UserRole;
    static constexpr int InstanceRole = Qt::UserRole + 1;
    // The longest wait of a re-read for another read of the machine's devices to end.
    static constexpr int BusyReadWaitMs = 15000;

    TVMSettings(TMainContext &context, const MachineKey &machine, QWidget *parent = nullptr);
    ~TVMSettings() override;

    // The machine shown (its host and Name); never changed.
    const MachineKey AMachine;
    bool InDvtreeUpdate = false;
    // InstanceIDs: the controller whose free positions the location boxes list, and the
    // drive the disk or DVD page works on (the controller itself when reached from it).
    QString FController;
    QString CurrentDisk;
    // The host's CD/DVD drives as letter=DeviceID lines.
    QStringList DVDDrivesList;

    // Rebuilds the device nodes and refills the controller box, the boot order and the
    // memory and processor fields.
    void UpdateDeviceTree();
    // Removes the device nodes: every top-level node after "IDE Controller 1", and the
    // children of the fixed nodes.
    void ClearDeviceTree();
    // The first node (depth first) that shows the device of that InstanceID; none when none.
    QTreeWidgetItem *FindDataInTree(const QString &InstanceID) const;
    // Makes the controller current and fills both location boxes with its free positions
    // (the current drive's own position stays listed and selected).
    void SetController(const QString &AController, const QString &ACurrentDisk);
    // Re-reads the machine after a change; the InstanceID of the device the re-read added,
    // empty when it added none.
    QString RefreshIt();
    // Reads what the show needs (the devices when never read, the host's CD/DVD drives),
    // then builds the tree.
    void FormShow();

    // The page shown; the node selected chooses it.
    Page CurrentPage() const;
    // The machine as the model holds it now; none when it is gone.
    std::optional<MachineSnapshot> Machine() const;
    // MAC address texts.
    static QString RemoveDashes(const QString &Text);
    static QString FormatMacAddress(const QString &Text);
    // The processor reserve and limit as the page shows them (thousandths of a percent).
    static QString PercentText(int Thousandths);

    // ---- controls ----
    QTreeWidget *DevTree = nullptr;
    QLabel *headerPanel = nullptr; // the machine's name over the pages
    QStackedWidget *pages = nullptr;
    QLabel *progressPanel = nullptr; // "Please wait..."
    QPushButton *closeButton = nullptr;

    QListWidget *hardwareList = nullptr;
    QPushButton *addHardwareButton = nullptr;

    QLineEdit *ElementName = nullptr;
    QPlainTextEdit *NotesMemo = nullptr;
    QCheckBox *BiosNumLock = nullptr;
    QListWidget *BootOrderLB = nullptr;
    QPushButton *Mup = nullptr;
    QPushButton *MDown = nullptr;
    QPushButton *SaveBO = nullptr;

    QSpinBox *StartupRAM_Ed = nullptr;
    QCheckBox *EnableDynMem_CH = nullptr;
    QSpinBox *MinRam_Ed = nullptr;
    QSpinBox *MaxRam_Ed = nullptr;
    QPushButton *memoryApplyButton = nullptr;

    QSpinBox *nrprocessors_ed = nullptr;
    QLineEdit *CPUres_Ed = nullptr;
    QLineEdit *CPULimit_ED = nullptr;
    QLineEdit *CPUWight_Ed = nullptr;
    QPushButton *processorApplyButton = nullptr;

    QListWidget *AddIDEDrive_LB = nullptr;
    QPushButton *AddIDEDrive_Bu = nullptr;
    QPushButton *RemController = nullptr;

    QComboBox *ControllersCB = nullptr;
    QComboBox *AdressCB = nullptr;
    QRadioButton *vhdFileCB = nullptr;
    QLineEdit *VHDFileName = nullptr;
    QPushButton *newDiskButton = nullptr;
    QPushButton *browseDiskButton = nullptr;
    QPushButton *VHDInfo = nullptr;
    QPlainTextEdit *VHDInfoMemo = nullptr;
    QPushButton *diskApplyButton = nullptr;
    QPushButton *RemoveDisk = nullptr;

    QComboBox *ControllersDVDCB = nullptr;
    QComboBox *AdressDVDCB = nullptr;
    QRadioButton *NoDisk = nullptr;
    QRadioButton *IsoFile = nullptr;
    QLineEdit *DVDFileName = nullptr;
    QPushButton *browseImageButton = nullptr;
    QRadioButton *PhysDVDChb = nullptr;
    QComboBox *PhysDVD = nullptr;
    QPushButton *removeDvdButton = nullptr;
    QPushButton *dvdApplyButton = nullptr;

    // The two adapter pages: [0] synthetic, [1] legacy.
    struct AdapterPage {
        QLineEdit *name = nullptr;     // NWName, NWNameL
        QComboBox *sw = nullptr;       // NetW, NetWL
        QRadioButton *dynamicMac = nullptr; // DynMAC, DynMACL
        QRadioButton *staticMac = nullptr;  // StaticMAC, StaticMACL
        QLineEdit *mac = nullptr;      // Mac, MACL
        QPushButton *remove = nullptr;
        QPushButton *apply = nullptr;
    };
    AdapterPage adapterPages[2];

    // ---- handlers ----
    void DevTreeSelectionChanged();
    void onAddHardware();
    void MupClick();
    void MDownClick();
    void SaveBOClick();
    void onApplyMemory();
    void onApplyProcessor();
    void AddIDEDrive_BuClick();
    void RemControllerClick();
    void RemoveDiskClick();
    void onApplyDisk();
    void onApplyDvd();
    void onApplyAdapter(bool legacy);
    void onRemoveAdapter(bool legacy);
    void onBrowseDisk();
    void onBrowseImage();
    void onNewDisk();
    void VHDInfoClick();

    // Escape closes the dialog as "Close" does (with its re-read).
    void reject() override { close(); }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *buildAddHardwarePage();
    QWidget *buildBiosPage();
    QWidget *buildMemoryPage();
    QWidget *buildProcessorPage();
    QWidget *buildControllerPage();
    QWidget *buildDiskPage();
    QWidget *buildDvdPage();
    QWidget *buildAdapterPage(bool legacy);

    void ShowPage(Page page);
    void AddHardware_SHShow();
    void BIOS_SHShow();
    void Memory_SHShow();
    void Processor_SHShow();
    void IDEController_SHShow();
    void Disk_SHShow();
    void DVD_SHShow();
    void NetWAdapt_SHShow(bool legacy);

    // The device copies of the machine as the model holds them now.
    std::vector<DeviceSnapshot> Devices() const;
    static const DeviceSnapshot *ById(const std::vector<DeviceSnapshot> &devices, const QString &id);
    static std::vector<const DeviceSnapshot *> ChildrenOf(const std::vector<DeviceSnapshot> &devices,
                                                          const DeviceSnapshot &parent, const QString &subType);
    static const DeviceSnapshot *ParentOf(const std::vector<DeviceSnapshot> &devices, const DeviceSnapshot &child);
    // The device of the selected node; none for a fixed group or no selection.
    std::optional<DeviceSnapshot> SelectedDevice() const;
    QString SelectedId() const;
    bool Stopped() const;
    // Shows the refusal message and returns False while the machine is not stopped.
    bool RefuseWhileRunning();
    // After anything that ran the event loop: False (and the dialog closes with a message)
    // when the machine is gone.
    bool StillThere();
    // Runs a call of the core behind "Please wait..."; the failure, or none.
    HostError Run(const std::function<void()> &call);
    void ShowFailure(const QString &what, const HostError &failure);
    // The re-read and rebuild that end a device change, then the selection of the nodes.
    void Rebuild(const QString &select, const QString &thenSelect = {}, bool refresh = true);
    void SelectNode(const QString &InstanceID, bool expand);
    void FillControllerNode(QTreeWidgetItem *node, const DeviceSnapshot *controller,
                            const std::vector<DeviceSnapshot> &devices, bool physicalDrives);
    void FillLocations(QComboBox *target, const QStringList &entries, const QString &selected);
    void CheckMachineThere();
    bool ConfirmRemoval(const QString &question);
    // The remote path picker on the host, from the edit's path (the machine's data folder
    // when empty); the path chosen goes into the edit and checks its choice (True).
    bool BrowseInto(QLineEdit *edit, QRadioButton *choice);
    // Removes a resource with what is below it (an adapter of its class with its switch
    // port); the host's refusal, or none.
    HostError RemoveResource(const QString &InstanceID, const QString &RecourceDefClass);
    // Adds a resource below the parent (none: the machine) and waits for its job; the
    // host's refusal, or none.
    HostError AddResource(const QString &ParentId, const QString &ResourceType, const QString &ResourceSubType,
                          const PropertyChangeList &Values, const QString &RecourceDefClass);
    // Adds a disk or DVD drive at the position below the controller, then (for a non-empty
    // Connection) its medium; Drive takes the new drive's InstanceID, empty when none came.
    // The host's refusal, or none.
    HostError AttachDrive(const QString &Controller, bool Dvd, int Position, const QString &Connection, QString &Drive);
    // A drive as it was before a change took it away: its controller, position and medium.
    struct DriveState {
        QString Controller;
        int Address = 0;
        QString Medium;
        bool Dvd = false;
    };
    std::optional<DriveState> DriveStateOf(const QString &DriveId) const;
    // After a change that took the old drive away failed: removes the drive the change left
    // (NewDrive, when any), attaches the old drive with its medium again, tells the user with
    // the change's failure, and rebuilds.
    void PutDriveBack(const DriveState &Old, const QString &NewDrive, const HostError &Failure);
    // Reads the machine's devices and processor settings again. A read the device reader
    // skipped because another read of the same devices was under way is made again once
    // that one ended, waiting at most BusyReadWaitMs; False when it never came to read.
    bool ReadDevicesAgain();

    TMainContext &m_context;
    QTreeWidgetItem *m_fixed[6] = {};
    int m_busy = 0; // changes under way; a close waits for them
    bool m_closing = false;
    bool m_gone = false;
};
