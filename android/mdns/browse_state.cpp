#include "android/mdns/browse_state.hpp"

#include <algorithm>

namespace tessavo::android::mdns {

DnsQuestion BrowseState::browse_question() const {
  return DnsQuestion{type_, record_type::kPtr, kClassIn};
}

BrowseState::Instance* BrowseState::find(const DnsName& name) {
  auto it = std::find_if(instances_.begin(), instances_.end(),
                         [&](const Instance& instance) { return instance.name == name; });
  return it == instances_.end() ? nullptr : &*it;
}

std::vector<ServiceEvent> BrowseState::absorb(const DnsMessage& response) {
  std::vector<const DnsRecord*> records;
  for (const auto* section : {&response.answers, &response.authorities, &response.additionals})
    for (const DnsRecord& record : *section) records.push_back(&record);

  // Pointers first: the SRV and address records of a new instance often come in the same response.
  std::vector<ServiceEvent> events;
  absorb_pointers(records, events);
  absorb_services(records);
  absorb_addresses(records);

  for (Instance& instance : instances_) {
    if (instance.reported || !instance.srv) continue;
    auto known = addresses_.find(instance.srv->target.key());
    if (known == addresses_.end() || known->second.empty()) continue;
    instance.reported = true;
    events.push_back(ServiceResolved{instance.name.text(), instance.srv->target.text(), instance.srv->port,
                                     known->second, instance.txt});
  }
  return events;
}

void BrowseState::absorb_pointers(const std::vector<const DnsRecord*>& records,
                                  std::vector<ServiceEvent>& events) {
  for (const DnsRecord* record : records) {
    const auto* ptr = std::get_if<PtrData>(&record->data);
    if (!ptr || !(record->name == type_) || !ptr->target.is_child_of(type_)) continue;
    auto it = std::find_if(instances_.begin(), instances_.end(),
                           [&](const Instance& instance) { return instance.name == ptr->target; });
    // A zero TTL is the responder's goodbye.
    if (record->ttl == 0) {
      if (it == instances_.end()) continue;
      events.push_back(ServiceRemoved{type_.text(), it->name.text()});
      instances_.erase(it);
      continue;
    }
    if (it != instances_.end() || instances_.size() >= kMaxInstances) continue;
    instances_.push_back(Instance{ptr->target, std::nullopt, {}, false});
    events.push_back(ServiceFound{type_.text(), ptr->target.text()});
  }
}

void BrowseState::absorb_services(const std::vector<const DnsRecord*>& records) {
  for (const DnsRecord* record : records) {
    if (record->ttl == 0) continue;
    Instance* instance = find(record->name);
    if (!instance || instance->reported) continue;
    if (const auto* srv = std::get_if<SrvData>(&record->data)) instance->srv = *srv;
    if (const auto* txt = std::get_if<TxtData>(&record->data)) instance->txt = txt->strings;
  }
  // Only the hosts that current services name keep a place for addresses, so that services coming
  // and going cannot make the map grow.
  std::map<std::string, std::vector<boost::asio::ip::address>> kept;
  for (const Instance& instance : instances_) {
    if (!instance.srv) continue;
    std::string key = instance.srv->target.key();
    auto known = addresses_.find(key);
    kept[key] = known == addresses_.end() ? std::vector<boost::asio::ip::address>{} : known->second;
  }
  addresses_ = std::move(kept);
}

void BrowseState::absorb_addresses(const std::vector<const DnsRecord*>& records) {
  for (const DnsRecord* record : records) {
    if (record->ttl == 0) continue;
    boost::asio::ip::address address;
    if (const auto* a = std::get_if<AData>(&record->data))
      address = a->address;
    else if (const auto* aaaa = std::get_if<AaaaData>(&record->data))
      address = aaaa->address;
    else
      continue;
    auto host = addresses_.find(record->name.key());
    if (host == addresses_.end()) continue;
    auto& known = host->second;
    if (known.size() < kMaxAddressesPerHost && std::find(known.begin(), known.end(), address) == known.end())
      known.push_back(address);
  }
}

std::vector<DnsQuestion> BrowseState::missing() const {
  std::vector<DnsQuestion> questions;
  for (const Instance& instance : instances_) {
    if (instance.reported) continue;
    if (!instance.srv) {
      questions.push_back(DnsQuestion{instance.name, record_type::kSrv, kClassIn});
      questions.push_back(DnsQuestion{instance.name, record_type::kTxt, kClassIn});
      continue;
    }
    auto known = addresses_.find(instance.srv->target.key());
    if (known != addresses_.end() && !known->second.empty()) continue;
    questions.push_back(DnsQuestion{instance.srv->target, record_type::kA, kClassIn});
    questions.push_back(DnsQuestion{instance.srv->target, record_type::kAaaa, kClassIn});
  }
  return questions;
}

}  // namespace tessavo::android::mdns
