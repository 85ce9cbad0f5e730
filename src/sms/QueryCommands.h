#pragma once
#include <string>
#include <string_view>

namespace mis::sms {

class MessageStore;
class ServiceConnection;

// Query commands by SMS: a registered mobile sends a command keyword of smscmd followed by a
// parameter; the command's configured SQL runs with the parameter in place of the word "参数" and
// each result row is formatted through the command's line template ("[n]" = column n).
//
// The parameter comes from outside, so it never changes the statement: it is escaped by the
// connection (gbk-aware) and always becomes the content of a string literal, the statement runs
// alone (no multi-statements) inside a read-only transaction. Texts are GBK.
class QueryCommands {
  public:
    QueryCommands(ServiceConnection& conn, MessageStore& store) : m_conn(conn), m_store(store) {}

    // The answer to a message; empty when the sender is not registered. Database failures of the
    // registration and command lookups go to the caller (db::DbError), as do failures of the
    // command's own SQL when the connection was lost; any other failure of that SQL is answered.
    std::string AnswerQuery(const std::string& sender, const std::string& text);

  private:
    ServiceConnection& m_conn;
    MessageStore& m_store;
};

} // namespace mis::sms
