/*
 * Sends the rows of the measurement record to the broker and moves a saved cursor as they are
 * acknowledged. The caller's loop calls Pump, which follows the record file, reconnects when a
 * retry is due and calls Fill to send rows. The publisher's handlers drive the rest:
 * acknowledgements advance the cursor and make room for Fill to send more. A row moves from the
 * record to readAhead_, then to inFlight_, and is passed by cursor_ once it and the rows before it
 * are acknowledged. The sent position runs ahead of the cursor and falls back to it on each new
 * connection.
 */
#include "service/PublishPump.h"

#include <algorithm>

namespace vellicor::service {

PublishPump::PublishPump(MessagePublisher& publisher, PumpOptions options, Clock now, Log log,
                         RecordFile recordFile)
    : publisher_(publisher),
      options_(std::move(options)),
      now_(std::move(now)),
      log_(std::move(log)),
      recordFile_(std::move(recordFile)) {
    // The handlers hold this object's address, so the pump must stay where it is and outlive the
    // publisher's last callback.
    publisher_.SetHandlers({
        [this](bool ok, const std::string& reason) { OnConnected(ok, reason); },
        [this](const std::string& reason) { OnDisconnected(reason); },
        [this](int messageId) { OnAcknowledged(messageId); },
    });
    retryDelay_ = options_.firstRetryMs;
}

void PublishPump::Start() {
    journalFile_ = recordFile_();
    journal_.SetFile(journalFile_);
    recordCheckedAt_ = now_();
    // Row 0 at offset 0 stands for nothing published yet, and remains if no usable cursor is
    // found.
    cursor_ = PublishCursor{journalFile_.filename().string(), 0, 0};
    std::string error;
    if (const auto loaded = LoadCursor(CursorFileFor(journalFile_), error)) {
        // A cursor that names another record says nothing about this one's offsets.
        if (loaded->recordName == cursor_.recordName) {
            cursor_ = *loaded;
        }
    } else if (!error.empty()) {
        log_("the publish cursor " + error + ": publishing the record from its first row");
    }
    sentSeq_ = cursor_.seq;
    sentOffset_ = cursor_.offset;
    savedSeq_ = cursor_.seq;
    cursorSavedAt_ = now_();
    Connect();
}

void PublishPump::Connect() {
    state_ = State::Connecting;
    std::string error;
    // The will shares the topic of the "online" message, so a lost connection replaces that with
    // "offline".
    if (!publisher_.Connect(WillMessage{options_.topics.Status(), "offline"}, error)) {
        RetryLater(error);
    }
}

void PublishPump::RetryLater(const std::string& why) {
    // Drops what is left of the connection; Disconnect calls no handler, so this does not come
    // back here.
    publisher_.Disconnect();
    state_ = State::Waiting;
    retryAt_ = now_() + retryDelay_;
    // Rounded up to whole seconds: 1500 ms is logged as 2 s.
    log_(why + "; trying again in " + std::to_string((retryDelay_ + 999) / 1000) + " s");
    // With the default options the waits are 1, 2, 4, 8, 16, 32 and then 60 s.
    retryDelay_ = std::min(retryDelay_ * 2, options_.longestRetryMs);
}

void PublishPump::OnConnected(bool ok, const std::string& reason) {
    if (state_ != State::Connecting) {
        return;
    }
    if (!ok) {
        refusedBefore_ = true;
        RetryLater("the broker refused the connection: " + reason);
        return;
    }
    state_ = State::Connected;
    retryDelay_ = options_.firstRetryMs;
    ++counters_.connections;
    if (counters_.connections == 1 || refusedBefore_) {
        log_("connected to the broker");
    }
    refusedBefore_ = false;
    // The ids of the status and retained messages are not kept, so OnAcknowledged passes over
    // their acknowledgements.
    publisher_.Publish(options_.topics.Status(), "online", true);
    for (const auto& [topic, payload] : retained_) {
        publisher_.Publish(topic, payload, true);
    }
    // Everything after the cursor again, in order: what was in flight may not have arrived.
    inFlight_.clear();
    readAhead_.clear();
    // With the cursor at row 100 and row 120 sent last, sending starts again at row 101, so the
    // broker may get some rows twice.
    sentSeq_ = cursor_.seq;
    sentOffset_ = cursor_.offset;
    recordMayHaveGrown_ = true;
    Fill();
}

void PublishPump::OnDisconnected(const std::string& reason) {
    if (state_ != State::Connected) {
        return;
    }
    // The cursor stays where it is, so these rows are read and sent again after the next
    // connection.
    inFlight_.clear();
    readAhead_.clear();
    RetryLater("the connection to the broker was lost: " + reason);
}

void PublishPump::OnAcknowledged(int messageId) {
    const auto it = std::find_if(inFlight_.begin(), inFlight_.end(),
                                 [&](const Sent& s) { return s.messageId == messageId; });
    if (it == inFlight_.end()) {
        return;  // the status or an alarm
    }
    it->acknowledged = true;
    ++counters_.acknowledged;
    // Acknowledgements may come out of order, but the cursor must not pass an unacknowledged row.
    // With rows 5, 6 and 7 in flight, an answer for 6 moves nothing; one for 5 then takes the
    // cursor to 6.
    while (!inFlight_.empty() && inFlight_.front().acknowledged) {
        cursor_.seq = inFlight_.front().seq;
        cursor_.offset = inFlight_.front().endOffset;
        cursorDirty_ = true;
        inFlight_.pop_front();
    }
    // Refilled first, so that the test below sees empty queues only when no further row could be
    // sent.
    Fill();
    // A backlog sent to its end is worth keeping at once; rows that trickle in are not.
    const bool backlogDone = inBacklog_ && inFlight_.empty() && readAhead_.empty();
    if (backlogDone) {
        inBacklog_ = false;
    }
    // With a save every 256 rows and 1000 on disk, row 1256 triggers the next one. A cursor behind
    // the saved one means the record was started over, and the file must soon say so.
    if (cursorDirty_ &&
        (backlogDone || cursor_.seq - savedSeq_ >= options_.cursorSaveEveryRows ||
         cursor_.seq < savedSeq_ || now_() - cursorSavedAt_ >= options_.cursorSaveIntervalMs)) {
        SaveCursorNow();
    }
}

void PublishPump::FollowRecordFile() {
    // The engine passes over a record of another kind and writes to the next free name.
    const std::filesystem::path current = recordFile_();
    if (current == journalFile_) {
        return;
    }
    // Must come before journalFile_ changes, because the cursor's file name is derived from it.
    SaveCursorNow();
    journalFile_ = current;
    journal_.SetFile(journalFile_);
    cursor_ = PublishCursor{journalFile_.filename().string(), 0, 0};
    std::string error;
    if (const auto loaded = LoadCursor(CursorFileFor(journalFile_), error);
        loaded && loaded->recordName == cursor_.recordName) {
        cursor_ = *loaded;
    }
    // Late acknowledgements for the old file's rows then find no entry and cannot move the new
    // file's cursor.
    inFlight_.clear();
    readAhead_.clear();
    sentSeq_ = cursor_.seq;
    sentOffset_ = cursor_.offset;
    savedSeq_ = cursor_.seq;
    recordMayHaveGrown_ = true;
}

// Sends rows until the in-flight limit is reached, the record has no more or the client takes
// none. It is harmless to call at any time, since it returns unless connected.
void PublishPump::Fill() {
    if (state_ != State::Connected) {
        return;
    }
    RecordJournal& journal = journal_;
    while (static_cast<int>(inFlight_.size()) < options_.maxInFlight) {
        // An earlier read error also leads to a new read, as SeenSize alone could hide that the
        // file is readable again.
        if (readAhead_.empty() && !recordMayHaveGrown_ && journal.SeenSize() <= sentOffset_ &&
            journalError_.empty()) {
            return;  // nothing new: no need to look at the file
        }
        if (readAhead_.empty()) {
            recordMayHaveGrown_ = false;
            std::vector<JournalRow> rows;
            std::string error;
            if (!journal.ReadAfter(sentOffset_, sentSeq_, options_.readBatchRows, rows, error)) {
                // The same error is logged once until a read succeeds, not at every attempt.
                if (error != journalError_) {
                    log_("the measurement record cannot be read: " + error);
                    journalError_ = error;
                }
                // A cursor at byte 5000 in a file of 300 bytes cannot belong to it. With rows
                // still in flight this waits, as their acknowledgements would put the old offsets
                // back into the cursor. After the reset the offset is 0, so the test cannot hold
                // again and the loop does not circle.
                if (journal.Size() < cursor_.offset && inFlight_.empty()) {
                    // Replaced by a shorter file: none of it has been published.
                    log_("the measurement record " + journalFile_.string() +
                         " is new: publishing it from its first row");
                    cursor_.seq = 0;
                    cursor_.offset = 0;
                    cursorDirty_ = true;
                    sentSeq_ = 0;
                    sentOffset_ = 0;
                    continue;
                }
                return;
            }
            journalError_.clear();
            if (rows.empty()) {
                return;
            }
            // Stays set over later reads until OnAcknowledged finds both queues empty.
            inBacklog_ = inBacklog_ || rows.size() > 1;
            readAhead_.assign(std::make_move_iterator(rows.begin()),
                              std::make_move_iterator(rows.end()));
        }
        const JournalRow& row = readAhead_.front();
        const int id =
            publisher_.Publish(options_.topics.Reading(row.address), ReadingJson(row), false);
        // The row stays at the front of readAhead_ and is the first one tried next time.
        if (id < 0) {
            return;  // the client's queue is full or the connection is going: later
        }
        inFlight_.push_back(Sent{row.seq, row.endOffset, id, false});
        sentSeq_ = row.seq;
        sentOffset_ = row.endOffset;
        ++counters_.sent;
        // Last, because row refers to this element.
        readAhead_.pop_front();
    }
}

void PublishPump::SaveCursorNow() {
    if (!cursorDirty_) {
        return;
    }
    std::string error;
    if (SaveCursor(CursorFileFor(journalFile_), cursor_, error)) {
        cursorDirty_ = false;
        savedSeq_ = cursor_.seq;
        cursorError_.clear();
    } else if (error != cursorError_) {
        log_("the publish cursor cannot be saved: " + error);
        cursorError_ = error;
    }
    // Also set after a failure, so that Pump waits a full interval before trying the disk again;
    // cursorDirty_ stays true until a save succeeds.
    cursorSavedAt_ = now_();
}

void PublishPump::Pump(bool rowsAdded) {
    if (state_ == State::Stopped) {
        return;
    }
    const std::int64_t now = now_();
    // While the record cannot be read, it is looked at on each call.
    const bool lookAtRecord = rowsAdded || !journalError_.empty() ||
                              now - recordCheckedAt_ >= options_.recordCheckIntervalMs;
    if (lookAtRecord) {
        recordCheckedAt_ = now;
        recordMayHaveGrown_ = true;
        // Before Connect, so that a new connection starts from the cursor of the current file.
        FollowRecordFile();
    }
    if (state_ == State::Waiting && now >= retryAt_) {
        Connect();
    }
    if (lookAtRecord) {
        Fill();
    }
    if (cursorDirty_ && now_() - cursorSavedAt_ >= options_.cursorSaveIntervalMs) {
        SaveCursorNow();
    }
}

// The earliest of the due times. With the record checked at 10000 and the cursor saved at 2000,
// the default intervals give 15000 and 32000, so the answer is 15000.
std::optional<std::int64_t> PublishPump::NextDeadline() const {
    std::optional<std::int64_t> next;
    if (state_ == State::Waiting) {
        next = retryAt_;
    } else if (state_ == State::Connected) {
        next = recordCheckedAt_ + options_.recordCheckIntervalMs;
    }
    if (cursorDirty_) {
        const std::int64_t save = cursorSavedAt_ + options_.cursorSaveIntervalMs;
        next = next ? std::min(*next, save) : save;
    }
    return next;
}

bool PublishPump::WantsBrokerAtOnce() const {
    return state_ != State::Connected || inBacklog_ || !readAhead_.empty() ||
           static_cast<int>(inFlight_.size()) >= options_.maxInFlight;
}

void PublishPump::SetRetained(const std::string& topic, const std::string& payload) {
    // Kept even while offline, for OnConnected to send. A newer payload replaces the one stored
    // for its topic.
    retained_[topic] = payload;
    if (state_ == State::Connected) {
        publisher_.Publish(topic, payload, true);
    }
}

void PublishPump::Stop() {
    SaveCursorNow();
    if (state_ == State::Connected) {
        // Said explicitly, because the broker discards the will on a clean disconnection.
        publisher_.Publish(options_.topics.Status(), "offline", true);
    }
    publisher_.Disconnect();
    // From here on Pump and Fill return at once, and the rows not acknowledged wait behind the
    // saved cursor for the next start.
    state_ = State::Stopped;
}

}  // namespace vellicor::service
