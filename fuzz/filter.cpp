// The filter expression parser over the order table's kinds of fields; what parses is
// evaluated on a row, translated to SQL and split as the table does.
#include "db/expression.h"
#include "foundation/errors.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mrw::db;
  static const std::vector<FieldDef> fields = {
      {"POT", FieldType::ShortInt, 0}, {"ID_ORDER", FieldType::Integer, 0}, {"Date", FieldType::Date, 0},
      {"Name", FieldType::Text, 40},   {"Sum", FieldType::Double, 0},       {"Memo", FieldType::Memo, 0},
      {"Done", FieldType::Logical, 0}, {"ID", FieldType::AutoInc, 0}};
  static const std::vector<Value> row = {int64_t{2}, int64_t{4711}, int64_t{45000}, std::string("Müller"),
                                         1.5,        Value{},       int64_t{1},     int64_t{7}};
  try {
    FilterExpression e = FilterExpression::Parse(mrw::fuzz::AsView(data, size), fields);
    e.Matches([](size_t i) { return row[i]; });
    e.FieldsUsed();
    e.ToSql([](size_t i) { return "c" + std::to_string(i); });
    auto [sql, rest] = e.Split([](size_t i) { return i % 2 == 0; });
    sql.ToSql([](size_t i) { return "c" + std::to_string(i); });
    rest.Matches([](size_t i) { return row[i]; });
  } catch (const mrw::Error&) {
  }
  return 0;
}
