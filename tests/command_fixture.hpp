// What the tests of commands share: the command table over a fresh library in
// a scratch folder (a data folder and a managed folder under "Documents") with
// a scripted shell, calls sent as the page sends them, and readers of the
// managed root's manifest and materials.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <string_view>

#include "commands/commands.hpp"
#include "interface/scripted_shell.hpp"
#include "base/temp.hpp"

namespace velloma::ipc::testing {

namespace fs = std::filesystem;

class CommandFixture : public ::testing::Test {
 protected:
  explicit CommandFixture(std::string_view name)
      : base_(fs::temp_directory_path() / ("velloma-" + std::string(name) + "-" + temp::random_suffix(8))) {}
  void SetUp() override { fs::create_directories(managed_); }
  void TearDown() override { fs::remove_all(base_); }

  // One call with its payload; none when the table does not know the name.
  std::optional<Reply> send_payload(std::string_view name, Payload payload) {
    std::promise<Reply> answered;
    auto reply = answered.get_future();
    if (!table_.call(name, std::move(payload), [&](Reply r) { answered.set_value(std::move(r)); })) return std::nullopt;
    return reply.get();
  }
  // One call, the arguments parsed with repeated keys kept, as the page's
  // text arrives.
  std::optional<Reply> send(std::string_view name, std::string_view args) {
    auto parsed = json::parse(args, {.duplicates = json::DuplicateKeys::keep});
    EXPECT_TRUE(parsed.ok()) << parsed.error();
    return send_payload(name, Payload(*parsed));
  }
  // One call of a command the table knows.
  Reply call(std::string_view name, std::string_view args) {
    auto reply = send(name, args);
    EXPECT_TRUE(reply) << name << " is not a command";
    return reply ? std::move(*reply) : Reply{Reply::Kind::error, "not a command"};
  }

  json::Json materials() {
    auto reply = call("materials", R"({"root":"managed"})");
    EXPECT_EQ(reply.kind, Reply::Kind::json) << reply.body;
    return reply.kind == Reply::Kind::json ? *json::parse(reply.body) : json::Json();
  }
  outline_store::Manifest manifest() {
    auto loaded = outline_store::Catalogue(managed_, base_ / "cache").load();
    EXPECT_TRUE(loaded.ok()) << loaded.error();
    return loaded.ok() ? loaded->manifest : outline_store::Manifest{};
  }

  fs::path base_;
  fs::path managed_ = base_ / "Documents" / "Velloma" / "文稿箱";
  ScriptedShell shell_{base_ / "data", base_ / "Documents", json::Json::array(), nullptr};
  BlockingPool pool_;
  Reredi state_;
  word_preview::Preview preview_;
  search::Indexers indexers_{pool_};
  CommandTable table_{Context{state_, shell_, pool_, preview_, indexers_}};
};

}  // namespace velloma::ipc::testing
