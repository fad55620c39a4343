// The site data update dialog: downloads the maker's archive of site
// definitions on a worker thread, shows how far it got, and installs it.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "services/DataUpdate.h"
#include "ui/AppState.h"
#include "ui/BackgroundTask.h"

class QLabel;
class QLCDNumber;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace kx::ui {

class BusyCursor;

// Caption "Update Data Files". FromLbl names the archive's address; Label4 is the status line, percent (with its
// caption Label3) the share of the archive received, bar the download and
// then the unpacking; Button1 starts the update, FileBtn installs an archive
// from a file instead. PassedOverList names the archive entries an update
// passed over; after an installed update with such entries the dialog stays
// open to show them until CloseBtn (or the close box) closes it.
class Tgeteng : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kRestartMessage = "You must now restart Kestrix!";

    // Empties the update directory and checks the proxy port of the
    // settings (a bad one is reported; the update then goes direct).
    explicit Tgeteng(AppState& state, QWidget* parent = nullptr);
    ~Tgeteng() override;

    // Shows the dialog modally (with `pickFile`, Install from File at once).
    // After an installed update: a beep, the restart message, and true (the
    // caller then ends the program).
    static bool Run(AppState& state, QWidget* parent, bool pickFile = false);

    // Start Update: the download and the install on the worker thread;
    // returns at once. Refused while an update runs.
    void Button1Click();
    // Install from File: asks for an archive on this computer and installs
    // it as a downloaded one; returns at once. Nothing happens on Cancel, or
    // while an update runs.
    void FileBtnClick();

    // The archive was installed (the dialog has closed).
    bool UpdateDone() const { return updateDone_; }
    // An update is running.
    bool Busy() const { return busy_; }

    QLabel* FromLabel() const { return from_; }
    QLabel* Label4() const { return status_; }
    QLabel* Label3() const { return percentCaption_; }
    QLCDNumber* Percent() const { return percent_; }
    QProgressBar* Bar() const { return bar_; }
    QPushButton* Button1() const { return start_; }
    QPushButton* FileBtn() const { return file_; }
    QPushButton* CloseBtn() const { return close_; }
    QListWidget* PassedOverList() const { return passedList_; }
    // The archive's URL and local path.
    QString Url() const;
    QString DiskFile() const;

    // Closing (Esc, the close box) during an update stops it first; the
    // dialog closes once the worker has ended.
    void reject() override;

private:
    // FromLbl: the address the next download uses, or the file picked.
    void ShowSource(const QString& file = QString());
    // The update from the settings' address, or (non-empty) from a file.
    void StartUpdate(const std::string& file);
    void ShowPassedOver(const std::vector<std::string>& entries);
    // The size the contents ask for, and no other.
    void FitSize();
    void SetStatus(const QString& text);
    void ShowReceived(std::uint64_t received, std::int64_t expected);
    void ShowUnpacked(int step, int total);
    void Finished(const UpdateResult& result);

    AppState& state_;
    bool busy_ = false;
    bool updateDone_ = false;
    bool closeRequested_ = false;
    std::unique_ptr<BusyCursor> cursor_;

    QLabel* from_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* percentCaption_ = nullptr;
    QLCDNumber* percent_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* file_ = nullptr;
    QPushButton* close_ = nullptr;
    QLabel* passedLbl_ = nullptr;
    QListWidget* passedList_ = nullptr;
    int titleRoom_ = 0;
    // Last: destroying it stops the update and waits for it. An aborted
    // update still reports its end, which closes the dialog.
    BackgroundTask task_{this};
};

}  // namespace kx::ui
