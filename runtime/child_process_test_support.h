// Test support for the tests that watch a child process while it runs: waits bounded
// by a time far beyond any run, a child killed with all it started, and a disk whose
// writes, creations and cuts can be made to wait or fail.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

namespace runtime::testing {

// How long a test waits for what it expects of a probe (a line, a file, its end)
// before it fails saying what did not come: far beyond any run on a loaded machine.
constexpr auto bound = std::chrono::seconds(120);

// Waits until `done` holds, at most `bound`; false, with a failure naming `what`, when
// the bound passed first.
inline bool wait_until(const std::function<bool()>& done, const std::string& what) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "waited " << bound.count() << " s in vain for " << what;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A child of the test in a process group of its own, so that one that outlives its
// bound is killed with everything it started.
class Child {
 public:
  // Runs `start` in a new child; it must exec or _exit.
  explicit Child(const std::function<void()>& start) {
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      start();
      _exit(127);
    }
  }
  ~Child() {
    if (!ended_) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // Whether the child has ended (its status then kept).
  bool ended() {
    if (!ended_ && waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    return ended_;
  }
  // The child's exit code once it has ended, at most `bound` from now: -1 when a
  // signal ended it or the bound passed (the child then killed, the test failed).
  int exit_code(const std::string& what) {
    if (!wait_until([this] { return ended(); }, "the end of " + what)) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
      ended_ = true;
      return -1;
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }
  int status() const { return status_; }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  bool ended_ = false;
};

// A disk that can be made to hang: the gate file system mounted at `mount` for as long
// as the object lives. `skip_reason` tells why there is none (built without
// libfuse3, or FUSE cannot be mounted here).
class HungDisk {
 public:
  explicit HungDisk(const std::filesystem::path& mount) : mount_(mount) {
#ifndef RUNTIME_GATE_FS_EXE
    skip_reason_ = "built without libfuse3: no file system whose writes can be made to wait";
#else
    std::filesystem::create_directories(mount);
    const std::filesystem::path log = mount.parent_path() / "gate_fs.log";
    server_ = std::make_unique<Child>([&] {
      std::freopen("/dev/null", "r", stdin);
      std::freopen(log.c_str(), "w", stdout);
      std::freopen(log.c_str(), "a", stderr);
      execl(RUNTIME_GATE_FS_EXE, RUNTIME_GATE_FS_EXE, mount.c_str(), static_cast<char*>(nullptr));
    });
    wait_until([&] { return server_->ended() || std::filesystem::exists(gate()); },
               "the gate file system");
    if (!std::filesystem::exists(gate())) {
      std::ifstream in(log);
      std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      skip_reason_ = "FUSE cannot be mounted here (/dev/fuse): " + said;
    }
#endif
  }
  ~HungDisk() {
    if (server_ == nullptr || server_->ended()) return;
    set_gate("open");
    kill(server_->pid(), SIGTERM);  // it unmounts on its way out
    server_->exit_code("the gate file system");
  }
  HungDisk(const HungDisk&) = delete;
  HungDisk& operator=(const HungDisk&) = delete;

  const std::string& skip_reason() const { return skip_reason_; }
  std::filesystem::path operator/(const char* name) const { return mount_ / name; }
  void hang() const { set_gate("closed"); }
  void recover() const { set_gate("open"); }
  // Only the creation of a file waits (a slow disk), or only a file's cut.
  void hold_creations() const { set_gate("creations"); }
  void hold_cuts() const { set_gate("cuts"); }
  // A file cannot be created, as on a disk with no inode left.
  void refuse_creations() const { set_gate("no-space"); }
  // How many writes, creations or cuts wait on the disk.
  int waiting() const {
    std::ifstream in(gate());
    std::string word;
    int count = -1;
    in >> word >> count;
    return count;
  }

 private:
  std::filesystem::path gate() const { return mount_ / ".gate"; }
  void set_gate(const char* state) const { std::ofstream(gate()) << state; }
  std::filesystem::path mount_;
  std::unique_ptr<Child> server_;
  std::string skip_reason_;
};

}  // namespace runtime::testing
