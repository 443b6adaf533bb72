// The wizard's main window F_Marrowby: the header with the module's notice, the toolbar
// with the delivery controls, the left pane with the date range and the type grid, the
// order grid and the two-panel status bar. It implements the controller's View: it shows
// what it is told and forwards every user action to the controller's handler of that name,
// each through GuardSlot so no error reaches Qt's event loop.
//
// Life: construct the window, construct the Controller on it, Attach(controller), show().
// The first show posts the start message (the controller's FormShow); WMStartup runs from
// the event loop. Closing runs FormClose; a close while a handler runs waits for its end.
// The controller must outlive the window's event loop and be destroyed after it returned.
#pragma once

#include <QWidget>
#include <memory>

#include "shell/controller.h"
#include "shell/view.h"

class QButtonGroup;
class QComboBox;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace mrw::gui {

class DateField;
class ExportProgressRow;
class NotificationSound;
class OrderGrid;
class OrdersModel;
class TypeGrid;

class MainWindow final : public QWidget, public shell::View {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  void Attach(shell::Controller& controller);
  shell::Controller* controller() const { return controller_; }
  OrdersModel* ordersModel() const { return model_; }

  // The window height for the type grid shown or hidden (339 or 523 at 96 dpi).
  int DesignHeight() const;

  // --- shell::View ------------------------------------------------------------------------
  void SetCaption(const std::string& caption) override;
  void SetStatusText(int panel, const std::string& text) override;
  void SetEnabled(shell::Control control, bool enabled) override;
  void SetVisible(shell::Control control, bool visible) override;
  void SetRangeButtonDown(shell::RangeButton button) override;
  void SetDateEdits(DateTime begin, DateTime end) override;
  void OrdersChanged() override;
  void MarksCleared() override;
  void SetProgressVisible(bool visible) override;
  void SetProgressMax(int max) override;
  void SetProgressPosition(int position) override;
  void StepProgress() override;
  void SetProgressText(const std::string& text) override;
  void SetCancelVisible(bool visible) override;
  void SetSelectionPanelEnabled(bool enabled) override;
  void SetActionPanelEnabled(bool enabled) override;
  void SetGridFollowsTable(bool follows) override;
  void SetBusyCursor(bool busy) override;
  void ProcessPendingEvents() override;
  void ProcessEventsFor(std::chrono::milliseconds duration) override;
  void ShowMessage(const std::string& html) override;
  void ShowPlainMessage(const std::string& text) override;
  bool AskQuestion(const std::string& html) override;
  std::optional<std::string> RunMessageEditor() override;
  std::string ChooseFolder(const std::string& initial, const std::string& title) override;
  void PlayNotificationSound() override;
  void SetAccountItems(const std::vector<std::string>& texts) override;
  void SetAccountIndex(int index) override;
  int AccountIndex() const override;
  bool RunRecipientDialog(delivery::RecipientDialogState& state) override;
  void TypeBoxesLoaded() override;
  void ActionStarted() override;
  void ActionEnded() override;
  void PostStartMessage() override;
  void Close() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* BuildHeader();
  QWidget* BuildToolbar();
  QWidget* BuildLeftPane();
  QWidget* BuildStatusBar();
  QWidget* ControlWidget(shell::Control control) const;
  void ApplyPanelStates();
  int DesignClientHeight() const;
  void ApplyHeight();
  void ApplyTypeGridHeight(bool shown);
  // The type grid, made when the "Typen.." button first shows it.
  void EnsureTypeGrid();
  void SetTabOrder();
  void LayOutLeftPane();  // FlatPanel3Resize
  void RangeButtonClicked(shell::RangeButton button);
  void DateEdited(bool begin);
  void Handle(const std::function<void()>& work);
  int Scaled(int pixels) const;

  shell::Controller* controller_ = nullptr;
  bool shown_once_ = false;
  bool close_pending_ = false;
  bool action_running_ = false;
  bool selection_enabled_ = true;
  bool action_enabled_ = true;
  int busy_depth_ = 0;
  bool writing_range_buttons_ = false;
  int applied_height_ = -1;  // the height the window last gave itself, -1 after the user's

  QWidget* header_ = nullptr;
  QLabel* html_label_ = nullptr;
  QWidget* toolbar_ = nullptr;
  QProgressBar* progress_ = nullptr;
  ExportProgressRow* export_row_ = nullptr;
  QLabel* account_label_ = nullptr;
  QComboBox* account_box_ = nullptr;
  QPushButton* send_ = nullptr;
  QPushButton* save_ = nullptr;
  QToolButton* folder_ = nullptr;
  QWidget* left_pane_ = nullptr;
  QToolButton* range_buttons_[3] = {};
  DateField* date_begin_ = nullptr;
  DateField* date_end_ = nullptr;
  QToolButton* types_ = nullptr;
  TypeGrid* type_grid_ = nullptr;
  OrdersModel* model_ = nullptr;
  OrderGrid* grid_ = nullptr;
  QLabel* status_[2] = {};
  QPushButton* wizard_back_ = nullptr;
  QPushButton* wizard_next_ = nullptr;
  QPushButton* wizard_cancel_ = nullptr;
  NotificationSound* sound_ = nullptr;
};

}  // namespace mrw::gui
