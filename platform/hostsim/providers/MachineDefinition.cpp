// DefineVirtualSystem of the first-generation management service: a new machine from an
// embedded Msvm_VirtualSystemGlobalSettingData. The machine is off (3), with the platform's
// defaults for a new machine (512 MB of memory, one processor, two emulated IDE controllers),
// its settings, global settings, memory and processor settings and summary (all made from the
// machine, see MachineClasses.cpp), and its folder "Virtual Machines" under its ExternalDataRoot in the
// file store. The call completes at once (0) and names the machine in DefinedSystem.
//
// Where the documentation is silent: a missing or foreign embedded instance, a name longer
// than 100 characters or an ExternalDataRoot that is no full path give 32773 (invalid
// parameter); without a name the machine is called "New Virtual Machine"; without a folder
// it goes into the service's default folder; another machine of the same name is no
// obstacle (the platform allows it).
#include "platform/hostsim/CimText.h"
#include "platform/hostsim/FileStore.h"
#include "platform/hostsim/Host.h"
#include "platform/hostsim/MachineResources.h"
#include "platform/hostsim/Provider.h"
#include "platform/hostsim/providers/StandardProviders.h"
#include "platform/hostsim/providers/MethodCodes.h"

namespace hostsim {

using wmi::ObjectData;
using wmi::WmiValue;

namespace {

using namespace codes;


void defineVirtualSystem(MethodCall &call)
{
    const QVector<ObjectData> given = call.embedded(QStringLiteral("SystemSettingData"));
    if (given.isEmpty() || !given.front().isA(QStringLiteral("Msvm_VirtualSystemGlobalSettingData")))
        call.refuse(kInvalidParameter);
    const ObjectData &settings = given.front();
    Host &host = call.host();
    HyperVStore &store = host.hyperV();

    const WmiValue nameValue = settings.value(QStringLiteral("ElementName"));
    QString elementName = nameValue.isNull() ? QString() : nameValue.toString();
    // The class's own default ElementName is no name the user gave.
    if (elementName.isEmpty() || elementName == QLatin1String("Global Virtual Machine Settings"))
        elementName = QStringLiteral("New Virtual Machine");
    if (elementName.size() > 100)
        call.refuse(kInvalidParameter);
    const WmiValue rootValue = settings.value(QStringLiteral("ExternalDataRoot"));
    QString root = rootValue.isNull() ? QString() : rootValue.toString();
    if (root.isEmpty())
        root = store.serviceSettings.defaultExternalDataRoot.value_or(QStringLiteral("C:\\ProgramData\\Microsoft\\Windows\\Hyper-V"));
    if (FileStore::keyOf(root).isEmpty())
        call.refuse(kInvalidParameter);

    const QDateTime now = corvana::Clock::instance()->wallUtc();
    auto m = std::make_shared<VirtualMachine>();
    m->name = newGuid();
    m->elementName = elementName;
    m->enabledState = 3;
    m->createdUtc = now;
    m->timeOfLastStateChangeUtc = now;
    m->memoryMb = m->memoryMinMb = m->memoryMaxMb = 512;
    m->processors = 1;
    m->externalDataRoot = root;
    m->guestOs.reset();
    addIdeController(*m, 0);
    addIdeController(*m, 1);
    host.files().makeFolder(root + QStringLiteral("\\Virtual Machines"));

    if (store.newMachineDelayMs > 0)
        store.definedLater.emplace_back(corvana::Clock::instance()->steady() +
                                            corvana::Clock::Duration(store.newMachineDelayMs),
                                        m);
    else
        store.machines.push_back(m);

    wmi::ObjectPath p;
    p.server = host.name();
    p.nameSpace = call.ctx().nameSpace();
    p.className = QStringLiteral("Msvm_ComputerSystem");
    p.keys = {{QStringLiteral("CreationClassName"), WmiValue("Msvm_ComputerSystem")},
              {QStringLiteral("Name"), WmiValue(m->name)}};
    call.out(QStringLiteral("DefinedSystem"), WmiValue::reference(p.path()));
    call.returns(kCompleted);
}

} // namespace

void bindMachineDefinitionClasses(Bindings &b)
{
    // First generation only: the second-generation service does not describe the method.
    b.bind(QStringLiteral("Msvm_VirtualSystemManagementService"))
        .onMethod(QStringLiteral("DefineVirtualSystem"), defineVirtualSystem);
}

} // namespace hostsim
