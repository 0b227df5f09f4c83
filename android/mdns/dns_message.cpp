#include "android/mdns/dns_message.hpp"

#include <limits>

namespace tessavo::android::mdns {

namespace {

// Reads big-endian fields and names over the whole message, refusing to read past its end.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t offset() const { return offset_; }
  bool has(std::size_t count) const { return bytes_.size() - offset_ >= count; }

  std::uint16_t u16() {
    std::uint16_t value = static_cast<std::uint16_t>((bytes_[offset_] << 8) | bytes_[offset_ + 1]);
    offset_ += 2;
    return value;
  }
  std::uint32_t u32() {
    std::uint32_t high = u16();
    return (high << 16) | u16();
  }
  Result<DnsName> name() { return read_name(bytes_, offset_); }
  std::span<const std::uint8_t> take(std::size_t count) {
    auto out = bytes_.subspan(offset_, count);
    offset_ += count;
    return out;
  }
  std::span<const std::uint8_t> whole() const { return bytes_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
};

// A name inside record data: it may point anywhere back in the message, but its own bytes must end
// exactly where `end` says.
Result<DnsName> name_within(std::span<const std::uint8_t> message, std::size_t& offset, std::size_t end) {
  auto name = read_name(message.first(end), offset);
  if (!name.ok()) return make_error("record data: " + name.error());
  return name;
}

// Record data of a decoded type; `start` and `length` place it in the message.
Result<RecordData> read_data(std::span<const std::uint8_t> message, std::uint16_t type, std::size_t start,
                             std::size_t length) {
  const std::size_t end = start + length;
  std::size_t at = start;
  auto finished = [&](RecordData data) -> Result<RecordData> {
    if (at != end) return make_error("record data of type " + std::to_string(type) + " holds extra bytes");
    return data;
  };
  switch (type) {
    case record_type::kPtr: {
      auto target = name_within(message, at, end);
      if (!target.ok()) return make_error(target.error());
      return finished(PtrData{std::move(target).value()});
    }
    case record_type::kSrv: {
      if (length < 6) return make_error("SRV record data of " + std::to_string(length) + " bytes");
      auto u16_at = [&](std::size_t p) {
        return static_cast<std::uint16_t>((message[p] << 8) | message[p + 1]);
      };
      SrvData srv{u16_at(at), u16_at(at + 2), u16_at(at + 4), {}};
      at += 6;
      auto target = name_within(message, at, end);
      if (!target.ok()) return make_error(target.error());
      srv.target = std::move(target).value();
      return finished(std::move(srv));
    }
    case record_type::kA: {
      if (length != 4) return make_error("A record data of " + std::to_string(length) + " bytes");
      boost::asio::ip::address_v4::bytes_type raw;
      std::copy_n(message.data() + at, 4, raw.begin());
      at = end;
      return finished(AData{boost::asio::ip::address_v4(raw)});
    }
    case record_type::kAaaa: {
      if (length != 16) return make_error("AAAA record data of " + std::to_string(length) + " bytes");
      boost::asio::ip::address_v6::bytes_type raw;
      std::copy_n(message.data() + at, 16, raw.begin());
      at = end;
      return finished(AaaaData{boost::asio::ip::address_v6(raw)});
    }
    case record_type::kTxt: {
      TxtData txt;
      while (at < end) {
        const std::size_t size = message[at];
        if (end - at - 1 < size) return make_error("TXT string runs past the record data");
        txt.strings.emplace_back(reinterpret_cast<const char*>(message.data() + at + 1), size);
        at += 1 + size;
      }
      return finished(std::move(txt));
    }
    default:
      return make_error("record type " + std::to_string(type) + " is not decoded");
  }
}

bool decoded(std::uint16_t type) {
  return type == record_type::kPtr || type == record_type::kSrv || type == record_type::kA ||
         type == record_type::kAaaa || type == record_type::kTxt;
}

Status read_records(Reader& reader, std::uint16_t count, std::vector<DnsRecord>& out) {
  for (std::uint16_t i = 0; i < count; ++i) {
    auto name = reader.name();
    if (!name.ok()) return make_error(name.error());
    if (!reader.has(10)) return make_error("record cut off by the end of the message");
    const std::uint16_t type = reader.u16();
    const std::uint16_t klass = reader.u16();
    const std::uint32_t ttl = reader.u32();
    const std::uint16_t length = reader.u16();
    if (!reader.has(length)) return make_error("record data runs past the end of the message");
    const std::size_t start = reader.offset();
    reader.take(length);
    if (!decoded(type)) continue;
    auto data = read_data(reader.whole(), type, start, length);
    if (!data.ok()) return make_error(data.error());
    out.push_back(DnsRecord{std::move(name).value(), klass, ttl, std::move(data).value()});
  }
  return ok_status();
}

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put_u16(out, static_cast<std::uint16_t>(value >> 16));
  put_u16(out, static_cast<std::uint16_t>(value));
}

Status write_data(const RecordData& data, std::vector<std::uint8_t>& out) {
  if (auto* ptr = std::get_if<PtrData>(&data)) return write_name(ptr->target, out);
  if (auto* srv = std::get_if<SrvData>(&data)) {
    put_u16(out, srv->priority);
    put_u16(out, srv->weight);
    put_u16(out, srv->port);
    return write_name(srv->target, out);
  }
  if (auto* a = std::get_if<AData>(&data)) {
    auto raw = a->address.to_bytes();
    out.insert(out.end(), raw.begin(), raw.end());
    return ok_status();
  }
  if (auto* aaaa = std::get_if<AaaaData>(&data)) {
    auto raw = aaaa->address.to_bytes();
    out.insert(out.end(), raw.begin(), raw.end());
    return ok_status();
  }
  for (const std::string& text : std::get<TxtData>(data).strings) {
    if (text.size() > 255) return make_error("TXT string over 255 bytes");
    out.push_back(static_cast<std::uint8_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
  }
  return ok_status();
}

Status write_records(const std::vector<DnsRecord>& records, std::vector<std::uint8_t>& out) {
  for (const DnsRecord& record : records) {
    if (auto name = write_name(record.name, out); !name.ok()) return name;
    put_u16(out, record.type());
    put_u16(out, record.klass);
    put_u32(out, record.ttl);
    const std::size_t length_at = out.size();
    put_u16(out, 0);
    if (auto data = write_data(record.data, out); !data.ok()) return data;
    const std::size_t length = out.size() - length_at - 2;
    if (length > std::numeric_limits<std::uint16_t>::max()) return make_error("record data over 65535 bytes");
    out[length_at] = static_cast<std::uint8_t>(length >> 8);
    out[length_at + 1] = static_cast<std::uint8_t>(length);
  }
  return ok_status();
}

}  // namespace

std::uint16_t type_of(const RecordData& data) {
  struct Type {
    std::uint16_t operator()(const PtrData&) const { return record_type::kPtr; }
    std::uint16_t operator()(const SrvData&) const { return record_type::kSrv; }
    std::uint16_t operator()(const AData&) const { return record_type::kA; }
    std::uint16_t operator()(const AaaaData&) const { return record_type::kAaaa; }
    std::uint16_t operator()(const TxtData&) const { return record_type::kTxt; }
  };
  return std::visit(Type{}, data);
}

Result<DnsMessage> parse_message(std::span<const std::uint8_t> bytes) {
  Reader reader(bytes);
  if (!reader.has(kHeaderSize)) return make_error("message shorter than its 12-byte header");
  DnsMessage message;
  message.header.id = reader.u16();
  message.header.flags = reader.u16();
  const std::uint16_t questions = reader.u16();
  const std::uint16_t answers = reader.u16();
  const std::uint16_t authorities = reader.u16();
  const std::uint16_t additionals = reader.u16();
  for (std::uint16_t i = 0; i < questions; ++i) {
    auto name = reader.name();
    if (!name.ok()) return make_error(name.error());
    if (!reader.has(4)) return make_error("question cut off by the end of the message");
    const std::uint16_t type = reader.u16();
    const std::uint16_t klass = reader.u16();
    message.questions.push_back(DnsQuestion{std::move(name).value(), type, klass});
  }
  if (auto read = read_records(reader, answers, message.answers); !read.ok()) return make_error(read.error());
  if (auto read = read_records(reader, authorities, message.authorities); !read.ok())
    return make_error(read.error());
  if (auto read = read_records(reader, additionals, message.additionals); !read.ok())
    return make_error(read.error());
  return message;
}

Result<std::vector<std::uint8_t>> write_message(const DnsMessage& message) {
  for (std::size_t count : {message.questions.size(), message.answers.size(), message.authorities.size(),
                            message.additionals.size()}) {
    if (count > std::numeric_limits<std::uint16_t>::max())
      return make_error("more than 65535 entries in a section");
  }
  std::vector<std::uint8_t> out;
  put_u16(out, message.header.id);
  put_u16(out, message.header.flags);
  put_u16(out, static_cast<std::uint16_t>(message.questions.size()));
  put_u16(out, static_cast<std::uint16_t>(message.answers.size()));
  put_u16(out, static_cast<std::uint16_t>(message.authorities.size()));
  put_u16(out, static_cast<std::uint16_t>(message.additionals.size()));
  for (const DnsQuestion& question : message.questions) {
    if (auto name = write_name(question.name, out); !name.ok()) return make_error(name.error());
    put_u16(out, question.type);
    put_u16(out, question.klass);
  }
  for (const auto* section : {&message.answers, &message.authorities, &message.additionals}) {
    if (auto written = write_records(*section, out); !written.ok()) return make_error(written.error());
  }
  return out;
}

}  // namespace tessavo::android::mdns
