#pragma once
// The `.env` loader: finds the nearest `.env` from a folder upward and loads it into the process
// environment without ever overriding a variable that is already set. Every failure is silent.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tessavo::app {

// The first regular file named `.env` in `start` or one of its parents. Folders named `.env` are
// passed over; an entry that cannot be looked at (other than "not there") ends the search.
std::optional<std::filesystem::path> find_dotenv(const std::filesystem::path& start);

// Where parsed variables go and where substitution looks values up.
struct DotenvTarget {
  // The current value of a variable, if it has one.
  std::function<std::optional<std::string>(const std::string&)> get;
  // Sets a variable; false when the environment refuses the name or value.
  std::function<bool(const std::string&, const std::string&)> set;
};

// Parses `content` in dotenv syntax and applies each variable in file order: a variable that
// already holds valid text keeps it. The first unreadable line or refused variable ends the load.
// Answers how many variables the file defined before it stopped.
std::size_t load_dotenv_text(std::string_view content, const DotenvTarget& target);

// The whole start-up step: search from the working folder and load into the process environment.
void load_dotenv_from_working_folder();

}  // namespace tessavo::app
