#pragma once
// An in-memory firewall policy with the shape of the COM one: a stored rule collection, the
// profile's two switches, and failures that can be injected per step.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "src/host/firewall_policy.hpp"

namespace tessavo::host::testing {

struct StoredRule {
  std::string name, description, application, ports;
  long protocol = 0, direction = 0, action = 0, profiles = 0;
  bool enabled = false;
};

struct PolicyState {
  std::vector<StoredRule> rules;
  bool firewall_on = true;
  bool exceptions_blocked = false;
  // A step named here fails with its text: "enabled", "exceptions", "rules", "enumerate",
  // "create", "add", and per rule property "get:<property>" / "put:<property>".
  std::map<std::string, std::string> failures;
  std::vector<std::string> removed;  // every Remove call, in order
  int collections_open = 0;          // rule collections not yet released
  int property_reads = 0;
};

class FakeRule final : public FirewallRule {
 public:
  FakeRule(PolicyState& state, StoredRule rule) : state_(state), rule_(std::move(rule)) {}
  const StoredRule& stored() const { return rule_; }

  Result<bool> enabled() override { return read("enabled", rule_.enabled); }
  Result<long> direction() override { return read("direction", rule_.direction); }
  Result<long> action() override { return read("action", rule_.action); }
  Result<std::string> application_name() override { return read("application", rule_.application); }
  Result<std::string> local_ports() override { return read("ports", rule_.ports); }

  Status set_name(const std::string& v) override { return write("name", rule_.name, v); }
  Status set_description(const std::string& v) override { return write("description", rule_.description, v); }
  Status set_protocol(long v) override { return write("protocol", rule_.protocol, v); }
  Status set_direction(long v) override { return write("direction", rule_.direction, v); }
  Status set_enabled(bool v) override { return write("enabled", rule_.enabled, v); }
  Status set_action(long v) override { return write("action", rule_.action, v); }
  Status set_profiles(long v) override { return write("profiles", rule_.profiles, v); }
  Status set_application_name(const std::string& v) override {
    return write("application", rule_.application, v);
  }
  Status set_local_ports(const std::string& v) override { return write("ports", rule_.ports, v); }

 private:
  template <typename T>
  Result<T> read(const std::string& property, const T& value) {
    ++state_.property_reads;
    if (auto f = state_.failures.find("get:" + property); f != state_.failures.end())
      return make_error(f->second);
    return value;
  }
  template <typename T>
  Status write(const std::string& property, T& field, const T& value) {
    if (auto f = state_.failures.find("put:" + property); f != state_.failures.end())
      return make_error(f->second);
    field = value;
    return ok_status();
  }

  PolicyState& state_;
  StoredRule rule_;
};

class FakeRules final : public FirewallRules {
 public:
  explicit FakeRules(PolicyState& state) : state_(state) { ++state_.collections_open; }
  ~FakeRules() override { --state_.collections_open; }

  Status for_each(const std::function<bool(FirewallRule&)>& visit) override {
    if (auto f = fail("enumerate")) return make_error(*f);
    for (const auto& stored : state_.rules) {
      FakeRule rule(state_, stored);
      if (visit(rule)) break;
    }
    return ok_status();
  }
  Status remove(const std::string& name) override {
    state_.removed.push_back(name);
    for (auto it = state_.rules.begin(); it != state_.rules.end(); ++it) {
      if (it->name == name) {
        state_.rules.erase(it);
        return ok_status();
      }
    }
    return make_error("not found");
  }
  Result<std::unique_ptr<FirewallRule>> create_rule() override {
    if (auto f = fail("create")) return make_error(*f);
    return std::unique_ptr<FirewallRule>(std::make_unique<FakeRule>(state_, StoredRule{}));
  }
  Status add(FirewallRule& rule) override {
    if (auto f = fail("add")) return make_error(*f);
    state_.rules.push_back(static_cast<FakeRule&>(rule).stored());
    return ok_status();
  }

 private:
  std::optional<std::string> fail(const std::string& step) {
    auto f = state_.failures.find(step);
    if (f == state_.failures.end()) return std::nullopt;
    return f->second;
  }
  PolicyState& state_;
};

class FakePolicy final : public FirewallPolicy {
 public:
  PolicyState state;

  Result<bool> firewall_enabled() override {
    if (auto f = state.failures.find("enabled"); f != state.failures.end()) return make_error(f->second);
    return state.firewall_on;
  }
  Result<bool> exceptions_not_allowed() override {
    if (auto f = state.failures.find("exceptions"); f != state.failures.end()) return make_error(f->second);
    return state.exceptions_blocked;
  }
  Result<std::unique_ptr<FirewallRules>> rules() override {
    if (auto f = state.failures.find("rules"); f != state.failures.end()) return make_error(f->second);
    return std::unique_ptr<FirewallRules>(std::make_unique<FakeRules>(state));
  }
};

}  // namespace tessavo::host::testing
