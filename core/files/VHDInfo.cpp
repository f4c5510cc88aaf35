#include "core/files/VHDInfo.h"

#include "core/model/NameValueList.h"

#include <QXmlStreamReader>
#include <optional>

namespace vhdinfo {

namespace {

// The text of the VALUE directly inside the PROPERTY the reader stands on; none when the
// property has no value. Leaves the reader on the property's end.
std::optional<QString> propertyValue(QXmlStreamReader &Xml)
{
    std::optional<QString> value;
    while (Xml.readNextStartElement()) {
        if (Xml.name() == QLatin1String("VALUE") && !value)
            value = Xml.readElementText(QXmlStreamReader::IncludeChildElements);
        else
            Xml.skipCurrentElement(); // a qualifier's value is not the property's
    }
    return value;
}

} // namespace

void addProperties(const QString &InstanceText, QStringList &List)
{
    QXmlStreamReader xml(InstanceText);
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("PROPERTY"))
            continue;
        const QString name = xml.attributes().value(QLatin1String("NAME")).toString().trimmed();
        const std::optional<QString> value = propertyValue(xml);
        if (xml.hasError())
            break; // a value cut short is no value
        if (value && !name.isEmpty())
            namevalue::set(List, name, value->trimmed());
    }
}

bool notInUse(const QStringList &Info)
{
    return namevalue::has(Info, QStringLiteral("InUse")) &&
           namevalue::value(Info, QStringLiteral("InUse")).compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0;
}

} // namespace vhdinfo
