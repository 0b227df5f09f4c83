// The firewall commands' logic against the in-memory policy.
#include <algorithm>
#include <cctype>

#include "tests/unit/host_windows/check.hpp"
#include "tests/unit/host_windows/fake_firewall_policy.hpp"

namespace tessavo::host {
namespace {
using testing::FakePolicy;
using testing::StoredRule;

const std::string kExe = "C:\\Program Files\\Tessavo\\zorv.exe";

std::string ascii_lower(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct Setup {
  std::shared_ptr<FakePolicy> policy = std::make_shared<FakePolicy>();
  std::optional<std::string> path_error;
  std::unique_ptr<Firewall> firewall() {
    auto error = path_error;
    return make_policy_firewall(
        policy,
        [error]() -> Result<std::string> {
          if (error) return make_error(*error);
          return kExe;
        },
        ascii_lower);
  }
};

StoredRule allow_app(std::string application) {
  StoredRule r;
  r.name = "some rule";
  r.application = std::move(application);
  r.enabled = true;
  r.direction = fw::kDirectionInbound;
  r.action = fw::kActionAllow;
  return r;
}

StoredRule allow_ports(std::string ports) {
  StoredRule r = allow_app("");
  r.ports = std::move(ports);
  return r;
}

TEST_CASE("check_app: which rules allow the executable") {
  struct Row {
    const char* what;
    StoredRule rule;
    std::map<std::string, std::string> failures;
    bool allowed;
  };
  auto with = [](StoredRule r, auto change) {
    change(r);
    return r;
  };
  std::vector<Row> rows = {
      {"matching rule", allow_app(kExe), {}, true},
      {"path differs only in case", allow_app("c:\\PROGRAM FILES\\tessavo\\ZORV.EXE"), {}, true},
      {"another program", allow_app("C:\\Other\\zorv.exe"), {}, false},
      {"short form of the path", allow_app("C:\\PROGRA~1\\Tessavo\\zorv.exe"), {}, false},
      {"disabled", with(allow_app(kExe), [](StoredRule& r) { r.enabled = false; }), {}, false},
      {"outbound", with(allow_app(kExe), [](StoredRule& r) { r.direction = 2; }), {}, false},
      {"blocking", with(allow_app(kExe), [](StoredRule& r) { r.action = 0; }), {}, false},
      {"enabled unreadable", allow_app(kExe), {{"get:enabled", "E"}}, false},
      {"application unreadable", allow_app(kExe), {{"get:application", "E"}}, false},
      {"exceptions not allowed", allow_app(kExe), {}, false},
      {"exceptions switch unreadable", allow_app(kExe), {{"exceptions", "E"}}, true},
      {"rule collection unavailable", allow_app(kExe), {{"rules", "Failed to initialize COM"}}, false},
      {"enumerator unavailable", allow_app(kExe), {{"enumerate", "Failed to get enumerator: E"}}, false},
  };
  for (auto& row : rows) {
    Setup setup;
    setup.policy->state.rules = {allow_ports("80"), row.rule};
    setup.policy->state.failures = row.failures;
    setup.policy->state.exceptions_blocked = std::string(row.what) == "exceptions not allowed";
    auto status = setup.firewall()->check_app();
    CHECK_EQ(status.is_allowed, row.allowed);
    CHECK_EQ(status.app_path, kExe);
    CHECK(!status.error.has_value());
    CHECK_EQ(setup.policy->state.collections_open, 0);
  }
}

TEST_CASE("check_app: the first counting rule ends the enumeration; all three switches are read") {
  Setup setup;
  setup.policy->state.rules = {allow_app(kExe), allow_app(kExe), allow_app(kExe)};
  CHECK(setup.firewall()->check_app().is_allowed);
  // enabled, direction, action and the application name of the first rule only
  CHECK_EQ(setup.policy->state.property_reads, 4);

  testing::PolicyState state;
  state.failures = {{"get:enabled", "E"}};
  testing::FakeRule rule(state, allow_app(kExe));
  CHECK(!is_inbound_allow_rule(rule));
  CHECK_EQ(state.property_reads, 3);
}

TEST_CASE("check_app: an unknown executable path is reported in the answer, not rejected") {
  Setup setup;
  setup.path_error = "Access is denied. (os error 5)";
  auto status = setup.firewall()->check_app();
  CHECK(!status.is_allowed);
  CHECK_EQ(status.app_path, "");
  CHECK_EQ(status.error.value_or(""), "Failed to get executable path: Access is denied. (os error 5)");
}

TEST_CASE("check_port: which rules allow a port") {
  struct Row {
    const char* what;
    StoredRule rule;
    std::map<std::string, std::string> failures;
    bool allowed;
  };
  StoredRule udp = allow_ports("7777");
  udp.protocol = 17;
  StoredRule disabled = allow_ports("7777");
  disabled.enabled = false;
  StoredRule program = allow_ports("7777");
  program.application = kExe;
  std::vector<Row> rows = {
      {"any port", allow_ports("*"), {}, true},
      {"exact", allow_ports("7777"), {}, true},
      {"in a list with blanks", allow_ports("80, 7777"), {}, true},
      {"trimmed piece", allow_ports(" 7777 ,443"), {}, true},
      {"range is not expanded", allow_ports("7000-8000"), {}, false},
      {"longer number", allow_ports("77770"), {}, false},
      {"leading zero", allow_ports("07777"), {}, false},
      {"udp rule counts", udp, {}, true},
      {"disabled", disabled, {}, false},
      {"a program's rule", program, {}, false},
      {"application unreadable counts as none", allow_ports("7777"), {{"get:application", "E"}}, true},
      {"ports unreadable", allow_ports("7777"), {{"get:ports", "E"}}, false},
      {"collection unavailable", allow_ports("*"), {{"rules", "E"}}, false},
  };
  for (auto& row : rows) {
    Setup setup;
    setup.policy->state.rules = {allow_ports("80"), row.rule};
    setup.policy->state.failures = row.failures;
    auto status = setup.firewall()->check_port(7777);
    CHECK_EQ(status.is_allowed, row.allowed);
    CHECK_EQ(status.app_path, "Port 7777");
    CHECK(!status.error.has_value());
  }
  Setup blocked;
  blocked.policy->state.rules = {allow_ports("*")};
  blocked.policy->state.exceptions_blocked = true;
  CHECK(!blocked.firewall()->check_port(7777).is_allowed);
}

TEST_CASE("add_rule_for_app: clears earlier rules of this program and adds one allow rule") {
  Setup setup;
  StoredRule block = allow_app(kExe);
  block.name = "Block zorv.exe";
  block.action = 0;
  StoredRule old = allow_app(kExe);
  old.name = std::string(kAppRuleName);
  StoredRule unrelated = allow_ports("443");
  unrelated.name = "Someone else's rule";
  setup.policy->state.rules = {block, old, unrelated};

  auto firewall = setup.firewall();
  for (int i = 0; i < 2; ++i) {
    auto added = firewall->add_rule_for_app();
    CHECK(added.ok());
    if (!added) return;
    CHECK(added.value().is_allowed);
    CHECK_EQ(added.value().app_path, kExe);
    CHECK(!added.value().error.has_value());
  }
  const auto& rules = setup.policy->state.rules;
  CHECK_EQ(rules.size(), 2u);
  CHECK_EQ(rules.front().name, "Someone else's rule");
  const StoredRule& added = rules.back();
  CHECK_EQ(added.name, "Tessavo for Apps - Inbound");
  CHECK_EQ(added.description, "Allow Tessavo for Apps to accept incoming connections");
  CHECK_EQ(added.protocol, 6L);
  CHECK_EQ(added.direction, 1L);
  CHECK(added.enabled);
  CHECK_EQ(added.action, 1L);
  CHECK_EQ(added.profiles, 0x7FFFFFFFL);
  CHECK_EQ(added.application, kExe);
  CHECK_EQ(added.ports, "");
  // The removal list, three times over, per add.
  auto list = app_rule_removal_list(kExe);
  CHECK_EQ(setup.policy->state.removed.size(), list.size() * 3 * 2);
  CHECK_EQ(setup.policy->state.collections_open, 0);
}

TEST_CASE("removal list: fixed names, then the executable's file name") {
  auto list = app_rule_removal_list(kExe);
  std::vector<std::string> expected = {"Tessavo for Apps - Inbound",
                                       "Tessavo for Apps",
                                       "Tessavo for Apps - Outbound",
                                       "Tessavo for Apps - Block",
                                       "tessavo-for-apps.exe",
                                       "Tessavo",
                                       "Block Tessavo for Apps",
                                       "Allow Tessavo for Apps",
                                       "zorv.exe",
                                       "Block zorv.exe",
                                       "Allow zorv.exe"};
  CHECK(list == expected);
  struct Row {
    std::string path;
    std::size_t names;
  };
  for (const Row& row : std::vector<Row>{{"C:\\Tessavo\\", 8},
                                         {"C:\\Tessavo\\\xEF\xBF\xBD.exe", 8},
                                         {"zorv.exe", 11},
                                         {"C:\\a/b\\app.exe", 11},
                                         {"", 8}}) {
    CHECK_EQ(app_rule_removal_list(row.path).size(), row.names);
  }
  CHECK_EQ(app_rule_removal_list("D:\\x\\y.exe").back(), "Allow y.exe");
}

TEST_CASE("add_rule_for_app: each failing step rejects with its text") {
  struct Row {
    std::string step;
    std::string message;
  };
  std::vector<Row> rows = {
      {"rules", "Failed to initialize COM"},
      {"create", "Failed to create firewall rule: E"},
      {"put:name", "Failed to set rule name: E"},
      {"put:protocol", "Failed to set protocol: E"},
      {"put:direction", "Failed to set direction: E"},
      {"put:enabled", "Failed to enable rule: E"},
      {"put:action", "Failed to set action: E"},
      {"put:profiles", "Failed to set profiles: E"},
      {"put:application", "Failed to set application name: E"},
      {"add", "Failed to add firewall rule: E"},
  };
  for (const auto& row : rows) {
    Setup setup;
    setup.policy->state.failures[row.step] = row.step == "rules" ? "Failed to initialize COM" : "E";
    auto added = setup.firewall()->add_rule_for_app();
    CHECK(!added.ok());
    if (!added.ok()) CHECK_EQ(added.error(), row.message);
    CHECK(setup.policy->state.rules.empty());
    CHECK_EQ(setup.policy->state.collections_open, 0);
  }
  Setup no_description;
  no_description.policy->state.failures["put:description"] = "E";
  CHECK(no_description.firewall()->add_rule_for_app().ok());

  Setup no_path;
  no_path.path_error = "gone (os error 2)";
  auto added = no_path.firewall()->add_rule_for_app();
  CHECK(!added.ok() && added.error() == "Failed to get executable path: gone (os error 2)");
  CHECK(no_path.policy->state.removed.empty());
}

TEST_CASE("add_rule_for_port: replaces the port's rule") {
  Setup setup;
  StoredRule earlier = allow_ports("1");
  earlier.name = "Tessavo for Apps - Port 7777";
  setup.policy->state.rules = {earlier};
  auto added = setup.firewall()->add_rule_for_port(7777);
  CHECK(added.ok());
  if (!added) return;
  CHECK(added.value().is_allowed);
  CHECK_EQ(added.value().app_path, "Port 7777");
  CHECK((setup.policy->state.removed == std::vector<std::string>{"Tessavo for Apps - Port 7777"}));
  CHECK_EQ(setup.policy->state.rules.size(), 1u);
  const StoredRule& rule = setup.policy->state.rules.back();
  CHECK_EQ(rule.name, "Tessavo for Apps - Port 7777");
  CHECK_EQ(rule.description, "Allow inbound TCP connections on port 7777");
  CHECK_EQ(rule.ports, "7777");
  CHECK_EQ(rule.application, "");
  CHECK_EQ(rule.protocol, 6L);

  for (auto [step, message] :
       std::vector<std::pair<std::string, std::string>>{{"put:ports", "Failed to set local port: E"},
                                                        {"add", "Failed to add port firewall rule: E"},
                                                        {"put:action", "Failed to set action: E"},
                                                        {"create", "Failed to create firewall rule: E"}}) {
    Setup failing;
    failing.policy->state.failures[step] = "E";
    auto result = failing.firewall()->add_rule_for_port(0);
    CHECK(!result.ok() && result.error() == message);
    CHECK_EQ(failing.policy->state.collections_open, 0);
  }
}

TEST_CASE("is_enabled passes the profile's answer and its error on") {
  Setup on;
  CHECK(on.firewall()->is_enabled().value());
  Setup off;
  off.policy->state.firewall_on = false;
  CHECK(!off.firewall()->is_enabled().value());
  Setup broken;
  broken.policy->state.failures["enabled"] = "Failed to get current profile: E";
  auto enabled = broken.firewall()->is_enabled();
  CHECK(!enabled.ok() && enabled.error() == "Failed to get current profile: E");
}

TEST_CASE("local ports text") {
  struct Row {
    const char* ports;
    std::uint16_t port;
    bool allowed;
  };
  for (const Row& row : std::vector<Row>{{"*", 1, true},
                                         {" *", 1, false},
                                         {"0", 0, true},
                                         {"65535", 65535, true},
                                         {"80,,443", 443, true},
                                         {"", 80, false},
                                         {",", 80, false},
                                         {"+80", 80, false},
                                         {"80\t,\t7777\n", 7777, true}}) {
    CHECK_EQ(local_ports_allow(row.ports, row.port), row.allowed);
  }
}

}  // namespace
}  // namespace tessavo::host
