// PostgreSQL behind the store's door (libpq). Parameters go separately from the text (PQexecParams),
// results come as text and are read with the column's type.
#include <libpq-fe.h>

#include "board/server/db.h"

namespace rv::board {

namespace {

// Type oids of the results we read as numbers.
constexpr Oid kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701, kNumeric = 1700;

// One libpq connection, owned from PQconnectdb to PQfinish. Every statement goes through check,
// which either lets the result through or frees it and throws.
class PgDb : public Db {
public:
    explicit PgDb(const std::string& conninfo) : shown_(shownAddress(conninfo)) {
        conn_ = PQconnectdb(conninfo.c_str());
        if (PQstatus(conn_) != CONNECTION_OK) {
            // The message belongs to the connection, so it is copied before PQfinish frees it.
            std::string why = PQerrorMessage(conn_);
            PQfinish(conn_);
            throw DbError(shown_ + ": cannot connect: " + trim(why));
        }
        exec("SET client_min_messages = warning", {});
    }
    ~PgDb() override { PQfinish(conn_); }
    Kind kind() const override { return Kind::Postgres; }

    void script(const std::string& sql) override {
        PGresult* r = PQexec(conn_, sql.c_str());
        // On failure check clears the result itself; the PQclear below is for success only.
        check(r);
        PQclear(r);
    }

    std::vector<Row> exec(const std::string& sql, const std::vector<Value>& params) override {
        // Sized once up front: values points into these strings, and growing the vector would move
        // them.
        std::vector<std::string> texts(params.size());
        std::vector<const char*> values(params.size());
        for (size_t i = 0; i < params.size(); ++i) {
            const Value& v = params[i];
            if (std::holds_alternative<std::nullptr_t>(v)) {
                // A null pointer is how libpq is told SQL NULL; an empty string would be a
                // different value.
                values[i] = nullptr;
                continue;
            }
            if (auto* n = std::get_if<int64_t>(&v)) texts[i] = std::to_string(*n);
            else if (auto* d = std::get_if<double>(&v)) {
                char buf[40];
                // Seventeen significant digits bring a double back exactly when it is parsed
                // again.
                std::snprintf(buf, sizeof buf, "%.17g", *d);
                texts[i] = buf;
            } else texts[i] = std::get<std::string>(v);
            values[i] = texts[i].c_str();
        }
        // No types are given, so the server infers each parameter's from the statement; the final
        // 0 asks for text results.
        PGresult* r = PQexecParams(conn_, sql.c_str(), int(params.size()), nullptr, values.data(), nullptr, nullptr, 0);
        check(r);
        std::vector<Row> rows;
        const int n = PQntuples(r), cols = PQnfields(r);
        for (int i = 0; i < n; ++i) {
            Row row;
            for (int c = 0; c < cols; ++c) {
                // Must be asked first: PQgetvalue returns an empty string for NULL, the same as
                // for empty text.
                if (PQgetisnull(r, i, c)) {
                    row.emplace_back(nullptr);
                    continue;
                }
                std::string t(PQgetvalue(r, i, c), size_t(PQgetlength(r, i, c)));
                Oid type = PQftype(r, c);
                // Integer columns become int64_t, floating and numeric ones double, and other
                // types stay text.
                if (type == kInt8 || type == kInt2 || type == kInt4) row.emplace_back(int64_t(std::strtoll(t.c_str(), nullptr, 10)));
                else if (type == kFloat4 || type == kFloat8 || type == kNumeric) row.emplace_back(std::strtod(t.c_str(), nullptr));
                else row.emplace_back(std::move(t));
            }
            rows.push_back(std::move(row));
        }
        PQclear(r);
        return rows;
    }

private:
    // libpq ends its messages with a newline, which would break up the one-line errors built here.
    static std::string trim(std::string s) {
        while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
        return s;
    }
    void check(PGresult* r) {
        auto st = PQresultStatus(r);
        if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return;
        // libpq returns no result at all when it could not send the command or ran out of memory;
        // the reason is then on the connection. The text is copied before PQclear frees it.
        std::string why = r ? PQresultErrorMessage(r) : PQerrorMessage(conn_);
        PQclear(r);
        throw DbError(shown_ + ": " + trim(why));
    }

    std::string shown_;
    PGconn* conn_ = nullptr;
};

}  // namespace

std::unique_ptr<Db> openPostgres(const std::string& conninfo) { return std::make_unique<PgDb>(conninfo); }

}  // namespace rv::board
