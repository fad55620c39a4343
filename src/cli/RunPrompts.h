// The questions before a run, answered from the command line: nothing is
// asked, every refusal is said on stderr and ends the command.
#pragma once

#include <iostream>
#include <string>

#include "session/RunGate.h"

namespace kxcli {

class CliRunPrompter : public kx::RunPrompter {
public:
    // `out` takes what a run prints besides its messages (the counts).
    // `quiet`: the counts are left out.
    explicit CliRunPrompter(kx::TGWide& gw, std::ostream& out = std::cout, bool quiet = false)
        : gw_(gw), out_(out), quiet_(quiet) {}

    std::string SimtelPassword() override;

    void SimtelPasswordNotWritten(const std::string& message) override;
    bool RequestSimtelPassword() override { return false; }
    void SimtelSitesLeftOut(const std::string& text) override;
    void LoginPasswordUnreadable(const std::string& notice) override;
    // settings.dat is the place for them: the command line asks nothing.
    bool EnterMailSettings(kx::Settings&) override { return false; }
    // A command loads its profiles from their files: nothing is unsaved.
    Answer AskToSave(const std::string&) override { return Answer::No; }
    bool SaveSiteBuilder() override { return true; }
    void SaveFailed(const std::string& message) override;
    // Prints the counts; the command line is its own confirmation.
    bool ConfirmRun(const kx::PostCounts& counts) override;
    void Refused(const kx::RunRefusal& refusal) override;

    // The Simtel definitions could not take the password: said, and the
    // command does not end as done.
    bool SimtelNotWritten() const { return simtelNotWritten_; }

private:
    kx::TGWide& gw_;
    std::ostream& out_;
    bool quiet_;
    bool simtelNotWritten_ = false;
};

}  // namespace kxcli
