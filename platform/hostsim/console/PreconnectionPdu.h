#pragma once
// The pre-connection PDU a client sends before the RDP negotiation: which machine's console
// it wants (the blob of version 2). A host's console service reads it off the socket before
// the RDP stack sees the connection.
#include <QByteArray>
#include <QString>

namespace hostsim {

struct PreconnectionPdu {
    enum class Kind {
        Pdu,       // a whole PDU: version, id, blob
        Absent,    // the client began with the RDP negotiation itself (a TPKT header)
        Malformed, // sizes or fields that are not a PDU
        Incomplete // fewer bytes than the PDU's size says (more must be read)
    };
    Kind kind = Kind::Malformed;
    quint32 version = 0;
    quint32 id = 0;
    QString blob; // version 2 only; without its terminating zeros
    quint32 size = 0; // the PDU's cbSize (Pdu and Incomplete): the bytes it takes
};

// The largest PDU read: a version 2 PDU with the longest blob its length field allows.
constexpr quint32 kMaxPreconnectionPduSize = 18 + 2 * 0xFFFF;

// Reads a PDU from the first bytes of a connection (at least 4 must be there to tell it
// from a TPKT header; a PDU is whole when data holds cbSize bytes).
PreconnectionPdu ParsePreconnectionPdu(const QByteArray &data);

} // namespace hostsim
