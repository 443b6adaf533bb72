// The wizard's controller: the whole interactive state of the main window and its event
// handlers, by their names. The window (or a test, or `mrw export`) calls the handlers;
// the controller reaches the user only through the View and gets "now" from the Clock.
//
// State owned from creation to destruction: the host database (connection, tables,
// settings), the base filter, the type filter, the grid's marks, the date-range state,
// the export job (ExportRun: work folder, export database, export lists), AutoModeState,
// OutDir, OnlySave and the account box with the accounts behind it. Destruction removes
// the export database and the work folder's "MRW/".
//
// The command line is given by position (index 0 = position 1): the host database folder,
// the server kind ("1" = local engine), the host's release, an order number, a fifth value
// and "AUTOMODE".
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/table.h"
#include "delivery/account_box.h"
#include "delivery/accounts_ex.h"
#include "delivery/save.h"
#include "delivery/send_mail.h"
#include "export/export_run.h"
#include "export/export_state.h"
#include "foundation/owned_folder.h"
#include "foundation/ui_hooks.h"
#include "selection/date_range_selector.h"
#include "selection/host_database.h"
#include "selection/order_marks.h"
#include "selection/type_filter.h"
#include "shell/clock.h"
#include "shell/view.h"

namespace mrw::shell {

enum AutoModeState { amNone = 0, amActive = 1, amRefused = 2 };

inline constexpr const char* kConnectFailedMessage =
    "Verbindung zur Datenbank konnte nicht aufgebaut werden.";
// The automatic mode's refusal of an order that does not qualify.
inline constexpr const char* kAutoModeRefusedMessage =
    "<B>Der gewählte Auftrag entspricht nicht den Export-Bedingungen.";
inline constexpr const char* kAutoModeRefusedStatus = "AutoMode: Auftrag kann nicht gewählt werden.";

// An order number the automatic mode accepts: decimal digits with an optional leading "-".
bool IsOrderNumberText(const std::string& text);

// The work folders of `mrw export` runs: GetTempFolder(prefix + process id).
inline constexpr const char* kExportWorkFolderPrefix = "mrw_export_";

struct ControllerOptions {
  // The folder whose UserMode.INI remembers the output folder (the program's own folder
  // when empty).
  std::string program_folder;
  // The export's work folder (GetTempFolder("mrw_root") when empty, held while the
  // controller lives and emptied of what a killed wizard left there). The wizard runs once
  // per user; a process that may run beside it (`mrw export`) passes a folder of its own.
  std::string work_folder;
  // The running program's file: "INSTALL" registers it in the menu file of its folder
  // (RunRegistrationMode). Empty: the window just closes.
  std::string program_file;
  // Runs instead of the registration above when set.
  std::function<void()> register_module;
  // The output folder of every save of this controller, instead of the stored one.
  std::string out_dir_override;
  // Where the mail service is reached and how long a send waits for it.
  delivery::MailServiceLink mail_link;
};

// The outcome of the last "Speichern".
struct SaveOutcome {
  bool saved = false;        // the package is in the output folder
  std::string out_dir;       // with trailing "/"
  std::string package_name;  // LastPackageName
  std::string package_path;  // out_dir + package_name once saved
  // Saved, but the orders' marks could not be confirmed (the user was told).
  bool marks_uncertain = false;
};

// The outcome of the last "Senden".
struct SendOutcome {
  std::string address;    // the confirmed recipient, as typed; "" when none was given
  bool taken = false;     // the mail service took the request
  std::string copy_path;  // the package copy the request named ("" when none was sent)
  bool logged = false;    // the orders were marked and logged as sent
};

// Shown when the orders of a saved package could not be marked: the package was taken
// away again (followed by the cause).
inline constexpr const char* kNotMarkedMessage =
    "<B>Die Aufträge konnten nicht als exportiert vermerkt werden.</B>\r\n"
    "Das Paket wurde deshalb nicht gespeichert.\r\n"
    "Folgender Fehler ist aufgetreten:\r\n";
// Shown when the package is out (saved and logged, or handed to the mail service) but
// the marks did not get into the host table, or may not have (followed by the cause).
inline constexpr const char* kSavedButNotMarkedMessage =
    "<B>Das Paket wurde gespeichert, aber die Aufträge konnten nicht als exportiert "
    "markiert werden.</B>\r\nFolgender Fehler ist aufgetreten:\r\n";
inline constexpr const char* kSentButNotMarkedMessage =
    "<B>Das Paket wurde gesendet, aber die Aufträge konnten nicht als exportiert "
    "markiert werden.</B>\r\nFolgender Fehler ist aufgetreten:\r\n";

inline constexpr std::chrono::hours kHandOverFileAge{48};

class ViewBridge;

// One controller at a time: it installs the foundation's UI hooks (busy cursor, pending
// events) for its view and removes them when it is destroyed.
class Controller {
 public:
  Controller(View& view, const Clock& clock, std::vector<std::string> command_line,
             ControllerOptions options = {});
  ~Controller();  // FormDestroy
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // --- window life -----------------------------------------------------------------------
  void FormShow();   // posts the start message
  // The deferred start. Its last stage is the automatic mode ("AUTOMODE" in position 6):
  // the order of position 4 alone is shown and saved (only-save mode) or sent, and the
  // window closes; an order that does not qualify is refused (the message, then the
  // start message is posted again and the second run ends in interactive use).
  void WMStartup();
  void FormClose();  // removes old package copies and account hand-over files

