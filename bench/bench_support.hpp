// What the benchmark files share: scratch folders on a named kind of storage,
// the name of that storage for the report, and running a reference tool.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace velloma::bench {

namespace fs = std::filesystem;

inline std::string file_system(const fs::path& path) {
  struct statfs info{};
  if (::statfs(path.c_str(), &info) != 0) return "unknown file system";
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0x01021994: return "tmpfs";
    case 0xEF53: return "ext4";
    case 0x58465342: return "xfs";
    case 0x9123683E: return "btrfs";
    case 0x794C7630: return "overlayfs";
  }
  char text[48];
  std::snprintf(text, sizeof text, "file system 0x%lx", static_cast<unsigned long>(info.f_type));
  return text;
}

// A private directory, removed with everything in it when done.
class Scratch {
 public:
  explicit Scratch(const fs::path& parent) {
    std::string name = (parent / "velloma-bench-XXXXXX").string();
    if (::mkdtemp(name.data())) path_ = name;
  }
  ~Scratch() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  bool ok() const { return !path_.empty(); }
  const fs::path& path() const { return path_; }
  std::string where() const { return path_.string() + " (" + file_system(path_) + ")"; }

 private:
  fs::path path_;
};

// Beside the benchmark binary, so saves land on the disk the build lives on
// rather than on tmpfs.
inline fs::path disk_dir() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path("/var/tmp") : self.parent_path();
}

inline fs::path memory_dir() { return fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path(); }

// The exit status of a command found on the PATH, its output discarded (and
// its complaints too unless `keep_errors`); -1 when it cannot be started
// or does not exit by itself.
inline int run_quietly(std::vector<std::string> args, char* const* envp = environ, bool keep_errors = true) {
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (!keep_errors) ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp);
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace velloma::bench
