/*
 * Reads and exports stored results on a thread of its own and hands the outcome to the window
 * thread. Calls leave their wishes in shared_ under its mutex and wake run(), which does one job
 * at a time with the mutex released. Outcomes are posted with a shared Link; its fields are
 * touched on the window thread only, so they need no lock.
 */
#include "station_window/results_history.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <fstream>

#include "cli/results_listing.h"
#include "cli/terminal.h"
#include "text/utf8.h"

namespace pyrelle::station_window {
namespace {

void addOnce(std::vector<std::string>& list, const std::string& name) {
  if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

results::RowFilter filterFor(const std::string& port) {
  results::RowFilter filter;
  // An empty port leaves the filter open to every port.
  if (!port.empty()) filter.ports = {port};
  return filter;
}

}  // namespace

ResultsHistory::ResultsHistory(IWindowThread& thread, results::ResultsStore& store,
                               std::string source, Show show)
    : thread_(thread), store_(store), source_(std::move(source)),
      link_(std::make_shared<Link>()) {
  link_->show = std::move(show);
  link_->last.source = source_;
  // Needs no lock, as the reader does not exist yet; starting it last lets it find everything set.
  shared_.readWanted = true;
  reader_ = std::thread([this] { run(); });
}

ResultsHistory::~ResultsHistory() {
  // Outcomes already posted hold their own share of the Link, find this false and touch nothing
  // else of the list.
  link_->alive = false;
  {
    std::lock_guard lock(shared_.mutex);
    shared_.quit = true;
  }
  shared_.wanted.notify_all();
  reader_.join();
}

void ResultsHistory::setTilePorts(std::vector<std::string> ports) {
  link_->tilePorts = std::move(ports);
  HistoryView view = link_->last;
  present(*link_, std::move(view));
}

void ResultsHistory::setFilter(std::string port) {
  // Set at once, so that a read still running for the old filter is dropped by present().
  link_->last.filter = port;
  {
    std::lock_guard lock(shared_.mutex);
    shared_.filter = std::move(port);
    shared_.readWanted = true;
  }
  shared_.wanted.notify_all();
}

void ResultsHistory::refresh() {
  {
    std::lock_guard lock(shared_.mutex);
    shared_.readWanted = true;
  }
  shared_.wanted.notify_all();
}

void ResultsHistory::exportCsv(std::string path, Exported done) {
  {
    std::lock_guard lock(shared_.mutex);
    // The filter is copied with the job: choosing another port afterwards does not change what is
    // exported.
    shared_.exports.push_back({std::move(path), link_->last.filter, std::move(done)});
  }
  shared_.wanted.notify_all();
}

void ResultsHistory::run() {
  std::unique_lock lock(shared_.mutex);
  for (;;) {
    shared_.wanted.wait(lock, [this] {
      return shared_.quit || shared_.readWanted || !shared_.exports.empty();
    });
    if (shared_.quit) return;
    // Exports go before a waiting read, one per turn; quit is looked at before each.
    if (!shared_.exports.empty()) {
      const Export job = std::move(shared_.exports.front());
      shared_.exports.erase(shared_.exports.begin());
      lock.unlock();
      write(job);
      lock.lock();
      continue;
    }
    // Requests that came meanwhile are answered by this one read.
    shared_.readWanted = false;
    const std::string filter = shared_.filter;
    lock.unlock();
    read(filter);
    lock.lock();
  }
}

void ResultsHistory::read(const std::string& filter) {
  results::Listing listing = store_.list(filterFor(filter));
  HistoryView view;
  view.filter = filter;
  view.source = source_;
  view.error = std::move(listing.error);
  std::vector<std::string> rowPorts;
  // Ports are gathered from all rows, before the cut to kShown, so the filter also offers those
  // whose rows are too old to show.
  for (const results::AttemptRow& row : listing.rows) addOnce(rowPorts, row.port);
  // The store lists oldest first, so the newest are at the end: of 250 rows, 150 to 249 are taken
  // and then reversed to start with 249.
  const auto shown = static_cast<std::ptrdiff_t>(std::min(listing.rows.size(), kShown));
  view.rows.assign(std::make_move_iterator(listing.rows.end() - shown),
                   std::make_move_iterator(listing.rows.end()));
  std::reverse(view.rows.begin(), view.rows.end());
  thread_.post([link = link_, view = std::move(view), rowPorts = std::move(rowPorts)]() mutable {
    if (!link->alive) return;
    // Only a read of every port tells which ports the store holds.
    if (view.filter.empty()) link->rowPorts = std::move(rowPorts);
    present(*link, std::move(view));
  });
}

void ResultsHistory::write(const Export& job) {
  results::Listing listing = store_.list(filterFor(job.filter));
  std::string error = listing.error;
  if (error.empty()) {
    std::ofstream file(pathFromUtf8(job.path), std::ios::binary | std::ios::trunc);
    file << cli::resultsCsv(listing.rows);
    file.close();
    // Checked after close(), so one test covers opening, writing and the last flush.
    if (!file) error = "cannot write " + job.path + ": " + cli::systemErrorText(errno);
  }
  thread_.post([link = link_, done = job.done, error = std::move(error)] {
    if (link->alive) done(error);
  });
}

void ResultsHistory::present(Link& link, HistoryView view) {
  // A read for another filter than the one chosen since is of no use.
  if (view.filter != link.last.filter) return;
  view.ports = link.tilePorts;
  // Tile ports keep their order and come first; a stored port that is also a tile is not repeated.
  for (const std::string& port : link.rowPorts) addOnce(view.ports, port);
  link.last = view;
  link.show(view);
}

}  // namespace pyrelle::station_window
