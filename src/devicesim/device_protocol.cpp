/*
 * Plays the device's half of an upload: it finds the request text in the byte stream, answers it,
 * then takes records one by one and answers each, with scripted actions able to change or cut
 * short the exchange at chosen places. serve() runs a loop that alternates between waiting for a
 * request and running one upload; exceptions leave that loop when the line goes or the device
 * parks. Per-upload state is reset by startUpload and reported by endUpload, which acts at most
 * once per upload whichever path ends it. Answers wait until the bytes they respond to have
 * crossed the simulated line.
 */
#include "devicesim/device_protocol.h"

#include <cstdio>
#include <fstream>

#include "devicesim/record_framer.h"

namespace pyrelle::sim {

namespace {

constexpr char kProgramRequestText[] = "~pgm!";
constexpr std::size_t kProgramRequestLength = sizeof kProgramRequestText - 1;

// Thrown when the device ends its service for good (hang-up, stopped reading).
struct Parked {};

// Thrown when the framing of the upload is broken by a new program-mode request.
struct NewRequest {};

bool isReadyTx(const std::string& reply) { return reply == "n" || reply == "N"; }
bool isSuccess(const std::string& reply) {
  return !reply.empty() && (reply[0] == 's' || reply[0] == 'S');
}

}  // namespace

// What the device does at one place, gathered from the actions that name it.
struct Place {
  std::vector<const RecordAction*> actions;
  // First matching action that sets an answer or a quiet ending; null leaves the behaviour's
  // normal answer in force.
  const RecordAction* ending = nullptr;
  std::chrono::milliseconds byteInterval{0};
};

DeviceProtocol::DeviceProtocol(const DeviceBehaviour& behaviour, DeviceLine& line,
                               ObservationLog& log)
    : behaviour_(behaviour), line_(line), log_(log), rng_(behaviour.babbleSeed) {}

void DeviceProtocol::serve() {
  try {
    serveUntilGone();
    // After a hang-up or stopped reading the thread stays here, so serve() still returns through
    // LineStopped.
    line_.idle();
  } catch (const LineStopped&) {
  }
}

void DeviceProtocol::serveUntilGone() {
  std::size_t matched = 0;
  try {
    for (;;) {
      awaitProgramRequest(matched);
      matched = 0;
      try {
        runUpload();
      } catch (const NewRequest&) {
        // The "~" that broke the upload has already been read, so the search resumes at the second
        // character.
        matched = 1;
      }
    }
  } catch (const LineGone&) {
    log_.record([](DeviceObservation& o) { o.hungUp = true; });
    // Does nothing outside an upload: a line lost between uploads sets hungUp but adds no report.
    endUpload(UploadOutcome::HungUp);
  } catch (const Parked&) {
  }
}

// ---- between uploads ---------------------------------------------------------------------

void DeviceProtocol::awaitProgramRequest(std::size_t matched) {
  InByte b{};
  while (matched < kProgramRequestLength) {
    b = line_.nextByte();
    // Only the first "b" after a success counts. It skips noteByte, which would clear the
    // rebootLast just set.
    if (afterSuccess_ && b.c == 'b') {
      afterSuccess_ = false;
      log_.record([](DeviceObservation& o) {
        ++o.rebootRequests;
        o.rebootLast = true;
      });
      if (rebootRequest) rebootRequest();
      continue;
    }
    noteByte();
    // "~" occurs only at the start of the request, so a mismatch can fall back to 1 or 0 without
    // rescanning: "~pg~pgm!" goes 1, 2, 3, 1 and then on to 5.
    if (b.c == kProgramRequestText[matched])
      ++matched;
    else
      matched = b.c == '~' ? 1 : 0;
  }
  // The answer must not leave before the last byte of the request has crossed the line.
  if (matched == kProgramRequestLength && b.c == '!') line_.sleepUntil(b.dueAt);
}

void DeviceProtocol::noteByte() {
  // waitForReboot looks for the flag being set, so clearing it needs to wake nobody.
  log_.recordQuietly([](DeviceObservation& o) { o.rebootLast = false; });
}

// ---- one upload --------------------------------------------------------------------------

void DeviceProtocol::startUpload() {
  ++uploadNumber_;
  current_ = UploadReport{};
  current_.number = uploadNumber_;
  current_.requested = Clock::now();
  uploadRecords_.clear();
  afterSuccess_ = false;
  readySentAt_.reset();
  inUpload_ = true;
  const unsigned rate = line_.hostLineRate();
  log_.record([rate](DeviceObservation& o) {
    ++o.programRequests;
    o.hostLineRate = rate;
    o.rebootLast = false;
  });
}

void DeviceProtocol::endUpload(UploadOutcome outcome) {
  // Keeps the first outcome: once an upload has ended, a later hang-up cannot report it again.
  if (!inUpload_) return;
  inUpload_ = false;
  current_.outcome = outcome;
  current_.ended = Clock::now();
  readySentAt_.reset();
  // Written and closed before the log wakes its waits, so whoever waits for the ended upload finds
  // this file already there.
  if (!behaviour_.recordFile.empty()) {
    std::ofstream file(behaviour_.recordFile, std::ios::binary | std::ios::trunc);
    for (const auto& record : uploadRecords_) file << record << '\n';
  }
  log_.record([&](DeviceObservation& o) {
    if (outcome == UploadOutcome::Success) ++o.completedUploads;
    o.uploads.push_back(current_);
  });
  // Runs after the log's lock is released, so the handler may read the observation; a waiter may
  // wake before the handler has run.
  if (uploadEnded) uploadEnded(current_);
}

void DeviceProtocol::runUpload() {
  startUpload();
  if (!runHandshake()) return;
  // The records, one at a time.
  for (;;) {
    std::string text;
    if (readRecord(text, false) == RecordResult::Rejected) return;
    const bool endRecord = isEndRecord(text);
    // Looked up once, before the resends, which leave the record number alone: with resends at 2
    // on record 3, "r" goes out twice, records stays 3 and resentRecords grows by 2.
    const Place place = placeAt(current_.records, endRecord);
    for (const RecordAction* action : place.actions) {
      for (unsigned i = 0; i < action->resends; ++i) {
        sendReply(behaviour_.upperCase ? "R" : "r", place.byteInterval);
        if (readRecord(text, true) == RecordResult::Rejected) return;
      }
    }
    runPreamble(place);
    if (runQuietEnding(place)) return;
    std::string answer;
    if (place.ending != nullptr && place.ending->answer)
      answer = *place.ending->answer;
    else
      answer = endRecord ? successReport(current_.records, behaviour_.upperCase) : readyTx();
    sendReply(answer, place.byteInterval);
    // A scripted answer counts as success too if it starts with "s" or "S", but only after the end
    // record.
    if (endRecord && isSuccess(answer)) {
      endUpload(UploadOutcome::Success);
      afterSuccess_ = true;
      return;
    }
    // Only "n" or "N" before the end record keeps the upload going; the same answer after the end
    // record is a failure.
    if (endRecord || !isReadyTx(answer)) {
      endUpload(UploadOutcome::Failed);
      return;
    }
  }
}

bool DeviceProtocol::runHandshake() {
  const Place place = placeAt(kProgramRequest, false);
  runPreamble(place);
  if (runQuietEnding(place)) return false;
  std::string answer;
  if (place.ending != nullptr && place.ending->answer) {
    answer = *place.ending->answer;
  } else {
    switch (behaviour_.programMode) {
      case ProgramMode::Accept: answer = "~pgm!V"; break;
      case ProgramMode::Deny: answer = "~pgm!X"; break;
      case ProgramMode::NotSupported: answer = "~pgm!?"; break;
      case ProgramMode::Partial: answer = behaviour_.partialAnswer; break;
      case ProgramMode::Silent:
        endUpload(UploadOutcome::Silent);
        return false;
    }
  }
  sendReply(answer, place.byteInterval);
  // Compared by text, so a scripted "~pgm!V" opens the upload even when programMode would deny it.
  if (answer == "~pgm!V") return true;
  endUpload(UploadOutcome::Failed);
  return false;
}

// ---- places ------------------------------------------------------------------------------

Place DeviceProtocol::placeAt(unsigned record, bool endRecord) const {
  Place place;
  for (const auto& action : behaviour_.actions) {
    if (action.upload != 0 && action.upload != uploadNumber_) continue;
    // The end record matches by its number as well: if it is record 5, actions at 5 and at
    // kEndRecord both apply. An action's upload of 0 means every upload.
    const bool here = action.at == record || (endRecord && action.at == kEndRecord);
    if (!here) continue;
    place.actions.push_back(&action);
    if (place.byteInterval == std::chrono::milliseconds::zero())
      place.byteInterval = action.byteInterval;
    // Actions add up, but the first in list order that ends the place wins, as does the first
    // non-zero byteInterval.
    if (place.ending == nullptr &&
        (action.answer || action.silent || action.hangUp || action.stopReading))
      place.ending = &action;
  }
  return place;
}

void DeviceProtocol::runPreamble(const Place& place) {
  for (const RecordAction* action : place.actions) {
    for (const auto& reply : action->before) sendReply(reply, place.byteInterval);
    if (action->babble > 0) {
      std::string noise(action->babble, '\0');
      // The generator is seeded once, in the constructor, so the noise differs from place to place
      // yet repeats for the same seed and script.
      for (auto& c : noise) c = static_cast<char>(rng_() & 0xFFu);
      line_.send(noise, place.byteInterval);
    }
    if (action->delay > std::chrono::milliseconds::zero())
      line_.sleepUntil(Clock::now() + action->delay);
  }
}

bool DeviceProtocol::runQuietEnding(const Place& place) {
  const RecordAction* ending = place.ending;
  if (ending == nullptr) return false;
  // Hang-up outranks stopped reading, then silence, and all three outrank an answer in the same
  // action. hangUp() throws, and serveUntilGone records the ending.
  if (ending->hangUp) line_.hangUp();
  if (ending->stopReading) {
    line_.stopReading();
    for (unsigned i = 0; i < ending->blindReadyTx; ++i) sendReply(readyTx(), place.byteInterval);
    log_.record([](DeviceObservation& o) { o.readingStopped = true; });
    // The upload must end before the throw, because the handler for Parked reports nothing.
    endUpload(UploadOutcome::StoppedReading);
    throw Parked{};
  }
  if (ending->silent) {
    endUpload(UploadOutcome::Silent);
    return true;
  }
  return false;
}

// ---- records and replies -----------------------------------------------------------------

DeviceProtocol::RecordResult DeviceProtocol::readRecord(std::string& text, bool resent) {
  RecordFramer framer;
  std::optional<Clock::time_point> startedAt;
  for (;;) {
    const InByte b = line_.nextByte();
    noteByte();
    if (b.c == '~') {
      // A new program-mode request: the host gave this upload up.
      endUpload(UploadOutcome::Abandoned);
      throw NewRequest{};
    }
    // Line ends, blanks or a note after a record: nothing a record starts with.
    if (framer.empty() && b.c != 'S' && b.c != 's') continue;
    // Timed from the record's own first byte, so blanks and line ends skipped above do not count
    // as its start.
    if (!startedAt) startedAt = b.readAt;
    const FrameState state = framer.feed(b.c);
    if (state == FrameState::NeedMore) continue;
    if (state == FrameState::Malformed) {
      line_.sleepUntil(b.dueAt);
      keepRecord(framer.text() + b.c, resent, false);
      reject("e001008");
      return RecordResult::Rejected;
    }
    text = framer.text();
    if (readySentAt_) {
      // Must come before keepRecord, which raises the count: with 4 records taken, the next new
      // one is number 5.
      const Turnaround t{current_.records + (resent ? 0 : 1), *readySentAt_, *startedAt};
      readySentAt_.reset();
      log_.record([&](DeviceObservation& o) { o.turnarounds.push_back(t); });
    }
    keepRecord(text, resent, true);
    line_.sleepUntil(b.dueAt);
    switch (checkRecord(text)) {
      case RecordCheck::Good:
        return RecordResult::Good;
      case RecordCheck::BadChecksum:
        reject("e001000");
        return RecordResult::Rejected;
      case RecordCheck::Unrecognised:
        reject("e001008");
        return RecordResult::Rejected;
    }
  }
}

void DeviceProtocol::keepRecord(const std::string& text, bool resent, bool framed) {
  if (resent) {
    // A resent copy replaces the last entry instead of adding one, while the log's list below
    // grows with each copy: record 3 resent twice gives 3 entries here and 5 there.
    ++current_.resentRecords;
    // The record file keeps well-framed records only.
    if (framed && !uploadRecords_.empty()) uploadRecords_.back() = text;
  } else {
    ++current_.records;
    uploadRecords_.push_back(text);
  }
  log_.record([&](DeviceObservation& o) { o.records.push_back(text); });
}

void DeviceProtocol::reject(const std::string& report) {
  sendReply(report, {});
  endUpload(UploadOutcome::Failed);
}

void DeviceProtocol::sendReply(const std::string& reply, std::chrono::milliseconds interval) {
  const auto writtenAt = line_.send(behaviour_.noise + reply, interval);
  // Set before endUpload copies current_ into its report, and without the noise put in front on
  // the line.
  current_.lastReply = reply;
  // A resend request sets no time, so turnarounds cover only the wait after a go-ahead.
  if (isReadyTx(reply) || reply == "~pgm!V") readySentAt_ = writtenAt;
}

std::string DeviceProtocol::readyTx() const { return behaviour_.upperCase ? "N" : "n"; }

std::string successReport(unsigned recordCount, bool upperCase) {
  // One letter, eight hex digits and the terminator take 10 of the 16 bytes; 18 records, header
  // and end record included, give "s00000012".
  char text[16];
  std::snprintf(text, sizeof text, upperCase ? "S%08X" : "s%08X", recordCount);
  return text;
}

}  // namespace pyrelle::sim
