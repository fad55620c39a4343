// The help pages (HTML in the workspace's help directory, one section per
// help context) and the opening of addresses in the user's browser.
#pragma once

#include <QString>
#include <QUrl>

#include <string>

#include "workspace/Workspace.h"

class QWidget;

namespace kx::ui {

enum HelpContext {
    kHelpCompanyInformation = 1000,
    kHelpGeneral = 1001,
    kHelpLocations = 1002,
    kHelpDescription = 1003,
    kHelpSites = 1004,
    kHelpSubmit = 1005,
    kHelpSiteBuilderDetails = 1006,
    kHelpHttpPost = 1007,
    kHelpFtpUpload = 1008,
    kHelpEmail = 1009,
};

QString HelpFilePath(const TGWide& gw);
// The help file at the section of a context ("#ctx1001"); 0: its top.
QUrl HelpUrl(const TGWide& gw, int context);

// Hands an address to the desktop (the default browser); false when the
// desktop could not open it. Tests may replace the opener.
bool OpenUrl(const QUrl& url);
using UrlOpener = bool (*)(const QUrl&);
void SetUrlOpener(UrlOpener opener);

// Opens an address from site data or the settings, but only a web address
// (IsWebAddress): anything else, or an address the desktop could not open,
// gets a message instead. True when the address was opened. The program's
// own local pages go through OpenUrl.
bool OpenWebAddress(QWidget* parent, const std::string& address);
// The message for an address that is not opened because it is no web address.
QString NotWebAddressText(const std::string& address);

}  // namespace kx::ui
