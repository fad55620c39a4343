// The desktop program: one copy per user, a splash while the workspace is
// prepared, then the main window.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPainter>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
#include <exception>

#include "keyring/DesktopKeyring.h"
#include "platform/LastResort.h"
#include "platform/Names.h"
#include "platform/Status.h"
#include "platform/Transfer.h"
#include "platform/UserDirs.h"
#include "platform/WorkspaceLock.h"
#include "ui/ErrorForm.h"
#include "ui/MainWindow.h"
#include "workspace/InstanceMessage.h"
#include "workspace/Product.h"
#include "workspace/Workspace.h"

namespace {

// The channel a second copy uses to find the running one: a socket in a
// folder only this user may enter, so another user can neither take its
// place first nor listen in. Without such a folder there is no channel, and
// `note` says why.
struct InstanceChannel {
    QString path;
    std::string note;
};

InstanceChannel FindInstanceChannel() {
    const kx::PrivateDir dir = kx::UserRuntimeDir();
    if (dir.path.empty())
        return {{}, "Kestrix has no private folder for the channel a second start uses to find "
                    "this window, so a second start opens a second window: " + dir.problem + "."};
    return {QString::fromStdString(dir.path + "/kestrix-instance"), {}};
}

// The user on the other end of a local socket, or -1 when unknown.
long long PeerUid(qintptr fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (fd < 0 || ::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return -1;
    return static_cast<long long>(cred.uid);
}

enum class Answer { None, Ours, Stranger };

// Asks a running copy to come to the front, telling it the workspace this
// start was for; `theirs` gets the workspace the running copy has open
// (empty from a copy that does not say). Only a copy of this user's is
// asked: whatever else answers on the channel is left unspoken to.
Answer ActivateRunningCopy(const QString& path, const std::string& mine, long long& peer,
                           std::string& theirs) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(500)) return Answer::None;
    peer = PeerUid(socket.socketDescriptor());
    if (peer != static_cast<long long>(::geteuid())) {
        socket.abort();
        return Answer::Stranger;
    }
    socket.write(QByteArray::fromStdString(kx::InstanceWorkspaceLine(mine) + kx::InstanceActivateLine()));
    socket.waitForBytesWritten(500);
    QElapsedTimer waited;
    waited.start();
    while (!socket.canReadLine() && waited.elapsed() < 1000 && socket.state() == QLocalSocket::ConnectedState)
        socket.waitForReadyRead(100);
    if (socket.canReadLine()) {
        const kx::InstanceLine line =
            kx::ParseInstanceLine(socket.readLine(kx::kInstanceLineMax).toStdString());
        if (line.kind == kx::InstanceLine::Kind::Workspace) theirs = line.workspace;
    }
    socket.disconnectFromServer();
    return Answer::Ours;
}

// The splash: no frame, 261 by 188, a picture above a 17-pixel text strip.
class TSplashFrm : public QWidget {
public:
    TSplashFrm() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
        setObjectName("SplashFrm");
        setFixedSize(261, 188);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 5, 0, 0);
        layout->setSpacing(2);
        auto* image = new QLabel(this);
        image->setObjectName("Image1");
        image->setFixedSize(250, 164);
        image->setPixmap(Picture());
        layout->addWidget(image, 0, Qt::AlignHCenter);
        auto* strip = new QLabel(QString("%1 - preparing your workspace...").arg(kx::kMainCaption), this);
        strip->setFixedHeight(17);
        strip->setAlignment(Qt::AlignCenter);
        layout->addWidget(strip);
        setStyleSheet("TSplashFrm { background: white; border: 1px solid #000080; }");
    }

private:
    static QPixmap Picture() {
        QPixmap pm(250, 164);
        QPainter p(&pm);
        QLinearGradient g(0, 0, 0, 164);
        g.setColorAt(0, QColor("#000080"));
        g.setColorAt(1, QColor("#3050b0"));
        p.fillRect(pm.rect(), g);
        p.setPen(Qt::white);
        QFont f = p.font();
        f.setPointSize(24);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRect(0, 30, 250, 60), Qt::AlignCenter, kx::kProductName);
        f.setPointSize(10);
        f.setBold(false);
        p.setFont(f);
        p.drawText(QRect(0, 90, 250, 40), Qt::AlignCenter, "Submit your software\nto download sites");
        return pm;
    }
};

void ShowUnexpected(const std::string& what) {
    if (QApplication::instance())
        QMessageBox::critical(nullptr, kx::kProductName,
                              QString("An unexpected error ended Kestrix: %1").arg(QString::fromStdString(what)));
}

