// How the consumer tests run a program and judge the run: a failure's
// message is often all that a consumer failing once leaves behind, so it
// must hold what the program printed.
#include "consumer_run.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "test_support.hpp"
#include "velm_fonts.hpp"

namespace velloma::test {
namespace {

namespace fs = std::filesystem;

// The script runs under `sh -c` with the file the run should leave as $1.
Ran run_script(const std::string& script, const fs::path& output, const ScratchDir& scratch) {
  // Every case in `kRuns` writes the same file, so a leftover must go first: "status 0 without the
  // output" follows two cases that make `made.txt`, and with that file still there it would be
  // judged a success. The error code overload keeps a failed removal from throwing.
  std::error_code ignored;
  fs::remove(output, ignored);
  // The second "sh" fills the script's $0, which leaves the output path as $1.
  return run({"sh", "-c", script, "sh", output.native()}, scratch.path());
}

// One script and the verdict expected of it; `message` gives both the verdict and the texts the
// failure must hold.
struct JudgeCase {
  std::string_view name;
  std::string script;
  std::vector<std::string_view> message;  // empty: the run succeeds
};

// In the signal case the shell sends TERM, signal 15, to itself, so `run` fills `signal` and
// `status` stays -1.
const JudgeCase kRuns[] = {
    {"a failure explained on standard error", "echo partial > \"$1\"; echo why >&2; exit 1",
     {"exited with status 1", "why"}},
    {"a failure explained on standard output", "echo > \"$1\"; echo said so; exit 3",
     {"exited with status 3", "said so"}},
    {"status 0 without the output", "echo nothing was made >&2", {"left no ", "made.txt", "nothing was made"}},
    {"ended by a signal", "echo > \"$1\"; echo dying >&2; kill -TERM $$", {"signal 15", "dying"}},
    {"status 0 with the output", "echo fine > \"$1\"", {}},
};

TEST(ConsumerRun, AFailedRunSaysHowItEndedAndWhatItPrinted) {
  const ScratchDir scratch("consumer-run");
  const fs::path output = scratch / "made.txt";
  for (const auto& c : kRuns) {
    const auto judged = succeeded(run_script(c.script, output, scratch), {output});
    EXPECT_EQ(static_cast<bool>(judged), c.message.empty()) << c.name;
    const std::string message = judged.message();
    for (const std::string_view expected : c.message) {
      EXPECT_NE(message.find(expected), std::string::npos) << c.name << ": " << message;
    }
    // `command_line` quotes the script but leaves `sh -c` bare, so these words show that the
    // command itself is in the message.
    if (!c.message.empty()) {
      EXPECT_NE(message.find("sh -c"), std::string::npos) << c.name << ": " << message;
    }
  }
}

TEST(ConsumerRun, StreamsAreKeptApartWithTheProjectsFonts) {
  const ScratchDir scratch("consumer-run");
  // `printf` adds no line feed, so both streams can be compared exactly.
  const Ran ran = run({"sh", "-c", "printf %s \"$FONTCONFIG_FILE\"; printf err >&2"}, scratch.path());
  EXPECT_TRUE(succeeded(ran));
  EXPECT_EQ(ran.out, shim::fonts_conf_path());
  EXPECT_EQ(ran.err, "err");
}

TEST(ConsumerRun, AProgramThatCannotStartIsAFailure) {
  const ScratchDir scratch("consumer-run");
  const auto judged = succeeded(run({"velloma-no-such-program"}, scratch.path()));
  EXPECT_FALSE(judged);
  EXPECT_NE(std::string(judged.message()).find("could not start"), std::string::npos) << judged.message();
}

TEST(ConsumerRun, ALongListingKeepsItsEnd) {
  const ScratchDir scratch("consumer-run");
  // The program prints 1,000,011 bytes. `shown` keeps the last 4,000 and says that 996,011 were
  // left out, which keeps the message under the bound checked below.
  const auto judged =
      succeeded(run({"sh", "-c", "head -c 1000000 /dev/zero | tr '\\0' x; echo last words; exit 2"}, scratch.path()));
  const std::string message = judged.message();
  EXPECT_NE(message.find("last words"), std::string::npos);
  EXPECT_LT(message.size(), 10'000u);
}

}  // namespace
}  // namespace velloma::test
