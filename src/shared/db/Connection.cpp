#include "shared/db/Connection.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <list>
#include <mysql.h>

namespace mis::db {
namespace {

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Prepared statements kept per connection: a statement run again costs one round trip (its
// execution) instead of two. The service runs a few dozen distinct texts; past this many the
// least recently used goes.
constexpr size_t kKeptStatements = 48;
// The client's CR_NEW_STMT_METADATA: a statement's result came with other columns than it had.
constexpr unsigned kNewColumns = 2057;

} // namespace

bool DbError::connectionLost() const {
    switch (m_code) {
    case 2002: // can't connect through socket
    case 2003: // can't connect to server
    case 2006: // server has gone away
    case 2013: // lost connection during query
    case 2055: // lost connection at reading
    case 1053: // server shutdown in progress
    case 1927: // connection killed
    case 4031: // disconnected for inactivity
        return true;
    default:
        return false;
    }
}

bool DbError::serverUnusable() const {
    // 1047: "WSREP has not yet prepared node for application use".
    return connectionLost() || m_code == 1047;
}

int ResultSet::columnIndex(std::string_view name) const {
    for (size_t i = 0; i < columns.size(); ++i)
        if (equalsNoCase(columns[i], name))
            return static_cast<int>(i);
    return -1;
}

const Value& ResultSet::value(size_t row, std::string_view column) const {
    int i = columnIndex(column);
    if (i < 0)
        throw Error("Unknown column " + std::string(column));
    return rows.at(row).at(static_cast<size_t>(i));
}

std::string ResultSet::text(size_t row, std::string_view column) const {
    const Value& v = value(row, column);
    return v ? *v : std::string();
}

struct Connection::Impl {
    MYSQL* mysql = nullptr;
    // Most recently used first; each statement's result is freed after use, so it can run again.
    std::list<std::pair<std::string, MYSQL_STMT*>> kept;

    void closeKept() {
        for (auto& [sql, st] : kept)
            mysql_stmt_close(st);
        kept.clear();
    }
    // A statement whose execution or fetch failed is not trusted again.
    void forget(MYSQL_STMT* st) {
        for (auto it = kept.begin(); it != kept.end(); ++it)
            if (it->second == st) {
                kept.erase(it);
                break;
            }
        mysql_stmt_close(st);
    }
    MYSQL_STMT* prepared(std::string_view sql) {
        for (auto it = kept.begin(); it != kept.end(); ++it)
            if (it->first == sql) {
                kept.splice(kept.begin(), kept, it);
                return it->second;
            }
        MYSQL_STMT* st = mysql_stmt_init(handle());
        if (!st)
            fail();
        if (mysql_stmt_prepare(st, sql.data(), static_cast<unsigned long>(sql.size())) != 0) {
            DbError e(mysql_stmt_error(st), mysql_stmt_errno(st));
            mysql_stmt_close(st);
            throw e;
        }
        if (kept.size() >= kKeptStatements) {
            mysql_stmt_close(kept.back().second);
            kept.pop_back();
        }
        kept.emplace_front(std::string(sql), st);
        return st;
    }

    [[noreturn]] void fail() const { throw DbError(mysql_error(mysql), mysql_errno(mysql)); }
    [[noreturn]] static void failStmt(MYSQL_STMT* st) {
        throw DbError(mysql_stmt_error(st), mysql_stmt_errno(st));
    }

    MYSQL* handle() const {
        if (!mysql)
            throw DbError("The database connection is not open", 2006);
        return mysql;
    }

    // Gives a kept statement back after use: its result freed, ready to run again; after a
    // failure (a fetch cut short) it is closed instead.
    struct Use {
        Impl& impl;
        MYSQL_STMT* stmt;
        int exceptions = std::uncaught_exceptions();
        ~Use() {
            if (std::uncaught_exceptions() > exceptions)
                impl.forget(stmt);
            else
                mysql_stmt_free_result(stmt);
        }
    };

