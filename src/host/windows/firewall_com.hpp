#pragma once
// Windows Firewall through COM: the policy shape of firewall_policy.hpp over INetFwMgr and
// INetFwPolicy2. Every object is made for one call and released before the answer; every
// successful CoInitializeEx is paired with one CoUninitialize.
#include <memory>
#include <string>

#include "src/host/firewall_policy.hpp"

namespace tessavo::host::win {

std::shared_ptr<FirewallPolicy> make_com_firewall_policy();

// Full Unicode lower-casing (invariant locale).
std::string lower_case(const std::string& text);

}  // namespace tessavo::host::win
