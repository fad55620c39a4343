// The desktop keyring through QtKeychain, whose jobs report through Qt
// signals: each call runs its own short event loop, bounded by a timer.
#include "keyring/DesktopKeyring.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QString>
#include <QtCore/QTimer>
#include <qt6keychain/keychain.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace kx {

namespace {

// What a finished job left; kept apart from the job, which deletes itself.
struct Outcome {
    bool finished = false;
    QKeychain::Error error = QKeychain::NoError;
    QString message;
    QString text;
};

}  // namespace

struct DesktopKeyring::Impl {
    int timeoutMs = kDefaultTimeoutMs;
    bool wanted = Wanted();
    // Set after a call failed or timed out: the keyring is not asked again.
    bool down = false;
    std::mutex mutex;
    std::unique_ptr<QCoreApplication> app;

    // Runs one job to its end or to the time-out. A job that did not end is
    // left to delete itself whenever it ends; the keyring is not asked again
    // either way, since QtKeychain queues its jobs behind the one running.
    Outcome Run(QKeychain::Job* job, const std::string& name, bool wantText) {
        Outcome out;
        job->setAutoDelete(true);
        job->setKey(QString::fromStdString(name));
        QEventLoop loop;
        QObject::connect(job, &QKeychain::Job::finished, &loop,
                         [&out, &loop, wantText](QKeychain::Job* j) {
                             out.finished = true;
                             out.error = j->error();
                             out.message = j->errorString();
                             if (wantText && out.error == QKeychain::NoError)
                                 out.text = static_cast<QKeychain::ReadPasswordJob*>(j)->textData();
                             loop.quit();
                         });
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        job->start();
        if (!out.finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (!out.finished || (out.error != QKeychain::NoError && out.error != QKeychain::EntryNotFound))
            down = true;
        return out;
    }
};

DesktopKeyring::DesktopKeyring(int timeoutMs) : impl_(std::make_unique<Impl>()) {
    impl_->timeoutMs = timeoutMs;
    if (impl_->wanted && !QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "kestrix";
        static char* argv[] = {name, nullptr};
        // QCoreApplication takes the user's locale for the C library; the
        // program that had none keeps the one it ran with (number formats).
        const char* current = std::setlocale(LC_ALL, nullptr);
        const std::string before = current ? current : "C";
        impl_->app = std::make_unique<QCoreApplication>(argc, argv);
        std::setlocale(LC_ALL, before.c_str());
    }
}

DesktopKeyring::~DesktopKeyring() = default;

bool DesktopKeyring::Wanted() {
    if (const char* off = std::getenv("KESTRIX_NO_KEYRING"); off && std::strcmp(off, "1") == 0)
        return false;
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return bus && *bus;
}

VaultRead DesktopKeyring::Read(const std::string& name, std::string& value) {
    value.clear();
    std::lock_guard lock(impl_->mutex);
    if (!impl_->wanted || impl_->down) return VaultRead::Unavailable;
    const Outcome out =
        impl_->Run(new QKeychain::ReadPasswordJob(QString::fromLatin1(kService)), name, true);
    if (!out.finished) return VaultRead::Unavailable;
    if (out.error == QKeychain::EntryNotFound) return VaultRead::Missing;
    if (out.error != QKeychain::NoError) return VaultRead::Unavailable;
    value = out.text.toStdString();
    return VaultRead::Found;
}

Status DesktopKeyring::Write(const std::string& name, std::string_view value) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->wanted || impl_->down) return Status::Error("No desktop keyring");
    auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(kService));
    job->setTextData(QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
    const Outcome out = impl_->Run(job, name, false);
    if (!out.finished) return Status::Error("The desktop keyring did not answer");
    if (out.error != QKeychain::NoError)
        return Status::Error("The desktop keyring refused the entry: " + out.message.toStdString());
    return Status::Ok();
}

Status DesktopKeyring::Remove(const std::string& name) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->wanted || impl_->down) return Status::Error("No desktop keyring");
    const Outcome out =
        impl_->Run(new QKeychain::DeletePasswordJob(QString::fromLatin1(kService)), name, false);
    if (!out.finished) return Status::Error("The desktop keyring did not answer");
    if (out.error != QKeychain::NoError && out.error != QKeychain::EntryNotFound)
        return Status::Error("The desktop keyring refused to remove the entry: " +
                             out.message.toStdString());
    return Status::Ok();
}

}  // namespace kx