    // Prepares (or finds prepared), binds and executes; returns the statement, which the
    // caller's Use gives back.
    MYSQL_STMT* run(std::string_view sql, const std::vector<Param>& params, std::vector<long long>& ints,
                    std::vector<unsigned long>& lengths) {
        MYSQL_STMT* st = prepared(sql);
        if (mysql_stmt_param_count(st) != params.size()) {
            throw DbError("Statement expects " + std::to_string(mysql_stmt_param_count(st)) +
                              " parameters, " + std::to_string(params.size()) + " given",
                          0);
        }
        std::vector<MYSQL_BIND> binds(params.size());
        ints.resize(params.size());
        lengths.resize(params.size());
        for (size_t i = 0; i < params.size(); ++i) {
            MYSQL_BIND& b = binds[i];
            std::memset(&b, 0, sizeof b);
            if (std::holds_alternative<std::nullptr_t>(params[i])) {
                b.buffer_type = MYSQL_TYPE_NULL;
            } else if (auto* n = std::get_if<long long>(&params[i])) {
                ints[i] = *n;
                b.buffer_type = MYSQL_TYPE_LONGLONG;
                b.buffer = &ints[i];
            } else {
                const std::string& s = std::get<std::string>(params[i]);
                lengths[i] = static_cast<unsigned long>(s.size());
                b.buffer_type = MYSQL_TYPE_STRING;
                b.buffer = const_cast<char*>(s.data());
                b.buffer_length = lengths[i];
                b.length = &lengths[i];
            }
        }
        if ((!binds.empty() && mysql_stmt_bind_param(st, binds.data()) != 0) || mysql_stmt_execute(st) != 0) {
            DbError e(mysql_stmt_error(st), mysql_stmt_errno(st));
            forget(st);
            throw e;
        }
        return st;
    }
};

Connection::Connection() : m_impl(std::make_unique<Impl>()) {}

Connection::~Connection() {
    close();
}

void Connection::open(const ConnectionParams& params) {
    close();
    m_params = params;
    MYSQL* m = mysql_init(nullptr);
    if (!m)
        throw DbError("Out of memory", 2008);
    // TCP always: on POSIX "localhost" would otherwise mean the local socket and ignore the port.
    unsigned protocol = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(m, MYSQL_OPT_PROTOCOL, &protocol);
    unsigned timeout = params.connectTimeoutSeconds;
    mysql_optionsv(m, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    unsigned readTimeout = params.readTimeoutSeconds, writeTimeout = params.writeTimeoutSeconds;
    if (readTimeout > 0)
        mysql_optionsv(m, MYSQL_OPT_READ_TIMEOUT, &readTimeout);
    if (writeTimeout > 0)
        mysql_optionsv(m, MYSQL_OPT_WRITE_TIMEOUT, &writeTimeout);
    mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, params.charset.c_str());
    const char* host = params.host.empty() ? "localhost" : params.host.c_str();
    if (!mysql_real_connect(m, host, params.user.c_str(), params.password.c_str(), params.database.c_str(),
                            params.port, nullptr, 0)) {
        DbError e(mysql_error(m), mysql_errno(m));
        mysql_close(m);
        throw e;
    }
    m_impl->mysql = m;
}

void Connection::close() {
    if (m_impl && m_impl->mysql) {
        m_impl->closeKept();
        mysql_close(m_impl->mysql);
        m_impl->mysql = nullptr;
    }
}

bool Connection::isOpen() const {
    return m_impl->mysql != nullptr;
}

ResultSet Connection::query(std::string_view sql, const std::vector<Param>& params) {
    try {
        return queryOnce(sql, params);
    } catch (const DbError& e) {
        // A kept statement whose table changed since it was prepared: the server prepared it
        // again and answers with other columns than the client knows. The statement is dropped
        // from those kept; prepared anew, it runs with the columns as they are now.
        if (e.code() != kNewColumns)
            throw;
    }
    return queryOnce(sql, params);
}

ResultSet Connection::queryOnce(std::string_view sql, const std::vector<Param>& params) {
    std::vector<long long> ints;
    std::vector<unsigned long> lengths;
    Impl::Use use{*m_impl, m_impl->run(sql, params, ints, lengths)};
    MYSQL_STMT* st = use.stmt;
    ResultSet result;
    MYSQL_RES* meta = mysql_stmt_result_metadata(st);
    if (!meta)
        return result;
    struct MetaGuard {
        MYSQL_RES* r;
        ~MetaGuard() { mysql_free_result(r); }
    } metaGuard{meta};

    my_bool updateMax = 1;
    mysql_stmt_attr_set(st, STMT_ATTR_UPDATE_MAX_LENGTH, &updateMax);
    if (mysql_stmt_store_result(st) != 0)
        Impl::failStmt(st);

    const unsigned ncols = mysql_num_fields(meta);
    MYSQL_FIELD* fields = mysql_fetch_fields(meta);
    std::vector<MYSQL_BIND> binds(ncols);
    std::vector<std::vector<char>> buffers(ncols);
    std::vector<unsigned long> lens(ncols);
    std::vector<my_bool> nulls(ncols), errors(ncols);
    for (unsigned i = 0; i < ncols; ++i) {
        result.columns.emplace_back(fields[i].name, fields[i].name_length);
        // Temporal and numeric values are converted to text by the client; 64 bytes hold any of them.
        buffers[i].resize(std::max<unsigned long>(fields[i].max_length, 64) + 1);
        std::memset(&binds[i], 0, sizeof binds[i]);
        binds[i].buffer_type = MYSQL_TYPE_STRING;
        binds[i].buffer = buffers[i].data();
        binds[i].buffer_length = static_cast<unsigned long>(buffers[i].size());
        binds[i].length = &lens[i];
        binds[i].is_null = &nulls[i];
        binds[i].error = &errors[i];
    }
    if (ncols && mysql_stmt_bind_result(st, binds.data()) != 0)
        Impl::failStmt(st);
    for (;;) {
        int rc = mysql_stmt_fetch(st);
        if (rc == MYSQL_NO_DATA)
            break;
        if (rc == 1)
            Impl::failStmt(st);
        std::vector<Value> row(ncols);
        for (unsigned i = 0; i < ncols; ++i) {
            if (nulls[i])
                continue;
            if (lens[i] > buffers[i].size()) { // truncated: fetch this column again, whole
                std::string whole(lens[i], '\0');
                MYSQL_BIND b{};
                b.buffer_type = MYSQL_TYPE_STRING;
                b.buffer = whole.data();
                b.buffer_length = lens[i];
                unsigned long len = 0;
                b.length = &len;
                if (mysql_stmt_fetch_column(st, &b, i, 0) != 0)
                    Impl::failStmt(st);
                row[i] = whole;
            } else {
                row[i] = std::string(buffers[i].data(), lens[i]);
            }
        }
        result.rows.push_back(std::move(row));
    }
    return result;
}

uint64_t Connection::execute(std::string_view sql, const std::vector<Param>& params) {
    std::vector<long long> ints;
    std::vector<unsigned long> lengths;
    Impl::Use use{*m_impl, m_impl->run(sql, params, ints, lengths)};
    return mysql_stmt_affected_rows(use.stmt);
}

uint64_t Connection::lastInsertId() const {
    return mysql_insert_id(m_impl->handle());
}

ResultSet Connection::queryText(std::string_view sql) {
    MYSQL* m = m_impl->handle();
    if (mysql_real_query(m, sql.data(), static_cast<unsigned long>(sql.size())) != 0)
        m_impl->fail();
    ResultSet result;
    MYSQL_RES* res = mysql_store_result(m);
    if (!res) {
        if (mysql_field_count(m) != 0)
            m_impl->fail();
        return result;
    }
    const unsigned ncols = mysql_num_fields(res);
    MYSQL_FIELD* fields = mysql_fetch_fields(res);
    for (unsigned i = 0; i < ncols; ++i)
        result.columns.emplace_back(fields[i].name, fields[i].name_length);
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
        unsigned long* lens = mysql_fetch_lengths(res);
        std::vector<Value> r(ncols);
        for (unsigned i = 0; i < ncols; ++i)
            if (row[i])
                r[i] = std::string(row[i], lens[i]);
        result.rows.push_back(std::move(r));
    }
    mysql_free_result(res);
    return result;
}

std::string Connection::escape(std::string_view value) const {
    std::string out(value.size() * 2 + 1, '\0');
    unsigned long n = mysql_real_escape_string(m_impl->handle(), out.data(), value.data(),
                                               static_cast<unsigned long>(value.size()));
    out.resize(n);
    return out;
}

} // namespace mis::db
