/*
 * Answers questions about the local computer's names from the shared LocalComputer instance: name
 * and DNS domain are passed on or joined into the full name, while the last method takes the
 * domain from the join information instead.
 */
#include "core/Corvana.h"

#include "platform/localnames/LocalComputer.h"

QString TCorvana::ComputerName()
{
    return corvana::LocalComputer::instance()->computerName();
}

QString TCorvana::GetLocalComputerDomainName()
{
    return corvana::LocalComputer::instance()->dnsDomain();
}

QString TCorvana::GetFullQComputerName()
{
    const auto computer = corvana::LocalComputer::instance();
    return corvana::FullQualifiedComputerName(computer->computerName(), computer->dnsDomain());
}

QString TCorvana::GetLocalComputerDomainName2()
{
    return corvana::JoinedDomainName(corvana::LocalComputer::instance()->joinInformation());
}
