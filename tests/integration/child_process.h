/*
 * Forks and executes a program with its two output streams on pipes, and gives each pipe a reader
 * thread that splits the bytes into lines. Both readers append under one mutex and signal one
 * condition variable, which the waiting calls sleep on between checks. The exit status is
 * collected by polling and then kept, because a child can be reaped only once. Destruction kills a
 * child whose status has not been collected and joins the readers.
 */
#pragma once
// A program run as a child process with an environment of its own; its
// standard output and error are collected line by line while it runs.
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velk::testing {

class ChildProcess {
 public:
  // Starts `program` with `args` and exactly the variables of `env`.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> argv_s{program};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<std::string> env_s;
    for (const auto& [k, v] : env) env_s.push_back(k + "=" + v);
    // These pointers refer into argv_s and env_s, so both vectors must be complete before this
    // point and stay unchanged until execve. Building them before fork also keeps allocation out
    // of the child, where another thread's heap lock could be held forever.
    std::vector<char*> argv, envp;
    for (auto& s : argv_s) argv.push_back(s.data());
    for (auto& s : env_s) envp.push_back(s.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(err[1], 2);
      close(out[0]);
      close(out[1]);
      close(err[0]);
      close(err[1]);
      execve(program.c_str(), argv.data(), envp.data());
      // Reached only when execve fails; _exit skips the exit handlers and stdio buffers copied
      // from the parent. wait_exit then reports 127.
      _exit(127);
    }
    // The parent must give up its write ends, or the readers would never see end of file and
    // joining them would hang.
    close(out[1]);
    close(err[1]);
    readers_.emplace_back([this, fd = out[0]] { read_lines(fd, out_); });
    readers_.emplace_back([this, fd = err[0]] { read_lines(fd, err_); });
  }

  ~ChildProcess() {
    if (!status_) {
      kill(pid_, SIGKILL);
      (void)wait_exit(std::chrono::seconds(30));
    }
    for (auto& t : readers_)
      if (t.joinable()) t.join();
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int signo) const { kill(pid_, signo); }

  // The exit status once the process has ended by itself (-signal when a
  // signal killed it); nullopt when it still runs after `limit`.
  std::optional<int> wait_exit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!status_) {
      int st = 0;
      const pid_t r = waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        // An exit with code 3 is stored as 3, a death by SIGKILL as -9.
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
        break;
      }
      if (std::chrono::steady_clock::now() >= end) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Joining before returning means the output read up to end of file is already in the line
    // vectors. Later calls find the threads no longer joinable.
    for (auto& t : readers_)
      if (t.joinable()) t.join();
    return status_;
  }

  std::vector<std::string> out_lines() const {
    std::lock_guard l(m_);
    return out_;
  }
  std::vector<std::string> err_lines() const {
    std::lock_guard l(m_);
    return err_;
  }
  // Lines of standard output that contain `text`.
  int count_out(const std::string& text) const {
    std::lock_guard l(m_);
    int n = 0;
    for (const auto& line : out_) n += line.find(text) != std::string::npos;
    return n;
  }
  // Waits until pred() holds over the output so far (checked at every line).
  bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      // pred runs without m_ held, since count_out and the other readers lock that non-recursive
      // mutex themselves. A notification that falls between this check and the wait is missed,
      // which the 100 ms timeout makes up for.
      if (pred()) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::unique_lock l(m_);
      cv_.wait_for(l, std::chrono::milliseconds(100));
    }
  }
  bool wait_for_line(const std::string& text, std::chrono::milliseconds limit) {
    return wait_until([&] { return count_out(text) > 0; }, limit);
  }
  std::string dump() const {
    std::lock_guard l(m_);
    std::string s = "--- stdout\n";
    for (const auto& line : out_) s += line + "\n";
    s += "--- stderr\n";
    for (const auto& line : err_) s += line + "\n";
    return s;
  }

 private:
  void read_lines(int fd, std::vector<std::string>& into) {
    std::string partial;
    char buf[4096];
    for (;;) {
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      partial.append(buf, static_cast<std::size_t>(n));
      std::size_t nl;
      // A read may end mid-line: "ab\ncd" stores "ab" and keeps "cd" until more bytes or end of
      // file arrive.
      while ((nl = partial.find('\n')) != std::string::npos) {
        std::lock_guard l(m_);
        into.push_back(partial.substr(0, nl));
        partial.erase(0, nl + 1);
        cv_.notify_all();
      }
    }
    if (!partial.empty()) {
      std::lock_guard l(m_);
      into.push_back(partial);
      cv_.notify_all();
    }
    close(fd);
  }

  pid_t pid_ = -1;
  std::optional<int> status_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> out_, err_;
  std::vector<std::thread> readers_;
};

}  // namespace velk::testing
