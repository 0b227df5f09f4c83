#include "src/commands/apk_commands.hpp"

#include "android/apk/apk_checksum.hpp"
#include "android/apk/manifest_extraction.hpp"

namespace tessavo::commands {

using app::CallContext;
using app::CommandArgs;
using app::CommandResult;

namespace {

CommandResult text_answer(const Result<std::string>& result) {
  if (!result.ok()) return make_error(result.error());
  return Json(result.value());
}

}  // namespace

void add_apk_commands(app::CommandTable& table) {
  table.add_inline("checksum_apk", [](const CommandArgs& args, const CallContext&) -> CommandResult {
    return text_answer(android::apk::checksum_apk(args.text("apkPath")));
  });
  table.add_inline("extract_manifest_from_apk",
                   [](const CommandArgs& args, const CallContext&) -> CommandResult {
                     return text_answer(android::apk::extract_manifest_from_apk(args.text("apkPath")));
                   });
}

}  // namespace tessavo::commands
