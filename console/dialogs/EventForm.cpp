/*
 * Shows one event log record in a small tool window, with the message on the left and its
 * properties in a column on the right. The constructor builds empty, disabled fields; Fill() then
 * copies a record snapshot into them as text and can be called again to show another one. Times go
 * through LocalDateTimeText(), which follows the user's locale.
 */
#include "console/dialogs/EventForm.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Disabled rather than read-only, so the field shows its value but takes neither focus nor input.
QLineEdit *field(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setEnabled(false);
    return e;
}

} // namespace

TEventForm::TEventForm(QWidget *parent) : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("EventForm"));
    setWindowTitle(QStringLiteral("Event"));
    // Closing deletes the form, so it has to be created with new, and a pointer kept elsewhere is
    // stale after the close unless it is guarded.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(549, 330);

    topPanel = new QWidget(this);
    topPanel->setObjectName(QStringLiteral("topPanel"));

    Amessage = new QPlainTextEdit(this);
    Amessage->setObjectName(QStringLiteral("Amessage"));
    Amessage->setReadOnly(true);
    Amessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Amessage->setFocusPolicy(Qt::NoFocus);

    logname = field(this, "logname");
    source = field(this, "source");
    eventid = field(this, "eventid");
    eventtype = field(this, "eventtype");
    timegenerated = field(this, "timegenerated");
    timewritten = field(this, "timewritten");
    computername = field(this, "computername");
    user = field(this, "user");

    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("Logname"), logname);
    fields->addRow(QStringLiteral("Source"), source);
    fields->addRow(QStringLiteral("EventID"), eventid);
    fields->addRow(QStringLiteral("Eventtype"), eventtype);
    fields->addRow(QStringLiteral("Time Generated"), timegenerated);
    fields->addRow(QStringLiteral("Time written"), timewritten);
    fields->addRow(QStringLiteral("Computername"), computername);
    fields->addRow(QStringLiteral("user"), user);

    auto *messageColumn = new QVBoxLayout;
    messageColumn->addWidget(new QLabel(QStringLiteral("Message"), this));
    messageColumn->addWidget(Amessage, 1);
    auto *body = new QHBoxLayout;
    body->addLayout(messageColumn, 3);
    body->addLayout(fields, 2);

    bottomPanel = new QWidget(this);
    bottomPanel->setObjectName(QStringLiteral("bottomPanel"));
    closeButton = new QToolButton(bottomPanel);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    closeButton->setToolTip(QStringLiteral("Close"));
    closeButton->setAutoRaise(true);
    auto *bottom = new QHBoxLayout(bottomPanel);
    bottom->setContentsMargins(4, 2, 4, 2);
    bottom->addStretch(1);
    bottom->addWidget(closeButton);
    connect(closeButton, &QToolButton::clicked, this, &QWidget::close);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(topPanel);
    layout->addLayout(body, 1);
    layout->addWidget(bottomPanel);
}

// Joins the locale's short date and its long time without the zone. A long format "h:mm:ss AP t"
// loses its "t", the space left at the end is trimmed, and "h:mm:ss AP" turns five past two into
// "2:05:00 PM". A zone in the middle would leave two spaces, which become one. The time is shown
// as it stands, with no conversion. An invalid time gives an empty text.
QString TEventForm::LocalDateTimeText(const QDateTime &When)
{
    if (!When.isValid())
        return {};
    const QLocale locale;
    QString time = locale.timeFormat(QLocale::LongFormat);
    // The long format may name the zone; the record's time is local already.
    time.remove(QLatin1Char('t')).replace(QStringLiteral("  "), QStringLiteral(" "));
    return locale.toString(When.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(When.time(), time.trimmed());
}

// Every field is overwritten, so nothing of an earlier record remains. The form keeps no reference
// to the snapshot, and later changes to it do not show.
void TEventForm::Fill(const EventRecordSnapshot &Record)
{
    Amessage->setPlainText(Record.AMessage);
    logname->setText(Record.Logfile);
    source->setText(Record.SourceName);
    eventid->setText(QString::number(Record.EventCode));
    eventtype->setText(Record.GetEventTypeAsString());
    timegenerated->setText(LocalDateTimeText(Record.TimeGenerated));
    timewritten->setText(LocalDateTimeText(Record.TimeWritten));
    computername->setText(Record.ComputerName);
    user->setText(Record.User);
}
