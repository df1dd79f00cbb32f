// A save through the command table (decoding, the open-document list, the
// offset map) against the checked overwrite alone, on a 5 MiB manuscript.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <future>
#include <string>

#include "bench_support.hpp"
#include "commands/commands.hpp"
#include "base/files.hpp"
#include "interface/scripted_shell.hpp"

namespace {

namespace fs = std::filesystem;
using velloma::json::Json;

// Times two ways of saving the same 5 MiB text on the same kind of disk. One sends JSON commands
// through a command table built with a scripted shell; the other calls replace_binary directly, as
// the reference. Both carry a revision from one save to the next, since each save must name the
// content it replaces. Setup stays outside the timed loops, and every pass changes the text so
// that there is something to write.
constexpr std::size_t kManuscriptSize = std::size_t{5} << 20;

std::string manuscript() {
  std::string text;
  // The loop may overshoot the size by part of a line.
  text.reserve(kManuscriptSize);
  while (text.size() < kManuscriptSize) text += "第一章 开端。The story begins here.\r\n";
  return text;
}

// Makes the callback-style table synchronous: the callback fulfils the promise and get() blocks
// until then. The arguments must be valid JSON, since the parse result is dereferenced unchecked.
velloma::ipc::Reply call(velloma::ipc::CommandTable& table, std::string_view name, const std::string& args) {
  std::promise<velloma::ipc::Reply> answered;
  auto reply = answered.get_future();
  table.call(name, *velloma::json::parse(args, {.duplicates = velloma::json::DuplicateKeys::keep}),
             [&](velloma::ipc::Reply r) { answered.set_value(std::move(r)); });
  return reply.get();
}

void save_through_table(benchmark::State& state) {
  const velloma::bench::Scratch scratch(velloma::bench::disk_dir());
  const fs::path& base = scratch.path();
  const fs::path managed = base / "Documents" / "Velloma" / "文稿箱";
  fs::create_directories(managed);
  velloma::files::new_bytes(managed / "long.md", manuscript()).ok();
  velloma::ScriptedShell shell(base / "data", base / "Documents", Json::array(), nullptr);
  velloma::BlockingPool pool;
  velloma::ipc::Reredi reredi;
  velloma::word_preview::Preview preview;
  velloma::search::Indexers indexers(pool);
  // Declared last, so it is destroyed before the objects it was built from.
  velloma::ipc::CommandTable table({reredi, shell, pool, preview, indexers});
  const std::string at = R"({"root":"managed","rel":"long.md"})";
  // The 64-character revision stands at the very start of this reply.
  std::string revision = call(table, "read_document", R"({"at":)" + at + "}").body.substr(0, 64);
  bool flip = false;
  for (auto _ : state) {
    // Alternate the character, so every save really writes.
    flip = !flip;
    auto reply = call(table, "save_document",
                      R"({"at":)" + at + R"(,"revision":")" + revision + R"(","edits":[{"from":1000,"to":1001,"text":")" +
                          (flip ? "甲" : "乙") + R"("}]})");
    if (reply.kind != velloma::ipc::Reply::Kind::json) {
      state.SkipWithError(reply.body.c_str());
      // SkipWithError only marks the run as failed; the loop has to be left by hand.
      break;
    }
    // Here the revision starts at index 1, after one leading character, unlike in the read reply.
    revision = reply.body.substr(1, 64);
  }
}

void save_with_replace_binary(benchmark::State& state) {
  const velloma::bench::Scratch scratch(velloma::bench::disk_dir());
  const fs::path target = scratch.path() / "long.md";
  std::string bytes = manuscript();
  velloma::files::new_bytes(target, bytes).ok();
  std::string revision = velloma::files::digest(bytes);
  for (auto _ : state) {
    // The first pass writes x, later ones alternate y and x, so the size never changes.
    bytes[1000] = bytes[1000] == 'x' ? 'y' : 'x';
    auto saved = velloma::files::replace_binary(target, revision, bytes);
    if (!saved) {
      state.SkipWithError(saved.error().c_str());
      break;
    }
    // Without the new revision, the next call would name content no longer on disk.
    revision = *saved;
  }
}

}  // namespace

BENCHMARK(save_through_table)->Name("save_5MiB/table")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(save_with_replace_binary)->Name("save_5MiB/replace_binary")->Unit(benchmark::kMillisecond)->UseRealTime();
