/*
 * Shows and edits a host's connection data and its default Hyper-V folders. Fields are filled from
 * snapshots of the host in the core, while connecting, disconnecting and saving act on the shared
 * host object found through the context. Several actions wait or open dialogs during which events
 * run, so the host key is remembered first and the current host checked again afterwards.
 * Connection data is stored in the core alone; the folders are written to the host and then read
 * back, so the fields end up with what the host keeps.
 */
#include "console/main/pages/ServerSummaryPage.h"

#include "console/main/MainContext.h"
#include "console/main/RemoteBrowse.h"
#include "console/widgets/ConsoleImages.h"

#include "console/Logging.h"
#include "core/Corvana.h"
#include "core/hosts/HyperVServerItem.h"
#include "core/model/PropertyChangeList.h"
#include "platform/runtime/Waits.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLineEdit *edit(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    return e;
}

QLabel *note(QWidget *parent, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setWordWrap(true);
    QFont f = l->font();
    f.setItalic(true);
    l->setFont(f);
    return l;
}

} // namespace

// Both groups are built once and reused for whichever host is current. Each button leads to one
// method of this class, and the widgets belong to the page through Qt's parent chain.
TServerSummaryPage::TServerSummaryPage(TMainContext &context)
    : TMainPage(context, QStringLiteral("svrSummary"), QStringLiteral("Server Summary"), ConsoleImages::NoImage)
{
    auto *conn = new QGroupBox(QStringLiteral("Connection settings"), this);
    conn->setObjectName(QStringLiteral("ConnectionSettings"));
    descriptionEdit = edit(conn, "descriptionEdit");
    serverNameEdit = edit(conn, "serverNameEdit");
    userNameEdit = edit(conn, "userNameEdit");
    passwordEdit = edit(conn, "passwordEdit");
    passwordEdit->setEchoMode(QLineEdit::Password);
    auto *connForm = new QFormLayout;
    connForm->addRow(QStringLiteral("Description:"), descriptionEdit);
    connForm->addRow(QStringLiteral("Name or IP:"), serverNameEdit);
    connForm->addRow(QStringLiteral("Username:"), userNameEdit);
    connForm->addRow(QStringLiteral("Password:"), passwordEdit);

    saveConnectionButton = PageButton(conn, "saveConnectionButton", QStringLiteral("Save"));
    connectButton = PageButton(conn, "connectButton");
    connectButton->setIcon(Context.MainImages().Icon(ConsoleImages::ConnectedHost));
    connectButton->setToolTip(QStringLiteral("Connect"));
    disconnectButton = PageButton(conn, "disconnectButton");
    disconnectButton->setIcon(Context.MainImages().Icon(ConsoleImages::Unplugged));
    disconnectButton->setToolTip(QStringLiteral("Disconnect"));
    auto *connButtons = new QHBoxLayout;
    connButtons->addWidget(connectButton);
    connButtons->addWidget(disconnectButton);
    connButtons->addStretch(1);
    connButtons->addWidget(saveConnectionButton);
    auto *connLayout = new QVBoxLayout(conn);
    connLayout->addLayout(connForm);
    connLayout->addLayout(connButtons);

    HVSettings = new QGroupBox(QStringLiteral("Hyper-V Settings"), this);
    HVSettings->setObjectName(QStringLiteral("HVSettings"));
    vhdPath = edit(HVSettings, "vhdPath");
    VMpath = edit(HVSettings, "VMpath");
    BrowsVhPath = PageButton(HVSettings, "BrowsVhPath", QStringLiteral("Browse"));
    BrowseVMPath = PageButton(HVSettings, "BrowseVMPath", QStringLiteral("Browse"));
    saveHyperVSettingsButton = PageButton(HVSettings, "saveHyperVSettingsButton", QStringLiteral("Save"));
    // Gives the field all the spare width and leaves the Browse button at its own size. The row
    // has no parent until the group's layout takes it.
    const auto withButton = [](QLineEdit *field, QPushButton *browse) {
        auto *row = new QHBoxLayout;
        row->addWidget(field, 1);
        row->addWidget(browse);
        return row;
    };
    auto *hvLayout = new QVBoxLayout(HVSettings);
    hvLayout->addWidget(new QLabel(QStringLiteral("Virtual hard disk files:"), HVSettings));
    hvLayout->addLayout(withButton(vhdPath, BrowsVhPath));
    hvLayout->addWidget(note(HVSettings, QStringLiteral("Specify the default folder to store virtual harddisk files.")));
    hvLayout->addWidget(new QLabel(QStringLiteral("Virtual machines"), HVSettings));
    hvLayout->addLayout(withButton(VMpath, BrowseVMPath));
    hvLayout->addWidget(
        note(HVSettings, QStringLiteral("Specify the default folder to store virtual machine configuration files.")));
    auto *hvButtons = new QHBoxLayout;
    hvButtons->addStretch(1);
    hvButtons->addWidget(saveHyperVSettingsButton);
    hvLayout->addLayout(hvButtons);
    // Hidden until ShowHyperVSettingsFor finds a connected host.
    HVSettings->setVisible(false);

    auto *layout = new QHBoxLayout(this);
    layout->addWidget(conn, 1);
    layout->addWidget(HVSettings, 1, Qt::AlignTop);

    connect(saveConnectionButton, &QPushButton::clicked, this, [this] { onSaveConnection(); });
    connect(connectButton, &QPushButton::clicked, this, [this] { onConnect(); });
    connect(disconnectButton, &QPushButton::clicked, this, [this] { onDisconnect(); });
    connect(saveHyperVSettingsButton, &QPushButton::clicked, this, [this] { onSaveHyperVSettings(); });
    connect(BrowseVMPath, &QPushButton::clicked, this, [this] { BrowseVMPathClick(); });
    connect(BrowsVhPath, &QPushButton::clicked, this, [this] { BrowsVhPathClick(); });
}

