#pragma once
// Publishing the measurement record: every row, in order, QoS 1, at least once. The record is
// the journal and the publish cursor says how far the broker has acknowledged it: on every
// connection the rows after the cursor are sent in order, a bounded number in flight, and the
// cursor moves over the front of the acknowledged rows. A refused or lost connection is retried
// with a back-off. Alarm states and the status are retained messages, sent again on every
// connection. Runs on the service's main thread.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "service/MessagePublisher.h"
#include "service/PublishCursor.h"
#include "service/ReadingPayload.h"
#include "service/RecordJournal.h"

namespace vellicor::service {

struct PumpOptions {
    TopicBase topics;
    int maxInFlight = 20;
    // The cursor is written at most once per interval, or sooner once this many rows were
    // acknowledged since it was last written, at the end of a backlog and always at Stop: a
    // crash repeats at most those rows (and the ones in flight), never loses one. Each write
    // is synced to the disk, which costs more than the rest of a transaction's publishing: rows
    // that trickle in share one write per half minute.
    std::int64_t cursorSaveIntervalMs = 30000;
    std::uint64_t cursorSaveEveryRows = 256;
    // Without news of added rows, the record is looked at no more often than this.
    std::int64_t recordCheckIntervalMs = 5000;
    std::int64_t firstRetryMs = 1000;
    std::int64_t longestRetryMs = 60000;
    std::size_t readBatchRows = 256;  // rows read from the record at a time
};

struct PumpCounters {
    std::uint64_t sent = 0;          // reading messages handed to the client
    std::uint64_t acknowledged = 0;  // of those, acknowledged by the broker
    std::uint64_t connections = 0;   // connections the broker accepted
};

class PublishPump {
  public:
    using Clock = std::function<std::int64_t()>;  // milliseconds that never go back
    using Log = std::function<void(const std::string&)>;
    using RecordFile = std::function<std::filesystem::path()>;

    PublishPump(MessagePublisher& publisher, PumpOptions options, Clock now, Log log,
                RecordFile recordFile);

    // Reads the cursor beside the record and connects. Call once.
    void Start();
    // Rows may have been added to the record, or time has passed: connects when it is time,
    // sends what waits, saves the cursor when due. rowsAdded false: the caller knows of no new
    // row, so the record is only looked at when its check interval has passed.
    void Pump(bool rowsAdded = true);
    // When Pump wants to run next, on the clock of `now`; none while it only waits for the
    // broker to answer.
    std::optional<std::int64_t> NextDeadline() const;
    // Whether what the broker sends is wanted as soon as it comes: while connecting, in a
    // backlog or with no room for another message in flight. Otherwise its acknowledgements
    // only move the cursor and can wait for the loop's next turn.
    bool WantsBrokerAtOnce() const;
    // Saves the cursor, says offline and disconnects. Rows in flight stay after the cursor.
    void Stop();

    // A retained message kept up to date on the broker (the alarms): sent now when connected,
    // and again on every connection.
    void SetRetained(const std::string& topic, const std::string& payload);

    bool Connected() const { return state_ == State::Connected; }
    const PublishCursor& Cursor() const { return cursor_; }
    const PumpCounters& Counters() const { return counters_; }
    std::size_t InFlight() const { return inFlight_.size(); }

  private:
    enum class State { Waiting, Connecting, Connected, Stopped };
    struct Sent {
        std::uint64_t seq = 0;
        std::uint64_t endOffset = 0;
        int messageId = 0;
        bool acknowledged = false;
    };

    void Connect();
    void RetryLater(const std::string& why);
    void OnConnected(bool ok, const std::string& reason);
    void OnDisconnected(const std::string& reason);
    void OnAcknowledged(int messageId);
    void Fill();
    void FollowRecordFile();
    void SaveCursorNow();

    MessagePublisher& publisher_;
    PumpOptions options_;
    Clock now_;
    Log log_;
    RecordFile recordFile_;

    State state_ = State::Waiting;
    std::int64_t retryAt_ = 0;
    std::int64_t retryDelay_ = 0;
    bool refusedBefore_ = false;

    std::filesystem::path journalFile_;
    RecordJournal journal_{{}};
    std::int64_t recordCheckedAt_ = 0;
    // Rows may have been added since the record was last read: it is looked at again. Without
    // it, the size seen at that read says whether rows wait, so an acknowledgement costs no
    // look at the file.
    bool recordMayHaveGrown_ = true;
    PublishCursor cursor_;
    std::uint64_t savedSeq_ = 0;  // the seq of the cursor on disk
    bool inBacklog_ = false;      // a read found more than one row waiting
    bool cursorDirty_ = false;
    std::int64_t cursorSavedAt_ = 0;
    std::string cursorError_;

    // The last row handed to the client, and rows read after it and not yet sent.
    std::uint64_t sentSeq_ = 0;
    std::uint64_t sentOffset_ = 0;
    std::deque<JournalRow> readAhead_;
    std::deque<Sent> inFlight_;
    std::string journalError_;

    std::map<std::string, std::string> retained_;
    PumpCounters counters_;
};

}  // namespace vellicor::service
