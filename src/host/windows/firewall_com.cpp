#include <windows.h>
// The firewall class ids are not in libuuid: this unit defines them.
#include <initguid.h>
#include <netfw.h>
#include <oleauto.h>

#include "src/host/windows/com_error.hpp"
#include "src/host/windows/firewall_com.hpp"
#include "src/host/windows/process_paths.hpp"
#include "src/host/windows/wide_text.hpp"

namespace tessavo::host {
namespace win {
namespace {

// Releases one interface pointer when it goes.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  explicit ComPtr(T* p) : p_(p) {}
  ComPtr(ComPtr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  ComPtr& operator=(ComPtr&& other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ComPtr(const ComPtr&) = delete;
  ~ComPtr() {
    if (p_) p_->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** out() { return &p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// One successful CoInitializeEx, undone when it goes.
class Apartment {
 public:
  Apartment() = default;
  Apartment(Apartment&& other) noexcept : joined_(other.joined_) { other.joined_ = false; }
  Apartment(const Apartment&) = delete;
  ~Apartment() {
    if (joined_) ::CoUninitialize();
  }
  static Result<Apartment> join() {
    HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) return make_error("Failed to initialize COM");
    Apartment apartment;
    apartment.joined_ = true;  // S_FALSE too: already initialised, still counted
    return apartment;
  }

 private:
  bool joined_ = false;
};

class Bstr {
 public:
  explicit Bstr(const std::string& text) {
    std::wstring wide = to_wide(text);
    b_ = ::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  }
  Bstr() = default;
  Bstr(const Bstr&) = delete;
  ~Bstr() { ::SysFreeString(b_); }
  BSTR get() const { return b_; }
  BSTR* out() { return &b_; }
  std::string text() const {
    return b_ ? from_wide(std::wstring_view(b_, ::SysStringLen(b_))) : std::string();
  }

 private:
  BSTR b_ = nullptr;
};

Error com_failure(const char* what, HRESULT hr) {
  return make_error(std::string(what) + ": " + com_error_text(hr));
}

// A success that hands back no object is a failure of that step.
Error no_object(const char* what) {
  return com_failure(what, E_POINTER);
}

template <typename T>
Result<ComPtr<T>> create(const CLSID& clsid, const IID& iid, const char* what) {
  ComPtr<T> object;
  HRESULT hr =
      ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, reinterpret_cast<void**>(object.out()));
  if (FAILED(hr)) return com_failure(what, hr);
  if (!object) return no_object(what);
  return object;
}

Status status_of(HRESULT hr) {
  if (FAILED(hr)) return make_error(com_error_text(hr));
  return ok_status();
}

class ComRule final : public FirewallRule {
 public:
  explicit ComRule(ComPtr<INetFwRule> rule) : rule_(std::move(rule)) {}
  INetFwRule* get() const { return rule_.get(); }

  Result<bool> enabled() override {
    VARIANT_BOOL value = VARIANT_FALSE;
    if (HRESULT hr = rule_->get_Enabled(&value); FAILED(hr)) return make_error(com_error_text(hr));
    return value == VARIANT_TRUE;
  }
  Result<long> direction() override {
    NET_FW_RULE_DIRECTION value{};
    if (HRESULT hr = rule_->get_Direction(&value); FAILED(hr)) return make_error(com_error_text(hr));
    return static_cast<long>(value);
  }
  Result<long> action() override {
    NET_FW_ACTION value{};
    if (HRESULT hr = rule_->get_Action(&value); FAILED(hr)) return make_error(com_error_text(hr));
    return static_cast<long>(value);
  }
  Result<std::string> application_name() override {
    Bstr value;
    if (HRESULT hr = rule_->get_ApplicationName(value.out()); FAILED(hr))
      return make_error(com_error_text(hr));
    return value.text();
  }
  Result<std::string> local_ports() override {
    Bstr value;
    if (HRESULT hr = rule_->get_LocalPorts(value.out()); FAILED(hr)) return make_error(com_error_text(hr));
    return value.text();
  }

  Status set_name(const std::string& name) override { return status_of(rule_->put_Name(Bstr(name).get())); }
  Status set_description(const std::string& text) override {
    return status_of(rule_->put_Description(Bstr(text).get()));
  }
  Status set_protocol(long protocol) override { return status_of(rule_->put_Protocol(protocol)); }
  Status set_direction(long direction) override {
    return status_of(rule_->put_Direction(static_cast<NET_FW_RULE_DIRECTION>(direction)));
  }
  Status set_enabled(bool enabled) override {
    return status_of(rule_->put_Enabled(enabled ? VARIANT_TRUE : VARIANT_FALSE));
  }
  Status set_action(long action) override {
    return status_of(rule_->put_Action(static_cast<NET_FW_ACTION>(action)));
  }
  Status set_profiles(long profiles) override { return status_of(rule_->put_Profiles(profiles)); }
  Status set_application_name(const std::string& path) override {
    return status_of(rule_->put_ApplicationName(Bstr(path).get()));
  }
  Status set_local_ports(const std::string& ports) override {
    return status_of(rule_->put_LocalPorts(Bstr(ports).get()));
  }

 private:
  ComPtr<INetFwRule> rule_;
};

class ComRules final : public FirewallRules {
 public:
  ComRules(Apartment apartment, ComPtr<INetFwRules> rules)
      : apartment_(std::move(apartment)), rules_(std::move(rules)) {}

  Status for_each(const std::function<bool(FirewallRule&)>& visit) override {
    ComPtr<IUnknown> unknown;
    HRESULT hr = rules_->get__NewEnum(unknown.out());
    if (FAILED(hr)) return com_failure("Failed to get enumerator", hr);
    if (!unknown) return no_object("Failed to get enumerator");
    ComPtr<IEnumVARIANT> items;
    hr = unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(items.out()));
    if (FAILED(hr)) return com_failure("Failed to cast enumerator", hr);
    if (!items) return no_object("Failed to cast enumerator");
    // A policy holds far fewer rules than this; the bound only guards against a broken enumerator.
    constexpr int kMaxRules = 1'000'000;
    for (int i = 0; i < kMaxRules; ++i) {
      VARIANT item;
      ::VariantInit(&item);
      ULONG fetched = 0;
      hr = items->Next(1, &item, &fetched);
      if (FAILED(hr) || fetched == 0) {
        ::VariantClear(&item);
        break;
      }
      bool stop = false;
      IDispatch* dispatch = item.pdispVal;  // the collection hands out rules as dispatch pointers
      if (dispatch) {
        ComPtr<INetFwRule> rule;
        if (SUCCEEDED(dispatch->QueryInterface(IID_INetFwRule, reinterpret_cast<void**>(rule.out()))) &&
            rule) {
          ComRule wrapped(std::move(rule));
          stop = visit(wrapped);
        }
      }
      ::VariantClear(&item);
      if (stop) break;
    }
    return ok_status();
  }

  Status remove(const std::string& name) override { return status_of(rules_->Remove(Bstr(name).get())); }

  Result<std::unique_ptr<FirewallRule>> create_rule() override {
    auto rule = create<INetFwRule>(CLSID_NetFwRule, IID_INetFwRule, "Failed to create firewall rule");
    if (!rule) return make_error(rule.error());
    return std::unique_ptr<FirewallRule>(std::make_unique<ComRule>(std::move(rule).value()));
  }

  Status add(FirewallRule& rule) override {
    auto* com_rule = dynamic_cast<ComRule*>(&rule);
    if (!com_rule) return make_error(com_error_text(E_INVALIDARG));
    return status_of(rules_->Add(com_rule->get()));
  }

 private:
  Apartment apartment_;  // declared first: uninitialised after the collection is released
  ComPtr<INetFwRules> rules_;
};

// The current profile with COM still initialised for it.
struct CurrentProfile {
  Apartment apartment;
  ComPtr<INetFwProfile> profile;
};

Result<CurrentProfile> current_profile() {
  auto apartment = Apartment::join();
  if (!apartment) return make_error(apartment.error());
  CurrentProfile result{std::move(apartment).value(), {}};
  {
    auto manager = create<INetFwMgr>(CLSID_NetFwMgr, IID_INetFwMgr, "Failed to create firewall manager");
    if (!manager) return make_error(manager.error());
    ComPtr<INetFwPolicy> policy;
    HRESULT hr = manager.value()->get_LocalPolicy(policy.out());
    if (FAILED(hr)) return com_failure("Failed to get local policy", hr);
    if (!policy) return no_object("Failed to get local policy");
    hr = policy->get_CurrentProfile(result.profile.out());
    if (FAILED(hr)) return com_failure("Failed to get current profile", hr);
    if (!result.profile) return no_object("Failed to get current profile");
  }
  return result;
}

class ComFirewallPolicy final : public FirewallPolicy {
 public:
  Result<bool> firewall_enabled() override {
    auto current = current_profile();
    if (!current) return make_error(current.error());
    VARIANT_BOOL enabled = VARIANT_FALSE;
    HRESULT hr = current.value().profile->get_FirewallEnabled(&enabled);
    if (FAILED(hr)) return com_failure("Failed to get firewall enabled status", hr);
    return enabled != VARIANT_FALSE;
  }

  Result<bool> exceptions_not_allowed() override {
    auto current = current_profile();
    if (!current) return make_error(current.error());
    VARIANT_BOOL not_allowed = VARIANT_FALSE;
    HRESULT hr = current.value().profile->get_ExceptionsNotAllowed(&not_allowed);
    if (FAILED(hr)) return com_failure("Failed to check ExceptionsNotAllowed", hr);
    return not_allowed != VARIANT_FALSE;
  }

  Result<std::unique_ptr<FirewallRules>> rules() override {
    auto apartment = Apartment::join();
    if (!apartment) return make_error(apartment.error());
    ComPtr<INetFwRules> rules;
    {
      auto policy = create<INetFwPolicy2>(CLSID_NetFwPolicy2, IID_INetFwPolicy2,
                                          "Failed to create firewall policy manager");
      if (!policy) return make_error(policy.error());
      HRESULT hr = policy.value()->get_Rules(rules.out());
      if (FAILED(hr)) return com_failure("Failed to get firewall rules", hr);
      if (!rules) return no_object("Failed to get firewall rules");
    }
    return std::unique_ptr<FirewallRules>(
        std::make_unique<ComRules>(std::move(apartment).value(), std::move(rules)));
  }
};

}  // namespace

std::shared_ptr<FirewallPolicy> make_com_firewall_policy() {
  return std::make_shared<ComFirewallPolicy>();
}

std::string lower_case(const std::string& text) {
  std::wstring wide = to_wide(text);
  if (wide.empty()) return {};
  int n = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), static_cast<int>(wide.size()),
                          nullptr, 0, nullptr, nullptr, 0);
  if (n <= 0) return text;
  std::wstring lower(static_cast<std::size_t>(n), L'\0');
  ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), static_cast<int>(wide.size()),
                  lower.data(), n, nullptr, nullptr, 0);
  return from_wide(lower);
}

}  // namespace win

std::unique_ptr<Firewall> make_platform_firewall() {
  return make_policy_firewall(win::make_com_firewall_policy(), win::executable_path, win::lower_case);
}

}  // namespace tessavo::host
