/*
 * Lists the current host's volumes and, below them, the disk assignments stored as registry values
 * on that host. The volume list is updated in place from the core's snapshots, which costs no host
 * call, so it can follow selection changes and tree updates. The assignments are read from the
 * host itself, so that happens when the page is shown, on "Refresh" and after an edit or delete.
 * Those actions share one order: talk to the host, move the focus to the volume list, rebuild the
 * lists, and report a failure last. The focus step matters because UpdateAssignments does nothing
 * while its list has the focus.
 */
#include "console/main/pages/ServerDisksPage.h"

#include "console/dialogs/MessageDlg.h"
#include "console/dialogs/PellinorSettings.h"
#include "console/main/MainContext.h"
#include "console/main/RemoteBrowse.h"
#include "console/main/RunOnHost.h"
#include "console/widgets/BusyCursor.h"
#include "console/widgets/ConsoleImages.h"

#include "console/Logging.h"
#include "core/Corvana.h"
#include "core/hosts/HyperVServerItem.h"
#include "core/storage/DiskAssignment.h"
#include "platform/runtime/Waits.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Builds a list sorted by its first column. Sorting stays switched on, so code that fills such a
// list has to turn it off first and on again afterwards.
QTreeWidget *list(QWidget *parent, const char *name, const QStringList &captions, const QList<int> &widths)
{
    auto *l = new QTreeWidget(parent);
    l->setObjectName(QLatin1String(name));
    l->setRootIsDecorated(false);
    l->setHeaderLabels(captions);
    for (int c = 0; c < widths.size(); ++c)
        l->setColumnWidth(c, widths[c]);
    l->setSortingEnabled(true);
    l->sortByColumn(0, Qt::AscendingOrder);
    l->setSelectionMode(QAbstractItemView::SingleSelection);
    // A minimum height of 1 lets the splitter squeeze the list almost shut instead of stopping at
    // the tree's own minimum.
    l->setMinimumHeight(1);
    return l;
}

// A volume's line is known by its drive and serial number across rebuilds.
QString lineKey(const LogicalDiskSnapshot &v) { return v.DeviceID + QLatin1Char('|') + v.VolumeSerialNumber; }

} // namespace

