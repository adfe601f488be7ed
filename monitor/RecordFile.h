#pragma once
// One append-only record file under RevData (the communication log, the measurement record)
// and the bytes that could not be written to it yet. Pieces (a cycle's log blocks, a CSV row)
// are encoded once when they are added and wait, in order, until a write succeeds; the waiting
// bytes are bounded, the oldest pieces going first. Window thread only.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

class LogFileSystem;

// How a record file is named and how it begins.
struct RecordFileFormat {
    const char* directory;  // relative to the current directory
    const char* baseName;   // "No.1"
    const char* extension;  // ".txt"
    // The bytes a file begins with, made when the file is created.
    std::string (*header)();
    // True: an existing file is written to only when it begins with header(), or is empty and
    // then gets it; otherwise the next name "<baseName>-2", "-3", ... is taken for this run.
    bool ownHeaderOnly;
    // What an existing file of `size` bytes, whose last bytes are `end` (at most
    // kRecordEndLookBack of them), needs so that it ends where a piece ends: nothing when it
    // does, otherwise the line end that closes a piece cut short.
    std::string_view (*closing)(std::string_view end, unsigned long long size);
};

// How many of a file's last bytes `closing` is given.
constexpr std::size_t kRecordEndLookBack = 8;

// The most bytes a record file keeps waiting for a write.
constexpr std::size_t kRecordBacklogLimit = std::size_t{64} << 20;

// What one write attempt changed, for the operator to be told.
struct RecordWriteEvents {
    bool failureBegan = false;       // this attempt failed after the file had been written fine
    bool recovered = false;          // all waiting bytes written after a failure
    bool droppingBegan = false;      // the backlog reached its limit: the oldest pieces go
    int error = 0;                   // the system's error number of a failure
    std::uint64_t droppedBytes = 0;  // with recovered: bytes dropped during the failure
    std::string otherHeader;         // set when an existing file of another kind was passed over
    bool closedCutPiece = false;     // the file ended inside a piece: a line end was added
    bool otherWriter = false;        // another process writes to the file too
};

class RecordFile {
  public:
    explicit RecordFile(const RecordFileFormat* format = nullptr) : format_(format) {}

    // Adds one piece after the waiting ones; drops the oldest waiting pieces when the backlog
    // would pass its limit (events.droppingBegan the first time in a failure).
    void Append(std::string_view piece, RecordWriteEvents& events);
    // Writes the waiting bytes, the rest of a header first. Touches no file when none wait.
    RecordWriteEvents Write();

    bool HasBacklog() const { return !headerRest_.empty() || written_ < pending_.size(); }
    // Bytes waiting, header rest included.
    std::size_t BacklogBytes() const { return headerRest_.size() + (pending_.size() - written_); }
    // Bytes of records waiting (a header's rest is none).
    std::size_t RecordBytes() const { return pending_.size() - written_; }
    bool Failing() const { return failing_; }
    std::uint64_t DroppedBytes() const { return dropped_; }
    // The file written to, relative to the current directory.
    std::filesystem::path Path() const;

  private:
    struct Attempt {
        bool ok = false;
        int error = 0;
    };
    // A lock's descriptor, closed when it goes: moved, never copied.
    class HeldLock {
      public:
        HeldLock() = default;
        explicit HeldLock(int file) : file_(file) {}
        ~HeldLock();
        HeldLock(HeldLock&& other) noexcept : file_(std::exchange(other.file_, -1)) {}
        HeldLock& operator=(HeldLock&& other) noexcept;
        void Release();

      private:
        int file_ = -1;
    };
    Attempt TryWrite(RecordWriteEvents& events);
    // Once per file: closes a piece an earlier run left cut short at its end; false when the
    // line end could not be written.
    bool CloseCutPiece(LogFileSystem& files, int file, RecordWriteEvents& events);
    // Once per file: the lock beside it, held while the program runs, tells whether another
    // process writes to it too.
    void TakeWriterLock(LogFileSystem& files, RecordWriteEvents& events);
    // Marks `count` more waiting bytes as in the file; whole pieces leave the backlog.
    void Consume(std::size_t count);
    void DropOldest(std::size_t atLeast);
    void Compact();

    const RecordFileFormat* format_;
    int nameIndex_ = 1;        // 1: baseName itself, n: "<baseName>-n"
    bool verified_ = false;    // the file in use was found, or made, with our header
    bool endChecked_ = false;  // the end of the file in use was looked at, or it is new
    int lockedIndex_ = 0;      // the nameIndex_ whose lock was tried (0: none)
    HeldLock lock_;            // held while the program writes the file
    bool shared_ = false;      // the lock was held by another process
    // Waiting pieces, oldest first, from start_; the first of them is in the file up to written_.
    std::string pending_;
    std::size_t start_ = 0;
    std::size_t written_ = 0;
    std::deque<std::size_t> pieceEnds_;  // offsets in pending_ where waiting pieces end
    std::string headerRest_;             // what of the file's header is not written yet
    bool failing_ = false;
    bool dropping_ = false;
    std::uint64_t dropped_ = 0;
};
