#include "monitor/RecordFile.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "monitor/LogFileSystem.h"
#include "monitor/MeasurementFormat.h"

namespace {

// A compaction moves the waiting bytes only once this much in front of them is done with.
constexpr std::size_t kCompactAfter = std::size_t{64} << 10;
// Storage above this is given back once the backlog is written.
constexpr std::size_t kKeptCapacity = std::size_t{1} << 20;

}  // namespace

RecordFile::HeldLock::~HeldLock() {
    Release();
}

RecordFile::HeldLock& RecordFile::HeldLock::operator=(HeldLock&& other) noexcept {
    if (this != &other) {
        Release();
        file_ = std::exchange(other.file_, -1);
    }
    return *this;
}

void RecordFile::HeldLock::Release() {
    if (file_ >= 0) {
        CurrentLogFileSystem().Close(file_);
        file_ = -1;
    }
}

std::filesystem::path RecordFile::Path() const {
    return std::filesystem::path(format_->directory) /
           measurement::NumberedFileName(format_->baseName, nameIndex_, format_->extension);
}

void RecordFile::Append(std::string_view piece, RecordWriteEvents& events) {
    const std::size_t waiting = pending_.size() - start_;
    if (waiting + piece.size() > kRecordBacklogLimit) {
        const std::size_t before = dropped_;
        DropOldest(waiting + piece.size() - kRecordBacklogLimit);
        if (dropped_ != before && !dropping_) {
            dropping_ = true;
            events.droppingBegan = true;
        }
    }
    pending_.append(piece);
    pieceEnds_.push_back(pending_.size());
}

RecordWriteEvents RecordFile::Write() {
    RecordWriteEvents events;
    if (!HasBacklog()) {
        return events;
    }
    const Attempt attempt = TryWrite(events);
    if (attempt.ok) {
        if (failing_) {
            events.recovered = true;
            events.droppedBytes = dropped_;
        }
        failing_ = false;
        dropping_ = false;
        dropped_ = 0;
    } else {
        events.error = attempt.error;
        if (!failing_) {
            failing_ = true;
            events.failureBegan = true;
        }
    }
    return events;
}

RecordFile::Attempt RecordFile::TryWrite(RecordWriteEvents& events) {
    LogFileSystem& files = CurrentLogFileSystem();
    // Once a run: the first name whose file has our header, is empty or is not there yet.
    bool headerless = false;  // made by an earlier run that could not write its header
    while (format_->ownHeaderOnly && !verified_) {
        const std::filesystem::path candidate = Path();
        if (!files.Exists(candidate)) {
            break;
        }
        const std::string header = format_->header();
        std::string start(header.size(), '\0');
        const long got = files.ReadStart(candidate, start.data(), start.size());
        if (got < 0) {
            return {false, files.LastError()};
        }
        if (got == 0) {
            headerless = true;
            break;
        }
        if (static_cast<std::size_t>(got) == header.size() && start == header) {
            verified_ = true;
            break;
        }
        if (events.otherHeader.empty()) {
            events.otherHeader = candidate.string();
        }
        ++nameIndex_;
        endChecked_ = false;
    }

    // One open a write as a rule: it says whether the file had to be made.
    const std::filesystem::path path = Path();
    bool created = false;
    int file = files.OpenForAppending(path, created);
    if (file < 0) {
        // The folder's own failure is the reason to tell (the file's open would only say that
        // the folder is missing); one made meanwhile by another program is no failure.
        const int error = files.LastError();
        const std::filesystem::path directory = format_->directory;
        if (files.Exists(directory)) {
            return {false, error};
        }
        if (!files.CreateDirectory(directory) && !files.Exists(directory)) {
            return {false, files.LastError()};
        }
        file = files.OpenForAppending(path, created);
        if (file < 0) {
            return {false, files.LastError()};
        }
    }
    if (created || headerless) {
        headerRest_ = format_->header();
        // A piece begun in a file that is gone is written whole into the new one.
        written_ = start_;
        verified_ = true;
        endChecked_ = true;
    }
    auto fail = [&] {
        const int error = files.LastError();
        files.Close(file);
        return Attempt{false, error};
    };
    if (lockedIndex_ != nameIndex_) {
        TakeWriterLock(files, events);
    }
    if (!endChecked_ && !CloseCutPiece(files, file, events)) {
        return fail();
    }
    if (!headerRest_.empty()) {
        const std::size_t done = files.Write(file, headerRest_.data(), headerRest_.size());
        headerRest_.erase(0, done);
        if (!headerRest_.empty()) {
            return fail();
        }
    }
    const std::size_t size = pending_.size() - written_;
    if (size > 0) {
        const std::size_t done = files.Write(file, pending_.data() + written_, size);
        Consume(done);
        if (done < size) {
            return fail();
        }
    }
    files.Close(file);
    return {true, 0};
}

