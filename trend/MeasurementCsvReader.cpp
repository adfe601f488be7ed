#include "trend/MeasurementCsvReader.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "trend/ReadOnlyFile.h"

namespace trend {
namespace {

// Points gathered newest first, in chunks that are freed one by one as they are copied into the
// result, so that the copy never holds two of everything. A chunk is large enough that the C
// library maps it on its own and gives it back when it is freed.
constexpr std::size_t kChunkPoints = std::size_t{1} << 20;
// So much of a file without a single row ends its reading: a hole in a sparse file or garbage,
// where scanning on would only cost time.
constexpr std::uint64_t kNoRowBytes = std::uint64_t{64} << 20;

template <typename P>
class PointChunks {
  public:
    void Add(const P& point) {
        if (chunks_.empty() || chunks_.back().size() == kChunkPoints) {
            chunks_.emplace_back().reserve(kChunkPoints);
        }
        chunks_.back().push_back(point);
        ++count_;
    }
    std::size_t Count() const { return count_; }
    // Appends the points in the order they were read in (oldest first), freeing the chunks.
    void MoveInto(std::vector<P>& points) {
        for (auto chunk = chunks_.rbegin(); chunk != chunks_.rend(); ++chunk) {
            points.insert(points.end(), chunk->rbegin(), chunk->rend());
            std::vector<P>().swap(*chunk);
        }
        chunks_.clear();
        count_ = 0;
    }

  private:
    std::vector<std::vector<P>> chunks_;
    std::size_t count_ = 0;
};

bool IsLineEnd(char c) {
    return c == '\n' || c == '\r';
}

// The end of the line that starts at `pos`: the first CR or LF, or `end`.
const char* LineEnd(const char* pos, const char* end) {
    const auto* lf = static_cast<const char*>(std::memchr(pos, '\n', end - pos));
    const char* stop = lf != nullptr ? lf : end;
    const auto* cr = static_cast<const char*>(std::memchr(pos, '\r', stop - pos));
    return cr != nullptr ? cr : stop;
}

void Convert(const measurement::Point& from, TrendPoint& to) {
    to = from;
}
void Convert(const measurement::Point& from, ChartPoint& to) {
    to = ToChartPoint(from);
}

template <typename P>
struct FileReading {
    std::int64_t since;
    std::int64_t until;
    PointChunks<P>& out;
    std::size_t skipped = 0;
    std::size_t early = 0;  // well-formed rows before `since`
    std::size_t kept = 0;
    std::vector<P> block;  // one block's points, in file order

    void Line(std::string_view line) {
        if (line.empty()) {
            return;  // between CR and LF, or a blank line
        }
        measurement::Point point;
        switch (measurement::ParseRow(line, since, until, point)) {
            case measurement::RowVerdict::Point:
                Convert(point, block.emplace_back());
                break;
            case measurement::RowVerdict::Early:
                ++early;
                break;
            case measurement::RowVerdict::Bad:
                ++skipped;
                break;
        }
    }
    // The block's points go to the result newest first, like the blocks.
    void EndBlock() {
        for (auto p = block.rbegin(); p != block.rend(); ++p) {
            out.Add(*p);
        }
        kept += block.size();
        block.clear();
    }
};

// Reads one file into `out`; returns false with a note when it gave nothing or only a part.
template <typename P>
bool ReadFileBackwards(const std::filesystem::path& file, FileReading<P>& reading,
                       const RecordReadOptions& options, std::string& note) {
    ReadOnlyFile in;
    if (!in.Open(file, note)) {
        return false;
    }
    const std::uint64_t size = in.Size();
    if (size == 0) {
        note = "empty file";
        return false;
    }
    // The header: a byte-order mark and the header line, within the first row's length.
    std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(size, 256)), '\0');
    const std::ptrdiff_t headRead = in.ReadAt(0, head.data(), head.size());
    if (headRead < 0) {
        note = "cannot read";
        return false;
    }
    head.resize(static_cast<std::size_t>(headRead));
    const std::size_t headerEnd = measurement::HeaderEnd(head);
    if (headerEnd == std::string_view::npos) {
        note = head.empty() ? "empty file" : "not a measurement record (another header)";
        return false;
    }

