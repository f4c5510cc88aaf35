#pragma once
// What a console client connects with, and how those values become FreeRDP's settings.
//
// A host's machine consoles are reached in one of two ways, and the mode is the one switch:
// a real host in the platform's virtual-machine-console mode (pre-connection PDU naming the
// machine, then TLS and NLA straight away, port 2179), and a simulated host of the lab
// (ConsoleRoutes gives its loopback port) with the pre-connection PDU followed by the
// ordinary RDP negotiation, TLS, and the password in the logon information.
#include <QString>

struct rdp_settings;

namespace corvana {

enum class ConsoleMode { VirtualMachineConsole, Negotiated };

struct ConsoleConnection {
    QString server;     // the host's name or address
    quint16 port = 2179; // the console port
    QString userName;   // "DOMAIN\user", "user@domain" or "user"
    QString domain;
    QString password;
    QString preconnectionBlob; // the machine's Name
    QString authenticationServiceClass;
    bool credSsp = true;                 // NLA
    bool negotiateSecurityLayer = false; // the real console service does not negotiate
    int desktopWidth = 1024;
    int desktopHeight = 768;
};

// Where and how a connection goes.
struct ConsoleTarget {
    ConsoleMode mode = ConsoleMode::VirtualMachineConsole;
    QString address; // what the socket connects to
    quint16 port = 2179;
    // The host's identity in the certificate store: its name and console port, whatever
    // route the connection takes.
    QString certificateHost;
    quint16 certificatePort = 2179;
};

ConsoleTarget ResolveConsoleTarget(const ConsoleConnection &connection);

// The user name and domain as the logon information carries them ("DOMAIN\user" splits).
void SplitConsoleUser(const ConsoleConnection &connection, QString &user, QString &domain);

// Writes the connection into FreeRDP's settings; false when FreeRDP refused a value.
bool ApplyConsoleSettings(rdp_settings *settings, const ConsoleConnection &connection, const ConsoleTarget &target);

} // namespace corvana
