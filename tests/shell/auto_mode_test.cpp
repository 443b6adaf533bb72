// The automatic mode at the end of the deferred start, and what the window leaves behind
// when it is destroyed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "controller_fixture.h"
#include "db/connection.h"
#include "db/table.h"
#include "delivery/output_folder.h"

namespace mrw::shell::test {
namespace {

namespace fs = std::filesystem;

class AutoModeTest : public ControllerTest {
 protected:
  // The first order that matches and whose order number no other row has.
  const HostOrder& Pick(const std::function<bool(const HostOrder&)>& match) {
    for (const auto& o : host_orders_) {
      if (!match(o)) continue;
      int same = 0;
      for (const auto& other : host_orders_) same += other.id_order == o.id_order;
      if (same == 1) return o;
    }
    throw std::runtime_error("the demo database has no such order");
  }

  std::vector<std::string> AutoArgs(const std::string& number) {
    return {db_, "1", "12500", number, "X", "AUTOMODE"};
  }

  void SetOnlySaveStored(bool on) { delivery::StoreOnlySave(db_ + "marrowby_setup/", on); }

  // Changes one host order's field, as the host's user would.
  void SetHostField(int64_t id, const char* field, int64_t value) {
    db::Connection conn;
    conn.SetPath(db_);
    conn.Open();
    db::Table t(conn, "Auftraege.ADT");
    t.Open();
    ASSERT_TRUE(t.Locate("ID", id));
    t.Edit();
    t.FieldByName(field).SetInteger(value);
    t.Post();
  }
};

TEST_F(AutoModeTest, SavesTheOneOrderAndCloses) {
  SetOnlySaveStored(true);
  const HostOrder& order = Pick([](const HostOrder& o) { return o.pot == 2; });
  Controller& c = Start(AutoArgs(std::to_string(order.id_order)));

  EXPECT_EQ(c.auto_mode_state(), amActive);
  EXPECT_EQ(view_.status[0], " AutoMode");
  EXPECT_TRUE(view_.messages.empty());  // only-save: the sound instead of a message
  EXPECT_EQ(view_.sounds, 1);
  ASSERT_TRUE(c.LastSave().saved);
  EXPECT_TRUE(fs::exists(c.LastSave().package_path));
  EXPECT_EQ(c.export_state().ExportedOrderIds, std::vector<int32_t>{static_cast<int32_t>(order.id)});
  EXPECT_TRUE(view_.closed);
  EXPECT_EQ(view_.posted_starts, 0);

  // Once the window is gone, so is the export's folder.
  const std::string export_folder = c.work_folder() + "MRW/";
  EXPECT_TRUE(fs::exists(export_folder));
  controller_.reset();
  EXPECT_FALSE(fs::exists(export_folder));
}

TEST_F(AutoModeTest, OrdersTheTypeGridHidesAreExported) {
  // Type 13 and status 1 are unticked in the type grid by default; the automatic mode
  // exports what the host asks for all the same.
  SetOnlySaveStored(true);
  const HostOrder& order = Pick([](const HostOrder& o) { return o.pot == 2 && o.status == 0; });
  SetHostField(order.id, "POT", 13);
  SetHostField(order.id, "Status", 1);
  Controller& c = Start(AutoArgs(std::to_string(order.id_order)));
  ASSERT_TRUE(c.LastSave().saved);
  EXPECT_EQ(c.export_state().ExportedOrderIds, std::vector<int32_t>{static_cast<int32_t>(order.id)});
}

TEST_F(AutoModeTest, TodaysEmptyRangeLeavesNoWarningBehind) {
  SetOnlySaveStored(true);
  clock_.Set(D(2031, 1, 6) + kAfternoon);  // no order on that day
  const HostOrder& order = Pick([](const HostOrder& o) { return o.pot == 2; });
  Controller& c = Start(AutoArgs(std::to_string(order.id_order)));
  ASSERT_TRUE(c.LastSave().saved);
  EXPECT_EQ(view_.status[0], " AutoMode");
  EXPECT_EQ(view_.status[1], "");
}

TEST_F(AutoModeTest, AnOrderThatDoesNotQualifyIsRefusedAndTheWizardStaysOpen) {
  const HostOrder& invoice = Pick([](const HostOrder& o) { return o.pot == 1; });
  const HostOrder& quotation = Pick([](const HostOrder& o) { return o.pot == 2; });
  const std::string missing = std::to_string(quotation.id_order + 7000000);
  const std::string cases[] = {
      missing,
      std::to_string(invoice.id_order),
      "",                                                  // "ID_ORDER=" alone
      missing + " OR POT=1",                               // would list every invoice
      std::to_string(quotation.id_order) + ")OR(POT=1",   // the same with parentheses
      "0x" + std::to_string(quotation.id_order),
      " " + std::to_string(quotation.id_order),
      "+" + std::to_string(quotation.id_order),
  };
  for (const std::string& number : cases) {
    SCOPED_TRACE("position 4: \"" + number + "\"");
    view_ = ScriptedView{};
    Controller& c = Start(AutoArgs(number));
    EXPECT_EQ(c.auto_mode_state(), amRefused);
    EXPECT_EQ(view_.messages, std::vector<std::string>{kAutoModeRefusedMessage});
    EXPECT_EQ(view_.status[0], " AutoMode");
    EXPECT_EQ(view_.status[1], kAutoModeRefusedStatus);
    EXPECT_FALSE(view_.Enabled(Control::Save));
    EXPECT_FALSE(view_.Enabled(Control::Send));
    EXPECT_TRUE(c.orders().IsEmpty());
    EXPECT_FALSE(c.LastSave().saved);
    EXPECT_FALSE(view_.closed);
    EXPECT_EQ(view_.posted_starts, 1);

    // The posted second run: a normal start that stays interactive.
    c.WMStartup();
    EXPECT_EQ(c.auto_mode_state(), amRefused);
    EXPECT_EQ(view_.messages.size(), 1u);
    EXPECT_EQ(view_.posted_starts, 1);
    EXPECT_FALSE(view_.closed);
    EXPECT_EQ(view_.caption, "Auftrag-Export,  Datenbank: " + db_);
    EXPECT_EQ(view_.status[0], " Heute: 03.04.2024");
    EXPECT_EQ(ShownIdSet(), Expected(D(2024, 4, 3), D(2024, 4, 3)));
  }
}

TEST_F(AutoModeTest, ARefusedStartIsFollowedByInteractiveUse) {
  Controller& c = Start(AutoArgs(""));
  c.WMStartup();
  c.fmClick();
  ASSERT_FALSE(c.orders().IsEmpty());
  // The type grid rules again: the rows shown are those of a normal start.
  EXPECT_EQ(ShownIdSet(), Expected(D(2024, 3, 4), D(2024, 4, 3)));
  c.orders().First();
  c.MarkCurrentRow();
  c.fbsaveClick();
  ASSERT_TRUE(c.LastSave().saved);
  EXPECT_EQ(c.export_state().ExportedOrderIds.size(), 1u);
  EXPECT_FALSE(view_.closed);
}

TEST_F(AutoModeTest, OnlyAutomodeInPositionSixStartsIt) {
  const HostOrder& order = Pick([](const HostOrder& o) { return o.pot == 2; });
  const std::string number = std::to_string(order.id_order);
  const std::vector<std::vector<std::string>> cases = {
      {db_, "1", "12500", number, "X", "automode"},
      {db_, "1", "12500", number, "AUTOMODE"},
      {db_, "1", "12500", number, "X", "AUTOMODE "},
      {db_, "1", "12500", number, "X", "Y", "AUTOMODE"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.size());
    view_ = ScriptedView{};
    Controller& c = Start(args);
    EXPECT_EQ(c.auto_mode_state(), amNone);
    EXPECT_EQ(view_.status[0], " Heute: 03.04.2024");
    EXPECT_TRUE(view_.messages.empty());
    EXPECT_FALSE(view_.closed);
    EXPECT_FALSE(c.LastSave().saved);
  }
}

TEST(OrderNumberText, DigitsWithAnOptionalMinus) {
  for (const char* yes : {"0", "4711", "-3", "0012"}) EXPECT_TRUE(IsOrderNumberText(yes)) << yes;
  for (const char* no : {"", "-", "+1", "1 ", " 1", "1.0", "1e3", "1 OR POT=1", "--1", "1-"}) {
    EXPECT_FALSE(IsOrderNumberText(no)) << no;
  }
}

}  // namespace
}  // namespace mrw::shell::test
