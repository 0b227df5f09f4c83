#pragma once
// What one browse knows: the instances that PTR answers named, their SRV and TXT records, and the
// addresses of their hosts. Pure: the daemon feeds it responses and asks it what is still missing.
#include <boost/asio/ip/address.hpp>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "android/mdns/dns_message.hpp"
#include "android/mdns/service_events.hpp"

namespace tessavo::android::mdns {

class BrowseState {
 public:
  // Bounds on what the network can make us hold: anyone on the link may answer.
  static constexpr std::size_t kMaxInstances = 64;
  static constexpr std::size_t kMaxAddressesPerHost = 16;

  explicit BrowseState(DnsName service_type) : type_(std::move(service_type)) {}

  const DnsName& service_type() const { return type_; }
  // The PTR question that browsing repeats.
  DnsQuestion browse_question() const;
  // Takes in the records of one response (every section); answers the events they cause: services
  // found or removed, then services resolved (an SRV record and at least one address of its host),
  // each instance resolved once.
  std::vector<ServiceEvent> absorb(const DnsMessage& response);
  // Questions for what the answers so far leave out: SRV and TXT of instances without an SRV
  // record, A and AAAA of their hosts while no address is known.
  std::vector<DnsQuestion> missing() const;

 private:
  struct Instance {
    DnsName name;
    std::optional<SrvData> srv;
    std::vector<std::string> txt;
    bool reported = false;
  };
  Instance* find(const DnsName& name);
  void absorb_pointers(const std::vector<const DnsRecord*>& records, std::vector<ServiceEvent>& events);
  void absorb_services(const std::vector<const DnsRecord*>& records);
  void absorb_addresses(const std::vector<const DnsRecord*>& records);

  DnsName type_;
  std::vector<Instance> instances_;                                         // in the order found
  std::map<std::string, std::vector<boost::asio::ip::address>> addresses_;  // by host key
};

}  // namespace tessavo::android::mdns
