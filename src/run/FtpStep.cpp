// The FTP step: the application's archive uploaded to the site, zipped first
// where the site wants a zip, with the added text file made from the site's
// FTP script.
#include <filesystem>

#include "platform/SshHostKeys.h"
#include "platform/TextFiles.h"
#include "platform/TextHelpers.h"
#include "platform/ZipArchive.h"
#include "run/SubmissionRun.h"

namespace kx {

namespace {

constexpr const char* kParseTemp = "FTP_Parse_Temp.tmp";
// Under the files directory: the application's file zipped once for the
// whole run, copied for each site that sends it zipped.
constexpr const char* kSharedZipDir = "shared/";

std::string BaseName(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The extension with its dot, or empty.
std::string Extension(const std::string& path) {
    std::string base = BaseName(path);
    auto dot = base.find_last_of('.');
    return dot == std::string::npos ? "" : base.substr(dot);
}

std::string ChangeExtension(const std::string& name, const std::string& ext) {
    auto dot = name.find_last_of('.');
    return (dot == std::string::npos ? name : name.substr(0, dot)) + ext;
}

}  // namespace

FtpPlan TSubmissionRun::PlanFtp() {
    FtpPlan plan;
    const SiteSettings& s = Site().settings;
    const ApplicationProfile& app = gw_.Profiles().app;
    plan.host = s.ftpServer;
    plan.tls = s.ftpTls;
    plan.user = ExpandOr(s.loginName);
    plan.password = ExpandOr(s.loginPassword);
    std::string remote = s.remotePath;
    if (!remote.empty() && remote.front() == '\\') remote.erase(0, 1);
    plan.remotePath = ExpandOr(remote);

    const std::string& script = Site().Script(ScriptKind::FtpNew);
    if (!script.empty()) {
        ScriptExpander e = Expander();
        plan.addedTextContent = e.ExpandScript(script, true);
        if (e.ScriptError) {
            plan.addedTextOk = false;
            plan.addedTextScriptError = true;
            plan.addedTextErrorText = e.ScriptErrorText;
            plan.addedTextLeftOut = "its FTP script cannot be expanded: " + ScriptErrorWords(e.ScriptErrorText);
        } else if (!plan.addedTextContent.empty()) {
            plan.addedTextFileName = e.ExpandScript(s.ftpFileName, true);
            // The name comes from a site definition: it must stay a plain
            // file name inside the files directory.
            if (e.ScriptError) {
                plan.addedTextOk = false;
                plan.addedTextScriptError = true;
                plan.addedTextErrorText = e.ScriptErrorText;
                plan.addedTextLeftOut = "its file name \"" + s.ftpFileName +
                                        "\" cannot be expanded: " + ScriptErrorWords(e.ScriptErrorText);
            } else if (TrimBlanks(plan.addedTextFileName).empty()) {
                plan.addedTextLeftOut = "the site gives it no file name";
            } else if (!IsUsableName(plan.addedTextFileName)) {
                plan.addedTextOk = false;
                plan.addedTextLeftOut = "its file name \"" + plan.addedTextFileName +
                                        "\" cannot be a file name in the files folder";
            }
        }
    }

    const bool isZip = AsciiUpper(Extension(app.localPath)) == ".ZIP";
    plan.direct = !s.useZipFile && !isZip;
    if (plan.direct) {
        plan.localFile = app.localPath;
        const std::string name =
            s.use8x3FileName ? app.char8Name + Extension(app.fileName) : app.fileName;
        plan.remoteName = plan.remotePath + name;
    } else {
        plan.zipFromArchive = !isZip;
        if (isZip)
            plan.archiveName = BaseName(app.localPath);
        else
            plan.archiveName = s.use8x3FileName ? app.char8Name + ".zip"
                                                : ChangeExtension(BaseName(app.localPath), ".zip");
        plan.remoteName = plan.remotePath + plan.archiveName;
    }
    const bool includeMode = s.addedTextMode == AddedTextMode::IncludeInZip;
    plan.addedTextInZip = plan.HasAddedText() && !plan.direct && includeMode;
    plan.addedTextSeparate = plan.HasAddedText() && (plan.direct || !includeMode);
    return plan;
}

Status CheckUploadArchive(const FtpPlan& plan, const std::string& source) {
    if (plan.direct || plan.zipFromArchive) return Status::Ok();
    return ZipCheck(source);
}

Status TSubmissionRun::PrepareAddedTextFile(const FtpPlan& plan) {
    const std::string& dir = filesDir_;
    // A leftover of an earlier site is written over below.
    (void)RemoveFile(dir + kParseTemp);
    if (!plan.HasAddedText()) return Status::Ok();
    const std::string path = dir + plan.addedTextFileName;
    // An earlier site's file of this name must never go out for this one.
    if (!RemoveFile(path)) return Status::Error("Unable to delete " + path);
    if (Status st = WriteListFile(dir + kParseTemp, SplitLines(plan.addedTextContent)); !st)
        return st;
    std::error_code ec;
    std::filesystem::rename(dir + kParseTemp, path, ec);
    if (ec) return Status::Error(UnableToWrite(path));
    return Status::Ok();
}

Status TSubmissionRun::SharedZip(const std::string& source, std::string& zipped) {
    TSubmissionRun& run = parent_ ? *parent_ : *this;
    // Sites posted at once wait here for the one that zips.
    std::lock_guard lock(run.sharedZipMutex_);
    // A file changed during the run is zipped again, as each site sends the
    // file as it is when the site is posted.
    const std::optional<FileStamp> stamp = StampOf(source);
    const bool same = stamp && source == run.sharedZipSource_ && stamp == run.sharedZipSourceStamp_;
    if (run.sharedZip_.empty() || !same) {
        run.sharedZip_.clear();
        const std::string dir = gw_.FilesDir + kSharedZipDir;
        if (!run.sharedZipDirReady_) {
            run.sharedZipDirUsed_ = true;
            // A leftover of a run that was killed goes first, with anything
            // planted in its place.
            if (Status st = RemoveDirTree(dir); !st) return st;
            if (!CreateDir(dir)) return Status::Error(UnableToWrite(dir));
            run.sharedZipDirReady_ = true;
        }
        // A new name for each one: a site still copying the one before
        // reads it whole.
        const std::string archive = dir + "archive" + std::to_string(run.archivesZipped_ + 1) + ".zip";
        if (Status st = ZipCreate(archive, {source}); !st) return st;
        ++run.archivesZipped_;
        run.sharedZip_ = archive;
        run.sharedZipSource_ = source;
        run.sharedZipSourceStamp_ = stamp;
    }
    zipped = run.sharedZip_;
    return Status::Ok();
}

void TSubmissionRun::RemoveSharedZip() {
    std::lock_guard lock(sharedZipMutex_);
    sharedZip_.clear();
    sharedZipSource_.clear();
    sharedZipDirReady_ = false;
    if (!sharedZipDirUsed_) return;
    sharedZipDirUsed_ = false;
    const std::string dir = gw_.FilesDir + kSharedZipDir;
    if (Status st = RemoveDirTree(dir); !st) {
        problems_.push_back("The temporary folder " + dir + " cannot be removed: " + st.message);
        AddLog(problems_.back());
    }
}

// A step that fails before anything is sent, for a reason on this computer:
// trying again would fail the same way.
bool TSubmissionRun::FailFtpLocally(FtpClient& ftp, const std::string& reason) {
    lastFtpError_ = reason;
    ftpFailed_ = true;
    ftpLocalFailure_ = true;
    AddFtpLog("ERROR: " + reason);
    ftp.Logoff();
    return false;
}

bool TSubmissionRun::SendCurrentFile(FtpClient& ftp, const std::string& local,
                                     const std::string& remote, bool binary) {
    ftpFailed_ = false;
    Status st = ftp.Upload(local, remote, binary);
    if (!st && ftp.TlsFailed()) {
        // No trusted encrypted connection: the reason goes to the Run log,
        // and another attempt would meet the same certificate.
        lastFtpError_ = st.message;
        ftpFailed_ = true;
        ftpLocalFailure_ = true;
        if (ftp.LogonFailed()) AddFtpLog("[Unable To Connect.]");
        AddFtpLog("ERROR: " + st.message);
        return false;
    }
    if (!st && ftp.LogonFailed()) {
        // The logon went with this upload and failed: it reads as a failed
        // logon always did, and nothing was sent.
        lastFtpError_ = st.message;
        ftpFailed_ = true;
        AddFtpLog("[Unable To Connect.]");
        if (ftp.HostKeyRefused()) {
            // Only the user can settle a server's key: no second attempt,
            // and the reason stands in the Run log, not in the trace alone.
            ftpLocalFailure_ = true;
            AddFtpLog("ERROR: " + st.message);
        }
        return false;
    }
    if (!st) {
        lastFtpError_ = st.message;
        ftpFailed_ = true;
        AddFtpLog("EXCEPTION: " + st.message);
    }
    // The Run log names the failure once the attempts are over.
    if (ftpFailed_) {
        if (lastFtpError_.empty()) lastFtpError_ = "the server ended the session";
        return false;
    }
    return true;
}

void TSubmissionRun::SayUpload(FtpClient& ftp, const std::string& remote) {
    pendingSend_ = "Sending File -> " + remote;
    if (ftp.LoggedOn()) FlushUpload();
}

void TSubmissionRun::FlushUpload() {
    if (pendingSend_.empty()) return;
    AddFtpLog(pendingSend_);
    pendingSend_.clear();
}

bool TSubmissionRun::UploadCurrentFile(FtpClient& ftp, const std::string& local,
                                       const std::string& remote, bool binary) {
    SayUpload(ftp, remote);
    const bool ok = SendCurrentFile(ftp, local, remote, binary);
    // Past the login the upload had begun, whatever became of it.
    if (ok || !ftp.LogonFailed()) FlushUpload();
    pendingSend_.clear();
    return ok;
}

bool TSubmissionRun::SendAddedText(FtpClient& ftp, const FtpPlan& plan) {
    const std::string remote = plan.remotePath + plan.addedTextFileName;
    if (!UploadCurrentFile(ftp, filesDir_ + plan.addedTextFileName, remote, false)) {
        if (!ftp.LogonFailed()) AddFtpLog("ERROR SENDING FILE -> " + remote);
        ftp.Logoff();
        return false;
    }
    AddLog("Uploaded " + plan.addedTextFileName + " to " + Site().name);
    return true;
}

bool TSubmissionRun::UploadToSite(FtpClient& ftp, const FtpPlan& plan) {
    const std::string site = Site().name;
    ftpFailed_ = false;
    ftpLocalFailure_ = false;
    ftp.Logoff();
    observer_->OnStatus(Transport::Ftp, "logging on to " + site);

    FtpClient::Events events;
    events.onTrace = [this](FtpClient::Direction d, const std::string& message) {
        static constexpr const char* kPrefix[] = {"CLIENT: ", "SERVER: ", "INFO: "};
        // The file goes with this command: the login is through.
        if (d == FtpClient::Direction::Client &&
            (message.rfind("STOR ", 0) == 0 || message.rfind("APPE ", 0) == 0))
            FlushUpload();
        AddFtpLog(kPrefix[static_cast<int>(d)] + message);
    };
    events.onError = [this](int code, const std::string& text) {
        // A server reply starts with its code already.
        const std::string number = std::to_string(code);
        AddFtpLog("ERR Event: " + (text.rfind(number, 0) == 0 ? text : number + " " + text));
        observer_->OnStatus(Transport::Ftp, "FTP Error");
        if (code == 301 || code == 302 || code == 421) ftpFailed_ = true;
    };
    events.onStartTransfer = [this] {
        FlushUpload();
        AddFtpLog("TRANSFER BEGIN.");
        observer_->OnStatus(Transport::Ftp, "Starting Transfer");
    };
    events.onTransfer = [this](std::uint64_t bytes) {
        observer_->OnStatus(Transport::Ftp, "Bytes Transfered: " + std::to_string(bytes));
    };
    events.onEndTransfer = [this] { AddFtpLog("TRANSFER END."); };
    events.onPasswordInClear = [this](const std::string& why) {
        AddFtpLog("[The password went to the server in clear: " + why + ".]");
    };
    ftp.SetEvents(std::move(events));
    ftp.SetTls(plan.tls);

    // Nothing is sent yet: the logon goes with the first upload, over the
    // connection that carries it.
    if (Status st = ftp.SetLogon(plan.host, plan.user, plan.password); !st) {
        // A bad sftp:// name or known-hosts file is this computer's to mend.
        if (IsSftpServer(plan.host)) return FailFtpLocally(ftp, st.message);
        lastFtpError_ = st.message;
        ftpFailed_ = true;
        AddFtpLog("[Unable To Connect.]");
    }
    if (ftpFailed_) return false;

    if (Status st = PrepareAddedTextFile(plan); !st) return FailFtpLocally(ftp, st.message);
    const bool addedText = plan.HasAddedText();

    if (plan.direct) {
        if (!UploadCurrentFile(ftp, plan.localFile, plan.remoteName, true)) {
            if (!ftp.LogonFailed()) AddFtpLog("ERROR SENDING FILE -> " + plan.remoteName);
            ftp.Logoff();
            return false;
        }
        AddLog("Uploaded " + plan.remoteName + " to " + site);
        return addedText ? SendAddedText(ftp, plan) : true;
    }

    const std::string archive = filesDir_ + plan.archiveName;
    if (!IsUsableName(plan.archiveName))
        return FailFtpLocally(ftp, "The archive name \"" + plan.archiveName +
                                       "\" cannot be a file name.");
    const std::string& source = gw_.Profiles().app.localPath;
    // A fresh archive for every attempt: nothing of an earlier site or
    // attempt may travel along. It is gone first, so the copy never writes
    // through a link planted there.
    const auto copyToArchive = [&](const std::string& from) {
        if (!RemoveFile(archive)) return Status::Error("Unable to delete " + archive);
        std::error_code ec;
        std::filesystem::copy_file(from, archive, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) return Status::Error(UnableToWrite(archive) + ": " + ec.message());
        return Status::Ok();
    };
    if (plan.zipFromArchive) {
        AddFtpLog("Zipping File: " + archive);
        std::string zipped;
        if (Status st = SharedZip(source, zipped); !st) return FailFtpLocally(ftp, st.message);
        if (Status st = copyToArchive(zipped); !st) return FailFtpLocally(ftp, st.message);
    } else {
        if (Status st = CheckUploadArchive(plan, source); !st) return FailFtpLocally(ftp, st.message);
        // Gone first, so the copy never writes through a link planted there.
        if (!RemoveFile(archive)) return FailFtpLocally(ftp, "Unable to delete " + archive);
        AddFtpLog("Prepairing Zip File: " + archive);
        if (Status st = copyToArchive(source); !st) return FailFtpLocally(ftp, st.message);
    }
    if (!FileExists(archive)) return FailFtpLocally(ftp, UnableToWrite(archive));

    const std::string addedPath = filesDir_ + plan.addedTextFileName;
    if (plan.addedTextInZip && addedText) {
        AddFtpLog("Adding To Zip File: " + addedPath);
        // The site asked for the text inside the archive: without it the
        // upload is not what the site expects. The entries already in the
        // copy go in as they are, not compressed again.
        if (Status st = ZipAdd(archive, {addedPath}); !st) return FailFtpLocally(ftp, st.message);
    }
    if (!UploadCurrentFile(ftp, archive, plan.remoteName, true)) {
        if (!ftp.LogonFailed()) AddFtpLog("ERROR SENDING FILE -> " + plan.remoteName);
        ftp.Logoff();
        return false;
    }
    AddLog("Uploaded " + plan.archiveName + " to " + site);
    if (plan.addedTextSeparate && addedText) return SendAddedText(ftp, plan);
    return true;
}

}  // namespace kx
