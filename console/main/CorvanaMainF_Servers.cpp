// The main content form's creation, first showing and destruction, which drive the settings
// file; registering, editing, connecting, disconnecting and removing hosts; the host's
// default folders.
//
// Host passwords live in the user's secret store, filed by host; the file's Password
// element is written empty. A file of an older version still holds scrambled passwords:
// they are read with the scrambling rules and move to the secret store at the next save.
// Without a secret store, passwords last for the running session only.
#include "console/main/CorvanaMainF.h"

#include "console/dialogs/AdSrvForm.h"
#include "console/dialogs/MessageDlg.h"
#include "console/frame/CorvanaF.h"
#include "console/main/MainTree.h"
#include "console/main/MachineCommands.h"
#include "console/main/pages/EventLogPage.h"
#include "console/main/pages/MachineSummaryPage.h"
#include "console/main/pages/ServerInfoPage.h"
#include "console/main/pages/ServerSummaryPage.h"
#include "console/settings/PasswordScrambler.h"
#include "console/settings/RegisteredServers.h"
#include "console/settings/SecretStore.h"
#include "console/settings/SettingsStore.h"
#include "console/widgets/LoadChart.h"
#include "console/widgets/PageControl.h"

#include "console/Logging.h"
#include "core/Corvana.h"
#include "eventlog/zkWMIEventLogList.h"
#include "platform/runtime/Waits.h"

#include <QAction>
#include <QComboBox>
#include <QCommandLinkButton>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIntValidator>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

namespace {

const QString kServers = QStringLiteral("RegisteredServers");
const QString kCount = QStringLiteral("RegisteredServers\\Count");
const QString kStartPanel = QStringLiteral("Settings\\StartPanel");
const QString kWindowState = QStringLiteral("Settings\\WindowState");
const QString kWindowTop = QStringLiteral("Settings\\WindowTop");
const QString kWindowLeft = QStringLiteral("Settings\\WindowLeft");
const QString kWindowWidth = QStringLiteral("Settings\\WindowWidth");
const QString kWindowHeight = QStringLiteral("Settings\\WindowHeight");

// Hosts whose kept password the secret store could not give at start: their entries stay
// in the store at the next save, which must not take an unread password for an emptied one.
const char *const kUnreadSecrets = "corvanaUnreadSecrets";

// The smallest window that is still usable, and how much of it must lie on a screen.
constexpr int kMinWidth = 200;
constexpr int kMinHeight = 150;
constexpr int kMinOnScreen = 50;

QString serverPath(int i, const QString &value = {}) { return ServerEntryPath(i, value); }

bool isUnstoredName(const QString &name)
{
    // Both names mean the computer the console runs on. LoadServers adds that host itself at each
    // load, so SaveServers writes neither an entry nor a password for it.
    const QString upper = name.toUpper();
    return upper == QLatin1String(".") || upper == QLatin1String("LOCALHOST");
}

// The stored entries "Server<i>" with 0 <= i < count, by index.
std::map<int, QString> storedEntries(const TSettingsStore &store, int count)
{
    // An ordered map gives the entries by number, whatever order the file lists them in, so
    // Server10 follows Server9 and not Server1.
    std::map<int, QString> entries;
    for (const QString &name : store.ChildNames(kServers)) {
        if (!name.startsWith(QLatin1String("Server")))
            continue;
        bool ok = false;
        const int i = name.mid(6).toInt(&ok, 10);
        // Comparing with the rebuilt name lets only the plain spelling through: with count 3,
        // Server0 and Server2 are taken, Server3 is out of range, and Server01 parses as 1 but
        // differs from Server1 and is skipped.
        if (ok && i >= 0 && i < count && name == QStringLiteral("Server") + QString::number(i))
            entries.emplace(i, serverPath(i));
    }
    return entries;
}

// A placement that can be seen and used: a size too small for any control is replaced by
// the window's present size, and a window off every screen is put on the primary one.
QRect usableGeometry(QRect r, const QSize &fallback)
{
    // One side too small replaces both, while the position stays. A stored 0 x 0 with a present
    // size of 1024 x 700 becomes 1024 x 700; a present size of 100 x 100 would be raised to 200 x
    // 150.
    if (r.width() < kMinWidth || r.height() < kMinHeight)
        r.setSize(fallback.expandedTo(QSize(kMinWidth, kMinHeight)));
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (const QScreen *s : screens) {
        const QRect on = s->availableGeometry().intersected(r);
        if (on.width() >= kMinOnScreen && on.height() >= kMinOnScreen)
            return r;
    }
    if (const QScreen *primary = QGuiApplication::primaryScreen()) {
        const QRect area = primary->availableGeometry();
        // A window larger than the screen is cut to it before centring. With an available area of
        // 1920 x 1040 at the origin, an 800 x 600 window lands with its top left corner at 560,
        // 220.
        QRect placed(QPoint(0, 0), r.size().boundedTo(area.size()));
        placed.moveCenter(area.center());
        return placed;
    }
    return r;
}

} // namespace

