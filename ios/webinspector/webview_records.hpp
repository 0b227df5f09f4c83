#pragma once
// The inspectable applications of a device and their pages, as the listing answers them, read from
// the device's Web Inspector replies without any socket.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "ios/plist.hpp"

namespace tessavo::ios::webinspector {

struct InspectorPage {
  std::string app_id;  // the application whose listing was asked for
  std::uint32_t page_id = 0;
  std::optional<std::string> title;
  std::optional<std::string> url;
};

struct WebviewApp {
  std::string id;  // the device's own name for the application
  std::optional<std::string> name;
  std::optional<std::string> bundle_id;
  bool is_proxy = false;
  std::vector<InspectorPage> pages;
};

// The applications of a `_rpc_reportConnectedApplicationList:` argument, in the device's order,
// without pages. A missing or non-dictionary application dictionary gives none; an entry that is not
// a dictionary still gives an application, with nothing known about it.
std::vector<WebviewApp> applications_of_report(plist_t argument);

// The pages of an `_rpc_applicationSentListing:` argument for `app_id`, the application whose listing
// was asked for, in its order; entries that are not dictionaries are skipped. Nothing when the
// listing names another application (`WIRApplicationIdentifierKey`): it answers an earlier request.
// A listing that names no application is taken as `app_id`'s.
std::optional<std::vector<InspectorPage>> pages_of_listing(plist_t argument, const std::string& app_id);

// A page identifier: the low 32 bits of a non-negative integer, 0 for anything else. libplist cannot
// tell a negative number from one of 2^63 or more; devices write signed numbers, so a set top bit is
// taken as negative.
std::uint32_t page_id_of(plist_t node);

Json to_json(const InspectorPage& page);
Json to_json(const WebviewApp& app);
Json to_json(const std::vector<WebviewApp>& apps);

}  // namespace tessavo::ios::webinspector
