// The help pages (HTML among the installed files, one section per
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

// The installed help file (ResourceDir): the source tree's for a program in
// the build tree, <prefix>/share/kestrix/workspace/help/ for an installed one.
QString HelpFilePath();
// The help file at the section of a context ("#ctx1001"); 0: its top.
QUrl HelpUrl(int context);

// Hands an address to the desktop (the default browser); false when the
// desktop could not open it. Tests may replace the opener.
[[nodiscard]] bool OpenUrl(const QUrl& url);
using UrlOpener = bool (*)(const QUrl&);
void SetUrlOpener(UrlOpener opener);

// Every place that opens something goes through here: hands the address or
// file to the desktop and, when the desktop cannot open it (no browser, no
// handler), shows the error box naming what could not be opened, with the
// address or path as its second, selectable line so it can be copied.
// `what` names the thing ("the help", "the report"). True when opened.
bool OpenOrSay(QWidget* parent, const QUrl& url, const QString& what);
// The error box's lines for a failed opening: the first names `what`, the
// second is the address, or the path of a local file.
QString OpenFailedFirstLine(const QString& what);
QString OpenFailedSecondLine(const QUrl& url);

// Opens an address from site data or the settings, but only a web address
// (IsWebAddress): anything else gets a message instead, an address the
// desktop could not open the error box of OpenOrSay. True when the address was opened. The program's
// own local pages go through OpenUrl.
bool OpenWebAddress(QWidget* parent, const std::string& address, const QString& what);
// The message for an address that is not opened because it is no web address.
QString NotWebAddressText(const std::string& address);

}  // namespace kx::ui
