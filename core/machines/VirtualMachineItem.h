#pragma once
// One virtual machine of one host, and the one collection of the machines of all hosts
// (owned by the core). A machine is known by its host and its Name, a GUID: a replica host
// holds machines of the same Name as the original's, and each is a machine of its own.
//
// Fields are read and written under the core's model lock, like every model field.
#include "core/devices/HyperVDeviceItem.h"
#include "core/model/ModelKeys.h"
#include "core/model/OwnedCollection.h"
#include "core/snapshots/VirtualSystemSettingDataItem.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>
#include <optional>

class TCorvana;
class THyperVServerItem;
namespace wmi {
class WmiValue;
}

// A load history as the host sent it: the values, whose text (joined with "|", as the
// value-to-text rules make it) is made only where it is read, such as the processor chart,
// not for every machine on every poll. Holds a text as it is when given one.
class LoadHistoryText {
public:
    LoadHistoryText() = default;
    LoadHistoryText(const QString &Text) : m_text(Text) {}
    LoadHistoryText &operator=(const QString &Text)
    {
        m_text = Text;
        m_values.clear();
        m_isValues = false;
        return *this;
    }
    // The history of a summary element's value: its integers kept as they are, any other
    // value as its text.
    static LoadHistoryText FromValue(const wmi::WmiValue &Value);

    QString text() const;
    operator QString() const { return text(); }
    bool isEmpty() const { return m_isValues ? m_values.isEmpty() : m_text.isEmpty(); }
    qsizetype size() const { return text().size(); }
    QStringList split(QChar Separator) const { return text().split(Separator); }
    bool operator==(const QString &Other) const { return text() == Other; }
    bool operator!=(const QString &Other) const { return text() != Other; }

private:
    QString m_text;
    QVector<qint64> m_values;
    bool m_isValues = false;
};

// The fields the host's reads fill (every one but the two keys, which the collection
// indexes): the machine item holds them, and so does a snapshot of it.
struct MachineFields {
    // Msvm_ComputerSystem.
    QString Caption, CreationClassName, Dedicated, Description;
    QString IdentifyingDescriptions, InstallDate;
    QString NameFormat, OtherDedicatedDescriptions, OperationalStatus, OtherEnabledState, OtherIdentifyingInfo,
        PowerManagementCapabilities, PrimaryOwnerContact, PrimaryOwnerName, Roles;
    QString Status; // not filled
    QString AvailableMemoryBuffer, MemoryAvailable;
    QString StatusDescriptions;
    QString StatusDescriptionsHB; // of the machine's heartbeat component
    QString TimeOfLastConfigurationChange, TimeOfLastStateChange;
    QString ConcreteJobs; // the machine's job lines as comma text
    QString LatestJob; // the first of them

    int EnabledDefault = 0;
    int HealthState = 0, ProcessID = 0, RequestedState = 0, ResetCapability = 0;
    int ReplicationHealth = 0, ReplicationMode = 0, ReplicationState = 0, FailedOverReplicationType = 0;

    // The machine's own settings-data row.
    QString BaseBoardSerialNumber, BIOSGUID, BIOSNumLock, BIOSSerialNumber;
    QString BootOrder; // boot device codes joined with "|"
    QString ChassisAssetTag, ChassisSerialNumber, CreationTime, InstanceID, Notes, Parent, SystemName;
    int SettingType = 0, VirtualSystemType = 0;

    // Global settings.
    QString AdditionalRecoveryInformation, AllowFullSCSICommandSet, AutomaticStartupActionDelay, DebugChannelId;
    QString ExternalDataRoot; // folder of the machine's data
    QString ScopeOfResidence, SnapshotDataRoot, Version;
    int AutomaticRecoveryAction = 0, AutomaticShutdownAction = 0, AutomaticStartupAction = 0;

    double CPULoad = 0; // percent
    double OnTimeMilliSec = 0; // not filled
    int CPUCount = 0, CPUWeight = 0, CPUReservation = 0, CPULimit = 0;
    int MemoryUsage = 0; // not filled
    double Memory = 0; // MB in use
    double MemoryLimit = 0, MemoryReservation = 0; // MB

    int Heartbeat = 0;
    int DefaultState = 0; // not filled
    qint64 Uptime = 0; // milliseconds since start; 64 bits, a machine may run for years
    QString DynamicMemoryEnabled; // "True" or "False" as read
    QString GuestOperatingSystem; // "NULL" when the host does not report it
    LoadHistoryText ProcessorLoadHistory; // load values, read as text joined with "|"
    QString SnapShots, AsynchronousTasks;

    QString MachineWmiPath;
    QString VMSettingsWMIPath;

    // The texts shown for the fields.
    QString HeartBeatAsString() const;
    // DD:HH:MM:SS.
    QString UpTimeAsString() const;
    // The boot devices by name, as comma text.
    QString BootOrderAsString() const;
    // "Host offline" unless the host is connected; else the state's text.
    static QString EnabledStateText(int EnabledState, bool HostConnected);
};