TServerDisksPage::TServerDisksPage(TMainContext &context)
    : TMainPage(context, QStringLiteral("SvrDisks"), QStringLiteral("Server disks"), ConsoleImages::DisksPage)
{
    RefreshDisks = new QPushButton(QStringLiteral("Refresh"), this);
    RefreshDisks->setObjectName(QStringLiteral("RefreshDisks"));
    browseServerButton = new QPushButton(QStringLiteral("Browse server"), this);
    browseServerButton->setObjectName(QStringLiteral("browseServerButton"));
    auto *top = new QHBoxLayout;
    top->addWidget(RefreshDisks);
    top->addWidget(browseServerButton);
    top->addStretch(1);

    splitter = new QSplitter(Qt::Vertical, this);
    PhysDrives = list(splitter, "PhysDrives",
                      {QStringLiteral("Drive"), QStringLiteral("Label"), QStringLiteral("Size"),
                       QStringLiteral("Free space"), QStringLiteral("Disk idex"), QStringLiteral("Partition"),
                       QStringLiteral("Interface"), QStringLiteral("Model")},
                      {60, 140, 60, 60, 60, 60, 140, 200});
    PellinorDisks = list(splitter, "PellinorDisks",
                         {QStringLiteral("Drive"), QStringLiteral("Virtual Disk"), QStringLiteral("VM ElementName"),
                          QStringLiteral("VM Name"), QStringLiteral("Setting UID"), QStringLiteral("Volume Serial")},
                         {60, 200, 150, 150, 150, 100});
    newAssignmentAction = new QAction(QStringLiteral("New"), PellinorDisks);
    newAssignmentAction->setObjectName(QStringLiteral("newAssignmentAction"));
    editAssignmentAction = new QAction(QStringLiteral("Edit"), PellinorDisks);
    editAssignmentAction->setObjectName(QStringLiteral("editAssignmentAction"));
    deleteAssignmentAction = new QAction(QStringLiteral("Delete"), PellinorDisks);
    deleteAssignmentAction->setObjectName(QStringLiteral("deleteAssignmentAction"));
    PellinorDisks->addAction(newAssignmentAction);
    PellinorDisks->addAction(editAssignmentAction);
    PellinorDisks->addAction(deleteAssignmentAction);
    // With this policy Qt builds the context menu from the actions added to the widget, so no menu
    // code is needed.
    PellinorDisks->setContextMenuPolicy(Qt::ActionsContextMenu);
    PellinorDisks->setVisible(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(top);
    layout->addWidget(splitter, 1);

    connect(RefreshDisks, &QPushButton::clicked, this, [this] { RefreshDisksClick(); });
    // The host is looked up at the click, not when the page is built, and without one the button
    // does nothing.
    connect(browseServerButton, &QPushButton::clicked, this, [this] {
        if (const auto host = Context.Core().hostSnapshot(Context.CurrentServerKey()))
            BrowseRemoteHost(*host);
    });
    connect(newAssignmentAction, &QAction::triggered, this, [this] { onNewAssignment(); });
    connect(editAssignmentAction, &QAction::triggered, this, [this] { onEditAssignment(); });
    connect(deleteAssignmentAction, &QAction::triggered, this, [this] { onDeleteAssignment(); });
}

QString TServerDisksPage::AssignmentsKey() { return diskassignment::Key(); }

bool TServerDisksPage::TabShown(const TPageSelection &selection) const
{
    return selection.Server && !selection.Machine && selection.Connected;
}

void TServerDisksPage::ShowServer(const QString &hostKey)
{
    // Cleared even when the page is not active: the lines belong to the previous host, and an edit
    // or delete on them would go to the new one.
    PellinorDisks->clear();
    if (hostKey.isEmpty()) {
        PhysDrives->clear();
        return;
    }
    // The assignments are the host's to tell: read at the page's show and "Refresh" only,
    // never on a change of selection.
    FillWhileActive(QStringLiteral("showing the host's page"), [this] { UpdateServerDrives(); });
}

void TServerDisksPage::TreeRefreshed()
{
    if (Context.CurrentServer())
        FillWhileActive(QStringLiteral("showing the disks"), [this] { UpdateServerDrives(); });
}

void TServerDisksPage::Shown()
{
    FillWhileActive(QStringLiteral("showing the disks"), [this] { UpdateServerDrives(); });
    const auto host = Context.Core().hostSnapshot(Context.CurrentServerKey());
    // Holding Shift while the page comes up shows the assignments list on a host without
    // PellinorInstalled too. A host snapshot is needed in both cases.
    const bool shown = host && (host->PellinorInstalled || QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier);
    PellinorDisks->setVisible(shown);
    if (shown)
        FillWhileActive(QStringLiteral("reading the disk assignments"), [this] { UpdateAssignments(); });
}

// Matches volumes to existing lines by lineKey, rewrites those lines, adds lines for new volumes
// and deletes lines left without one. Reusing lines keeps the user's selection through the
// frequent updates, which a clear and refill would lose.
void TServerDisksPage::UpdateServerDrives()
{
    const QString key = Context.CurrentServerKey();
    if (!Context.Core().hostSnapshot(key))
        return;
    const std::vector<PhysicalDiskSnapshot> disks = Context.Core().physicalDisksOf(key);
    // Finds the physical disk behind a volume. A volume without a device id gets none, so it
    // cannot be paired with a disk whose id is empty as well; its interface and model then stay
    // blank.
    const auto diskOf = [&](const QString &pnp) -> const PhysicalDiskSnapshot * {
        for (const PhysicalDiskSnapshot &d : disks)
            if (!pnp.isEmpty() && d.PNPDeviceID == pnp)
                return &d;
        return nullptr;
    };
    PhysDrives->setUpdatesEnabled(false);
    // With sorting on, setting a text in the sorted column could move lines while the loops below
    // go through them.
    PhysDrives->setSortingEnabled(false);
    QHash<QString, QTreeWidgetItem *> lines;
    for (int i = 0; i < PhysDrives->topLevelItemCount(); ++i)
        lines.insert(PhysDrives->topLevelItem(i)->data(0, Qt::UserRole).toString(), PhysDrives->topLevelItem(i));
    QSet<QTreeWidgetItem *> seen;
    for (const LogicalDiskSnapshot &v : Context.Core().logicalDisksOf(key)) {
        QTreeWidgetItem *line = lines.value(lineKey(v));
        // Two volumes may share a key, and the hash holds one line for it. The first volume takes
        // that line; the second finds it in seen and gets a new one. A further old line with the
        // same key is in neither place and is deleted below, so the number of lines stays right.
        if (!line || seen.contains(line)) {
            line = new QTreeWidgetItem(PhysDrives);
            line->setData(0, Qt::UserRole, lineKey(v));
        }
        seen.insert(line);
        const PhysicalDiskSnapshot *disk = diskOf(v.PhysicalDiskPNPDeviceID);
        // The texts stand in the order of the header captions. Sizes are rounded to whole numbers,
        // so 99.6 is shown as 100.
        const QStringList texts{v.DeviceID,
                                v.VolumeName,
                                QString::number(std::round(v.Size), 'f', 0),
                                QString::number(std::round(v.FreeSpace), 'f', 0),
                                QString::number(v.DiskIndex),
                                QString::number(v.PartitionIndex),
                                disk ? disk->InterfaceType : QString(),
                                disk ? disk->Model : QString()};
        for (int c = 0; c < texts.size(); ++c)
            line->setText(c, texts[c]);
        line->setIcon(0, v.DriveType == 5 ? Context.MainImages().Icon(ConsoleImages::DvdDrive)
                                          : Context.PageImages().Icon(ConsoleImages::DisksPage));
    }
    // Goes from the end to the start, because taking a line out shifts the indexes of those after
    // it.
    for (int i = PhysDrives->topLevelItemCount() - 1; i >= 0; --i)
        if (!seen.contains(PhysDrives->topLevelItem(i)))
            delete PhysDrives->takeTopLevelItem(i);
    // Switching sorting on again also sorts the lines by the user's chosen column.
    PhysDrives->setSortingEnabled(true);
    PhysDrives->setUpdatesEnabled(true);
}

// Rebuilds the assignments list: reads all values from the host first, then resolves their volume
// and machine against the core's snapshots. Callers that must see the new state move the focus
// away from the list beforehand.
void TServerDisksPage::UpdateAssignments()
{
    // A rebuild must not disturb a user working in the list.
    if (PellinorDisks->hasFocus())
        return;
    // Emptied before the host lookup, so the list does not keep old lines when no host is found.
    PellinorDisks->clear();
    const QString key = Context.CurrentServerKey();
    const auto host = Context.ServerByKey(key);
    if (!host)
        return;
    QStringList names;
    std::vector<std::pair<QString, QStringList>> values;
    HostError failure;
    {
        // The inner block ends the busy cursor before any failure message appears.
        const TBusyCursor busy;
        // values is filled one entry at a time, so if a read fails midway the assignments read so
        // far are still listed and the failure is shown after them.
        failure = RunOnHost([&] {
            host->GetRegValueNames(AssignmentsKey(), names);
            for (const QString &name : names)
                values.push_back({name, diskassignment::Pairs(host->GetRegStr(AssignmentsKey(), name))});
        });
    }
    const std::vector<LogicalDiskSnapshot> volumes = Context.Core().logicalDisksOf(key);
    // The assignment names a machine of this host: another host may hold one of that Name.
    const std::vector<MachineSnapshot> machines = Context.Core().machinesOfHost(key);
    PellinorDisks->setSortingEnabled(false);
    for (const auto &[name, pairs] : values) {
        const QString serial = diskassignment::Value(pairs, QStringLiteral("VolumeSerial"));
        const QString volumeText = diskassignment::Value(pairs, QStringLiteral("VolumeText"));
        const QString vmName = diskassignment::Value(pairs, QStringLiteral("VMName"));
        // The text for a volume that is not there, replaced when a serial number matches: with
        // volume text "Data" and the serial found on D: the column reads "D:, Data", otherwise
        // "Not Present, Data".
        QString drive = QStringLiteral("Not Present, ") + volumeText;
        for (const LogicalDiskSnapshot &v : volumes)
            if (v.VolumeSerialNumber == serial) {
                drive = v.DeviceID + QStringLiteral(", ") + volumeText;
                break;
            }
        QString element = QStringLiteral("VM not present on this host!");
        for (const MachineSnapshot &m : machines)
            if (m.Name == vmName) {
                element = m.ElementName;
                break;
            }
        // The registry value's name goes into the "Setting UID" column, from which edit and delete
        // read it back to address the value on the host.
        auto *line = new QTreeWidgetItem(PellinorDisks, {drive, diskassignment::Value(pairs, QStringLiteral("VirtualDiskFile")),
                                                         element, vmName, name, serial});
        line->setIcon(0, Context.PageImages().Icon(ConsoleImages::DisksPage));
    }
    PellinorDisks->setSortingEnabled(true);
    if (failure.IsError())
        ShowHostError(QStringLiteral("Reading the disk assignments"), failure, &Context.Form());
}

void TServerDisksPage::RefreshDisksClick()
{
    const QString key = Context.CurrentServerKey();
    const auto host = Context.ServerByKey(key);
    if (!host)
        return;
    HostError failure;
    {
        const TBusyCursor busy;
        failure = RunOnHost([&] { Context.Core().GetServerDisks(host, Context.Core().PollServerDisksLogicalOnly); });
    }
    // UpdateAssignments skips its work while the assignments list has the focus, so the focus goes
    // to the other list first.
    PhysDrives->setFocus();
    UpdateServerDrives();
    // A hidden assignments list is not worth a round of registry reads.
    if (PellinorDisks->isVisible())
        UpdateAssignments();
    // Shown after the lists are rebuilt, so behind the message stands what the core holds after
    // the failed read.
    if (failure.IsError())
        ShowHostError(QStringLiteral("Reading the disks"), failure, &Context.Form());
}

void TServerDisksPage::onDeleteAssignment()
{
    const QTreeWidgetItem *line = PellinorDisks->currentItem();
    const auto shown = Context.Core().hostSnapshot(Context.CurrentServerKey());
    const auto host = Context.ServerByKey(Context.CurrentServerKey());
    if (!line || !host || !shown)
        return;
    // Copied as text, since the rebuild below deletes the line before the name is used in the
    // message.
    const QString name = line->text(SettingUidCol);
    bool deleted = false;
    HostError failure;
    {
        const TBusyCursor busy;
        failure = RunOnHost([&] { deleted = host->DelRegValue(AssignmentsKey(), name); });
    }
    PhysDrives->setFocus();
    UpdateServerDrives();
    UpdateAssignments();
    // deleted stays false both when the call fails and when the host returns false. The second
    // case carries no error of its own, so one is made up for the message.
    if (!deleted)
        ShowHostError(QStringLiteral("The assignment %1 could not be deleted on %2").arg(name, shown->ServerNameOrIP),
                      failure.IsError() ? failure
                                        : HostError::Found(QStringLiteral("The host did not confirm it."),
                                                           QStringLiteral("StdRegProv.DeleteValue")),
                      &Context.Form());
}

void TServerDisksPage::onNewAssignment() { runAssignmentDialog(nullptr); }

// Without a selected line there is nothing to edit, and the volume list is brought up to date
// instead.
void TServerDisksPage::onEditAssignment()
{
    if (const QTreeWidgetItem *line = PellinorDisks->currentItem())
        runAssignmentDialog(line);
    else
        UpdateServerDrives();
}

// Runs the dialog for a new assignment (edited is null, with a fresh GUID as its name) or for the
// given line, then merges the answer into the pairs stored on the host. The lists are rebuilt
// afterwards even when the dialog was cancelled.
void TServerDisksPage::runAssignmentDialog(const QTreeWidgetItem *edited)
{
    const QString key = Context.CurrentServerKey();
    if (!Context.Core().hostSnapshot(key)) {
        UpdateServerDrives();
        return;
    }
    // What the edited line shows, as values: the line goes with the next rebuild.
    const QString uid = edited ? edited->text(SettingUidCol) : TCorvana::CreateGuid(true);
    const QString serial = edited ? edited->text(VolumeSerialCol) : QString();
    const QString vmName = edited ? edited->text(VMNameCol) : QString();
    const QString file = edited ? edited->text(VirtualDiskCol) : QString();

    TPellinorSettings dialog(Context.Core(), &Context.Form());
    {
        // The wait covers just the filling of the dialog and ends with this block, before a
        // failure message or the dialog itself opens.
        const TPleaseWait wait(Context);
        dialog.SetAServer(key);
        dialog.SettUID->setText(uid);
        if (edited) {
            dialog.SelectVolume(serial);
            dialog.SelectMachine(vmName);
            dialog.VHDPath->setText(file);
        }
    }
    if (dialog.LoadFailure.IsError())
        ShowHostError(QStringLiteral("Reading the host's disks and machines"), dialog.LoadFailure, &Context.Form());
    int answer = QDialog::Rejected;
    {
        const Waits::Pumping counted;
        answer = dialog.exec();
    }
    // The dialog lives until the method returns, so its controls can still be read after exec.
    const auto volume = dialog.ChosenVolume();
    const auto machine = dialog.ChosenMachine();
    const QString name = dialog.SettUID->text();
    // The host is looked up again: it may have gone while the dialog was open.
    const auto host = Context.ServerByKey(key);
    const auto shown = Context.Core().hostSnapshot(key);
    // Starts as true so that a cancelled dialog, a host that is gone or a missing volume ends
    // without a failure message; it turns false once a write is due.
    bool written = true;
    HostError failure;
    // Model is dereferenced below for VolumeText, so a volume without one is not written.
    if (answer == QDialog::Accepted && host && shown && volume && volume->Model) {
        const TBusyCursor busy;
        // The pairs stored now, so that an edit keeps those the dialog does not show; a read
        // that failed writes nothing rather than an assignment without them.
        QStringList pairs;
        failure = RunOnHost([&] {
            QStringList names;
            host->GetRegValueNames(AssignmentsKey(), names);
            // Registry value names ignore case, so a name typed in another case still finds the
            // stored value. For a name not yet stored, pairs stays empty and the assignment is
            // built from the dialog alone.
            if (names.contains(name, Qt::CaseInsensitive))
                pairs = diskassignment::Pairs(host->GetRegStr(AssignmentsKey(), name));
        });
        written = false;
        if (!failure.IsError()) {
            diskassignment::Set(pairs, QStringLiteral("VolumeSerial"), dialog.VolSerial->text());
            diskassignment::Set(pairs, QStringLiteral("VolumeText"), *volume->Model);
            diskassignment::Set(pairs, QStringLiteral("DeviceID"), volume->Disk.DeviceID);
            // With no machine chosen (an edited assignment whose machine is not on the host),
            // the assignment keeps the machine it names.
            if (machine)
                diskassignment::Set(pairs, QStringLiteral("VMElementName"), dialog.VM->currentText());
            diskassignment::Set(pairs, QStringLiteral("VMName"), dialog.VMUID->text());
            diskassignment::Set(pairs, QStringLiteral("VirtualDiskFile"),
                                diskassignment::RelativePath(dialog.VHDPath->text()));
            // Reached only after a read without error, so failure can be reused for the outcome of
            // the write.
            failure = RunOnHost([&] { written = host->SetRegStr(AssignmentsKey(), name, diskassignment::Text(pairs)); });
        }
    }
    // Takes the focus off the assignments list, where the menu action left it, so that the rebuild
    // below is not skipped.
    PhysDrives->setFocus();
    UpdateServerDrives();
    if (PellinorDisks->isVisible())
        UpdateAssignments();
    // shown also supplies the host's name for the message, and written can be false only if it was
    // found.
    if (!written && shown)
        ShowHostError(QStringLiteral("The assignment %1 could not be written on %2").arg(name, shown->ServerNameOrIP),
                      failure.IsError() ? failure
                                        : HostError::Found(QStringLiteral("The host did not confirm it."),
                                                           QStringLiteral("StdRegProv.SetExpandedStringValue")),
                      &Context.Form());
}
