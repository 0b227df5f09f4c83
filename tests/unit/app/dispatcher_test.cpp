#include "src/app/dispatcher.hpp"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "common/runtime.hpp"
#include "tests/unit/app/recording_reply.hpp"

namespace tessavo::app {
namespace {
using testing::RecordingReply;
namespace asio = boost::asio;

// Task bodies with the argument shapes of the real commands.
asio::awaitable<CommandResult> list_apps_task(CommandArgs args, CallContext) {
  auto udid = args.optional_text("udid");
  co_return Json(udid ? *udid : "no device given");
}

asio::awaitable<CommandResult> inspector_task(CommandArgs args, CallContext) {
  auto udid = args.optional_text("udid");
  std::string app_id = args.text("appId");
  std::uint32_t page_id = args.u32("pageId");
  Json answer = Json::object();
  answer["udid"] = udid ? Json(*udid) : Json(nullptr);
  answer["app"] = app_id;
  answer["page"] = page_id;
  co_return answer;
}

asio::awaitable<CommandResult> slow_task(CommandArgs, CallContext) {
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(100));
  co_await timer.async_wait(asio::use_awaitable);
  co_return Json("late");
}

asio::awaitable<CommandResult> failing_task(CommandArgs, CallContext) {
  co_return make_error("Proxy is not running");
}

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() : runtime_(2), dispatcher_(make_table(), runtime_.executor()) {}

  static CommandTable make_table() {
    CommandTable table;
    table.add_task("ios_list_apps", list_apps_task);
    table.add_task("ios_start_webinspector_proxy", inspector_task);
    table.add_task("start_proxy", slow_task);
    table.add_task("reload_proxy_config", failing_task);
    table.add_inline(
        "add_firewall_rule_for_port",
        [](const CommandArgs& args, const CallContext&) -> CommandResult { return Json(args.u16("port")); });
    table.add_inline("hide_window_controls",
                     [](const CommandArgs& args, const CallContext&) -> CommandResult {
                       args.text("label");
                       return Json(nullptr);
                     });
    table.add_inline("get_machine_id",
                     [](const CommandArgs&, const CallContext&) -> CommandResult { return Json("id"); });
    return table;
  }

  struct Call {
    bool handled;
    std::shared_ptr<RecordingReply> reply;
  };
  Call call(const std::string& name, Payload args) {
    auto reply = std::make_shared<RecordingReply>();
    Invocation invocation{name, std::move(args), CallContext{}, reply};
    bool handled = dispatcher_.dispatch(std::move(invocation));
    return {handled, reply};
  }

  Runtime runtime_;
  Dispatcher dispatcher_;
};

TEST_F(DispatcherTest, NamesMatchExactly) {
  for (const char* name : {"Start_proxy", "start_proxy ", "start", "START_PROXY", ""}) {
    auto c = call(name, Json::object());
    EXPECT_FALSE(c.handled) << name;
    EXPECT_FALSE(c.reply->wait(std::chrono::milliseconds(20)).has_value());
  }
  EXPECT_EQ(command_not_found_text("Start_proxy"), "command Start_proxy not found");
}

TEST_F(DispatcherTest, U16ArgumentTable) {
  struct Case {
    Json args;
    bool ok;
    std::string answer;
  };
  const std::string prefix = "invalid args `port` for command `add_firewall_rule_for_port`: ";
  const Case cases[] = {
      {{{"port", 8080}}, true, "8080"},
      {{{"port", 0}}, true, "0"},
      {{{"port", 65535}}, true, "65535"},
      {{{"port", 70000}}, false, prefix + "invalid value: integer `70000`, expected u16"},
      {{{"port", -1}}, false, prefix + "invalid value: integer `-1`, expected u16"},
      {{{"port", 80.5}}, false, prefix + "invalid type: floating point `80.5`, expected u16"},
      {{{"port", "80"}}, false, prefix + "invalid type: string \"80\", expected u16"},
      {{{"port", nullptr}}, false, prefix + "invalid type: null, expected u16"},
      {Json::object(), false, prefix + "invalid type: null, expected u16"},
  };
  for (const auto& c : cases) {
    auto result = call("add_firewall_rule_for_port", c.args);
    ASSERT_TRUE(result.handled);
    auto answer = result.reply->now();  // inline: answered before dispatch returns
    ASSERT_TRUE(answer.has_value()) << dump_json(c.args);
    EXPECT_EQ(answer->ok, c.ok) << dump_json(c.args);
    EXPECT_EQ(c.ok ? dump_json(answer->value) : answer->value.get<std::string>(), c.answer);
  }
}