bool RecordFile::CloseCutPiece(LogFileSystem& files, int file, RecordWriteEvents& events) {
    if (shared_ || format_->closing == nullptr) {
        // The file's end is where the other writer's pieces end, now or in a moment.
        endChecked_ = true;
        return true;
    }
    char end[kRecordEndLookBack];
    unsigned long long size = 0;
    const long got = files.ReadEnd(file, end, sizeof end, size);
    if (got < 0) {
        endChecked_ = true;  // a file we may only append to: written on as it ends
        return true;
    }
    const std::string_view closing =
        format_->closing(std::string_view(end + sizeof end - static_cast<std::size_t>(got),
                                          static_cast<std::size_t>(got)),
                         size);
    if (!closing.empty() && files.Write(file, closing.data(), closing.size()) < closing.size()) {
        return false;
    }
    events.closedCutPiece = !closing.empty();
    endChecked_ = true;
    return true;
}

void RecordFile::TakeWriterLock(LogFileSystem& files, RecordWriteEvents& events) {
    lock_.Release();
    lockedIndex_ = nameIndex_;
    std::filesystem::path lockFile = Path();
    lockFile += ".lock";
    lock_ = HeldLock(files.TakeWriterLock(lockFile, shared_));
    events.otherWriter = shared_;
}

void RecordFile::Consume(std::size_t count) {
    written_ += count;
    while (!pieceEnds_.empty() && pieceEnds_.front() <= written_) {
        start_ = pieceEnds_.front();
        pieceEnds_.pop_front();
    }
    if (pieceEnds_.empty()) {
        if (pending_.capacity() > kKeptCapacity) {
            std::string().swap(pending_);
        } else {
            pending_.clear();
        }
        start_ = 0;
        written_ = 0;
        return;
    }
    Compact();
}

void RecordFile::DropOldest(std::size_t atLeast) {
    // A piece partly in the file stays: its rest must follow what is there.
    const bool headStarted = written_ > start_;
    std::size_t first = headStarted ? 1 : 0;
    const std::size_t from = headStarted ? pieceEnds_.front() : start_;
    std::size_t last = first;
    std::size_t to = from;
    while (last < pieceEnds_.size() && to - from < atLeast) {
        to = pieceEnds_[last];
        ++last;
    }
    if (to == from) {
        return;
    }
    dropped_ += to - from;
    if (!headStarted) {
        start_ = to;
        written_ = to;
        pieceEnds_.erase(pieceEnds_.begin(), pieceEnds_.begin() + static_cast<long>(last));
        Compact();
        return;
    }
    pending_.erase(from, to - from);
    pieceEnds_.erase(pieceEnds_.begin() + static_cast<long>(first),
                     pieceEnds_.begin() + static_cast<long>(last));
    for (std::size_t i = first; i < pieceEnds_.size(); ++i) {
        pieceEnds_[i] -= to - from;
    }
}

void RecordFile::Compact() {
    if (start_ < kCompactAfter || start_ * 2 < pending_.size()) {
        return;
    }
    pending_.erase(0, start_);
    for (std::size_t& end : pieceEnds_) {
        end -= start_;
    }
    written_ -= start_;
    start_ = 0;
}