QWidget *TCorvanaMainF::MainWindow() const
{
    if (CorvanaForm)
        return CorvanaForm;
    return const_cast<TCorvanaMainF *>(this)->window();
}

// Has to run before FormCreate: LoadServers there reads through the settings store, the cipher and
// the secret store made here.
void TCorvanaMainF::CreateServerControls()
{
    SettingsXML = std::make_unique<TSettingsStore>(SettingsFileName());
    JvVigenereCipher1 = std::make_unique<TVigenereCipher>();
    SecretStore = TSecretStore::instance();

    // The tree and the button exist already (CreateControls).
    connect(AddSvrButt, &QCommandLinkButton::clicked, this, [this] { onAddServer(); });
}

void TCorvanaMainF::FormCreate()
{
    Commands->GettingDVD = false;
    Key = ScramblingKey();
    vmSummary->processorChart->Clear();
    Corvana1->ImageSize = vmSummary->PreviewSize();
    LoadServers();
    ShowHidePages();
}

void TCorvanaMainF::FormShow()
{
    LoadSettings();
}

// Hosts go first, then the window placement, both into the same settings store. SaveServers and
// SaveSettings flush on their own when they get through; the last call still tries to write the
// file when SaveSettings threw before its flush.
void TCorvanaMainF::FormDestroy()
{
    SaveServers();
    SaveSettings();
    FlushSettings();
}

// Sets up the one shared cipher for the host named AStr. The key stays in the cipher until the
// next call, so each DecodeString must follow the call for its own host.
void TCorvanaMainF::SkrambleKey(const QString &AStr)
{
    JvVigenereCipher1->Key = ServerScrambleKey(AStr, Key);
}

// Reads the file again and speaks up only when it cannot be parsed. LoadServers and LoadSettings
// both come through here, and FirstReport keeps the second reading from repeating the message of
// the first.
void TCorvanaMainF::ReloadSettingsFile()
{
    const TSettingsStore::ReloadResult r = SettingsXML->Reload();
    if (r.Outcome != TSettingsStore::ReadOutcome::Unparsable || !r.FirstReport)
        return;
    if (r.NewBackup)
        MessageDlg(QStringLiteral("The settings file \"%1\" could not be read (%2). It was kept as \"%3\"; "
                                  "the registered hosts and window settings start anew.")
                       .arg(SettingsXML->FileName(), r.Error, r.BackupFileName),
                   QMessageBox::Warning, QMessageBox::Ok, this);
    else
        MessageDlg(QStringLiteral("The settings file \"%1\" could not be read (%2), and no copy of it could be "
                                  "made. It will not be overwritten.")
                       .arg(SettingsXML->FileName(), r.Error),
                   QMessageBox::Warning, QMessageBox::Ok, this);
}

