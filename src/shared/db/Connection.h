#pragma once
#include "shared/Error.h"
#include "shared/db/ConnectionParams.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mis::db {

// A failure reported by the client library or the server; code is the server's error number
// (or the client's, 2000 and above), 0 when unknown.
class DbError : public Error {
  public:
    DbError(const std::string& what, unsigned code) : Error(what), m_code(code) {}
    unsigned code() const { return m_code; }
    // The connection itself is gone (server restarted, network down), as opposed to a bad statement.
    bool connectionLost() const;
    // The server cannot serve now: the connection is lost, or a cluster node is not part of the
    // Primary component or not yet synced (1047); another server of the cluster may serve.
    bool serverUnusable() const;
    // A deadlock, or on a cluster node a transaction that lost the certification to another
    // node's: the transaction was rolled back and may be run again.
    bool rolledBack() const { return m_code == 1213; }

  private:
    unsigned m_code;
};

using Value = std::optional<std::string>; // nullopt for SQL NULL; texts are GBK bytes

// A bound statement parameter: NULL, an integer or a byte string.
using Param = std::variant<std::nullptr_t, long long, std::string>;

// The whole result of a query, fetched at once.
class ResultSet {
  public:
    std::vector<std::string> columns;
    std::vector<std::vector<Value>> rows;

    size_t rowCount() const { return rows.size(); }
    bool empty() const { return rows.empty(); }
    // Index of a column, matched without regard to case; -1 if absent.
    int columnIndex(std::string_view name) const;
    // Value of a named column in a row; throws mis::Error for an unknown column.
    const Value& value(size_t row, std::string_view column) const;
    // Text of a named column; NULL reads as the empty text.
    std::string text(size_t row, std::string_view column) const;
};

// One connection to the MariaDB server over TCP (never the local socket), speaking gbk.
// Every value goes to the server as a bound parameter of a prepared statement.
class Connection {
  public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void open(const ConnectionParams& params); // throws DbError
    void close();
    bool isOpen() const;
    const ConnectionParams& params() const { return m_params; }

    // Prepared statement with '?' placeholders; returns the whole result.
    ResultSet query(std::string_view sql, const std::vector<Param>& params = {});
    // Prepared statement without result; returns the number of affected rows.
    uint64_t execute(std::string_view sql, const std::vector<Param>& params = {});
    uint64_t lastInsertId() const;

    // A statement given as text, run through the plain protocol (for configured statements
    // that the prepared protocol does not accept). Returns the whole result (empty for none).
    ResultSet queryText(std::string_view sql);

    // Escapes a value for use inside a quoted string literal, in the connection's character set
    // (GBK trail bytes can equal the quote and the backslash, so this must be charset-aware).
    std::string escape(std::string_view value) const;

  private:
    ResultSet queryOnce(std::string_view sql, const std::vector<Param>& params);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
    ConnectionParams m_params;
};

} // namespace mis::db
