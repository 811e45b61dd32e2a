// A program that writes to a records store, for tests that need other processes writing:
//   records_writer STORE hold [STATION]   begins one row, prints "begun ID", then waits to be killed
//   records_writer STORE write N PORT     begins and finishes N rows on PORT, then exits 0
//   records_writer STORE package          on /dev/done a unit takes both entries of a package
//                                         ok; on /dev/between unit 4711 takes the first only;
//                                         prints "between ID" (that row), then waits to be killed
//   records_writer STORE lock SECONDS     holds the store's write lock (as another program that
//                                         writes a long transaction), prints "locked", after
//                                         SECONDS "releasing TIME", lets go and exits 0
// Exit 1 with the store's reason on standard error when the store fails.
#include <chrono>
#include <iostream>
#include <string>
#include <sqlite3.h>
#include <thread>

#include "records/IsoTime.h"
#include "records/RecordStore.h"

using namespace KelmorToolSet;

namespace {

AttemptStart Start(const std::string& port, int64_t index)
{
    AttemptStart start;
    start.port = port;
    start.filePath = "/srv/files/app.rs232";
    start.fileSha256 = std::string(64, 'a');
    start.entryIndex = index;
    start.softwareVersion = "V1";
    start.dataTypeName = "APP";
    return start;
}

int Hold(const std::string& path, const std::string& station)
{
    RecordStoreOptions options;
    options.station = station;
    RecordStore store(path, options);
    std::cout << "begun " << store.Begin(Start("/dev/held", 0)) << std::endl;
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

int Write(const std::string& path, int count, const std::string& port)
{
    RecordStore store(path);
    for (int i = 0; i < count; ++i) {
        const int64_t id = store.Begin(Start(port, i));
        AttemptEnd end;
        end.bytesSent = i;
        end.receiverText = port + " unit " + std::to_string(i);
        store.Finish(id, end);
    }
    return 0;
}

int64_t PackageEntryOk(RecordStore& store, const std::string& port, int64_t index, const std::string& unit)
{
    AttemptStart start = Start(port, index);
    start.filePath = "/srv/files/app.pck";
    start.fileSha256 = std::string(64, 'b');
    start.entryId = 10 + index;
    start.entryCount = 2;
    start.portLabel = "slot 1";
    start.unitId = unit;
    start.scannedCode = "LBL-" + unit;
    const int64_t id = store.Begin(start);
    AttemptEnd end;
    end.bytesSent = 1000;
    end.receiverText = "Upgrade OK!";
    store.Finish(id, end);
    return id;
}

int StopBetweenEntries(const std::string& path)
{
    RecordStore store(path);
    PackageEntryOk(store, "/dev/done", 0, "4700");
    PackageEntryOk(store, "/dev/done", 1, "4700");
    std::cout << "between " << PackageEntryOk(store, "/dev/between", 0, "4711") << std::endl;
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

int Lock(const std::string& path, int seconds)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK || sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::cerr << "records_writer: cannot lock " << path << ": " << sqlite3_errmsg(db) << "\n";
        sqlite3_close(db);
        return 1;
    }
    std::cout << "locked" << std::endl;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    // The moment before the lock goes, in the store's own form, for comparing with its rows.
    std::cout << "releasing " << FormatIsoTime(RecordClock::now()) << std::endl;
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 2 ? argv[2] : "";
    try {
        if (mode == "hold")
            return Hold(argv[1], argc > 3 ? argv[3] : "");
        if (mode == "package")
            return StopBetweenEntries(argv[1]);
        if (mode == "lock" && argc == 4)
            return Lock(argv[1], std::stoi(argv[3]));
        if (mode == "write" && argc == 5)
            return Write(argv[1], std::stoi(argv[3]), argv[4]);
    } catch (const RecordStoreError& error) {
        std::cerr << "records_writer: " << error.what() << "\n";
        return 1;
    }
    std::cerr << "usage: records_writer STORE hold [STATION] | STORE write N PORT | STORE package | STORE lock SECONDS\n";
    return 2;
}