TEST_F(DispatcherTest, OptionalTextInATask) {
  struct Case {
    Json args;
    bool ok;
    std::string answer;
  };
  const Case cases[] = {
      {Json::object(), true, "no device given"},
      {{{"udid", nullptr}}, true, "no device given"},
      {{{"udid", "abc"}}, true, "abc"},
      {{{"udid", 5}},
       false,
       "invalid args `udid` for command `ios_list_apps`: invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    auto result = call("ios_list_apps", c.args);
    ASSERT_TRUE(result.handled);
    auto answer = result.reply->wait();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->ok, c.ok);
    EXPECT_EQ(answer->value.get<std::string>(), c.answer);
  }
}

TEST_F(DispatcherTest, TheFirstFailingArgumentIsReported) {
  auto none = call("ios_start_webinspector_proxy", Json::object()).reply->wait();
  ASSERT_TRUE(none && !none->ok);
  EXPECT_EQ(none->value,
            "invalid args `appId` for command `ios_start_webinspector_proxy`: invalid type: null, expected a "
            "string");

  auto page_bad =
      call("ios_start_webinspector_proxy", Json{{"appId", "x"}, {"pageId", 4294967296}}).reply->wait();
  ASSERT_TRUE(page_bad && !page_bad->ok);
  EXPECT_EQ(page_bad->value,
            "invalid args `pageId` for command `ios_start_webinspector_proxy`: invalid value: integer "
            "`4294967296`, expected u32");

  auto good =
      call("ios_start_webinspector_proxy", Json{{"appId", "x"}, {"pageId", 4294967295u}, {"extra", 1}})
          .reply->wait();
  ASSERT_TRUE(good && good->ok);
  EXPECT_EQ(dump_json(good->value), R"({"udid":null,"app":"x","page":4294967295})");
}

TEST_F(DispatcherTest, MissingLabelIsRejectedAndExtraKeysAreIgnored) {
  auto missing = call("hide_window_controls", Json::object()).reply->now();
  ASSERT_TRUE(missing && !missing->ok);
  EXPECT_EQ(missing->value,
            "invalid args `label` for command `hide_window_controls`: invalid type: null, expected a string");

  auto extra = call("get_machine_id", Json{{"x", 1}}).reply->now();
  ASSERT_TRUE(extra && extra->ok);
  EXPECT_EQ(extra->value, "id");
}

TEST_F(DispatcherTest, ABytepayloadIsRejectedForTheFirstArgument) {
  auto bytes = call("add_firewall_rule_for_port", RawBytes{"\x01\x02"}).reply->now();
  ASSERT_TRUE(bytes && !bytes->ok);
  EXPECT_NE(bytes->value.get<std::string>().find(
                "expected a value for key port but the IPC call used a bytes payload"),
            std::string::npos);
  // A command without arguments does not look at the payload.
  auto plain = call("get_machine_id", RawBytes{"x"}).reply->now();
  ASSERT_TRUE(plain && plain->ok);
}

TEST_F(DispatcherTest, TasksReturnBeforeTheyAnswer) {
  auto result = call("start_proxy", Json::object());
  ASSERT_TRUE(result.handled);
  EXPECT_FALSE(result.reply->now().has_value());
  auto answer = result.reply->wait();
  ASSERT_TRUE(answer && answer->ok);
  EXPECT_EQ(answer->value, "late");
  EXPECT_EQ(result.reply->sends(), 1);
}

TEST_F(DispatcherTest, ABodyErrorRejectsWithItsText) {
  auto answer = call("reload_proxy_config", Json::object()).reply->wait();
  ASSERT_TRUE(answer && !answer->ok);
  EXPECT_EQ(answer->value, "Proxy is not running");
}

TEST(ReplyChannel, AnswersAtMostOnce) {
  RecordingReply reply;
  reply.resolve(1);
  reply.reject("late");
  EXPECT_EQ(reply.sends(), 1);
  EXPECT_TRUE(reply.now()->ok);
}

TEST(CommandTable, RefusesADuplicateName) {
  CommandTable table;
  table.add_task("start_proxy", slow_task);
  EXPECT_THROW(table.add_task("start_proxy", slow_task), std::logic_error);
}

}  // namespace
}  // namespace tessavo::app
