// SQLite behind the store's door: one file in WAL mode, so readers never wait for the writer and
// several processes (the server and its verifiers) share it.
#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "board/server/db.h"

namespace rv::board {

namespace {

// One SQLite connection with the statements compiled on it. A statement is compiled when its text
// is first run and kept in cache_ until the destructor. The connection is opened with NOMUTEX, so
// SQLite does not serialize calls on it, and an instance must not be used by two threads at once.
class SqliteDb : public Db {
public:
    explicit SqliteDb(const std::string& file) : file_(file) {
        int rc = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
        if (rc != SQLITE_OK) {
            std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
            // A constructor that throws gets no destructor call, so the handle is closed here.
            // SQLite usually returns a handle even when opening fails, and closing null does
            // nothing.
            sqlite3_close(db_);
            throw DbError("sqlite:" + file + ": cannot open: " + why);
        }
        // Writers from other processes wait for each other rather than fail at once.
        sqlite3_busy_timeout(db_, 10000);
        // Foreign keys are off by default and set per connection, so every open must turn them on.
        // FULL syncs the WAL at each commit, so a committed run survives a power cut.
        script("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;");
    }
    ~SqliteDb() override {
        // Statements go first: sqlite3_close refuses to close a connection that still has
        // unfinalized ones.
        for (auto& [sql, st] : cache_) sqlite3_finalize(st);
        sqlite3_close(db_);
    }
    Kind kind() const override { return Kind::Sqlite; }

    void script(const std::string& sql) override {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::string why = err ? err : sqlite3_errmsg(db_);
            sqlite3_free(err);
            throw DbError("sqlite:" + file_ + ": " + why);
        }
    }

    std::vector<Row> exec(const std::string& sql, const std::vector<Value>& params) override {
        sqlite3_stmt* st = prepared(sql);
        // Reset alone keeps the values of the previous call, so the bindings are cleared too; a
        // parameter left unbound then reads as NULL.
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        for (size_t i = 0; i < params.size(); ++i) {
            // SQLite treats $1 as a name, not a position, and numbers names as they appear. In
            // "SET name = $2 WHERE id = $1", $2 has index 1 and $1 has index 2, so binding by i +
            // 1 would swap them.
            const std::string name = "$" + std::to_string(i + 1);
            int idx = sqlite3_bind_parameter_index(st, name.c_str());
            if (idx == 0) continue;  // a parameter the statement does not use
            const Value& v = params[i];
            if (std::holds_alternative<std::nullptr_t>(v)) sqlite3_bind_null(st, idx);
            else if (auto* n = std::get_if<int64_t>(&v)) sqlite3_bind_int64(st, idx, *n);
            else if (auto* d = std::get_if<double>(&v)) sqlite3_bind_double(st, idx, *d);
            else {
                auto& s = std::get<std::string>(v);
                sqlite3_bind_text(st, idx, s.data(), int(s.size()), SQLITE_TRANSIENT);
            }
        }
        std::vector<Row> rows;
        while (true) {
            int rc = sqlite3_step(st);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) {
                // The message is copied before the reset, as later calls on the connection may
                // replace it.
                std::string why = sqlite3_errmsg(db_);
                sqlite3_reset(st);
                throw DbError("sqlite:" + file_ + ": " + why);
            }
            Row row;
            int n = sqlite3_column_count(st);
            for (int c = 0; c < n; ++c) {
                switch (sqlite3_column_type(st, c)) {
                    case SQLITE_NULL: row.emplace_back(nullptr); break;
                    case SQLITE_INTEGER: row.emplace_back(int64_t(sqlite3_column_int64(st, c))); break;
                    case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(st, c)); break;
                    default: {
                        // The text is fetched before its length because the fetch may convert the
                        // value. The copy is needed since the next step invalidates the pointer.
                        auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                        row.emplace_back(std::string(t ? t : "", size_t(sqlite3_column_bytes(st, c))));
                    }
                }
            }
            rows.push_back(std::move(row));
        }
        sqlite3_reset(st);
        return rows;
    }

private:
    sqlite3_stmt* prepared(const std::string& sql) {
        for (auto& [text, st] : cache_)
            if (text == sql) return st;
        sqlite3_stmt* st = nullptr;
        // A statement that fails to compile throws before it reaches the cache.
        if (sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &st, nullptr) != SQLITE_OK)
            throw DbError("sqlite:" + file_ + ": " + sqlite3_errmsg(db_));
        cache_.push_back({sql, st});
        return st;
    }

    std::string file_;
    sqlite3* db_ = nullptr;
    std::vector<std::pair<std::string, sqlite3_stmt*>> cache_;
};

}  // namespace

std::unique_ptr<Db> openSqlite(const std::string& file) {
    // Counting SQLite's allocations takes one lock for the whole process on each of them, where
    // the server's reading threads would queue; this must come before SQLite's first use.
    static const bool uncounted = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    (void)uncounted;
    return std::make_unique<SqliteDb>(file);
}

}  // namespace rv::board
