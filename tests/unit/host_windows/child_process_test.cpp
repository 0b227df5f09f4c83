// Child processes started without a console window: arguments arrive as given, output is
// captured, and the start-up and exit children use them.
#include <windows.h>

#include "src/host/windows/child_process.hpp"
#include "src/host/windows/process_paths.hpp"
#include "src/host/windows/startup_children.hpp"
#include "src/host/windows/wide_text.hpp"
#include "tests/unit/host_windows/check.hpp"

namespace tessavo::host::win {
namespace {

std::vector<std::string> split_units(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == '\x1f') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  return parts;
}

TEST_CASE("hidden child: arguments round-trip through the command line, output is captured") {
  auto self = executable_path();
  CHECK(self.ok());
  if (!self) return;
  std::vector<std::string> args = {"plain",           "two words",  "",
                                   "quote\"inside",   "trailing\\", "C:\\Program Files\\",
                                   "back\\\\\"slash", "tab\there",  "\xC3\xBC \xE2\x98\x83 \xF0\x9F\x98\x80",
                                   "'single'"};
  std::vector<std::string> call = {"--child-echo"};
  call.insert(call.end(), args.begin(), args.end());
  auto run = run_hidden(self.value(), call);
  CHECK(run.ok());
  if (!run) return;
  CHECK(split_units(run.value().out) == args);
  CHECK_EQ(run.value().err, "err-text");
  CHECK_EQ(run.value().exit_code, 7ul);

  auto console = run_hidden(self.value(), {"--child-console"});
  CHECK(console.ok() && console.value().out == "none");
}

TEST_CASE("command-line quoting") {
  struct Row {
    std::wstring arg, quoted;
  };
  for (const Row& row : std::vector<Row>{{L"a", L"a"},
                                         {L"", L"\"\""},
                                         {L"a b", L"\"a b\""},
                                         {L"a\\b", L"a\\b"},
                                         {L"a\"b", L"\"a\\\"b\""},
                                         {L"a\\\"b", L"\"a\\\\\\\"b\""},
                                         {L"a b\\", L"\"a b\\\\\""}}) {
    CHECK(quote_argument(row.arg) == row.quoted);
  }
}

TEST_CASE("a program that cannot be started") {
  auto run = run_hidden("tessavo-no-such-program", {});
  CHECK(!run.ok());
  if (!run.ok()) CHECK(run.error().find("(os error 2)") != std::string::npos);
  CHECK_EQ(signature_status("C:\\zorv.exe", "tessavo-no-such-program"), "unknown");
  auto waited = run_and_wait("tessavo-no-such-program", {});
  CHECK(!waited.ok());
}

TEST_CASE("signature status: the path reaches PowerShell as one quoted string") {
  auto self = executable_path();
  if (!self) return;
  CHECK_EQ(signature_status_command("C:\\a.exe"), "(Get-AuthenticodeSignature 'C:\\a.exe').Status");
  // The stand-in PowerShell prints the command it received, with blanks and CR LF around it.
  CHECK_EQ(signature_status("C:\\Users\\O'Brien\\zorv.exe", self.value()),
           "(Get-AuthenticodeSignature 'C:\\Users\\O''Brien\\zorv.exe').Status");
}

TEST_CASE("exit hook: taskkill ends a running adb.exe") {
  auto self = executable_path();
  if (!self) return;
  wchar_t temp[MAX_PATH];
  DWORD n = ::GetTempPathW(MAX_PATH, temp);
  CHECK(n > 0);
  std::wstring folder = std::wstring(temp, n) + L"tessavo-exit-hook";
  ::CreateDirectoryW(folder.c_str(), nullptr);
  std::wstring adb = folder + L"\\adb.exe";
  CHECK(::CopyFileW(to_wide(self.value()).c_str(), adb.c_str(), FALSE));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  std::wstring line = L"\"" + adb + L"\" --child-sleep";
  bool started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                  nullptr, &startup, &info);
  CHECK(started);
  if (!started) return;
  // A slow start could hide the child from the first listing: a few tries, each waited for.
  DWORD waited = WAIT_TIMEOUT;
  for (int attempt = 0; attempt < 3 && waited != WAIT_OBJECT_0; ++attempt) {
    stop_adb_processes();
    waited = ::WaitForSingleObject(info.hProcess, 3000);
  }
  CHECK_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0));
  if (waited != WAIT_OBJECT_0) ::TerminateProcess(info.hProcess, 1);
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  ::DeleteFileW(adb.c_str());
  ::RemoveDirectoryW(folder.c_str());
  // With no adb running the hook still returns.
  stop_adb_processes();
}

}  // namespace
}  // namespace tessavo::host::win
