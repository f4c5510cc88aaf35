#include "platform/hostsim/console/PreconnectionPdu.h"

#include <QtEndian>

namespace hostsim {

namespace {
quint32 u32(const QByteArray &d, int at) { return qFromLittleEndian<quint32>(d.constData() + at); }
quint16 u16(const QByteArray &d, int at) { return qFromLittleEndian<quint16>(d.constData() + at); }
} // namespace

PreconnectionPdu ParsePreconnectionPdu(const QByteArray &data)
{
    PreconnectionPdu r;
    if (data.size() < 4) {
        r.kind = PreconnectionPdu::Kind::Incomplete;
        return r;
    }
    // A TPKT header: version 3, a reserved zero byte, then the length big-endian. Read as a
    // PDU's cbSize it would be far beyond any blob.
    if (quint8(data[0]) == 3 && quint8(data[1]) == 0) {
        r.kind = PreconnectionPdu::Kind::Absent;
        return r;
    }
    r.size = u32(data, 0);
    if (r.size < 16 || r.size > kMaxPreconnectionPduSize)
        return r; // Malformed
    if (quint32(data.size()) < r.size) {
        r.kind = PreconnectionPdu::Kind::Incomplete;
        return r;
    }
    const quint32 flags = u32(data, 4);
    r.version = u32(data, 8);
    r.id = u32(data, 12);
    if (flags != 0)
        return r;
    if (r.version == 1) {
        if (r.size != 16)
            return r;
        r.kind = PreconnectionPdu::Kind::Pdu;
        return r;
    }
    if (r.version != 2 || r.size < 18)
        return r;
    const quint16 cch = u16(data, 16);
    if (18 + 2 * quint32(cch) != r.size)
        return r;
    QString blob(cch, Qt::Uninitialized);
    for (int i = 0; i < cch; ++i)
        blob[i] = QChar(u16(data, 18 + 2 * i));
    const qsizetype nul = blob.indexOf(QChar(0));
    if (nul < 0 && cch > 0)
        return r; // the blob must end with its terminating zero
    if (nul >= 0) {
        // Only zeros may follow the blob's end.
        for (qsizetype i = nul; i < blob.size(); ++i)
            if (blob.at(i) != QChar(0))
                return r;
        blob.truncate(nul);
    }
    r.blob = blob;
    r.kind = PreconnectionPdu::Kind::Pdu;
    return r;
}

} // namespace hostsim