void TCorvanaMainF::NoticeNoSecretStore()
{
    if (m_secretStoreNoticeShown)
        return;
    // Set before the message, because its dialog runs an event loop in which another handler could
    // come here again.
    m_secretStoreNoticeShown = true;
    MessageDlg(QStringLiteral("No secret store answers on this desktop, so host passwords cannot be kept. "
                              "Passwords you enter are used for this session only and are not saved."),
               QMessageBox::Warning, QMessageBox::Ok, this);
}

// Writes the settings file and returns whether that worked. A failure is told once per text:
// flushes of FormDestroy that fail alike raise one message, and a success in between forgets the
// text, so a later failure is told again.
bool TCorvanaMainF::FlushSettings()
{
    if (SettingsXML->Flush()) {
        m_lastSaveFailureTold.clear();
        return true;
    }
    const QString text = QStringLiteral("The settings file \"%1\" could not be written: %2 It keeps what it held before.")
                             .arg(SettingsXML->FileName(), SettingsXML->LastError());
    if (text != m_lastSaveFailureTold) {
        m_lastSaveFailureTold = text;
        MessageDlg(text, QMessageBox::Warning, QMessageBox::Ok, this);
    }
    return false;
}

// Rebuilds the host list from the file: drops the hosts held so far, tries the local computer,
// then adds the stored entries by number. An entry that fails costs only itself; a failure outside
// the entry loop ends the load with what was added until then.
void TCorvanaMainF::LoadServers()
{
    try {
        ReloadSettingsFile();
        const int count = SettingsXML->PathExists(kCount) ? SettingsXML->ReadInteger(kCount, 0) : 0;

        QStringList unreadSecrets;
        // The widget's dynamic property holds a copy of the list, so it is emptied here and set
        // again after each name added below; SaveServers reads it from there.
        setProperty(kUnreadSecrets, unreadSecrets);
        Corvana1->ClearMachines(nullptr);
        for (const QString &key : Corvana1->hostKeys())
            Corvana1->removeHost(key);

        // The local computer, kept only when it connects.
        const QString local = Corvana1->addHost([](THyperVServerItem &h) {
            h.ServerNameOrIP = QStringLiteral(".");
            h.Description = QStringLiteral("LocalHost");
            h.UserName.clear();
            h.Password.clear();
        });
        if (const auto item = ServerByKey(local))
            item->Connect();
        const auto connected = ServerSnapshot(local);
        if (connected && connected->Status == ssConnected) {
            Corvana1->updateHost(local,
                                 [](THyperVServerItem &h) { h.Description = h.CSName + QStringLiteral(" [LocalHost]"); });
        } else if (const auto item = ServerByKey(local)) {
            Corvana1->ClearMachines(item);
            Corvana1->removeHost(local);
        }

        m_unreadEntries.clear();
        const auto keepUnread = [this](const QString &entry) {
            if (std::optional<TSettingsStore::Node> node = SettingsXML->Subtree(entry))
                m_unreadEntries.push_back(std::move(*node));
        };
        for (const auto &[i, entry] : storedEntries(*SettingsXML, count)) {
            // An entry that cannot be read is left out alone, and kept for the next save.
            if (!SettingsXML->IsReadable(entry) || !SettingsXML->HasChildren(entry)) {
                keepUnread(entry);
                continue;
            }
            try {
                const QString name = SettingsXML->ReadString(entry + QStringLiteral("\\ServerNameOrIP"));
                // Must come before DecodeString, as the key depends on the host's name.
                SkrambleKey(name);
                const QString user = SettingsXML->ReadString(entry + QStringLiteral("\\UserName"));
                const QString scrambled = SettingsXML->ReadString(entry + QStringLiteral("\\Password"));
                QString password = JvVigenereCipher1->DecodeString(scrambled);
                if (scrambled.isEmpty()) {
                    QString kept;
                    switch (SecretStore->Read(HostSecretKey(name), kept)) {
                    case TSecretStore::Status::Ok: password = kept; break;
                    case TSecretStore::Status::NotFound: break;
                    case TSecretStore::Status::Unavailable:
                        // Recorded at once, not after the loop, so that a later failure cannot
                        // lose the name and let SaveServers remove the password.
                        unreadSecrets << name;
                        setProperty(kUnreadSecrets, unreadSecrets);
                        NoticeNoSecretStore();
                        break;
                    }
                }
                const QString description = SettingsXML->ReadString(entry + QStringLiteral("\\Description"));
                // In milliseconds: SaveServers writes seconds times 1000, and the default 30000
                // equals its fallback of 30 seconds.
                const int interval = SettingsXML->ReadInteger(entry + QStringLiteral("\\EvLogUpdateIntervall"), 30000);
                const int pageSize = SettingsXML->ReadInteger(entry + QStringLiteral("\\EvLogPageSize"), 20);

                Corvana1->addHost([&](THyperVServerItem &h) {
                    h.UserName = user;
                    h.Password = password;
                    h.ServerNameOrIP = name;
                    h.Description = description;
                    h.EventLogList->UpdateIntervall = interval;
                    h.EventLogList->PageSize = pageSize;
                });
            } catch (const std::exception &) {
                corvana::LogSwallowed(lcConsole(), QStringLiteral("reading the host entry ") + entry);
                keepUnread(entry);
            }
        }

        RefreshClick();
        if (const std::vector<QString> keys = Corvana1->hostKeys(); !keys.empty()) {
            SetCServer(ServerByKey(keys.front()));
            // Comes after SetCServer, whose ShowHidePages may have moved to another page.
            Pages->SetActivePage(svrSummary);
        }
    } catch (const std::exception &) {
        // the rest is skipped
        corvana::LogSwallowed(lcConsole(), QStringLiteral("reading the registered hosts"));
    }
}

