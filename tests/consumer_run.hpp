// Running the programs a writer opens our files with (LibreOffice, poppler's
// tools, unzip) from the consumer tests, with the fonts the export uses.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.hpp"
#include "velm_fonts.hpp"

extern char** environ;

namespace velloma::test {

struct Ran {
  int status = -1;
  std::string out;
};

// Runs a program found on PATH with the project's fontconfig file; its
// standard output is kept (in `scratch`), its standard error dropped.
inline Ran run(const std::vector<std::string>& args, const std::filesystem::path& scratch) {
  const std::filesystem::path captured = scratch / "stdout.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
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
  std::vector<std::string> argv_copy = args;
  std::vector<char*> argv;
  for (auto& a : argv_copy) argv.push_back(a.data());
  argv.push_back(nullptr);

  Ran ran;
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << args[0];
    return ran;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ran.out = contents(captured);
  return ran;
}

}  // namespace velloma::test
