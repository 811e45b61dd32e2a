#pragma once
// What the central tests share: a cluster with a fresh database per test (skipped with the
// reason when the server is not installed), and the rows as keys to compare local stores
// with the central table.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <tuple>

#include "PgCluster.h"
#include "records/RecordTypes.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"

namespace KelmorToolSet {
class SqliteDatabase;
}

// (store identity, station, local id, port, result, started_at): a row as both sides hold it.
using RowKey = std::tuple<std::string, std::string, int64_t, std::string, std::string, std::string>;

class CentralTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string missing = testsupport::PgCluster::MissingServer();
        if (!missing.empty())
            GTEST_SKIP() << missing;
        cluster = std::make_unique<testsupport::PgCluster>();
        url = cluster->CreateDatabase("central");
        readerUrl = cluster->Url("central", "reader");
        adminUrl = cluster->AdminUrl("central");
    }

    std::unique_ptr<testsupport::PgCluster> cluster;
    std::string url;        // as the `station` login: it may only add rows
    std::string readerUrl;  // as `reader`: it may read them
    std::string adminUrl;   // as the superuser
};

// Every row of the central table, read as a login that may (`readerUrl`); a row stored
// twice shows twice.
std::multiset<RowKey> CentralRows(const std::string& url);
// The login that delivered each row of the central table (read as `url`).
std::multiset<std::string> Submitters(const std::string& url);
// The finished rows of a local store.
std::set<RowKey> LocalRows(const std::string& storePath);
// Finished rows of the store not yet sent.
int64_t WaitingRows(const std::string& storePath);
// Polls `condition` (a few times a second) until it holds or `seconds` pass.
bool Eventually(const std::function<bool()>& condition, int seconds);

// One statement through the real psql client (/usr/bin/psql) as `url`'s login; psql's own
// exit and words.
testsupport::ProcessResult Psql(const std::string& url, const std::string& sql);
// The first value of `sql`'s answer as `url`'s login ("(null)" for NULL).
std::string AdminQuery(const std::string& url, const std::string& sql);

// The central tables as the tool's `version` (1 to 5) left them, owned by the login `owner`
// as stations of versions before 4 made them: what later versions added is taken away (the
// rows keep the columns that stay).
void MakeTablesOlder(const std::string& adminUrl, int version, const std::string& owner);

// A new, empty records store of `station` in `dir` (made, then closed).
std::string NewStore(const TempDir& dir, const std::string& station);
// A new store of station "line-4" in `dir` holding four finished `ok` rows on `port`.
std::string StoreOfFourRows(const TempDir& dir, const std::string& port);
// A finished row as a front end would have written it, started at `startedAt`.
KelmorToolSet::Record FinishedRecord(int64_t id, const std::string& station, const std::string& startedAt,
                                     const std::string& port, const std::string& result);
// Writes `record` (its id too) into a store through a connection of the test's own, as
// another program writing the file would.
void AddRecord(KelmorToolSet::SqliteDatabase& store, const KelmorToolSet::Record& record);
