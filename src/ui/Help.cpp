#include "Help.h"

#include <QDesktopServices>

namespace kx::ui {

namespace {
UrlOpener g_opener = nullptr;
}

QString HelpFilePath(const TGWide& gw) {
    return QString::fromStdString(gw.ProgramDir) + "help/kestrix.html";
}

QUrl HelpUrl(const TGWide& gw, int context) {
    QUrl url = QUrl::fromLocalFile(HelpFilePath(gw));
    if (context > 0) url.setFragment(QString("ctx%1").arg(context));
    return url;
}

bool OpenUrl(const QUrl& url) {
    if (g_opener) return g_opener(url);
    return QDesktopServices::openUrl(url);
}

void SetUrlOpener(UrlOpener opener) { g_opener = opener; }

}  // namespace kx::ui
