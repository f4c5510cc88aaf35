#pragma once
// The jobs of one host (Msvm_ConcreteJob), shared by both Hyper-V views. A job moves on the
// injectable clock: JobState 2 (New) while queued, 3 (Starting), 4 (Running) with a rising
// PercentComplete, then 7 (Completed) or 10 (Exception) with its error texts; a job that is
// stopped passes 6 (Shutting Down) and ends in 8 (Terminated) or 9 (Killed). A finished job
// stays listed for TimeBeforeRemoval (five minutes, the provider's default) and then goes.
// Everything here runs under the host's lock.
#include "platform/runtime/Clock.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace hostsim {

class Host;

struct JobSpec {
    QString caption;      // also ElementName and Description unless those are given
    QString elementName;
    QString description;
    quint16 jobType = 0;  // v2 JobType
    // The Name of the Msvm_ComputerSystem the job works on (a machine's GUID, or the host's
    // name); empty when the job concerns no computer system.
    QString affectedSystem;
    qint64 queuedMs = 100;
    qint64 startingMs = 100;
    qint64 runningMs = 1000;
    // A job that is stopped spends this long in 6 (Shutting Down) after running, then ends
    // in endState instead of completing; 0: the job is not stopped.
    qint64 shuttingDownMs = 0;
    quint16 endState = 8; // of a stopped job: 8 Terminated or 9 Killed
    bool fails = false;
    quint16 errorCode = 32768;
    QString errorDescription;
    QString errorSummaryDescription;
    // Run once, under the host's lock, when the job completes or fails.
    std::function<void(Host &)> onCompleted;
    std::function<void(Host &)> onFailed;
};

struct Job {
    QString instanceId;
    JobSpec spec;
    corvana::Clock::TimePoint created{};
    QDateTime submittedUtc;
    quint16 state = 2;
    quint16 percent = 0;
    qint64 elapsedMs = 0; // time since it started running
    bool finished = false;
    corvana::Clock::TimePoint finishedAt{};

    bool started() const { return state >= 3; }
    QDateTime startUtc() const { return submittedUtc.addMSecs(spec.queuedMs); }
    // The provider's JobStatus text for the state.
    QString statusText() const;
};

class JobEngine {
public:
    std::shared_ptr<const Job> start(Host &host, JobSpec spec);
    // Moves every job to the clock's present; runs completion hooks, drops expired jobs.
    void advance(Host &host);
    std::vector<std::shared_ptr<const Job>> jobs() const;
    std::shared_ptr<const Job> find(const QString &instanceId) const;

    qint64 retentionMs = 5 * 60 * 1000;

    // Jobs that end in error on demand (tests): every job started from now on whose caption
    // contains the pattern (without regard to case) fails with that code and texts.
    void failJobs(const QString &captionPattern, quint16 errorCode, const QString &errorDescription);

private:
    struct JobFault {
        QString captionPattern;
        quint16 errorCode;
        QString errorDescription;
    };
    std::vector<JobFault> m_faults;
    void update(Host &host, Job &job, corvana::Clock::TimePoint now);
    std::vector<std::shared_ptr<Job>> m_jobs;
};

} // namespace hostsim
