#pragma once
// One small door to a SQL database, so the leaderboard's store runs the same statements on SQLite
// and on PostgreSQL. Statements name their parameters $1, $2, ... (both databases read that
// form); values are only ever bound, never written into the text.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace rv::board {

using Value = std::variant<std::nullptr_t, int64_t, double, std::string>;
using Row = std::vector<Value>;

// A database failure: what was being done and the database's own reason.
struct DbError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Db {
public:
    enum class Kind { Sqlite, Postgres };
    virtual ~Db() = default;
    virtual Kind kind() const = 0;
    // Runs one statement; returns its rows (for RETURNING and SELECT). Throws DbError.
    virtual std::vector<Row> exec(const std::string& sql, const std::vector<Value>& params = {}) = 0;
    // Runs several statements without parameters (the schema).
    virtual void script(const std::string& sql) = 0;
};

// "sqlite:FILE" or "postgresql://..." / "postgres://..."; throws DbError naming the address and
// the reason. A PostgreSQL address is never echoed with its password.
std::unique_ptr<Db> openDb(const std::string& address);
// The address as it may be shown: a password in a postgresql:// address becomes "***".
std::string shownAddress(const std::string& address);

// Reading a column of a row, with the kinds SQLite and PostgreSQL (text results) give.
int64_t asInt(const Value& v);
double asDouble(const Value& v);
std::string asText(const Value& v);
bool isNull(const Value& v);

// BEGIN ... COMMIT, rolled back when left by an exception.
class Transaction {
public:
    explicit Transaction(Db& db, bool immediate = false);
    ~Transaction();
    void commit();

private:
    Db& db_;
    bool done_ = false;
};

}  // namespace rv::board
