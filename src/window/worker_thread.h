#pragma once
// The thread the main window runs an upload on. The window can go while the upload still runs:
// it then asks the upload to end and gives it a few seconds, as every wait of an upload is
// bounded. An upload still running after that is stuck inside the system (a port driver that
// never lets go), and the process ends rather than stay on without a window, holding the port.
//
// Thread rules: everything here is called on the window thread.

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <utility>

namespace pyrelle {

class WorkerThread {
 public:
  // The exit status of a process ended because its upload did not end.
  static constexpr int kStuckExitStatus = 1;

  WorkerThread() = default;
  ~WorkerThread();  // joins a thread still running (see joinOrEndProcess)
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Runs `body` on a new thread. Throws std::system_error when no thread can be had.
  template <class Body>
  void start(Body body) {
    auto ended = std::make_shared<std::promise<void>>();
    ended_ = ended->get_future();
    thread_ = std::thread([body = std::move(body), ended]() mutable {
      body();
      ended->set_value();
    });
  }

  // Started and not joined yet.
  bool running() const { return thread_.joinable(); }

  // Joins a body that has returned or is about to.
  void join();

  // Waits at most `limit` for the body to return and joins it; when it has not returned by
  // then, ends the process at once with kStuckExitStatus.
  void joinOrEndProcess(std::chrono::milliseconds limit);

 private:
  std::thread thread_;
  std::future<void> ended_;
};

}  // namespace pyrelle
