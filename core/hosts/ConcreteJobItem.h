#pragma once
// The WMI jobs of a host (one Msvm_ConcreteJob row per item), newest first, owned by the host item.
#include "core/model/OwnedCollection.h"

#include <QMetaType>

// The fields the jobs read fills, but the keys: the item holds them, and so does a snapshot
// of it.
struct JobFields {
    QString Caption, Description, ElementName;
    QString OperationalStatus, StatusDescriptions, Status, JobStatus, TimeSubmitted, ScheduledStartTime,
        StartTime, ElapsedTime, RunStartInterval, UntilTime, Notify, Owner, ErrorDescription,
        ErrorSummaryDescription, OtherRecoveryAction, Name, TimeOfLastStateChange, TimeBeforeRemoval;

    int HealthState = 0, JobRunTimes = 0, RunMonth = 0, RunDay = 0, RunDayOfWeek = 0, LocalOrUtcTime = 0,
        Priority = 0, PercentComplete = 0, DeleteOnCompletion = 0, ErrorCode = 0, RecoveryAction = 0,
        JobState = 0, Cancellable = 0;
};

class TConcreteJobItem : public TCollectionItem, public JobFields {
public:
    IndexedText InstanceID; // the key
    IndexedText ComputerSystemName; // Name of the machine the job works on

    // Set by Add and Insert, on the steady clock so it compares with the other poll stamps.
    corvana::Clock::TimePoint CreatedDateTime{};
    bool Handled = false;

    corvana::Clock::TimePoint LastPoll{};
};

// A job as the GUI reads it (and as OnJobComplete carries it).
struct JobSnapshot : JobFields {
    QString InstanceID;
    QString ComputerSystemName;
    bool Handled = false;

    static JobSnapshot Of(const TConcreteJobItem &Item);
};

Q_DECLARE_METATYPE(JobSnapshot)

class TConcreteJobCollection : public TStampedCollection<TConcreteJobItem, &TConcreteJobItem::LastPoll> {
public:
    TConcreteJobCollection();
    ~TConcreteJobCollection() override;

    ItemPtr ItemByInstanceID(const QString &AInstanceID) const;
    ItemPtr ItemByComputerSystemName(const QString &AComputerSystemName, int &SIndex) const;

    // The item most recently created by Add or Insert; emptied when that item is deleted.
    ItemPtr NewJob;

protected:
    void ItemCreated(TConcreteJobItem &item) override;
    void ItemRemoving(const ItemPtr &item) override;
};