class TVirtualMachineItem : public TCollectionItem,
                            public MachineFields,
                            public std::enable_shared_from_this<TVirtualMachineItem> {
public:
    // The screen thumbnail is 16 bits per pixel (RGB 5-6-5).
    static constexpr QImage::Format ThumbFormat = QImage::Format_RGB16;

    TVirtualMachineItem();
    ~TVirtualMachineItem() override;

    // The host the machine belongs to; set by TVirtualMachineCollection::Add and by each
    // summary read.
    std::shared_ptr<THyperVServerItem> Host;

    // The keys (Msvm_ComputerSystem).
    IndexedText ElementName;
    IndexedText Name;

    int EnabledState() const { return FEnabledState; }
    // The only writer of EnabledState: keeps the state it replaces in PreviousEnabledState.
    void SetEnabledState(int AEnabledState);

    // Startup memory in MB. The getter reads it from the host while it is below 1 (see
    // ReadMemoryVirtualQuantity); readers store what they read with the setter.
    double MemoryVirtualQuantity() { return ReadMemoryVirtualQuantity(); }
    double ReadMemoryVirtualQuantity();
    void SetMemoryVirtualQuantity(double AValue) { FMemoryVirtualQuantity = AValue; }
    double StoredMemoryVirtualQuantity() const { return FMemoryVirtualQuantity; }

    std::shared_ptr<THyperVDeviceCollection> HyperVDeviceCollection;
    std::shared_ptr<TVirtualSystemSettingDataCollection> VirtualSystemSettingDataCollection;

    // Public fields.
    void *Data = nullptr; // the console's tree node
    int PreviousEnabledState = 0;
    QImage FThumb;
    bool IsFocused = false;
    corvana::Clock::TimePoint LastFocusPoll{};
    corvana::Clock::TimePoint LastUpdate{}; // stamp of the inventory read that last saw the machine
    corvana::Clock::TimePoint LastGotDevices{};
    // When the last device read that did not go through started; the polling thread tries
    // again once a machine-poll interval has passed since (cleared by a read that went through).
    std::optional<corvana::Clock::TimePoint> DevicesReadFailedAt;
    TCorvana *MyCorvana = nullptr;
    bool GotProcessorInformation = false;
    bool GotMachineInfo = false;
    bool GotMemInfo = false;
    bool GotDevices = false;

    // "Host offline" unless the host is connected; else the state's text.
    QString EnabledStateAsString() const;
    // Raises the core's OnGotMachineDevices for this machine, on the calling thread.
    void OnGotMachineDevicesSync();

private:
    int FEnabledState = 0;
    double FMemoryVirtualQuantity = 0;
};

// A machine as the GUI reads it: its fields, keys and state, copied under the model lock.
struct MachineSnapshot : MachineFields {
    QString HostKey; // the InstanceGUID of its host
    QString Name;
    QString ElementName;
    int EnabledState = 0;
    int PreviousEnabledState = 0;
    bool HostConnected = false; // its host is ssConnected
    double MemoryVirtualQuantity = 0; // as stored (see TVirtualMachineItem::ReadMemoryVirtualQuantity)
    QImage FThumb;
    bool IsFocused = false;
    bool GotProcessorInformation = false;
    bool GotMachineInfo = false;
    bool GotMemInfo = false;
    bool GotDevices = false;

    MachineKey Key() const { return {HostKey, Name}; }
    QString EnabledStateAsString() const { return EnabledStateText(EnabledState, HostConnected); }

    // Copies the item; under the model lock.
    static MachineSnapshot Of(const TVirtualMachineItem &Item);
};

// What the host and machine tree shows of a machine (its row), copied under the model lock:
// a small part of a snapshot, for reading all machines of a host at every poll.
struct MachineRowSnapshot {
    QString HostKey;
    QString Name;
    QString ElementName;
    int EnabledState = 0;
    bool HostConnected = false; // its host is ssConnected
    double CPULoad = 0, MemoryVirtualQuantity = 0, Memory = 0;
    qint64 Uptime = 0;
    QString GuestOperatingSystem, DynamicMemoryEnabled, StatusDescriptions, StatusDescriptionsHB, LatestJob;

    MachineKey Key() const { return {HostKey, Name}; }
    // Copies the item; under the model lock.
    static MachineRowSnapshot Of(const TVirtualMachineItem &Item);
    static MachineRowSnapshot Of(const MachineSnapshot &Snapshot);
};

class TVirtualMachineCollection : public TStampedCollection<TVirtualMachineItem, &TVirtualMachineItem::LastUpdate> {
public:
    explicit TVirtualMachineCollection(TCorvana *corvana = nullptr);
    ~TVirtualMachineCollection() override;

    // A new machine of AServer at the end.
    ItemPtr Add(const std::shared_ptr<THyperVServerItem> &AServer);
    // A new machine at a position, with no host.
    using TStampedCollection::Insert;

    // The machine of that Name on AServer.
    ItemPtr ItemByName(const THyperVServerItem *AServer, const QString &AName) const;
    ItemPtr ItemByName(const std::shared_ptr<THyperVServerItem> &AServer, const QString &AName) const
    {
        return ItemByName(AServer.get(), AName);
    }
    // The first machine of that Name on any host, for a caller that knows no host; Holders
    // (when given) is set to how many hosts hold one, so such a caller can refuse to guess.
    ItemPtr ItemByName(const QString &AName, int *Holders = nullptr) const;
    ItemPtr ItemByElementName(const QString &AName) const;

    // Prunes the machines of one host only, as a read of all of that host's machines does.
    int PruneMachinesOfHost(const THyperVServerItem *AServer, corvana::Clock::TimePoint start);

    TCorvana *MyCorvana = nullptr; // copied into every new item
    // The item most recently created by Add or Insert; emptied when that item is deleted.
    ItemPtr NewItem;

protected:
    void ItemCreated(TVirtualMachineItem &item) override;
    void ItemRemoving(const ItemPtr &item) override;
};
