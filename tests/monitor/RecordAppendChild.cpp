// One of the writers of the two-process append test (record_append_test.cpp): appends pieces to
// RevData/pieces.csv in the given folder through RecordFile, writing after each one as the
// monitor does after each row. A piece is one line "<tag>,<n>,<filler>" whose filler's length
// follows from n, so a line that is not whole shows.
//   record_append_child FOLDER TAG COUNT
// Makes the file FOLDER/TAG.other-writer when the record's lock was held by another process,
// and exits 1 when a write failed.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "monitor/RecordFile.h"

namespace {

std::string Header() {
    return "tag,n,filler\r\n";
}

const RecordFileFormat kPieces{"RevData", "pieces", ".csv", Header, true, nullptr};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: record_append_child FOLDER TAG COUNT\n");
        return 2;
    }
    std::filesystem::current_path(argv[1]);
    const std::string tag = argv[2];
    const long count = std::strtol(argv[3], nullptr, 10);
    RecordFile file(&kPieces);
    bool otherWriter = false;
    std::string piece;
    for (long n = 0; n < count; ++n) {
        piece = tag + "," + std::to_string(n) + ",";
        piece.append(static_cast<std::size_t>(10 + (n * 37) % 300),
                     static_cast<char>('a' + n % 26));
        piece += "\r\n";
        RecordWriteEvents events;
        file.Append(piece, events);
        const RecordWriteEvents written = file.Write();
        otherWriter = otherWriter || written.otherWriter;
        if (written.error != 0) {
            std::fprintf(stderr, "record_append_child: write %ld failed: %d\n", n, written.error);
            return 1;
        }
    }
    if (otherWriter) {
        std::ofstream(tag + ".other-writer") << "another process held the lock\n";
    }
    return 0;
}
