#include "shell/controller.h"

#include <exception>
#include <future>
#include <iostream>
#include <thread>

#include "delivery/output_folder.h"
#include "delivery/send_package.h"
#include "export/export_checks.h"
#include "export/export_log.h"
#include "export/export_tables.h"
#include "foundation/html_message.h"
#include "export/package.h"
#include "export/transfer.h"
#include "delivery/save.h"
#include "foundation/errors.h"
#include "foundation/folders.h"
#include "foundation/paths.h"
#include "foundation/ui_hooks.h"
#include "selection/order_filter.h"
#include "selection/selection_ui.h"
#include "shell/registration.h"

namespace mrw::shell {

// The window interface of the selection steps, forwarded to the view.
class ViewBridge final : public selection::SelectionUi {
 public:
  ViewBridge(View& view, int& pump_depth) : view_(view), pump_depth_(pump_depth) {}

  // Window events let through while a handler runs; a handler they would start is refused.
  void Pump(const std::function<void()>& run) {
    ++pump_depth_;
    try {
      run();
    } catch (...) {
      --pump_depth_;
      throw;
    }
    --pump_depth_;
  }

  void SetStatusText(int panel, const std::string& text) override { view_.SetStatusText(panel, text); }
  void SetExportButtonsEnabled(bool enabled) override {
    view_.SetEnabled(Control::Save, enabled);
    view_.SetEnabled(Control::Send, enabled);
  }
  void SetRangeButtonDown(RangeButton button) override { view_.SetRangeButtonDown(button); }
  void SetDateEdits(DateTime begin, DateTime end) override { view_.SetDateEdits(begin, end); }
  void OrdersChanged() override { view_.OrdersChanged(); }
  void MarksCleared() override { view_.MarksCleared(); }
  void ShowMessage(const std::string& html) override { view_.ShowMessage(html); }
  void ProcessPendingEvents() {
    Pump([this] { view_.ProcessPendingEvents(); });
  }
  void ProcessEventsFor(std::chrono::milliseconds duration) {
    Pump([this, duration] { view_.ProcessEventsFor(duration); });
  }

 private:
  View& view_;
  int& pump_depth_;
};

// The export's progress on the window's bar, and the cancel button's request.
class Controller::Progress final : public ExportProgress {
 public:
  explicit Progress(Controller& c) : c_(c) {}
  void SetMaximum(int maximum) override { c_.view_.SetProgressMax(maximum); }
  void SetPosition(int position) override { c_.view_.SetProgressPosition(position); }
  void SetText(const std::string& text) override { c_.view_.SetProgressText(text); }
  void Pump() override { c_.bridge_->ProcessPendingEvents(); }
  bool Cancelled() override { return c_.cancel_requested_; }

 private:
  Controller& c_;
};

// While a step of the export runs: the bar and the cancel button show, the panels that
// start other actions are disabled and the grid does not follow the walk through the
// order table; all of it is given back however the step ends.
class ExportStepShown {
 public:
  explicit ExportStepShown(View& view) : view_(view) {
    view_.SetProgressVisible(true);
    view_.SetCancelVisible(true);
    view_.SetSelectionPanelEnabled(false);
    view_.SetActionPanelEnabled(false);
    view_.SetGridFollowsTable(false);
  }
  ~ExportStepShown() {
    view_.SetProgressText("");
    view_.SetProgressVisible(false);
    view_.SetCancelVisible(false);
    view_.SetSelectionPanelEnabled(true);
    view_.SetActionPanelEnabled(true);
    view_.SetGridFollowsTable(true);
  }
  ExportStepShown(const ExportStepShown&) = delete;
  ExportStepShown& operator=(const ExportStepShown&) = delete;

 private:
  View& view_;
};

// A step that read the host table anew (other workstations may have changed it) or wrote to
// it: afterwards the grid shows the view as it is now, also when the step failed.
class ViewReadAnew {
 public:
  explicit ViewReadAnew(View& view) : view_(view) {}
  ~ViewReadAnew() { view_.OrdersChanged(); }
  ViewReadAnew(const ViewReadAnew&) = delete;
  ViewReadAnew& operator=(const ViewReadAnew&) = delete;

