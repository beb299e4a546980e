/*
 * The default prepareCommand() only stores the text; each execute() sends it again through
 * executeCounted(), so a bad text surfaces at the first run.
 */
#include "db/DataAccess.h"

namespace db {

namespace {

class UnpreparedCommand final : public PreparedCommand {
public:
    UnpreparedCommand(DataAccess& data, std::string text) : m_data(data), m_text(std::move(text)) {}
    std::optional<std::int64_t> execute(const Params& params) override {
        return m_data.executeCounted(m_text, params);
    }

private:
    // Held by reference: the DataAccess must outlive the command.
    DataAccess& m_data;
    std::string m_text;
};

}  // namespace

std::unique_ptr<PreparedCommand> DataAccess::prepareCommand(const std::string& text) {
    return std::make_unique<UnpreparedCommand>(*this, text);
}

}  // namespace db