// Replaces the stored host list with the registered hosts, followed by the entries that could not
// be read, and brings the secret store in line. Nothing is flushed here unless the whole list was
// built.
void TCorvanaMainF::SaveServers()
{
    const TSettingsStore::Node before = SettingsXML->Snapshot();
    try {
        // Hosts the file listed before; their passwords leave the secret store when they
        // are no longer registered.
        QSet<QString> previous;
        // Has to be read before DeletePath removes the list. A negative count is taken as 0.
        for (const auto &[i, entry] :
             storedEntries(*SettingsXML, std::max(0, SettingsXML->ReadInteger(kCount, 0))))
            previous.insert(SettingsXML->ReadString(entry + QStringLiteral("\\ServerNameOrIP")));

        SettingsXML->DeletePath(kServers);
        const QStringList unreadSecrets = property(kUnreadSecrets).toStringList();

        // The event page's values at exit, the same for every host.
        const QString pageSize = SrvPerf->EventLog->NrRecords->text();
        bool ok = false;
        int seconds = SrvPerf->EventLog->Refreshintv->text().toInt(&ok, 10);
        if (!ok)
            seconds = 30;
        // Text that is no whole number counts as 30 seconds. The product is made in 64 bits, since
        // 3000000 seconds give 3000000000, more than an int holds.
        const QString interval = QString::number(qint64(seconds) * 1000);

        QSet<QString> current;
        // Counts written entries, not hosts, so a skipped local computer leaves no gap: from ".",
        // A and B come Server0 for A and Server1 for B.
        int i = 0;
        for (const HostSnapshot &host : Corvana1->hosts()) {
            const QString name = host.ServerNameOrIP;
            const QString user = host.UserName;
            const QString password = host.Password;
            const QString description = host.Description;
            if (isUnstoredName(name))
                continue;
            current.insert(name);
            const QString key = HostSecretKey(name);
            // A password goes to the secret store and is not handed to WriteServerEntry. An empty
            // one removes what the store keeps for the host, unless that password could not be
            // read at load.
            if (!password.isEmpty()) {
                if (SecretStore->Write(key, password) == TSecretStore::Status::Unavailable)
                    NoticeNoSecretStore();
            } else if (!unreadSecrets.contains(name)) {
                SecretStore->Remove(key);
            }
            WriteServerEntry(*SettingsXML, i, {name, user, description, pageSize, interval});
            ++i;
        }
        // Entries that could not be read stay registered as the file held them.
        for (const TSettingsStore::Node &unread : m_unreadEntries) {
            // With two hosts written, the first unread entry becomes Server2 and the count 3; the
            // name is then read back from Server2, and being in current keeps the host's password
            // from removal below.
            SettingsXML->WriteSubtree(serverPath(i), unread);
            ++i;
            SettingsXML->WriteInteger(kCount, i);
            if (const QString name = SettingsXML->ReadString(serverPath(i - 1, QStringLiteral("ServerNameOrIP")));
                !name.isEmpty())
                current.insert(name);
        }
        // A host in the old list but not in the new one is no longer registered under that name,
        // so its password goes. The names of the local computer are passed over, as above.
        for (const QString &gone : previous)
            if (!current.contains(gone) && !isUnstoredName(gone))
                SecretStore->Remove(HostSecretKey(gone));
    } catch (const std::exception &) {
        // Half a host list never reaches the file.
        corvana::LogSwallowed(lcConsole(), QStringLiteral("saving the registered hosts"));
        // Puts the stored list back in memory and leaves without a flush; otherwise the next flush
        // by SaveSettings would write the partial list.
        SettingsXML->Restore(before);
        return;
    }
    FlushSettings();
}

