#include "platform/wmi/Processes.h"

namespace wmi {

Object createHiddenProcess(Services &cimv2, const QString &commandLine)
{
    Object startup = cimv2.Get(QStringLiteral("Win32_ProcessStartup")).SpawnInstance_(0);
    startup.Set(QStringLiteral("ShowWindow"), WmiValue(qint32(0))); // hidden
    const Object process = cimv2.Get(QStringLiteral("Win32_Process"));
    Object in = process.Methods_(QStringLiteral("Create")).InParameters().SpawnInstance_(0);
    // The command line goes over whole, as one text; quoting its parts is the caller's.
    in.Set(QStringLiteral("CommandLine"), WmiValue(commandLine));
    in.Set(QStringLiteral("CurrentDirectory"), WmiValue::null(CimType::String));
    in.Set(QStringLiteral("ProcessStartupInformation"), WmiValue::object(std::make_shared<ObjectData>(startup.data())));
    return process.ExecMethod_(QStringLiteral("Create"), in, 0);
}

} // namespace wmi
