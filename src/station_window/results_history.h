#pragma once
// The station window's list of the last results, newest first, with a filter by port, and
// their export as CSV. The store is read on a thread of this list's own, so a slow database
// (a server far away, a large file) never holds up the window.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "results/results_store.h"
#include "station_window/window_thread.h"

namespace pyrelle::station_window {

struct HistoryView {
  std::vector<results::AttemptRow> rows;  // newest first, at most ResultsHistory::kShown
  std::vector<std::string> ports;         // what the filter offers: the ports of the tiles, then
                                          // any other port the rows name
  std::string filter;                     // the port shown; "" for every port
  std::string source;                     // where the rows come from, for the list's title
  std::string error;                      // why they could not be read; "" when they could
};

class ResultsHistory {
 public:
  static constexpr std::size_t kShown = 100;
  // Window thread.
  using Show = std::function<void(const HistoryView&)>;
  // Window thread: "" when the file was written, else why not (one line).
  using Exported = std::function<void(const std::string& error)>;

  // `store` must outlive this list. Reads it at once.
  ResultsHistory(IWindowThread& thread, results::ResultsStore& store, std::string source,
                 Show show);
  // Waits for a read that runs; an export that has not run yet is dropped.
  ~ResultsHistory();
  ResultsHistory(const ResultsHistory&) = delete;
  ResultsHistory& operator=(const ResultsHistory&) = delete;

  // Window thread, all of them; each returns at once.
  void setTilePorts(std::vector<std::string> ports);
  void setFilter(std::string port);
  // Something new may be in the store: read it again.
  void refresh();
  // Every row of the filter's port (or of every port), in the order they started, to `path`.
  void exportCsv(std::string path, Exported done);

 private:
  struct Export {
    std::string path;
    std::string filter;
    Exported done;
  };
  // What the window thread and the reader share.
  struct Shared {
    std::mutex mutex;
    std::condition_variable wanted;
    bool readWanted = false;
    std::string filter;                 // for the next read
    std::vector<Export> exports;
    bool quit = false;
  };
  // Lives on the window thread: posted results reach the list only while it exists.
  struct Link {
    bool alive = true;
    Show show;
    std::vector<std::string> tilePorts;
    std::vector<std::string> rowPorts;  // ports the last read of every port named
    HistoryView last;
  };

  void run();
  void read(const std::string& filter);
  void write(const Export& job);
  static void present(Link& link, HistoryView view);

  IWindowThread& thread_;
  results::ResultsStore& store_;
  const std::string source_;
  Shared shared_;
  std::shared_ptr<Link> link_;
  std::thread reader_;
};

}  // namespace pyrelle::station_window
