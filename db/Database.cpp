/*
 * Wires the database components onto one connection and converts parameter values to the
 * configured code page before they reach it. Queries fill the one shared client data set, plain
 * commands go through the query component, and counted or prepared ones go straight to the
 * connection. Statement texts are handed on as given; only the values are converted.
 */
#include "db/Database.h"

#include "db/UserSettings.h"

namespace db {

Database::Database()
    : Database(std::make_unique<SqlConnection>(), CodePage(user_settings::codePage())) {}

// Members are initialised in the order the header declares them, whatever this list says, and each
// component is built from ones before it. Moving a declaration there could pass on a member not
// yet constructed.
Database::Database(std::unique_ptr<SqlConnection> connection, CodePage codePage)
    : SQLConnection1(std::move(connection)),
      m_codePage(std::move(codePage)),
      SQLDataSet1(*SQLConnection1),
      DataSetProvider1(SQLDataSet1),
      ClientDataSet1(DataSetProvider1, m_codePage),
      SQLQuery1(*SQLConnection1) {
    // Reads the member because the parameter of nearly the same name has been moved from by now.
    SQLConnection1->setDataCodePage(m_codePage.name());
}

namespace {

std::vector<std::string> encoded(const CodePage& codePage, const Params& params) {
    std::vector<std::string> bytes;
    bytes.reserve(params.size());
    for (const std::string& p : params) bytes.push_back(codePage.encode(p));
    return bytes;
}

}  // namespace

std::vector<std::string> Database::encode(const Params& params) const {
    return encoded(m_codePage, params);
}

ClientDataSet& Database::OpenResultSet(const std::string& statement, const Params& params) {
    // Closed before the values are encoded, so if encoding throws, the previous result is already
    // gone. The returned reference is to the same data set on each call.
    ClientDataSet1.close();
    ClientDataSet1.open(statement, encode(params));
    return ClientDataSet1;
}

std::string Database::tableIdentifier(std::string_view catalogueName) const {
    // Dialects 1 and 2 have no delimited identifiers: under 1 a double-quoted
    // name is a string, under 2 it is refused. The passes refuse beforehand
    // any name that bare would name another table (whyNotBare).
    return SQLConnection1->dialect() < 3 ? bareIdentifier(catalogueName)
                                         : delimitedIdentifier(catalogueName);
}

DatabaseIdentity Database::databaseIdentity() {
    FileIdentity file = SQLConnection1->fileIdentity();
    const std::string& name = SQLConnection1->databaseName();
    // The connection's name serves twice: definitionServer derives the first field from it, and
    // the whole name is the last.
    return {definitionServer(name), std::move(file.fileId), std::move(file.created), name};
}

std::optional<std::int64_t> Database::executeCounted(const std::string& statement,
                                                     const Params& params) {
    return SQLConnection1->executeCounted(statement, encode(params));
}

namespace {

class DatabaseCommand final : public PreparedCommand {
public:
    DatabaseCommand(CodePage codePage, std::unique_ptr<SqlStatement> statement)
        : m_codePage(std::move(codePage)), m_statement(std::move(statement)) {}

    std::optional<std::int64_t> execute(const Params& params) override {
        return m_statement->execute(encoded(m_codePage, params), true);
    }
    void executeUncounted(const Params& params) override {
        // With false no row count is asked for, and the result is dropped.
        m_statement->execute(encoded(m_codePage, params), false);
    }

private:
    // Its own: a command kept past the components fails as a statement, not a crash.
    const CodePage m_codePage;
    std::unique_ptr<SqlStatement> m_statement;
};

}  // namespace

std::unique_ptr<PreparedCommand> Database::prepareCommand(const std::string& text) {
    return std::make_unique<DatabaseCommand>(m_codePage, SQLConnection1->prepare(text));
}

void Database::ExecuteCommand(const std::string& statement, const Params& params) {
    SQLQuery1.execute(statement, encode(params));
}

}  // namespace db
