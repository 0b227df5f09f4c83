// Fuzz target: bytes as any host on the link could multicast them to the mDNS group. Nothing may
// crash, hang or grow without bound, and no name may take more pointers than the cap; a message that
// decodes must encode again and decode to the same records; the browse state fed with it stays within
// its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "android/mdns/browse_state.hpp"
#include "android/mdns/dns_message.hpp"

namespace {

using namespace tessavo::android::mdns;

void check(bool condition) {
  if (!condition) std::abort();
}

// The compression pointers a name that was read went through, counted apart from the reader: more
// than the cap means a name can cost as many steps as a chain of pointers is long. (libFuzzer's
// time limit is whole seconds; such a chain costs milliseconds a packet, which adds up only over many.)
std::size_t jumps_in(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::size_t jumps = 0;
  while (bytes[at] != 0) {  // in bounds and ending: the reader took this very path
    if ((bytes[at] & 0xC0) == 0xC0) {
      at = (std::size_t{bytes[at] & 0x3Fu} << 8) | bytes[at + 1];
      ++jumps;
    } else {
      at += 1 + bytes[at];
    }
  }
  return jumps;
}

// Every offset a name could start at, as pointers would lead there.
void names_everywhere(std::span<const std::uint8_t> bytes) {
  for (std::size_t start = 0; start < bytes.size() && start < 1024; ++start) {
    std::size_t offset = start;
    auto name = read_name(bytes, offset);
    if (!name.ok()) {
      check(offset == start);
      continue;
    }
    check(offset > start && offset <= bytes.size());
    check(jumps_in(bytes, start) <= kMaxNameJumps);
    std::vector<std::uint8_t> written;
    check(write_name(name.value(), written).ok());
    check(written.size() <= kMaxNameLength);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  names_everywhere(bytes);

  auto message = parse_message(bytes);
  if (!message.ok()) return 0;
  auto written = write_message(message.value());
  check(written.ok());
  auto again = parse_message(written.value());
  check(again.ok());
  check(again.value() == message.value());

  BrowseState browse(DnsName::from_text("_adb-tls-pairing._tcp.local."));
  std::size_t resolved = 0;
  for (int round = 0; round < 2; ++round) {
    for (const ServiceEvent& event : browse.absorb(message.value()))
      resolved += std::holds_alternative<ServiceResolved>(event) ? 1 : 0;
  }
  check(resolved <= BrowseState::kMaxInstances);
  check(browse.missing().size() <= 2 * BrowseState::kMaxInstances);
  return 0;
}
