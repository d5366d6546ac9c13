/*
 * Uploads to boards on several serial ports at once, retries failed attempts and reports to an
 * observer. Sightings reach onSightings(), which tells each slot's PortMachine what came or went;
 * loop() asks that machine when a try is due and hands it to the slot's own thread, where runTry()
 * uploads and judges the ending. Slots, totals and the stop flag are shared under mutex_, which is
 * let go during an upload and a store write; wake_ makes loop() look again after a change. The
 * observer hears through events_. handOverDone() belongs before start(), and wait() returns the
 * totals once loop() has ended.
 */
#include "station/station_engine.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <sstream>
#include <utility>

#include "cli/log_renderer.h"
#include "cli/result_row.h"
#include "station/port_watcher.h"
#include "upload/status_report.h"
#include "upload/upload_worker.h"

namespace pyrelle::station {
namespace {

using SystemClock = std::chrono::system_clock;

// A view needs no more than this many progress updates a second per port.
constexpr auto kProgressInterval = std::chrono::milliseconds(50);

// Strips every trailing newline, not just one, so "denied\n\n" gives "denied"; empty text stays
// empty.
std::string withoutNewline(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Default stream formatting drops needless zeros: 2.0 gives "2" and 0.5 gives "0.5", where
// std::to_string would give "2.000000".
std::string secondsText(double seconds) {
  std::ostringstream text;
  text << seconds;
  return text.str();
}

// Fractions survive down to the clock's tick, where the cast truncates: 0.5 becomes half a second,
// not zero.
Clock::duration durationOf(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

// What one attempt at a board did.
struct AttemptFacts {
  cli::PortResult result = cli::PortResult::DeviceError;
  int exitStatus = 1;
  std::string deviceCode;
  std::string message;  // the closing line of its log
  std::int64_t recordsSent = 0;
  int attempt = 1;
  std::chrono::system_clock::time_point started;
  std::chrono::system_clock::time_point ended;
  std::string log;  // the attempt's whole log, as the window would show it
};

// Held through a unique_ptr in slots_, so its address stays put while slots_ grows; the port's
// thread and the sink of a running try keep references to it.
struct StationEngine::Slot {
  explicit Slot(PortRules rules) : machine(rules) {}

  PortStatus status;  // id, name, device and adapter; the rest is filled in by snapshot()
  cli::PortChoice port;
  PortMachine machine;
  std::optional<UploadProgress> progress;
  // The last open error told to the observer. runTry() compares against it to stay quiet on
  // repeats, and onSightings() clears it when the port appears.
  std::string problem;
  std::shared_ptr<const BoardResult> lastBoard;

  // The port's own thread runs its tries, one at a time; it lives as long as the station, so
  // that a port tried every few seconds does not start a thread each time.
  std::thread worker;
  // Waited on with the engine's mutex_; tryAsked and quit are the conditions it signals.
  std::condition_variable tryWanted;
  bool tryAsked = false;
  bool quit = false;
  bool working = false;  // a try was asked for and has not yet handed back its port
  cli::PortChoice tryPort;
  PortRef tryRef;
  // Made anew by startTry() for each try, so an abort asked of one try cannot carry over to the
  // next.
  std::shared_ptr<UploadAbort> abort;
  Clock::time_point tryStarted{};

  // The board in progress.
  Clock::time_point boardStarted{};
  std::string boardLog;
  bool boardKept = true;
  // Written by keepAttempt() only for tries that count as attempts; finishBoard() builds the
  // board's result from it and the two texts below.
  AttemptFacts lastAttempt;
  std::string lastFailure;
  std::string lastSentence;
};

// The sink of one try: the log is held until a device answers, so that a try on which no
// board answered shows nothing; from the first answer on, it goes to the observer as it grows.
class StationEngine::TrySink final : public IUploadSink {
 public:
  TrySink(StationEngine& engine, Slot& slot, PortRef port)
      : engine_(engine), slot_(slot), port_(std::move(port)),
        log_([this](std::string_view text) { piece(text); }) {}

  void onLogSet(std::string text) override { log_.setLog(text); }
  void onLogSetWithProgress(std::string text, const UploadProgress& progress) override {
    log_.setLog(text, progressLineText(progress));
  }
  void onLogAppend(std::string text) override { log_.appendLog(text); }
  void onProgressStep(const UploadProgress& progress) override {
    // Taken before the throttle below, so the count is right even for steps that are not shown.
    recordsSent_ = progress.record;
    if (!answered_) {
      // The header goes out once the device accepted program mode: a board is there.
      answered_ = true;
      // Must come before release(): beginBoard() empties boardLog for a new board, and would wipe
      // the held text had it already been added.
      engine_.boardAnswered(slot_);
      release();
    }
    const auto now = Clock::now();
    // With the last update shown at 0 ms, a step at 20 ms is dropped and one at 60 ms is shown.
    // The step of the last record passes whatever the time, so a view ends on the full count.
    if (now - lastProgress_ < kProgressInterval && progress.record < progress.records) return;
    lastProgress_ = now;
    engine_.showProgress(slot_, progress);
  }
  void onProgressReset() override {}
  void showMessageBox(const MessageBoxRequest& box) override { say(box.text + "\n"); }
  void onPortErrorDetail(const std::string& detail) override {
    // Kept apart from the log because a try that never gets released drops its held notes;
    // runTry() reads the detail from here instead.
    problem_ = detail;
    say(detail + "\n");
  }
  void onUploadComplete(bool success) override {
    // The renderer finishes first, so anything it still gives out comes before the result line.
    // That line goes straight to piece(): the observer and boardLog get it, but logText() does
    // not.
    log_.finish();
    piece(success ? "\nResult: Success!\n" : "\nResult: failed... see above errors.\n");
  }

  bool answered() const { return answered_; }
  std::int64_t recordsSent() const { return recordsSent_; }
  const std::string& logText() const { return log_.text(); }
  const std::string& problem() const { return problem_; }

  // The try is an attempt at a board: what was held goes out.
  void release() {
    // A second call finds nothing held and does nothing, so runTry() may call this after
    // onProgressStep() has. logPiece() takes mutex_, so the caller must not hold it.
    released_ = true;
    if (!heldLog_.empty()) engine_.logPiece(slot_, port_, heldLog_);
    for (const std::string& note : heldNotes_) engine_.events_.post(noteEvent(note));
    heldLog_.clear();
    heldNotes_.clear();
  }

 private:
  EventQueue::Event noteEvent(std::string text) const {
    // Copies the port and text into the event, which then needs nothing from this sink; the sink
    // lives only as long as its try.
    return [port = port_, text = std::move(text)](StationObserver& observer) {
      observer.note(port, text);
    };
  }
  void piece(std::string_view text) {
    if (released_) {
      engine_.logPiece(slot_, port_, std::string(text));
    } else {
      heldLog_.append(text);
    }
  }
  void say(std::string text) {
    if (released_) {
      engine_.events_.post(noteEvent(std::move(text)));
    } else {
      heldNotes_.push_back(std::move(text));
    }
  }

  StationEngine& engine_;
  Slot& slot_;
  PortRef port_;
  cli::LogRenderer log_;
  bool answered_ = false;
  bool released_ = false;
  std::string heldLog_;
  std::vector<std::string> heldNotes_;
  std::string problem_;
  std::int64_t recordsSent_ = 0;
  Clock::time_point lastProgress_{};
};

StationEngine::StationEngine(StationSetup setup, StationObserver& observer)
    : setup_(std::move(setup)), events_(observer) {
  // The rules must be complete before the first slotFor() below, because each slot's machine is
  // given them when it is made. A plan with 0 attempts still gets 1.
  rules_.attempts = std::max(1, setup_.plan.attempts);
  rules_.retryDelay = durationOf(setup_.plan.retryDelaySeconds);
  if (setup_.rearmAfterSeconds) rules_.rearmAfter = durationOf(*setup_.rearmAfterSeconds);
  // Ports named outright are shown from the start, there or not.
  std::lock_guard lock(mutex_);
  for (const cli::PortChoice& port : setup_.ports) {
    // A pattern names no single port, so it gets no slot here; slots for its matches are made when
    // they are sighted.
    if (!port.pattern) publish(slotFor(port));
  }
}

StationEngine::~StationEngine() {
  // Not joinable when start() never ran, when it threw, or when wait() has already been called;
  // there is nothing to stop then.
  if (loop_.joinable()) {
    stop(0);
    wait();
  }
}

void StationEngine::handOverDone(std::vector<std::string> ports) {
  std::lock_guard lock(mutex_);
  // Used up by the first onSightings(), which clears what it did not match, so names handed over
  // later than that apply only to the next look.
  donePorts_.insert(ports.begin(), ports.end());
}

void StationEngine::start() {
  {
    std::lock_guard lock(mutex_);
    started_ = true;
  }
  loop_ = std::thread([this] { loop(); });
  try {
    watcher_ = std::make_unique<PortWatcher>(
        setup_.ports, [this](std::vector<PortSighting> found) { onSightings(std::move(found)); });
  } catch (...) {
    // The loop is already running when the watcher fails. It has to be joined before the exception
    // leaves, since destroying a joinable std::thread ends the program.
    stop(0);
    loop_.join();
    throw;
  }
}

StationTotals StationEngine::wait() {
  if (loop_.joinable()) loop_.join();
  // Done without the lock: the watcher's destructor joins its thread, which may be waiting for
  // mutex_ in onSightings(). The events are drained only after that, when neither the loop nor the
  // watcher can post more.
  watcher_.reset();
  events_.drain();
  std::lock_guard lock(mutex_);
  return totals_;
}

void StationEngine::stop(int signal) {
  {
    std::lock_guard lock(mutex_);
    // The first stop decides the signal, and with it the exit status of interrupted attempts; a
    // later call only asks the running tries to abort again.
    if (!stopping_) signal_ = signal;
    stopping_ = true;
    abortTries();
  }
  wake_.notify_all();
}

std::vector<std::string> StationEngine::rearmAll() {
  std::vector<std::string> names;
  {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    for (auto& slot : slots_) {
      // Once stopping, no port is rearmed and the returned list is empty; otherwise it names just
      // the ports whose machine accepted.
      if (stopping_ || !slot->machine.rearm(now)) continue;
      names.push_back(slot->status.name);
      publish(*slot);
    }
  }
  wake_.notify_all();
  return names;
}

bool StationEngine::rearm(std::size_t port) {
  bool rearmed = false;
  {
    std::lock_guard lock(mutex_);
    // `port` is the id from PortStatus, which is the index into slots_; an unknown id gives false.
    if (port < slots_.size() && !stopping_) {
      rearmed = slots_[port]->machine.rearm(Clock::now());
      if (rearmed) publish(*slots_[port]);
    }
  }
  wake_.notify_all();
  return rearmed;
}

std::vector<PortStatus> StationEngine::ports() const {
  std::lock_guard lock(mutex_);
  std::vector<PortStatus> ports;
  for (const auto& slot : slots_) ports.push_back(snapshot(*slot));
  return ports;
}

StationTotals StationEngine::totals() const {
  std::lock_guard lock(mutex_);
  return totals_;
}

int StationEngine::signal() const {
  std::lock_guard lock(mutex_);
  return signal_;
}

StationEngine::Slot& StationEngine::slotFor(const cli::PortChoice& port) {
  // Called with the lock held. A known name returns its slot unchanged, even if `port` differs in
  // other fields; onSightings() updates those itself.
  if (const auto found = byName_.find(port.name); found != byName_.end()) {
    return *slots_[found->second];
  }
  auto slot = std::make_unique<Slot>(rules_);
  // The id is the index the slot is about to get, so it must be read before the push_back below.
  // rearm() relies on the two being equal.
  slot->status.id = slots_.size();
  slot->status.name = port.name;
  slot->port = port;
  byName_[port.name] = slot->status.id;
  slots_.push_back(std::move(slot));
  return *slots_.back();
}

void StationEngine::onSightings(std::vector<PortSighting> found) {
  {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    std::set<std::size_t> seen;
    for (PortSighting& sighting : found) {
      Slot& slot = slotFor(sighting.port);
      seen.insert(slot.status.id);
      // Gone and back since the last look, or now another device: unplugged meanwhile.
      if (slot.machine.present() && (sighting.renewed || sighting.device != slot.status.device)) {
        // Has to run before status.device and status.adapter are overwritten: a board that ends
        // here takes its device and serial from them.
        portGone(slot);
      }
      // A port that stayed where it was keeps its state; without this, each change on some other
      // port would make it appear anew.
      if (slot.machine.present()) continue;
      slot.port = std::move(sighting.port);
      slot.status.device = sighting.device;
      slot.status.adapter = cli::usbAdapterOf(sighting.device);
      slot.problem.clear();
      // erase() both tests and uses up the mark, so a port handed over as done counts as done for
      // one appearance only.
      if (donePorts_.erase(slot.status.name) > 0) {
        slot.machine.appearedDone(now);
      } else {
        slot.machine.appeared(now);
      }
      publish(slot);
    }
    for (auto& slot : slots_) {
      // `found` is the whole list, so a slot that is present but not in it has lost its port.
      if (seen.count(slot->status.id) > 0 || !slot->machine.present()) continue;
      portGone(*slot);
      publish(*slot);
    }
    // Handed-over ports count only at the first look: one plugged in later has a new board.
    donePorts_.clear();
  }
  wake_.notify_all();
}

// Called with the lock held. A try on the line is called off (its board, if any, ends when
// the try does); a board waiting for its next attempt ends with its last one.
void StationEngine::portGone(Slot& slot) {
  // Read before vanished(), which may change what the machine answers. A busy board is left out
  // because runTry() finishes it when the aborted try returns.
  const bool boardBetweenAttempts = slot.machine.boardBegun() && !slot.machine.busy();
  if (slot.machine.vanished()) slot.abort->request();
  if (boardBetweenAttempts) finishBoard(slot);
}

bool StationEngine::newBoardsAllowed() const {
  // A limit of 0 means none. With a limit of 3, two boards begun still allow a new one and three
  // do not.
  return setup_.maxBoards == 0 || boardsBegun_ < setup_.maxBoards;
}

bool StationEngine::boardsInProgress() const {
  // Counts boards waiting between two attempts too, so reaching the limit does not cut off their
  // retries.
  return std::any_of(slots_.begin(), slots_.end(),
                     [](const auto& slot) { return slot->machine.boardBegun(); });
}

void StationEngine::abortTries() {
  for (auto& slot : slots_) {
    // Called with the lock held. `working` implies that startTry() has set `abort`, so the pointer
    // is not null here.
    if (slot->working) slot->abort->request();
  }
}

void StationEngine::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    const bool anyWorking =
        std::any_of(slots_.begin(), slots_.end(), [](const auto& slot) { return slot->working; });
    if (stopping_) {
      // When a stop is under way, the loop stays until the last try has handed back its port; each
      // runTry() wakes it at its end.
      if (!anyWorking) break;
    } else if (setup_.maxBoards > 0 && !newBoardsAllowed() && !boardsInProgress()) {
      // --max-boards: every board that began is done; tries still waiting for one end.
      stopping_ = true;
      abortTries();
      continue;
    }
    const auto now = Clock::now();
    std::optional<Clock::time_point> next;
    for (auto& slot : slots_) {
      PortMachine& machine = slot->machine;
      if (stopping_ || slot->working) continue;
      if (machine.rearmDue(now)) {
        machine.rearm(now);
        publish(*slot);
      }
      // At the limit, ports without a board are passed over, while a port whose board has begun
      // may still make its next attempt.
      if (!machine.boardBegun() && !newBoardsAllowed()) continue;
      if (machine.due(now)) {
        startTry(*slot);
        continue;
      }
      // Keeps the earliest time of all idle ports: with wakes due in 5 s and 2 s, the loop sleeps
      // 2 s. A port whose try just started needs no time, as runTry() wakes the loop.
      if (const auto at = machine.wakeAt(); at && (!next || *at < *next)) next = at;
    }
    if (next) {
      // An early or spurious wake does no harm, because each pass works everything out again from
      // the slots.
      wake_.wait_until(lock, *next);
    } else {
      wake_.wait(lock);
    }
  }
  for (auto& slot : slots_) {
    slot->quit = true;
    slot->tryWanted.notify_all();
  }
  // The port threads need mutex_ to see `quit`, so joining them with it held would never end.
  lock.unlock();
  for (auto& slot : slots_) {
    if (slot->worker.joinable()) slot->worker.join();
  }
  lock.lock();
  // A board between two attempts when the station stopped ends with its last attempt.
  for (auto& slot : slots_) {
    if (slot->machine.boardBegun()) {
      // Only the board's result turns into Interrupted; the row already stored for that attempt
      // keeps the attempt's own result.
      slot->lastAttempt.result = cli::PortResult::Interrupted;
      slot->lastAttempt.exitStatus = cli::exitStatusOf(cli::PortResult::Interrupted, signal_);
      finishBoard(*slot);
    }
  }
  ended_ = true;
}

void StationEngine::startTry(Slot& slot) {
  slot.machine.tryStarted();
  slot.abort = std::make_shared<UploadAbort>();
  slot.progress.reset();
  slot.working = true;
  slot.tryStarted = Clock::now();
  // Copies, because onSightings() may change the slot's port and device while the try is still
  // running.
  slot.tryPort = slot.port;
  slot.tryRef = slot.status.ref();
  // Set under the lock before the notify, so a thread started just below finds the try even if it
  // was not yet waiting.
  slot.tryAsked = true;
  publish(slot);
  if (!slot.worker.joinable()) slot.worker = std::thread([this, &slot] { portThread(slot); });
  slot.tryWanted.notify_one();
}

void StationEngine::portThread(Slot& slot) {
  std::unique_lock lock(mutex_);
  for (;;) {
    slot.tryWanted.wait(lock, [&] { return slot.tryAsked || slot.quit; });
    // Quit counts only when no try is asked for, so a try that was handed over is always run and
    // `working` is cleared again.
    if (!slot.tryAsked) return;
    slot.tryAsked = false;
    const cli::PortChoice port = slot.tryPort;
    const PortRef ref = slot.tryRef;
    lock.unlock();
    runTry(slot, port, ref);
    lock.lock();
  }
}

void StationEngine::boardAnswered(Slot& slot) {
  std::lock_guard lock(mutex_);
  beginBoard(slot);
  publish(slot);
}

// Called with the lock held.
void StationEngine::beginBoard(Slot& slot) {
  // Later attempts at the same board skip this, so three attempts count as one board with one
  // joined log. Its time runs from the start of the try that first got an answer, not from the
  // answer.
  if (!slot.machine.boardBegun()) {
    ++boardsBegun_;
    slot.boardStarted = slot.tryStarted;
    slot.boardLog.clear();
    slot.boardKept = true;
  }
  slot.machine.answered();
}

void StationEngine::logPiece(Slot& slot, const PortRef& port, std::string text) {
  {
    std::lock_guard lock(mutex_);
    // boardLog gets its copy before the text is moved into the event. The lock is taken here, so
    // callers must not hold it.
    slot.boardLog += text;
  }
  events_.post([port, text = std::move(text)](StationObserver& observer) {
    observer.logText(port, text);
  });
}

void StationEngine::showProgress(Slot& slot, const UploadProgress& progress) {
  std::lock_guard lock(mutex_);
  slot.progress = progress;
  publish(slot);
}

void StationEngine::runTry(Slot& slot, cli::PortChoice port, PortRef ref) {
  const cli::UploadPlan& plan = setup_.plan;
  TrySink sink(*this, slot, ref);
  AttemptFacts facts;
  facts.started = SystemClock::now();
  // Blocks for the whole upload on the port's thread, without the lock, since the sink's callbacks
  // take it themselves.
  const UploadResult result = cli::uploadOnce(plan, port, sink, slot.abort);
  facts.ended = SystemClock::now();

  std::unique_lock lock(mutex_);
  facts.result = cli::portResultOf(result.ending);
  // A try that fails after a stop counts as interrupted, whatever ended it; one that still
  // succeeded stays a success.
  if (facts.result != cli::PortResult::Success && stopping_) {
    facts.result = cli::PortResult::Interrupted;
  }
  facts.exitStatus = cli::exitStatusOf(facts.result, signal_);
  // Silence, or bytes that make no reply, before the header: nothing answered.
  const bool answered = sink.answered() || result.recordNumber > 0 ||
                        (result.ending != UploadEnding::NoAnswer &&
                         result.ending != UploadEnding::PortError);
  // NoAnswer at record 0 without a progress step gives `answered` false; the same ending at record
  // 7 gives true, as does an ending other than NoAnswer and PortError.
  const TryEnding ending{facts.result, answered};
  // Covers a board that answered without ever causing a progress step. It comes before judge() and
  // before release(), so the board exists when its verdict and its held log arrive.
  if (answered) beginBoard(slot);
  const TryVerdict verdict = slot.machine.judge(ending);
  // Taken under the lock, so that the stored row does not read the slot while onSightings() may be
  // changing it.
  const PortStatus status = snapshot(slot);
  lock.unlock();

  if (verdict.row) {
    sink.release();
    facts.deviceCode = result.deviceCode;
    facts.log = sink.logText();
    facts.message = cli::closingLine(facts.log);
    facts.recordsSent = sink.recordsSent();
    facts.attempt = verdict.attempt;
    keepAttempt(slot, status, result, facts, verdict);
    lock.lock();
  } else {
    // A port that cannot be opened is told once, not at every try.
    const std::string problem =
        result.ending == UploadEnding::PortError ? withoutNewline(sink.problem()) : std::string();
    lock.lock();
    // The same error on three tries gives one note. A try that ends otherwise sets the problem to
    // empty, so the error is told again if it returns.
    if (problem != slot.problem) {
      slot.problem = problem;
      if (!problem.empty()) {
        std::string text = "cannot open the port: " + problem + "\n" +
                           cli::failureNote(result, plan) + "the port is tried again every " +
                           secondsText(plan.retryDelaySeconds) + " s\n";
        events_.post([ref, text = std::move(text)](StationObserver& observer) {
          observer.note(ref, text);
        });
      }
    }
  }
  // The time is read after the attempt was stored, so a slow store does not eat into the delay
  // given to the machine.
  slot.machine.tryEnded(ending, Clock::now());
  // keepAttempt() has filled lastAttempt by now. A try without a row never ends a board, and a
  // board with attempts left is still begun and goes on.
  if (verdict.row && !slot.machine.boardBegun()) finishBoard(slot);
  // Cleared last: until then the loop neither starts another try on this port nor ends.
  slot.working = false;
  publish(slot);
  lock.unlock();
  wake_.notify_all();
}

// An attempt at a board: told, kept in the results store, and remembered for the board's
// result. Runs on the try's thread without the lock, so a slow store delays only this port.
void StationEngine::keepAttempt(Slot& slot, const PortStatus& status, const UploadResult& result,
                                const AttemptFacts& facts, const TryVerdict& verdict) {
  const cli::UploadPlan& plan = setup_.plan;
  const PortRef ref = status.ref();
  const auto tell = [&](std::string text) {
    events_.post([ref, text = std::move(text)](StationObserver& observer) {
      observer.note(ref, text);
    });
  };
  const std::string failure =
      facts.result == cli::PortResult::Interrupted ? std::string() : cli::failureNote(result, plan);
  if (!failure.empty()) tell(failure);
  // Without a store there is nothing to lose, so the attempt counts as kept.
  const bool kept = setup_.store == nullptr || setup_.store->record(rowOf(status, facts));
  if (!kept) tell("the result of attempt " + std::to_string(facts.attempt) + " could not be kept\n");
  if (!verdict.final) {
    tell(std::string(cli::resultWord(facts.result)) + " on attempt " +
         std::to_string(facts.attempt) + " of " + std::to_string(rules_.attempts) +
         "; trying again in " + secondsText(plan.retryDelaySeconds) + " s\n");
  }
  std::string sentence;
  if (!facts.deviceCode.empty() && facts.result != cli::PortResult::Success) {
    // With 100 records, a code at record 99 is explained as one from the transfer, and at record
    // 100 as one from the final phase.
    const bool final = result.recordNumber >= static_cast<std::uint64_t>(plan.recordCount);
    sentence = statusReportText(facts.deviceCode,
                                final ? ReportPhase::Final : ReportPhase::Transfer,
                                result.recordNumber);
  }
  std::lock_guard lock(mutex_);
  slot.lastAttempt = facts;
  slot.lastFailure = withoutNewline(failure);
  slot.lastSentence = std::move(sentence);
  if (!kept) {
    // One attempt that was not stored marks the whole board as not kept, while `unkept` counts
    // attempts, not boards.
    slot.boardKept = false;
    ++totals_.unkept;
  }
}

// The attempt as the results store keeps it: the conversion single runs use too.
results::AttemptRow StationEngine::rowOf(const PortStatus& port, const AttemptFacts& facts) const {
  // Reads only setup_ and its arguments, because keepAttempt() calls it without the lock.
  cli::PortOutcome attempt;
  attempt.port = port.name;
  attempt.device = port.device;
  attempt.result = facts.result;
  attempt.exitStatus = facts.exitStatus;
  attempt.deviceCode = facts.deviceCode;
  attempt.message = facts.message;
  attempt.recordsSent = static_cast<std::size_t>(facts.recordsSent);
  attempt.attempts = facts.attempt;
  attempt.log = facts.log;
  return cli::attemptRow({.station = setup_.stationName, .image = setup_.image}, attempt,
                         facts.attempt, facts.started, facts.ended, port.adapter.serial);
}

// Called with the lock held: the board's result is final.
void StationEngine::finishBoard(Slot& slot) {
  const AttemptFacts& last = slot.lastAttempt;
  auto board = std::make_shared<BoardResult>();
  board->port = slot.status.ref();
  board->device = slot.status.device;
  board->adapterSerial = slot.status.adapter.serial;
  board->result = last.result;
  board->exitStatus = last.exitStatus;
  board->deviceCode = last.deviceCode;
  board->deviceSentence = slot.lastSentence;
  board->failure = slot.lastFailure;
  board->message = last.message;
  board->recordsSent = last.recordsSent;
  board->records = setup_.plan.recordCount;
  board->attempts = last.attempt;
  board->seconds = std::chrono::duration<double>(Clock::now() - slot.boardStarted).count();
  board->ended = last.ended;
  // Moved to spare a copy of a long log; the clear() below gives the moved-from string a known,
  // empty state.
  board->log = std::move(slot.boardLog);
  board->kept = slot.boardKept;
  slot.boardLog.clear();
  // The slot and the event share this one result, and it is not changed after this point.
  slot.lastBoard = board;

  ++totals_.boards;
  switch (last.result) {
    case cli::PortResult::Success: ++totals_.succeeded; break;
    case cli::PortResult::Interrupted: ++totals_.interrupted; break;
    // Any result other than success and interruption counts as failed, so the three counters add
    // up to `boards`.
    default: ++totals_.failed; break;
  }
  // The totals are copied after counting, so the observer sees them with this board included, even
  // if others finish before the event runs.
  events_.post([board, totals = totals_](StationObserver& observer) {
    observer.boardFinished(*board, totals);
  });
}

PortStatus StationEngine::snapshot(const Slot& slot) const {
  PortStatus status = slot.status;
  const PortMachine& machine = slot.machine;
  status.phase = machine.phase();
  // Tries are numbered only while waiting for a board; once one has begun, this is 0 and `attempt`
  // tells the progress.
  status.tryNumber = machine.boardBegun() ? 0 : machine.tries();
  status.attempt = machine.attempt();
  // Outside an upload the last progress stays in the slot but is not shown.
  if (status.phase == PortPhase::Uploading) status.progress = slot.progress;
  status.problem = slot.problem;
  status.lastBoard = slot.lastBoard;
  return status;
}

// Called with the lock held; the event gets a copy, so the observer never reads the slot itself.
void StationEngine::publish(const Slot& slot) { events_.postStatus(snapshot(slot)); }

}  // namespace pyrelle::station
