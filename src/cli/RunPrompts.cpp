#include "cli/RunPrompts.h"

#include <iostream>

#include "cli/CliCommon.h"

namespace kxcli {

std::string CliRunPrompter::SimtelPassword() { return ReadSimtelPasswordNoted(gw_); }

void CliRunPrompter::SimtelPasswordNotWritten(const std::string& message) {
    std::cerr << "kestrix-cli: " << message << "\n";
    simtelNotWritten_ = true;
}

void CliRunPrompter::SimtelSitesLeftOut(const std::string& text) { out_ << text << std::endl; }

void CliRunPrompter::LoginPasswordUnreadable(const std::string& notice) { std::cerr << notice << "\n"; }

void CliRunPrompter::SaveFailed(const std::string& message) { std::cerr << "kestrix-cli: " << message << "\n"; }

bool CliRunPrompter::ConfirmRun(const kx::PostCounts& c) {
    if (quiet_) return true;
    out_ << "Total Sites: " << c.total << "\nNew: " << c.newCount << "\nUpdate: " << c.update
              << "\nHTTP: " << c.http << "\nFTP: " << c.ftp << "\nFTP w/Zips: " << c.ftpZip
              << "\nEMAIL: " << c.email << std::endl;
    return true;
}

void CliRunPrompter::Refused(const kx::RunRefusal& refusal) {
    using R = kx::RunRefusal::Reason;
    switch (refusal.reason) {
        case R::NotInList:
            std::cerr << "kestrix-cli: " << Printable(refusal.message) << "\n";
            break;
        case R::MailSettings:
            std::cerr << "The mail settings SMTP, EMAIL and NAME must all be set in " << gw_.ProgramDir
                      << "settings.dat before a submission.\n";
            break;
        case R::Profile:
        case R::NotVerified:
            std::cerr << refusal.message << "\n";
            break;
        case R::NotSaved:
        case R::NotConfirmed:
            break;  // said where it happened
    }
}

}  // namespace kxcli