bool TServerSummaryPage::TabShown(const TPageSelection &selection) const
{
    // Unlike the pages that need a connection, this one also shows for a disconnected host, since
    // it is where the user connects.
    return selection.Server && !selection.Machine;
}

// Overwrites all six fields, so text typed but not saved is lost when this runs.
void TServerSummaryPage::ShowServer(const QString &hostKey)
{
    const auto host = Context.Core().hostSnapshot(hostKey);
    if (!host) {
        // A host that is no longer current leaves nothing of itself on the page.
        for (QLineEdit *field : {serverNameEdit, userNameEdit, passwordEdit, descriptionEdit, VMpath, vhdPath})
            field->clear();
        return;
    }
    userNameEdit->setText(host->UserName);
    passwordEdit->setText(host->Password);
    serverNameEdit->setText(host->ServerNameOrIP);
    descriptionEdit->setText(host->Description);
    VMpath->setText(host->DefaultVMPath);
    vhdPath->setText(host->DefaultVHDPath);
}

// The status is read from a fresh snapshot rather than from the passed object. A null server, or
// one the core no longer knows, gives an empty snapshot and hides the group.
void TServerSummaryPage::ShowHyperVSettingsFor(const std::shared_ptr<THyperVServerItem> &AServer)
{
    const auto host = AServer ? Context.Core().hostSnapshot(AServer->InstanceGUID) : std::nullopt;
    HVSettings->setVisible(host && host->Status == ssConnected);
}

// Changing just the description, user or password leaves a running connection alone; only a new
// address on an active, connected or connecting host ends it, and that happens before the new
// address is stored.
void TServerSummaryPage::onSaveConnection()
{
    TCorvana &core = Context.Core();
    const auto host = core.hostSnapshot(Context.CurrentServerKey());
    if (!host)
        return;
    // Machines and polling must not stay on the old address.
    if (serverNameEdit->text() != host->ServerNameOrIP
        && (host->Active || host->Status == ssConnected || host->Status == ssConnecting)) {
        if (const auto item = Context.ServerByKey(host->Key))
            Context.DisconnectHost(item);
    }
    // The texts are copied out of the fields first, so the update function touches no widgets.
    const QString user = userNameEdit->text();
    const QString password = passwordEdit->text();
    const QString name = serverNameEdit->text();
    const QString description = descriptionEdit->text();
    core.updateHost(host->Key, [&](THyperVServerItem &h) {
        h.UserName = user;
        h.Password = password;
        h.ServerNameOrIP = name;
        h.Description = description;
    });
    Context.RefreshClick();
}

