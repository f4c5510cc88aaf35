/*
 * Computes what a machine shows at a given moment from its stored fields, a hash of its name and
 * the time passed in, with no changing state of its own. The loader at the end fills those fields
 * and converts the state number first, because the state tests above it compare against the stored
 * numbering. Load, memory and thumbnail values follow sine curves or counters in time, so the same
 * machine and time give the same answer. History is therefore recalculated on request and not
 * recorded.
 */
#include "platform/hostsim/MachineModel.h"

#include "platform/hostsim/CimText.h"

#include <QJsonArray>
#include <cmath>

namespace hostsim {

namespace {

// Names that differ in case alone hash alike, so such machines get the same curves and colours.
// The multiplication is meant to wrap at 32 bits.
quint32 hashOf(const QString &text)
{
    // FNV-1a over the upper-case text: the same on every run and platform.
    quint32 h = 2166136261u;
    for (const QChar c : text)
        h = (h ^ c.toUpper().unicode()) * 16777619u;
    return h;
}

// Packs channels of 0 to 255 by dropping their low 3, 2 and 3 bits: 64, 64, 64 becomes 8, 16, 8,
// or 16904. A channel outside that range would spill into its neighbour.
quint16 rgb565(int r, int g, int b)
{
    return quint16((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

double seconds(const QDateTime &utc) { return double(utc.toMSecsSinceEpoch()) / 1000.0; }

// More lenient than the lab file's own date reader: a missing, non-text or malformed date gives
// the fallback and no error.
QDateTime dateOf(const QJsonObject &o, const char *key, const QDateTime &fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        return fallback;
    const QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODate);
    return t.isValid() ? t.toUTC() : fallback;
}

// Accepts JSON numbers and nothing else, so a quoted "2048" gives the fallback, as does a negative
// value.
quint64 number(const QJsonObject &o, const char *key, quint64 fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() && v.toDouble() >= 0 ? quint64(v.toDouble()) : fallback;
}

} // namespace

// The four pairs here are the reverse of those in enabledStateInView, so a change to one switch
// needs the same change in the other. For example 9 is stored as 32768, shown as 9 in the v2 view
// and as 32768 in the other. Numbers without a pair pass through both unchanged.
quint16 canonicalEnabledState(quint16 s)
{
    switch (s) {
    case 9:
        return 32768;
    case 6:
        return 32769;
    case 10:
        return 32770;
    case 4:
        return 32774;
    default:
        return s;
    }
}

quint16 enabledStateInView(quint16 stored, bool v2)
{
    if (!v2)
        return stored;
    switch (stored) {
    case 32768:
        return 9;
    case 32769:
        return 6;
    case 32770:
        return 10;
    case 32774:
        return 4;
    default:
        return stored;
    }
}

// Expects the stored numbering: a raw 9 would not count as active, while its stored form 32768
// does.
bool isActive(const VirtualMachine &m)
{
    switch (m.enabledState) {
    case 2:
    case 32768:
    case 32770:
    case 32771:
    case 32773:
    case 32774:
    case 32776:
    case 32777:
        return true;
    default:
        return false;
    }
}

bool isRunning(const VirtualMachine &m) { return m.enabledState == 2 || m.enabledState == 32771; }

qint64 uptimeMs(const VirtualMachine &m, const QDateTime &nowUtc)
{
    if (!isActive(m) || !m.startedUtc.isValid())
        return 0;
    // A start time later than now gives 0, not a negative uptime.
    return std::max<qint64>(0, m.startedUtc.msecsTo(nowUtc));
}

namespace {

// One processor's load at a time, from the machine's name hash.
quint16 loadAt(const VirtualMachine &m, quint32 nameHash, int processor, double t)
{
    // Mixing in the processor index gives the processors of one machine different hashes, so their
    // curves need not rise and fall together.
    const quint32 h = (nameHash ^ (quint32(processor + 1) * 0x9E3779B9u)) * 16777619u;
    // Lies between 0 and 6.282, just under a full turn in radians.
    const double phase = double(h % 6283) / 1000.0;
    const double period = 20.0 + double(h % 40); // seconds
    // The swing shrinks near 0 and 100 to limit clipping. A load of 50 swings by 42, from 8 to 92;
    // a load of 10 swings by 10, from 0 to 20. The extra 2 keeps a little movement at 0 and 100,
    // where the clamp below cuts the overshoot.
    const double swing = std::min<double>(m.loadPercent, 100.0 - m.loadPercent) * 0.8 + 2.0;
    const double v = double(m.loadPercent) + swing * std::sin(std::fmod(t, period) * 2.0 * M_PI / period + phase);
    return quint16(std::clamp(std::lround(v), 0L, 100L));
}

// The sum of the machine's processors' loads over a count of processors.
quint16 loadShareAt(const VirtualMachine &m, quint32 nameHash, double t, int over)
{
    // A count of 0 is treated as one processor, which matches the divisor in machineLoadAt.
    const int n = std::max<int>(1, m.processors);
    int sum = 0;
    for (int i = 0; i < n; ++i)
        sum += loadAt(m, nameHash, i, t);
    // Whole-number division rounds down: loads of 40 and 61 over 2 processors give 50.
    return quint16(std::min(100, sum / std::max(1, over)));
}

quint16 machineLoadAt(const VirtualMachine &m, quint32 nameHash, double t)
{
    return loadShareAt(m, nameHash, t, std::max<int>(1, m.processors));
}

// A machine never holds more processors than its host has.
int hostCount(const VirtualMachine &m, quint32 hostLogicalProcessors)
{
    // Taking the largest count keeps a share within 100. With 4 processors on a host reported as 2
    // the divisor is 4, and with both at 0 it is 1.
    return std::max<int>({1, int(hostLogicalProcessors), int(m.processors)});
}

} // namespace

quint16 processorLoad(const VirtualMachine &m, int processor, const QDateTime &nowUtc)
{
    return isRunning(m) ? loadAt(m, hashOf(m.name), processor, seconds(nowUtc)) : 0;
}

quint16 machineLoad(const VirtualMachine &m, const QDateTime &nowUtc)
{
    return isRunning(m) ? machineLoadAt(m, hashOf(m.name), seconds(nowUtc)) : 0;
}

quint16 hostShareLoad(const VirtualMachine &m, quint32 hostLogicalProcessors, const QDateTime &nowUtc)
{
    return isRunning(m) ? loadShareAt(m, hashOf(m.name), seconds(nowUtc), hostCount(m, hostLogicalProcessors)) : 0;
}

// The result has 100 entries in every case, zeros when the machine is not running. Entry 0 is the
// load 99 seconds ago and entry 99 equals hostShareLoad for the same time. Seconds before the
// machine's start are computed like the rest.
QVector<quint16> loadHistory(const VirtualMachine &m, quint32 hostLogicalProcessors, const QDateTime &nowUtc)
{
    QVector<quint16> r(100, 0);
    if (!isRunning(m))
        return r;
    const quint32 h = hashOf(m.name);
    const double t = seconds(nowUtc);
    const int over = hostCount(m, hostLogicalProcessors);
    for (int i = 0; i < 100; ++i)
        r[i] = loadShareAt(m, h, t - double(99 - i), over);
    return r;
}

quint64 memoryUsageMb(const VirtualMachine &m, const QDateTime &nowUtc)
{
    if (!isActive(m))
        return 0;
    if (!m.dynamicMemory)
        return m.memoryMb;
    // Swapped bounds are put in order, since std::clamp needs the lower one first.
    const double lo = double(std::min(m.memoryMinMb, m.memoryMaxMb));
    const double hi = double(std::max(m.memoryMinMb, m.memoryMaxMb));
    const double phase = double(hashOf(m.name) % 6283) / 1000.0;
    const double mid = std::clamp(double(m.memoryMb), lo, hi);
    // Use moves over 90 seconds between the assigned memory and halfway from there to the upper
    // bound. With 1024 assigned and bounds of 512 and 2048 it runs from 1024 to 1536.
    const double v = mid + (hi - mid) * 0.25 * (1.0 + std::sin(std::fmod(seconds(nowUtc), 90.0) * 2.0 * M_PI / 90.0 + phase));
    return quint64(std::clamp(v, lo, hi));
}

QVector<quint16> thumbnailPixels(const VirtualMachine &m, int width, int height, const QDateTime &nowUtc,
                                 const MachineSnapshot *snapshot)
{
    QVector<quint16> px;
    // State 32769 is not active but still has a picture, drawn with stripes. A snapshot is drawn
    // whatever state its machine is in.
    if (width <= 0 || height <= 0 || (!snapshot && !isActive(m) && m.enabledState != 32769))
        return px;
    const quint32 h = hashOf(m.name);
    // Each channel takes seven bits from a different byte of the hash and lies between 64 and 191,
    // so the white marks stand out.
    int r = 64 + int(h & 0x7F), g = 64 + int((h >> 8) & 0x7F), b = 64 + int((h >> 16) & 0x7F);
    const bool paused = !snapshot && (m.enabledState == 32768 || m.enabledState == 32776);
    const bool striped = !snapshot && !paused && !isRunning(m);
    if (paused) {
        r /= 2;
        g /= 2;
        b /= 2;
    }
    const quint16 back = rgb565(r, g, b);
    const quint16 mark = rgb565(255, 255, 255);
    const quint16 band = rgb565(r / 3, g / 3, b / 3);
    px.fill(back, qsizetype(width) * height);
    const int bandTop = height - std::max(1, height / 8);
    const int block = std::max(1, width / 10);
    // The block advances one pixel a second and then starts again at the left. At width 160 it is
    // 16 wide and its left edge runs from 0 to 143, so it stays inside the picture; the inner max
    // avoids a division by zero at width 1.
    const int blockX = int(qint64(seconds(nowUtc)) % std::max(1, width - block));
    for (int y = 0; y < height; ++y) {
        quint16 *line = px.data() + qsizetype(y) * width;
        for (int x = 0; x < width; ++x) {
            quint16 &p = line[x];
            if (snapshot) {
                if (x < 2 || y < 2 || x >= width - 2 || y >= height - 2)
                    p = mark;
            } else if (paused) {
                // At 160 by 120 the bars cover columns 50 to 69 and 90 to 109, in rows 31 to 89.
                const int cx = width / 2, w = std::max(1, width / 16);
                if (y > height / 4 && y < height * 3 / 4 &&
                    ((x >= cx - 3 * w && x < cx - w) || (x >= cx + w && x < cx + 3 * w)))
                    p = mark;
            } else if (striped) {
                if (((x + y) / std::max(1, width / 16)) % 2 == 0)
                    p = band;
            } else if (y >= bandTop) {
                p = (x >= blockX && x < blockX + block) ? mark : band;
            }
        }
    }
    return px;
}

void loadMachineInventory(VirtualMachine &m, const QJsonObject &o, const QDateTime &nowUtc)
{
    // Done first so that the state is in the stored numbering before anything tests it.
    m.enabledState = canonicalEnabledState(m.enabledState);
    m.notes = o.value(QLatin1String("notes")).toString();
    m.createdUtc = dateOf(o, "created", nowUtc.addDays(-30));
    const quint64 up = number(o, "uptimeSeconds", 3600);
    m.startedUtc = dateOf(o, "started", nowUtc.addSecs(-qint64(up)));
    const QJsonValue os = o.value(QLatin1String("guestOs"));
    if (os.isString())
        m.guestOs = os.toString();
    m.integrationServices = o.value(QLatin1String("integrationServices")).toBool(true);
    m.processors = quint16(std::max<quint64>(1, number(o, "processors", 1)));
    m.processorWeight = quint32(number(o, "processorWeight", 100));
    m.processorReservation = number(o, "processorReservation", 0);
    m.processorLimit = number(o, "processorLimit", 100000);
    m.loadPercent = quint32(std::min<quint64>(100, number(o, "loadPercent", 10)));
    m.memoryMb = number(o, "memoryMb", 1024);
    m.dynamicMemory = o.value(QLatin1String("dynamicMemory")).toBool(false);
    // The defaults depend on the two fields just read. A dynamic machine starts from 512 MB or its
    // own memory if that is less, so 256 gives 256; a fixed one gets both bounds equal to its
    // memory.
    m.memoryMinMb = number(o, "memoryMinMb", m.dynamicMemory ? std::min<quint64>(512, m.memoryMb) : m.memoryMb);
    m.memoryMaxMb = number(o, "memoryMaxMb", m.dynamicMemory ? 1048576 : m.memoryMb);
    if (o.contains(QLatin1String("externalDataRoot")))
        m.externalDataRoot = o.value(QLatin1String("externalDataRoot")).toString();
    m.automaticStartupAction = quint16(number(o, "automaticStartupAction", 1));
    m.automaticShutdownAction = quint16(number(o, "automaticShutdownAction", 1));
    m.automaticRecoveryAction = quint16(number(o, "automaticRecoveryAction", 1));
    // Derived from the name, so it is the same on each load, and lies between 1000 and 60999.
    m.processId = quint32(1000 + hashOf(m.name) % 60000);
    m.turnOffMs = qint64(number(o, "turnOffMs", 1000));
    // List order matters: the last entry counts as the newest for the current snapshot, whatever
    // its date. Without a date, the first is placed one day after the machine's creation, the
    // second two days, and so on.
    for (const QJsonValue &v : o.value(QLatin1String("snapshots")).toArray()) {
        const QJsonObject s = v.toObject();
        MachineSnapshot snap;
        snap.id = s.value(QLatin1String("id")).toString();
        if (snap.id.isEmpty())
            snap.id = newGuid();
        snap.elementName = s.value(QLatin1String("elementName")).toString(snap.id);
        snap.parent = s.value(QLatin1String("parent")).toString();
        snap.createdUtc = dateOf(s, "created", m.createdUtc.addDays(m.snapshots.size() + 1));
        m.snapshots.push_back(snap);
    }
    // Unless the lab says otherwise, the current settings descend from the newest snapshot.
    m.currentSnapshot = o.value(QLatin1String("currentSnapshot"))
                            .toString(m.snapshots.isEmpty() ? QString() : m.snapshots.back().id);
}

} // namespace hostsim