  // --- selection -------------------------------------------------------------------------
  void OpenHostDatabase();  // throws what the engine throws
  void LoadSelectionSettings();
  void fdClick();  // "Heute": pressed and applied
  void fwClick();  // "Woche"
  void fmClick();  // "30Tage"
  void dcdatebeginChange(DateTime shown);
  void dcdateendChange(DateTime shown);
  // column 1 = "Fertige", 2 = "Unfertige"; row 1..10.
  void editgridCheckBoxClick(int column, int row, bool checked);
  bool TableOrderLocalFilterRecord(const db::RowView& row) const;
  void DBGrid_ORDERSMRWXTitleClick(const std::string& field_name);
  // Marks the order table's current row / the row at a bookmark (false: already marked or
  // no row); unmarks one.
  bool MarkCurrentRow();
  bool MarkRow(db::Bookmark bookmark);
  bool UnmarkRow(db::Bookmark bookmark);
  // A click on a grid row makes it the order table's current row. False (and the grid is
  // told to read the view again) when the row is no longer in the view.
  bool SetCurrentRow(db::Bookmark bookmark);

  // --- delivery --------------------------------------------------------------------------
  // Exports the chosen orders into a package in the output folder, then marks and logs
  // them. One outcome: the package is there and every order marked and logged, or none of
  // it and the user is told why (see README, "What one export guarantees").
  void fbsaveClick();
  // Builds a package in the work folder, asks for the recipient and hands the package to
  // the mail service. Logged as sent only when the service took it; otherwise the user
  // is told (kMailNotTakenMessage). A hand-over cannot be taken back: when marking fails
  // after it, the user reads "sent, but ..." (kSentButNotMarkedMessage). Errors of copying
  // the package and of the recipient history propagate (the busy cursor is off by then).
  void fbsendClick();
  // The cancel button of a running save or send: the export stops at the next order or
  // packing step and leaves nothing behind. Never refused (it is meant for the middle of
  // another handler).
  void CancelExportClick() { cancel_requested_ = true; }
  // The user chose another item of the account box: remembered for the host database.
  void DCACIndexChange();
  void FlatButton1Click();
  void HTMLabel1AnchorClick(const std::string& href);
  void SetOnlySave(bool value);

  // --- state -----------------------------------------------------------------------------
  selection::HostDatabase& host() { return host_; }
  db::Table& orders() { return host_.orders(); }
  const selection::OrderMarks& marks() const { return marks_; }
  const selection::TypeFilter& type_filter() const { return type_filter_; }
  const selection::DateRangeSelector& ranges() const { return ranges_; }
  const ExportState& export_state() const { return run_.state(); }
  const std::string& BaseFilter() const { return base_filter_; }
  AutoModeState auto_mode_state() const { return auto_mode_state_; }
  bool OnlySave() const { return only_save_; }
  const std::string& OutDir() const { return out_dir_; }
  const std::string& work_folder() const { return run_.work_folder(); }
  const SaveOutcome& LastSave() const { return last_save_; }
  const SendOutcome& LastSend() const { return last_send_; }
  const delivery::AccountBox& account_box() const { return account_box_; }
  std::string Position(size_t n) const;  // command-line position n (1-based), "" if absent
  // A handler is running (its steps may let window events through meanwhile). Every
  // handler that starts while another runs is refused and does nothing.
  bool Busy() const { return action_depth_ > 0; }

 private:
  class Action;
  void ClickRange(RangeButton button);
  void AutoModeStage();
  void SetExportButtonsEnabled(bool enabled);
  class Progress;
  ExportHost Host();
  // The build step both Save and Send share: reset, transfer, the sender's note, pack.
  // Returns the package's path; throws ExportFailed.
  std::string BuildExport(const std::string& out_dir, const std::string& file_name);
  // Shows what an ExportFailed says (messages, closing the window); after a cancel the
  // work files go.
  void ReportFailure(const ExportFailed& failure, const std::function<std::string(std::string)>& as_shown);
  // Status panel 1 tells that the mail service took the package (a range change clears it).
  void ReportSent(const std::string& address);
  void FillAccountBox();

  View& view_;
  const Clock& clock_;
  std::vector<std::string> command_line_;
  ControllerOptions options_;
  delivery::TAccountsEx accounts_;
  std::unique_ptr<ViewBridge> bridge_;
  UiHooks previous_hooks_;
  int action_depth_ = 0;  // handlers running
  int pump_depth_ = 0;    // of which letting window events through right now
  bool long_action_ = false;

  AutoModeState auto_mode_state_ = amNone;
  std::string base_filter_;
  selection::HostDatabase host_;
  selection::TypeFilter type_filter_;
  selection::OrderMarks marks_;
  selection::DateRangeSelector ranges_;
  int pot_index_ = -1;     // field positions of POT and Status in the order table
  int status_index_ = -1;

  // The wizard's own work folder, held while it runs (none when the options name one).
  std::unique_ptr<HeldTempFolder> held_work_folder_;
  ExportRun run_;
  std::unique_ptr<Progress> progress_;
  bool cancel_requested_ = false;

  std::string out_dir_;
  bool only_save_ = false;
  SaveOutcome last_save_;
  delivery::AccountBox account_box_;
  SendOutcome last_send_;
};

}  // namespace mrw::shell
