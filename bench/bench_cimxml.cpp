// Cost of the CIM-XML text of one instance: write it and parse it back, as a method call
// with an embedded settings instance does.
#include "platform/wmi/CimXml.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

using namespace wmi;

namespace {

// Ten passes of five properties, one of each kind, make the fifty that the report in main names as
// fixed text, so change both together.
ObjectData fiftyProperties()
{
    ObjectData o;
    o.className = QStringLiteral("Msvm_VirtualSystemSettingData");
    auto add = [&o](const QString &name, CimType type, bool isArray, const WmiValue &v) {
        o.properties.push_back({name, type, isArray, false, v});
    };
    for (int i = 0; i < 10; ++i) {
        const QString n = QString::number(i);
        // The angle brackets, ampersand, quotes and line break make the writer and the parser deal
        // with characters that are special in XML.
        add(QStringLiteral("Text") + n, CimType::String, false,
            WmiValue(QStringLiteral("Virtual machine <%1> & \"settings\"\n").arg(i)));
        add(QStringLiteral("Count") + n, CimType::UInt32, false, WmiValue(quint32(4096 + i)));
        // These values lie above the signed 64-bit maximum and have 20 decimal digits; adding at
        // most 9 does not wrap.
        add(QStringLiteral("Size") + n, CimType::UInt64, false, WmiValue(quint64(0xFFFFFFFFFFFF0000ull + i)));
        add(QStringLiteral("List") + n, CimType::UInt16, true,
            WmiValue::array(CimType::UInt16, {WmiValue::integer(CimType::UInt16, 1), WmiValue::integer(CimType::UInt16, 2),
                                              WmiValue::integer(CimType::UInt16, 3), WmiValue::integer(CimType::UInt16, 4)}));
        add(QStringLiteral("Parent") + n, CimType::Reference, false,
            WmiValue::reference(QStringLiteral("\\\\HOST1\\root\\virtualization:Msvm_ComputerSystem."
                                               "CreationClassName=\"Msvm_ComputerSystem\",Name=\"%1\"")
                                    .arg(i)));
    }
    return o;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const ObjectData instance = fiftyProperties();
    const int rounds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 2000;

    qsizetype bytes = 0;
    // Runs before the timer starts. The size kept for the report is that of the text written again
    // from a parsed instance.
    for (int i = 0; i < 50; ++i) // warm-up
        bytes = cimxml::writeInstance(cimxml::parseInstance(cimxml::writeInstance(instance))).size();

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i) {
        const QString text = cimxml::writeInstance(instance);
        const ObjectData back = cimxml::parseInstance(text);
        // Compares only the number of properties, not their values; a mismatch ends the run with
        // exit code 1 and no figure.
        if (back.properties.size() != instance.properties.size())
            return 1;
    }
    // Nanoseconds to microseconds, then per round: 300 ms over 2000 rounds is 300,000 us / 2000 =
    // 150 us.
    const double us = double(timer.nsecsElapsed()) / 1000.0 / rounds;
    std::printf("CIM-XML round trip, 50 properties (%lld characters): %.1f us per write+parse (%d rounds)\n",
                static_cast<long long>(bytes), us, rounds);
    return 0;
}