 private:
  View& view_;
};

// One handler at a time. The long steps let window events through (the transfer, the
// packing, the mail hand-over, the pause after saving); a click they deliver must not
// start another handler that resets the export folder being packed or changes the view
// being walked, so such a handler is refused. Handlers calling each other directly (the
// deferred start pressing "Heute") are not refused. A long-running handler also keeps the
// window's panels disabled from its start to its end.
class Controller::Action {
 public:
  Action(Controller& c, bool long_running) : c_(c) {
    refused_ = c_.action_depth_ > 0 && c_.pump_depth_ > 0;
    if (refused_) return;
    announced_ = long_running && !c_.long_action_;
    if (announced_) {
      c_.long_action_ = true;
      c_.view_.ActionStarted();
    }
    ++c_.action_depth_;
  }
  ~Action() {
    if (refused_) return;
    --c_.action_depth_;
    if (announced_) {
      c_.long_action_ = false;
      c_.view_.ActionEnded();
    }
  }
  Action(const Action&) = delete;
  Action& operator=(const Action&) = delete;
  bool refused() const { return refused_; }

 private:
  Controller& c_;
  bool refused_ = false;
  bool announced_ = false;
};

Controller::Controller(View& view, const Clock& clock, std::vector<std::string> command_line,
                       ControllerOptions options)
    : view_(view),
      clock_(clock),
      command_line_(std::move(command_line)),
      options_(std::move(options)),
      accounts_(options_.program_folder),
      bridge_(std::make_unique<ViewBridge>(view, pump_depth_)),
      base_filter_(selection::BuildBaseFilter()),
      ranges_(host_.orders(), marks_, *bridge_, base_filter_),
      held_work_folder_(options_.work_folder.empty() ? std::make_unique<HeldTempFolder>("mrw_root") : nullptr),
      run_(held_work_folder_ ? held_work_folder_->path() : options_.work_folder),
      progress_(std::make_unique<Progress>(*this)) {
  if (options_.program_folder.empty()) options_.program_folder = GetExeFolder();
  // The foundation's busy cursor and pending-events calls reach this window; the hooks the
  // window installed itself (the fatal-message box) stay. Installed last: nothing after it
  // may throw, or the hooks would outlive the controller.
  previous_hooks_ = CurrentUiHooks();
  UiHooks hooks = previous_hooks_;
  // Only the window's own thread may touch it; work on other threads leaves it alone.
  const std::thread::id ui_thread = std::this_thread::get_id();
  hooks.set_busy_cursor = [this, ui_thread](bool busy) {
    if (std::this_thread::get_id() == ui_thread) view_.SetBusyCursor(busy);
  };
  hooks.process_pending_events = [this, ui_thread] {
    if (std::this_thread::get_id() == ui_thread) bridge_->ProcessPendingEvents();
  };
  InstallUiHooks(std::move(hooks));
}

// FormDestroy: the export job removes what it made when it goes.
Controller::~Controller() { InstallUiHooks(previous_hooks_); }

std::string Controller::Position(size_t n) const {
  return n >= 1 && n <= command_line_.size() ? command_line_[n - 1] : std::string();
}

// --- window life -------------------------------------------------------------------------

void Controller::FormShow() { view_.PostStartMessage(); }

void Controller::WMStartup() {
  Action action(*this, true);
  if (action.refused()) return;
  if (Position(1) == "INSTALL") {
    if (options_.register_module) {
      options_.register_module();
    } else if (!options_.program_file.empty()) {
      RunRegistrationMode(options_.program_file, command_line_, view_);
    }
    view_.Close();
    return;
  }
  view_.SetEnabled(Control::Next, false);
  view_.SetEnabled(Control::Cancel, false);
  // A start without the host's arguments just ends, without a message.
  if (Position(1).empty() || Position(2).empty() || Position(3).empty()) {
    view_.Close();
    return;
  }
  bool connected = false;
  try {
    OpenHostDatabase();
    connected = host_.IsOpen();
  } catch (const std::exception& e) {
    // The message box says only that it failed; why (a server's reason among others)
    // is for whoever looks after the installation.
    std::cerr << "Marrowby: " << e.what() << "\n";
    connected = false;
  }
  if (!connected) {
    host_.Close();
    view_.ShowMessage(kConnectFailedMessage);
    view_.Close();
    return;
  }
  ForceFolders(ExportFolder(run_.work_folder()));
  // What killed runs of `mrw export` left goes as well (the folders of live ones stay).
  if (held_work_folder_) RemoveStaleTempFolders(kExportWorkFolderPrefix);
  ranges_.ClickButton(RangeButton::Today, clock_.Now());
  view_.SetCaption("Auftrag-Export,  Datenbank: " + Position(1));
  AutoModeStage();
}

bool IsOrderNumberText(const std::string& text) {
  const size_t digits = !text.empty() && text.front() == '-' ? 1 : 0;
  return text.size() > digits &&
         text.find_first_not_of("0123456789", digits) == std::string::npos;
}

void Controller::AutoModeStage() {
  if (auto_mode_state_ == amNone && Position(6) == "AUTOMODE") auto_mode_state_ = amActive;
  if (auto_mode_state_ != amActive) return;
  // The number goes into the expression as text: anything but a plain number could
  // widen the filter (e.g. "1 OR POT=1" would export invoices) and is refused.
  const std::string number = Position(4);
  if (IsOrderNumberText(number)) {
    selection::ApplyFilterOrEmpty(orders(), base_filter_ + "ID_ORDER=" + number);
  } else {
    selection::ApplyEmptyFilter(orders());
  }
  view_.OrdersChanged();
  view_.SetStatusText(0, " AutoMode");
  // "Heute" may have warned that it found no orders; that is not about this order.
  view_.SetStatusText(1, "");
  SetExportButtonsEnabled(true);
  if (orders().IsEmpty()) {
    SetExportButtonsEnabled(false);
    view_.SetStatusText(1, kAutoModeRefusedStatus);
    view_.ShowMessage(kAutoModeRefusedMessage);
    auto_mode_state_ = amRefused;
    view_.PostStartMessage();
    return;
  }
  // The window closes after the action however it ends, also when an error escapes it
  // to the general error display.
  struct CloseAfterwards {
    View& view;
    ~CloseAfterwards() { view.Close(); }
  } close{view_};
  if (only_save_) {
    fbsaveClick();
  } else {
    fbsendClick();
  }
}

void Controller::FormClose() {
  try {
    delivery::CleanSendFolder(GetTempFolder(delivery::kSendFolderPurpose), clock_.Now());
  } catch (const std::exception&) {
    // A send folder that cannot be had holds nothing to clean.
  }
  // The hand-over files carry passwords: they go with the package copies they were made
  // for, once the mail service has long had its chance to read them.
  delivery::DeleteStaleHandOverFiles(kHandOverFileAge);
}

// --- selection ---------------------------------------------------------------------------

void Controller::OpenHostDatabase() {
  host_.Open(Position(1), Position(2));
  if (!host_.IsOpen()) return;
  // The callback runs for every row of every view: find its two fields once.
  pot_index_ = host_.orders().FieldIndex("POT");
  status_index_ = host_.orders().FieldIndex("Status");
  host_.orders().SetRowFilter(
      [this](const db::RowView& row) { return TableOrderLocalFilterRecord(row); });
  LoadSelectionSettings();
}

void Controller::LoadSelectionSettings() {
  type_filter_.Load(host_.SelectionIniPath());
  view_.TypeBoxesLoaded();
  FillAccountBox();
  SetOnlySave(delivery::ReadOnlySave(host_.SettingsFolder()));
}

void Controller::FillAccountBox() {
  try {
    account_box_ = delivery::FillAccountBox(accounts_, host_.Folder(), host_.SettingsFolder());
  } catch (const std::exception&) {
    // Account files that cannot be read leave the box empty: saving still works, and a
    // send goes out without a hand-over file for the mail service to decide.
    account_box_ = delivery::AccountBox{};
  }
  std::vector<std::string> texts;
  texts.reserve(account_box_.items.size());
  for (const auto& item : account_box_.items) texts.push_back(item.text);
  view_.SetAccountItems(texts);
  view_.SetAccountIndex(account_box_.selected);
}

void Controller::fdClick() { ClickRange(RangeButton::Today); }
void Controller::fwClick() { ClickRange(RangeButton::Week); }
void Controller::fmClick() { ClickRange(RangeButton::Month); }

void Controller::ClickRange(RangeButton button) {
  Action action(*this, false);
  if (action.refused()) return;
  ranges_.ClickButton(button, clock_.Now());
}

void Controller::dcdatebeginChange(DateTime shown) {
  Action action(*this, false);
  if (action.refused()) return;
  ranges_.BeginChanged(shown);
}

void Controller::dcdateendChange(DateTime shown) {
  Action action(*this, false);
  if (action.refused()) return;
  ranges_.EndChanged(shown);
}

void Controller::SetExportButtonsEnabled(bool enabled) { bridge_->SetExportButtonsEnabled(enabled); }

void Controller::editgridCheckBoxClick(int column, int row, bool checked) {
  Action action(*this, false);
  if (action.refused()) return;
  type_filter_.Click(column == 1 ? selection::TypeColumn::Finished : selection::TypeColumn::Unfinished,
                     row, checked, host_.SelectionIniPath());
  selection::ReapplyFilter(orders());
  view_.OrdersChanged();
  SetExportButtonsEnabled(!orders().IsEmpty());
}

bool Controller::TableOrderLocalFilterRecord(const db::RowView& row) const {
  if (auto_mode_state_ == amActive) return true;
  // A table without the fields makes the row fail the filter (as a null type would).
  if (pot_index_ < 0 || status_index_ < 0) return false;
  auto number = [&row](int index) -> long long {
    db::Value v = row.Get(static_cast<size_t>(index));
    if (auto* i = std::get_if<int64_t>(&v)) return *i;
    if (auto* d = std::get_if<double>(&v)) return static_cast<long long>(*d);
    return 0;
  };
  return type_filter_.Accepts(number(pot_index_), number(status_index_), false);
}

void Controller::DBGrid_ORDERSMRWXTitleClick(const std::string& field_name) {
  Action action(*this, false);
  if (action.refused()) return;
  auto tag = selection::IndexTagForTitle(field_name);
  if (!tag) return;
  orders().SetIndex(*tag);
  view_.OrdersChanged();
}

bool Controller::MarkCurrentRow() {
  Action action(*this, false);
  if (action.refused()) return false;
  return marks_.MarkCurrent(orders());
}

bool Controller::MarkRow(db::Bookmark bookmark) {
  Action action(*this, false);
  if (action.refused()) return false;
  orders().GotoBookmark(bookmark);
  return marks_.MarkCurrent(orders());
}

bool Controller::UnmarkRow(db::Bookmark bookmark) {
  Action action(*this, false);
  if (action.refused()) return false;
  return marks_.Unmark(bookmark);
}

bool Controller::SetCurrentRow(db::Bookmark bookmark) {
  Action action(*this, false);
  if (action.refused()) return false;
  try {
    orders().GotoBookmark(bookmark);
    return true;
  } catch (const Error&) {
    // Deleted or changed out of the view elsewhere: the grid shows the view as it is now.
    orders().Refresh();
    view_.OrdersChanged();
    return false;
  }
}

// --- delivery ----------------------------------------------------------------------------

ExportHost Controller::Host() {
  const selection::HostSettings& settings = host_.settings();
  return ExportHost{host_.connection(), host_.orders(), host_.addresses(), host_.Folder(),
                    PackageSource{settings.FirstOrderID2, settings.FirstOrderID, settings.DatabaseGUID}};
}

std::string Controller::BuildExport(const std::string& out_dir, const std::string& file_name) {
  cancel_requested_ = false;
  run_.Reset();
  bridge_->ProcessPendingEvents();
  ExportHost host = Host();
  {
    ExportStepShown shown(view_);
    ViewReadAnew read_anew(view_);
    run_.Transfer(host, marks_.Bookmarks(), *progress_);
  }
  std::optional<std::string> note;
  {
    // The question and the editor wait for the user, not for the export.
    view_.SetBusyCursor(false);
    if (view_.AskQuestion(kNoteQuestion)) note = view_.RunMessageEditor();
    view_.SetBusyCursor(true);
  }
  ExportStepShown shown(view_);
  return run_.Pack(host, out_dir, file_name, note, *progress_);
}

void Controller::ReportFailure(const ExportFailed& failure,
                               const std::function<std::string(std::string)>& as_shown) {
  if (failure.cancelled()) {
    // A cancelled export leaves nothing: the work files go now, not at the next export.
    run_.Reset();
    return;
  }
  for (const std::string& message : failure.messages()) view_.ShowMessage(as_shown(message));
  if (failure.kind() == ExportFailed::Kind::CloseWindow) view_.Close();
}

void Controller::ReportSent(const std::string& address) {
  const size_t first = address.find_first_not_of(' ');
  const std::string shown =
      first == std::string::npos ? address : address.substr(first, address.find_last_not_of(' ') - first + 1);
  view_.SetStatusText(1, "Gesendet an " + shown);
}

void Controller::fbsaveClick() {
  Action action(*this, true);
  if (action.refused()) return;
  last_save_ = SaveOutcome{};
  struct SignalEnd {  // only-save ends every save, also a failed one, with the sound
    Controller& c;
    ~SignalEnd() {
      if (!c.only_save_) return;
      c.view_.PlayNotificationSound();
      c.bridge_->ProcessEventsFor(delivery::kOnlySavePause);
    }
  } signal_end{*this};
  BusyCursor busy;
  bridge_->ProcessPendingEvents();

  delivery::PackagePlace place;
  try {
    place = delivery::PrepareSave({options_.program_folder, options_.out_dir_override},
                                  MakePackageFileName(clock_.Now()));
  } catch (const std::exception& e) {
    view_.ShowMessage("Folgender Fehler ist aufgetreten:\r\n" + HtmlEscape(e.what()));
    return;
  }
  out_dir_ = last_save_.out_dir = place.out_dir;
  last_save_.package_name = place.file_name;
  auto as_shown = [&place](std::string m) { return delivery::AsUserSees(place, std::move(m)); };
  try {
    BuildExport(place.out_dir, place.part_name());
    delivery::Publish(place);
  } catch (const ExportFailed& failure) {
    delivery::Withdraw(place);
    ReportFailure(failure, as_shown);
    return;
  } catch (const Error& e) {
    delivery::Withdraw(place);
    view_.ShowMessage(as_shown("Folgender Fehler ist aufgetreten:\r\n" + HtmlEscape(e.what())));
    return;
  }
  last_save_.package_path = place.path();

  ExportHost host = Host();
  try {
    ViewReadAnew read_anew(view_);
    run_.Log(host, "Gespeichert " + place.file_name + " in " + place.out_dir, [this] { return clock_.Now(); });
  } catch (const MarksUncertain& e) {
    // The log block is written and the server may hold the marks: the package stays.
    last_save_.saved = last_save_.marks_uncertain = true;
    view_.ShowMessage(std::string(kSavedButNotMarkedMessage) + HtmlEscape(e.what()));
    return;
  } catch (const std::exception& e) {
    // Nothing was marked or logged: neither may the package stay, or a retry would give
    // the receiver the same orders twice.
    delivery::Withdraw(place);
    last_save_.package_path.clear();
    view_.ShowMessage(std::string(kNotMarkedMessage) + HtmlEscape(e.what()));
    return;
  }
  last_save_.saved = true;
  // Files that got another name in the package are told with the final message.
  const std::string renamed = RenamedFilesNote(run_.state().Sources);
  if (!only_save_) {
    view_.ShowMessage(delivery::SavedMessageHtml(place.path()) + (renamed.empty() ? "" : "\r\n\r\n" + renamed));
  } else if (!renamed.empty()) {
    view_.ShowMessage(renamed);
  }
}

void Controller::fbsendClick() {
  Action action(*this, true);
  if (action.refused()) return;
  last_send_ = SendOutcome{};
  BusyCursor busy;

  std::string package;
  try {
    package = BuildExport("", MakePackageFileName(clock_.Now()));
  } catch (const ExportFailed& failure) {
    ReportFailure(failure, [](std::string m) { return m; });
    return;
  }
  const int64_t size = GetFileSize64(package);
  if (auto refusal = delivery::MailSizeMessage(size < 0 ? 0 : static_cast<uint64_t>(size))) {
    view_.ShowMessage(*refusal);
    return;
  }

  delivery::RecipientDialogState dialog = delivery::OpenRecipientDialog(host_.SettingsFolder());
  const bool confirmed = view_.RunRecipientDialog(dialog);
  delivery::CloseRecipientDialog(dialog);  // the history keeps what was typed, sent or not
  const std::string address = confirmed ? dialog.address : std::string();
  if (address.empty()) return;
  last_send_.address = address;

  // Each attempt asks for a fresh hand-over file of the account chosen now.
  auto hand_over = [this](int32_t) { return delivery::AccountHandOverFile(accounts_, account_box_); };
  // Each attempt may wait many seconds for the mail service: the attempts run on a worker
  // thread while this thread keeps the window drawing (panels disabled, busy cursor on).
  auto pending = std::async(std::launch::async, [&] {
    return delivery::SendPackageByMail(package, address, hand_over, options_.mail_link);
  });
  while (pending.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
    bridge_->ProcessPendingEvents();
  }
  const delivery::PackageSendResult sent = pending.get();
  last_send_.copy_path = sent.copyPath;
  last_send_.taken = sent.taken;
  if (!sent.taken) {
    // Nobody took the mail: neither the log nor the orders' history may say it was sent.
    view_.ShowMessage(delivery::kMailNotTakenMessage);
    return;
  }
  ExportHost host = Host();
  try {
    ViewReadAnew read_anew(view_);
    run_.Log(host, "Gesendet nach " + address, [this] { return clock_.Now(); });
    last_send_.logged = true;
  } catch (const std::exception& e) {
    // The mail is on its way and cannot be called back.
    view_.ShowMessage(std::string(kSentButNotMarkedMessage) + HtmlEscape(e.what()));
  }
  ReportSent(address);
  if (const std::string renamed = RenamedFilesNote(run_.state().Sources); !renamed.empty()) {
    view_.ShowMessage(renamed);
  }
}

void Controller::DCACIndexChange() {
  Action action(*this, false);
  if (action.refused()) return;
  const int index = view_.AccountIndex();
  account_box_.selected = index >= 0 && index < static_cast<int>(account_box_.items.size()) ? index : -1;
  if (host_.Folder().empty()) return;  // no database path, nothing to remember it for
  try {
    delivery::StoreAccountChoice(account_box_, host_.SettingsFolder());
  } catch (const std::exception&) {
    // A choice that cannot be stored is still used for this session.
  }
}

void Controller::FlatButton1Click() {
  Action action(*this, false);
  if (action.refused()) return;
  out_dir_ = delivery::ChooseOutDir(options_.program_folder,
                                    [this](const std::string& initial, const std::string& title) {
                                      return view_.ChooseFolder(initial, title);
                                    });
}

void Controller::HTMLabel1AnchorClick(const std::string& /*href*/) {
  Action action(*this, false);
  if (action.refused()) return;
  SetOnlySave(!only_save_);
}

void Controller::SetOnlySave(bool value) {
  only_save_ = value;
  delivery::StoreOnlySave(host_.SettingsFolder(), value);
  for (Control c : {Control::AccountLabel, Control::AccountBox, Control::Send, Control::FolderButton}) {
    view_.SetVisible(c, !value);
  }
}

}  // namespace mrw::shell
