/*
 * Runs a host's jobs without threads or timers: a job's state is worked out from the time since
 * its creation whenever the engine is brought up to date. Starting a job copies in any matching
 * fault and computes its first state; each later advance recomputes the unfinished jobs, fires
 * their hooks and drops those past retention. Changes to the host therefore happen inside these
 * calls.
 */
#include "platform/hostsim/JobEngine.h"

#include "platform/hostsim/CimText.h"

namespace hostsim {

QString Job::statusText() const
{
    // The provider documents no fixed texts; these read as the platform's do.
    switch (state) {
    case 2: return QStringLiteral("Job is queued");
    case 3: return QStringLiteral("Job is starting");
    case 4: return QStringLiteral("Job is running");
    case 6: return QStringLiteral("Job is shutting down");
    case 7: return QStringLiteral("Job completed successfully");
    case 8: return QStringLiteral("Job was terminated");
    case 9: return QStringLiteral("Job was killed");
    case 10: return QStringLiteral("Job failed");
    default: return QString();
    }
}

std::shared_ptr<const Job> JobEngine::start(Host &host, JobSpec spec)
{
    auto clock = corvana::Clock::instance();
    auto job = std::make_shared<Job>();
    job->instanceId = newGuid();
    if (spec.elementName.isEmpty())
        spec.elementName = spec.caption;
    if (spec.description.isEmpty())
        spec.description = spec.caption;
    // The first matching fault wins, and an empty pattern matches every caption.
    for (const JobFault &f : m_faults) {
        if (!spec.caption.contains(f.captionPattern, Qt::CaseInsensitive))
            continue;
        spec.fails = true;
        spec.errorCode = f.errorCode;
        spec.errorDescription = f.errorDescription;
        spec.errorSummaryDescription = f.errorDescription;
        break;
    }
    job->spec = std::move(spec);
    job->created = clock->steady();
    job->submittedUtc = clock->wallUtc();
    // A job whose durations are all zero finishes right here, so its hook runs before the job is
    // listed.
    update(host, *job, job->created);
    m_jobs.push_back(job);
    return job;
}

// With the default times, t = 150 is state 3 with 50 ms elapsed, t = 700 is state 4 at (700 - 200)
// * 100 / 1000 = 50 percent, and t = 1200 finishes the job. Skipped states are never shown when
// the clock jumps.
void JobEngine::update(Host &host, Job &job, corvana::Clock::TimePoint now)
{
    if (job.finished)
        return;
    const JobSpec &s = job.spec;
    const qint64 t = corvana::msBetween(job.created, now);
    const qint64 runStart = s.queuedMs + s.startingMs;
    if (t < s.queuedMs) {
        job.state = 2;
    } else if (t < runStart) {
        job.state = 3;
        job.elapsedMs = t - s.queuedMs;
    } else if (t < runStart + s.runningMs) {
        job.state = 4;
        job.elapsedMs = t - s.queuedMs;
        job.percent = quint16(qMin<qint64>(99, (t - runStart) * 100 / qMax<qint64>(1, s.runningMs)));
    } else if (s.shuttingDownMs > 0 && t < runStart + s.runningMs + s.shuttingDownMs) {
        job.state = 6;
        job.elapsedMs = t - s.queuedMs;
    } else {
        const qint64 end = runStart + s.runningMs + (s.shuttingDownMs > 0 ? s.shuttingDownMs : 0);
        // Set before the hooks, so a hook that advances the engine again cannot run them twice.
        job.finished = true;
        // Counted from the planned end, not from now, so a late advance does not lengthen the
        // job's stay.
        job.finishedAt = job.created + corvana::Clock::Duration(end);
        job.elapsedMs = end - s.queuedMs;
        // Stopping takes precedence over failing, yet it also runs onFailed.
        if (s.shuttingDownMs > 0) {
            job.state = s.endState;
            if (s.onFailed)
                s.onFailed(host);
        } else if (s.fails) {
            job.state = 10;
            if (s.onFailed)
                s.onFailed(host);
        } else {
            job.state = 7;
            job.percent = 100;
            if (s.onCompleted)
                s.onCompleted(host);
        }
    }
}

void JobEngine::failJobs(const QString &captionPattern, quint16 errorCode, const QString &errorDescription)
{
    m_faults.push_back({captionPattern, errorCode, errorDescription});
}

void JobEngine::advance(Host &host)
{
    const auto now = corvana::Clock::instance()->steady();
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
        // A hook may start a further job; hold this one by value across the call.
        std::shared_ptr<Job> job = *it;
        update(host, *job, now);
        if (job->finished && corvana::msBetween(job->finishedAt, now) >= retentionMs) {
            it = m_jobs.erase(std::find(m_jobs.begin(), m_jobs.end(), job));
            continue;
        }
        // Looked up afresh because a job added by a hook may have reallocated the vector; such
        // jobs sit at the end and are reached in this same loop.
        it = std::find(m_jobs.begin(), m_jobs.end(), job) + 1;
    }
}

std::vector<std::shared_ptr<const Job>> JobEngine::jobs() const
{
    return {m_jobs.begin(), m_jobs.end()};
}

std::shared_ptr<const Job> JobEngine::find(const QString &instanceId) const
{
    for (const auto &j : m_jobs)
        if (j->instanceId.compare(instanceId, Qt::CaseInsensitive) == 0)
            return j;
    return nullptr;
}

} // namespace hostsim
