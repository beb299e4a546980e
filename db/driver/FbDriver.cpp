// The driver library for servers of the InterBase family. It is a library
// of its own, loaded by the name in the driver definition file, so that a
// site can swap it without rebuilding the tool.

#include <cstdio>
#include <exception>

#include "Driver.h"
#include "FbAttachment.h"
#include "FbClient.h"

namespace {

class FbDriverConnection final : public db::DriverConnection {
public:
    explicit FbDriverConnection(std::unique_ptr<db::FbAttachment> attachment)
        : m_attachment(std::move(attachment)) {}

    db::Rows query(const std::string& statement, const std::vector<std::string>& params) override {
        return m_attachment->query(statement, params);
    }
    void execute(const std::string& statement, const std::vector<std::string>& params) override {
        m_attachment->execute(statement, params);
    }

private:
    std::unique_ptr<db::FbAttachment> m_attachment;
};

class FbDriver final : public db::Driver {
public:
    explicit FbDriver(const std::string& vendorLib) : m_client(vendorLib) {}

    std::unique_ptr<db::DriverConnection> connect(const db::AttachOptions& options) override {
        return std::make_unique<FbDriverConnection>(db::FbAttachment::attach(m_client, options));
    }

private:
    db::FbClient m_client;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) db::Driver* getSQLDriverINTERBASE(
    const char* vendorLib, char* error, std::size_t errorSize) {
    try {
        return new FbDriver(vendorLib != nullptr ? vendorLib : "");
    } catch (const std::exception& e) {
        if (error != nullptr && errorSize > 0) std::snprintf(error, errorSize, "%s", e.what());
        return nullptr;
    }
}
