/*
 * Picks a database backend from an address and supplies the helpers its callers share. openDb
 * reads the address prefix and hands over to one of two openers defined elsewhere, while
 * shownAddress masks passwords for messages. The as... readers turn a column into the wanted type
 * whichever kind the backend returned, and Transaction ties BEGIN to either COMMIT or ROLLBACK.
 */
#include "board/server/db.h"

#include <cstdlib>

namespace rv::board {

std::unique_ptr<Db> openSqlite(const std::string& file);
std::unique_ptr<Db> openPostgres(const std::string& conninfo);

std::unique_ptr<Db> openDb(const std::string& address) {
    // rfind with position 0 can match only at the start, so this is a prefix test that does not
    // search the rest.
    if (address.rfind("sqlite:", 0) == 0) {
        std::string file = address.substr(7);
        if (file.empty()) throw DbError("--db sqlite:FILE: no file named");
        return openSqlite(file);
    }
    if (address.rfind("postgresql://", 0) == 0 || address.rfind("postgres://", 0) == 0) return openPostgres(address);
    throw DbError("--db " + shownAddress(address) + ": expected sqlite:FILE or postgresql://...");
}

std::string shownAddress(const std::string& address) {
    auto scheme = address.find("://");
    if (scheme == std::string::npos) return address;
    auto at = address.find('@', scheme + 3);
    auto colon = address.find(':', scheme + 3);
    std::string out = address;
    if (at != std::string::npos && colon != std::string::npos && colon < at)
        out = address.substr(0, colon + 1) + "***" + address.substr(at);
    // A password given as a parameter.
    auto pw = out.find("password=");
    if (pw != std::string::npos) {
        // The mask runs to the next & or to the end, so later parameters stay readable.
        auto end = out.find('&', pw);
        out = out.substr(0, pw + 9) + "***" + (end == std::string::npos ? "" : out.substr(end));
    }
    return out;
}

int64_t asInt(const Value& v) {
    if (auto* i = std::get_if<int64_t>(&v)) return *i;
    // The cast drops the fraction: 3.9 gives 3. Null falls through to 0, so callers that must tell
    // them apart ask isNull first.
    if (auto* d = std::get_if<double>(&v)) return int64_t(*d);
    if (auto* s = std::get_if<std::string>(&v)) return std::strtoll(s->c_str(), nullptr, 10);
    return 0;
}

double asDouble(const Value& v) {
    if (auto* d = std::get_if<double>(&v)) return *d;
    if (auto* i = std::get_if<int64_t>(&v)) return double(*i);
    if (auto* s = std::get_if<std::string>(&v)) return std::strtod(s->c_str(), nullptr);
    return 0;
}

std::string asText(const Value& v) {
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    if (auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
    if (auto* d = std::get_if<double>(&v)) return std::to_string(*d);
    return {};
}

bool isNull(const Value& v) { return std::holds_alternative<std::nullptr_t>(v); }

Transaction::Transaction(Db& db, bool immediate) : db_(db) {
    // SQLite takes its write lock at once with IMMEDIATE, so two writers never both read and then
    // fail to upgrade; PostgreSQL locks rows as it goes.
    db_.exec(immediate && db.kind() == Db::Kind::Sqlite ? "BEGIN IMMEDIATE" : "BEGIN");
}

// A destructor that throws during unwinding would end the program, so a failed ROLLBACK is
// swallowed.
Transaction::~Transaction() {
    if (done_) return;
    try {
        db_.exec("ROLLBACK");
    } catch (...) {
    }
}

void Transaction::commit() {
    db_.exec("COMMIT");
    // Set only after COMMIT returned; if it threw, the destructor still tries to roll back.
    done_ = true;
}

}  // namespace rv::board