void TCorvanaMainF::SaveSettings()
{
    try {
        QWidget *w = MainWindow();
        // isHidden tells whether the panel itself was hidden. isVisible would also be false
        // whenever the window around it is not shown, as when closing, and would record an open
        // panel as closed.
        if (CorvanaForm && CorvanaForm->StartPanel)
            SettingsXML->WriteInteger(kStartPanel, CorvanaForm->StartPanel->isHidden() ? 0 : 1);
        const Qt::WindowStates state = w->windowState();
        const bool maximised = state.testFlag(Qt::WindowMaximized);
        // 2 is maximised, 1 minimised and 0 normal, as LoadSettings reads them; maximised wins
        // when both flags are set.
        SettingsXML->WriteInteger(kWindowState, maximised ? 2 : state.testFlag(Qt::WindowMinimized) ? 1 : 0);
        // A maximised window's geometry is that of the screen, so the last normal placement in the
        // store is left as it was, to be returned to.
        if (!maximised) {
            SettingsXML->WriteInteger(kWindowTop, w->y());
            SettingsXML->WriteInteger(kWindowLeft, w->x());
            SettingsXML->WriteInteger(kWindowWidth, w->width());
            SettingsXML->WriteInteger(kWindowHeight, w->height());
        }
        FlushSettings();
    } catch (const std::exception &) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("saving the window placement"));
    }
}

void TCorvanaMainF::LoadSettings()
{
    try {
        ReloadSettingsFile();
        QWidget *w = MainWindow();
        // The top value stands for the whole placement: without it, as before the first save of a
        // window that is not maximised, the window stays where it is.
        if (SettingsXML->PathExists(kWindowTop)) {
            const QRect stored(SettingsXML->ReadInteger(kWindowLeft, 0), SettingsXML->ReadInteger(kWindowTop, 0),
                               SettingsXML->ReadInteger(kWindowWidth, 0), SettingsXML->ReadInteger(kWindowHeight, 0));
            const QRect placed = usableGeometry(stored, w->size());
            // Placed before the state is set, so that the normal geometry is known when the window
            // is then maximised or minimised.
            w->move(placed.topLeft());
            w->resize(placed.size());
            Qt::WindowStates state = w->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized);
            switch (SettingsXML->ReadInteger(kWindowState, 0)) {
            case 1: state |= Qt::WindowMinimized; break;
            case 2: state |= Qt::WindowMaximized; break;
            default: break;
            }
            w->setWindowState(state);
        }
        if (SettingsXML->PathExists(kStartPanel) && CorvanaForm && CorvanaForm->StartPanel)
            CorvanaForm->StartPanel->setVisible(SettingsXML->ReadInteger(kStartPanel, 0) == 1);
    } catch (const std::exception &) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("reading the window placement"));
    }
}