// Shows a start-up refusal in the error box (and on stderr, for a start
// from a terminal); the program then ends.
int Refuse(QWidget* splash, const std::string& message) {
    delete splash;
    std::fprintf(stderr, "kestrix: %s\n", message.c_str());
    kx::ui::TErrorForm box(nullptr, QString::fromStdString(message), QString(),
                           kx::ui::kDefaultInstruction);
    box.exec();
    return 1;
}

// Said over the running window when a second start asked for another
// workspace: not modal, so the window goes on as it was.
void ShowOtherWorkspaceNotice(QWidget* window, const std::string& open, const std::string& other) {
    const std::string text = "Kestrix was started again for the workspace " + other +
                             ", but this window has " + open + " open. Close this window first to "
                             "work in " + other + ".";
    std::fprintf(stderr, "kestrix: %s\n", text.c_str());
    auto* box = new QMessageBox(QMessageBox::Information, kx::kProductName, QString::fromStdString(text),
                                QMessageBox::Ok, window);
    box->setObjectName("OtherWorkspaceNotice");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

int RunDesktop(QApplication& app);

}  // namespace

int main(int argc, char** argv) {
    // The last resort: whatever escapes is named on stderr (and in a box
    // when the window system is up), and the program ends with status 1,
    // never an abort.
    kx::InstallLastResortHandler("kestrix");
    // Outside the try: the box below still has the application object.
    std::unique_ptr<QApplication> app;
    try {
        app = std::make_unique<QApplication>(argc, argv);
        return RunDesktop(*app);
    } catch (...) {
        const std::string what = kx::DescribeException(std::current_exception());
        ShowUnexpected(what);
        kx::EndOnUnexpected("kestrix", what);
    }
}