    const std::size_t blockBytes = std::max<std::size_t>(options.blockBytes, 1);
    // The block, then the start of the line that the later block began with (`carry`).
    std::unique_ptr<char[]> buffer(new char[blockBytes + measurement::kLongestRow + 1]);
    std::size_t carry = 0;
    bool carryTooLong = false;  // the line running into the later block is too long to be a row
    std::uint64_t pos = size;
    std::uint64_t rowSeenAt = size;  // the start of the last block that held a row
    while (pos > headerEnd) {
        if (rowSeenAt - pos > kNoRowBytes) {
            note = "no row in the " + std::to_string(kNoRowBytes >> 20) + " MiB before offset " +
                   std::to_string(rowSeenAt) + "; the rest is not read";
            return false;
        }
        if (options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed)) {
            note = "reading stopped";
            return false;
        }
        const std::uint64_t start = pos - std::min<std::uint64_t>(pos - headerEnd, blockBytes);
        const auto length = static_cast<std::size_t>(pos - start);
        char* block = buffer.get();
        // The carry sits right after where this block goes: move it up first.
        std::memmove(block + length, block, carry);
        const std::ptrdiff_t got = in.ReadAt(start, block, length);
        if (options.afterBlock) {
            options.afterBlock(start);
        }
        if (got < 0) {
            note = "cannot read";
            return false;
        }
        if (static_cast<std::size_t>(got) < length) {
            note = "the file shrank while it was read; its rows before that point are left out";
            return false;
        }
        const char* end = block + length + carry;
        // Up to the block's first line end: the end of a line that began in an earlier block.
        const char* first = block;
        while (first < block + length && !IsLineEnd(*first)) {
            ++first;
        }
        const bool reachesHeader = start == headerEnd;
        const char* lines = first;
        if (reachesHeader) {
            lines = block;  // the header's line end comes first
        } else if (first == block + length) {
            // No line end in the whole block: all of it continues the carried line.
            carryTooLong = carryTooLong || length + carry > measurement::kLongestRow;
            carry = std::min(length + carry, measurement::kLongestRow + 1);
            pos = start;
            continue;
        }
        const std::size_t earlyBefore = reading.early;
        for (const char* p = lines; p < end;) {
            const char* lineEnd = p < end ? LineEnd(p, end) : end;
            if (lineEnd == end && carryTooLong) {
                if (lineEnd > p) {
                    ++reading.skipped;
                }
            } else {
                reading.Line(std::string_view(p, static_cast<std::size_t>(lineEnd - p)));
            }
            p = lineEnd + 1;
        }
        const bool anyKept = !reading.block.empty();
        const bool anyEarly = reading.early > earlyBefore;
        if (anyKept || anyEarly) {
            rowSeenAt = start;
        }
        reading.EndBlock();
        if (reachesHeader || (anyEarly && !anyKept)) {
            break;  // older rows only: the span asked for lies behind
        }
        // What comes before the first line end is carried into the next (earlier) block.
        carry = static_cast<std::size_t>(first - block);
        carryTooLong = carry > measurement::kLongestRow;
        if (carryTooLong) {
            carry = 0;
        }
        pos = start;
    }
    return true;
}

template <typename P>
void SortByTime(std::vector<P>& points) {
    const auto byTime = [](const P& a, const P& b) {
        return a.unixMilliseconds < b.unixMilliseconds;
    };
    if (!std::is_sorted(points.begin(), points.end(), byTime)) {
        // Several files, or a clock set back: the chart needs time order.
        std::stable_sort(points.begin(), points.end(), byTime);
    }
}

// The result holds room for live rows beyond those read: pages not yet written cost no memory,
// and a live row must not copy a week of points.
std::size_t RoomFor(std::size_t points) {
    return points + points / 4 + 4096;
}

// Reads one file into its own chunks, counting and noting into the result.
template <typename P>
void ReadInto(const std::filesystem::path& file, std::int64_t since, std::int64_t until,
              const RecordReadOptions& options, BasicRecordReadResult<P>& result,
              std::vector<PointChunks<P>>& files) {
    PointChunks<P>& chunks = files.emplace_back();
    FileReading<P> reading{.since = since, .until = until, .out = chunks, .block = {}};
    std::string note;
    const bool whole = ReadFileBackwards(file, reading, options, note);
    result.skippedRows += reading.skipped;
    if (!whole) {
        result.notes.push_back(file.string() + ": " + note);
    } else if (reading.skipped > 0) {
        result.notes.push_back(file.string() + ": " + std::to_string(reading.skipped) +
                               " rows could not be read");
    }
}

// The files' points, in time order, into the result.
template <typename P>
void Gather(std::vector<PointChunks<P>>& files, BasicRecordReadResult<P>& result) {
    std::size_t count = 0;
    for (const PointChunks<P>& chunks : files) {
        count += chunks.Count();
    }
    result.points.reserve(RoomFor(count));
    for (PointChunks<P>& chunks : files) {
        chunks.MoveInto(result.points);
    }
    SortByTime(result.points);
}

}  // namespace

RecordReadResult ReadMeasurementCsv(const std::filesystem::path& file, std::int64_t since,
                                    std::int64_t until, const RecordReadOptions& options) {
    RecordReadResult result;
    std::vector<PointChunks<TrendPoint>> files;
    ReadInto(file, since, until, options, result, files);
    Gather(files, result);
    return result;
}

ChartReadResult ReadMeasurementRecords(const std::filesystem::path& directory, std::int64_t since,
                                       std::int64_t until, const RecordReadOptions& options) {
    ChartReadResult result;
    std::vector<PointChunks<ChartPoint>> files;
    for (int n = 1;; ++n) {
        const std::filesystem::path file = directory / measurement::FileName(n);
        std::error_code ec;
        // A dangling link or a FIFO is there too: it is refused with a note, and the files after
        // it are still read.
        if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
            break;
        }
        ReadInto(file, since, until, options, result, files);
        if (options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed)) {
            break;
        }
    }
    Gather(files, result);
    return result;
}

}  // namespace trend