// Makes the host current again after the attempt, whether or not it succeeded, provided it still
// exists and the user has chosen no other.
void TServerSummaryPage::onConnect()
{
    const QString key = Context.CurrentServerKey();
    std::shared_ptr<THyperVServerItem> host = Context.ServerByKey(key);
    const auto shown = Context.Core().hostSnapshot(key);
    // Events run during the wait, so a second click can arrive here; the connecting status stops
    // it from starting a second attempt.
    if (!host || !shown || shown->Status == ssConnecting)
        return;
    // With no current host during the attempt, one found afterwards must have been set meanwhile,
    // and it is then left in place.
    Context.SetCServer(nullptr);
    host->Connect();
    // Gives up this method's own reference, so that the lookup by key alone decides whether the
    // host is still there.
    host.reset();
    // The wait ran the event loop: the host may have been removed, or another chosen.
    if (!Context.CurrentServer())
        if (const auto again = Context.ServerByKey(key))
            Context.SetCServer(again);
}

void TServerSummaryPage::onDisconnect()
{
    // This reference keeps the host object alive through all the steps below, so it can be made
    // current again after the disconnect.
    const std::shared_ptr<THyperVServerItem> host = Context.CurrentServer();
    if (!host)
        return;
    // The host stays current, so the connect button and its expanded row work on it again;
    // its row is highlighted before its machines' rows go.
    Context.SelectTreeRow(TNodeData{Context.CurrentServerKey(), QString()});
    // The machine and the selection are let go before the disconnect, while the machines still
    // exist.
    Context.SetCMachine(nullptr);
    Context.Core().DeSelectAll();
    Context.DisconnectHost(host);
    Context.ClearMachinePages();
    Context.SetCServer(host);
    Context.RefreshClick();
    // Tab visibility is brought up to date first, because the check below depends on it.
    Context.ShowHidePages();
    // The pages of a connected host have nothing left to show.
    if (!Context.ActivePage() || !Context.ActivePage()->TabVisible())
        Context.SetActivePage(this);
}

namespace {

// The folder picker from the field's text; the choice goes into the field only while the
// host it was made on is still the current one (the browser's loop let events run).
void pickFolderInto(TMainContext &context, QLineEdit *field)
{
    const QString key = context.CurrentServerKey();
    const auto host = context.Core().hostSnapshot(key);
    if (!host)
        return;
    // A cancelled picker returns no value, and the field then keeps its text.
    const std::optional<QString> chosen = PickRemotePath(*host, field->text(), true);
    if (chosen && context.CurrentServerKey() == key)
        field->setText(*chosen);
}

} // namespace

// Changes the field only; the host learns of the folder when onSaveHyperVSettings runs.
void TServerSummaryPage::BrowseVMPathClick()
{
    pickFolderInto(Context, VMpath);
}

void TServerSummaryPage::BrowsVhPathClick()
{
    pickFolderInto(Context, vhdPath);
}

// Writes both folders in one call, waits, reads the settings back and refills the fields. The
// order matters: without the read back, the snapshot used at the end would still hold the old
// paths.
void TServerSummaryPage::onSaveHyperVSettings()
{
    const std::shared_ptr<THyperVServerItem> host = Context.CurrentServer();
    if (!host)
        return;
    TCorvana &core = Context.Core();
    try {
        PropertyChangeList values;
        // These are property names of Hyper-V's WMI service settings and must match exactly: the
        // first is the disk folder, the second the folder for machine configuration files.
        values.AddObject(QStringLiteral("DefaultVirtualHardDiskPath"), wmi::WmiValue(vhdPath->text()));
        values.AddObject(QStringLiteral("DefaultExternalDataRoot"), wmi::WmiValue(VMpath->text()));
        core.ModifyServiceSettings(wmi::Services(), host, values);
        // Gives the host a moment to apply the change before its settings are read again.
        Waits::pause(1000);
        core.GetServiceSettings(wmi::Services(), host);
    } catch (const std::exception &) {
        // A failure goes to the log without a message box. The fields are refilled all the same,
        // from the paths the core last knew.
        corvana::LogSwallowed(lcConsole(), QStringLiteral("saving the default folders"), HostLabelOf(host));
    }
    // The fields show what the host now keeps, unless another host became current.
    if (Context.CurrentServer() == host) {
        // The snapshot is taken anew, since one from before the save would not contain the values
        // just read.
        if (const auto kept = core.hostSnapshot(Context.CurrentServerKey())) {
            VMpath->setText(kept->DefaultVMPath);
            vhdPath->setText(kept->DefaultVHDPath);
        }
    }
}