namespace {

int RunDesktop(QApplication& app) {
    QApplication::setApplicationName(kx::kProductName);
    // No display name of its own: on X11 Qt appends one to every window
    // caption ("Kestrix 2.14 — Kestrix"); unset, it is the application name
    // wherever Qt needs one.
    QApplication::setWindowIcon(QIcon(QString::fromStdString(kx::ResourceDir()) + "../kestrix.png"));

    // A second copy only brings the first to the front; it touches no file.
    std::vector<std::string> channelNotes;
    const InstanceChannel channel = FindInstanceChannel();
    if (!channel.note.empty()) channelNotes.push_back(channel.note);
    QLocalServer instance;
    // Read only: the workspace this start would open, to compare with the
    // running copy's.
    const std::string wanted = kx::ResolveProgramDir(kx::ExecutableDir());
    if (!channel.path.isEmpty()) {
        long long peer = -1;
        std::string theirs;
        const Answer answer = ActivateRunningCopy(channel.path, wanted, peer, theirs);
        if (answer == Answer::Ours) {
            if (theirs.empty() || wanted.empty() || kx::SameWorkspace(theirs, wanted)) return 0;
            // The running copy is in front with its own workspace; this one
            // was not opened, and the user is told so here and over there.
            std::fprintf(stderr,
                         "kestrix: Kestrix is already running with the workspace %s open and was "
                         "brought to the front; %s was not opened. Close that Kestrix first to work "
                         "in %s.\n",
                         theirs.c_str(), wanted.c_str(), wanted.c_str());
            return 1;
        }
        if (answer == Answer::Stranger)
            channelNotes.push_back(
                "A program of " +
                (peer < 0 ? std::string("an unknown user") : kx::UserName(static_cast<uid_t>(peer))) +
                ", not a Kestrix of yours, answered on " + channel.path.toStdString() +
                "; it was told nothing, and this Kestrix started on its own.");
        instance.setSocketOptions(QLocalServer::UserAccessOption);
        if (!instance.listen(channel.path)) {
            // A channel left behind by a copy that ended abnormally, or the
            // stranger's: the folder is this user's, so it is taken back.
            QLocalServer::removeServer(channel.path);
            if (!instance.listen(channel.path))
                channelNotes.push_back("Kestrix could not open " + channel.path.toStdString() + " (" +
                                       instance.errorString().toStdString() +
                                       "), so a second start opens a second window.");
        }
    }

    kx::NetGlobalInit();
    auto* splash = new TSplashFrm;
    splash->show();
    QApplication::processEvents();
    QElapsedTimer shown;
    shown.start();

    // A workspace named in the environment must name one: empty is a
    // mistake, and a folder of other files is not filled unasked.
    const char* env = std::getenv("KESTRIX_WORKSPACE");
    if (env && !*env)
        return Refuse(splash, "KESTRIX_WORKSPACE is set but empty: name a folder or unset it.");
    const std::string root = kx::ResolveProgramDir(kx::ExecutableDir());
    if (root.empty()) return Refuse(splash, kx::kNoHomeForWorkspace);
    if (kx::Status st = kx::CheckWorkspaceOwner(root); !st) return Refuse(splash, st.message);
    if (env)
        if (kx::Status st = kx::CheckNamedWorkspace(root); !st) return Refuse(splash, st.message);
    // Missing report images or default scripts are no reason not to start;
    // what could not be put in place is said over the window.
    const kx::Status seeded = kx::SeedInstalledFiles(root);
    // The window edits and saves the workspace: no other process may write
    // it while the window is open (a run from the command line would post
    // every site a second time).
    kx::WorkspaceLock lock;
    if (kx::Status st = lock.Acquire(root); !st) return Refuse(splash, st.message);
    // The key of stored passwords lives in the desktop keyring when one is
    // running; the keyring outlives the workspace that uses it.
    kx::DesktopKeyring keyring;
    auto workspace = std::make_unique<kx::TGWide>(root);
    workspace->SetKeyVault(&keyring);
    workspace->SetLockHeld(true);
    kx::ui::CollectFileCaseNotices(workspace->Notes);
    if (!seeded) workspace->Notes.push_back(seeded.message);
    for (const auto& note : channelNotes) workspace->Notes.push_back(note);
    const bool ok = workspace->InitWorkspace();
    std::unique_ptr<kx::ui::AppState> state;
    std::unique_ptr<kx::ui::TMainFrm> window;
    if (ok) {
        state = std::make_unique<kx::ui::AppState>(*workspace);
        window = std::make_unique<kx::ui::TMainFrm>(*state);
        window->FormShow();
    }
    // The splash stays at least 300 ms.
    while (shown.elapsed() < 300) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    delete splash;

    if (!ok) {
        QMessageBox box(QMessageBox::Critical, kx::kProductName, "Unable to initialize Kestrix!");
        box.setInformativeText(QString::fromStdString(workspace->InitError));
        box.exec();
        return 0;
    }
    QObject::connect(&instance, &QLocalServer::newConnection, window.get(), [&] {
        while (QLocalSocket* peer = instance.nextPendingConnection()) {
            QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            // Only a start by the same user is answered or brings the window up.
            if (PeerUid(peer->socketDescriptor()) != static_cast<long long>(::geteuid())) {
                peer->abort();
                peer->deleteLater();
                continue;
            }
            peer->write(QByteArray::fromStdString(kx::InstanceWorkspaceLine(root)));
            const auto heard = [peer, &window, root] {
                while (peer->canReadLine()) {
                    const kx::InstanceLine line =
                        kx::ParseInstanceLine(peer->readLine(kx::kInstanceLineMax).toStdString());
                    using K = kx::InstanceLine::Kind;
                    if (line.kind == K::Activate)
                        window->ActivateMessage();
                    else if (line.kind == K::Workspace && !kx::SameWorkspace(line.workspace, root))
                        ShowOtherWorkspaceNotice(window.get(), root, line.workspace);
                }
                // Whatever else a copy of ours sends is no message.
                if (peer->bytesAvailable() > static_cast<qint64>(kx::kInstanceLineMax)) peer->abort();
            };
            QObject::connect(peer, &QLocalSocket::readyRead, window.get(), heard);
            // What came with the connection, before the signal was there.
            QTimer::singleShot(0, peer, heard);
        }
    });
    window->show();
    kx::ui::ShowFileCaseNoticesOver(window.get());
    for (const auto* list : {&workspace->Profiles().PassedOverNames(), &workspace->Engines().PassedOverNames()})
        for (const auto& name : *list) workspace->Notes.push_back(kx::PassedOverNotice(name));
    // Started where the keyring that holds the key cannot be reached (no
    // session bus, a locked keyring): the cause and the way out.
    if (workspace->Secrets().KeyOutOfReach())
        workspace->Notes.push_back(std::string("The stored passwords cannot be read: ") +
                                   kx::kKeyringOutOfReach + ".");
    // What start-up could not do (a directory it could not make, a list it
    // passed over) is said once, over the window.
    if (!workspace->Notes.empty()) {
        QStringList notes;
        std::fprintf(stderr, "kestrix: Kestrix started with these problems:\n");
        for (const auto& note : workspace->Notes) {
            notes << QString::fromStdString(note);
            std::fprintf(stderr, "  %s\n", note.c_str());
        }
        kx::ui::TErrorForm box(window.get(), "Kestrix started with these problems:",
                               notes.join("\n"), kx::ui::kDefaultInstruction);
        box.exec();
    }
    app.exec();
    return 0;
}

}  // namespace
