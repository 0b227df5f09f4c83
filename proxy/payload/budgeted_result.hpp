#pragma once
// The answer of a reader that works within a budget: the value, or an error that also tells whether
// the input was malformed or went past the budget. Only the second is reported in a capture entry; a
// malformed body is left undecoded without a word.
#include <string>
#include <utility>

#include "common/result.hpp"

namespace tessavo::payload {

// Why a well-formed input was not read to its end, e.g. "the JSON body holds more than 250000 values".
struct OverBudget {
  std::string reason;
};

template <typename T>
class BudgetedResult {
 public:
  BudgetedResult(T value) : result_(std::move(value)) {}      // NOLINT: implicit, as Result's
  BudgetedResult(Error error) : result_(std::move(error)) {}  // NOLINT
  BudgetedResult(OverBudget over)                             // NOLINT
      : result_(make_error(std::move(over.reason))), over_budget_(true) {}

  bool ok() const { return result_.ok(); }
  explicit operator bool() const { return ok(); }
  T& value() & { return result_.value(); }
  const T& value() const& { return result_.value(); }
  T&& value() && { return std::move(result_).value(); }
  const std::string& error() const { return result_.error(); }
  // The error is the budget's, not a fault of the input.
  bool over_budget() const { return over_budget_; }

 private:
  Result<T> result_;
  bool over_budget_ = false;
};

}  // namespace tessavo::payload
