/*
 * Turns a ConsoleConnection into FreeRDP settings in two steps. ResolveConsoleTarget() first
 * chooses the route and its mode, depending on whether ConsoleRoutes knows the server.
 * ApplyConsoleSettings() then writes address, logon and security values, and that mode decides
 * which of the connection's security choices count. Neither step opens a connection.
 */
#include "console/consoleclient/ConsoleConnection.h"

#include "platform/consoleroutes/ConsoleRoutes.h"

#include <freerdp/settings.h>

namespace corvana {

ConsoleTarget ResolveConsoleTarget(const ConsoleConnection &c)
{
    ConsoleTarget t;
    t.certificateHost = c.server;
    t.certificatePort = c.port;
    const std::optional<quint16> loopback = ConsoleRoutes::Find(c.server);
    if (loopback) {
        t.mode = ConsoleMode::Negotiated;
        t.address = QStringLiteral("127.0.0.1");
        t.port = *loopback;
    } else {
        t.mode = ConsoleMode::VirtualMachineConsole;
        t.address = c.server;
        t.port = c.port;
    }
    return t;
}

void SplitConsoleUser(const ConsoleConnection &c, QString &user, QString &domain)
{
    user = c.userName;
    domain = c.domain;
    const qsizetype slash = user.indexOf(QLatin1Char('\\'));
    // "LAB\admin" gives domain LAB and user admin. A domain set explicitly wins, and the name then
    // keeps its backslash; a name starting with a backslash or written "user@domain" also stays
    // whole.
    if (slash > 0 && domain.isEmpty()) {
        domain = user.left(slash);
        user = user.mid(slash + 1);
    }
}

namespace {
bool setString(rdpSettings *s, size_t id, const QString &value)
{
    // An empty value clears the setting instead of storing an empty string. The UTF-8 buffer below
    // lives only until the call returns, which is enough because FreeRDP keeps its own copy.
    if (value.isEmpty())
        return freerdp_settings_set_string(s, id, nullptr);
    return freerdp_settings_set_string(s, id, value.toUtf8().constData());
}
} // namespace

bool ApplyConsoleSettings(rdpSettings *s, const ConsoleConnection &c, const ConsoleTarget &t)
{
    QString user, domain;
    SplitConsoleUser(c, user, domain);
    // In this mode the connection's own choices for negotiation, NLA and service class apply.
    // Otherwise negotiation is on, NLA off and the service class cleared, whatever the connection
    // says. TLS is on and the older RDP security off in both.
    const bool vm = t.mode == ConsoleMode::VirtualMachineConsole;
    // The chain stops at the first value FreeRDP refuses, so after false the settings are only
    // partly written and should not be used to connect.
    bool ok = setString(s, FreeRDP_ServerHostname, t.address) && freerdp_settings_set_uint32(s, FreeRDP_ServerPort, t.port)
              && setString(s, FreeRDP_Username, user) && setString(s, FreeRDP_Domain, domain)
              && setString(s, FreeRDP_Password, c.password)
              // the password travels in the logon information, so the host can log on with it
              && freerdp_settings_set_bool(s, FreeRDP_AutoLogonEnabled, !c.password.isEmpty())
              && freerdp_settings_set_uint32(s, FreeRDP_DesktopWidth, UINT32(c.desktopWidth))
              && freerdp_settings_set_uint32(s, FreeRDP_DesktopHeight, UINT32(c.desktopHeight))
              && freerdp_settings_set_uint32(s, FreeRDP_ColorDepth, 32)
              && freerdp_settings_set_bool(s, FreeRDP_SoftwareGdi, TRUE)
              && freerdp_settings_set_bool(s, FreeRDP_VmConnectMode, vm)
              && freerdp_settings_set_bool(s, FreeRDP_SendPreconnectionPdu, !c.preconnectionBlob.isEmpty())
              && setString(s, FreeRDP_PreconnectionBlob, c.preconnectionBlob)
              && freerdp_settings_set_bool(s, FreeRDP_NegotiateSecurityLayer, vm ? c.negotiateSecurityLayer : TRUE)
              && freerdp_settings_set_bool(s, FreeRDP_NlaSecurity, vm ? c.credSsp : FALSE)
              && freerdp_settings_set_bool(s, FreeRDP_TlsSecurity, TRUE)
              && freerdp_settings_set_bool(s, FreeRDP_RdpSecurity, FALSE)
              && freerdp_settings_set_bool(s, FreeRDP_UseRdpSecurityLayer, FALSE)
              && freerdp_settings_set_bool(s, FreeRDP_ExtSecurity, FALSE)
              && setString(s, FreeRDP_AuthenticationServiceClass, vm ? c.authenticationServiceClass : QString())
              // the console asks the user about an unknown host identity (ConsoleCertificates)
              && freerdp_settings_set_bool(s, FreeRDP_ExternalCertificateManagement, TRUE)
              // a console is the machine's screen, keyboard and mouse: no channels
              && freerdp_settings_set_bool(s, FreeRDP_SupportDynamicChannels, FALSE)
              && freerdp_settings_set_bool(s, FreeRDP_SupportGraphicsPipeline, FALSE)
              && freerdp_settings_set_bool(s, FreeRDP_DeviceRedirection, FALSE)
              && freerdp_settings_set_bool(s, FreeRDP_RedirectClipboard, FALSE)
              && freerdp_settings_set_bool(s, FreeRDP_AudioPlayback, FALSE)
              && freerdp_settings_set_bool(s, FreeRDP_RemoteConsoleAudio, FALSE);
    return ok;
}

} // namespace corvana
