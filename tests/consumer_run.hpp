// Running the programs a writer opens our files with (LibreOffice, poppler's
// tools, unzip) from the consumer tests, with the fonts the export uses.
//
// A program's standard output and standard error are both kept, and
// `succeeded` is the one judge of a run: when the program fails or leaves an
// expected file missing, its message holds the command, how it ended and what
// it printed. A consumer can fail once on a fresh machine and pass on every
// rerun, so the first failure's message is often the only clue there is.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.hpp"
#include "velm_fonts.hpp"

extern char** environ;

namespace velloma::test {

struct Ran {
  std::vector<std::string> args;
  int start_error = 0;  // errno of a start that failed, else 0
  int status = -1;      // exit status; -1 when it did not exit by itself
  int signal = 0;       // the signal that ended it, else 0
  std::string out;
  std::string err;
};

// Runs a program found on PATH with the project's fontconfig file, its
// standard input empty, its standard output and error kept (through files in
// `scratch`). Judge the result with `succeeded`.
inline Ran run(const std::vector<std::string>& args, const std::filesystem::path& scratch) {
  const std::filesystem::path out = scratch / "stdout.txt";
  const std::filesystem::path err = scratch / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::string_view(*e).starts_with("FONTCONFIG_FILE=")) continue;
    env.emplace_back(*e);
  }
  env.push_back("FONTCONFIG_FILE=" + velloma::shim::fonts_conf_path());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  Ran ran;
  ran.args = args;
  std::vector<std::string> argv_copy = args;
  std::vector<char*> argv;
  for (auto& a : argv_copy) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  ran.start_error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (ran.start_error != 0) return ran;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) ran.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) ran.signal = WTERMSIG(status);
  ran.out = contents(out);
  ran.err = contents(err);
  return ran;
}

namespace consumer_detail {

// A poppler listing can run to megabytes; the end of a stream is where a
// program says why it stopped.
inline constexpr std::size_t kShownBytes = 4000;

inline std::string shown(std::string_view printed) {
  if (printed.empty()) return "(nothing)\n";
  std::string text;
  if (printed.size() > kShownBytes) {
    std::size_t from = printed.size() - kShownBytes;
    while (from < printed.size() && (static_cast<unsigned char>(printed[from]) & 0xC0) == 0x80) ++from;
    text = "(" + std::to_string(from) + " bytes before this left out)\n";
    printed.remove_prefix(from);
  }
  text += printed;
  if (!text.ends_with('\n')) text += '\n';
  return text;
}

inline std::string command_line(const std::vector<std::string>& args) {
  std::string line;
  for (const auto& a : args) {
    if (!line.empty()) line += ' ';
    const bool quote = a.empty() || a.find_first_of(" \t'\"") != std::string::npos;
    line += quote ? "'" + a + "'" : a;
  }
  return line;
}

}  // namespace consumer_detail

// Whether the program exited with status 0 and left every file of `outputs`.
// When not, the message says so and holds what it printed on both streams
// (the end of a long one).
inline ::testing::AssertionResult succeeded(const Ran& ran, const std::vector<std::filesystem::path>& outputs = {}) {
  std::ostringstream why;
  if (ran.start_error != 0) {
    why << "could not start: " << std::strerror(ran.start_error) << " (scripts/setup test installs the consumers)\n";
  } else if (ran.signal != 0) {
    why << "was ended by signal " << ran.signal << " (" << ::strsignal(ran.signal) << ")\n";
  } else if (ran.status != 0) {
    why << "exited with status " << ran.status << "\n";
  }
  if (ran.start_error == 0) {
    for (const auto& file : outputs) {
      std::error_code error;
      if (!std::filesystem::exists(file, error)) why << "left no " << file.native() << "\n";
    }
  }
  const std::string failures = why.str();
  if (failures.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\n" << consumer_detail::command_line(ran.args) << "\n"
                                       << failures << "its standard error:\n"
                                       << consumer_detail::shown(ran.err) << "its standard output:\n"
                                       << consumer_detail::shown(ran.out);
}

}  // namespace velloma::test
