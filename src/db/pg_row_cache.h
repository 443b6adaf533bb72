// The row callback's field values of server rows already read (internal to the server
// storage). A view of tens of thousands of rows is checked against the callback before
// it can be counted, so each row keeps only the fields the callback asks for, side by
// side in one array: no allocation per row, one lookup per row.
//
// Width() values per row, in the order of the fields given to Reset. A row is stored by
// Put (its slot is reused when it is put again) and forgotten by Erase.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "db/field.h"

namespace mrw::db {

class PgRowCache {
 public:
  // Forgets every row; rows hold `width` values from now on.
  void Reset(size_t width) {
    width_ = width;
    Clear();
  }
  void Clear() {
    slot_.clear();
    values_.clear();
    valid_.clear();
  }
  size_t Width() const { return width_; }
  void Reserve(size_t rows) {
    slot_.reserve(slot_.size() + rows);
    values_.reserve(values_.size() + rows * width_);
    valid_.reserve(valid_.size() + rows);
  }
  bool Has(int64_t rid) const {
    auto it = slot_.find(rid);
    return it != slot_.end() && valid_[it->second];
  }
  // The row's values (Width() of them), or nullptr when the row is not held.
  const Value* Find(int64_t rid) const {
    auto it = slot_.find(rid);
    return it == slot_.end() || !valid_[it->second] ? nullptr : values_.data() + it->second * width_;
  }
  // The row's Width() values to fill in; the row counts as held from now on.
  Value* Put(int64_t rid) {
    auto [it, added] = slot_.try_emplace(rid, valid_.size());
    if (added) {
      values_.resize(values_.size() + width_);
      valid_.push_back(true);
    }
    valid_[it->second] = true;
    return values_.data() + it->second * width_;
  }
  void Erase(int64_t rid) {
    if (auto it = slot_.find(rid); it != slot_.end()) valid_[it->second] = false;
  }

 private:
  size_t width_ = 0;
  std::unordered_map<int64_t, size_t> slot_;
  std::vector<Value> values_;
  std::vector<bool> valid_;
};

}  // namespace mrw::db
