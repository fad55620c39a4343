#include "ui/Help.h"

#include "platform/WebAddress.h"
#include "ui/Prompter.h"

#include <QDesktopServices>
#include <QDir>

namespace kx::ui {

namespace {
// Null means the desktop's own handler is used.
UrlOpener g_opener = nullptr;
}

QString HelpFilePath() {
    // The installed copy, never the workspace's: that one goes stale when the
    // program is upgraded and stays gone once removed.
    return QString::fromStdString(ResourceDir()) + "help/kestrix.html";
}

QUrl HelpUrl(int context) {
    QUrl url = QUrl::fromLocalFile(HelpFilePath());
    if (context > 0) url.setFragment(QString("ctx%1").arg(context));
    return url;
}

bool OpenUrl(const QUrl& url) {
    if (g_opener) return g_opener(url);
    return QDesktopServices::openUrl(url);
}

void SetUrlOpener(UrlOpener opener) { g_opener = opener; }

QString OpenFailedFirstLine(const QString& what) {
    return QString("Could not open %1: no program on this desktop opened it.").arg(what);
}

QString OpenFailedSecondLine(const QUrl& url) {
    return url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : url.toString();
}

bool OpenOrSay(QWidget* parent, const QUrl& url, const QString& what) {
    if (OpenUrl(url)) return true;
    Prompt().ShowError(parent, OpenFailedFirstLine(what), OpenFailedSecondLine(url),
                       "Copy the address or path above to open it yourself, then click OK...");
    return false;
}

QString NotWebAddressText(const std::string& address) {
    return QString("\"%1\" is not a web address (one starting with http:// or https://), so it was not "
                   "opened.")
        .arg(QString::fromStdString(address));
}

bool OpenWebAddress(QWidget* parent, const std::string& address, const QString& what) {
    if (!IsWebAddress(address)) {
        Prompt().ErrorMessage(parent, NotWebAddressText(address), false);
        return false;
    }
    const QUrl url(QString::fromStdString(address), QUrl::TolerantMode);
    const QString scheme = url.scheme();
    // Qt's reading agrees with the test above; checked again all the same.
    if (!url.isValid() || (scheme != "http" && scheme != "https")) {
        Prompt().ErrorMessage(parent, NotWebAddressText(address), false);
        return false;
    }
    return OpenOrSay(parent, url, what);
}

}  // namespace kx::ui
