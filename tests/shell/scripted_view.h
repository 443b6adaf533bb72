// A view for controller tests: records what the controller shows and answers questions,
// the message editor and the folder browser from a script.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/view.h"

namespace mrw::shell::test {

// Each View call either stores what it is given in a public record field or takes the next answer
// from a script field. Tests fill the script before driving the controller and read the record
// afterwards; assigning a fresh ScriptedView resets both.
class ScriptedView : public View {
 public:
  // Script
  std::deque<bool> answers;                       // AskQuestion; no when empty
  // Unlike the queues, this value is not consumed: every RunMessageEditor call returns it again,
  // and nullopt when unset.
  std::optional<std::string> editor_text;         // RunMessageEditor
  // Consumed front first, one entry per ChooseFolder call.
  std::deque<std::string> chosen_folders;         // ChooseFolder; "" (cancel) when empty
  // RunRecipientDialog: acts on the dialog as the user would; cancel when unset.
  std::function<bool(delivery::RecipientDialogState&)> recipient_dialog;

  // Record
  std::string caption;
  // Two slots only: panel 1 writes slot 1 and any other panel number, such as 2 or -1, writes slot
  // 0.
  std::string status[2];
  // Holds only the controls the controller has set; Enabled and Visible count an absent control as
  // true.
  std::map<Control, bool> enabled;
  std::map<Control, bool> visible;
  RangeButton range_down = RangeButton::None;
  // Both stay 0 until the controller calls SetDateEdits.
  DateTime edit_begin = 0, edit_end = 0;
  int orders_changed = 0;
  int marks_cleared = 0;
  std::vector<std::string> messages;
  std::vector<std::string> plain_messages;
  std::vector<std::string> questions;
  std::vector<std::pair<std::string, std::string>> folder_requests;  // initial, title
  int sounds = 0;
  // Durations the controller asked to wait through, recorded without waiting, so tests never
  // sleep.
  std::vector<std::chrono::milliseconds> pauses;
  int posted_starts = 0;
  bool closed = false;
  int busy_changes = 0;
  bool progress_visible = false;
  std::vector<std::string> progress_texts;  // every text but the clearing ""
  bool cancel_visible = false;
  int editor_runs = 0;
  std::vector<std::string> account_items;
  int account_index = -1;
  std::vector<delivery::RecipientDialogState> dialogs_shown;  // each as it opened
  // Runs whenever the controller lets window events through (a user acting meanwhile).
  std::function<void()> on_pump;
  // Counted before on_pump runs, so a hook that reads pumps sees its own pump included.
  int pumps = 0;
  int actions_started = 0, actions_ended = 0;
  int type_boxes_loaded = 0;

  // A control the controller never touched reads as enabled, matching a window whose controls
  // start enabled.
  bool Enabled(Control c) const {
    auto it = enabled.find(c);
    return it == enabled.end() || it->second;
  }
  bool Visible(Control c) const {
    auto it = visible.find(c);
    return it == visible.end() || it->second;
  }

  void SetCaption(const std::string& text) override { caption = text; }
  // A status written to a panel other than 1 overwrites slot 0.
  void SetStatusText(int panel, const std::string& text) override { status[panel == 1 ? 1 : 0] = text; }
  void SetEnabled(Control c, bool on) override { enabled[c] = on; }
  void SetVisible(Control c, bool on) override { visible[c] = on; }
  void SetRangeButtonDown(RangeButton b) override { range_down = b; }
  void SetDateEdits(DateTime b, DateTime e) override {
    edit_begin = b;
    edit_end = e;
  }
  void OrdersChanged() override { ++orders_changed; }
  void MarksCleared() override { ++marks_cleared; }
  void SetProgressVisible(bool v) override { progress_visible = v; }
  void SetProgressText(const std::string& text) override {
    // An empty text clears the label and is not recorded, so progress_texts lists only texts that
    // were shown.
    if (!text.empty()) progress_texts.push_back(text);
  }
  void SetCancelVisible(bool v) override { cancel_visible = v; }
  void SetProgressMax(int) override {}
  void SetProgressPosition(int) override {}
  void StepProgress() override {}
  void SetSelectionPanelEnabled(bool) override {}
  void SetActionPanelEnabled(bool) override {}
  void SetGridFollowsTable(bool) override {}
  // Counts every call whether the flag is on or off, so an even count means the calls came in
  // on/off pairs.
  void SetBusyCursor(bool) override { ++busy_changes; }
  void ProcessPendingEvents() override {
    ++pumps;
    if (on_pump) on_pump();
  }
  void ProcessEventsFor(std::chrono::milliseconds d) override { pauses.push_back(d); }
  void ShowMessage(const std::string& html) override { messages.push_back(html); }
  void ShowPlainMessage(const std::string& text) override { plain_messages.push_back(text); }
  // The question is recorded before the answer is taken; with answers {true}, the first call
  // returns true and every later one returns false.
  bool AskQuestion(const std::string& html) override {
    questions.push_back(html);
    if (answers.empty()) return false;
    bool a = answers.front();
    answers.pop_front();
    return a;
  }
  std::optional<std::string> RunMessageEditor() override {
    ++editor_runs;
    return editor_text;
  }
  // Records the initial folder and title, then returns the next scripted folder, or "" as a cancel
  // once the queue is empty.
  std::string ChooseFolder(const std::string& initial, const std::string& title) override {
    folder_requests.emplace_back(initial, title);
    if (chosen_folders.empty()) return "";
    std::string f = chosen_folders.front();
    chosen_folders.pop_front();
    return f;
  }
  void PlayNotificationSound() override { ++sounds; }
  void SetAccountItems(const std::vector<std::string>& texts) override { account_items = texts; }
  void SetAccountIndex(int index) override { account_index = index; }
  int AccountIndex() const override { return account_index; }
  // The state is copied before the script changes it, so dialogs_shown keeps each dialog as it
  // opened. Without a script the state is left untouched and false (cancel) is returned.
  bool RunRecipientDialog(delivery::RecipientDialogState& state) override {
    dialogs_shown.push_back(state);
    return recipient_dialog ? recipient_dialog(state) : false;
  }
  void TypeBoxesLoaded() override { ++type_boxes_loaded; }
  void ActionStarted() override { ++actions_started; }
  void ActionEnded() override { ++actions_ended; }
  void PostStartMessage() override { ++posted_starts; }
  void Close() override { closed = true; }
};

}  // namespace mrw::shell::test
