#include "console/main/pages/EventLogPage.h"

#include "console/main/MainContext.h"

#include "core/Corvana.h"
#include "core/hosts/HyperVServerItem.h"
#include "eventlog/zkWMIEventLogList.h"

#include <QIntValidator>
#include <QLineEdit>
#include <QLocale>

TEventLogPage::TEventLogPage(TMainContext &context, QWidget *parent) : QWidget(parent), Context(context)
{
    setObjectName(QStringLiteral("EventLogPage"));
    NrRecords = new QLineEdit(QStringLiteral("20"), this);
    NrRecords->setObjectName(QStringLiteral("NrRecords"));
    NrRecords->setValidator(new QIntValidator(0, 999999, NrRecords));
    NrRecords->setVisible(false);
    Refreshintv = new QLineEdit(QStringLiteral("30"), this);
    Refreshintv->setObjectName(QStringLiteral("Refreshintv"));
    Refreshintv->setValidator(new QIntValidator(0, 999999, Refreshintv));
    Refreshintv->setVisible(false);
}

void TEventLogPage::ShowServer(const QString &hostKey)
{
    const auto host = Context.Core().hostSnapshot(hostKey);
    if (!host)
        return;
    NrRecords->setText(QString::number(host->EventLogPageSize, 'g', QLocale::FloatingPointShortest));
    Refreshintv->setText(
        QString::number(host->EventLogUpdateIntervall / 1000.0, 'g', QLocale::FloatingPointShortest));
}
