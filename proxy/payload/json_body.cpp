#include "proxy/payload/json_body.hpp"

#include <fmt/format.h>

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tessavo::payload {
namespace {

// Objects up to this size are searched directly; larger ones get a name index.
constexpr std::size_t kLinearSearchLimit = 16;

class OrderedBuilder : public nlohmann::json_sax<Json> {
 public:
  OrderedBuilder(int max_depth, std::size_t max_values)
      : max_depth_(max_depth), max_values_(max_values), values_left_(max_values) {}

  bool null() override { return count() && add(Json(nullptr)); }
  bool boolean(bool value) override { return count() && add(Json(value)); }
  bool number_integer(number_integer_t value) override { return count() && add(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return count() && add(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return count() && add(Json(value)); }
  bool string(string_t& value) override { return count() && add(Json(std::move(value))); }
  bool binary(binary_t& value) override { return count() && add(Json::binary(std::move(value))); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool key(string_t& name) override {
    frames_.back().key = std::move(name);
    return true;
  }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    error_ = error.what();
    return false;
  }

  BudgetedResult<Json> result() {
    if (!over_budget_.empty()) return OverBudget{over_budget_};
    if (!error_.empty()) return make_error(error_);
    if (!done_) return make_error("JSON text ends early");
    return std::move(root_);
  }

 private:
  struct Frame {
    Json value;
    std::string key;
    std::unordered_map<std::string, std::size_t> index;
  };

  bool open(Json container) {
    if (static_cast<int>(frames_.size()) >= max_depth_) {
      over_budget_ = fmt::format("the JSON body nests deeper than {} levels", max_depth_);
      return false;
    }
    if (!count()) return false;
    frames_.push_back(Frame{std::move(container), {}, {}});
    return true;
  }

  // Every value, containers included, counts against the budget before it is made.
  bool count() {
    if (values_left_ == 0) {
      over_budget_ = fmt::format("the JSON body holds more than {} values", max_values_);
      return false;
    }
    --values_left_;
    return true;
  }

  bool close() {
    Json value = std::move(frames_.back().value);
    frames_.pop_back();
    return add(std::move(value));
  }

  bool add(Json value) {
    if (frames_.empty()) {
      root_ = std::move(value);
      done_ = true;
      return true;
    }
    Frame& frame = frames_.back();
    if (frame.value.is_array()) {
      frame.value.get_ref<Json::array_t&>().push_back(std::move(value));
      return true;
    }
    auto& members = frame.value.get_ref<Json::object_t&>();
    if (auto* existing = find(frame, members)) {
      *existing = std::move(value);
      return true;
    }
    if (!frame.index.empty() || members.size() >= kLinearSearchLimit) {
      if (frame.index.empty()) {
        for (std::size_t i = 0; i < members.size(); ++i)
          frame.index.emplace(members.Container::operator[](i).first, i);
      }
      frame.index.emplace(frame.key, members.size());
    }
    members.Container::emplace_back(std::move(frame.key), std::move(value));
    return true;
  }

  Json* find(Frame& frame, Json::object_t& members) {
    if (!frame.index.empty()) {
      auto found = frame.index.find(frame.key);
      return found == frame.index.end() ? nullptr : &members.Container::operator[](found->second).second;
    }
    for (auto& [name, member] : members) {
      if (name == frame.key) return &member;
    }
    return nullptr;
  }

  int max_depth_;
  std::size_t max_values_;
  std::size_t values_left_;
  std::vector<Frame> frames_;
  Json root_;
  bool done_ = false;
  std::string error_;
  std::string over_budget_;
};

}  // namespace

BudgetedResult<Json> parse_json_body(std::string_view text, int max_depth, std::size_t max_values) {
  OrderedBuilder builder(max_depth, max_values);
  try {
    Json::sax_parse(text.begin(), text.end(), &builder);
  } catch (const Json::exception& e) {
    return make_error(e.what());
  }
  return builder.result();
}

}  // namespace tessavo::payload
