// Which runs a central server has acknowledged to this history: offered
// again only when it no longer holds them.
#include "history/statement.h"
#include "history/store.h"
#include "history/transaction.h"

namespace druvin::history {

std::vector<PushCandidate> Store::pushCandidates(const std::string &server) const
{
    // A history of version 1, open for reading only, has no memory of
    // acknowledgements yet: nothing acknowledged.
    Statement version(db_.get(), path_, "SELECT count(*) FROM sqlite_schema WHERE name = 'pushed'");
    const bool kept = version.step() && version.integer(0) > 0;
    Statement query(db_.get(), path_,
                    kept ? "SELECT r.uuid, EXISTS (SELECT 1 FROM pushed p WHERE p.server = ?1 AND p.run = r.id) "
                           "FROM run r ORDER BY r.id"
                         : "SELECT r.uuid, 0 FROM run r WHERE ?1 IS NOT NULL ORDER BY r.id");
    query.bind(1, server);
    std::vector<PushCandidate> runs;
    while (query.step())
        runs.push_back({query.text(0), query.integer(1) != 0});
    return runs;
}

void Store::acknowledge(const std::string &server, const std::vector<std::string> &ids)
{
    Transaction marking(db_.get(), path_, "BEGIN IMMEDIATE");
    Statement mark(db_.get(), path_,
                   "INSERT OR IGNORE INTO pushed (server, run) SELECT ?1, id FROM run WHERE uuid = ?2");
    for (const std::string &id : ids) {
        mark.bind(1, server).bind(2, id);
        mark.step();
        mark.reset();
    }
    marking.commit();
}

} // namespace druvin::history
