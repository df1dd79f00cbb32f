// The file layer against what a plain tool pays for the same work: the digest
// against the b3sum command on one thread, and the checked overwrite against a
// bare write, fsync and rename.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

#include "bench_support.hpp"
#include "base/digest.hpp"
#include "base/files.hpp"

namespace {

namespace fs = std::filesystem;
using velloma::bench::disk_dir;
using velloma::bench::memory_dir;
using velloma::bench::run_quietly;
using velloma::bench::Scratch;

// Compares the project's digest and its checked file replacement with plain equivalents. The
// digest pair shares one block of random bytes: one side hashes it in memory, the other starts
// b3sum on a file holding it. The save pair alternates between two nearly identical manuscripts in
// a scratch folder on disk. Shared inputs are built on first use, ahead of the timed loops, and a
// failed setup or save ends that benchmark with an error.
constexpr std::size_t kDigestSize = std::size_t{64} << 20;
constexpr std::size_t kManuscriptSize = std::size_t{5} << 20;

// Random bytes, so no kernel or compressor can take a shortcut.
const std::string& digest_input() {
  // Built once per process; the fixed seed gives the same bytes in every run.
  static const std::string bytes = [] {
    std::string out(kDigestSize, '\0');
    std::mt19937_64 random(1);
    // Fills eight bytes per step, so the size must be a multiple of eight, as 64 MiB is.
    for (std::size_t i = 0; i < out.size(); i += 8) {
      const std::uint64_t word = random();
      // Takes the lowest byte first by shifting, so the result does not depend on the machine's
      // byte order: 0x0102 begins with 02, then 01.
      for (std::size_t k = 0; k < 8; ++k) out[i + k] = static_cast<char>(word >> (8 * k));
    }
    return out;
  }();
  return bytes;
}


// Loops because write may take only part of the data: if 4 of 10 bytes are accepted, the next pass
// offers the other 6.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // A signal that arrives before anything was written is no failure, so the same bytes are tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure as well; otherwise a call that makes no progress would loop forever.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The exit status of `b3sum --num-threads 1 file`, its output discarded; -1
// when it cannot be started at all.
int run_b3sum(const fs::path& file) { return run_quietly({"b3sum", "--num-threads", "1", file.string()}); }

void digest_ours(benchmark::State& state) {
  const std::string& bytes = digest_input();
  // Hashes memory directly, with no file or process involved.
  for (auto _ : state) benchmark::DoNotOptimize(velloma::digest::hex(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// Includes starting the process and mapping the file: the price of asking
// the command for a digest.
void digest_b3sum(benchmark::State& state) {
  const std::string& bytes = digest_input();
  // Prefers /dev/shm, so reading the input does not add disk time to the reference.
  Scratch scratch(memory_dir());
  const fs::path file = scratch.path() / "input";
  const int fd = scratch.ok() ? ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
  const bool written = fd >= 0 && write_all(fd, bytes);
  // Closed whether or not the write succeeded, and before b3sum opens the file.
  if (fd >= 0) ::close(fd);
  if (!written) {
    state.SkipWithError("cannot write the input file");
    return;
  }
  // An untimed trial tells a missing tool apart from a failure during measurement.
  if (run_b3sum(file) != 0) {
    state.SkipWithError("b3sum not found or failed; reference unavailable");
    return;
  }
  for (auto _ : state) {
    if (run_b3sum(file) != 0) {
      state.SkipWithError("b3sum failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.SetLabel("b3sum: input in " + scratch.where() + ", process start included");
}

// Two versions one small edit apart, so that every save really writes.
const std::array<std::string, 2>& manuscripts() {
  static const std::array<std::string, 2> versions = [] {
    constexpr std::string_view kParagraph =
        "## 第三章\n\n她把信折好，放回抽屉。The draft was due on Friday, and the *last* chapter "
        "still had no ending. 窗外的雨下了一整夜。\n\n";
    std::string text;
    text.reserve(kManuscriptSize + kParagraph.size());
    while (text.size() < kManuscriptSize) text.append(kParagraph);
    // Cuts back to whole paragraphs. With a limit of 100 and paragraphs of 30 bytes, the loop
    // above stops at 120 and this leaves 100 - 10 = 90.
    text.resize(kManuscriptSize - kManuscriptSize % kParagraph.size());
    std::string edited = text;
    // Searches from the middle, so the edit falls well inside the file. Both words have six
    // letters, which keeps the two versions equal in length.
    edited.replace(edited.find("Friday", edited.size() / 2), 6, "Monday");
    return std::array<std::string, 2>{std::move(text), std::move(edited)};
  }();
  return versions;
}

void replace_checked(benchmark::State& state) {
  const auto& versions = manuscripts();
  Scratch scratch(disk_dir());
  const fs::path target = scratch.path() / "manuscript.md";
  if (auto created = velloma::files::new_bytes(target, versions[0]); !scratch.ok() || !created) {
    state.SkipWithError("cannot create the manuscript");
    return;
  }
  // Each save must present the revision of what is on disk, so the value returned by one is kept
  // for the next.
  std::string revision = velloma::files::digest(versions[0]);
  // Version 0 is already on disk, so the first save writes version 1; the XOR below then switches
  // between them.
  std::size_t next = 1;
  for (auto _ : state) {
    auto saved = velloma::files::replace_binary(target, revision, versions[next]);
    if (!saved) {
      state.SkipWithError(saved.error().c_str());
      break;
    }
    revision = std::move(*saved);
    next ^= 1;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kManuscriptSize));
  state.SetLabel("replace_binary: " + scratch.where());
}

// What a save costs with no checks at all.
bool bare_save(const fs::path& target, const fs::path& temp, std::string_view bytes) {
  // O_EXCL fails if the temporary name exists. Each successful save renames it away, which frees
  // the name for the next.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The data is flushed before the rename, so the target name is not given to content that has yet
  // to reach the disk.
  const bool flushed = write_all(fd, bytes) && ::fsync(fd) == 0;
  ::close(fd);
  // A rename within one folder replaces the target in a single step; a reader sees the old file or
  // the new one.
  return flushed && ::rename(temp.c_str(), target.c_str()) == 0;
}

void replace_bare(benchmark::State& state) {
  const auto& versions = manuscripts();
  Scratch scratch(disk_dir());
  const fs::path target = scratch.path() / "manuscript.md";
  const fs::path temp = scratch.path() / ".manuscript.tmp";
  // This first save also proves the folder usable before timing starts.
  if (!scratch.ok() || !bare_save(target, temp, versions[0])) {
    state.SkipWithError("cannot create the manuscript");
    return;
  }
  std::size_t next = 1;
  for (auto _ : state) {
    if (!bare_save(target, temp, versions[next])) {
      state.SkipWithError("bare save failed");
      break;
    }
    next ^= 1;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kManuscriptSize));
  state.SetLabel("bare: " + scratch.where());
}

}  // namespace

BENCHMARK(digest_ours)->Name("digest_64MiB/ours")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(digest_b3sum)->Name("digest_64MiB/b3sum")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
// Real time is needed for both save benchmarks, since waiting for fsync uses hardly any CPU time.
BENCHMARK(replace_checked)
    ->Name("replace_5MiB/replace_binary")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(replace_bare)->Name("replace_5MiB/bare")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
