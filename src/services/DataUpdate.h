// The site data update: the maker's archive of site definitions downloaded
// into the update directory, checked whole, unpacked flat, and its files
// copied into the site and category directories.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Status.h"
#include "platform/Transfer.h"
#include "platform/ZipArchive.h"
#include "workspace/Settings.h"
#include "workspace/Workspace.h"

namespace kx {

// The local name of the downloaded archive in the update directory.
inline constexpr const char* kUpdateArchiveName = "kxsites.zip";
// The size assumed while the server has not announced one.
inline constexpr std::int64_t kUnknownUpdateSize = 2147483647;
// The final message of an installed update.
inline constexpr const char* kUpdateCompleteMessage = "Data File Update Complete";

// Called on the thread that runs the update.
struct UpdateProgress {
    std::function<void(const std::string& status)> onStatus;
    // The line of each file as it is put in place ("Copying NAME"); unset,
    // those lines go to onStatus with the rest.
    std::function<void(const std::string& status)> onFileStatus;
    // Bytes received so far and the announced size (kUnknownUpdateSize when
    // the server sends no Content-Length).
    std::function<void(std::uint64_t received, std::int64_t expected)> onReceived;
    // Archive entries unpacked so far of all of them.
    std::function<void(int step, int total)> onUnpack;
    // Polled during the download and between the steps until the files to
    // put in place are written down; true stops the update without
    // installing anything. Once they are, the install runs to its end.
    AbortCheck abort;
};

// What an install carries over from the site definitions it replaces.
struct UpdateKeep {
    // The Simtel upload password, protected as the site definitions store
    // it: written into the Simtel site definitions the archive brings before
    // they are put in place. None leaves them as the archive has them.
    std::optional<std::string> simtelStored;
};

struct [[nodiscard]] UpdateResult {
    bool ok = false;         // the step (or the whole update) did what it should
    // Files reached the site and category directories (also when the update
    // could not be ended cleanly, which `ok` false and `message` tell): the
    // program must start again.
    bool installed = false;
    bool aborted = false;    // stopped through the abort check
    std::string message;     // kUpdateCompleteMessage, or why it failed
    std::vector<std::string> copied;      // destination paths, in copy order
    std::vector<std::string> passedOver;  // archive entries not unpacked, as stored
};

// The most an update archive may unpack to (the maker's archive is a few
// megabytes): the platform's extraction limits, which keep an archive that
// inflates far beyond its own size from filling the disk, and the program
// from loading a site list of a gigabyte.
using UnpackLimits = ZipLimits;

// The most bytes an archive within the limits can take: a download is
// stopped past it.
std::uint64_t ArchiveByteLimit(const UnpackLimits& limits);

// "Received 12K of 40K": both counts in whole kilobytes.
std::string ReceivedText(std::uint64_t received, std::int64_t expected);
// Whole percent received, 0 to 100; 0 while the size is zero or unknown.
int ReceivedPercent(std::uint64_t received, std::int64_t expected);

// The proxy of the PROXY and PORT settings as "host:port", empty for a
// direct connection. A PORT that is not a whole number from 0 to 65535 is an
// error (even without a proxy, so the user hears of it) and gives no proxy.
Status UpdateProxy(const Settings& settings, std::string& proxy);

// UpdatesDir + kUpdateArchiveName.
std::string UpdateArchivePath(const TGWide& gw);

// Deletes every file (never a directory) in the update directory.
Status CleanUpdateDir(const TGWide& gw);

// Downloads the archive of settings.updateUrl into UpdateArchivePath(). The
// file is there only after a complete reply with a 2xx status, no larger
// than ArchiveByteLimit(limits). An HTTPTimeOut of 0 or less is the default.
UpdateResult DownloadArchive(const TGWide& gw, const Settings& settings,
                             const UpdateProgress& progress, const UnpackLimits& limits = {});

// Installs the downloaded archive: checks every entry, unpacks it flat into
// a staging folder in the update directory (entries under their base names,
// ZipFlatName; an entry that would leave the directory is passed over; of
// entries whose names differ only in letter case the later wins), and puts
// the files in place by name ("Sites.dat" first, then every file without
// ".cat" or "kxsites.zip" in its name to SitesDir, then the other ".cat"
// files to CategoriesDir; a name holding "kxsites.zip" is never copied) as
// one journalled transaction, then empties the update directory. An archive
// that cannot be read whole, that breaks a limit, or of which no file is to
// be copied installs nothing. A kill at any point leaves the old files or
// (once the journal is written) new ones that the next start completes.
UpdateResult InstallArchive(const TGWide& gw, const UpdateProgress& progress, const UnpackLimits& limits = {},
                            const UpdateKeep& keep = {});

// Where an update takes its archive from: a web address to download, or a
// file on this computer.
struct UpdateSource {
    bool local = false;
    std::string location;  // the web address, or the file's path
};

// What an update address names. A file: URL ("file:///path", or with the
// host "localhost"; %XX decoded) and a text without a scheme ("name://")
// are a file on this computer; anything else is a web address to download.
// An empty address, or a file: URL of another host or without an absolute
// path, is an error that says what to give instead.
Status ParseUpdateSource(const std::string& address, UpdateSource& source);

// Copies a site data archive from this computer into UpdateArchivePath(),
// for InstallArchive to install as it installs a download. The file itself
// is never changed. Refused: a file that is not there or is no regular file,
// one larger than ArchiveByteLimit(limits), and one inside the update
// directory (which every update empties).
UpdateResult CopyArchiveIn(const TGWide& gw, const std::string& path, const UnpackLimits& limits = {});

// The whole update from a file on this computer: a clean update directory,
// the copy, the install (the same checks, limits and journalled moves as a
// download's).
UpdateResult InstallArchiveFile(const TGWide& gw, const std::string& path, const UpdateProgress& progress,
                                const UpdateKeep& keep = {}, const UnpackLimits& limits = {});

// The whole update from settings.updateUrl (ParseUpdateSource): a clean
// update directory, the download or the copy of the local file, the install.
UpdateResult RunDataUpdate(const TGWide& gw, const Settings& settings, const UpdateProgress& progress,
                           const UpdateKeep& keep = {}, const UnpackLimits& limits = {});

// What both front ends carry over into an update: the Simtel upload password
// they hold (protected here, on the caller's thread); when they hold none,
// the one the Simtel definitions store, as it is.
Status KeepForUpdate(TGWide& gw, const std::string& simtelPassword, UpdateKeep& keep);

}  // namespace kx
