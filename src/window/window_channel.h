#pragma once
// Carries calls from a worker thread to the window thread, in the order they were posted.
// Closing it drops whatever has not run yet and everything posted later, and releases a worker
// that waits in call(), so the window can go away while an upload still runs.
//
// The channel keeps its own queue and hands the window thread one batch at a time, so a fast
// worker costs one toolkit event per batch rather than one per report, and the window still
// paints and takes input between batches. Replacements of the log that the window has not yet
// run are merged: only the newest text of such a run is ever visible.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "window/window_services.h"

namespace pyrelle {

// How an action relates to the log's whole text.
enum class ChannelAction {
  Ordered,         // may read or change the log (appends, the completion, boxes): nothing merges
                   // across it
  LogReplacement,  // sets the whole log: an earlier replacement still queued, with only
                   // LogNeutral actions after it, is dropped
  LogNeutral,      // neither reads nor changes the log (the progress bar)
};

class WindowChannel {
 public:
  explicit WindowChannel(IWindowServices& services);
  ~WindowChannel();  // closes
  WindowChannel(const WindowChannel&) = delete;
  WindowChannel& operator=(const WindowChannel&) = delete;

  // Any thread. `action` runs on the window thread after every action posted before it (save
  // replacements merged away), unless the channel has been closed by then.
  void post(std::function<void()> action, ChannelAction kind = ChannelAction::Ordered);

  // Any thread but the window thread: posts `action` and waits until it has run or the channel
  // has closed. True when it ran.
  bool call(std::function<void()> action);

  // Window thread. Idempotent. After it returns the services are not used again from here.
  void close();

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
    std::deque<std::function<void()>> queue;  // an empty function: merged away
    std::uint64_t frontNumber = 0;            // posting number of queue.front()
    bool batchPosted = false;                 // a drain is on its way to the window thread
    bool replacementQueued = false;           // queue holds a replacement that may be merged
    std::uint64_t replacementNumber = 0;      // ... and this is its posting number
  };

  // Window thread: runs what was queued when it started, then hands over the rest.
  static void drain(const std::shared_ptr<State>& state, IWindowServices& services);
  // Under the state's lock.
  static void postBatch(const std::shared_ptr<State>& state, IWindowServices& services);

  IWindowServices& services_;
  std::shared_ptr<State> state_;  // shared with batches still queued in the toolkit
};

}  // namespace pyrelle
