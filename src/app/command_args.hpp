#pragma once
// Typed decoding of command arguments by their JSON keys. A failed decoding throws
// ArgumentError, whose text names the key and the command; the dispatcher turns it into the
// rejection of the call.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "src/app/invocation.hpp"

namespace tessavo::app {

class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A call that cannot proceed for a reason of the shell's (state not managed).
class CallError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CommandArgs {
 public:
  CommandArgs(std::string command, Payload payload)
      : command_(std::move(command)), payload_(std::move(payload)) {}

  const std::string& command() const { return command_; }

  std::string text(std::string_view key) const;
  std::optional<std::string> optional_text(std::string_view key) const;
  std::uint16_t u16(std::string_view key) const;
  std::uint32_t u32(std::string_view key) const;

  // The raw value of a key (null when absent), for types with decoders of their own.
  const Json& value(std::string_view key) const;

  // Throws the invalid-arguments error for `key` with a decoder's description.
  [[noreturn]] void fail(std::string_view key, std::string_view description) const;

 private:
  const Json& lookup(std::string_view key) const;
  std::uint64_t unsigned_in_range(std::string_view key, std::uint64_t max, std::string_view type_name) const;

  std::string command_;
  Payload payload_;
};

// Managed state by type, or the shell's state-not-managed error naming the command.
template <typename T>
std::shared_ptr<T> required_state(const CommandArgs& args, const CallContext& context,
                                  std::string_view type_name) {
  std::shared_ptr<T> value = context.state ? context.state->get<T>() : nullptr;
  if (!value) {
    throw CallError("state not managed for command `" + args.command() + "`: " + std::string(type_name) +
                    " was never registered");
  }
  return value;
}

}  // namespace tessavo::app