void TCorvanaMainF::onAddServer()
{
    auto *dialog = new TAdSrvForm(MainWindow());
    dialog->descriptionEdit->setText(QStringLiteral("New host..."));
    int answer = QDialog::Rejected;
    {
        const Waits::Pumping counted;
        answer = dialog->exec();
    }
    if (answer == QDialog::Accepted) {
        const QString description = dialog->descriptionEdit->text();
        const QString user = dialog->userNameEdit->text();
        const QString password = dialog->passwordEdit->text();
        const QString name = dialog->serverNameEdit->text();
        const QString key = Corvana1->addHost([&](THyperVServerItem &h) {
            h.Description = description;
            h.UserName = user;
            h.Password = password;
            h.ServerNameOrIP = name;
        });
        SetCServer(ServerByKey(key));
        AddSvrButt->setVisible(false);
    }
    delete dialog;
    RefreshClick();
}

// AServer must not be null. The consoles are closed last, after ClearMachines, when the host's
// machines are already gone.
void TCorvanaMainF::DisconnectHost(const std::shared_ptr<THyperVServerItem> &AServer)
{
    AServer->MarkDisconnected();
    Corvana1->ClearMachines(AServer);
    CloseConsolesOfGoneMachines();
}

void TCorvanaMainF::onRemoveServer()
{
    QWidget *main = MainWindow();
    main->activateWindow();
    // The current host, which is the highlighted one; with none current, the highlighted.
    SelectCurrentServerRow();
    QString key = FCurrentServer;
    if (const TTreeNode *row = MainTree->FirstSelected(); key.isEmpty() && row)
        key = row->Data.HostKey;
    std::shared_ptr<THyperVServerItem> host;
    if (const auto shown = ServerSnapshot(key)) {
        const QString name = shown->Description + QStringLiteral(" (") + shown->ServerNameOrIP + QLatin1Char(')');
        const bool yes = MessageDlg(QStringLiteral("Remove the server \"%1\" from the list?").arg(name),
                                    QMessageBox::Warning, QMessageBox::Ok | QMessageBox::Cancel, this)
                         == QMessageBox::Ok;
        // The question let other handlers run: the host may be gone already.
        if (yes)
            host = ServerByKey(key);
    }
    if (host) {
        // Made now, because host is reset before removeHost and the handler still needs the label.
        const QString label = HostLabelOf(host);
        try {
            // The machine and the host are deselected first, so the core and the pages no longer
            // point at them when they are taken apart.
            SetCMachine(nullptr);
            SetCServer(nullptr);
            DisconnectHost(host);
            ClearMachinePages();
            // Gives up this method's own reference, so it does not keep the item alive past
            // removeHost.
            host.reset();
            Corvana1->removeHost(key);
            MainTree->clearSelection();
            MainTree->viewport()->repaint();
            Waits::pause(500);
            RefreshClick();
        } catch (const std::exception &) {
            corvana::LogSwallowed(lcConsole(), QStringLiteral("removing the host"), label);
        }
    }
    MainTree->viewport()->update();
    if (CorvanaForm && CorvanaForm->HVTabsheetControl)
        CorvanaForm->HVTabsheetControl->setFocus(Qt::OtherFocusReason);
}
